# Shared by ./run and ./test: makes sure the Debian packages the project needs are installed.
# Usage: . scripts/deps.sh; vorlin_need_packages PKG...

vorlin_missing_packages() {
    local missing=() p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    echo "${missing[@]}"
}

vorlin_need_packages() {
    local missing
    missing=$(vorlin_missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Vorlin needs these Debian packages, which are not installed:" >&2
        echo "    sudo apt-get install -y $missing" >&2
        echo "Run that line, then start this command again." >&2
        exit 1
    fi
    echo "Installing: $missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq || { echo "apt-get update failed" >&2; exit 1; }
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing >/dev/null ||
        { echo "apt-get install $missing failed" >&2; exit 1; }
}

# What building the program needs.
VORLIN_BUILD_PACKAGES="cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libuchardet-dev libcups2-dev libxcb1-dev libfontconfig-dev qt6-qpa-plugins fonts-liberation fonts-dejavu-core"
# What the tests and benchmarks need on top: a real X server with a window manager (and
# xdotool, which types into the real program there),
# PDF inspection for the printing tests, a private print server with a PDF queue,
# a headless Wayland compositor, the desktop-entry, icon-cache and AppStream tools, `file`
# (with which xdg-open tells a page's type outside a known desktop), Google Benchmark, and
# an accessibility bus with its client library for the screen-reader test, and the Orca
# screen reader with speech-dispatcher, whose speech that test reads, xdotool to type
# into the real window, and strace and the ACL tools with which the file-replacing tests
# inject failures and give files access rules, and libSM and libICE, with which a test's own
# session manager checkpoints and ends the real program.
VORLIN_TEST_PACKAGES="desktop-file-utils man-db xvfb xauth openbox x11-utils xdotool poppler-utils libbenchmark-dev perl python3 procps util-linux time cups-daemon cups-client cups-filters printer-driver-cups-pdf appstream gtk-update-icon-cache file dpkg-dev libglib2.0-bin xdg-utils weston qt6-wayland dbus at-spi2-core libatspi2.0-dev orca speech-dispatcher strace acl libsm-dev libice-dev"
