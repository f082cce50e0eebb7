#!/bin/sh
# Runs the window test driver under Wine on a private virtual display.
#   gui_test.sh WINE_RUN DRIVER_EXE ASSOCDUMP_EXE WORK_DIR [SCAN_EXE | --wait-box]
# With SCAN_EXE, the file written through the window must equal the one the
# scan writes on its own from the same registry. With --wait-box, the program
# (one with the stub scan) is checked for its wait box on the screen.
# Ends with 77 (skipped) when Xvfb is missing.
wine_run=$1 driver=$2 program=$3 work=$4 scan=${5:-}
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is missing: skipped"; exit 77; }
rm -rf "$work" && mkdir -p "$work" || exit 1
# A display number of our own, derived from the process id, so that parallel
# runs of other developers do not meet.
display=$(( 100 + $$ % 400 ))
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
  display=$(( display + 1 ))
done
# Wine's desktop binds to the display of the server's first program, and the
# build's shared prefix keeps its server running for the other tests without
# any display. So the windows get a prefix and a server of their own, started
# on this display and stopped at the end.
export LEXIVO_WINEPREFIX="$(dirname "$wine_run")/wineprefix-gui"
stop_wine() { WINEPREFIX="$LEXIVO_WINEPREFIX" wineserver -k 2>/dev/null; WINEPREFIX="$LEXIVO_WINEPREFIX" wineserver -w 2>/dev/null; }
stop_wine
Xvfb ":$display" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'stop_wine; kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null' EXIT INT TERM
i=0
while [ ! -e "/tmp/.X11-unix/X$display" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
if [ "$scan" = --wait-box ]; then
  ASSOCDUMP_STUB_DELAY_MS=3000 DISPLAY=":$display" "$wine_run" "$driver" "$program" "$work" --wait-box
  exit
fi
DISPLAY=":$display" "$wine_run" "$driver" "$program" "$work" || exit 1
if [ -n "$scan" ]; then
  (cd "$work" && "$wine_run" "$scan" scan.ext 0) || { echo "FAILED: the scan alone"; exit 1; }
  if cmp "$work/rewrite.ext" "$work/scan.ext"; then
    echo "ok: the window writes what the scan writes on its own"
  else
    echo "FAILED: the window's file differs from the scan's"; exit 1
  fi
fi
