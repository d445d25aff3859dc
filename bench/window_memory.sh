#!/usr/bin/env bash
# The window's start-up and memory: the release application started under Xvfb from a fresh data folder
# that holds a vault of about 10 MB (bench/window_vault_seed). Prints the time from launch to the first
# frame that shows the page's first content (as the shell reports it with QUORVANE_REPORT_FIRST_FRAME=1),
# then the proportional set size (PSS, /proc/<pid>/smaps_rollup) of the application and of each of its
# WebKit processes, idle on the unlock screen and again after the passphrase has been typed, each once the
# processes have been near still for 3 s, with the load before and after.
#
#   bench/window_memory.sh [megabytes=10]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/process_session.sh
app=${APP:-build/release/src/quorvane}
seed=build/release/bench/window_vault_seed
megabytes=${1:-10}
passphrase="window benchmark passphrase"

root=$(mktemp -d)
xvfb_pid=""
session_pid=""
# The application (with its session bus, the daemons the bus started and WebKit's processes) and Xvfb each run
# in a session of their own, which is ended whole, however the benchmark ends.
cleanup() {
  local status=$?
  if [ -n "$session_pid" ]; then end_session "$session_pid"; fi
  if [ -n "$xvfb_pid" ]; then end_session "$xvfb_pid"; fi
  rm -rf "$root"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export HOME=$root XDG_DATA_HOME=$root/data XDG_CONFIG_HOME=$root/config XDG_CACHE_HOME=$root/cache
export XDG_RUNTIME_DIR=$root/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
data_dir=$XDG_DATA_HOME/app.quorvane.desktop
mkdir -p "$data_dir" && chmod 700 "$data_dir"
"$seed" "$data_dir/vault.bin" "$passphrase" "$megabytes"
echo "vault: $(stat -c %s "$data_dir/vault.bin") bytes; load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"

display=":$((300 + $$ % 600))"
start_session Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$root/xvfb.log" 2>&1
xvfb_pid=$session_id
export DISPLAY=$display
for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

# The processes of the application: itself and every descendant (WebKit's, behind its sandbox too).
descendants() {
  local pid=$1 child
  echo "$pid"
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do descendants "$child"; done
}
pss_kib() { awk '/^Pss:/ {print $2}' /proc/"$1"/smaps_rollup 2>/dev/null || echo 0; }
cpu_ticks() {
  local total=0 pid
  for pid in $(descendants "$app_pid"); do
    total=$((total + $(awk '{print $14 + $15}' /proc/"$pid"/stat 2>/dev/null || echo 0)))
  done
  echo "$total"
}
report_pss() {
  local label=$1 goal=$2 total=0 pid name kib
  echo "$label:"
  for pid in $(descendants "$app_pid"); do
    name=$(cat /proc/"$pid"/comm 2>/dev/null) || continue
    case $name in bwrap|xdg-dbus-proxy) continue ;; esac
    kib=$(pss_kib "$pid")
    total=$((total + kib))
    printf '  %-22s pid %-7s PSS %7.1f MiB\n' "$name" "$pid" "$(echo "$kib / 1024" | bc -l)"
  done
  printf '  %-22s             %7.1f MiB%s\n' "total" "$(echo "$total / 1024" | bc -l)" "$goal"
}
# Waits until the processes have used at most 2 % of a core for 3 s in a row (at most 90 s).
settle() {
  local last now still=0
  last=$(cpu_ticks)
  for _ in $(seq 90); do
    sleep 1
    now=$(cpu_ticks)
    if [ $((now - last)) -le 2 ]; then still=$((still + 1)); else still=0; fi
    last=$now
    if [ "$still" -ge 3 ]; then return 0; fi
  done
  echo "  (still busy after 90 s)"
  return 0
}

launched=$(date +%s%N)
start_session dbus-run-session -- env QUORVANE_REPORT_FIRST_FRAME=1 "$app" >"$root/app.out" 2>"$root/app.err"
session_pid=$session_id
app_pid=""
for _ in $(seq 300); do
  app_pid=$(pgrep -P "$session_pid" -x quorvane || true)
  [ -n "$app_pid" ] && grep -q '^first frame ' "$root/app.err" && break
  sleep 0.1
done
frame=$(awk '/^first frame / {print $3; exit}' "$root/app.err")
if [ -z "$app_pid" ] || [ -z "$frame" ]; then
  echo "the application painted no frame within 30 s:" >&2
  cat "$root/app.err" >&2
  exit 1
fi
printf 'start-up to first frame: %.0f ms\n' "$(echo "($frame - $launched) / 1000000" | bc -l)"
settle
report_pss "idle on the unlock screen" " (goal: under 200 MiB)"

window=$(xdotool search --onlyvisible --pid "$app_pid" | head -1)
# The passphrase field has the focus on the unlock screen; keys go through XTEST, as typed.
xdotool windowfocus --sync "$window"
xdotool type --delay 5 "$passphrase"
xdotool key Return
sleep 2
settle
report_pss "after unlocking the ${megabytes} MB vault" " (goal: under 300 MiB)"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
