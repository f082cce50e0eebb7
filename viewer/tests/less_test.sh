#!/usr/bin/env bash
# less with Debian's lesspipe and lexivo-view as ~/.lessfilter: an RTF sample
# shows as text, a plain file and a file of a type the viewer does not handle
# show unchanged. Read back from the screen with tmux capture-pane.
#   less_test.sh BIN_DIR SAMPLES_DIR
set -uo pipefail
bin=$(cd "$1" && pwd)
samples=$(cd "$2" && pwd)
for program in less tmux; do
  command -v "$program" >/dev/null || { echo "skipped: $program is not installed"; exit 77; }
done
[ -x /usr/bin/lesspipe ] || { echo "skipped: no /usr/bin/lesspipe"; exit 77; }
source "$(dirname "$0")/tmux_lib.sh"

work=$(mktemp -d)
trap 'tmux_stop; rm -rf "$work"' EXIT
tmux_setup "$work"
tmux_path=$bin:/usr/bin:/bin
failures=0

ln -s "$bin/lexivo-view" "$tmux_home/.lessfilter"
printf 'A plain file stays as it is.\n{\\rtf1 only looks like RTF}\n' >"$work/notes.txt"
printf '<p>An HTML-looking .txt file</p>\n' >"$work/page.txt"

# file | text less must show | text it must not show
cases=(
  "$samples/lighthouse-log.rtf|The Lighthouse Keeper’s Log|{\\rtf1"
  "$samples/dutch-letter.wpd|Sluwe Sjaantje sloeg de slome slager.|WPC"
  "$work/notes.txt|{\\rtf1 only looks like RTF}|"
  "$work/page.txt|<p>An HTML-looking .txt file</p>|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file text raw <<<"$c"
  tmux_start "less '$file'" LESSOPEN="| /usr/bin/lesspipe %s"
  if tmux_wait_for "$text"; then
    if [ -n "$raw" ] && tmux_screen | grep -qF -- "$raw"; then
      echo "FAIL: $file: the raw file is on the screen"; tmux_screen; failures=$((failures + 1))
    else
      echo "ok: $file"
    fi
  else
    echo "FAIL: $file: less did not show '$text'"; tmux_screen; failures=$((failures + 1))
  fi
  tmux_keys q
  tmux_stop
done
exit $((failures > 0))
