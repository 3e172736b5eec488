#!/usr/bin/env bash
# Builds the programs, compiles the bundled sample library and puts a tag
# into the sample message, in build/sample (made afresh each time).
# Extra arguments go to JQT, e.g. `scripts/sample.sh Q` for a quiet run.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v cmake >/dev/null 2>&1 ||
  { echo "sample.sh: cmake not found (scripts/install-deps.sh installs it)" >&2; exit 1; }
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 2)" \
  --target JQT JQTComp >/dev/null
bin="$PWD/build/release"
work="$PWD/build/sample"
rm -rf "$work"
mkdir -p "$work"
cp sample/JQT.SRC sample/JQH.SRC sample/JQT.IN "$work"
cd "$work"
"$bin/JQTComp"
"$bin/JQTComp" H >/dev/null
# Extended mode: the words behind the marker and the lines below it fill
# the tag's macros (#FN, #LN, #D, #TF, #TL, #S).
status=0
"$bin/JQT" E "$@" || status=$?
echo
echo "== build/sample/JQT.IN now reads (exit code $status):"
tr -d '\r' < JQT.IN
