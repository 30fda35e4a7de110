#!/bin/bash
# Builds the libFuzzer targets (host, clang, ASan + UBSan) in build/fuzz and
# runs them: scripts/fuzz.sh <target|all> [seconds]. Each target runs for the
# given time (default 600 s) or 10 million executions, whichever comes first,
# starting from its checked-in seeds (tests/fuzz/corpus/<target>, read only)
# plus a working corpus in build/fuzz/corpus/<target>. "all" runs at most
# RZ_FUZZ_PARALLEL targets at once (default 4). A target declared with
# MALLOC_LIMIT_MB runs under that allocation limit. Leaks inside third-party
# libraries the engine cannot free are listed in tests/fuzz/lsan.supp. Logs and
# any crash inputs go to build/fuzz/logs/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
which=${1:?usage: fuzz.sh <target|all> [seconds]}
seconds=${2:-600}
build=$root/build/fuzz
# Every target the fuzz CMakeLists declares.
mapfile -t targets < <(sed -n 's/^rz_add_fuzzer(\([a-z0-9_]*\).*/\1/p' "$root/tests/fuzz/CMakeLists.txt")

if [[ $which == all ]]; then run=("${targets[@]}"); else run=("$which"); fi
# Several fuzz.sh runs at once share one build tree: build under a lock.
mkdir -p "$build"
(
  flock 9
  if [[ ! -f $build/build.ninja ]]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRZ_HOST_BUILD=ON -DRZ_FUZZ=ON >/dev/null
  fi
  cmake --build "$build" --target "${run[@]}"
) 9>"$build/.build-lock"
mkdir -p "$build/logs"

fuzz_one() {
  local t=$1
  mkdir -p "$build/corpus/$t" "$build/logs/$t"
  local status=0 limit
  limit=$(sed -n "s/^rz_add_fuzzer($t .*MALLOC_LIMIT_MB \([0-9]*\).*/\1/p" "$root/tests/fuzz/CMakeLists.txt")
  (cd "$build/logs/$t" && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$root/tests/fuzz/lsan.supp" "$build/bin/$t" \
     -max_total_time="$seconds" -runs=10000000 -print_final_stats=1 ${limit:+-malloc_limit_mb=$limit} \
     "$build/corpus/$t" "$root/tests/fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1) || status=$?
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$' || true)
  echo "$t: exit $status, ${runs:-?} executions (log: build/fuzz/logs/$t.log)"
  return $status
}

status=0
pids=()
for t in "${run[@]}"; do
  fuzz_one "$t" &
  pids+=($!)
  if (( ${#pids[@]} >= ${RZ_FUZZ_PARALLEL:-4} )); then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
