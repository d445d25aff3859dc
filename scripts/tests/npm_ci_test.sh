#!/usr/bin/env bash
# scripts/npm_ci.sh with an npm stand-in that logs each `npm ci` and makes node_modules (or fails): the
# packages are installed again only when the lock file changed, node_modules is missing, or the last install
# failed. Offline.
set -uo pipefail
scripts=$(cd "$(dirname "$0")/.." && pwd)
. "$scripts/tests/check.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

mkdir -p "$tmp/bin" "$tmp/project/scripts" "$tmp/project/pkg"
cp "$scripts"/*.sh "$tmp/project/scripts/"
cat >"$tmp/bin/npm" <<EOF
#!/bin/sh
echo "npm \$*" >>"$tmp/npm.log"
[ ! -e "$tmp/project/npm-fails" ] || exit 1
rm -rf node_modules && mkdir node_modules
EOF
chmod +x "$tmp/bin/npm"
echo '{"lockfileVersion": 3, "packages": {}}' >"$tmp/project/pkg/package-lock.json"

# Each step: its name, what is done before set-up runs, whether npm ci must run, and the line set-up prints.
lock_with_x='{"lockfileVersion": 3, "packages": {"x": {}}}'
steps=(
  "first set-up|:|ci|pkg: npm ci (no node_modules yet)"
  "second set-up|:|skip|pkg: packages up to date (package-lock.json unchanged)"
  "lock file changed|echo '$lock_with_x' >pkg/package-lock.json|ci|pkg: npm ci (package-lock.json changed)"
  "again after the change|:|skip|pkg: packages up to date (package-lock.json unchanged)"
  "node_modules removed|rm -rf pkg/node_modules|ci|pkg: npm ci (no node_modules yet)"
  "stamp missing|rm pkg/node_modules/.lock-stamp|ci|pkg: npm ci (package-lock.json changed)"
  "npm ci fails|touch npm-fails && echo '{}' >pkg/package-lock.json|fail|pkg: npm ci (package-lock.json changed)"
  "after a failed install|rm npm-fails|ci|pkg: npm ci (package-lock.json changed)"
  "after the retry|:|skip|pkg: packages up to date (package-lock.json unchanged)"
)
for step in "${steps[@]}"; do
  IFS='|' read -r name before expected line <<<"$step"
  (cd "$tmp/project" && eval "$before")
  rm -f "$tmp/npm.log"
  output=$(cd "$tmp/project" && PATH="$tmp/bin:$PATH" bash scripts/npm_ci.sh pkg 2>&1)
  status=$?
  expect_line "$output" "$line"
  calls=$(cat "$tmp/npm.log" 2>/dev/null)
  case "$expected" in
    skip) [ -z "$calls" ] || problem "npm ran: $calls" ;;
    *) [ "$calls" = "npm ci --no-audit --no-fund" ] || problem "npm calls: ${calls:-none}" ;;
  esac
  if [ "$expected" = fail ]; then
    [ "$status" -ne 0 ] || problem "exit status 0"
    [ "$(cat "$tmp/project/pkg/node_modules/.lock-stamp" 2>/dev/null)" != \
      "$(sha256sum "$tmp/project/pkg/package-lock.json" | cut -d' ' -f1)" ] || problem "the failed install was stamped"
  else
    [ "$status" -eq 0 ] || problem "exit status $status"
  fi
  report "npm ci, $name: $expected" "$output"
done

finish
