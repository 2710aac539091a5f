#!/usr/bin/env bash
# Runs every benchmark of a build; each prints its figures beside its own baseline.
set -euo pipefail
dir=${1:-build/dev}
for b in "$dir"/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
here=$(dirname "$0")/..
for p in "$here"/bench/bench_*.py; do
  echo "== $(basename "$p")"
  VANTLE_BIN="$dir/bin" python3 "$p"
done
