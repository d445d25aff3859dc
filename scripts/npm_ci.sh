#!/usr/bin/env bash
# Installs the npm packages of each folder given exactly as its lock file says (`npm ci`), but only when the
# lock file changed since the last install or node_modules is missing: node_modules/.lock-stamp keeps the
# sha256 of the lock file that was installed, written once `npm ci` succeeded.
set -euo pipefail
. "$(dirname "$0")/node_env.sh"
for dir in "$@"; do
  stamp="$dir/node_modules/.lock-stamp"
  sum=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
  if [ ! -d "$dir/node_modules" ]; then
    echo "$dir: npm ci (no node_modules yet)"
  elif [ "$(cat "$stamp" 2>/dev/null)" != "$sum" ]; then
    echo "$dir: npm ci (package-lock.json changed)"
  else
    echo "$dir: packages up to date (package-lock.json unchanged)"
    continue
  fi
  (cd "$dir" && npm ci --no-audit --no-fund)
  echo "$sum" >"$stamp"
done
