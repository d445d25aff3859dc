#!/usr/bin/env bash
# Fuzzes one reader with AFL++ under AddressSanitizer and UndefinedBehaviorSanitizer.
#   FUZZ_TARGET   snapshot_reader (default), url_certificate, image_reader or update_package
#   FUZZ_SECONDS  time of each instance (default 1800)
#   FUZZ_JOBS     number of instances (default 1)
set -euo pipefail
cd "$(dirname "$0")/.."
target=${FUZZ_TARGET:-snapshot_reader}
seconds=${FUZZ_SECONDS:-1800}
jobs=${FUZZ_JOBS:-1}
case "$target" in
  snapshot_reader) seeds=fuzz/snapshot_reader/seeds ;;
  url_certificate) seeds=fuzz/url_certificate/seeds ;;
  image_reader) seeds=fuzz/image_reader/seeds ;;
  update_package) seeds=fuzz/update_package/seeds ;;
  *) echo "unknown fuzz target: $target" >&2; exit 2 ;;
esac
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${target}_fuzz"
out=fuzz/out/$target
mkdir -p "$out"
export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0
binary=build/fuzz/fuzz/${target}_fuzz
pids=()
for ((i = 0; i < jobs; i++)); do
  role=-S; [ "$i" -eq 0 ] && role=-M
  afl-fuzz -i "$seeds" -o "$out" $role "f$i" -V "$seconds" -t 2000 -m none -- "$binary" >"$out/f$i.log" 2>&1 &
  pids+=($!)
done
wait "${pids[@]}" || true
bash scripts/fuzz_summary.sh "$out"
crashes=$(find "$out" -path '*crashes/id:*' | wc -l)
hangs=$(find "$out" -path '*hangs/id:*' | wc -l)
echo "crashes: $crashes, hangs: $hangs"
[ "$crashes" -eq 0 ] && [ "$hangs" -eq 0 ]
