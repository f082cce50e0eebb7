#!/usr/bin/env bash
# Line and branch coverage of the product's files by the fuzzers: builds the
# fuzzers with clang's source coverage (preset "coverage"), replays each
# target's corpus through them, and prints a table per product file and the
# totals, then the files each fuzzer is aimed at (fuzz/targets.txt) with their
# branch coverage, and those under 90% branches.
#   scripts/fuzz-coverage.sh [CORPORA]
# CORPORA is a folder with one subfolder per target; by default the corpora
# that the last scripts/fuzz.sh left in build/sanitize/fuzz-corpora/, else
# the committed seeds in fuzz/corpus/. So `scripts/fuzz.sh 45` and then this
# script give the coverage of a CI run.
set -euo pipefail
cd "$(dirname "$0")/.."
corpora=${1:-}
if [ -z "$corpora" ]; then
  if [ -d build/sanitize/fuzz-corpora ]; then corpora=build/sanitize/fuzz-corpora; else corpora=fuzz/corpus; fi
fi
build=build/coverage
for tool in llvm-profdata-14 llvm-cov-14; do
  command -v "$tool" >/dev/null || { echo "fuzz-coverage: $tool is missing (Debian package llvm-14)"; exit 1; }
done
[ -f "$build/CMakeCache.txt" ] || cmake --preset coverage >/dev/null
cmake --build --preset coverage -j "$(nproc)" >/dev/null

profiles=$(mktemp -d)
trap 'rm -rf "$profiles"' EXIT
objects=()
shopt -s nullglob
for exe in "$build"/fuzzers/*; do
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  name=$(basename "$exe")
  objects+=("$exe")
  if [ ! -d "$corpora/$name" ]; then
    echo "fuzz-coverage: no corpus for $name in $corpora" >&2
    continue
  fi
  # -runs=0 runs each input once and stops; a crash stops the replay too,
  # which the sanitize build's fuzz.sh reports, so it is not fatal here.
  LLVM_PROFILE_FILE="$profiles/$name-%p.profraw" "$exe" -runs=0 -artifact_prefix="$profiles/$name-" "$corpora/$name" \
    >"$profiles/$name.log" 2>&1 || echo "fuzz-coverage: $name stopped early (see a sanitize run)" >&2
done
[ ${#objects[@]} -gt 0 ] || { echo "no fuzz targets"; exit 0; }
llvm-profdata-14 merge -sparse "$profiles"/*.profraw -o "$profiles/all.profdata"

args=(-instr-profile="$profiles/all.profdata" "${objects[0]}")
for exe in "${objects[@]:1}"; do args+=(-object "$exe"); done
# The product's own files: no harness, test, benchmark or system header.
ignore='(/usr/|/fuzz/|/bench/|/testing/|_test\.cpp$|_testing\.h$|/testkit/|memory_host|/tests?/|build/)'
llvm-cov-14 export -summary-only -ignore-filename-regex="$ignore" "${args[@]}" >"$profiles/summary.json"
python3 scripts/fuzz_coverage_table.py "$profiles/summary.json" "$PWD/" fuzz/targets.txt
