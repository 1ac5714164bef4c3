#!/usr/bin/env bash
# Times vorlin-strip on a large generated page as a whole process, beside cat and the usual
# one-line tag strippers, all in one run: medians of the wall times, ratios and peak memory.
#
#   bench/strip-vs-peers.sh [--size MB] [--runs N] [--kind realistic|tag-dense|text]
#
# Builds vorlin-strip and the page generator in build-bench (Release) unless VORLIN_BUILD
# names another build folder. Every command reads the page from a file (already in the page
# cache) and writes to /dev/null; the runs go round-robin, so a busy moment of the machine
# falls on all commands alike.
set -euo pipefail
cd "$(dirname "$0")/.."

SIZE_MB=100
RUNS=5
KIND=realistic
while [ $# -gt 0 ]; do
    case "$1" in
    --size) SIZE_MB=$2; shift 2 ;;
    --runs) RUNS=$2; shift 2 ;;
    --kind) KIND=$2; shift 2 ;;
    -h | --help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1 (try --help)" >&2; exit 2 ;;
    esac
done

. scripts/deps.sh
vorlin_need_packages $VORLIN_BUILD_PACKAGES libbenchmark-dev perl python3 sed coreutils time

BUILD=${VORLIN_BUILD:-build-bench}
if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLIN_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --target vorlin-strip vorlin-corpus >/dev/null

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PAGE="$WORK/page.html"
"$BUILD/bench/vorlin-corpus" --kind "$KIND" --size $((SIZE_MB * 1000 * 1000)) "$PAGE"
cat "$PAGE" >/dev/null # into the page cache

# The system's own Python for the peer, not a version manager's shim.
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=$(command -v python3)

"$PYTHON" - "$PAGE" "$RUNS" "$BUILD/src/cli/vorlin-strip" "$PYTHON" <<'EOF'
import os, statistics, sys, time

page, runs, vorlin_strip, python = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
commands = [
    ("cat", ["cat", page]),
    ("vorlin-strip", [vorlin_strip, page]),
    ("sed", ["sed", "s/<[^>]*>//g", page]),
    ("perl", ["perl", "-0777", "-pe", "s/<[^>]*>//gs", page]),
    ("python3 re.sub", [python, "-c",
        "import re,sys; sys.stdout.buffer.write(re.sub(rb'<[^>]*>', b'', open(sys.argv[1], 'rb').read()))",
        page]),
]

def run(argv, stderr=None):
    """Wall time from the start to the end of the process."""
    null = os.open(os.devnull, os.O_RDWR)
    actions = [(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1)]
    if stderr is not None:
        actions.append((os.POSIX_SPAWN_DUP2, stderr, 2))
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    wall = time.perf_counter() - start
    os.close(null)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed with status {os.waitstatus_to_exitcode(status)}")
    return wall

def peak_memory(argv):
    """Peak resident memory in KiB. Measured by GNU time in a run of its own: a child
    started straight from this Python would report at least Python's own size, since the
    high-water mark survives exec."""
    read_end, write_end = os.pipe()
    run(["/usr/bin/time", "-f", "%M", *argv], stderr=write_end)
    os.close(write_end)
    with os.fdopen(read_end) as report:
        return int(report.read().split()[-1])

times = {name: [] for name, _ in commands}
run(commands[0][1])  # a first start pays for loading the programs
for _ in range(runs):
    for name, argv in commands:
        times[name].append(run(argv))
memory = {name: peak_memory(argv) for name, argv in commands}

size = os.path.getsize(page)
median = {name: statistics.median(t) for name, t in times.items()}
print(f"Whole processes on a {size / 1e6:.0f} MB page ({os.path.basename(page)}), "
      f"median of {runs} runs each, output to /dev/null:")
print(f"  {'command':<16} {'wall s':>8} {'min s':>8} {'x cat':>7} {'MB/s':>8} {'peak MiB':>9}")
for name, _ in commands:
    print(f"  {name:<16} {median[name]:8.3f} {min(times[name]):8.3f} "
          f"{median[name] / median['cat']:7.2f} {size / median[name] / 1e6:8.0f} "
          f"{memory[name] / 1024:9.1f}")

within_cat = median["vorlin-strip"] / median["cat"]
over_perl = median["perl"] / median["vorlin-strip"]
print("Targets:")
print(f"  vorlin-strip within 6x the wall time of cat:  {within_cat:6.2f}x  "
      f"{'met' if within_cat <= 6 else 'MISSED'}")
print(f"  vorlin-strip at least 5x faster than perl:     {over_perl:6.2f}x  "
      f"{'met' if over_perl >= 5 else 'MISSED'}")
print(f"  vorlin-strip peak memory: {memory['vorlin-strip'] / 1024:.1f} MiB "
      f"for a {size / 2**20:.0f} MiB page")
EOF
