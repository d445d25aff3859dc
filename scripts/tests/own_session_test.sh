#!/usr/bin/env bash
# scripts/own_session.sh: once its command ends, or when it is itself terminated half-way, no process the
# command started is left running (one that ignores SIGTERM included), and the command's status is its own.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/tests/check.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Notes a problem for each process id in FILE that still runs.
expect_ended() {
  local pid
  for pid in $(cat "$1" 2>/dev/null); do
    ! kill -0 "$pid" 2>/dev/null || { problem "process $pid ($(ps -o comm= -p "$pid")) still runs"; kill -KILL "$pid"; }
  done
  [ -s "$1" ] || problem "the command started nothing"
}

# A command that leaves two processes behind, one of them deaf to SIGTERM, and exits with 3.
# shellcheck disable=SC2016 # expanded by the command
leaves_two='sleep 300 & echo $! >"$1"; (trap "" TERM; exec sleep 301) & echo $! >>"$1"; sleep 0.5; exit 3'
output=$(bash "$root/scripts/own_session.sh" bash -c "$leaves_two" _ "$tmp/pids" 2>&1)
status=$?
[ "$status" -eq 3 ] || problem "exit status $status"
expect_ended "$tmp/pids"
expect_line "$output" "ending what bash left running: sleep×2"
report "what a command leaves running is ended, and its status kept" "$output"

# A session bus, which ends its bus but not the program it ran, terminated half-way: the program and all it
# started end too.
rm -f "$tmp/pids"
# shellcheck disable=SC2016
runs_on='sleep 300 & echo $! >"$1"; echo $$ >>"$1"; wait'
bash "$root/scripts/own_session.sh" dbus-run-session -- bash -c "$runs_on" _ "$tmp/pids" >"$tmp/out" 2>&1 &
wrapper=$!
for _ in $(seq 600); do [ -f "$tmp/pids" ] && [ "$(wc -l <"$tmp/pids")" = 2 ] && break; sleep 0.1; done
kill -TERM "$wrapper"
wait "$wrapper"
status=$?
[ "$status" -eq 143 ] || problem "exit status $status"
expect_ended "$tmp/pids"
report "terminated half-way, it ends the command's processes" "$(cat "$tmp/out")"

# A script under `set -euo pipefail` ends two sessions, one of whose processes has ended meanwhile, and goes on.
rm -f "$tmp/pids"
# shellcheck disable=SC2016 # expanded by the script
output=$(bash -c 'set -euo pipefail; . "$1/scripts/process_session.sh"
  start_session sleep 300; echo "$session_id" >"$2"; first=$session_id
  start_session sleep 0; second=$session_id; sleep 0.5
  end_session "$second"; end_session "$first"; echo "went on"' _ "$root" "$tmp/pids" 2>&1)
expect_line "$output" "went on"
expect_ended "$tmp/pids"
report "ending sessions is no failure under set -euo pipefail" "$output"

output=$(bash "$root/scripts/own_session.sh" true 2>&1)
status=$?
[ "$status" -eq 0 ] || problem "exit status $status"
[ -z "$output" ] || problem "it wrote: $output"
report "a command that leaves nothing is not reported" "$output"

finish
