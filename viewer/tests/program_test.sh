#!/usr/bin/env bash
# The built lexivo-view as a program: its streams and exit codes, a link to
# it (as ~/.lessfilter is one), a full output device, and --mc-setup in a
# private HOME.
#   program_test.sh BIN_DIR SAMPLES_DIR
set -uo pipefail
bin=$(cd "$1" && pwd)
samples=$(cd "$2" && pwd)
view=$bin/lexivo-view
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run ARGS...: sets status, out (file), err (file)
run() {
  "$@" >"$work/out" 2>"$work/err"
  status=$?
}

printf 'plain text\n' >"$work/notes.txt"
mkdir "$work/folder.rtf"
ln -s "$view" "$work/lessfilter"
printf '{\\rtf1 dashed notes}' >"$work/-notes.rtf"
printf '{\\rtf1 one}' >"$work/one.rtf"
# the bare names below are in this folder, as lesspipe passes them
cd "$work" || exit 1

# what | command | exit | stdout: empty, or text it holds | stderr lines
cases=(
  "RTF sample|$view $samples/lighthouse-log.rtf|0|The Lighthouse Keeper’s Log|0"
  "through a link|$work/lessfilter $samples/lighthouse-log.rtf|0|The Lighthouse Keeper’s Log|0"
  "WordPerfect sample|$view $samples/dutch-letter.wpd|0|Sluwe Sjaantje sloeg de slome slager.|0"
  "packet sample|$view $samples/fidonet_echomail_crashwrite.pkt|0|Hello everybody,|0"
  "type not handled|$view $work/notes.txt|1||0"
  "missing file|$view $work/missing.rtf|1||1"
  "name that begins with -|$view -notes.rtf|0|dashed notes|0"
  "several, one not handled|$view $work/notes.txt $samples/lighthouse-log.rtf|1|Lighthouse|1"
  "folder|$view $work/folder.rtf|1||1"
  "help|$view --help|0|Usage: lexivo-view [OPTION]... FILE...|0"
  "version|$view --version|0|lexivo-view (Lexivo)|0"
  "no file|$view|2||2"
  "unknown option|$view --frobnicate|2||2"
)
for c in "${cases[@]}"; do
  IFS='|' read -r what command code text errlines <<<"$c"
  # shellcheck disable=SC2086
  run $command
  [ "$status" -eq "$code" ] || fail "$what: exit $status, not $code"
  if [ -z "$text" ]; then
    [ ! -s "$work/out" ] || fail "$what: wrote to standard output"
  else
    grep -qF -- "$text" "$work/out" || fail "$what: no '$text' on standard output"
    ! grep -q $'\r' "$work/out" || fail "$what: a CR on standard output"
  fi
  n=$(wc -l <"$work/err")
  [ "$n" -eq "$errlines" ] || fail "$what: $n lines on standard error, not $errlines"
done

# A failed write is reported, never silent.
if [ -w /dev/full ]; then
  for args in "$samples/lighthouse-log.rtf" --help --version; do
    "$view" "$args" >/dev/full 2>"$work/err"
    status=$?
    [ "$status" -eq 1 ] || fail "full device, $args: exit $status"
    grep -q "write error" "$work/err" || fail "full device, $args: no message"
  done
fi

# Several texts do not run together.
run "$view" one.rtf -notes.rtf
[ "$(cat "$work/out")" = $'one\ndashed notes' ] || fail "several files: $(cat "$work/out")"

# The version states the licence, with the copyright line of LICENSE.
run "$view" --version
grep -qF "$(grep -m1 '^Copyright' "$samples/../LICENSE")" "$work/out" || fail "version: copyright"
grep -q "MIT License" "$work/out" || fail "version: no licence"

# Escapes of a document reach the terminal as text; a page's byte-order mark
# not at all.
printf '{\\rtf1 \\'"'"'1b[31mred\\'"'"'07}' >"$work/colour.rtf"
printf '<p>&#27;]0;TITLE&#7;</p>' >"$work/title.htm"
printf '\xEF\xBB\xBF<p>marked</p>' >"$work/mark.html"
for f in colour.rtf title.htm mark.html; do
  run "$view" "$f"
  [ "$status" -eq 0 ] || fail "$f: exit $status"
  ! LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' "$work/out" || fail "$f: a control on standard output"
done
run "$view" colour.rtf
[ "$(cat "$work/out")" = "^[[31mred^G" ] || fail "colour.rtf: $(cat "$work/out")"
run "$view" mark.html
[ "$(head -c 3 "$work/out" | od -An -tx1 | tr -d ' ')" != "efbbbf" ] || fail "mark.html: the mark"

# Short of memory (ulimit -v), from too little to start at all up to
# enough: each run shows the text, or says in one line that memory ran out
# and exits 1; never an abort, a silent exit or another message.
# (AddressSanitizer's and ThreadSanitizer's shadow memory needs more address
# space than any such limit leaves.)
oom_seen=0
samples_short=(lighthouse-log.rtf fidonet_echomail_crashwrite.pkt)
if grep -qa -e __asan_init -e __tsan_init "$view"; then
  samples_short=()
  oom_seen=1
