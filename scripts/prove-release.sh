#!/usr/bin/env bash
# Proves a Debian release the way a new user meets it: in a fresh minimal root of that
# release (debootstrap --variant=minbase), the current commit is cloned and `./test` runs as
# the README says; then the Debian package is built there with packaging/build-deb.sh
# (lintian included), installed with `apt-get install ./vorlin_*.deb`, started, and purged,
# and nothing of it may be left. Prints the time taken, the tests passed and the package's
# size. Run as root (it uses debootstrap, chroot and mount):
#
#     scripts/prove-release.sh RELEASE        # bookworm (or 12), trixie (or 13), ...
#     scripts/prove-release.sh --package-only RELEASE
#                                  # only the package, in a root of its own (proves nothing)
#     scripts/prove-release.sh --enter RELEASE [COMMAND]
#                                  # a shell, or COMMAND, in the last run's root, to look closer
#
# The root that debootstrap makes is kept in $VORLIN_PROVE_CACHE/RELEASE (default
# /var/cache/vorlin-prove) and re-used; every run works in a fresh copy of it. Downloaded
# packages and a ccache are kept beside it, so that a second run does not fetch or compile
# everything again (VORLIN_PROVE_CCACHE=0 leaves ccache out; VORLIN_PROVE_CCACHE_DIR=DIR
# uses another cache, such as the one of a machine of that release). Logs go to
# $VORLIN_PROVE_CACHE/RELEASE-logs. Uncommitted changes are not proven: commit first.
set -euo pipefail
# The whole script is read before it runs, so that editing it does not upset a run.
{

usage() {
    echo "usage: $0 [--package-only | --enter] RELEASE [COMMAND]  (RELEASE: bookworm, trixie, 12, 13, ...)" >&2
    exit 2
}
enter=0 package_only=0
case ${1:-} in
--enter) enter=1 && shift ;;
--package-only) package_only=1 && shift ;;
esac
[ $# -eq 1 ] || { [ $enter = 1 ] && [ $# -ge 1 ]; } || usage
release=$1
shift
case $release in
12) release=bookworm ;;
13) release=trixie ;;
-*) usage ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "$0: run as root (debootstrap, chroot and mount need it)" >&2; exit 1; }

top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
commit=$(git -C "$top" rev-parse HEAD)
[ -z "$(git -C "$top" status --porcelain --untracked-files=no)" ] ||
    echo "Note: uncommitted changes are not proven; proving commit ${commit:0:12}." >&2
