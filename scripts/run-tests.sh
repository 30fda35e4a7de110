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
# After a failed first run: which test programs still live in the Wine sessions
# (a program that outlived its test's timeout keeps its windows on the shared
# display) and the servers' last words, for a run that can only be read from
# its output.
state=${RZ_WINE_STATE:-${RZ_CACHE_DIR:-$HOME/.cache/trelvo2}/wine}
# The programs still running in one Wine session, a line each (process id,
# name, seconds), leaving out the session's own processes.
session_programs() {
  local dir=$1 entry name vars var
  for entry in /proc/[0-9]*; do
    { read -r name <"$entry/comm"; } 2>/dev/null || continue
    case $name in
      # The session's own processes and the relays of scripts/wine/run.
      wineserver*|explorer.exe|services.exe|winedevice.exe|plugplay.exe|rpcss.exe|svchost.exe|conhost.exe) continue ;;
      Xvfb|tail|bash|sleep) continue ;;
    esac
    { mapfile -d '' vars <"$entry/environ"; } 2>/dev/null || continue
    for var in "${vars[@]}"; do
      [[ $var == "WINEPREFIX=$dir/prefix" ]] || continue
      mapfile -d '' vars <"$entry/cmdline" 2>/dev/null || vars=("$name")
      # The desktop's own launcher (scripts/wine/run starts explorer /desktop).
      [[ ${vars[0]##*[\\/]} == start.exe && ${vars[1]-} == /exec && ${vars[2]-} == explorer ]] && break
      echo "  ${entry#/proc/} ${vars[0]##*[\\/]}, running for $(ps -o etimes= -p "${entry#/proc/}" | tr -d ' ') s"
      break
    done
  done
}
session_report() {
  local dir
  for dir in "$state" "$state-play"; do
    [[ -d $dir/prefix ]] || continue
    echo "Wine session $dir: programs still running:"
    session_programs "$dir"
    [[ -f $dir/wineserver.log ]] && { echo "  last lines of $dir/wineserver.log:"; tail -n 15 "$dir/wineserver.log" | sed 's/^/    /'; }
  done
}
report=$root/build/wine-session-report.txt
if [[ -s $retried ]]; then session_report >"$report" 2>&1 || true; else rm -f "$report"; fi
# No test leaves a program of its own running in a Wine session; the
# sessions themselves end with the run.
left=
for dir in "$state" "$state-play"; do
  [[ -d $dir/prefix ]] || continue
  programs=$(session_programs "$dir")
  [[ -z $programs ]] || left+="Wine session $dir:"$'\n'"$programs"$'\n'
  "$root/scripts/wine/run" --state="$dir" --stop || true
done
if [[ -n $left ]]; then
  echo "run-tests: programs the Windows tests left running (ended now):"
  printf '%s' "$left"
  status=1
fi
echo "== Host tests (ASan, UBSan) =="
t=$SECONDS
(cd "$root/build/host" && ctest -j "$jobs" --output-on-failure -LE exhaustive) || status=1
echo "run-tests: host tests $((SECONDS - t)) s"
if [[ -s $retried ]]; then
  echo "run-tests: Windows tests run a second time after a failure ($retried):"
  sed 's/^/  /' "$retried"
  cat "$report"
else
  echo "run-tests: no Windows test needed a second run"
fi
echo "run-tests: $(( $(date +%s) - start )) s, $([[ $status -eq 0 ]] && echo passed || echo FAILED)"
exit $status
