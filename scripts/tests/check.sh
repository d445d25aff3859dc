# shellcheck shell=bash
# Sourced by the script tests. A case collects what it found wrong with `problem`, then `report NAME` prints
# "PASS: NAME" or "FAIL: NAME" with those problems and the output the case saw; `finish` exits 1 when any
# case failed.
failures=0
problems=()
problem() { problems+=("$*"); }

# Notes a problem unless TEXT is one whole line of OUTPUT.
expect_line() {
  local output=$1 text=$2
  grep -qxF -- "$text" <<<"$output" || problem "no line \"$text\""
}

report() {
  local name=$1 output=${2:-}
  if [ ${#problems[@]} -eq 0 ]; then
    echo "PASS: $name"
  else
    echo "FAIL: $name"
    printf '  %s\n' "${problems[@]}"
    [ -z "$output" ] || sed 's/^/  | /' <<<"$output"
    failures=$((failures + 1))
  fi
  problems=()
}

finish() { [ "$failures" -eq 0 ]; }
