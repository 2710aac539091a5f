#!/usr/bin/env bash
# Runs a command with every sanitizer report of every process it starts (unit tests, the programs
# the end-to-end tests start, fuzz targets) written to files, and fails when any report was
# written, even when the command itself passed: a report in a child process whose output no test
# reads still fails the run.
set -uo pipefail
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
export ASAN_OPTIONS="log_path=$reports/asan${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="log_path=$reports/ubsan:halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
"$@"
status=$?
if compgen -G "$reports/*" >/dev/null; then
  echo "sanitizer reports were written:" >&2
  for report in "$reports"/*; do
    echo "== $(basename "$report")" >&2
    head -60 "$report" >&2
  done
  exit 1
fi
exit "$status"
