# Helpers for the tests that drive a full-screen program in a detached tmux
# session: a private server socket, a private HOME, a fixed window size, and
# a bounded wait for text on the screen. Sourced by the test scripts.

# tmux_setup WORK: the server lives in WORK; the session gets HOME=WORK/home.
tmux_setup() {
  tmux_work=$1
  tmux_socket=$tmux_work/tmux.sock
  tmux_home=$tmux_work/home
  mkdir -p "$tmux_home"
}

tmux_run() { tmux -S "$tmux_socket" "$@"; }

# tmux_start COMMAND [VAR=VALUE...]: a new session "t" of 120x40 running
# COMMAND (a shell command line) with only the given environment besides
# HOME, PATH, LANG and TERM.
tmux_start() {
  local command=$1
  shift
  tmux_stop
  env -i HOME="$tmux_home" PATH="$tmux_path" LANG=C.UTF-8 TERM=xterm-256color "$@" \
    tmux -S "$tmux_socket" -f /dev/null new-session -d -s t -x 120 -y 40 "$command"
}

tmux_stop() { tmux_run kill-server >/dev/null 2>&1 || true; }

tmux_screen() { tmux_run capture-pane -p -t t 2>/dev/null; }

# tmux_wait_for TEXT [SECONDS]: true once TEXT is on the screen; polls for at
# most SECONDS (default 20).
tmux_wait_for() {
  local text=$1 seconds=${2:-20} i
  for ((i = 0; i < seconds * 10; i++)); do
    if tmux_screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.1
  done
  return 1
}

tmux_keys() { tmux_run send-keys -t t "$@"; }
