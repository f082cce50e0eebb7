#!/usr/bin/env bash
# Midnight Commander after lexivo-view --mc-setup: F3 on each bundled sample
# shows its text, read back from the screen with tmux capture-pane; Enter and
# F4 do after the setup what a user's own sections made them do before it;
# --mc-remove gives the user's file back as it was.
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

# A WordPerfect name on a plain text: the viewer does not take it, F3 shows
# the file as it is.
printf 'Plain words in a file named like a document.\n' >"$work/notes.wpd"

# sample | text F3 must show (only the conversion has it) | text of the raw
# file that must not be on the screen (none when the raw file is binary)
cases=(
  "notes.wpd|Plain words in a file named like a document.|"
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
  if [ -e "$work/$sample" ]; then cp "$work/$sample" "$dir/"; else cp "$samples/$sample" "$dir/"; fi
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

# A user's own sections, picked by Type (the output of `file`), by a Regex
# in PCRE syntax, and [Default] for the rest: each command writes a line.
log=$work/actions.log
ini=$tmux_home/.config/mc/mc.ext.ini
cat >"$ini" <<EOF
[mc.ext.ini]
Version=4.0

[by-type]
Type=^WordPerfect
Open=echo enter-type %p >>$log
Edit=echo edit-type %p >>$log

[by-regex]
Regex=(?i)(?<!\\.bak)\\.RTF\$
Open=echo enter-regex %p >>$log
Edit=echo edit-regex %p >>$log

[Default]
Open=echo enter-default %p >>$log
Edit=echo edit-default %p >>$log
EOF
cp "$ini" "$work/own.ini"
actions=(dutch-letter.wpd lighthouse-log.rtf fidonet_hello_sysop.msg tagsieve-zlib-usage.htm)

# wait_lines N: true once the log has N lines (at most 20 s).
wait_lines() {
  local i
  for ((i = 0; i < 200; i++)); do
    [ "$(cat "$log" 2>/dev/null | wc -l)" -ge "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# press_enter_f4 OUT: Enter, then F4, on each file; the log's lines to OUT.
press_enter_f4() {
  : >"$log"
  local sample key dir lines=0
  for sample in "${actions[@]}"; do
    dir=$work/keys-${sample//./-}
    mkdir -p "$dir"
    cp "$samples/$sample" "$dir/"
    tmux_start "mc -u -a '$dir' '$dir'"
    tmux_wait_for "$sample" || { echo "mc did not show $sample" >>"$log"; tmux_screen; }
    tmux_keys Down
    for key in Enter F4; do
      tmux_keys "$key"
      lines=$((lines + 1))
      wait_lines "$lines" || { echo "$key did nothing on $sample" >>"$log"; }
    done
    tmux_stop
  done
  cp "$log" "$1"
}

press_enter_f4 "$work/before.log"
printf '%s\n' "enter-type dutch-letter.wpd" "edit-type dutch-letter.wpd" \
  "enter-regex lighthouse-log.rtf" "edit-regex lighthouse-log.rtf" \
  "enter-default fidonet_hello_sysop.msg" "edit-default fidonet_hello_sysop.msg" \
  "enter-default tagsieve-zlib-usage.htm" "edit-default tagsieve-zlib-usage.htm" \
  >"$work/expected.log"
if ! cmp -s "$work/before.log" "$work/expected.log"; then
  echo "FAIL: before the setup, Enter and F4 ran other commands than the sections name:"
  diff "$work/expected.log" "$work/before.log"
  failures=$((failures + 1))
fi
env -i HOME="$tmux_home" PATH="$tmux_path" "$bin/lexivo-view" --mc-setup >"$work/setup.log" 2>&1 ||
  { cat "$work/setup.log"; exit 1; }
press_enter_f4 "$work/after.log"
if cmp -s "$work/expected.log" "$work/after.log"; then
  echo "ok: Enter and F4 as before the setup (by Type, by Regex, by [Default])"
else
  echo "FAIL: Enter and F4 changed with the setup:"
  diff "$work/expected.log" "$work/after.log"
  failures=$((failures + 1))
fi

# F3 through the section copied for the match by Type.
dir=$work/typed
mkdir -p "$dir"
cp "$samples/dutch-letter.wpd" "$dir/"
tmux_start "mc -u -a '$dir' '$dir'"
tmux_wait_for dutch-letter.wpd && tmux_keys Down && tmux_keys F3
if tmux_wait_for "Sluwe Sjaantje sloeg de slome slager."; then
  echo "ok: F3 under the user's own sections"
else
  echo "FAIL: F3 under the user's own sections did not show the text"; tmux_screen
  failures=$((failures + 1))
fi
tmux_stop

env -i HOME="$tmux_home" PATH="$tmux_path" "$bin/lexivo-view" --mc-remove >"$work/remove.log" 2>&1 ||
  { cat "$work/remove.log"; exit 1; }
if cmp -s "$ini" "$work/own.ini"; then
  echo "ok: --mc-remove gives the file back as it was"
else
  echo "FAIL: after --mc-remove the file differs:"; diff "$work/own.ini" "$ini"
  failures=$((failures + 1))
fi
exit $((failures > 0))
