#!/usr/bin/env bash
# Builds the fuzz targets of the asan preset (clang, libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer; the same objects as its tests) and runs every fuzz target for the
# given number of seconds. Each target fuzzes in a corpus of the build's own,
# build/asan/fuzz-corpus/<target>/, seeded from the tracked corpus tests/fuzz/corpus/<target>/ and
# kept minimal there between runs: a run leaves the checkout as it was. With --merge, the inputs
# that reach new code (this run's and the build's corpus's) are merged into the tracked corpus as
# well, which is kept minimal (commit it: the ordinary test run replays it). Any crash, leak,
# timeout or sanitizer report fails the run; what triggered it is kept in
# build/asan/fuzz-artifacts/<target>/.
# Usage: scripts/fuzz.sh [--merge] [seconds per target, default 30] [target...]
#        scripts/fuzz.sh build   (builds the targets and runs none)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
if [ "${1:-}" = build ]; then
  brasswick_build asan fuzz
  exit 0
fi
MERGE=0
if [ "${1:-}" = --merge ]; then
  MERGE=1
  shift
fi
DURATION="${1:-30}"
shift || true
if ! [[ "$DURATION" =~ ^[0-9]+$ ]] || [ "$DURATION" -lt 1 ]; then
  echo "usage: scripts/fuzz.sh [--merge] [seconds per target] [target...]" >&2
  exit 2
fi
ONLY=("$@")

brasswick_build asan fuzz

LIST="$ROOT/build/asan/tests/fuzz/fuzz-targets.txt"
ARTIFACTS="$ROOT/build/asan/fuzz-artifacts"
BUILD_CORPORA="$ROOT/build/asan/fuzz-corpus"
[ -s "$LIST" ] || { echo "fuzz: no target list at $LIST" >&2; exit 1; }

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Decoders may log refusals; keep the fuzzer's own output readable.
export BRASSWICK_NO_DIALOGS=1

# run_target <output prefix> <name> <maxlen> <binary> <tracked corpus> [options...]: one target's
# run and corpus merge. What it prints goes to <prefix>.log, its summary line to <prefix>.summary,
# and <prefix>.failed exists when it failed.
run_target() {
  local out="$1" name="$2" maxlen="$3" binary="$4" tracked="$5"
  shift 5
  local options="$*"
  local corpus="$BUILD_CORPORA/$name"
  local work scratch before execs runs result rc mrc after bytes target
  work="$(mktemp -d)"
  mkdir -p "$work/new" "$corpus"
  # The build's corpus takes what the tracked one holds (a new or changed seed, a merged find).
  if [ -d "$tracked" ]; then
    find "$tracked" -maxdepth 1 -type f -exec cp {} "$corpus/" \;
  fi
  # Files a target writes while it runs: in memory where the system offers it.
  scratch="$(mktemp -d -p "$([ -w /dev/shm ] && echo /dev/shm || echo "$work")")"
  export BRASSWICK_FUZZ_SCRATCH="$scratch"
  target="$corpus"
  if [ "$MERGE" -eq 1 ]; then
    target="$tracked"
    mkdir -p "$tracked"
  fi
  before=$(find "$target" -type f | wc -l)
  echo "fuzz: $name for ${DURATION}s (inputs up to $maxlen bytes, $(find "$corpus" -type f | wc -l) in the corpus)"
  set +e
  # New inputs go to $work/new; the corpus folder is only read.
  # shellcheck disable=SC2086 # the target's own options are words
  (cd "$work" && "$binary" -max_total_time="$DURATION" -max_len="$maxlen" -rss_limit_mb=2048 \
     -timeout=20 -print_final_stats=1 -artifact_prefix="$work/" $options "$work/new" "$corpus") \
     >"$work/log" 2>&1
  rc=$?
  set -e
  # A sanitizer that reported without stopping counts as much as a crash.
  if [ $rc -eq 0 ] && grep -qE "runtime error:|ERROR: (Address|Leak|Undefined)Sanitizer|WARNING: .*Sanitizer" "$work/log"; then
    rc=1
  fi
  execs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  result=ok
  if [ $rc -ne 0 ]; then
    result=FAILED
    echo 1 >"$out.failed"
    mkdir -p "$ARTIFACTS/$name"
    find "$work" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \
      -o -name 'slow-unit-*' \) -exec cp {} "$ARTIFACTS/$name/" \;
    cp "$work/log" "$ARTIFACTS/$name/log.txt"
    echo "fuzz: $name FAILED (exit $rc); the end of its log:"
    grep -vE "^#[0-9]+" "$work/log" | tail -60
    echo "fuzz: inputs kept in $ARTIFACTS/$name (replay one with: $binary <file>)"
  else
    # A corpus keeps the tracked named seeds (golden and malformed inputs written by hand) and a
    # minimal set of found inputs (named by their SHA-1) that reach what the seeds do not: the
    # found inputs of both corpora and of this run are merged into a copy of the seeds afresh.
    # The build's corpus becomes that set; with --merge, the tracked corpus's found inputs too.
    mkdir -p "$work/min" "$work/found"
    if [ -d "$tracked" ]; then
      find "$tracked" -maxdepth 1 -type f -regextype posix-extended ! -regex '.*/[0-9a-f]{40}' \
        -exec cp {} "$work/min/" \;
    fi
    find "$corpus" "$tracked" -maxdepth 1 -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' \
      -exec cp {} "$work/found/" \; 2>/dev/null || true
    set +e
    # shellcheck disable=SC2086
    (cd "$work" && "$binary" -merge=1 -max_len="$maxlen" -rss_limit_mb=2048 -timeout=20 \
       -artifact_prefix="$work/" $options "$work/min" "$work/found" "$work/new") >"$work/merge.log" 2>&1
    mrc=$?
    set -e
    if [ $mrc -ne 0 ]; then
      result=FAILED
      echo 1 >"$out.failed"
      mkdir -p "$ARTIFACTS/$name"
      cp "$work/merge.log" "$ARTIFACTS/$name/merge-log.txt"
      echo "fuzz: merging the corpus of $name failed:"
      tail -40 "$work/merge.log"
    else
      find "$corpus" -maxdepth 1 -type f -delete
      cp "$work/min/"* "$corpus/" 2>/dev/null || true
      if [ "$MERGE" -eq 1 ]; then
        find "$tracked" -maxdepth 1 -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -delete
        find "$work/min" -maxdepth 1 -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' \
          -exec cp {} "$tracked/" \;
      fi
    fi
  fi
  after=$(find "$target" -type f | wc -l)
  bytes=$(du -sb "$target" | cut -f1)
  printf '%-28s %10s %12s %8s %8s %10s  %s\n' "$name" "${execs:--}" "${runs:--}" "$after" \
    "$((after - before))" "$bytes" "$result" >"$out.summary"
  rm -rf "$work" "$scratch"
}

