#!/usr/bin/env bash
# run_bench.sh: measures the tag compiler and the tag inserter against
# standard tools working on the same data, and prints a report.
#
# Usage: bench/run_bench.sh [BUILD_DIR]
#
# BUILD_DIR must hold built JQT and JQTComp programs. Without it the script
# configures and builds the project into build-bench beside this folder.
# The benchmark tools (make_library, measure) are taken from BUILD_DIR/bench
# when the build has them, and compiled here otherwise.
#
# The comparisons:
#   a. JQTComp on a 100 MiB source against `wc -l` on the same file and
#      `strfile` on the same tags in the "%" layout, all on cached data.
#   b. JQTComp's peak memory on a 1 MiB and a 100 MiB source.
#   c. `JQT Q O` on libraries of 60,000 and 600,000 tags against `fortune`
#      on the same tags, with JQT's peak memory on both.
# strfile and fortune come from Debian's fortune-mod; when they are missing
# and we run as root the script installs it, otherwise it skips those
# comparisons and says so.
#
# Temporary files go under ${TMPDIR:-/tmp} and are removed at the end.
set -euo pipefail

SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SOURCE_DIR=$(dirname "$SCRIPT_DIR")

# How many times each command runs. The inserter picks its tag from the
# clock, so its runs differ: many of them let the median even that out.
COMPILE_RUNS=11
STRFILE_RUNS=5
MEMORY_RUNS=3
INSERT_RUNS=101

die() {
  echo "run_bench.sh: $*" >&2
  exit 1
}

note() { echo "  note: $*"; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/jqt-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# --- Finding the programs ----------------------------------------------------

build_project() {
  local dir="$SOURCE_DIR/build-bench"
  command -v cmake >/dev/null || die "cmake is needed to build the project"
  echo "Building into $dir ..." >&2
  # The tests are left out: they need GoogleTest, the benchmark does not.
  cmake -S "$SOURCE_DIR" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DJQT_BENCHMARKS=ON -DJQT_TESTS=OFF >"$WORK/cmake.log" 2>&1 ||
    { cat "$WORK/cmake.log" >&2; die "configuring failed"; }
  cmake --build "$dir" -j"$(nproc)" >>"$WORK/cmake.log" 2>&1 ||
    { cat "$WORK/cmake.log" >&2; die "building failed"; }
  BUILD_DIR=$dir
}

# Sets $1 to BUILD_DIR/bench/$2, compiling bench/$2.cc when the build has
# no such tool.
find_tool() {
  local var=$1 name=$2 path="$BUILD_DIR/bench/$2"
  if [[ ! -x $path ]]; then
    path="$WORK/tools/$name"
    mkdir -p "$WORK/tools"
    "${CXX:-c++}" -std=c++20 -O2 -Wall -Wextra -o "$path" \
      "$SCRIPT_DIR/$name.cc" || die "could not compile $name"
  fi
  printf -v "$var" '%s' "$path"
}

# fortune-mod puts strfile in /usr/bin and fortune in /usr/games, which is
# not on every PATH.
find_fortune_tools() {
  STRFILE=$(command -v strfile || true)
  FORTUNE=$(command -v fortune || true)
  [[ -z $FORTUNE && -x /usr/games/fortune ]] && FORTUNE=/usr/games/fortune
  [[ -z $STRFILE && -x /usr/bin/strfile ]] && STRFILE=/usr/bin/strfile
  return 0
}

install_fortune_mod() {
  find_fortune_tools
  [[ -n $STRFILE && -n $FORTUNE ]] && return 0
  if [[ $(id -u) -ne 0 ]] || ! command -v apt-get >/dev/null; then
    FORTUNE_NOTE="strfile/fortune not installed (install fortune-mod as root)"
    return 0
  fi
  echo "Installing fortune-mod for strfile and fortune ..." >&2
  export DEBIAN_FRONTEND=noninteractive
  local apt=(apt-get install -y -q --no-install-recommends fortune-mod)
  if ! "${apt[@]}" >"$WORK/apt.log" 2>&1; then
    apt-get update -q >>"$WORK/apt.log" 2>&1 || true
    "${apt[@]}" >>"$WORK/apt.log" 2>&1 || true
  fi
  find_fortune_tools
  if [[ -z $STRFILE || -z $FORTUNE ]]; then
    FORTUNE_NOTE="installing fortune-mod failed (see apt-get's output)"
  fi
}

# --- Measuring and reporting -------------------------------------------------

# Runs measure with the given arguments and sets MED, MIN and RSS from the
# line it prints.
run_measure() {
  local line
  line=$("$MEASURE" "$@") || die "measuring failed: ${*: -1}"
  MED=$(field median_ms "$line")
  MIN=$(field min_ms "$line")
  RSS=$(field peak_rss_kib "$line")
}

field() {
  awk -v key="$1" '{ for (i = 1; i <= NF; i++) {
    split($i, kv, "="); if (kv[1] == key) print kv[2] } }' <<<"$2"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Prints whether RATIO meets "at most TARGET" (le) or "at least TARGET"