cache=${VORLIN_PROVE_CACHE:-/var/cache/vorlin-prove}
mirror=${VORLIN_PROVE_MIRROR:-http://deb.debian.org/debian}
base=$cache/$release
root=$cache/$release-run
logs=$cache/$release-logs
if [ $package_only = 1 ]; then
    root=$cache/$release-package-run
    logs=$cache/$release-package-logs
fi
ccache_dir=${VORLIN_PROVE_CCACHE_DIR:-$cache/$release-ccache}
mkdir -p "$cache" "$logs" "$cache/$release-apt/partial" "$ccache_dir"
# One run of a release at a time: the run's root is shared.
exec 9>"$root.lock"
flock -n 9 || { echo "$0: $release is being proven already" >&2; exit 1; }
start=$(date +%s)
step() { printf '== %s (%s, %ds)\n' "$*" "$release" $(($(date +%s) - start)); }
fail() {
    echo "FAILED on $release: $1" >&2
    [ -n "${2:-}" ] && [ -f "$2" ] && { echo "--- last lines of $2:" >&2; tail -n 40 "$2" >&2; }
    exit 1
}

if [ $enter = 1 ]; then
    [ -d "$root" ] || { echo "$0: no run of $release to enter" >&2; exit 1; }
elif [ ! -d "$base" ]; then
    if ! command -v debootstrap >/dev/null; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
    fi
    step "debootstrap --variant=minbase $release into $base"
    rm -rf "$base.new"
    debootstrap --variant=minbase "$release" "$base.new" "$mirror" >"$logs/debootstrap.log" 2>&1 ||
        fail "debootstrap" "$logs/debootstrap.log"
    mv "$base.new" "$base"
fi

# A fresh copy of the minimal root, with what it needs mounted; everything is undone on exit.
mounts=()
cleanup() {
    local pid i
    # Whatever still runs inside the root (a daemon a test left behind) is ended first.
    for pid in /proc/[0-9]*; do
        [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ] && kill -KILL "${pid#/proc/}" 2>/dev/null
    done
    find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' \
        -exec cp -ln -t "$cache/$release-apt" {} + 2>/dev/null
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount -R "${mounts[i]}" 2>/dev/null || umount -R -l "${mounts[i]}" 2>/dev/null || true
    done
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# A run that was killed may have left mounts behind.
grep -o " $root/[^ ]*" /proc/mounts | sort -r | while read -r m; do umount -l "$m"; done || true
if [ $enter = 0 ]; then
    rm -rf --one-file-system "$root"
    step "fresh copy of the $release root"
    cp -a "$base" "$root"
fi
mnt() { # mnt TARGET MOUNT-ARGS...
    local target=$root$1
    shift
    mkdir -p "$target"
    mount "$@" "$target"
    mounts+=("$target")
}
mnt /proc -t proc proc
mnt /sys --rbind /sys
mount --make-rslave "$root/sys"
mnt /dev --rbind /dev
mount --make-rslave "$root/dev"
mnt /tmp -t tmpfs -o mode=1777 tmpfs
mnt /run -t tmpfs -o mode=755 tmpfs
# The packages fetched before are linked in, and those fetched now kept on exit (two runs
# at once each keep their own apt lock).
mkdir -p "$root/var/cache/apt/archives/partial"
find "$cache/$release-apt" -maxdepth 1 -name '*.deb' -exec cp -ln -t "$root/var/cache/apt/archives" {} +
mnt /var/cache/ccache --bind "$ccache_dir"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Packages installed here start no services, as in any build root: the tests start their own.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
# A root that is thrown away needs no sync after every file dpkg writes.
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/vorlin-prove-unsafe-io"

# A root shell of the new system: no locale set, as debootstrap leaves it.
in_root() {
    local launcher=()
    [ "${VORLIN_PROVE_CCACHE:-1}" = 0 ] || launcher=(CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_DIR=/var/cache/ccache
        CCACHE_BASEDIR=/root CCACHE_NOHASHDIR=1)
    chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb DEBIAN_FRONTEND=noninteractive \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "${launcher[@]}" \
        /bin/bash -c "$1"
}

if [ $enter = 1 ]; then
    if [ $# -eq 0 ]; then
        chroot "$root" /usr/bin/env HOME=/root TERM="${TERM:-dumb}" /bin/bash -l
    else
        in_root "$*"
    fi
    exit
fi

step "apt-get update; git (the user cloned the project)"
extra=git
[ "${VORLIN_PROVE_CCACHE:-1}" = 0 ] || extra="git ccache"
in_root "apt-get update -qq && apt-get install -y -qq --no-install-recommends $extra" \
    >"$logs/setup.log" 2>&1 || fail "apt-get in the root" "$logs/setup.log"
git clone -q "$top" "$root/root/vorlin"
git -C "$root/root/vorlin" checkout -q "$commit"
echo "commit $commit on $(in_root '. /etc/os-release; echo "$PRETTY_NAME"')"

step "./test"
test_start=$(date +%s)
# A failing test is reported at the end; the package is proven all the same.
tests_ok=1
if [ $package_only = 1 ]; then
    echo "./test left out" >"$logs/test.log"
    tests_ok=0
else
    in_root "cd /root/vorlin && ./test" >"$logs/test.log" 2>&1 || tests_ok=0
fi
test_time=$(($(date +%s) - test_start))
summary=$(grep -E '^[0-9]+% tests passed' "$logs/test.log" | tail -n 1 || true)
echo "${summary:-no test summary}"
if [ $tests_ok = 0 ]; then
    echo "./test FAILED:"
    grep -E '^The following tests FAILED|^[[:space:]]+[0-9]+ - |error:|FAILED:' "$logs/test.log" |
        head -n 40 || true
fi

step "packaging/build-deb.sh"
in_root "cd /root/vorlin && packaging/build-deb.sh /root/deb" >"$logs/deb.log" 2>&1 ||
    fail "packaging/build-deb.sh" "$logs/deb.log"
deb=$(cd "$root/root/deb" && ls vorlin_*.deb)
deb_size=$(stat -c %s "$root/root/deb/$deb")
lintian_tags=$(sed -n '/^lintian:/,$p' "$logs/deb.log" | grep -cE '^[EWI]: ' || true)
sed -n '/^lintian:/,$p' "$logs/deb.log"

step "apt-get install ./$deb; start; apt-get purge"
cat >"$root/tmp/start.sh" <<'EOF'
vorlin /tmp/page.html &
pid=$!
for _ in $(seq 100); do
    xwininfo -root -tree | grep '"Vorlin"' && break
    kill -0 $pid || exit 1
    sleep 0.1
done
xwininfo -root -tree | grep -q '"Vorlin"' && kill $pid
EOF
# Every file outside the scratch places, before the install and after the purge.
listing='find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /run \
    -o -path /root -o -path /var/cache -o -path /var/log -o -path /var/lib/apt \
    -o -path /var/lib/dpkg \) -prune -o -print | sort'
# What the check itself uses (./test has installed it already, --package-only has not).
in_root "apt-get install -y -qq --no-install-recommends xvfb xauth x11-utils man-db" \
    >"$logs/install.log" 2>&1 || fail "apt-get install of the checking tools" "$logs/install.log"
in_root "$listing" >"$logs/before.txt"
in_root "dpkg-query -W -f='\${Package}\n' | sort" >"$logs/packages-before.txt"
{
    in_root "apt-get install -y --no-install-recommends /root/deb/$deb" || fail "apt-get install"
    in_root 'dpkg-query -W -f="\${Package} \${Version} \${Installed-Size} KiB installed\n" vorlin'
    in_root 'vorlin-strip --help && vorlin-strip --version' || fail "vorlin-strip --help"
    in_root 'man -w vorlin vorlin-strip' || fail "the manual pages"
    in_root 'printf "<p>Hello, <b>Debian</b></p>\r\n" | vorlin-strip --lf' | tee "$logs/strip.txt"
    [ "$(cat "$logs/strip.txt")" = "Hello, Debian" ] || fail "vorlin-strip's output"
    # The window under a real X server: it must appear, named Vorlin, and keep running.
    in_root 'printf "<h1>Installed</h1>\n" >/tmp/page.html && xvfb-run -a /bin/bash /tmp/start.sh' ||
        fail "the installed vorlin's window did not appear"
    in_root 'apt-get purge -y vorlin' || fail "apt-get purge"
    # And what the install brought in with it.
    in_root "dpkg-query -W -f='\${Package}\n' | sort" >"$logs/packages-after.txt"
    added=$(comm -13 "$logs/packages-before.txt" "$logs/packages-after.txt" | tr '\n' ' ')
    [ -z "$added" ] || in_root "apt-get purge -y $added" || fail "apt-get purge $added"
} >>"$logs/install.log" 2>&1 || fail "install, start and purge" "$logs/install.log"
in_root "$listing" >"$logs/after.txt"
state=$(in_root 'dpkg-query -W -f="\${db:Status-Abbrev}" vorlin 2>/dev/null' || true)
# Caches that other packages' triggers rebuild stay, without the package's entries.
left=$(comm -13 "$logs/before.txt" "$logs/after.txt" |
    grep -vE '^/(etc/ld\.so\.cache|usr/share/applications/mimeinfo\.cache|usr/share/icons/hicolor/icon-theme\.cache)$' || true)
gone=$(comm -23 "$logs/before.txt" "$logs/after.txt")
state=${state// /}
if [ -n "$left" ] || [ -n "$gone" ] || ! [[ $state =~ ^(|un|pn)$ ]]; then
    echo "left after the purge: ${left:-nothing}; gone: ${gone:-nothing}; dpkg state: $state" >&2
    fail "apt-get purge left something"
fi
echo "purged: nothing left"

total=$(($(date +%s) - start))
echo
if [ $package_only = 1 ]; then
    echo "The package on $release: built, $deb_size bytes, lintian: $lintian_tags tags;" \
        "installed, started and purged (./test left out: nothing is proven)"
    exit 0
fi
[ $tests_ok = 1 ] || { echo "NOT PROVEN on $release: ./test failed (see $logs/test.log)"; exit 1; }
echo "PROVEN on $(in_root '. /etc/os-release; echo "$PRETTY_NAME"') at commit ${commit:0:12}:"
echo "  time:        ${total}s in all, ${test_time}s for ./test"
echo "  tests:       $summary"
echo "  package:     $deb, $deb_size bytes; lintian: $lintian_tags tags"
echo "  logs:        $logs"
exit
}
