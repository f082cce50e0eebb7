#!/usr/bin/env bash
# Builds the packages and checks them as a user gets them: the .deb from
# build/linux (lintian, desktop-file-validate, the unpacked tree, samples
# converted through the unpacked usr/bin/peeler) and the Windows zips from
# build/windows-x86 and build/windows-x64 (the unpacked folder, samples
# converted by the unpacked peeler.exe under Wine).
#   scripts/package-test.sh [deb] [win32] [win64]     (default: all three)
# A build tree that is missing is configured and built first. Ends with the
# line "package checks: N passed, M failed".
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(deb win32 win64)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
version=$(sed -n 's/^project(lexivo VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)

ok() { echo "ok - $1"; passed=$((passed + 1)); }
fail() { echo "FAILED - $1"; failed=$((failed + 1)); }
# check DESCRIPTION COMMAND...: one case, passed when the command succeeds.
check() {
  local what=$1
  shift
  if "$@" >"$work/check.log" 2>&1; then ok "$what"; else fail "$what"; sed 's/^/    /' "$work/check.log"; fi
}

build_tree() {
  local preset=$1
  if [ ! -f "build/$preset/CMakeCache.txt" ]; then cmake --preset "$preset" >/dev/null; fi
  cmake --build --preset "$preset" -j "$(nproc)" >/dev/null
}

# Small predicates for the cases below; each prints why it failed.
same() { cmp -s "$1" "$2" || { echo "$1 and $2 differ"; return 1; }; }
holds() { grep -qF -- "$2" "$1" || { echo "$1 lacks: $2"; sed 's/^/      /' "$1"; return 1; }; }
crlf_only() { test -s "$1" && ! grep -qv $'\r$' "$1"; }
no_folder_in() { ! find "$1" -mindepth 1 -type d | grep .; }
link_to() { test "$(readlink "$1")" = "$2" || { echo "$1 -> $(readlink "$1")"; return 1; }; }
program_file() { test -x "$1" && ! test -L "$1"; }
plain_file() { test -f "$1" && ! test -x "$1"; }
control_field() { dpkg-deb -I "$1" control | grep -qx " *$2"; }
depends_has() { local deps; deps=$(dpkg-deb -f "$1" Depends); echo "Depends: $deps"; for d in "${@:2}"; do [[ $deps == *"$d"* ]] || return 1; done; }
manual_page() {
  local warnings
  test -f "$1" && gzip -t "$1" || return 1
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$warnings"; return 1; }
}
# The words of a page's .TH line after the section: date, source, manual.
page_footer() { gzip -dc "$1" | sed -n 's/^\.TH [^ ]* [1-9] //p'; }
same_footer() {
  local a b
  a=$(page_footer "$1") b=$(page_footer "$2")
  [ -n "$a" ] && [ "$a" = "$b" ] || { echo "$1: $a; $2: $b"; return 1; }
}
see_also_names() {
  gzip -dc "$1" | sed -n '/^\.SH SEE ALSO/,/^\.SH [^S]/p' | grep -qE "^\.BR $2 \(1\),?$" ||
    { echo "$1: SEE ALSO lacks $2(1)"; return 1; }
}
description_names() {
  dpkg-deb -f "$1" Description | grep -qE "(^|[[:space:]])$2([[:space:],;:]|$)" ||
    { echo "the Description lacks $2:"; dpkg-deb -f "$1" Description; return 1; }
}
# A row "| NAME | what it is | licence |" of samples/README.md, both filled.
sample_documented() {
  grep -qE "^\| ${1//./\\.} \|[^|]*[^| ][^|]*\|[^|]*[^| ][^|]*\|$" samples/README.md ||
    { echo "samples/README.md has no row with the origin and licence of $1"; return 1; }
}
first_line_is() { test "$(head -n 1 "$1")" = "$2"; }
changelog_version() { gzip -dc "$1" >"$work/changelog" && test "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$2"; }
png_of_size() { file "$1" | grep "PNG image data, $2 x $2,"; }
# peel COMMAND...: runs a peeler command line, its report into $work/report.
peel() { "${@}" >"$work/report"; }

# The plug-ins of a build tree, as the build lists them (plugins.txt, one
# line "NAME SAMPLE CLOSE EXTENSION..." each): their names.
plugin_names() { grep -v '^#' "$1/plugins.txt" | cut -d' ' -f1; }

# The samples converted through peeler: name, the filter expected ("-" when
# no filter handles it and the file is copied). Every sample whose extension
# a plug-in of the build tree lists, and one that none does.
peeler_cases=()
set_peeler_cases() {
  local sample ext name exts e
  peeler_cases=()
  for sample in samples/*; do
    sample=$(basename "$sample")
    ext=${sample##*.}
    while read -r name _ _ exts; do
      for e in $exts; do
        [ "$e" = "${ext^^}" ] && peeler_cases+=("$sample $name.dll")
      done
    done < <(grep -v '^#' "$1/plugins.txt")
  done
  peeler_cases+=("readme-copy.txt -")
}

# ---------------------------------------------------------------------------
deb_checks() {
  echo "=== package: deb"
  build_tree linux
  local build=build/linux out=$work/deb
  if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "the .deb builds"
    return
  fi
  local deb=$out/lexivo_${version}_amd64.deb
  check "the build lists its plug-ins" test -s "$build/plugins.txt"
  set_peeler_cases "$build"
  check "the .deb builds as lexivo_${version}_amd64.deb" test -f "$deb"
  [ -f "$deb" ] || return

  # lintian: no error and no warning (informational tags are allowed).
  check "lintian reports no error and no warning" lintian --fail-on error,warning "$deb"
  check "Depends comes from the linked libraries" depends_has "$deb" "libc6 (>=" "libstdc++6 (>=" libqt6widgets6 \
    libwpd-0.10-10 librevenge-0.0-0
  local field
  for field in "Section: utils" "Priority: optional" "Version: $version" "Architecture: amd64"; do
    check "control field $field" control_field "$deb" "$field"
  done

  local r=$work/root
  dpkg-deb -x "$deb" "$r"
  check "the desktop entry is valid" desktop-file-validate "$r/usr/share/applications/assocdump.desktop"
  check "the desktop entry starts usr/bin/assocdump" holds "$r/usr/share/applications/assocdump.desktop" "Exec=assocdump"

  # The layout.
  check "usr/bin holds no folder" no_folder_in "$r/usr/bin"
  check "usr/bin/peeler is a relative link to ../lib/lexivo/peeler" link_to "$r/usr/bin/peeler" ../lib/lexivo/peeler
  check "usr/lib/lexivo/peeler is the program" program_file "$r/usr/lib/lexivo/peeler"
  local filter
  # The build's plug-ins, and the Linux plug-in of the WordPerfect Unicode
  # reading, which the four-export list leaves out.
  for filter in $(plugin_names "$build") glyphsieve; do
    check "usr/lib/lexivo/Filters/$filter.dll, not executable" plain_file "$r/usr/lib/lexivo/Filters/$filter.dll"
  done
  local prog other man=$r/usr/share/man/man1
  for prog in "$r"/usr/bin/*; do
    prog=$(basename "$prog")
    check "usr/bin/$prog has a manual page that renders without warnings" manual_page "$man/$prog.1.gz"
    check "the Description names $prog" description_names "$deb" "$prog"
    [ "$prog" = peeler ] ||
      check "the manual page of $prog has the footer of peeler's" same_footer "$man/$prog.1.gz" "$man/peeler.1.gz"
    for other in "$r"/usr/bin/*; do
      other=$(basename "$other")
      [ "$other" = "$prog" ] ||
        check "the manual page of $prog names $other(1) in SEE ALSO" see_also_names "$man/$prog.1.gz" "$other"
    done
  done
  check "the copyright file is machine-readable" first_line_is "$r/usr/share/doc/lexivo/copyright" \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  check "changelog.gz is a Debian changelog of version $version" \
    changelog_version "$r/usr/share/doc/lexivo/changelog.gz" "$version"
  local size
  for size in 16 22 24 32 48 64 128 256; do
    check "icon ${size}x${size} is a $size x $size PNG" \
      png_of_size "$r/usr/share/icons/hicolor/${size}x${size}/apps/assocdump.png" "$size"
  done

  # cmake --install lays out the same tree as the package's usr/.
  cmake --install "$build" --prefix "$work/prefix" >/dev/null
  (cd "$r/usr" && find . -printf '%p %y %l\n' | sort) >"$work/deb.list"
  (cd "$work/prefix" && find . -printf '%p %y %l\n' | sort) >"$work/install.list"
  check "cmake --install --prefix gives the tree of the package" diff "$work/deb.list" "$work/install.list"

  # Samples through the unpacked usr/bin/peeler (a link), and through a link
  # to that link: the text of the build tree's peeler, the filter named from
  # the unpacked usr/lib/lexivo/Filters.
  local sample
  for sample in samples/*; do
    [ "$sample" = samples/README.md ] ||
      check "samples/README.md gives origin and licence of $(basename "$sample")" \
        sample_documented "$(basename "$sample")"
  done
  mkdir -p "$work/links" "$work/out"
  ln -s "$r/usr/bin/peeler" "$work/links/peeler"
  local c name want via exe o
  for c in "${peeler_cases[@]}"; do
    read -r name want <<<"$c"
    "$build/bin/peeler" "samples/$name" "$work/out/$name.ref" >/dev/null
    for via in usr/bin/peeler "a link to it"; do
      if [ "$via" = usr/bin/peeler ]; then exe=$r/usr/bin/peeler; o=$work/out/$name.deb; else exe=$work/links/peeler; o=$work/out/$name.link; fi
      if [ "$want" = - ]; then
        check "$name through $via: copied unchanged" \
          eval 'peel "$exe" "samples/$name" "$o" && same "samples/$name" "$o" && holds "$work/report" "has been copied"'
      else
        check "$name through $via: converted by usr/lib/lexivo/Filters/$want" \
          eval 'peel "$exe" "samples/$name" "$o" && same "$work/out/$name.ref" "$o" &&
                holds "$work/report" "The following filter was used: \"$r/usr/lib/lexivo/Filters/$want\""'
      fi
    done
  done
  for c in "notedump fidonet_hello_sysop.msg" "parceldump fidonet_echomail_crashwrite.pkt"; do
    read -r prog name <<<"$c"
    "$build/bin/$prog" "samples/$name" >"$work/out/$name.ref"
    check "$name through the unpacked usr/bin/$prog" \
      eval '"$r/usr/bin/$prog" "samples/$name" >"$work/out/$name.deb" && test -s "$work/out/$name.ref" &&
            same "$work/out/$name.ref" "$work/out/$name.deb"'
  done
  # The viewer finds the plug-ins in lib/lexivo/Filters from usr/bin.
  for name in lighthouse-log.rtf fidonet_hello_sysop.msg; do
    "$build/bin/lexivo-view" "samples/$name" >"$work/out/$name.view.ref"
    check "$name through the unpacked usr/bin/lexivo-view" \
      eval '"$r/usr/bin/lexivo-view" "samples/$name" >"$work/out/$name.view" && test -s "$work/out/$name.view.ref" &&
            same "$work/out/$name.view.ref" "$work/out/$name.view"'
  done
}

# ---------------------------------------------------------------------------
zip_checks() {
  local flavour=$1 preset
  if [ "$flavour" = win32 ]; then preset=windows-x86; else preset=windows-x64; fi
  echo "=== package: $flavour"
  build_tree "$preset"
  local build=build/$preset out=$work/$flavour
  if ! cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "the $flavour zip builds"
    return
  fi
  local top=lexivo-$version-$flavour
  local zip=$out/$top.zip
  check "the zip builds as $top.zip" test -f "$zip"
  [ -f "$zip" ] || return
  mkdir -p "$out/unpacked"
  unzip -q "$zip" -d "$out/unpacked"
  check "the zip holds one folder, $top" test "$(ls -A "$out/unpacked")" = "$top"
  local d=$out/unpacked/$top
  (cd "$d" && find . -mindepth 1 | sort) >"$work/zip.list"
  check "the build lists its plug-ins" test -s "$build/plugins.txt"
  set_peeler_cases "$build"
  {
    printf '%s\n' ./Filters ./LICENSE.txt ./README.txt ./assocdump.exe ./notedump.exe ./parceldump.exe ./peeler.exe
    plugin_names "$build" | sed 's|^|./Filters/|; s|$|.dll|'
  } | sort >"$work/zip.want"
  check "the folder holds peeler.exe, Filters\\, the other programs, README.txt and LICENSE.txt" \
    diff "$work/zip.want" "$work/zip.list"
  check "README.txt has Windows line ends" crlf_only "$d/README.txt"
  check "LICENSE.txt has Windows line ends" crlf_only "$d/LICENSE.txt"
  local p
  for p in peeler.exe Filters notedump.exe parceldump.exe assocdump.exe; do
    check "README.txt tells of $p" holds "$d/README.txt" "$p"
  done
  check "README.txt has every value filled in" eval '! grep "@" "$d/README.txt"'
  check "LICENSE.txt is the licence of the sources" eval 'tr -d "\r" <"$d/LICENSE.txt" | cmp - LICENSE'

  # Samples converted by the unpacked peeler.exe under Wine, run in a copy
  # of the samples folder with relative names: the text of the build tree's
  # peeler.exe, the filter named from the unpacked Filters folder.
  local wine=$root/$build/wine-run
  mkdir -p "$out/samples"
  cp samples/* "$out/samples/"
  local c name want
  for c in "${peeler_cases[@]}"; do
    read -r name want <<<"$c"
    if [ "$want" = - ]; then
      check "$name through the unpacked peeler.exe: copied unchanged" \
        eval '(cd "$out/samples" && peel "$wine" "$d/peeler.exe" "$name" "$name.zip") &&
              same "$out/samples/$name" "$out/samples/$name.zip" && holds "$work/report" "has been copied"'
    else
      check "$name through the unpacked peeler.exe: converted by $top\\Filters\\$want" \
        eval '(cd "$out/samples" && "$wine" "$root/$build/bin/peeler.exe" "$name" "$name.ref" >/dev/null &&
               peel "$wine" "$d/peeler.exe" "$name" "$name.zip") &&
              test -s "$out/samples/$name.ref" && same "$out/samples/$name.ref" "$out/samples/$name.zip" &&
              holds "$work/report" "$top\\Filters\\$want\""'
    fi
  done
  check "fidonet_hello_sysop.msg through the unpacked notedump.exe" \
    eval '(cd "$out/samples" && "$wine" "$d/notedump.exe" fidonet_hello_sysop.msg >msg.txt) &&
          holds "$out/samples/msg.txt" "From:     Joe Sysop"'
}

for kind in "${kinds[@]}"; do
  case "$kind" in
    deb) deb_checks ;;
    win32 | win64) zip_checks "$kind" ;;
    *) echo "unknown package kind: $kind (deb, win32, win64)"; exit 2 ;;
  esac
done
echo "package checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
