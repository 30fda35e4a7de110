#!/bin/bash
# scripts/wine/run as CTest and the test scripts use it, through a pipe: the
# program's output, error output and exit code come through, and the caller is
# done when the program is, even while a process the program started (as Wine
# starts the desktop or a service from the program that needs it) lives on
# with the program's standard handles.
set -uo pipefail
run=${1:?usage: wine_run_test.sh path/to/scripts/wine/run path/to/wine_hang_probe.exe}
probe=${2:?usage: wine_run_test.sh path/to/scripts/wine/run path/to/wine_hang_probe.exe}
fail=0
# check DESCRIPTION CONDITION [SEEN]: SEEN, what the run gave, is shown on a failure.
check() {
  if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; (($# > 2)) && echo "  seen: [$3]"; fail=1; fi
}

out=$("$run" cmd /c "echo relayed-out & echo relayed-err 1>&2 & exit 3" 2>/dev/null) && code=0 || code=$?
check "standard output comes through" '[[ $out == *relayed-out* ]]' "$out"
check "error output stays apart" '[[ $out != *relayed-err* ]]' "$out"
check "the exit code comes through" '[[ $code == 3 ]]' "$code"
err=$("$run" cmd /c "echo relayed-err 1>&2" 2>&1 >/dev/null) && code=0 || code=$?
check "error output comes through" '[[ $err == *relayed-err* ]]' "exit $code: $err"

# A relay killed with its test leaves its files, named by the process id,
# which comes round again: the next program given that id still runs.
state=${RZ_WINE_STATE:-${RZ_CACHE_DIR:-$HOME/.cache/trelvo2}/wine}
[[ -n ${RZ_DISPLAY:-} ]] && state=$state-display
out=$(bash -c 'mkdir -p "$1" && : >"$1/$$.out" && mkfifo "$1/$$.out.tick" && exec "$2" cmd /c "echo after-leftover"' \
  _ "$state/relay" "$run" 2>&1)
check "a leftover relay of the same process id is no obstacle" '[[ $out == *after-leftover* ]]' "$out"

# A caller that reaps the program only after reading its output to the end
# (Python's capture, as the game tests' scripts use it).
out=$(python3 -c 'import subprocess, sys
r = subprocess.run([sys.argv[1], "cmd", "/c", "echo captured"], capture_output=True, text=True, timeout=120)
print(r.stdout.strip(), r.returncode)' "$run" 2>&1)
check "a caller that reaps after the output's end gets it" '[[ $out == "captured 0" ]]' "$out"

# The child pings for a minute or more (a count of its own, to find it); the caller
# must be back while it still runs.
count=$((60 + $$ % 500))
out=$("$run" cmd /c "echo started & start /b ping -n $count 127.0.0.1 >nul" 2>&1)
check "the program's own output comes through" '[[ $out == *started* ]]' "$out"
alive=0
for pid in $(pgrep -f "ping(\\.exe)? -n $count 127.0.0.1"); do alive=1; kill "$pid" 2>/dev/null; done
check "the caller is back while the program's child still runs" '[[ $alive == 1 ]]'
# A program Wine kills after it has written its exit mark (as it does to a
# finished program whose exit runs long) ends with the mark's code; one killed
# before it wrote a mark stays killed. The kill here is this script's, of the
# program's own process, while its child pings.
killed_run() {  # killed_run MARK-COMMAND: the run's exit code, then its error output
  local count=$((100 + RANDOM % 500)) pid= i
  local err
  err=$(mktemp)
  "$run" --exit-mark cmd /c "$1 & ping -n $count 127.0.0.1 >nul" >/dev/null 2>"$err" &
  local runner=$!
  # Once the ping runs, the mark is written; the program's own process is the
  # one the launcher waits for (Wine starts cmd through its start program).
  # Not any child: a launcher that found the desktop gone started it again as
  # its child too (also a start program, in a session of its own), and the
  # kill took the desktop instead while the program ran on.
  for ((i = 0; i < 600; ++i)); do
    pgrep -fx "ping(\\.exe)? -n $count 127.0.0.1" >/dev/null && break
    sleep 0.1
  done
  pid=$(pgrep -P "$runner" -s 0 -x start.exe | head -n 1)
  [[ -n $pid ]] && kill -9 "$pid"
  wait "$runner"
  echo $?
  cat "$err"
  rm -f "$err"
  for p in $(pgrep -f "ping(\\.exe)? -n $count 127.0.0.1"); do kill "$p" 2>/dev/null; done
}
out=$(killed_run 'echo 4 >%RZ_EXIT_MARK%')
code=${out%%$'\n'*}
check "a program killed after its exit mark ends with the mark's code" '[[ $code == 4 && $out == *"Wine killed"* ]]' "$out"
out=$(killed_run 'echo no mark')
code=${out%%$'\n'*}
check "a program killed before any mark stays killed" '[[ $code == 137 ]]' "$out"
# A run still going after RZ_HANG_DUMP_AFTER seconds has its program's thread
# stacks in its error output, frames in the program named by function; the run
# then goes on to its own end (the probe's, once the debugger has gone).
err=$(RZ_HANG_PROBE_SECONDS=240 RZ_HANG_DUMP_AFTER=2 "$run" --exit-mark "$probe" 2>&1 >/dev/null) && code=0 || code=$?
check "a run that outlasts its hang time reports its stacks and goes on" \
  '[[ $code == 0 && $err == *"still runs after 2 s"* && $err == *WaitInHangProbe* ]]' "exit $code: ${err:0:3000}"
err=$(RZ_HANG_DUMP_AFTER=30 "$run" --exit-mark "$probe" 2>&1 >/dev/null) && code=0 || code=$?
check "a run that ends in time reports nothing" '[[ $code == 0 && $err != *"still runs"* ]]' "exit $code: $err"
exit $fail
