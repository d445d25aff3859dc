#!/usr/bin/env bash
# The C++ sources as clang-format writes them (.clang-format): `format.sh` rewrites them, `format.sh --check`
# names every file whose text differs from clang-format's and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format is not installed"; exit 1; }
if [ "${1:-}" != "--check" ]; then
  git ls-files -z '*.cpp' '*.hpp' | xargs -0 -P "$(nproc)" -n 32 clang-format -i
  exit 0
fi
# The whole formatted text is compared: clang-format's own --dry-run passes over some of its changes.
# shellcheck disable=SC2016 # expanded by the shell of each file
unformatted=$(git ls-files -z '*.cpp' '*.hpp' |
  xargs -0 -P "$(nproc)" -n 16 bash -c 'for f; do clang-format "$f" | cmp -s - "$f" || echo "$f"; done' _ | sort)
if [ -n "$unformatted" ]; then
  mapfile -t files <<<"$unformatted"
  printf 'not formatted (make format): %s\n' "${files[@]}"
  exit 1
fi
