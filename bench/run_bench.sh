#!/usr/bin/env bash
# run_bench.sh: measures the tag compiler and the tag inserter against
# standard tools working on the same data, and prints a report.
#
# Usage: bench/run_bench.sh [BUILD_DIR]
#
# BUILD_DIR must hold built JQT and JQTComp programs. Without it the script
# configures and builds the project with the "bench" preset (into
# build/bench). The benchmark tools (make_library, measure) are taken from
# BUILD_DIR/bench when the build has them, and compiled here otherwise.
#
# Two kinds of library:
#   synthetic  made-up lines of 40 to 79 characters, no "*" inside a tag;
#   real       the entries of Debian's fortunes packages
#              (/usr/share/games/fortunes), "%" lines turned into separator
#              lines, CR LF line ends, 4 and 40 copies of the whole set.
#
# The comparisons:
#   a. JQTComp against `wc -l` on the same file, on a 100 MiB synthetic
#      source, and `strfile` on the synthetic tags in the "%" layout; then
#      on the real library of 1 and of 40 copies in both states the page
#      cache keeps a file in: written in 4 KiB pieces (small pages, which
#      cost more to map and to copy) and in 1 MiB pieces (large ones).
#      Each is run on one processor (the scan on one thread) and on
#      COMPILE_CPUS (the processors a large source is scanned on; the last
#      eight by default), and at 40 copies also with its syncs skipped
#      (bench/skip_syncs.cc preloaded), for what the disk's writes cost,
#      and the output alone (floors output: an index and offset file of
#      the sizes made, written and synced, no scan), for what the disk
#      itself costs against `wc -l`; all on cached data.
#   b. The peak memory of JQTComp and of JQT on small and large libraries.
#   c. `JQT Q O` against `fortune` on the same tags: synthetic libraries of
#      60,000 and 600,000 tags, and the real 4- and 40-copy libraries with
#      and without the byte offset file.
#   d. Each kind of run against its floor, a program (bench/floors.cc) that
#      makes only the system calls the run cannot do without: `JQT Q O`
#      (and its count of system calls, with strace), `JQT Q` on messages of
#      2 KB, 1 MB and 100 MB, and filter mode on the same messages, its
#      output to a regular file and to a pipe.
#   e. `jqt-find -c` against `grep -Ec` (in the C locale, as jqt-find
#      matches) on the 40-copy real library: a word, and a pattern with -i;
#      and for information one that has every tag read and matched.
# Each comparison runs in rounds, the command and its baseline one after
# the other in every round, all pinned to one processor (BENCH_CPU, the
# last one by default), and each ratio is printed with its spread over the
# rounds.
#
# strfile and fortune come from Debian's fortune-mod, the real entries from
# the fortunes package (fortunes-min holds only a few). The script installs
# nothing: it says what is missing and skips what needs it.
#
# BENCH_SECTIONS=d runs section d alone (b needs a's sources, so b runs
# a too). Temporary files go under ${TMPDIR:-/tmp} and are removed at the
# end.
set -euo pipefail

SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SOURCE_DIR=$(dirname "$SCRIPT_DIR")
FORTUNE_DIR=${FORTUNE_DIR:-/usr/share/games/fortunes}

# Rounds per comparison, and runs of each command per round. The inserter
# picks its tag from the clock, so its runs differ: many of them let the
# median even that out.
ROUNDS=${BENCH_ROUNDS:-5}
COMPILE_RUNS=7
STRFILE_RUNS=3
MEMORY_RUNS=3
INSERT_RUNS=41
FIND_RUNS=7

die() {
  echo "run_bench.sh: $*" >&2
  exit 1
}

