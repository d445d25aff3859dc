#!/usr/bin/env bash
# scripts/fuzz_summary.sh: once the fuzzers have ended, the summary gives what each instance did, from its own
# fuzzer_stats, and the run's total; an instance that wrote none is named.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/tests/check.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# An output folder as two ended instances leave it, with afl-fuzz's other folder beside theirs. The second's
# afl-fuzz wrote no run_time: its time is that from its start to its last update. The first ran more inputs than
# 32 bits count.
out=$tmp/out
mkdir -p "$out/f0/queue" "$out/f1/queue" "$out/f1/crashes" "$out/.synced"
cat >"$out/f0/fuzzer_stats" <<'STATS'
start_time        : 1766815000
last_update       : 1766815600
run_time          : 600
fuzzer_pid        : 4242
execs_done        : 4294967301
corpus_count      : 87
saved_crashes     : 0
saved_hangs       : 1
command_line      : afl-fuzz -i seeds -o out -M f0 -V 600 -- build/fuzz/fuzz/update_package_fuzz
STATS
cat >"$out/f1/fuzzer_stats" <<'STATS'
start_time        : 1766815001
last_update       : 1766815599
execs_done        : 35163
corpus_count      : 91
saved_crashes     : 2
saved_hangs       : 0
STATS
output=$(bash "$root/scripts/fuzz_summary.sh" "$out" 2>&1)
status=$?
[ "$status" -eq 0 ] || problem "exit status $status"
expected="what the run did ($out):
  f0: run time 600 s, inputs run 4294967301, corpus 87, crashes 0, hangs 1
  f1: run time 598 s, inputs run 35163, corpus 91, crashes 2, hangs 0
  total of 2 instances: run time 1198 s, inputs run 4295002464, largest corpus 91, crashes 2, hangs 1"
[ "$output" = "$expected" ] || problem "not the summary expected"
report "each ended instance's figures and the run's total" "$output"

# A third instance that never wrote its stats (it failed to start) is named with its log.
mkdir -p "$out/f2/queue"
output=$(bash "$root/scripts/fuzz_summary.sh" "$out" 2>&1)
expect_line "$output" "  f2: no fuzzer_stats (see $out/f2.log)"
expect_line "$output" "  total of 2 instances: run time 1198 s, inputs run 4295002464, largest corpus 91, crashes 2, hangs 1"
report "an instance without fuzzer_stats is named" "$output"

mkdir -p "$tmp/none/.synced"
output=$(bash "$root/scripts/fuzz_summary.sh" "$tmp/none" 2>&1)
expect_line "$output" "  no instance wrote its fuzzer_stats"
report "a run whose instances never started says so" "$output"

finish
