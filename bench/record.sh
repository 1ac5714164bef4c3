#!/usr/bin/env bash
# The performance record: every whole-process figure of the program, measured in one run
# on this machine, each beside its reference.   bench/record.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-20}
echo "== start-up to first paint (vorlin page.html beside a minimal Qt window)"
bench/startup/startup.sh build-bench "$RUNS"
echo
echo "== what a start loads before its first paint, beside a minimal Qt window"
bench/startup/loaded.sh build-bench
echo
echo "== handoff: a second start beside a minimal Qt window"
bench/handoff/handoff.sh "$RUNS"
echo
echo "== vorlin-strip beside cat: a 100 MB page, and many small pages beside a plain read loop"
bench/strip-vs-cat.sh --size 100 --runs "$RUNS"
echo
echo "== vorlin-strip on a 100 MB page beside cat and its peers"
bench/strip-vs-peers.sh --size 100 --runs 5