# Targets run side by side, as many at once as the build uses cores (each is one process of one
# thread); their output is printed in list order once all have ended.
FUZZ_JOBS="${FUZZ_JOBS:-$JOBS}"
results="$(mktemp -d)"
index=0
running=0
while read -r name maxlen binary corpus options; do
  [ -n "$name" ] || continue
  if [ ${#ONLY[@]} -gt 0 ] && [[ ! " ${ONLY[*]} " =~ " $name " ]]; then
    continue
  fi
  index=$((index + 1))
  out="$results/$(printf '%03d' "$index")"
  # shellcheck disable=SC2086 # the target's own options are words
  run_target "$out" "$name" "$maxlen" "$binary" "$corpus" $options </dev/null >"$out.log" 2>&1 &
  running=$((running + 1))
  if [ "$running" -ge "$FUZZ_JOBS" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done <"$LIST"
wait || true

summary=()
failed=0
for log in "$results"/*.log; do
  [ -e "$log" ] || continue
  prefix="${log%.log}"
  cat "$log"
  if [ -s "$prefix.summary" ]; then
    summary+=("$(cat "$prefix.summary")")
  else
    summary+=("$(printf '%-28s %s' "$(basename "$prefix")" "FAILED (no result)")")
    failed=1
  fi
  [ ! -e "$prefix.failed" ] || failed=1
done
rm -rf "$results"

if [ ${#summary[@]} -eq 0 ]; then
  echo "fuzz: no target ran (known targets: $(cut -d' ' -f1 "$LIST" | tr '\n' ' '))" >&2
  exit 1
fi
echo
if [ "$MERGE" -eq 1 ]; then
  echo "fuzz: the tracked corpora (tests/fuzz/corpus) took the inputs that reach new code"
else
  echo "fuzz: the corpora are the build's (build/asan/fuzz-corpus); scripts/fuzz.sh --merge adds new finds to the tracked ones"
fi
printf '%-28s %10s %12s %8s %8s %10s  %s\n' target "exec/s" runs corpus change bytes result
printf '%s\n' "${summary[@]}"
if [ $failed -ne 0 ]; then
  echo "fuzz: failures above"
  exit 1
fi
