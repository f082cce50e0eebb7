#!/usr/bin/env bash
# Runs every libFuzzer target of the sanitize build for SECONDS each (default
# 45), two at a time, on a scratch copy of its seed corpus in fuzz/corpus/.
# What a failing run leaves (the input that failed, its whole log) is kept in
# build/sanitize/fuzz-artifacts/, and the command that reproduces it printed;
# each target's corpus as the run left it, in build/sanitize/fuzz-corpora/,
# for scripts/fuzz-coverage.sh.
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
artifacts=$PWD/$build/fuzz-artifacts
corpora=$PWD/$build/fuzz-corpora
mkdir -p "$artifacts" "$corpora"
run_one() {
  local exe=$1 seconds=$2 work=$3 artifacts=$4 corpora=$5
  local name found status=0
  name=$(basename "$exe")
  mkdir -p "$work/$name" "$work/$name.out"
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$work/$name/"; fi
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="$work/$name.out/" "$work/$name" >"$work/$name.log" 2>&1 || status=$?
  rm -rf "${corpora:?}/$name"
  cp -r "$work/$name" "$corpora/$name"
  if [ $status -eq 0 ]; then
    echo "fuzz $name: ok"
  else
    echo "fuzz $name: FAILED"; tail -n 60 "$work/$name.log"
    cp "$work/$name.log" "$artifacts/$name.log"
    echo "fuzz $name: whole log in $artifacts/$name.log"
    for found in "$work/$name.out"/*; do
      [ -f "$found" ] || continue
      cp "$found" "$artifacts/$name-$(basename "$found")"
      echo "fuzz $name: input kept as $artifacts/$name-$(basename "$found")"
      echo "fuzz $name: reproduce with: $PWD/$exe $artifacts/$name-$(basename "$found")"
    done
    return 1
  fi
}
export -f run_one
failed=0
printf '%s\n' "${targets[@]}" | xargs -P 2 -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$work" "$artifacts" "$corpora" || failed=1
[ $failed -eq 0 ] && echo "fuzzers: ${#targets[@]} passed, 0 failed" || { echo "fuzzing found a failure"; exit 1; }
