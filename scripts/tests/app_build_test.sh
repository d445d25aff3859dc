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

# `make test` builds (but does not run) the release preset's tests and benchmarks too: its release configure
# command, made to write a tree in the temporary folder, gives the benchmark and test targets, and it builds
# that preset.
commands=$(make -C "$root" -n --no-print-directory test)
configure=$(grep -xE 'cmake --preset release' <<<"$commands")
output=""
if [ -z "$configure" ]; then
  problem "make test configures no release tree: $(grep -E '^cmake ' <<<"$commands" | tr '\n' ';')"
else
  output=$(cd "$root" && eval "$configure -B \"$tmp/release\"" 2>&1) || problem "configuring failed"
  targets=$(ninja -C "$tmp/release" -t targets all 2>/dev/null)
  for target in bench/snapshot_bench bench/update_restart_bench tests/core/images/images_decoding_test; do
    grep -qE "^$target:" <<<"$targets" || problem "no target $target"
  done
fi
grep -qxE 'cmake --build --preset release( -j [0-9]+)?' <<<"$commands" || problem "make test does not build the release preset"
report "make test builds the release preset's tests and benchmarks" "$output"

finish