note() { echo "  note: $*"; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/jqt-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# --- Finding the programs ----------------------------------------------------

build_project() {
  command -v cmake >/dev/null || die "cmake is needed to build the project"
  echo "Building with the bench preset ..." >&2
  # The preset leaves the tests out: they need GoogleTest, the benchmark
  # does not.
  (cd "$SOURCE_DIR" && cmake --preset bench >"$WORK/cmake.log" 2>&1) ||
    { cat "$WORK/cmake.log" >&2; die "configuring failed"; }
  (cd "$SOURCE_DIR" &&
    cmake --build --preset bench -j"${BENCH_JOBS:-$(nproc)}" \
      >>"$WORK/cmake.log" 2>&1) ||
    { cat "$WORK/cmake.log" >&2; die "building failed"; }
  BUILD_DIR=$SOURCE_DIR/build/bench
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
  if [[ -z $STRFILE || -z $FORTUNE ]]; then
    STRFILE="" FORTUNE=""
    FORTUNE_NOTE="strfile/fortune not found: install fortune-mod (apt-get install fortune-mod)"
  fi
  # The full set of entries is some 15,000; fortunes-min alone holds a few
  # hundred, too few for the real libraries to mean anything.
  REAL_NOTE=""
  local size
  size=$(cat "$FORTUNE_DIR"/* 2>/dev/null | wc -c)
  if ((size < 1000000)); then
    REAL_NOTE="the fortune entries in $FORTUNE_DIR are missing or few: install fortunes (apt-get install fortunes)"
  fi
}

# Runs on one processor, so that the command and its baseline meet the same
# caches and clock, and a move to another core does not blur the figures.
# The compile of a large source on several: the last eight, or all there
# are when fewer.
find_pinning() {
  local last=$(($(nproc) - 1)) first
  BENCH_CPU=${BENCH_CPU:-$last}
  first=$((last >= 7 ? last - 7 : 0))
  COMPILE_CPUS=${COMPILE_CPUS:-$first-$last}
  COMPILE_CPU_COUNT=$(awk -v s="$COMPILE_CPUS" 'BEGIN { n = split(s, p, ",")
    for (i = 1; i <= n; i++) { if (split(p[i], r, "-") == 2) c += r[2] - r[1] + 1
      else c++ } print c }')
  PIN=()
  if command -v taskset >/dev/null; then
    PIN=(taskset -c "$BENCH_CPU")
  else
    PIN_NOTE="taskset not found (util-linux): the runs are not pinned"
  fi
}

# --- Measuring and reporting -------------------------------------------------

# Runs measure with the given arguments, pinned, and sets MED, MIN and RSS
# from the line it prints.
run_measure() {
  local line
  line=$("${PIN[@]}" "$MEASURE" "$@") || die "measuring failed: ${*: -1}"
  MED=$(field median_ms "$line")
  MIN=$(field min_ms "$line")
  RSS=$(field peak_rss_kib "$line")
}

field() {
  awk -v key="$1" '{ for (i = 1; i <= NF; i++) {
    split($i, kv, "="); if (kv[1] == key) print kv[2] } }' <<<"$2"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The median, the smallest and the largest of the numbers given, as
# "MEDIAN LOW HIGH".
spread() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f %.3f %.3f", m, v[1], v[NR] }'
}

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

row() { printf "  %-40s %10s %10s %12s\n" "$@"; }

header() { row "command" "median ms" "min ms" "peak RSS KiB"; }

# LABEL, the ratios of the rounds as "MEDIAN LOW HIGH", and a target
# (le or ge, value; none for a figure given for information).
ratio_line() {
  local label=$1 median=$2 low=$3 high=$4 kind=$5 target=${6:-} sign judged
  local figure
  figure=$(printf "%.2fx (%.2f-%.2f)" "$median" "$low" "$high")
  if [[ $kind == none ]]; then
    printf "  %-40s %-18s\n" "$label" "$figure"
    return
  fi
  [[ $kind == le ]] && sign="<=" || sign=">="
  judged=$(verdict "$(printf "%.2f" "$median")" "$kind" "$target")
  printf "  %-40s %-18s target %s %sx   %s\n" "$label" "$figure" "$sign" \
    "$target" "$judged"
}

# Options of measure for both commands of a comparison (--restore, --stdin).
MEASURE_OPTIONS=()

# Measures the command in A_CMD against the one in B_CMD, in DIR, ROUNDS
# times, each with RUNS runs: A then B in every round. Prints a row for
# each (the median of the rounds' medians, the smallest minimum, the peak
# RSS) and sets RATIOS to the spread of the rounds' ratios A / B, A_MED to
# the median of A, A_RSS to its peak.
compare() {
  local dir=$1 runs=$2 label_a=$3 label_b=$4
  local -a meds_a=() meds_b=() mins_a=() mins_b=() ratios=()
  local round rss_a=0 rss_b=0
  for ((round = 0; round < ROUNDS; ++round)); do
    run_measure --runs "$runs" --warmup 2 --dir "$dir" \
      "${MEASURE_OPTIONS[@]}" -- "${A_CMD[@]}"
    meds_a+=("$MED") mins_a+=("$MIN")
    ((RSS > rss_a)) && rss_a=$RSS
    run_measure --runs "$runs" --warmup 2 --dir "$dir" \
      "${MEASURE_OPTIONS[@]}" -- "${B_CMD[@]}"
    meds_b+=("$MED") mins_b+=("$MIN")
    ((RSS > rss_b)) && rss_b=$RSS
    ratios+=("$(ratio "${meds_a[-1]}" "$MED")")
  done
  local -a a b
  read -r -a a <<<"$(spread "${meds_a[@]}")"
  read -r -a b <<<"$(spread "${meds_b[@]}")"
  local min_a min_b
  min_a=$(spread "${mins_a[@]}" | awk '{ print $2 }')
  min_b=$(spread "${mins_b[@]}" | awk '{ print $2 }')
  row "$label_a" "${a[0]}" "$min_a" "$rss_a"
  row "$label_b" "${b[0]}" "$min_b" "$rss_b"
  RATIOS=$(spread "${ratios[@]}")
  A_MED=${a[0]} A_RSS=$rss_a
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

# Compiles the library in DIR for both programs: JQT.TAG, the dupe file
# and the byte offset file for JQT, an empty message file JQT.IN, and
# tags.dat for fortune.
index_library() {
  local dir=$1
  # JQTComp writes no offset file for a source changed only just now (a
  # second change in the same instant would not show), so the source made
  # a moment ago is given time to settle.
  sleep 0.1
  (cd "$dir" && "$JQTCOMP" >/dev/null 2>&1) || die "JQTComp failed in $dir"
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
REAL_TAGS=(--fortunes "$FORTUNE_DIR")

# JQTComp against wc -l in DIR; TARGET is the ratio it must stay under.
compile_against_wc() {
  local dir=$1 what=$2 target=$3
  A_CMD=("$JQTCOMP") B_CMD=(wc -l "$dir/JQT.SRC")
  compare "$dir" $COMPILE_RUNS "JQTComp, $what" "wc -l JQT.SRC, $what"
  local -a r
  read -r -a r <<<"$RATIOS"
  COMPILE_RATIO_LINE=("JQTComp / wc -l, $what" "${r[@]}" le "$target")
}

compiler_speed() {
  local synthetic="$WORK/compile100" real="$WORK/real40" summary real_summary
  summary=$(make_library "$synthetic" --megabytes 100 "${LONG_TAGS[@]}")
  echo
  echo "a. Compiler speed, cached"
  header
  warm "$synthetic/JQT.SRC" "$synthetic/tags"
  compile_against_wc "$synthetic" synthetic 1.5
  local compile_synthetic=$A_MED
  local -a synthetic_line=("${COMPILE_RATIO_LINE[@]}")
  local strfile=""
  if [[ -n $STRFILE ]]; then
    run_measure --runs $STRFILE_RUNS -- "$STRFILE" -s "$synthetic/tags" \
      "$synthetic/tags.dat"
    strfile=$MED
    row "strfile, synthetic (% layout)" "$MED" "$MIN" "$RSS"
  fi
  if [[ -z $REAL_NOTE ]]; then
    # For the memory figures of b.
    real_summary=$(make_library "$real" "${REAL_TAGS[@]}" --copies 40)
  fi
  echo
  echo "  synthetic: $(describe "$summary")"
  echo "  ratios: median of $ROUNDS rounds (lowest-highest)"
  ratio_line "${synthetic_line[@]}"
  if [[ -n $strfile ]]; then
    local speedup
    speedup=$(ratio "$strfile" "$compile_synthetic")
    printf "  %-40s %-18s target >= 10x   %s\n" "strfile / JQTComp (speed-up)" \
      "${speedup}x" "$(verdict "$speedup" ge 10)"
  else
    note "strfile comparison skipped: $FORTUNE_NOTE"
  fi
  rm -f "$synthetic/tags" "$synthetic/tags.dat"  # the sources stay for b.
}

# Copies FROM to DIR/JQT.SRC in pieces of SIZE (dd's 4k or 1M), a new file
# the page cache keeps in pages of about the pieces' size.
write_in_pieces() {
  local from=$1 dir=$2 size=$3
  mkdir -p "$dir"
  rm -f "$dir"/*
  dd if="$from" of="$dir/JQT.SRC" bs="$size" status=none
}

# Prints whether the peak RSS RSS KiB stays within LIMIT MiB.
rss_verdict() {
  local label=$1 rss=$2 limit=$3
  printf "  %-40s %-18s target <= %s MiB   %s\n" "$label" "$rss KiB" "$limit" \
    "$( ((rss <= limit * 1024)) && echo met || echo MISSED)"
}

# One row of JQTComp against wc -l in DIR, run under PINNING (a taskset
# command, or none), with A_PREFIX before JQTComp; keeps the ratio line and
# the memory verdict in STATE_LINES.
compile_state_row() {
  local dir=$1 what=$2 kind=$3 target=$4 limit=$5
  local -a saved=("${PIN[@]}") r
  PIN=("${PINNING[@]}")
  A_CMD=("${A_PREFIX[@]}" "$JQTCOMP") B_CMD=(wc -l "$dir/JQT.SRC")
  compare "$dir" $COMPILE_RUNS "JQTComp, $what" "wc -l, $what"
  PIN=("${saved[@]}")
  read -r -a r <<<"$RATIOS"
  STATE_LINES+=("JQTComp / wc -l, $what|${r[*]}|$kind|$target")
  [[ -n $limit ]] && STATE_LINES+=("rss|peak RSS, $what|$A_RSS|$limit")
  return 0
}

# The output of the compile in DIR alone, against wc -l there: a new index
# and byte offset file of the sizes JQTComp made, written and synced with
# no scan (floors output), on one processor; for information, to show what
# the disk itself costs.
output_floor_row() {
  local dir=$1 what=$2 index offsets
  local -a saved=("${PIN[@]}") r
  index=$(stat -c %s "$dir/JQT.TAG")
  offsets=$(stat -c %s "$dir/JQT.OFS")
  PIN=("${PINNING[@]}")
  A_CMD=("$FLOORS" output "$index" "$offsets") B_CMD=(wc -l "$dir/JQT.SRC")
  compare "$dir" $COMPILE_RUNS "output floor, $what" "wc -l, $what"
  PIN=("${saved[@]}")
  read -r -a r <<<"$RATIOS"
  STATE_LINES+=("output floor / wc -l, $what|${r[*]}|none|")
}

# JQTComp against wc -l on the real library of 1 and 40 copies, in both
# page-cache states, on one processor and on several.
compile_states() {
  echo
  echo "a2. Compiler speed by page-cache state, cached"
  if [[ -n $REAL_NOTE ]]; then
    note "skipped: $REAL_NOTE"
    return
  fi
  header
  local copies state dir made="$WORK/states" summary entry label figures
  local kind target
  local -a sizes=() one=("${PIN[@]}") many=()
  ((${#PIN[@]} > 0)) && many=(taskset -c "$COMPILE_CPUS")
  STATE_LINES=()
  for copies in 1 40; do
    summary=$(make_library "$made" "${REAL_TAGS[@]}" --copies "$copies")
    sizes+=("real x$copies: $(describe "$summary")")
    for state in 4k 1M; do
      dir="$WORK/state$copies-$state"
      write_in_pieces "$made/JQT.SRC" "$dir" "$state"
      local what="x$copies, $state pieces"
      A_PREFIX=()
      if ((copies == 40)); then
        PINNING=("${one[@]}")
        compile_state_row "$dir" "$what, 1 cpu" le 1.0 8
        PINNING=("${many[@]}")
        compile_state_row "$dir" "$what, $COMPILE_CPU_COUNT cpus" le 0.5 16
        if [[ $state == 4k ]]; then
          PINNING=("${one[@]}")
          output_floor_row "$dir" "x40, 1 cpu"
        fi
        if [[ -n $SKIP_SYNCS ]]; then
          A_PREFIX=(env LD_PRELOAD="$SKIP_SYNCS")
          PINNING=("${one[@]}")
          compile_state_row "$dir" "$what, 1 cpu, no syncs" none "" ""
          PINNING=("${many[@]}")
          compile_state_row "$dir" \
            "$what, $COMPILE_CPU_COUNT cpus, no syncs" none "" ""
        fi
      else
        # Too small to be worth threads: the run's fixed cost, mostly its
        # syncs, for information.
        PINNING=("${one[@]}")
        compile_state_row "$dir" "$what, 1 cpu" none "" 8
      fi
      rm -rf "$dir"
    done
  done
  rm -rf "$made"
  echo
  for entry in "${sizes[@]}"; do echo "  $entry"; done
  echo "  ratios: median of $ROUNDS rounds (lowest-highest)"
  for entry in "${STATE_LINES[@]}"; do
    if [[ $entry == rss\|* ]]; then
      IFS='|' read -r _ label figures target <<<"$entry"
      rss_verdict "$label" "$figures" "$target"
      continue
    fi
    IFS='|' read -r label figures kind target <<<"$entry"
    # shellcheck disable=SC2086
    ratio_line "$label" $figures "$kind" "$target"
  done
}

# The peak memory must not grow with the input, and stays under 8 MiB; a
# few pages of difference are noise.
memory_verdict() {
  local name=$1 small=$2 large=$3 growth=$(($3 - $2)) limit=8192 judged
  if ((growth <= 256 && large < limit && small < limit)); then
    judged="flat and under 8 MiB, met"
  elif ((growth <= 256)); then
    judged="flat but not under 8 MiB, MISSED"
  else
    judged="GROWS, MISSED"
  fi
  echo "  $name peak RSS: $small KiB vs $large KiB, growth $growth KiB: $judged"
}

compiler_memory() {
  local small="$WORK/compile1" large="$WORK/compile100" real="$WORK/real40"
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
  if [[ -f $real/JQT.SRC ]]; then
    run_measure --runs $MEMORY_RUNS --dir "$real" -- "$JQTCOMP"
    row "JQTComp, real x40" "$MED" "$MIN" "$RSS"
    ((RSS > large_rss)) && large_rss=$RSS
  fi
  echo
  echo "  sources: $(describe "$small_summary"); the large ones of a."
  memory_verdict "JQTComp" "$small_rss" "$large_rss"
  rm -rf "$small" "$large"
}

# JQT Q O against fortune in DIR: a row for each, and the ratio kept in
# INSERT_LINES with TARGET (or none). Sets JQT_MED and JQT_RSS.
insert_against_fortune() {
  local dir=$1 what=$2 target=$3
  A_CMD=("$JQT" Q O) B_CMD=("$FORTUNE" "$dir/tags")
  compare "$dir" $INSERT_RUNS "JQT Q O, $what" "fortune, $what"
  local -a r
  read -r -a r <<<"$RATIOS"
  if [[ $target == none ]]; then
    INSERT_LINES+=("JQT / fortune, $what|${r[*]}|none|")
  else
    INSERT_LINES+=("JQT / fortune, $what|${r[*]}|le|$target")
  fi
  JQT_MED=$A_MED JQT_RSS=$A_RSS
}

# JQT Q O alone in DIR, when fortune is missing.
insert_alone() {
  local dir=$1 what=$2
  run_measure --runs $INSERT_RUNS --warmup 3 --dir "$dir" -- "$JQT" Q O
  row "JQT Q O, $what" "$MED" "$MIN" "$RSS"
  JQT_MED=$MED JQT_RSS=$RSS
}

# Makes and indexes a library in DIR from the make_library arguments after
# the first three, then measures it; LABEL names it, TARGET as above.
insert_on() {
  local dir=$1 what=$2 target=$3 summary
  shift 3
  summary=$(make_library "$dir" "$@")
  index_library "$dir"
  warm "$dir"/*
  INSERT_SIZES+=("$what: $(describe "$summary")")
  measure_insert "$dir" "$what" "$target"
}

measure_insert() {
  if [[ -n $FORTUNE ]]; then
    insert_against_fortune "$@"
  else
    insert_alone "$1" "$2"
  fi
}

print_insert_lines() {
  local entry label figures kind target
  for entry in "${INSERT_LINES[@]}"; do
    IFS='|' read -r label figures kind target <<<"$entry"
    # shellcheck disable=SC2086
    ratio_line "$label" $figures "$kind" "$target"
  done
}

inserter_speed() {
  echo
  echo "c. Inserter: one quiet output-only run, cached"
  header
  INSERT_SIZES=() INSERT_LINES=()
  insert_on "$WORK/insert60k" "synthetic 60000 tags" 1.0 --tags 60000
  local rss_small=$JQT_RSS
  rm -rf "$WORK/insert60k"
  insert_on "$WORK/insert600k" "synthetic 600000 tags" 2.5 --tags 600000
  local rss_large=$JQT_RSS
  rm -rf "$WORK/insert600k"
  local constant=""
  local -a stale=()
  if [[ -z $REAL_NOTE ]]; then
    insert_on "$WORK/real4" "real x4" 0.5 "${REAL_TAGS[@]}" --copies 4
    local real4=$JQT_MED
    rm -rf "$WORK/real4"
    rm -rf "$WORK/real40"  # made by a.; remade with its index here
    insert_on "$WORK/real40" "real x40" 0.5 "${REAL_TAGS[@]}" --copies 40
    local real40=$JQT_MED
    ((JQT_RSS > rss_large)) && rss_large=$JQT_RSS
    rm -f "$WORK/real40/JQT.OFS"
    measure_insert "$WORK/real40" "real x40, no offset file" 3.0
    # The source edited after its compile: every run scans it for its
    # tags as the compiler would, against one read of it for its lines.
    touch "$WORK/real40/JQT.SRC"
    A_CMD=("$JQT" Q O) B_CMD=(wc -l "$WORK/real40/JQT.SRC")
    compare "$WORK/real40" $INSERT_RUNS "JQT Q O, real x40, source edited" \
      "wc -l JQT.SRC, real x40"
    read -r -a stale <<<"$RATIOS"
    rm -rf "$WORK/real40"
    # JQT's own times: fortune's, in the ratios, vary more than JQT's do.
    constant=$(ratio "$real40" "$real4")
  fi
  echo
  local size
  for size in "${INSERT_SIZES[@]}"; do echo "  $size"; done
  if [[ -n $FORTUNE ]]; then
    echo "  ratios: median of $ROUNDS rounds (lowest-highest)"
    print_insert_lines
  else
    note "fortune comparison skipped: $FORTUNE_NOTE"
  fi
  if [[ -n $constant ]]; then
    printf "  %-40s %-18s target <= 1.10x   %s\n" "JQT real x40 / JQT real x4 (constant)" \
      "${constant}x" "$(verdict "$constant" le 1.10)"
    ratio_line "JQT source edited / wc -l, real x40" "${stale[@]}" le 3.0
  else
    note "real libraries skipped: $REAL_NOTE"
  fi
  memory_verdict "JQT" "$rss_small" "$rss_large"
}

# A message of about BYTES bytes, CR LF lines, with the marker on its
# second line.
make_message() {
  local file=$1 bytes=$2
  printf 'Dear reader,\r\n#JQT\r\n' >"$file"
  head -c "$bytes" < <(yes 'A line of an ordinary message, of about the usual length here.') |
    sed 's/$/\r/' >>"$file"
}

# The system calls of one run of the command, in DIR, as strace counts
# them; empty without strace.
count_calls() {
  local dir=$1
  shift
  command -v strace >/dev/null || return 0
  (cd "$dir" && strace -f -c -o "$WORK/strace.out" "$@" >/dev/null 2>&1) ||
    return 0
  awk '$NF == "total" { print $4 }' "$WORK/strace.out"
}

# A against its floor B (A_CMD, B_CMD), with RESTORE copied back before
# every run when given; keeps the ratio line in FLOOR_LINES.
against_floor() {
  local dir=$1 runs=$2 label=$3 floor_label=$4 target=$5 restore=${6:-}
  MEASURE_OPTIONS=()
  [[ -n $restore ]] && MEASURE_OPTIONS=(--restore "$restore")
  [[ -n ${FLOOR_STDIN:-} ]] &&
    MEASURE_OPTIONS+=(--stdin "$FLOOR_STDIN" --stdout "${FLOOR_STDOUT:-$dir/filtered}")
  compare "$dir" "$runs" "$label" "$floor_label"
  MEASURE_OPTIONS=()
  local -a r
  read -r -a r <<<"$RATIOS"
  FLOOR_LINES+=("$label / floor|${r[*]}|le|$target")
}

floor_section() {
  local lib="$WORK/floorlib" summary dupes calls size runs
  echo
  echo "d. Each run against its floor (the system calls it cannot do without)"
  header
  if [[ -z $REAL_NOTE ]]; then
    summary=$(make_library "$lib" "${REAL_TAGS[@]}" --copies 4)
  else
    summary=$(make_library "$lib" --tags 60000)
  fi
  index_library "$lib"
  dupes=$(cd "$lib" && ls JQTDUPES.* | head -n 1)
  warm "$lib"/*
  FLOOR_LINES=() FLOOR_STDIN="" FLOOR_STDOUT=""
  A_CMD=("$JQT" Q O) B_CMD=("$FLOORS" pick)
  against_floor "$lib" $INSERT_RUNS "JQT Q O" "floor: pick" 1.5
  calls=$(count_calls "$lib" "$JQT" Q O)
  for size in 2000 1000000 100000000; do
    make_message "$lib/message.$size" "$size"
    runs=$INSERT_RUNS
    ((size >= 100000000)) && runs=3
    ((size >= 1000000 && size < 100000000)) && runs=11
    A_CMD=("$JQT" Q) B_CMD=("$FLOORS" merge JQT.IN "$dupes")
    against_floor "$lib" $runs "JQT Q, $size B message" "floor: merge, $size B" \
      1.3 "message.$size:JQT.IN"
    # Filter mode to a regular file, which both sync, and to a pipe that
    # the measuring program drains, which neither can.
    FLOOR_STDIN="$lib/message.$size"
    A_CMD=("$JQT" Q -) B_CMD=("$FLOORS" filter "$dupes")
    against_floor "$lib" $runs "JQT Q -, $size B message" \
      "floor: filter, $size B" 1.5
    FLOOR_STDOUT="|"
    against_floor "$lib" $runs "JQT Q -, $size B message, pipe" \
      "floor: filter, $size B, pipe" 1.5
    FLOOR_STDIN="" FLOOR_STDOUT=""
    rm -f "$lib/message.$size" "$lib/filtered"
  done
  echo
  echo "  library: $(describe "$summary"); messages of CR LF lines"
  echo "  ratios: median of $ROUNDS rounds (lowest-highest)"
  local entry label figures kind target
  for entry in "${FLOOR_LINES[@]}"; do
    IFS='|' read -r label figures kind target <<<"$entry"
    # shellcheck disable=SC2086
    ratio_line "$label" $figures "$kind" "$target"
  done
  if [[ -n $calls ]]; then
    printf "  %-40s %-18s target <= 80   %s\n" "system calls of JQT Q O" "$calls" \
      "$( ((calls <= 80)) && echo met || echo MISSED)"
  else
    note "strace not found: the system calls of JQT Q O are not counted"
  fi
  rm -rf "$lib"
}

# jqt-find -c against grep -c on the same file, for each pattern (with
# its options) in FIND_PATTERNS; the target is 2x.
finder_speed() {
  echo
  echo "e. Tag search: jqt-find -c against grep -Ec, cached"
  if [[ ! -x $JQTFIND ]]; then
    note "skipped: $BUILD_DIR holds no jqt-find"
    return
  fi
  if [[ -n $REAL_NOTE ]]; then
    note "skipped: $REAL_NOTE"
    return
  fi
  local dir="$WORK/find40" summary entry
  local -a lines=() options r
  summary=$(make_library "$dir" "${REAL_TAGS[@]}" --copies 40)
  warm "$dir/JQT.SRC"
  header
  for entry in "${FIND_PATTERNS[@]}"; do
    read -r -a options <<<"$entry"
    A_CMD=("$JQTFIND" -c "${options[@]}")
    B_CMD=(env LC_ALL=C grep -Ec "${options[@]}" "$dir/JQT.SRC")
    # To a file: grep stops at its first match when its output is
    # /dev/null.
    MEASURE_OPTIONS=(--stdout "$WORK/find.out")
    compare "$dir" $FIND_RUNS "jqt-find -c $entry" "grep -Ec $entry"
    MEASURE_OPTIONS=()
    read -r -a r <<<"$RATIOS"
    lines+=("jqt-find / grep -c, $entry|${r[*]}")
  done
  # For information: a pattern whose literal is one common letter, so
  # that every tag is read and matched, where grep's own scan is quickest.
  A_CMD=("$JQTFIND" -c "$FIND_EVERY_TAG") B_CMD=(env LC_ALL=C grep -Ec "$FIND_EVERY_TAG" "$dir/JQT.SRC")
  MEASURE_OPTIONS=(--stdout "$WORK/find.out")
  compare "$dir" $FIND_RUNS "jqt-find -c $FIND_EVERY_TAG" "grep -Ec $FIND_EVERY_TAG"
  MEASURE_OPTIONS=()
  read -r -a r <<<"$RATIOS"
  local every="jqt-find / grep -c, $FIND_EVERY_TAG"
  rm -rf "$dir"
  echo
  echo "  real x40: $(describe "$summary")"
  echo "  ratios: median of $ROUNDS rounds (lowest-highest)"
  local label figures
  for entry in "${lines[@]}"; do
    IFS='|' read -r label figures <<<"$entry"
    # shellcheck disable=SC2086
    ratio_line "$label" $figures le 2.0
  done
  ratio_line "$every" "${r[@]}" none
}

# A word as a user looks for a tag, and a pattern ignoring case.
FIND_PATTERNS=("Einstein" "-i love")
FIND_EVERY_TAG='q[a-z]+z'


machine() {
  local cpu
  cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null)
  echo "JQT benchmark report"
  echo "===================="
  echo "machine: $(nproc) cores, ${cpu:-unknown processor}, $(uname -sr)"
  echo "build:   $BUILD_DIR"
  echo "runs:    $ROUNDS rounds; per round compiler $COMPILE_RUNS, inserter $INSERT_RUNS; medians"
  if ((${#PIN[@]} > 0)); then
    echo "pinned:  processor $BENCH_CPU; compiles of a large source also on $COMPILE_CPUS"
  else
    note "$PIN_NOTE"
  fi
  if [[ -n $FORTUNE ]]; then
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
JQTFIND="$BUILD_DIR/jqt-find"
[[ -x $JQT && -x $JQTCOMP ]] || die "$BUILD_DIR holds no built JQT and JQTComp"
find_tool MAKE_LIBRARY make_library
find_tool MEASURE measure
find_tool FLOORS floors
# The preload that skips syncs, a shared object: compiled here when the
# build has none.
SKIP_SYNCS="$BUILD_DIR/bench/skip_syncs.so"
if [[ ! -f $SKIP_SYNCS ]]; then
  SKIP_SYNCS="$WORK/tools/skip_syncs.so"
  mkdir -p "$WORK/tools"
  "${CXX:-c++}" -shared -fPIC -O2 -o "$SKIP_SYNCS" "$SCRIPT_DIR/skip_syncs.cc" ||
    SKIP_SYNCS=""
fi
FORTUNE_NOTE="" STRFILE="" FORTUNE="" PIN_NOTE=""
find_fortune_tools
find_pinning

# BENCH_SECTIONS picks sections by their letters ("cd"); all by default.
SECTIONS=${BENCH_SECTIONS:-abcde}
machine
[[ $SECTIONS == *a* || $SECTIONS == *b* ]] && compiler_speed
[[ $SECTIONS == *a* ]] && compile_states
[[ $SECTIONS == *b* ]] && compiler_memory
[[ $SECTIONS == *c* ]] && inserter_speed
[[ $SECTIONS == *d* ]] && floor_section
[[ $SECTIONS == *e* ]] && finder_speed
exit 0
