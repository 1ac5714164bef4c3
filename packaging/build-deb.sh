#!/usr/bin/env bash
# Builds the Debian package from a clean clone of this tree's current commit, checks it
# with lintian, and leaves vorlin_<version>_<arch>.deb in the output folder (default: the
# current folder). Run as root, or with sudo, on Debian 12 or 13:
#
#     packaging/build-deb.sh [OUTPUT-FOLDER]
#
# Uncommitted changes are not in the package: commit first.
set -euo pipefail

top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
out=$(realpath "${1:-.}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y -qq --no-install-recommends dpkg-dev git lintian >/dev/null

git clone -q "$top" "$work/vorlin"
cd "$work/vorlin"
$sudo apt-get build-dep -y -qq ./ >/dev/null
dpkg-buildpackage -b -us -uc
cd "$work"
mkdir -p "$out"
cp vorlin_*.deb "$out/"
ls -l "$out"/vorlin_*.deb
# lintian ends with a failure when it finds an error; warnings are printed only.
echo "lintian:"
lintian --info vorlin_*.changes
