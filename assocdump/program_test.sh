#!/usr/bin/env bash
# The built assocdump (Qt) as a program where its windows have no display:
# one line that says so and exit 1, not Qt's abort; with the offscreen
# platform it starts and keeps running.
#   program_test.sh ASSOCDUMP
set -uo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A display number that no X server here answers.
display=:97
while [ -e "/tmp/.X11-unix/X${display#:}" ]; do display=:$((${display#:} + 1)); done

hint="assocdump_scan needs none"
# what | environment (beside no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) | arguments | the line on standard error
cases=(
  "no display named|||assocdump: no display is available (DISPLAY and WAYLAND_DISPLAY are not set); $hint"
  "a display that cannot be opened|DISPLAY=$display||assocdump: no display is available (none could be opened with DISPLAY=$display); $hint"
  "a platform that does not exist|QT_QPA_PLATFORM=nonesuch||assocdump: no display is available (none could be opened with QT_QPA_PLATFORM=nonesuch); $hint"
  "a -platform option that does not exist||-platform nonesuch|assocdump: no display is available (none could be opened with -platform nonesuch); $hint"
)
for c in "${cases[@]}"; do
  IFS='|' read -r what environment arguments line <<<"$c"
  # shellcheck disable=SC2086
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM $environment \
    "$program" $arguments </dev/null >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq 1 ] || fail "$what: exit $status, not 1"
  [ ! -s "$work/out" ] || fail "$what: wrote to standard output"
  printf '%s\n' "$line" | cmp -s - "$work/err" || fail "$what: standard error is not the one line: $(cat "$work/err")"
done

# The offscreen platform needs no display: the window is up until the
# timeout ends it.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
  timeout 3 "$program" </dev/null >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 124 ] || fail "offscreen: exit $status, not still running: $(cat "$work/err")"
! grep -q "no display" "$work/err" || fail "offscreen: $(cat "$work/err")"

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
