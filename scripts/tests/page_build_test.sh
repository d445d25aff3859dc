#!/usr/bin/env bash
# The Makefile's page step, in a project holding the Makefile and a small web/: the page is built when there is
# no build yet, or a source, the lock file or the set of files changed since the last build, and not otherwise
# (nothing changed, or only the packages' folder or the build itself), so that `make start` with nothing changed
# neither builds the page nor touches what the program embeds. The file times are set, not waited for.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/tests/check.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

project=$tmp/project
mkdir -p "$project/scripts" "$project/web/app" "$project/web/node_modules/x"
cp "$root/Makefile" "$project/"
printf '#!/bin/sh\n' >"$project/scripts/setup.sh"
for file in web/package.json web/package-lock.json web/index.html web/app/main.tsx web/node_modules/x/index.js; do
  echo "$file" >"$project/$file"
done
printf 'node_modules/\ndist/\n' >"$project/web/.gitignore"
git -C "$project" init -q && git -C "$project" add -A

# Every file of the project at one time, and the last build's index.html a minute later.
settle() {
  find "$project" -path "$project/.git" -prune -o -exec touch -h -d '2026-01-01 10:00:00' {} +
  if [ -e "$project/web/dist/index.html" ]; then touch -d '2026-01-01 10:01:00' "$project/web/dist/index.html"; fi
}
# "build" when `make page` would build the page, else "keep".
verdict() {
  local commands
  commands=$(make -C "$project" -n --no-print-directory page 2>&1)
  if grep -q 'npm run build' <<<"$commands"; then echo build; else echo keep; fi
}
at_noon() { touch -d '2026-01-01 12:00:00' "$@"; }

# Each step: its name, what is done (after settle), and what the page step must do.
steps=(
  "no build yet|:|build"
  "nothing changed|mkdir -p web/dist && echo page >web/dist/index.html|keep"
  "a source changed|at_noon web/app/main.tsx|build"
  "the lock file changed|at_noon web/package-lock.json|build"
  "a file added|echo new >web/app/new.ts && git add web/app/new.ts && at_noon web/app|build"
  "an untracked file added|echo more >web/app/more.ts && at_noon web/app|build"
  "a file removed|rm web/app/more.ts && at_noon web/app|build"
  "only the packages changed|at_noon web/node_modules/x/index.js web/node_modules/x|keep"
  "only the build changed|echo asset >web/dist/app.js && at_noon web/dist/app.js web/dist|keep"
)
for step in "${steps[@]}"; do
  IFS='|' read -r name action expected <<<"$step"
  settle
  (cd "$project" && eval "$action")
  got=$(verdict)
  [ "$got" = "$expected" ] || problem "the page step would $got"
  report "page step, $name: $expected" "$(make -C "$project" -n --no-print-directory page 2>&1)"
done

finish
