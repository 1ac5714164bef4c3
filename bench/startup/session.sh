# Sourced by startup.sh and loaded.sh: a session of their own for the starts they measure.
# Sets WORK (a folder removed on exit, HOME and the settings inside it, the benchmark page
# at $WORK/page.html) and a runtime folder; start_xvfb starts an X server of its own
# (stopped on exit) and sets DISPLAY_NUMBER, or fails when there is no Xvfb.

WORK=$(mktemp -d)
# A desktop session's runtime folder (/run/user/UID) is a tmpfs, where the window's lock
# file costs no disk write; the runtime folder here is one too where /dev/shm is.
RUNTIME=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
XVFB_PID=
cleanup() { [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null; rm -rf "$WORK" "$RUNTIME"; }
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
