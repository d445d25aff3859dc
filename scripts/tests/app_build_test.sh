#!/usr/bin/env bash
# `make build` (and so `make start`) configures the application alone: the configure commands it runs, made
# to write a tree in a temporary folder, give a build with the application and no test or benchmark target.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/tests/check.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

commands=$(make -C "$root" -n --no-print-directory build APP_BUILD="$tmp/app")
configure=$(grep -E '^cmake ' <<<"$commands" | grep -v -- '--build' | grep -F -- "$tmp/app")
if [ -z "$configure" ]; then
  problem "make build configures no tree at APP_BUILD: $(grep -E '^cmake ' <<<"$commands" | tr '\n' ';')"
else
  output=$(cd "$root" && eval "$configure" 2>&1) || problem "configuring failed"
  targets=$(ninja -C "$tmp/app" -t targets all 2>/dev/null)
  grep -qE '^src/quorvane:' <<<"$targets" || problem "no application target"
  extra=$(grep -E '^(tests|bench)/[^:]*:' <<<"$targets" | cut -d: -f1 | head -n 5)
  [ -z "$extra" ] || problem "tests or benchmarks are built: $(tr '\n' ' ' <<<"$extra")"
fi
report "make build configures the application without tests and benchmarks" "${output:-}"

finish
