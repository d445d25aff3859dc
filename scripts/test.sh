#!/usr/bin/env bash
# Runs the set-up scripts' tests, the C++ formatting check, every test of the project against the debug
# (sanitizer) build, then the page's tests, checks that every process they started has ended, and closes with
# one line counting them all.
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/node_env.sh
status=0
logs=build/test-logs
mkdir -p "$logs"

# The scripts' tests print "PASS: case" or "FAIL: case"; one that fails without saying so counts once.
script_passed=0 script_failed=0
for test in scripts/tests/*_test.sh; do
  log=$logs/$(basename "$test" .sh).log
  bash "$test" >"$log" 2>&1
  result=$?
  cat "$log"
  passes=$(grep -c '^PASS: ' "$log")
  fails=$(grep -c '^FAIL: ' "$log")
  [ "$result" -eq 0 ] || { status=1; [ "$fails" -gt 0 ] || fails=1; }
  script_passed=$((script_passed + passes)) script_failed=$((script_failed + fails))
done

# Every C++ file as clang-format writes it: one case, naming the files that differ.
if bash scripts/format.sh --check >"$logs/format.log" 2>&1; then
  echo "PASS: every C++ file is formatted"
  script_passed=$((script_passed + 1))
else
  cat "$logs/format.log"
  echo "FAIL: every C++ file is formatted"
  status=1 script_failed=$((script_failed + 1))
fi

# Every program the tests start inherits this run's mark, by which those left running are found at the end.
mark="QUORVANE_TEST_RUN=$$.$(date +%s%N)"
export "${mark?}"
ctest --preset debug 2>&1 | tee "$logs/ctest.log"
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1

if [ -f web/package.json ] && grep -q '"test"' web/package.json; then
  (cd web && npm test) 2>&1 | tee "$logs/web.log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
fi

# The processes that carry this run's mark (this script's own environment is the one it was started with, and
# the search runs without the mark): each gets 10 s to end on its own, then those left are named and ended (by
# their ids alone: one may share the session of whatever ran this script), and count as one failed case.
marked() {
  # shellcheck disable=SC2016 # expanded by the search's own shell
  env -u QUORVANE_TEST_RUN bash -c 'grep -lsxzF "$1" /proc/[0-9]*/environ | cut -d/ -f3' _ "$mark" 2>/dev/null
}
for _ in $(seq 100); do [ -n "$(marked)" ] || break; sleep 0.1; done
left=$(marked)
if [ -z "$left" ]; then
  echo "PASS: every process the tests started has ended"
  script_passed=$((script_passed + 1))
else
  echo "FAIL: every process the tests started has ended"
  # shellcheck disable=SC2086 # one process id a word
  ps -o pid=,sid=,args= -p $left | cut -c1-160 | sed 's/^/  left running: /'
  # shellcheck disable=SC2086
  kill -TERM $left 2>/dev/null
  for _ in $(seq 50); do [ -n "$(marked)" ] || break; sleep 0.1; done
  left=$(marked)
  # shellcheck disable=SC2086
  [ -z "$left" ] || kill -KILL $left 2>/dev/null
  status=1 script_failed=$((script_failed + 1))
fi

# ctest: "N% tests passed, F tests failed out of T"; Vitest: "Tests  P passed (T)" or "Tests  F failed | P passed (T)".
passed=$script_passed failed=$script_failed
if line=$(grep -E 'tests failed out of [0-9]+' "$logs/ctest.log" | tail -n 1); then
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad)) failed=$((failed + bad))
fi
if [ -f "$logs/web.log" ]; then
  line=$(sed -E 's/\x1b\[[0-9;]*m//g' "$logs/web.log" | grep -E '^ *Tests +' | tail -n 1)
  web_passed=$(grep -oE '[0-9]+ passed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
  web_failed=$(grep -oE '[0-9]+ failed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
  passed=$((passed + ${web_passed:-0})) failed=$((failed + ${web_failed:-0}))
fi
echo "tests: $passed passed, $failed failed"
exit $status
