#!/usr/bin/env bash
# Formats the tree: clang-format for the C++ sources (style in .clang-format),
# Prettier for the page (web/.prettierrc.json). `--check` only reports the
# files that differ and exits non-zero when any does.
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
[ "${1:-}" = "--check" ] && check=1

mapfile -t cpp < <(git ls-files -- 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp' 'bench/*.hpp' \
  'tools/*.cpp' 'tools/*.hpp')
if ((check)); then
  clang-format --dry-run --Werror "${cpp[@]}"
  (cd web && npx prettier --check .)
else
  clang-format -i "${cpp[@]}"
  (cd web && npx prettier --write --log-level warn .)
fi