# (ge), and by how much it falls short when it does not.
verdict() {
  local ratio=$1 kind=$2 target=$3
  awk -v r="$ratio" -v k="$kind" -v t="$target" 'BEGIN {
    if (k == "le") {
      if (r <= t) print "met"
      else printf "MISSED: %.2fx slower than the target allows\n", r / t
    } else {
      if (r >= t) print "met"
      else printf "MISSED: needs %.2fx more speed\n", t / r
    }
  }'
}

row() { printf "  %-34s %10s %10s %12s\n" "$@"; }

header() { row "command" "median ms" "min ms" "peak RSS KiB"; }

ratio_line() {
  local label=$1 value=$2 kind=$3 target=$4 sign
  [[ $kind == le ]] && sign="<=" || sign=">="
  printf "  %-34s %6sx   target %s %sx   %s\n" "$label" "$value" "$sign" \
    "$target" "$(verdict "$value" "$kind" "$target")"
}

# Reads files once so that every tool meets them in the page cache.
warm() { cat "$@" >/dev/null; }

# Writes a library in DIR: JQT.SRC and the same tags as "tags" in the "%"
# layout. Prints make_library's summary.
make_library() {
  local dir=$1
  shift
  mkdir -p "$dir"
  "$MAKE_LIBRARY" --out "$dir/JQT.SRC" --percent-out "$dir/tags" "$@"
}

# Compiles the library in DIR for both programs: JQT.TAG and the dupe file
# for JQT, an empty message file JQT.IN, and tags.dat for fortune.
index_library() {
  local dir=$1
  (cd "$dir" && "$JQTCOMP" >/dev/null) || die "JQTComp failed in $dir"
  : >"$dir/JQT.IN"
  if [[ -n $STRFILE ]]; then
    "$STRFILE" -s "$dir/tags" "$dir/tags.dat" >/dev/null ||
      die "strfile failed in $dir"
  fi
}

describe() {
  local summary=$1
  awk -v s="$summary" 'BEGIN { n = split(s, f, " "); for (i = 1; i <= n; i++) {
    split(f[i], kv, "="); v[kv[1]] = kv[2] }
    printf "%d tags, %d lines, %.1f MiB", v["tags"], v["lines"],
      v["bytes"] / 1048576 }'
}

# --- The sections ------------------------------------------------------------

# Long tags of 4 to 12 lines, so that 100 MiB holds a few hundred thousand.
LONG_TAGS=(--multi-percent 100 --lines 4-12)

compiler_speed() {
  local dir="$WORK/compile100" summary
  summary=$(make_library "$dir" --megabytes 100 "${LONG_TAGS[@]}")
  echo
  echo "a. Compiler speed: $(describe "$summary"), cached"
  warm "$dir/JQT.SRC" "$dir/tags"
  header
  run_measure --runs $COMPILE_RUNS --dir "$dir" -- "$JQTCOMP"
  local comp=$MED
  row "JQTComp" "$MED" "$MIN" "$RSS"
  run_measure --runs $COMPILE_RUNS -- wc -l "$dir/JQT.SRC"
  local wc=$MED
  row "wc -l JQT.SRC" "$MED" "$MIN" "$RSS"
  local strfile=""
  if [[ -n $STRFILE ]]; then
    run_measure --runs $STRFILE_RUNS -- "$STRFILE" -s "$dir/tags" "$dir/tags.dat"
    strfile=$MED
    row "strfile (same tags, % layout)" "$MED" "$MIN" "$RSS"
  fi
  echo
  ratio_line "JQTComp / wc -l" "$(ratio "$comp" "$wc")" le 1.5
  if [[ -n $strfile ]]; then
    ratio_line "strfile / JQTComp (speed-up)" "$(ratio "$strfile" "$comp")" ge 10
  else
    note "strfile comparison skipped: $FORTUNE_NOTE"
  fi
  rm -f "$dir/tags" "$dir/tags.dat"  # the source stays for the memory test
}

