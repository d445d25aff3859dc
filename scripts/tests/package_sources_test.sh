#!/usr/bin/env bash
# Where packages come from is left to the package manager's own configuration: no lock file records a package's
# address ("resolved"), each npm folder's .npmrc keeps it so when npm writes its lock file again, and the set-up
# scripts name no address to fetch from.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/tests/check.sh"

locks=$(git -C "$root" ls-files '*package-lock.json')
[ -n "$locks" ] || problem "no lock file found"
for lock in $locks; do
  folder=$(dirname "$lock")
  count=$(grep -c '"resolved"' "$root/$lock")
  [ "$count" -eq 0 ] || problem "$lock records $count package addresses"
  grep -qx 'omit-lockfile-registry-resolved=true' "$root/$folder/.npmrc" 2>/dev/null ||
    problem "$folder/.npmrc does not keep package addresses out of the lock file"
done
report "lock files record no package address" "$locks"

addresses=$(cd "$root" && grep -nE '[a-z]+://' scripts/setup.sh scripts/ensure_node.sh scripts/npm_ci.sh scripts/node_pins \
  scripts/bench_setup.sh bench/serde_peer/.cargo/config.toml bench/serde_peer/Cargo.toml)
[ -z "$addresses" ] || problem "set-up names addresses"
report "set-up names no address to fetch from" "$addresses"

finish
