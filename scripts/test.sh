#!/usr/bin/env bash
# Builds everything and runs every test: once in an optimised build, once
# under AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors.
# Needs cmake, a C++20 compiler, GoogleTest and faketime; CMake says what
# is missing (scripts/install-deps.sh installs them on Debian or Ubuntu).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v cmake >/dev/null 2>&1 ||
  { echo "test.sh: cmake not found (scripts/install-deps.sh installs it)" >&2; exit 1; }
jobs=${JQT_JOBS:-$(nproc 2>/dev/null || echo 2)}
for preset in release sanitize; do
  echo "== $preset build"
  cmake --preset "$preset" -DJQT_TESTS=ON -DJQT_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
echo "All tests passed, in both builds."
