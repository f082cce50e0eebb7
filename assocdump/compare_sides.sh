#!/bin/sh
# Both sides on one freshly made Wine prefix, with generated keys added: the
# Linux build reading the prefix's files and the Windows build under Wine must
# write the same extension file (programs by their long paths, since Linux has
# no 8.3 aliases), and each side's literal search must agree with its indexed
# one.
#   compare_sides.sh WINDOWS_SCAN_EXE LINUX_BUILD_DIR WORK_DIR
# Exits 77 (skipped) when wine or the Linux build is missing.
set -eu
win_scan=$1
linux_scan=$2/bin/assocdump_scan
work=$3

if ! command -v wine >/dev/null 2>&1 || ! command -v wineboot >/dev/null 2>&1; then
  echo "wine is not installed: skipped"; exit 77
fi
if [ ! -x "$linux_scan" ]; then
  echo "no Linux build of assocdump_scan at $linux_scan: skipped"; exit 77
fi

rm -rf "$work"
mkdir -p "$work"
cd "$work"
export WINEPREFIX="$work/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all
wineboot -i >/dev/null 2>&1
wineserver -w
[ -f "$WINEPREFIX/system.reg" ] || { echo "wineboot made no prefix"; exit 1; }

# Keys whose order differs between folding names to lower and to upper case:
# the characters between "Z" and "a", letters of both cases, and a shared
# class that several extension keys name (the first in the registry's order
# counts). Wine's server sorts them as it loads the file.
generated=0
add_key() {  # add_key NAME DEFAULT
  printf '\n[Software\\\\Classes\\\\%s] 1798029843\n@="%s"\n' "$1" "$2" >> "$WINEPREFIX/system.reg"
}
add_class() {  # add_class NAME
  add_key "$1\\\\shell\\\\open\\\\command" 'C:\\windows\\notepad.exe %1'
  generated=$((generated + 1))
}
i=0
for c in _ '[' '^' '`' a A b B z Z 0; do
  i=$((i + 1))
  add_class "LxGen$c$i"
  add_key ".$c$i" "LxGen$c$i"
  [ "$c" = 0 ] || add_key ".s$c$i" LxGenShared
done
add_class LxGenShared
add_class Book_Type1
add_class bookfile2
add_key .bk1 Book_Type1
add_key .bk2 bookfile2

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
t0=$(now); "$linux_scan" linux.ext
t1=$(now); "$linux_scan" --literal linux-literal.ext
t2=$(now); wine "$win_scan" --long-paths windows.ext
t3=$(now); wine "$win_scan" --literal --long-paths windows-literal.ext
t4=$(now); wine "$win_scan" windows-short.ext
wineserver -w
echo "Linux: indexed $(elapsed $t0 $t1) s, literal $(elapsed $t1 $t2) s"
echo "Wine:  indexed $(elapsed $t2 $t3) s, literal $(elapsed $t3 $t4) s (with Wine's start)"

status=0
entries=$(grep -c '^;' linux.ext || true)
echo "$entries entries from $(grep -ci '^\[Software\\\\Classes\\\\' "$WINEPREFIX/system.reg") class keys"
[ "$entries" -gt 0 ] || { echo "no entries at all"; status=1; }
mine=$(grep -c '^;\(LxGen\|Book_Type1\|bookfile2\)' linux.ext || true)
[ "$mine" -eq "$generated" ] || { echo "$mine of the $generated generated classes exported"; status=1; }
cmp linux.ext windows.ext || { echo "the two sides differ:"; diff linux.ext windows.ext || true; status=1; }
cmp linux.ext linux-literal.ext || { echo "Linux: literal and indexed searches differ"; status=1; }
cmp windows.ext windows-literal.ext || { echo "Wine: literal and indexed searches differ"; status=1; }
# With short paths the Windows side keeps the same classes and extensions.
grep -v '{' windows-short.ext > short-comments.txt || true
grep -v '{' windows.ext > long-comments.txt || true
cmp short-comments.txt long-comments.txt || { echo "short-path run names other classes"; status=1; }
[ $status -eq 0 ] && { echo "both sides agree:"; tr -d '\r' < linux.ext; }
exit $status
