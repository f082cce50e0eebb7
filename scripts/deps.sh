#!/usr/bin/env bash
# Installs the Debian 12 packages of the groups named, if missing:
#   linux    the Linux build: compilers, CMake, GoogleTest, Google Benchmark,
#            Qt 6 (assocdump's windows), Python (the icon drawing), PCRE2
#            (lexivo-view's judging of mc's patterns), libwpd and librevenge
#            (the WordPerfect Unicode reading, glyphsieve)
#   windows  the Windows builds and their tests: mingw-w64, Wine (32 and 64 bit)
#   extra    the other tests: clang and its sanitizer and fuzzer runtime,
#            LLVM's coverage tools (scripts/fuzz-coverage.sh),
#            Xvfb and the window tools, ImageMagick, the packaging tools
#            (dpkg-dev, lintian, desktop-file-utils, zip, unzip, man-db) and
#            the terminal tools (mc, tmux, less), and the other readers
#            that bench/compare_peers.py compares lexivo-view with (pandoc,
#            unrtf, w3m, libwpd-tools) and AbiWord, which
#            bench/make_documents.py converts documents with
#   all      every group (also what no argument means)
#   scripts/deps.sh [linux] [windows] [extra] [all]
# Runs apt-get as root, or through sudo for another user.
set -euo pipefail

linux=(
  cmake ninja-build g++ python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev
  pkgconf libpcre2-dev
  libwpd-dev librevenge-dev
)
windows=(
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools binutils-mingw-w64-i686
  wine wine32:i386 wine64
)
extra=(
  clang libclang-rt-14-dev llvm-14
  qt6-base-dev xvfb xdotool x11-apps imagemagick
  dpkg-dev lintian desktop-file-utils file zip unzip man-db
  mc tmux less
  pandoc unrtf w3m libwpd-tools abiword
)

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(all)
packages=()
for g in "${groups[@]}"; do
  case "$g" in
    linux) packages+=("${linux[@]}") ;;
    windows) packages+=("${windows[@]}") ;;
    extra) packages+=("${extra[@]}") ;;
    all) packages+=("${linux[@]}" "${windows[@]}" "${extra[@]}") ;;
    *) echo "deps.sh: unknown group '$g' (linux, windows, extra, all)" >&2; exit 2 ;;
  esac
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    case " ${missing[*]} " in *" $p "*) ;; *) missing+=("$p") ;; esac
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
# Only the 32-bit Wine needs the i386 architecture.
case " ${missing[*]} " in
  *:i386*)
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      as_root dpkg --add-architecture i386
    fi
    ;;
esac
as_root apt-get update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
