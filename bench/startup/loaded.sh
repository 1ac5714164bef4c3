#!/usr/bin/env bash
# What a start loads before its first paint, beside the minimal Qt window of startup.sh,
# under the offscreen platform and, where Xvfb is, under X: the shared objects mapped at the
# first paint (from /proc/PID/maps; those of libcups and what it brings named), and the
# instructions to the first paint under callgrind (all threads), with the dynamic loader's
# own share.
#   bench/startup/loaded.sh [BUILD_DIR]
# VORLIN_FIRST_PAINT names another vorlin-first-paint to measure (a saved build, say).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build-bench}
. scripts/deps.sh
vorlin_need_packages valgrind
if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLIN_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --target vorlin-first-paint floor-first-paint >/dev/null

. bench/startup/session.sh

FLOOR="$BUILD/bench/startup/floor-first-paint"
VORLIN="${VORLIN_FIRST_PAINT:-$BUILD/bench/startup/vorlin-first-paint}"

# Maps at the first paint, then a callgrind run of its own, under QT_QPA_PLATFORM.
measure() {
    local name=$QT_QPA_PLATFORM-$1
    shift
    VORLIN_FIRST_PAINT_MAPS="$WORK/$name.maps" "$@" >/dev/null 2>&1
    VORLIN_FIRST_PAINT_LIMIT=600 valgrind --tool=callgrind --callgrind-out-file="$WORK/$name.out" "$@" >/dev/null 2>"$WORK/$name.log" ||
        { echo "callgrind of $name failed:" >&2; cat "$WORK/$name.log" >&2; exit 1; }
}
platforms=offscreen
QT_QPA_PLATFORM=offscreen measure floor "$FLOOR"
QT_QPA_PLATFORM=offscreen measure vorlin "$VORLIN" "$WORK/page.html"
if start_xvfb; then
    export DISPLAY=":$DISPLAY_NUMBER"
    QT_QPA_PLATFORM=xcb measure floor "$FLOOR"
    QT_QPA_PLATFORM=xcb measure vorlin "$VORLIN" "$WORK/page.html"
    platforms="offscreen xcb"
fi

python3 - "$WORK" $platforms <<'PY'
import os, re, subprocess, sys
work, platforms = sys.argv[1], sys.argv[2:]

def objects(name):
    found = set()
    for line in open(f'{work}/{name}.maps'):
        fields = line.split(None, 5)
        if len(fields) == 6 and re.search(r'\.so(\.|$)', fields[5].strip()):
            found.add(os.path.realpath(fields[5].strip()))
    return found

def instructions(name):
    annotate = subprocess.run(['callgrind_annotate', '--threshold=100', '--inclusive=no',
                               f'{work}/{name}.out'], capture_output=True, text=True,
                              check=True).stdout
    total = loader = 0
    for line in annotate.splitlines():
        m = re.match(r'\s*([\d,]+)\s+(\(\s*[\d.]+%\)\s+)?(.*)$', line)
        if not m:
            continue
        count = int(m.group(1).replace(',', ''))
        if 'PROGRAM TOTALS' in m.group(3):
            total = count
        elif re.search(r'\[[^\]]*/ld-linux[^\]]*\]\s*$', m.group(3)):
            loader += count
    return total, loader

# libcups and what it brings beyond what Qt's own libraries load.
cups = set()
ldd = subprocess.run(['ldd', '/lib/x86_64-linux-gnu/libcups.so.2'], capture_output=True,
                     text=True).stdout
for line in ldd.splitlines():
    m = re.search(r'=>\s*(\S+)', line)
    if m:
        cups.add(os.path.realpath(m.group(1)))
cups.add(os.path.realpath('/lib/x86_64-linux-gnu/libcups.so.2'))
for platform in platforms:
    print(f"{platform}:")
    floor = objects(f'{platform}-floor')
    for name in ('floor', 'vorlin'):
        found = objects(f'{platform}-{name}')
        total, loader = instructions(f'{platform}-{name}')
        base = lambda paths: sorted(p.rsplit('/', 1)[-1] for p in paths)
        print(f"  {name:7s} shared objects at first paint {len(found):3d} | instructions to first"
              f" paint {total/1e6:6.1f} M, of which the dynamic loader {loader/1e6:5.1f} M")
        if name != 'floor':
            print(f"          beyond the floor's: {' '.join(base(found - floor)) or 'none'}")
            print(f"          of libcups's: {' '.join(base((found - floor) & cups)) or 'none'}")
PY
