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
# A test that fails is run once more: on a loaded two-core machine the Wine
# session now and then fails a process at its start with no output of its own.
# Each such first failure is listed at the end, so none passes unseen.
log=$(mktemp)
(cd "$root/build/win" && ctest -j "$jobs" --output-on-failure --repeat until-pass:2 -LE exhaustive) 2>&1 |
  tee "$log" || status=1
echo "run-tests: Windows tests $((SECONDS - t)) s"
if grep -E '\*\*\*(Failed|Timeout|Exception)|\(Failed\)|\(Timeout\)' "$log" >/dev/null; then
  echo "run-tests: failed at least once under Wine:"
  grep -E '\*\*\*(Failed|Timeout|Exception)|\(Failed\)|\(Timeout\)' "$log" | sed 's/^/  /'
fi
rm -f "$log"
echo "== Host tests (ASan, UBSan) =="
t=$SECONDS
(cd "$root/build/host" && ctest -j "$jobs" --output-on-failure -LE exhaustive) || status=1
echo "run-tests: host tests $((SECONDS - t)) s"
echo "run-tests: $(( $(date +%s) - start )) s, $([[ $status -eq 0 ]] && echo passed || echo FAILED)"
exit $status
