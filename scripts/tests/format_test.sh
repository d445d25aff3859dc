#!/usr/bin/env bash
# scripts/format.sh --check: a tracked C++ file that clang-format would change (spacing, or a declaration it
# joins within the column limit) is named and fails the check; once formatted, the check passes and names
# nothing.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/tests/check.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

mkdir -p "$tmp/repo/scripts" "$tmp/repo/src"
cp "$root/scripts/format.sh" "$tmp/repo/scripts/"
cp "$root/.clang-format" "$tmp/repo/"
printf 'int add(int a, int b) {\n    int sum = a + b;\n    return sum;\n}\n' >"$tmp/repo/src/formatted.cpp"
printf 'bool same(const std::string& first,\n          const std::string& second);\n' >"$tmp/repo/src/joined.hpp"
printf 'int  twice(int a){return 2*a;}\n' >"$tmp/repo/src/spaced.cpp"
git -C "$tmp/repo" init -q && git -C "$tmp/repo" add -A

output=$(bash "$tmp/repo/scripts/format.sh" --check 2>&1)
status=$?
[ "$status" -eq 1 ] || problem "exit status $status"
expect_line "$output" "not formatted (make format): src/joined.hpp"
expect_line "$output" "not formatted (make format): src/spaced.cpp"
! grep -q formatted.cpp <<<"$output" || problem "the formatted file is named"
report "an unformatted file is named and fails the check" "$output"

bash "$tmp/repo/scripts/format.sh" >/dev/null 2>&1
output=$(bash "$tmp/repo/scripts/format.sh" --check 2>&1)
status=$?
[ "$status" -eq 0 ] || problem "exit status $status"
[ -z "$output" ] || problem "the check printed something"
report "once formatted, the check passes" "$output"

finish
