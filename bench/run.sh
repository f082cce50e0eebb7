#!/usr/bin/env bash
# Prints the speed figures of the filters, peeler, the 32-bit Windows build
# under Wine and parceldump in one run, each a ratio of times taken in this
# run: the filters in-process against scan_limit (bench/scan_limit.c, a SIMD
# stop-byte pass over the same file, built here), the programs as whole
# processes against cp.
#
#   bench/run.sh
#
# RUNS=N sets the timed runs of each figure (default 7); in-process rates are
# the best of the runs, as scan_limit's own figure is, and process times are
# medians. JOBS=N sets the build's parallel jobs (default: every processor).
# Builds the linux and windows-x86 presets' programs and benchmarks, installs
# pandoc when it is missing, and keeps the inputs it makes in
# build/bench-inputs/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh linux windows
if ! command -v pandoc >/dev/null; then
  # pandoc writes the RTF input from the Markdown of a real manual.
  if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends pandoc
fi

jobs=${JOBS:-$(nproc)}
echo "=== building"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs" --target \
  rtf_bench html_bench wordperfect_bench fidonet_bench peeler parceldump lexivo_plugins
# A tree configured before the i686 toolchain asked for SSE2 keeps its old
# flags in the cache; such a tree is configured afresh.
fresh=()
cache=build/windows-x86/CMakeCache.txt
if [ -f "$cache" ] && ! grep -q '^CMAKE_CXX_FLAGS:STRING=.*-msse2' "$cache"; then fresh=(--fresh); fi
cmake --preset windows-x86 "${fresh[@]}" >/dev/null
cmake --build --preset windows-x86 -j "$jobs" --target peeler lexivo_plugins

tools=build/bench-tools
mkdir -p "$tools"
if [ ! -x "$tools/scan_limit" ] || [ bench/scan_limit.c -nt "$tools/scan_limit" ]; then
  gcc -O2 -Wall -Wextra -Werror -o "$tools/scan_limit" bench/scan_limit.c
fi

inputs=build/bench-inputs
python3 bench/figures.py inputs "$inputs" --source "$root"
# The first run under Wine creates the build tree's prefix.
mkdir -p "$inputs/out"
(cd "$inputs" && "$root/build/windows-x86/wine-run" "$root/build/windows-x86/bin/peeler.exe" \
  tiny.txt out/tiny-windows) >/dev/null 2>&1 || true

echo "=== measuring"
python3 bench/figures.py measure "$inputs" --runs "${RUNS:-7}" --scan-limit "$tools/scan_limit" \
  --linux build/linux --windows build/windows-x86
