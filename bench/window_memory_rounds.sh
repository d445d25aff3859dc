#!/usr/bin/env bash
# The window's start-up and memory of this build beside another build of the application (the figure before a
# change), in interleaved rounds: each round runs bench/window_memory.sh once for each build at each vault size,
# the build that goes first alternating from round to round. Prints, per size and build, the medians of the
# start-up to first frame and of each process's PSS, idle on the unlock screen and after unlocking, the start-up's
# 90th percentile, with the load average before and after.
#
#   bench/window_memory_rounds.sh <other build's quorvane> [rounds=5] [megabytes...=1 10 50]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
  echo "usage: bench/window_memory_rounds.sh <other build's quorvane> [rounds] [megabytes...]" >&2
  exit 2
fi
other=$(realpath "$1")
rounds=${2:-5}
shift $(($# >= 2 ? 2 : 1))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 10 50)
this=$(realpath build/release/src/quorvane)
results=$(mktemp)
trap 'rm -f "$results"' EXIT

# One run as lines "<size> <build> <figure> <value>": start-up in ms, PSS in MiB per process and in all.
run_once() {
  local size=$1 build=$2 app=$3
  APP=$app bash bench/window_memory.sh "$size" | awk -v size="$size" -v build="$build" '
    /^start-up to first frame:/ { print size, build, "start-up_ms", $5 }
    /^idle on the unlock screen:/ { phase = "idle" }
    /^after unlocking/ { phase = "unlocked" }
    / pid .* PSS / { print size, build, phase "_" $1, $5 }
    /^  total / { print size, build, phase "_total", $2 }'
}

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
  for size in "${sizes[@]}"; do
    if [ $((round % 2)) -eq 1 ]; then order=(before after); else order=(after before); fi
    for build in "${order[@]}"; do
      if [ "$build" = before ]; then app=$other; else app=$this; fi
      run_once "$size" "$build" "$app" >>"$results"
    done
  done
  echo "round $round of $rounds done; load average $(cut -d' ' -f1-3 /proc/loadavg)"
done

echo "medians of $rounds interleaved rounds (before: $other; after: $this)"
for size in "${sizes[@]}"; do
  echo "${size} MB vault:"
  printf '  %-28s %10s %10s\n' figure before after
  awk -v size="$size" '$1 == size { print $3 }' "$results" | awk '!seen[$0]++' | while read -r figure; do
    medians=()
    for build in before after; do
      medians+=("$(awk -v size="$size" -v build="$build" -v figure="$figure" \
        '$1 == size && $2 == build && $3 == figure { print $4 }' "$results" | sort -n |
        awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }')")
    done
    printf '  %-28s %10s %10s\n' "$figure" "${medians[0]}" "${medians[1]}"
  done
  # Start-up varies most from launch to launch: its 90th percentile too (nearest rank).
  p90s=()
  for build in before after; do
    p90s+=("$(awk -v size="$size" -v build="$build" '$1 == size && $2 == build && $3 == "start-up_ms" { print $4 }' \
      "$results" | sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else { r = int(NR * 0.9); if (r < NR * 0.9) r++; print v[r] } }')")
  done
  printf '  %-28s %10s %10s\n' "start-up_ms_p90" "${p90s[0]}" "${p90s[1]}"
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
