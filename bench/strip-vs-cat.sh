#!/usr/bin/env bash
# vorlin-strip against the least any program must do: cat over the same bytes, as whole
# processes, round-robin (A B A B ...), medians of the wall times and their ratios.
#
#   bench/strip-vs-cat.sh [--size MB] [--runs N] [--files N]
#
#   - a generated page of MB megabytes (100 unless told) to /dev/null and to a file: on the
#     page's own file system, where cat has the kernel copy the file (copy_file_range) and
#     never sees the bytes, and in /dev/shm (tmpfs), where cat reads and writes them;
#   - the same with the AVX2 kernel forced (vorlin-strip-avx2, a bench build of the same
#     program), where the processor runs AVX2;
#   - N small pages (10000 unless told, 1-8 KB each) in one run, beside a plain read loop
#     over them (plain-read-loop: open, read into one reused buffer, write, close; cat
#     maps and unmaps a fresh buffer for every file, which costs more than the reading).
#
# Builds in build-bench (Release) unless VORLIN_BUILD names another build folder.
# VORLIN_STRIP names another vorlin-strip to time in place of the built one (a saved
# build, say, for a figure before a change).
set -euo pipefail
cd "$(dirname "$0")/.."

SIZE_MB=100
RUNS=11
FILES=10000
while [ $# -gt 0 ]; do
    case "$1" in
    --size) SIZE_MB=$2; shift 2 ;;
    --runs) RUNS=$2; shift 2 ;;
    --files) FILES=$2; shift 2 ;;
    -h | --help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1 (try --help)" >&2; exit 2 ;;
    esac
done

BUILD=${VORLIN_BUILD:-build-bench}
if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLIN_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --target vorlin-strip vorlin-strip-avx2 vorlin-corpus plain-read-loop >/dev/null
STRIP=${VORLIN_STRIP:-$BUILD/src/cli/vorlin-strip}

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$BUILD/bench/vorlin-corpus" --kind realistic --size $((SIZE_MB * 1000 * 1000)) "$WORK/page.html"
"$BUILD/bench/vorlin-corpus" --kind realistic --size $((FILES * 4500)) "$WORK/small.html"

python3 - "$WORK" "$RUNS" "$FILES" "$STRIP" "$BUILD/bench/vorlin-strip-avx2" \
    "$BUILD/bench/plain-read-loop" <<'EOF'
import atexit, os, random, shutil, statistics, sys, tempfile, time

work, runs, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
strip, strip_avx2, read_loop = sys.argv[4:]
page = os.path.join(work, "page.html")
out_file = os.path.join(work, "out.txt")

# The small pages: pieces of 1-8 KB of one generated page.
data = open(os.path.join(work, "small.html"), "rb").read()
os.makedirs(os.path.join(work, "small"))
rng = random.Random(15)
small, at = [], 0
for i in range(files):
    size = rng.randint(1000, 8000)
    if at + size > len(data):
        at = 0
    name = os.path.join(work, "small", f"{i:05d}.html")
    with open(name, "wb") as f:
        f.write(data[at:at + size])
    small.append(name)
    at += size
for name in [page] + small:  # into the page cache
    with open(name, "rb") as f:
        while f.read(1 << 20):
            pass

shm_dir = tempfile.mkdtemp(dir="/dev/shm") if os.path.isdir("/dev/shm") else None
atexit.register(lambda: shm_dir and shutil.rmtree(shm_dir, ignore_errors=True))

def run(argv, to_file=False):
    """Wall time from the start to the end of the process; the output file (to_file: None,
    "work" or "shm"), when there is one, is emptied before the clock starts."""
    null = os.open(os.devnull, os.O_RDWR)
    target = os.path.join(shm_dir, "out.txt") if to_file == "shm" else out_file
    out = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644) if to_file else null
    actions = [(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, out, 1)]
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    wall = time.perf_counter() - start
    os.close(null)
    if to_file:
        os.close(out)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed with status {os.waitstatus_to_exitcode(status)}")
    return wall

# Each pair is a reference and the command measured against it.
pairs = [
    ("100 MB page to /dev/null", ["cat", page], [strip, page], None),
    ("100 MB page to a file", ["cat", page], [strip, page], "work"),
    (f"{files} small pages to /dev/null", [read_loop, *small], [strip, *small], None),
]
if shm_dir:
    pairs.insert(2, ("100 MB page to a file in tmpfs", ["cat", page], [strip, page], "shm"))
# The forced build is this tree's own, so it is left out when another program is timed.
if "avx2" in open("/proc/cpuinfo").read().split() and "VORLIN_STRIP" not in os.environ:
    pairs.append(("100 MB page, AVX2 kernel", ["cat", page], [strip_avx2, page], None))
pairs = [(label.replace("100 MB", f"{os.path.getsize(page) / 1e6:.0f} MB"), *rest)
         for label, *rest in pairs]

times = {label: ([], []) for label, *_ in pairs}
for label, ref, cmd, to_file in pairs:  # a first start pays for loading the programs
    run(ref, to_file)
    run(cmd, to_file)
for _ in range(runs):
    for label, ref, cmd, to_file in pairs:
        times[label][0].append(run(ref, to_file))
        times[label][1].append(run(cmd, to_file))

targets = {"to /dev/null": 1.25, "to a file": 1.15, "small pages": 1.25, "AVX2 kernel": 1.6}
print(f"vorlin-strip ({strip}) beside cat, and beside plain-read-loop for the small pages,\n"
      f"median of {runs} interleaved runs each")
print(f"  {'':34} {'ref. ms':>8} {'strip ms':>9} {'ratio':>6} {'target':>7}")
for label, *_ in pairs:
    ref, cmd = (statistics.median(t) * 1000 for t in times[label])
    target = next(v for k, v in targets.items() if k in label)
    ratio = cmd / ref
    print(f"  {label:34} {ref:8.1f} {cmd:9.1f} {ratio:6.2f} {target:6.2f}x "
          f"{'met' if ratio <= target else 'MISSED'}")
EOF
