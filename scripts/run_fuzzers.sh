#!/usr/bin/env bash
# Runs every built libFuzzer target for a bounded time each; fails on the first crash.
set -euo pipefail
dir=$1; seconds=${2:-20}
corpus_root=$(mktemp -d)
trap 'rm -rf "$corpus_root"' EXIT
found=0
for f in "$dir"/bin/fuzz_*; do
  [ -x "$f" ] || continue
  found=1
  name=$(basename "$f")
  mkdir -p "$corpus_root/$name"
  seeds="fuzz/corpus/${name#fuzz_}"
  [ -d "$seeds" ] || seeds=""
  echo "fuzz: $name for ${seeds:+seeded }${seconds}s"
  "$f" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=0 "$corpus_root/$name" $seeds 2>"$corpus_root/$name.log" \
    || { tail -50 "$corpus_root/$name.log"; exit 1; }
  # A report that did not stop the target (a sanitizer built to recover) fails the step as well.
  if grep -qE "runtime error:|ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|SUMMARY: [A-Za-z]+Sanitizer" \
    "$corpus_root/$name.log"; then
    grep -m5 -A20 -E "runtime error:|Sanitizer" "$corpus_root/$name.log"
    exit 1
  fi
done
[ "$found" = 1 ] || { echo "fuzz: no targets built" >&2; exit 1; }
