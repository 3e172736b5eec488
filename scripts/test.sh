#!/usr/bin/env bash
# Builds everything and runs every test: once in an optimised build, once
# under AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors.
# Says for each build how many tests ran, passed, failed and were skipped,
# with the reason each skipped test gave (as root, say, a test of what a
# permission forbids cannot be made), and the sums of both builds last.
# Needs cmake, a C++20 compiler, GoogleTest and faketime; CMake says what
# is missing (scripts/install-deps.sh installs them on Debian or Ubuntu).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v cmake >/dev/null 2>&1 ||
  { echo "test.sh: cmake not found (scripts/install-deps.sh installs it)" >&2; exit 1; }
jobs=${JQT_JOBS:-$(nproc 2>/dev/null || echo 2)}

# The reason GoogleTest printed for each skipped test in ctest's log @a 1,
# one "name<TAB>reason" line each: the lines between "file:line: Skipped"
# and "[  SKIPPED ]", joined.
skip_reasons() {
  awk '
    /^[0-9]+\/[0-9]+ Test: / {
      name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); skipping = 0
    }
    /: Skipped$/ { skipping = 1; reason = ""; next }
    skipping && /^\[  SKIPPED \]/ { print name "\t" reason; skipping = 0; next }
    skipping { reason = reason (reason == "" ? "" : " ") $0 }
  ' "$1"
}

passed_sum=0 failed_sum=0 skipped_sum=0
# Prints what ctest's output @a 2 of the @a 1 build counted, the skipped
# tests with their reasons, and adds the counts to the sums.
summarise() {
  local preset=$1 output=$2 log=build/$1/Testing/Temporary/LastTest.log
  local total failed skipped names name reason
  total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$output" | tail -n 1)
  failed=$(sed -n 's/.*, \([0-9]*\) tests failed out of .*/\1/p' "$output" | tail -n 1)
  if [ -z "$total" ]; then
    echo "$preset: ctest ran no test"
    failed_sum=$((failed_sum + 1))
    return
  fi
  names=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$output")
  skipped=0
  [ -z "$names" ] || skipped=$(printf '%s\n' "$names" | wc -l)
  echo "$preset: $total tests ran, $((total - failed - skipped)) passed," \
    "$failed failed, $skipped skipped"
  while IFS= read -r name; do
    [ -n "$name" ] || continue
    reason=$(skip_reasons "$log" | awk -F '\t' -v n="$name" '$1 == n { print $2; exit }')
    echo "  skipped: $name: ${reason:-(no reason given)}"
  done <<<"$names"
  passed_sum=$((passed_sum + total - failed - skipped))
  failed_sum=$((failed_sum + failed))
  skipped_sum=$((skipped_sum + skipped))
}

status=0
for preset in release sanitize; do
  echo "== $preset build"
  cmake --preset "$preset" -DJQT_TESTS=ON -DJQT_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  output=build/$preset/ctest-output.txt
  ctest_status=0
  ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$output" || ctest_status=$?
  summarise "$preset" "$output"
  if [ "$ctest_status" -ne 0 ]; then
    status=1
    break
  fi
done
echo "test.sh: $passed_sum passed, $failed_sum failed, $skipped_sum skipped"
exit "$status"
