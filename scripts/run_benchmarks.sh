#!/usr/bin/env bash
# Runs every benchmark of a build; each prints its figures beside its own baseline.
set -euo pipefail
dir=${1:-build/dev}
for b in "$dir"/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
