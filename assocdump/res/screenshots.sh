#!/bin/sh
# Takes the pictures of assocdump's windows on a virtual X display (Xvfb):
# the Qt windows from the Linux build, the Win32 windows under Wine from the
# Windows build (in a scratch Wine prefix that draws its own window frames).
#   assocdump/res/screenshots.sh LINUX_BUILD WINDOWS_BUILD [OUTPUT_DIR]
# Writes OUTPUT_DIR/assocdump-{qt,win32}-{main,about,wait}.png (default docs/).
set -eu
linux=$(realpath "$1") windows=$(realpath "$2") out=$(realpath "${3:-docs}")
work=$(mktemp -d)
display=$(( 100 + $$ % 400 ))
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
  display=$(( display + 1 ))
done
Xvfb ":$display" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
i=0
while [ ! -e "/tmp/.X11-unix/X$display" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
export DISPLAY=":$display"

mkdir -p "$out" "$work/qt" "$work/win32" "$work/run"
QT_QPA_PLATFORM=xcb "$linux/tests/assocdump_qt_shots" "$work/qt"

wineboot -i >/dev/null 2>&1
wineserver -w
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
# The stub scan lasts long enough for a picture of the wait box.
ASSOCDUMP_STUB_DELAY_MS=2000 wine "$windows/tests/assocdump_gui_driver.exe" \
  "$windows/tests/assocdump_with_stub_scan.exe" "$work/run" "$work/win32" >"$work/driver.log" 2>&1 ||
  { cat "$work/driver.log"; exit 1; }
for name in main about wait; do
  convert "$work/win32/$name.bmp" -strip "$work/win32/$name.png"
  cp "$work/win32/$name.png" "$out/assocdump-win32-$name.png"
  convert "$work/qt/assocdump-qt-$name.png" -strip "$out/assocdump-qt-$name.png"
done
ls -l "$out"/assocdump-*.png
