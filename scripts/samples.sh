#!/usr/bin/env bash
# The main job: builds the Linux tools and converts every bundled sample in
# samples/ to text in build/samples/, showing what each tool reported.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh linux
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)"

bin=build/linux/bin
out=build/samples
rm -rf "$out"
mkdir -p "$out"
shopt -s nullglob
for src in samples/*; do
  [ -f "$src" ] || continue
  case "$src" in *.md) continue ;; esac   # the folder's own notes
  name=$(basename "$src")
  ext=${name##*.}
  ext=${ext,,}
  dst="$out/$name.txt"
  echo "=== $src"
  case "$ext" in
    msg) "$bin/notedump" "$src" > "$dst" ;;
    pkt) "$bin/parceldump" "$src" > "$dst" ;;
    *)   "$bin/peeler" "$src" "$dst" | tr -d '\r' ;;
  esac
  echo "--- first lines of $dst"
  # sed reads its input to the end (head would stop early and leave the
  # commands before it writing into a closed pipe, which pipefail turns into
  # a failure of the whole script).
  tr '\r' '\n' < "$dst" | grep -av '^[[:space:]]*$' | sed -n '1,8p' | cut -c1-100
  echo
done
echo "Texts are in $out/"
