#!/usr/bin/env bash
# Starts the desktop application from its build (`make build`).
set -euo pipefail
cd "$(dirname "$0")/.."
app=${APP_BUILD:-build/app}/src/quorvane
if [ ! -x "$app" ]; then
  echo "The desktop application is not part of this build yet." >&2
  exit 1
fi
exec "$app"
