# Sourced by startup.sh and loaded.sh: a session of their own for the starts they measure.
# Sets WORK (a folder removed on exit, HOME and the settings inside it, the benchmark page
# at $WORK/page.html) and a runtime folder; start_xvfb starts an X server of its own
# (stopped on exit) and sets DISPLAY_NUMBER, or fails when there is no Xvfb;
# start_accessibility_bus, once there is one, starts a session bus with an accessibility
# bus on it, as a desktop session has (stopped on exit), and sets SESSION_BUS.

WORK=$(mktemp -d)
# A desktop session's runtime folder (/run/user/UID) is a tmpfs, where the window's lock
# file costs no disk write; the runtime folder here is one too where /dev/shm is.
RUNTIME=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
XVFB_PID=
BUS_PID=
LAUNCHER_PID=
cleanup() {
    local pid
    for pid in "$LAUNCHER_PID" "$BUS_PID" "$XVFB_PID"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null
    done
    rm -rf "$WORK" "$RUNTIME"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$RUNTIME/run" HOME="$WORK" XDG_CONFIG_HOME="$WORK/config"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
python3 bench/startup/page.py "$WORK/page.html"

start_xvfb() {
    command -v Xvfb >/dev/null || return 1
    exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
    XVFB_PID=$!
    read -r -u 3 DISPLAY_NUMBER
}

# The screen-reader flags stay off, as in a session where no screen reader has run: what
# the window pays for being ready for one that starts later.
start_accessibility_bus() {
    local launcher
    for launcher in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher ""; do
        [ -x "$launcher" ] && break
    done
    command -v dbus-daemon >/dev/null && command -v dbus-send >/dev/null && [ -n "$launcher" ] ||
        return 1
    exec 4< <(dbus-daemon --session --nofork --print-address=1 2>/dev/null)
    BUS_PID=$!
    read -r -u 4 SESSION_BUS
    DBUS_SESSION_BUS_ADDRESS=$SESSION_BUS GSETTINGS_BACKEND=memory DISPLAY=":$DISPLAY_NUMBER" \
        "$launcher" --launch-immediately >/dev/null 2>&1 &
    LAUNCHER_PID=$!
    local tries
    for tries in $(seq 100); do
        dbus-send --bus="$SESSION_BUS" --print-reply --dest=org.a11y.Bus /org/a11y/bus \
            org.a11y.Bus.GetAddress >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}
