#!/usr/bin/env bash
# Runs the set-up scripts' tests, every test of the project against the debug (sanitizer) build, then the
# page's tests, and closes with one line counting them all.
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

ctest --preset debug 2>&1 | tee "$logs/ctest.log"
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1

if [ -f web/package.json ] && grep -q '"test"' web/package.json; then
  (cd web && npm test) 2>&1 | tee "$logs/web.log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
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
