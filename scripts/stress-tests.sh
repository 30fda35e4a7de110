#!/bin/bash
# Runs the Windows and host test suites several times under load, to find the
# tests that fail only now and then (a crash at exit, a state read before it
# settles). Each round runs CTest with twice as many jobs as CPUs, without the
# retry of scripts/run-tests.sh, beside one busy-looping process per CPU, all
# pinned to the same CPUs. The first failure of each test is kept with its
# output; any failure at all makes the exit status non-zero.
#
#   scripts/stress-tests.sh [--cpus LIST] [--rounds N] [--no-build] [-- CTEST-ARGS...]
#
#   --cpus LIST   CPUs to run on (taskset list, e.g. 6,7); default: all.
#   --rounds N    rounds of both suites (default 3).
#   --no-build    run the build trees as they are (default: set up and build
#                 first, on the same CPUs).
#   CTEST-ARGS    passed to both CTest runs (e.g. -R media_window).
#
# Build trees as the README's (build/win, build/host); the Wine tests run in the
# session scripts/wine/run keeps ($RZ_WINE_STATE), which is ended before the
# first round so that it starts again on the chosen CPUs, and ended again at
# the end. Results go to build/stress/<time>/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

cpus=""
rounds=3
build=1
ctest_args=()
while (($#)); do
  case $1 in
    --cpus) cpus=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    --) shift; ctest_args=("$@"); break ;;
    *) echo "usage: $0 [--cpus LIST] [--rounds N] [--no-build] [-- CTEST-ARGS...]" >&2; exit 2 ;;
  esac
done
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "stress-tests: --rounds takes a positive number" >&2; exit 2; }
[[ -n $cpus ]] || cpus=0-$(($(nproc --all) - 1))
# The CPU numbers the list names, one burner for each.
cpu_list=($(python3 -c '
import sys
out = []
for part in sys.argv[1].split(","):
    a, _, b = part.partition("-")
    out += range(int(a), int(b or a) + 1)
print(*sorted(set(out)))' "$cpus")) ||
  { echo "stress-tests: bad CPU list '$cpus'" >&2; exit 2; }
count=${#cpu_list[@]}
jobs=$((2 * count))
pin=(taskset -c "$cpus")

out=$root/build/stress/$(date +%Y%m%d-%H%M%S)
mkdir -p "$out"

burners=()
stop_burners() {
  local pid
  for pid in "${burners[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${burners[@]}"; do wait "$pid" 2>/dev/null || true; done
  burners=()
}
cleanup() {
  stop_burners
  "$root/scripts/wine/run" --stop || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if ((build)); then
  RZ_JOBS=$count "${pin[@]}" "$root/scripts/setup.sh"
  RZ_JOBS=$count "${pin[@]}" "$root/scripts/build.sh" --host
fi
for tree in win host; do
  [[ -f $root/build/$tree/CTestTestfile.cmake ]] ||
    { echo "stress-tests: build/$tree is not built (run without --no-build)" >&2; exit 1; }
done

# The Wine session starts again under the first pinned test.
"$root/scripts/wine/run" --stop

echo "stress-tests: $rounds round(s) on CPUs $cpus, ctest -j $jobs beside $count burner(s); results in $out"
for c in "${cpu_list[@]}"; do
  taskset -c "$c" sh -c 'while :; do :; done' &
  burners+=($!)
done

# One line per test and run: round, suite, test name, passed/failed, and the
# file holding the output of a failure.
results=$out/results.txt
: >"$results"
summary=()
for ((round = 1; round <= rounds; ++round)); do
  for tree in win host; do
    junit=$out/round$round-$tree.xml
    t=$SECONDS
    rc=0
    (cd "$root/build/$tree" &&
      "${pin[@]}" ctest -j "$jobs" -LE exhaustive --output-junit "$junit" \
        --test-output-size-failed 1048576 "${ctest_args[@]}") >"$out/round$round-$tree.log" 2>&1 || rc=$?
    secs=$((SECONDS - t))
    # Failed, timed out or crashed tests, each with CTest's verdict and its
    # output in a file of its own.
    python3 - "$junit" "$out/round$round-$tree.log" "$out" "$round" "$tree" >>"$results" <<'EOF' || rc=1
import re, sys, xml.etree.ElementTree as ET
junit, log, out, round_, tree = sys.argv[1:]
verdict = {}
for line in open(log, errors="replace"):
    m = re.search(r"Test +#\d+: (\S+) \.+(.*?) +[\d.]+ sec", line)
    if m:
        verdict[m.group(1)] = " ".join(m.group(2).replace("***", " ").split()).rstrip(":")
for case in ET.parse(junit).getroot().iter("testcase"):
    name = case.get("name")
    if case.find("failure") is None and case.find("error") is None:
        print(round_, tree, name, "passed", "-")
        continue
    path = "%s/round%s-%s-%s.txt" % (out, round_, tree, re.sub(r"[^A-Za-z0-9_.-]", "_", name))
    with open(path, "w") as f:
        f.write("%s after %.1f s\n" % (verdict.get(name, "failed"), float(case.get("time", 0))))
        f.write(case.findtext("system-out") or "")
    print(round_, tree, name, "failed", path)
EOF
    read -r total failed < <(awk -v r="$round" -v t="$tree" '$1 == r && $2 == t {n++; if ($4 == "failed") f++}
                                                            END {print n + 0, f + 0}' "$results")
    ((failed == 0 && rc != 0)) && failed="ctest exit $rc"
    summary+=("$(printf '%5s  %-5s  %6s  %8s  %6s s' "$round" "$tree" "$total" "$failed" "$secs")")
    printf 'stress-tests: round %s %s: %s tests, failed %s, %s s\n' "$round" "$tree" "$total" "$failed" "$secs"
    [[ $rc -eq 0 ]] || status_seen=1
  done
done
stop_burners

echo
echo "stress-tests: $rounds round(s), CPUs $cpus, ctest -j $jobs, $count burner(s)"
printf '  %5s  %-5s  %6s  %8s  %8s\n' round suite tests failed time
printf '  %s\n' "${summary[@]}"
# Each test that failed: in which rounds, and the output of its first failure.
failures=$(awk '$4 == "failed" {
    key = $2 " " $3
    if (!(key in first)) { first[key] = $5; order[++n] = key }
    rounds[key] = rounds[key] (rounds[key] == "" ? "" : ",") $1
  }
  END {
    for (i = 1; i <= n; ++i) {
      getline verdict <first[order[i]]
      printf "  %s: rounds %s; first: %s\n    output: %s\n", order[i], rounds[order[i]], verdict, first[order[i]]
    }
  }' "$results")
if [[ -n $failures || -n ${status_seen:-} ]]; then
  echo "stress-tests: failed at least once:"
  [[ -n $failures ]] && echo "$failures"
  echo "stress-tests: FAILED (logs in $out)"
  exit 1
fi
echo "stress-tests: passed (logs in $out)"