fi
for sample in "${samples_short[@]}"; do
  shown=0
  for kib in $(seq 2000 50 40000); do
    (ulimit -v "$kib" && exec "$view" "$samples/$sample") >"$work/out" 2>"$work/err"
    status=$?
    if [ "$status" -eq 127 ] && grep -q -e "error while loading shared libraries" \
      -e "^cannot allocate TLS data structures for initial thread" "$work/err"; then
      continue # the loader gave up before the program began
    fi
    if [ "$status" -eq 0 ] && [ -s "$work/out" ] && [ ! -s "$work/err" ]; then
      shown=1
      break
    fi
    if [ "$status" -eq 1 ] && [ "$(cat "$work/err")" = "lexivo-view: out of memory" ]; then
      oom_seen=1
      continue
    fi
    fail "$sample in $kib KiB: exit $status: $(head -c 300 "$work/err")"
    break
  done
  [ "$shown" -eq 1 ] || fail "$sample: not shown in up to 40000 KiB"
done
[ "$oom_seen" -eq 1 ] || fail "no memory limit made memory run out"

# --mc-setup in a private HOME: created once, then left alone.
if [ -r /etc/mc/mc.ext.ini ]; then
  home=$work/home
  mkdir "$home"
  ini=$home/.config/mc/mc.ext.ini
  env -i HOME="$home" PATH="$bin:/usr/bin:/bin" "$view" --mc-setup >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq 0 ] || fail "mc setup: exit $status: $(cat "$work/err")"
  grep -q "^Created $ini from /etc/mc/mc.ext.ini" "$work/out" || fail "mc setup: $(cat "$work/out")"
  grep -qx 'View=%view{ascii} lexivo-view %f || cat %f' "$ini" || fail "mc setup: no View line"
  cp "$ini" "$work/first.ini"
  env -i HOME="$home" PATH="$bin:/usr/bin:/bin" "$view" --mc-setup >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq 0 ] || fail "mc setup again: exit $status"
  cmp -s "$ini" "$work/first.ini" || fail "mc setup again: the file changed"
  grep -q "nothing changed" "$work/out" || fail "mc setup again: $(cat "$work/out")"
  [ "$(ls "$home/.config/mc")" = "mc.ext.ini" ] || fail "mc setup again: $(ls "$home/.config/mc")"
  # XDG_CONFIG_HOME takes the place of ~/.config.
  env -i HOME="$home" XDG_CONFIG_HOME="$work/xdg" PATH="$bin:/usr/bin:/bin" "$view" --mc-setup \
    >/dev/null 2>&1 || fail "mc setup with XDG_CONFIG_HOME"
  [ -f "$work/xdg/mc/mc.ext.ini" ] || fail "mc setup ignored XDG_CONFIG_HOME"
  # --mc-remove: the file made from the system's is the system's again, with
  # a backup; a second run changes nothing.
  env -i HOME="$home" PATH="$bin:/usr/bin:/bin" "$view" --mc-remove >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq 0 ] || fail "mc remove: exit $status: $(cat "$work/err")"
  cmp -s "$ini" /etc/mc/mc.ext.ini || fail "mc remove: not the system's file again"
  cmp -s "$ini.bak" "$work/first.ini" || fail "mc remove: no backup"
  env -i HOME="$home" PATH="$bin:/usr/bin:/bin" "$view" --mc-remove >"$work/out" 2>"$work/err"
  grep -q "nothing changed" "$work/out" || fail "mc remove again: $(cat "$work/out")"
  cmp -s "$ini" /etc/mc/mc.ext.ini || fail "mc remove again: the file changed"
  for args in "--mc-remove x.rtf" "--mc-setup --mc-remove"; do
    # shellcheck disable=SC2086
    env -i HOME="$home" "$view" $args >/dev/null 2>&1
    status=$?
    [ "$status" -eq 2 ] || fail "$args: exit $status"
  done
  # A full disk, where a private mount namespace can have a tiny tmpfs: the
  # error in the system's words, and the folder as it was.
  if unshare -rm true 2>/dev/null; then
    full=$work/full
    mkdir "$full"
    unshare -rm sh -c '
      mount -t tmpfs -o size=64k tmpfs "$1" || exit 77
      mkdir -p "$1/.config/mc" && cp /etc/mc/mc.ext.ini "$1/.config/mc/"
      env -i HOME="$1" PATH=/usr/bin:/bin "$2" --mc-setup 2>"$1/err"
      echo "exit $?: $(cat "$1/err")"; ls "$1/.config/mc"
      cmp -s /etc/mc/mc.ext.ini "$1/.config/mc/mc.ext.ini" && echo unchanged' \
      sh "$full" "$view" >"$work/full.out" 2>&1
    case $? in
      77) ;;
      0)
        grep -q "^exit 1: .*No space left on device; nothing changed$" "$work/full.out" &&
          [ "$(sed -n 2,3p "$work/full.out")" = "$(printf 'mc.ext.ini\nunchanged')" ] ||
          fail "mc setup on a full disk: $(cat "$work/full.out")"
        ;;
      *) fail "mc setup on a full disk: $(cat "$work/full.out")" ;;
    esac
  fi
fi

[ "$failures" -eq 0 ] && echo "program tests passed"
exit $((failures > 0))
