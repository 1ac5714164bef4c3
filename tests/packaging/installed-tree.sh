#!/usr/bin/env bash
# Installs the build tree into temporary prefixes, as a user would, and checks what lands
# there: every file and nothing else, a desktop entry and AppStream metadata that
# validate, an Exec= line that starts the installed program with the file it was given
# whatever its name, and the caches a desktop reads.
#
# Usage: installed-tree.sh BUILD-DIR
set -uo pipefail

build=$1
work=$(mktemp -d)
started=()
cleanup() {
    local pid
    for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "PASS: $*"; }

# The library folder the build was configured with (lib, or lib/<multiarch> under /usr).
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")

expected_files() {
    echo "$libdir/vorlin/vorlin-print.so"
    cat <<'LIST'
bin/vorlin
bin/vorlin-strip
share/applications/vorlin.desktop
share/icons/hicolor/128x128/apps/vorlin.png
share/icons/hicolor/16x16/apps/vorlin.png
share/icons/hicolor/22x22/apps/vorlin.png
share/icons/hicolor/24x24/apps/vorlin.png
share/icons/hicolor/256x256/apps/vorlin.png
share/icons/hicolor/32x32/apps/vorlin.png
share/icons/hicolor/48x48/apps/vorlin.png
share/icons/hicolor/64x64/apps/vorlin.png
share/icons/hicolor/scalable/apps/vorlin.svg
share/man/man1/vorlin-strip.1
share/man/man1/vorlin.1
share/metainfo/org.vorlin.Vorlin.metainfo.xml
LIST
}

# --- A package build: DESTDIR, prefix /usr -------------------------------------------------
stage="$work/stage"
if DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$work/log" 2>&1; then
    actual=$(cd "$stage/usr" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
    if [ "$actual" = "$(expected_files | LC_ALL=C sort)" ]; then
        pass "DESTDIR install holds exactly the expected files"
    else
        fail "DESTDIR install: files differ"; diff <(expected_files | LC_ALL=C sort) <(echo "$actual")
    fi
    # The program opens its printing module from its own folder, where it is installed.
    module=$(strings "$stage/usr/bin/vorlin" | grep -m1 '/vorlin-print\.so$')
    [ -n "$module" ] && [ -f "$stage/usr/bin/$module" ] && pass "the printing module is where the program looks" ||
        fail "the program looks for its printing module at bin/$module"
    needed=$(readelf -d "$stage/usr/bin/vorlin" | grep -i -E 'NEEDED.*(PrintSupport|libcups)')
    [ -z "$needed" ] && pass "a start loads neither Qt Print Support nor libcups" ||
        fail "the program links printing's libraries: $needed"
    [ "$(stat -c %a "$stage/usr/$libdir/vorlin/vorlin-print.so")" = 644 ] &&
        pass "the printing module is not executable" || fail "printing module mode"
    entry="$stage/usr/share/applications/vorlin.desktop"
    grep -qx 'Exec=vorlin %f' "$entry" && pass "prefix /usr: Exec names the program on PATH" ||
        fail "prefix /usr: $(grep ^Exec= "$entry")"
    out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ] && pass "desktop entry validates" ||
        fail "desktop-file-validate: $out"
    out=$(appstreamcli validate --no-net "$stage/usr/share/metainfo/org.vorlin.Vorlin.metainfo.xml" 2>&1) &&
        pass "AppStream metadata validates" || fail "appstreamcli validate: $out"
    # The metadata launches the entry that is installed and names the programs installed.
    meta="$stage/usr/share/metainfo/org.vorlin.Vorlin.metainfo.xml"
    launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$meta")
    [ -f "$stage/usr/share/applications/$launchable" ] && pass "metadata launches an installed entry" ||
        fail "metadata launchable '$launchable' is not installed"
    for mime in $(grep ^MimeType= "$entry" | cut -d= -f2 | tr ';' ' '); do
        grep -q "<mediatype>$mime</mediatype>" "$meta" || fail "metadata lacks media type $mime"
    done
    version=$(sed -n 's|.*<release version="\([^"]*\)".*|\1|p' "$meta" | head -1)
    [ "$version" = "$("$stage/usr/bin/vorlin-strip" --version | head -1 | awk '{print $NF}')" ] &&
        pass "metadata release is the program's version" || fail "metadata release $version"
    [ ! -e "$stage/usr/share/applications/mimeinfo.cache" ] &&
        pass "DESTDIR install leaves the caches to the package manager" ||
        fail "DESTDIR install wrote mimeinfo.cache"
