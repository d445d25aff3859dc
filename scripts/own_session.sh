#!/usr/bin/env bash
# Runs a command in a session of its own and, once it has ended, or when this script is interrupted or
# terminated, ends every process still in that session (scripts/process_session.sh): what the command started
# and left behind does not outlive it. Exits with the command's status.
#   scripts/own_session.sh COMMAND [ARGUMENT...]
set -uo pipefail
# shellcheck source=scripts/process_session.sh
. "$(dirname "$0")/process_session.sh"

start_session "$@"
trap 'end_session "$session_id" "the interrupted $1"; exit 130' INT
trap 'end_session "$session_id" "the terminated $1"; exit 143' TERM
wait "$session_id"
status=$?
end_session "$session_id" "$1"
exit "$status"
