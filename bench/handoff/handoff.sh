#!/usr/bin/env bash
# Times a second start that hands a file to the running window, beside a minimal Qt
# window program, under the offscreen platform and, when Xvfb is there, under X.
# Usage: bench/handoff/handoff.sh [RUNS]     (default 20)
# VORLIN names another vorlin to start as the second start (a saved build, say).
set -euo pipefail
cd "$(dirname "$0")/../.."
RUNS=${1:-20}
BUILD=build-bench
if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLIN_TESTS=OFF -DVORLIN_BENCH=ON >/dev/null
fi
cmake --build "$BUILD" --target vorlin handoff-latency qt-window-floor >/dev/null
run() {
    "$BUILD/bench/handoff/handoff-latency" "${VORLIN:-$BUILD/src/vorlin}" "$BUILD/bench/handoff/qt-window-floor" "$RUNS" 2>/dev/null
}

QT_QPA_PLATFORM=offscreen run

if command -v Xvfb >/dev/null; then
    tmp=$(mktemp)
    Xvfb -displayfd 1 -nolisten tcp >"$tmp" 2>/dev/null &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null; rm -f "$tmp"' EXIT
    for _ in $(seq 100); do [ -s "$tmp" ] && break; sleep 0.05; done
    display=$(head -n1 "$tmp")
    [ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
    DISPLAY=":$display" QT_QPA_PLATFORM=xcb run
fi
