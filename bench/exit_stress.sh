#!/bin/sh
# Runs many conversions of the Windows build of peeler under Wine, several
# at once beside processor-bound jobs, and counts the runs that did not end
# as a good conversion does: a non-zero exit status, a missing success line,
# or a destination that differs from the first run's text of that source.
# A process that ends while threads it started are still ending shows up
# here as a rare crash at exit; the ordinary tests cannot show it.
#
#   bench/exit_stress.sh [BIN [RUNS [PARALLEL [LOAD [CPUS]]]]]
#
# BIN       folder with peeler.exe and Filters/ (default build/windows-x86/bin)
# RUNS      conversions in all (default 20000)
# PARALLEL  conversions at once (default 6)
# LOAD      processor-bound jobs beside them (default 6)
# CPUS      processors everything runs on, as taskset takes them (default 0-5)
#
# The sources are RTF and HTML files of 2.2 to 8.4 MB, above the size from
# which the filters convert on several threads. Work files and the Wine
# prefix stay in build/exit-stress/ (EXIT_STRESS_DIR names another).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$root/build/windows-x86/bin}" && pwd)
runs=${2:-20000}
parallel=${3:-6}
load=${4:-6}
cpus=${5:-0-5}
work=${EXIT_STRESS_DIR:-$root/build/exit-stress}

[ -f "$bin/peeler.exe" ] || { echo "no peeler.exe in $bin" >&2; exit 2; }
mkdir -p "$work/inputs" "$work/out"
export WINEPREFIX="$work/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi

# Sources of several sizes, made of repeated paragraphs.
python3 - "$work/inputs" <<'EOF'
import os, sys
folder = sys.argv[1]
words = "lighthouse keeper log entry wind north-east sea calm lamp lit at dusk " * 3
def write(path, size, head, paragraph, tail):
    if os.path.exists(path):
        return
    body, n, i = [], len(head), 0
    while n < size:
        p = paragraph.format(i=i, words=words)
        body.append(p); n += len(p); i += 1
    with open(path, "w") as f: f.write(head + "".join(body) + tail)
for size in (2_200_000, 4_000_000, 6_000_000, 8_400_000):
    write(os.path.join(folder, f"s{size}.rtf"), size,
          "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}\n",
          "{{\\b Entry {i}}} {words}\\par\n", "}\n")
    write(os.path.join(folder, f"s{size}.html"), size,
          "<html><head><title>Log</title></head><body>\n",
          "<p><b>Entry {i}</b> {words} &amp; more</p>\n", "</body></html>\n")
EOF

cp -r "$bin/peeler.exe" "$bin/Filters" "$work/"
wineserver -p60 </dev/null >/dev/null 2>&1 || true
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true

# The text each source gives, from one run alone.
for src in "$work"/inputs/*; do
  name=$(basename "$src")
  (cd "$work" && wine peeler.exe "inputs\\$name" "out\\ref-$name.txt" >/dev/null)
done

# The processor-bound jobs, ended by their ids at the end.
pids=""
i=0
while [ "$i" -lt "$load" ]; do
  taskset -c "$cpus" sh -c 'while :; do :; done' &
  pids="$pids $!"
  i=$((i + 1))
done
trap 'for p in $pids; do kill "$p" 2>/dev/null || true; done' EXIT INT TERM

# One run prints: its index, the exit status, whether the success line came
# (1/0), whether the text is that of the run alone (1/0).
log="$work/runs.log"
start=$(date +%s)
seq 0 $((runs - 1)) | xargs -P "$parallel" -I{} sh -c '
  work=$1; cpus=$2; n=$3
  set -- "$work"/inputs/*
  count=$#
  i=$((n % count + 1))
  eval "src=\${$i}"
  name=$(basename "$src")
  slot=$((n % 64))
  out=$(cd "$work" && taskset -c "$cpus" wine peeler.exe "inputs\\$name" "out\\run$slot-$name.txt" </dev/null 2>/dev/null)
  rc=$?
  case $out in *"has been successfully converted"*) line=1 ;; *) line=0 ;; esac
  if cmp -s "$work/out/run$slot-$name.txt" "$work/out/ref-$name.txt"; then same=1; else same=0; fi
  echo "$n $rc $line $same"
' sh "$work" "$cpus" {} >"$log"
end=$(date +%s)

awk -v secs=$((end - start)) -v par="$parallel" -v load="$load" -v cpus="$cpus" '
  { total++; if ($2 != 0) { bad++; codes[$2]++ } if ($3 == 0) noline++; if ($4 == 0) differ++ }
  END {
    printf "runs %d in %d s (%d at once, %d processor-bound jobs, processors %s)\n", total, secs, par, load, cpus
    printf "non-zero exits %d", bad + 0
    for (c in codes) printf "  [status %s: %d]", c, codes[c]
    printf "\nmissing success lines %d\ndestinations that differ %d\n", noline + 0, differ + 0
  }' "$log"
