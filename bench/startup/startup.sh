#!/usr/bin/env bash
# Start-up of `vorlin page.html` against a minimal Qt window, each quitting after its
# first paint: median wall time and median peak memory over RUNS runs, measured in one
# run, under offscreen and under Xvfb.   bench/startup/startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build-bench}
RUNS=${2:-20}
if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLIN_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --target vorlin-first-paint floor-first-paint >/dev/null

WORK=$(mktemp -d)
XVFB_PID=
cleanup() { [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT
export XDG_RUNTIME_DIR="$WORK/run" HOME="$WORK" XDG_CONFIG_HOME="$WORK/config"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
python3 - "$WORK/page.html" <<'PY'
import sys
parts = ['<html><head><title>News</title></head><body>\r\n']
i = 0
while sum(map(len, parts)) < 15000:
    parts.append(f'<p class="c{i % 7}">Paragraph {i} with <a href="/x/{i}">a link</a> and some words.</p>\r\n')
    i += 1
parts.append('</body></html>\r\n')
open(sys.argv[1], 'w', newline='').write(''.join(parts))
PY

# Prints "median_ms median_peak_kib" for a command.
measure() {
    python3 - "$RUNS" "$@" <<'PY'
import os, resource, statistics, subprocess, sys, time
runs = int(sys.argv[1]); cmd = sys.argv[2:]
walls, peaks = [], []
for _ in range(runs):
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    walls.append((time.perf_counter() - t0) * 1000)
    if status != 0:
        sys.exit(f"{cmd[0]} exited with status {status}")
    peaks.append(usage.ru_maxrss)
print(f"{statistics.median(walls):.1f} {statistics.median(peaks):.0f}")
PY
}

report() {
    local label=$1
    read -r fw fm < <(measure "$BUILD/bench/startup/floor-first-paint")
    read -r vw vm < <(measure "$BUILD/bench/startup/vorlin-first-paint" "$WORK/page.html")
    python3 - "$label" "$fw" "$fm" "$vw" "$vm" <<'PY'
import sys
label, fw, fm, vw, vm = sys.argv[1], *map(float, sys.argv[2:])
print(f"{label:10s} floor {fw:7.1f} ms {fm/1024:6.1f} MiB | vorlin {vw:7.1f} ms {vm/1024:6.1f} MiB"
      f" | wall {vw/fw:.2f}x  memory {vm/fm:.2f}x")
PY
}

echo "start-up to first paint, median of $RUNS runs"
QT_QPA_PLATFORM=offscreen report offscreen
if command -v Xvfb >/dev/null; then
    exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
    XVFB_PID=$!
    read -r -u 3 DISPLAY_NUMBER
    DISPLAY=":$DISPLAY_NUMBER" QT_QPA_PLATFORM=xcb report xvfb
fi
