#!/usr/bin/env bash
# Midnight Commander after lexivo-view --mc-setup: F3 on each bundled sample
# shows its text, read back from the screen with tmux capture-pane.
#   mc_f3_test.sh BIN_DIR SAMPLES_DIR
set -uo pipefail
bin=$(cd "$1" && pwd)
samples=$(cd "$2" && pwd)
for program in mc tmux; do
  command -v "$program" >/dev/null || { echo "skipped: $program is not installed"; exit 77; }
done
[ -r /etc/mc/mc.ext.ini ] || { echo "skipped: no /etc/mc/mc.ext.ini"; exit 77; }
source "$(dirname "$0")/tmux_lib.sh"

work=$(mktemp -d)
trap 'tmux_stop; rm -rf "$work"' EXIT
tmux_setup "$work"
tmux_path=$bin:/usr/bin:/bin
failures=0

env -i HOME="$tmux_home" PATH="$tmux_path" "$bin/lexivo-view" --mc-setup >"$work/setup.log" 2>&1 ||
  { cat "$work/setup.log"; exit 1; }

# sample | text F3 must show (only the conversion has it) | text of the raw
# file that must not be on the screen (none when the raw file is binary)
cases=(
  "lighthouse-log.rtf|The Lighthouse Keeper’s Log|{\\rtf1"
  "tagsieve-pandoc-page.html|own encoding (café, naïve|<head>"
  "tagsieve-zlib-usage.htm|zlib Usage Example|<title>"
  "dutch-letter.wpd|Sluwe Sjaantje sloeg de slome slager.|WPC"
  "fidonet_hello_sysop.msg|Subj:     Welcome to the point list|"
  "fidonet_echomail_crashwrite.pkt|From:     2:5020/52.0|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r sample text raw <<<"$c"
  # A folder with the one file: the cursor starts on "..", the file is next.
  dir=$work/panel-${sample//./-}
  mkdir -p "$dir"
  cp "$samples/$sample" "$dir/"
  tmux_start "mc -u -a '$dir' '$dir'"
  if ! tmux_wait_for "$sample"; then
    echo "FAIL: $sample: mc did not show its panel"; tmux_screen; failures=$((failures + 1)); continue
  fi
  tmux_keys Down
  tmux_keys F3
  if tmux_wait_for "$text"; then
    if [ -n "$raw" ] && tmux_screen | grep -qF -- "$raw"; then
      echo "FAIL: $sample: the raw file is on the screen"; tmux_screen; failures=$((failures + 1))
    else
      echo "ok: $sample"
    fi
  else
    echo "FAIL: $sample: F3 did not show '$text'"; tmux_screen; failures=$((failures + 1))
  fi
  tmux_stop
done
exit $((failures > 0))
