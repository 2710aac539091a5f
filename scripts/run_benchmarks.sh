#!/usr/bin/env bash
# Runs every benchmark of a build; each prints its figures beside its own baseline. A benchmark
# that fails or misses its goal does not stop the others; the exit status says whether any did.
set -uo pipefail
dir=${1:-build/dev}
failed=()
for b in "$dir"/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || failed+=("$(basename "$b")")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "== exited non-zero: ${failed[*]}"
  exit 1
fi
