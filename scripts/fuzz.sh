#!/usr/bin/env bash
# Runs every libFuzzer target of the sanitize build for SECONDS each (default
# 45), two at a time, on a scratch copy of its seed corpus in fuzz/corpus/.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-45}
build=build/sanitize
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset sanitize >/dev/null
fi
cmake --build --preset sanitize -j "$(nproc)" >/dev/null
shopt -s nullglob
targets=()
for exe in "$build"/fuzzers/*; do
  [ -f "$exe" ] && [ -x "$exe" ] && targets+=("$exe")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run_one() {
  local exe=$1 seconds=$2 work=$3
  local name
  name=$(basename "$exe")
  mkdir -p "$work/$name"
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$work/$name/"; fi
  if "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
       -artifact_prefix="$work/$name-" "$work/$name" >"$work/$name.log" 2>&1; then
    echo "fuzz $name: ok"
  else
    echo "fuzz $name: FAILED"; tail -n 60 "$work/$name.log"; return 1
  fi
}
export -f run_one
failed=0
printf '%s\n' "${targets[@]}" | xargs -P 2 -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$work" || failed=1
[ $failed -eq 0 ] && echo "fuzzers: ${#targets[@]} passed, 0 failed" || { echo "fuzzing found a failure"; exit 1; }
