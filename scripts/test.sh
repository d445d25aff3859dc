#!/usr/bin/env bash
# Runs every test of the project against the debug (sanitizer) build.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
ctest --preset debug || status=$?
if [ -f web/package.json ] && grep -q '"test"' web/package.json; then
  (cd web && npm test) || status=$?
fi
exit $status
