#!/usr/bin/env bash
# Fails, naming each finding, where a C++ file of the tree differs from
# what clang-format makes of it with the repository's .clang-format.
# Needs clang-format (scripts/install-deps.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null 2>&1 ||
  { echo "check-format.sh: clang-format not found (scripts/install-deps.sh installs it)" >&2; exit 1; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.cc' '*.h')
else
  mapfile -d '' files < <(find . -path ./build -prune -o \( -name '*.cc' -o -name '*.h' \) -print0)
fi
clang-format --dry-run -Werror "${files[@]}"
echo "check-format.sh: ${#files[@]} files formatted as clang-format has them"
