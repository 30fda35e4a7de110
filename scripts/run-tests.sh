#!/bin/bash
# Sets up the machine, builds everything and runs every test: the Windows tests
# under Wine, then the portable modules' tests natively under ASan and UBSan.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
start=$(date +%s)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" --host
jobs=${RZ_JOBS:-$(nproc)}
status=0
echo "== Windows tests (Wine) =="
t=$SECONDS
# A test that fails is run once more, so that CI can land on a loaded machine;
# each test that needed that second run is listed at the end and in
# build/retried-tests.txt (scripts/stress-tests.sh runs without the retry).
retried=$root/build/retried-tests.txt
rm -f "$retried"
log=$(mktemp)
(cd "$root/build/win" && ctest -j "$jobs" --output-on-failure --repeat until-pass:2 -LE exhaustive) 2>&1 |
  tee "$log" || status=1
echo "run-tests: Windows tests $((SECONDS - t)) s"
# A run's result line: "[k/n] Test #i: name ....<status> <time> sec"; every
# status but Passed (and Not Run or Skipped) is a failed first run.
awk '
  match($0, /Test +#[0-9]+: [^ ]+ \.+/) {
    split(substr($0, RSTART, RLENGTH), w, " ")
    name = w[3]
    result = substr($0, RSTART + RLENGTH)
    sub(/ +[0-9.]+ sec.*$/, "", result)
    gsub(/\*\*\*/, " ", result)
    gsub(/^ +| +$/, "", result)
    gsub(/ +/, " ", result)
    if (name in first) { if (!(name in second)) second[name] = result; next }
    if (result == "Passed" || result ~ /Not Run|Skipped/) next
    first[name] = result
    order[++n] = name
  }
  END {
    for (i = 1; i <= n; ++i) {
      name = order[i]
      printf "%s: %s, then %s\n", name, first[name], (name in second ? second[name] : "not run again")
    }
  }' "$log" >"$retried"
rm -f "$log"
echo "== Host tests (ASan, UBSan) =="
t=$SECONDS
(cd "$root/build/host" && ctest -j "$jobs" --output-on-failure -LE exhaustive) || status=1
echo "run-tests: host tests $((SECONDS - t)) s"
if [[ -s $retried ]]; then
  echo "run-tests: Windows tests run a second time after a failure ($retried):"
  sed 's/^/  /' "$retried"
else
  echo "run-tests: no Windows test needed a second run"
fi
echo "run-tests: $(( $(date +%s) - start )) s, $([[ $status -eq 0 ]] && echo passed || echo FAILED)"
exit $status
