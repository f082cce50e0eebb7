#!/usr/bin/env bash
# Builds and runs every test: the Linux build, the 32-bit and 64-bit Windows
# builds under Wine, the sanitizer build, the ThreadSanitizer build, every
# fuzzer for a bounded time, then the packages (scripts/package-test.sh: the
# .deb and both zips).
#   scripts/test.sh [preset ...]
#     (default: linux windows-x86 windows-x64 sanitize thread fuzz package)
# FUZZ_SECONDS sets how long each fuzzer runs (default 45).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh all

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(linux windows-x86 windows-x64 sanitize thread fuzz package)
jobs=$(nproc)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
passed=0

for preset in "${presets[@]}"; do
  if [ "$preset" = fuzz ]; then
    echo "=== fuzz"
    scripts/fuzz.sh "${FUZZ_SECONDS:-45}" | tee "$log"
    n=$(sed -n 's/^fuzzers: \([0-9]*\) passed, 0 failed$/\1/p' "$log")
    passed=$((passed + ${n:-0}))
    continue
  fi
  if [ "$preset" = package ]; then
    echo "=== package"
    scripts/package-test.sh | tee "$log"
    n=$(sed -n 's/^package checks: \([0-9]*\) passed, 0 failed$/\1/p' "$log")
    passed=$((passed + ${n:-0}))
    continue
  fi
  echo "=== $preset: configure, build, test"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  retry=()
  test_jobs=$jobs
  case $preset in
    windows-*)
      # Under load Wine now and then fails to start a program at all
      # ("Internal error" from process creation): a test that fails is run
      # once more, and ctest lists it. One Wine server serves every test, so
      # more than 16 at a time only adds load.
      retry=(--repeat until-pass:2)
      [ "$test_jobs" -le 16 ] || test_jobs=16
      ;;
  esac
  # Qt widgets tests need no display on the offscreen platform.
  QT_QPA_PLATFORM=offscreen ctest --preset "$preset" -j "$test_jobs" "${retry[@]}" | tee "$log"
  n=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$log")
  passed=$((passed + ${n:-0}))
done
echo "all: $passed passed, 0 failed"
