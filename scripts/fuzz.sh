#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a given time, all at
# once, starting from the corpus kept in fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh [seconds per target, default 30] [target ...]
#
# New inputs go to build/fuzz/corpus/<target>/, never into the tree; a
# crash leaves its input in build/fuzz/crashes/<target>/ and fails the
# script. Put a crash input into fuzz/corpus/<target>/ once it is fixed, so
# that it stays a regression case.
set -euo pipefail
jobs=${JQT_JOBS:-$(nproc 2>/dev/null || echo 2)}
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
build=build/fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DJQT_FUZZ=ON -DJQT_SANITIZE=ON -DJQT_TESTS=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]/%/_fuzz}" \
  >/dev/null
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target" "$build/crashes/$target"
  "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=1024 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$build/crashes/$target/" \
    "$build/corpus/$target" "fuzz/corpus/$target" \
    >"$build/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' \
             "$build/${targets[$i]}.log" | grep -o '[0-9]*$' || echo '?')
    echo "${targets[$i]}: no crash in $runs runs"
  else
    failed=1
    echo "${targets[$i]}: CRASH (see $build/${targets[$i]}.log)"
    tail -n 30 "$build/${targets[$i]}.log"
  fi
done
exit $failed
