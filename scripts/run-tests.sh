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
(cd "$root/build/win" && ctest -j "$jobs" --output-on-failure -LE exhaustive) || status=1
echo "run-tests: Windows tests $((SECONDS - t)) s"
echo "== Host tests (ASan, UBSan) =="
t=$SECONDS
(cd "$root/build/host" && ctest -j "$jobs" --output-on-failure -LE exhaustive) || status=1
echo "run-tests: host tests $((SECONDS - t)) s"
echo "run-tests: $(( $(date +%s) - start )) s, $([[ $status -eq 0 ]] && echo passed || echo FAILED)"
exit $status
