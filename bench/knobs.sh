#!/usr/bin/env bash
# The pipeline's knobs, each switched off and on, with two processors
# (taskset -c 0,1, the size of CI's machine) and with all the machine has:
#
#   bench/knobs.sh [BUILD]        BUILD defaults to build/linux
#
# In-process: rtf_bench's BM_Knob_* rows (the filter's own shape, then one
# knob changed: workers, segment size, lookback, threshold), each the mean
# and spread of REPS runs (default 5). Whole-process: peeler converting a
# generated 64 MB RTF, the median of REPS runs, on one processor (where the
# filter starts no pipeline) against the same processors as above. Each
# section prints the usable processor count. Builds rtf_bench, peeler and
# bracesieve first; keeps the document in BUILD/knobs/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
reps=${REPS:-5}
cmake --build "$build" -j "${JOBS:-6}" --target rtf_bench peeler bracesieve >/dev/null

work=$build/knobs
mkdir -p "$work"
doc=$work/large.rtf
if [ ! -f "$doc" ]; then
  python3 - "$doc" <<'PY'
import sys
para = (b"\\pard\\sa200\\f0\\fs22 The harbour committee {\\b repaired} the tide gauge "
        b"{\\i north} pier caf\\'e9 o\\u8217\\'92clock readings before Friday.\\par\r\n")
with open(sys.argv[1], "wb") as out:
    out.write(b"{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Times;}}\r\n")
    out.write(para * (64 * 1024 * 1024 // len(para)))
    out.write(b"}")
PY
fi

for cpus in 0,1 all; do
  if [ "$cpus" = all ]; then pin=(); else pin=(taskset -c "$cpus"); fi
  echo "=== in-process, processors: $cpus"
  "${pin[@]}" "$build/bench/rtf_bench" --benchmark_filter='BM_Knob_' \
    --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true 2>&1 |
    grep -E 'usable processors|_(mean|stddev) '
done

echo "=== whole process: peeler on $(stat -c %s "$doc") bytes of RTF, median of $reps"
for cpus in 0 0,1 all; do
  if [ "$cpus" = all ]; then pin=(); else pin=(taskset -c "$cpus"); fi
  times=()
  for _ in $(seq "$reps"); do
    rm -f "$work/out.txt"
    start=$(date +%s%N)
    "${pin[@]}" "$build/bin/peeler" "$doc" "$work/out.txt" >/dev/null
    times+=($(( ($(date +%s%N) - start) / 1000000 )))
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (reps + 1) / 2 ))p")
  echo "processors $cpus ($("${pin[@]}" nproc) usable): ${median} ms"
done
