#!/usr/bin/env bash
# Start-up of `vorlin page.html` against a minimal Qt window, each quitting after its
# first paint: over RUNS runs of each, the two taking turns, under offscreen and under Xvfb,
# the medians of the time until the window has shown its text (first paint), of the whole
# run (the first paint, then quitting and tearing down), and of the peak memory; and under
# Xvfb once more in a session with an accessibility bus (no screen reader running), where
# the window joins that bus.
#   bench/startup/startup.sh [BUILD_DIR] [RUNS]
# Then the same against the minimal window showing the page's text in the program's fonts
# ("page floor"): what the program adds to what showing that page costs any program.
# A start that does not paint within the probe's limit (20 s) ends the script with an error.
# VORLIN_FIRST_PAINT names another vorlin-first-paint to time (a saved build, say).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build-bench}
RUNS=${2:-20}
if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLIN_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --target vorlin-first-paint floor-first-paint vorlin-strip >/dev/null

. bench/startup/session.sh
"$BUILD/src/cli/vorlin-strip" "$WORK/page.html" >"$WORK/page.txt"

# Runs the floor and the program in turn (A B A B ...), so that a busy moment of the shared
# machine falls on both alike, and prints the medians of their wall times and peak memory.
# With a second argument, the floor shows that text file.
report() {
    python3 - "$1" "$RUNS" "$BUILD/bench/startup/floor-first-paint" \
        "${VORLIN_FIRST_PAINT:-$BUILD/bench/startup/vorlin-first-paint}" "$WORK/page.html" \
        ${2:+"$2"} <<'PY'
import os, statistics, subprocess, sys, tempfile, time
label, runs, floor, vorlin, page = sys.argv[1], int(sys.argv[2]), *sys.argv[3:6]
floor_page = sys.argv[6:]

def run(cmd):
    with tempfile.TemporaryFile() as log:
        t0 = time.perf_counter()
        env = dict(os.environ, VORLIN_FIRST_PAINT_SINCE=str(time.monotonic_ns()))
        p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=log, env=env)
        _, status, usage = os.wait4(p.pid, 0)
        wall = (time.perf_counter() - t0) * 1000
        log.seek(0)
        err = log.read().decode(errors="replace").strip()
    if status != 0:
        sys.exit(f"{cmd[0]} exited with status {os.waitstatus_to_exitcode(status)}"
                 + (f": {err}" if err else ""))
    paint = [float(line.split()[3]) for line in err.splitlines()
             if line.startswith("first paint after ")]
    if not paint:
        sys.exit(f"{cmd[0]} did not report its first paint")
    return paint[0], wall, usage.ru_maxrss

commands = {"floor": [floor, *floor_page], "vorlin": [vorlin, page]}
paints = {k: [] for k in commands}
walls = {k: [] for k in commands}
peaks = {k: [] for k in commands}
for _ in range(runs):
    for name, cmd in commands.items():
        paint, wall, peak = run(cmd)
        paints[name].append(paint)
        walls[name].append(wall)
        peaks[name].append(peak)
median = {k: {"paint": statistics.median(paints[k]), "wall": statistics.median(walls[k]),
              "peak": statistics.median(peaks[k]) / 1024} for k in commands}
f, v = median["floor"], median["vorlin"]
print(f"{label:10s} floor {f['paint']:6.1f} / {f['wall']:6.1f} ms {f['peak']:5.1f} MiB"
      f" | vorlin {v['paint']:6.1f} / {v['wall']:6.1f} ms {v['peak']:5.1f} MiB"
      f" | first paint {v['paint']/f['paint']:.2f}x  whole run {v['wall']/f['wall']:.2f}x"
      f"  memory {v['peak']/f['peak']:.2f}x")
PY
}

echo "start-up, median of $RUNS runs: first paint / whole run"
QT_QPA_PLATFORM=offscreen report offscreen
if start_xvfb; then
    DISPLAY=":$DISPLAY_NUMBER" QT_QPA_PLATFORM=xcb report xvfb
    if start_accessibility_bus; then
        DISPLAY=":$DISPLAY_NUMBER" QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS="$SESSION_BUS" \
            report xvfb+at-spi
    fi
fi
echo "the same, the floor showing the page's text in the program's fonts (page floor)"
QT_QPA_PLATFORM=offscreen report offscreen "$WORK/page.txt"
[ -z "$XVFB_PID" ] || DISPLAY=":$DISPLAY_NUMBER" QT_QPA_PLATFORM=xcb report xvfb "$WORK/page.txt"