else
    fail "cmake --install with DESTDIR failed"; cat "$work/log"
fi

# --- A prefix off PATH, with blanks, quotes, % and non-ASCII letters in its name ------------
prefix="$work/my \"odd\" 100% tüte's \$HOME"
mkdir -p "$prefix/share/icons/hicolor"
touch "$prefix/share/icons/hicolor/icon-theme.cache"
if cmake --install "$build" --prefix "$prefix" >"$work/log" 2>&1; then
    entry="$prefix/share/applications/vorlin.desktop"
    out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ] &&
        pass "desktop entry for an odd prefix validates" || fail "desktop-file-validate: $out"
    [ -s "$prefix/share/applications/mimeinfo.cache" ] &&
        grep -q '^text/html=.*vorlin.desktop' "$prefix/share/applications/mimeinfo.cache" &&
        pass "desktop database refreshed" || fail "no mimeinfo.cache naming vorlin.desktop"
    [ -s "$prefix/share/icons/hicolor/icon-theme.cache" ] && pass "existing icon cache refreshed" ||
        fail "icon cache left empty"
    grep -q 'desktops do not look in' "$work/log" && pass "install says where desktops do not look" ||
        fail "install did not mention XDG_DATA_DIRS"
else
    fail "cmake --install --prefix '$prefix' failed"; cat "$work/log"
fi

# xdg-utils' own launcher, used outside GNOME, KDE and Xfce, splits Exec= at blanks
# itself: it is tried with a prefix that has none, such as /opt/vorlin.
plain="$work/opt/vorlin"
cmake --install "$build" --prefix "$plain" >"$work/log" 2>&1 || { fail "install to $plain"; cat "$work/log"; }

# Starts the installed program through a launcher and checks the arguments it received.
# Every launcher reads the entry as a desktop does: from XDG_DATA_DIRS.
launch_and_check() {
    local what=$1 prefix=$2 file=$3; shift 3
    local program="$prefix/bin/vorlin"
    local found= launcher
    # Some launchers wait for the program to end: each runs in the background.
    # xdg-open looks for desktop entries only where there is a display; the program runs
    # offscreen all the same.
    (cd "$work" && exec env XDG_DATA_DIRS="$prefix/share:/usr/share" XDG_DATA_HOME="$work/data" \
        XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen DISPLAY=:99 "$@") \
        >"$work/launch.log" 2>&1 &
    launcher=$!
    started+=("$launcher")
    # The started program is the process whose executable is the installed one.
    local pattern
    pattern=$(printf '%s' "$program" | sed 's/[][*?\\]/\\&/g')
    for _ in $(seq 1 300); do
        found=$(find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$pattern" 2>/dev/null |
            head -1 | cut -d/ -f3)
        [ -n "$found" ] && break
        sleep 0.1
    done
    if [ -z "$found" ]; then
        fail "$what: the program did not start"; cat "$work/launch.log"; return
    fi
    started+=("$found")
    local args
    args=$(tr '\0' '\n' <"/proc/$found/cmdline" | tail -n +2)
    kill -TERM "$found" 2>/dev/null
    for _ in $(seq 1 100); do kill -0 "$found" 2>/dev/null || break; sleep 0.05; done
    for _ in $(seq 1 100); do kill -0 "$launcher" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$launcher" 2>/dev/null
    wait "$launcher" 2>/dev/null
    if [ "$args" = "$file" ]; then
        pass "$what starts the program with '$file'"
    else
        fail "$what: expected '$file', got '$args'"
    fi
}

mkdir -p "$work/config" "$work/data"
printf '[Default Applications]\ntext/html=vorlin.desktop\n' >"$work/config/mimeapps.list"
for name in "a page with blanks.html" "100% sure.html" "it's \"quoted\".html" "Übersicht – café.html"; do
    page="$work/$name"
    printf '<!DOCTYPE html>\r\n<html><body><p>x</p></body></html>\r\n' >"$page"
    launch_and_check "gio launch" "$prefix" "$page" gio launch "$entry" "$page"
    launch_and_check "gio open" "$prefix" "$page" gio open "$page"
    launch_and_check "xdg-open in GNOME" "$prefix" "$page" env XDG_CURRENT_DESKTOP=GNOME xdg-open "$page"
    launch_and_check "xdg-open elsewhere" "$plain" "$page" env -u XDG_CURRENT_DESKTOP xdg-open "$page"
done

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
