#!/usr/bin/env bash
# Runs the benchmarks of the release build.
set -euo pipefail
cd "$(dirname "$0")/.."
build/release/bench/snapshot_bench --benchmark_counters_tabular=true
build/release/bench/import_bench --benchmark_counters_tabular=true
build/release/bench/vault_bench --benchmark_counters_tabular=true
build/release/bench/bridge_bench
build/release/bench/status_bench
build/release/bench/snapshot_peak_memory 50 >/dev/null
build/release/bench/snapshot_peak_memory 50
build/release/bench/image_bench --benchmark_counters_tabular=true
build/release/bench/update_bench
build/release/bench/ssh_bench
dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" build/release/bench/update_restart_bench
bash bench/window_memory.sh 10
