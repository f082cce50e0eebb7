#!/usr/bin/env bash
# Prints every speed and memory figure of the filters, peeler, the 32-bit
# Windows build under Wine and parceldump in one run, each a ratio of times
# taken in this run, with its target and whether it holds: the filters
# in-process on one thread against scan_limit (bench/scan_limit.c, a SIMD
# stop-byte pass over the same file, built here), peeler and parceldump as
# whole processes against cp, peeler's processor time on 2 and on every
# processor against one, the Windows build on one processor against the
# Linux build, and peeler's peak memory on a file and on one twice as big.
# Among the notes: each filter's one-thread rate in both builds, timed
# inside rtf_rate and html_rate, where Wine's start-up does not count.
#
#   bench/run.sh [--file RTF_OR_HTML]... [--cpus LIST] [--runs N]
#
# --file: an .rtf or .htm/.html file for that kind's rows (default: the
# inputs below). --cpus: the processors to measure on, as taskset lists them
# (default: all this process may use); one-processor rows run on the first,
# 2-processor rows on the first two. --runs (or RUNS=N): timed runs of each
# figure (default 7); in-process rates are the best of the runs, as
# scan_limit's own figure is, and process figures are medians. JOBS=N sets
# the build's parallel jobs (default: every processor). Builds the linux and
# windows-x86 presets' programs and benchmarks, installs pandoc when it is
# missing, and keeps the inputs it makes in build/bench-inputs/.
set -euo pipefail

usage() {
  echo "usage: bench/run.sh [--file RTF_OR_HTML]... [--cpus LIST] [--runs N]" >&2
  exit 2
}
files=()
add_file() {
  [ -f "$1" ] || { echo "bench/run.sh: $1: no such file" >&2; exit 2; }
  files+=(--file "$(realpath -- "$1")")
}
cpus=()
runs=${RUNS:-7}
while [ $# -gt 0 ]; do
  case $1 in
    --file) [ $# -ge 2 ] || usage; add_file "$2"; shift 2 ;;
    --file=*) add_file "${1#--file=}"; shift ;;
    --cpus) [ $# -ge 2 ] || usage; cpus=(--cpus "$2"); shift 2 ;;
    --cpus=*) cpus=(--cpus "${1#--cpus=}"); shift ;;
    --runs) [ $# -ge 2 ] || usage; runs=$2; shift 2 ;;
    --runs=*) runs=${1#--runs=}; shift ;;
    *) usage ;;
  esac
done
if [ ${#cpus[@]} -gt 0 ] && ! python3 "$(dirname "$0")/figures.py" processors "${cpus[1]}" 2>/dev/null; then
  echo "bench/run.sh: cannot run on processors ${cpus[1]}" >&2
  exit 2
fi
case $runs in ''|*[!0-9]*|0) echo "bench/run.sh: --runs takes a count of runs" >&2; exit 2 ;; esac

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
  rtf_bench html_bench rtf_rate html_rate wordperfect_bench fidonet_bench peeler parceldump lexivo_plugins
# A tree configured before the i686 toolchain asked for SSE2 keeps its old
# flags in the cache; such a tree is configured afresh.
fresh=()
cache=build/windows-x86/CMakeCache.txt
if [ -f "$cache" ] && ! grep -q '^CMAKE_CXX_FLAGS:STRING=.*-msse2' "$cache"; then fresh=(--fresh); fi
cmake --preset windows-x86 "${fresh[@]}" >/dev/null
cmake --build --preset windows-x86 -j "$jobs" --target peeler lexivo_plugins rtf_rate html_rate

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
python3 bench/figures.py measure "$inputs" --runs "$runs" --scan-limit "$tools/scan_limit" \
  --linux build/linux --windows build/windows-x86 "${cpus[@]}" "${files[@]}"
