#!/usr/bin/env python3
"""The game's frame figures on each renderer, one run each (by hand, never a
test): the test build plays the `busy` script (into play, the stage run for
1,200 frames with the object pool filled at every frame) or the `bench` one
(the same without the filling, 1,800 frames) and reports the play phase's
figures; the Direct3D 9 and software figures are also given as ratios of the
Direct3D 11 ones.

  bench_game.py --exe Trelvo2Script.exe --data bin/sys --work DIR [--renderers d3d11,d3d9,software]
                [--script busy|bench] [--draw-every N]

With --draw-every N the game runs on the script clock and draws one frame in
N (the frame figures then show what a drawn frame costs, not the pacing).
"""
import argparse
import sys

import play_game


def parse(fields):
    values, i = {}, 1
    while i < len(fields):
        name, i = fields[i], i + 1
        numbers = []
        while i < len(fields) and not fields[i][0].isalpha():
            numbers.append(float(fields[i]))
            i += 1
        values[name] = numbers
    return values


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--renderers", default="d3d11,d3d9,software")
    parser.add_argument("--script", default="busy", choices=["busy", "bench"])
    parser.add_argument("--deadline", type=int, default=900)
    parser.add_argument("--draw-every", type=int, default=0)
    args = parser.parse_args()
    args.state = play_game.wine_state()
    figures = {}
    for renderer in args.renderers.split(","):
        args.renderer = renderer
        try:
            _, report = play_game.run_script(args, args.script + "-" + renderer, args.script)
        except play_game.Failed as failure:
            print(f"FAILED: {failure}")
            continue
        lines = [f for f in report if f[0] == "figures"]
        if lines:
            figures[renderer] = parse(lines[0])
    print("renderer  frames drawn  update ms (median p99)  draw ms (median p99)  main CPU ms/frame  "
          "present ms (median p99)  interval ms (median p99)  live")
    for renderer, v in figures.items():
        print(f"{renderer:9} {v['play-frames'][0]:6.0f} {v['drawn'][0]:5.0f}  {v['update-ms'][0]:8.3f} {v['update-ms'][1]:8.3f}"
              f"   {v['draw-ms'][0]:8.3f} {v['draw-ms'][1]:8.3f}   {v['work-cpu-ms'][0]:10.3f}   "
              f"{v['present-ms'][0]:9.2f} {v['present-ms'][1]:9.2f}   {v['interval-ms'][0]:8.2f} {v['interval-ms'][1]:8.2f}"
              f"   {v.get('live', [0])[0]:5.0f}")
    base = figures.get("d3d11")
    for renderer, v in figures.items():
        if base and renderer != "d3d11":
            work = lambda f: f["update-ms"][0] + f["draw-ms"][0]
            print(f"{renderer} / d3d11: update + draw {work(v) / max(work(base), 1e-9):.2f}x, "
                  f"frame interval {v['interval-ms'][0] / max(base['interval-ms'][0], 1e-9):.2f}x")
    return 0 if len(figures) == len(args.renderers.split(",")) else 1


if __name__ == "__main__":
    sys.exit(main())
