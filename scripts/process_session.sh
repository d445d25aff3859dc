# shellcheck shell=bash
# Sourced by the scripts that start programs which start programs of their own (a session bus and the daemons
# it activates, a virtual display, the application and its WebKit processes): each such program is started as
# the leader of a session of its own, and ending the session ends all of them, wherever in it they are.

# Runs COMMAND in the background as the leader of a new session, standard input kept, and sets session_id (the
# session's id and the leader's process id). A background job of a shell without job control leads no
# process group, so setsid need not fork and the job's process id is the session's.
start_session() {
  setsid "$@" <&0 &
  # shellcheck disable=SC2034 # read by the scripts that source this one
  session_id=$!
}

processes_of_session() { { ps -s "$1" -o pid= 2>/dev/null || true; } | tr -d ' '; }

# Ends every process of session SESSION: each is asked to end (SIGTERM) and killed when it is still there 5 s
# later. Names on standard error what it had to end, as left running by WHAT, when WHAT is given. Safe under
# `set -euo pipefail`: a process that ends meanwhile is no failure.
end_session() {
  local session=$1 what=${2:-} left signal
  left=$(processes_of_session "$session")
  [ -n "$left" ] || return 0
  if [ -n "$what" ]; then
    # shellcheck disable=SC2086 # one process id a word
    echo "ending what $what left running: $({ ps -o comm= -p $left 2>/dev/null || true; } | sort | uniq -c |
      awk '{printf "%s%s×%s", sep, $2, $1; sep=", "}')" >&2
  fi
  for signal in TERM KILL; do
    # shellcheck disable=SC2086
    kill -"$signal" $left 2>/dev/null || true
    for _ in $(seq 50); do
      left=$(processes_of_session "$session")
      [ -n "$left" ] || return 0
      sleep 0.1
    done
  done
}
