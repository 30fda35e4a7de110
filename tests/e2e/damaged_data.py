#!/usr/bin/env python3
"""The game on damaged data: an empty sys/ folder, a truncated stage file and a
truncated font file. Each time the game must start, name the damaged file in
its log once, run 3,000 frames and quit through its menu with nothing left
alive. Runs in play_game.py's Wine session, on the software renderer (the
files, not the pictures, are under test).

  damaged_data.py --exe Trelvo2Script.exe --data bin/sys --work DIR
"""
import argparse
import os
import shutil
import sys
from pathlib import Path

import play_game
from play_game import Failed, check

# Variant: the file cut to half its size (None: every file gone) and what the
# log must say about it, once.
VARIANTS = {
    "empty": (None, "Balmwhirtttf.dft"),
    "short-stage": ("mm/MAP0002.dat", "stage file sys/mm/MAP0002.dat: 82944 of 165888 bytes"),
    "short-font": ("tt/Balmwhirtttf.dft", "Balmwhirtttf.dft"),
}


def damaged_copy(data, target, cut):
    """sys/ as links to the data set, with `cut` a truncated copy."""
    target.mkdir(parents=True)
    if cut is None:
        return
    for source in sorted(Path(data).rglob("*")):
        relative = source.relative_to(data)
        if source.is_dir():
            (target / relative).mkdir(exist_ok=True)
        elif str(relative) == cut:
            bytes_ = source.read_bytes()
            (target / relative).write_bytes(bytes_[: len(bytes_) // 2])
        else:
            (target / relative).symlink_to(source.resolve())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--deadline", type=int, default=600)
    args = parser.parse_args()
    args.state = play_game.wine_state()
    args.renderer = "software"
    failures = 0
    for name, (cut, expected) in VARIANTS.items():
        data = Path(args.work) / (name + "-sys")
        shutil.rmtree(data, ignore_errors=True)
        damaged_copy(Path(args.data).resolve(), data, cut)
        try:
            run_args = argparse.Namespace(**vars(args))
            run_args.data = str(data)
            work, report = play_game.run_script(run_args, name, "idle")
            play_game.check_run(run_args, report, "idle")
            frames = [int(f[2]) for f in report if f[0] == "step" and f[3] == "idle"]
            check(frames and frames[0] >= 3000, f"{name}: ran {frames} frames")
            log = (work / "Log.txt").read_text(encoding="utf-8", errors="replace").splitlines()
            named = [line for line in log if expected in line]
            check(len(named) == 1, f"{name}: the log names '{expected}' {len(named)} times: {named}")
            # No file is named twice (a line without its time stamp).
            lines = [line.split(":", 1)[-1] for line in log if "sys" in line]
            twice = sorted({line for line in lines if lines.count(line) > 1})
            check(not twice, f"{name}: named more than once: {twice}")
        except Failed as failure:
            print(f"FAILED: {failure}")
            failures += 1
    print("passed" if failures == 0 else f"{failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
