#!/usr/bin/env bash
# Builds and runs every test: the Linux build, the 32-bit Windows build under
# Wine, the sanitizer build, then every fuzzer for a bounded time.
#   scripts/test.sh [preset ...]     (default: linux windows-x86 sanitize fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(linux windows-x86 sanitize fuzz)
jobs=$(nproc)

for preset in "${presets[@]}"; do
  if [ "$preset" = fuzz ]; then
    echo "=== fuzz"
    scripts/fuzz.sh "${FUZZ_SECONDS:-45}"
    continue
  fi
  echo "=== $preset: configure, build, test"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # Qt widgets tests need no display on the offscreen platform.
  QT_QPA_PLATFORM=offscreen ctest --preset "$preset" -j "$jobs"
done
