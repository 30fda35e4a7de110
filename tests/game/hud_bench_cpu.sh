#!/bin/bash
# The HUD and menu speed figures by sampling, for runs by hand: the main
# thread's CPU in the program's own code (its image: engine and game) per
# drawing of each hud_bench side, sampled with perf every 100 us of CPU,
# less the idle side (clear, batch end, present; for the menu and its peers,
# drawn into its layer, the idle side there), and the ratios against
# the plain sprites. The program's own code alone: Wine's Direct3D layer and
# its renderer threads run on the same core, and their waits for the
# renderer spin (the wall time of a side swings with them); the Direct3D
# calls per Draw are the same on both sides of a ratio when the Draw
# counts match. Several executables (a build of main and one of the branch)
# run by turns, round after round; the summary gives each one's median and
# spread over the rounds.
#
#   tests/game/hud_bench_cpu.sh [--cpu N] [--rounds R] [--frames F] hud_bench.exe...
#
# Run from anywhere; each executable runs in its own folder (the data set
# beside it). --cpu pins the program (not perf) to that core.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cpu=
rounds=5
frames=300
while [[ $# -gt 0 ]]; do
  case $1 in
    --cpu) cpu=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    *) break ;;
  esac
done
[[ $# -ge 1 ]] || { echo "usage: $0 [--cpu N] [--rounds R] [--frames F] hud_bench.exe..." >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin=()
[[ -n $cpu ]] && pin=(taskset -c "$cpu")

for ((round = 1; round <= rounds; ++round)); do
  for ((i = 1; i <= $#; ++i)); do
    exe=$(realpath "${!i}")
    (cd "$(dirname "$exe")" &&
      perf record -q -e cpu-clock -c 100000 -o "$work/perf.data" -- \
        "${pin[@]}" "$here/../../scripts/wine/run" "$exe" "$frames" cpu >"$work/out.txt" 2>/dev/null)
    perf script -i "$work/perf.data" -F tid,time,ip 2>/dev/null >"$work/samples.txt"
    python3 "$here/hud_bench_cpu.py" side "$exe" "$work/out.txt" "$work/samples.txt" 100000 \
      >>"$work/exe$i.txt"
    echo "round $round, $(basename "$exe") [$i]: $(tail -1 "$work/exe$i.txt")"
  done
done
for ((i = 1; i <= $#; ++i)); do
  echo "== [$i] ${!i}"
  python3 "$here/hud_bench_cpu.py" summary "$work/exe$i.txt"
done
