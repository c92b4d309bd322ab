#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each (default 60) on its saved corpus in fuzz/corpus/<target>;
# new inputs go to build/fuzz/work/<target>.  Usage: fuzz/run.sh [SECONDS] [JOBS-PER-TARGET]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
out=${ZURO_FUZZ_OUT:-$root/build/fuzz}
seconds=${1:-60}
jobs=${2:-1}
"$here/build.sh"
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The targets run side by side, each in its own directory: with several jobs libFuzzer writes one
# log per job (fuzz-N.log) into the current directory.
rm -f "$out"/*_fuzz-crash-* "$out"/*_fuzz-leak-* "$out"/*_fuzz-timeout-* "$out"/*_fuzz-oom-*
run_target() {
  local bin=$1 name work
  local -a parallel=()
  name=$(basename "$bin")
  work="$out/work/$name"
  mkdir -p "$work/new" "$here/corpus/$name"
  rm -f "$work"/fuzz-*.log
  [ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
  (cd "$work" && "$bin" -max_total_time="$seconds" -rss_limit_mb=0 -timeout=20 \
      "${parallel[@]}" -artifact_prefix="$out/$name-" -print_final_stats=1 \
      "$work/new" "$here/corpus/$name" > "$out/$name.log" 2>&1)
}
pids=()
for bin in "$out"/*_fuzz; do
  run_target "$bin" & pids+=($!)
done
status=0
i=0
for bin in "$out"/*_fuzz; do
  name=$(basename "$bin")
  target_status=0
  wait "${pids[$i]}" || target_status=$?
  i=$((i + 1))
  logs=("$out/$name.log")
  [ "$jobs" -gt 1 ] && logs=("$out/work/$name"/fuzz-*.log)
  runs=$(grep -h -E '^stat::number_of_executed_units' "${logs[@]}" | awk '{s += $2} END {print s + 0}')
  echo "$name: $runs executions in ${seconds}s x $jobs job(s)"
  found=$(find "$out" -maxdepth 1 \( -name "$name-crash-*" -o -name "$name-leak-*" \
    -o -name "$name-timeout-*" -o -name "$name-oom-*" \) | tr '\n' ' ')
  if [ -n "$found" ] || [ "$target_status" -ne 0 ]; then
    echo "$name FAILED (exit $target_status): $found"
    tail -n 40 "${logs[@]}"
    status=1
  fi
done
exit $status
