#!/usr/bin/env bash
# Kills and simultaneous runs, at length: the safety tests of the test
# suite, each repeated ROUNDS times (default 25) with other timings.
#   scripts/stress.sh [ROUNDS]
# The test suite runs the same tests once, in a short form.
set -euo pipefail
jobs=${JQT_JOBS:-$(nproc 2>/dev/null || echo 2)}
cd "$(dirname "$0")/.."
rounds=${1:-25}
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" >/dev/null
JQT_STRESS_ROUNDS=$rounds build/release/tests/jqt_e2e_tests \
  --gtest_filter='SafetyE2eTest.*'
for i in $(seq "$rounds"); do
  build/release/tests/jqt_tests --gtest_filter='*MergeSnapshotTest.*' \
    >/dev/null || { echo "snapshot run $i failed"; exit 1; }
done
echo "Stress: $rounds rounds passed."
