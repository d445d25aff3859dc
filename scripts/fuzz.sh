#!/usr/bin/env bash
# Fuzzes the record reader with AFL++ under AddressSanitizer and UndefinedBehaviorSanitizer.
# FUZZ_SECONDS (default 1800) is the time of each instance; FUZZ_JOBS (default 1) the number of instances.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-1800}
jobs=${FUZZ_JOBS:-1}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target snapshot_reader_fuzz
out=fuzz/out
mkdir -p "$out"
export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0
target=build/fuzz/fuzz/snapshot_reader_fuzz
pids=()
for ((i = 0; i < jobs; i++)); do
  role=-S; [ "$i" -eq 0 ] && role=-M
  afl-fuzz -i fuzz/seeds -o "$out" $role "f$i" -V "$seconds" -t 2000 -m none -- "$target" >"$out/f$i.log" 2>&1 &
  pids+=($!)
done
wait "${pids[@]}" || true
afl-whatsup -s "$out" || true
crashes=$(find "$out" -path '*crashes/id:*' | wc -l)
hangs=$(find "$out" -path '*hangs/id:*' | wc -l)
echo "crashes: $crashes, hangs: $hangs"
[ "$crashes" -eq 0 ] && [ "$hangs" -eq 0 ]
