#!/usr/bin/env bash
# What a fuzzing run did, read from each instance's own fuzzer_stats (which afl-fuzz writes last as it ends):
# run time, inputs run, corpus, saved crashes and hangs, per instance and in total. (afl-whatsup counts only
# the instances still running: none, once the run has ended.)
#   scripts/fuzz_summary.sh <afl-fuzz output folder>
set -euo pipefail
out=${1:?usage: scripts/fuzz_summary.sh <afl-fuzz output folder>}

# The figures of the fuzzer_stats files named, lines of "name   : value", as "instance run execs corpus crashes
# hangs" (the run time from the start and the last update where an older afl-fuzz wrote no run_time).
figures() {
  awk -F' *: *' '
    # Counts as whole numbers (awk would print a large one in its exponent form).
    function count(number) { return sprintf("%.0f", number) }
    function instance_done() {
      if (name == "") return
      run = value["run_time"] != "" ? value["run_time"] : value["last_update"] - value["start_time"]
      print name, count(run), count(value["execs_done"]), count(value["corpus_count"]), count(value["saved_crashes"]),
        count(value["saved_hangs"])
      delete value
    }
    FNR == 1 { instance_done(); name = FILENAME; sub("/fuzzer_stats$", "", name); sub(".*/", "", name) }
    { value[$1] = $2 }
    END { instance_done() }' "$@"
}

echo "what the run did ($out):"
stats=()
# An instance's folder holds its queue; afl-fuzz's other folders beside them do not.
for queue in "$out"/*/queue; do
  [ -d "$queue" ] || continue
  instance=$(dirname "$queue")
  name=$(basename "$instance")
  if [ ! -f "$instance/fuzzer_stats" ]; then
    echo "  $name: no fuzzer_stats (see $out/$name.log)"
    continue
  fi
  stats+=("$instance/fuzzer_stats")
  read -r _ run execs corpus crashes hangs < <(figures "$instance/fuzzer_stats")
  echo "  $name: run time $run s, inputs run $execs, corpus $corpus, crashes $crashes, hangs $hangs"
done
# The instances share what they find, so their corpora overlap: the total names the largest.
[ ${#stats[@]} -gt 0 ] || { echo "  no instance wrote its fuzzer_stats"; exit 0; }
figures "${stats[@]}" | awk '
  { n++; run += $2; execs += $3; if ($4 > corpus) corpus = $4; crashes += $5; hangs += $6 }
  END {
    printf "  total of %d instance%s: run time %.0f s, inputs run %.0f, largest corpus %.0f, crashes %.0f, hangs %.0f\n",
      n, n == 1 ? "" : "s", run, execs, corpus, crashes, hangs
  }'
