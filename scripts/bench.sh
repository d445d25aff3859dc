#!/usr/bin/env bash
# Runs the benchmarks of the release build, each in a session of its own that is ended whole when it ends
# (scripts/own_session.sh), so that nothing one started is left running, holding the bridge's port, for the next.
set -euo pipefail
cd "$(dirname "$0")/.."
run() { bash scripts/own_session.sh "$@"; }
bash scripts/bench_setup.sh
run build/release/bench/snapshot_bench --benchmark_counters_tabular=true
run build/release/bench/import_bench --benchmark_counters_tabular=true
run build/release/bench/vault_bench --benchmark_counters_tabular=true
run build/release/bench/writer_bench
run build/release/bench/bridge_bench
run build/release/bench/status_bench
run build/release/bench/listing_bench
run build/release/bench/snapshot_peak_memory 50 >/dev/null
run build/release/bench/snapshot_peak_memory 50
run build/release/bench/image_bench --benchmark_counters_tabular=true
run build/release/bench/update_bench
run build/release/bench/ssh_bench
run dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" build/release/bench/update_restart_bench
run bash bench/window_memory.sh 10
