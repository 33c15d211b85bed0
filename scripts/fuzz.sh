#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang in build-fuzz and runs each one for a bounded time,
# all at once, from its committed seeds (fuzz/corpus) plus what earlier runs in this folder found.
# A crash, a leak, a hang or a failed property fails the run; the input that did it is kept in
# build-fuzz/artifacts. Usage: scripts/fuzz.sh [seconds per target, default 30]
source "$(dirname "$0")/common.sh"
FUZZ_BUILD="${FUZZ_BUILD:-$ROOT/build-fuzz}"
FUZZ_SECONDS="${1:-30}"
command -v clang++ >/dev/null || { echo "fuzz.sh needs clang++ (packages clang, libclang-rt-14-dev)" >&2; exit 1; }
build "$FUZZ_BUILD" -DCMAKE_CXX_COMPILER=clang++ -DNUKAROP_FUZZ=ON -DNUKAROP_TESTS=OFF -DNUKAROP_BENCH=OFF

# target:seed folder
targets=(decode:files lines:files run:run jisx0213:jisx0213)
mkdir -p "$FUZZ_BUILD/artifacts"
pids=()
for entry in "${targets[@]}"; do
  name="${entry%%:*}"
  found="$FUZZ_BUILD/corpus/$name"
  mkdir -p "$found"
  "$FUZZ_BUILD/fuzz/fuzz_$name" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$FUZZ_BUILD/artifacts/$name-" \
    "$found" "$ROOT/fuzz/corpus/${entry##*:}" >"$FUZZ_BUILD/fuzz_$name.log" 2>&1 &
  pids+=("$!")
done
failed=0
for i in "${!pids[@]}"; do
  name="${targets[$i]%%:*}"
  log="$FUZZ_BUILD/fuzz_$name.log"
  if wait "${pids[$i]}"; then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$name: ${execs:-?} inputs in ${FUZZ_SECONDS} s, no failure"
  else
    failed=1
    echo "fuzz_$name FAILED (log $log):" >&2
    grep -v -e '^#' -e '^INFO:' "$log" | tail -n 40 >&2
  fi
done
exit "$failed"