compiler_memory() {
  local small="$WORK/compile1" large="$WORK/compile100"
  local small_summary
  small_summary=$(make_library "$small" --megabytes 1 "${LONG_TAGS[@]}")
  warm "$small/JQT.SRC" "$large/JQT.SRC"
  echo
  echo "b. Compiler memory"
  header
  run_measure --runs $MEMORY_RUNS --warmup 0 -- true
  row "true (floor of the figures)" "$MED" "$MIN" "$RSS"
  run_measure --runs $MEMORY_RUNS --dir "$small" -- "$JQTCOMP"
  local small_rss=$RSS
  row "JQTComp, 1 MiB source" "$MED" "$MIN" "$RSS"
  run_measure --runs $MEMORY_RUNS --dir "$large" -- "$JQTCOMP"
  local large_rss=$RSS
  row "JQTComp, 100 MiB source" "$MED" "$MIN" "$RSS"
  echo
  echo "  sources: $(describe "$small_summary"); the 100 MiB one of a."
  memory_verdict "JQTComp" "$small_rss" "$large_rss"
  rm -rf "$small" "$large"
}

# The peak memory must not grow with the input; a few pages of difference
# are noise.
memory_verdict() {
  local name=$1 small=$2 large=$3 growth=$(($3 - $2))
  if ((growth <= 256)); then
    echo "  $name peak RSS: $small KiB vs $large KiB, growth $growth KiB: flat, met"
  else
    echo "  $name peak RSS: $small KiB vs $large KiB, growth $growth KiB: GROWS, MISSED"
  fi
}

# Measures JQT and fortune on a library of COUNT real-sized tags; sets
# JQT_MED, JQT_RSS and FORTUNE_MED.
inserter_on() {
  local count=$1 dir="$WORK/insert$1" summary
  summary=$(make_library "$dir" --tags "$count")
  index_library "$dir"
  warm "$dir"/*
  INSERT_SIZES+=("$(describe "$summary")")
  run_measure --runs $INSERT_RUNS --warmup 3 --dir "$dir" -- "$JQT" Q O
  JQT_MED=$MED JQT_RSS=$RSS
  row "JQT Q O, $count tags" "$MED" "$MIN" "$RSS"
  FORTUNE_MED=""
  if [[ -n $FORTUNE ]]; then
    run_measure --runs $INSERT_RUNS --warmup 3 --dir "$dir" -- \
      "$FORTUNE" "$dir/tags"
    FORTUNE_MED=$MED
    row "fortune, $count tags" "$MED" "$MIN" "$RSS"
  fi
  rm -rf "$dir"
}

inserter_speed() {
  echo
  echo "c. Inserter: one quiet output-only run, cached"
  header
  INSERT_SIZES=()
  inserter_on 60000
  local jqt_small=$JQT_MED rss_small=$JQT_RSS fortune_small=$FORTUNE_MED
  inserter_on 600000
  local jqt_large=$JQT_MED rss_large=$JQT_RSS fortune_large=$FORTUNE_MED
  echo
  local size
  for size in "${INSERT_SIZES[@]}"; do echo "  library: $size"; done
  if [[ -n $fortune_small ]]; then
    ratio_line "JQT / fortune, 60000 tags" \
      "$(ratio "$jqt_small" "$fortune_small")" le 1.0
    ratio_line "JQT / fortune, 600000 tags" \
      "$(ratio "$jqt_large" "$fortune_large")" le 2.5
  else
    note "fortune comparison skipped: $FORTUNE_NOTE"
  fi
  echo "  JQT 600000 / JQT 60000 tags: $(ratio "$jqt_large" "$jqt_small")x (for information)"
  memory_verdict "JQT" "$rss_small" "$rss_large"
}

machine() {
  local cpu
  cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null)
  echo "JQT benchmark report"
  echo "===================="
  echo "machine: $(nproc) cores, ${cpu:-unknown processor}, $(uname -sr)"
  echo "build:   $BUILD_DIR"
  echo "runs:    compiler $COMPILE_RUNS (strfile $STRFILE_RUNS), inserter $INSERT_RUNS; median over the runs"
  if [[ -n $STRFILE && -n $FORTUNE ]]; then
    echo "fortune-mod: $STRFILE, $FORTUNE"
  fi
}

# --- Main ----------------------------------------------------------------------

if [[ $# -gt 1 ]]; then die "usage: run_bench.sh [BUILD_DIR]"; fi
if [[ $# -eq 1 ]]; then
  BUILD_DIR=$(cd "$1" && pwd) || die "no build directory $1"
else
  build_project
fi
JQT="$BUILD_DIR/JQT"
JQTCOMP="$BUILD_DIR/JQTComp"
[[ -x $JQT && -x $JQTCOMP ]] || die "$BUILD_DIR holds no built JQT and JQTComp"
find_tool MAKE_LIBRARY make_library
find_tool MEASURE measure
FORTUNE_NOTE="" STRFILE="" FORTUNE=""
install_fortune_mod

machine
compiler_speed
compiler_memory
inserter_speed
