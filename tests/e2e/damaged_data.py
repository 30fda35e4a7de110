#!/usr/bin/env python3
"""The game on damaged data and damaged saves, as a player meets it.

- The shipped game without usable data (no sys/ folder, a truncated font
  file, garbage images, an image cut in half) shows a message box naming the
  file and ends with a non-zero exit code.
- On a truncated stage file it starts, names the file in its log once, runs
  3,000 frames and quits through its menu with nothing left alive.
- A save.dat of the wrong size is told in a box and kept as save.dat.bad
  beside the new one; a save.dat that cannot be written is told in a box and
  the game ends non-zero (a start that quits through the menu at once: the
  box comes at the quit, so it comes soon after start-up on a busy machine
  too, while the reader still waits).

The truncated stage and the save of the wrong size are one run: neither
fault touches what the other's checks read. The test build runs on the
script clock (play_game.py), so its 3,000 idle frames pass in seconds.

Message boxes are read and closed through their windows (ReadMessageBox.exe).
Runs in play_game.py's Wine session, on the software renderer (the files,
not the pictures, are under test), and leaves the session's saves as found.

  damaged_data.py --exe Trelvo2Script.exe --game Trelvo2.exe --reader ReadMessageBox.exe --data bin/sys --work DIR
"""
import argparse
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

import play_game
from play_game import Failed, check

FONT = "sys/tt/Balmwhirtttf.dft"
# The shipped game on data it cannot use: how sys/ is damaged, and the file
# its box must name. "none": no sys/ at all; ("half", file): that file cut to
# half its size; ("garbage", suffix): every such file replaced by junk.
BAD_DATA = {
    "no-sys": ("none", None, FONT),
    "short-font": ("half", "tt/Balmwhirtttf.dft", FONT),
    # The layer patterns are the first images the game loads.
    "garbage-images": ("garbage", ".png", "sys/mk2/T0.png"),
    # A PNG cut in half is no movie: the platform's movie players, which the
    # load falls back to for data no image decoder takes, once never answered
    # on it (a black window instead of the box).
    "cut-image": ("half", "mk2/T0.png", "sys/mk2/T0.png"),
}
BAD_DATA_EXIT = 2
SAVE_FAILED_EXIT = 3
# The truncated stage file: the game runs on and its log names the file once.
SHORT_STAGE = ("mm/MAP0002.dat", "stage file sys/mm/MAP0002.dat: 82944 of 165888 bytes")
# Seconds the reader waits for a box: start-up under a loaded Wine included
# (about 15 s on two slow cores).
BOX_WAIT = 120


def damaged_copy(data, target, damage, what):
    """sys/ as links to the data set, with the damaged files as copies."""
    if damage == "none":
        return
    target.mkdir(parents=True)
    for source in sorted(Path(data).rglob("*")):
        relative = source.relative_to(data)
        if source.is_dir():
            (target / relative).mkdir(exist_ok=True)
        elif damage == "half" and str(relative) == what:
            bytes_ = source.read_bytes()
            (target / relative).write_bytes(bytes_[: len(bytes_) // 2])
        elif damage == "garbage" and source.suffix == what:
            # Junk of the file's own size, the same on every run.
            size = source.stat().st_size
            (target / relative).write_bytes(bytes((i * 131 + 17) % 251 for i in range(size)))
        else:
            (target / relative).symlink_to(source.resolve())


def run_with_box(args, name, exe, program_args, data, expect_box=True):
    """Starts `exe` in a fresh working folder on `data` as its sys/, and reads
    the message box it shows. Returns (exit code, {"title", "text"} or None,
    seconds to the box, working folder)."""
    work = Path(args.work) / name
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    if data is not None:
        (work / "sys").symlink_to(Path(data).resolve())
    env = dict(os.environ)
    override = play_game.RENDERERS[args.renderer]
    if override:
        env["WINEDLLOVERRIDES"] = override
    else:
        env.pop("WINEDLLOVERRIDES", None)
    run = [str(play_game.WINE_RUN), "--state=" + args.state]
    started = time.monotonic()
    with open(work / "output.log", "wb") as output:
        game = subprocess.Popen(run + [str(Path(exe).resolve())] + program_args, cwd=work, stdout=output,
                                stderr=subprocess.STDOUT, env=env)
        box, seconds = None, None
        try:
            if expect_box:
                reader = subprocess.run(run + [str(Path(args.reader).resolve()), str(BOX_WAIT)], cwd=work,
                                        capture_output=True, text=True, timeout=BOX_WAIT + 60)
                seconds = time.monotonic() - started
                lines = dict(line.split(" ", 1) for line in reader.stdout.splitlines() if " " in line)
                if reader.returncode == 0:
                    box = lines
                else:
                    print(f"   reader: exit {reader.returncode}: {reader.stdout.strip()}")
            code = game.wait(timeout=args.deadline + play_game.RUN_GRACE)
        except subprocess.TimeoutExpired:
            # The launcher alone would die: the session's end takes the game too.
            game.kill()
            game.wait()
            play_game.stop_session(args.state)
            code = "timeout"
    print(f"-- {name}: exit {code}, box after {seconds and round(seconds, 1)} s: {box}")
    return code, box, work


def check_box(name, box, title, words):
    check(box is not None, f"{name}: no message box")
    check(box.get("title") == title, f"{name}: box title {box.get('title')!r}")
    for word in words:
        check(word in box.get("text", ""), f"{name}: the box does not say {word!r}: {box.get('text')!r}")


def bad_data_case(args, name):
    damage, what, named = BAD_DATA[name]
    data = Path(args.work) / (name + "-sys")
    shutil.rmtree(data, ignore_errors=True)
    damaged_copy(Path(args.data).resolve(), data, damage, what)
    code, box, _ = run_with_box(args, name, args.game, [], data if damage != "none" else None)
    check_box(name, box, "Trelvo2", [f'"{named}" is missing or cannot be read'])
    check(code == BAD_DATA_EXIT, f"{name}: exit code {code}, not {BAD_DATA_EXIT}")


def short_stage_data(args, name):
    """A copy of the data set with the stage file cut to half its size."""
    data = Path(args.work) / (name + "-sys")
    shutil.rmtree(data, ignore_errors=True)
    damaged_copy(Path(args.data).resolve(), data, "half", SHORT_STAGE[0])
    return data


def check_short_stage(args, name, work):
    """The idle run on the truncated stage file: 3,000 frames, the file named
    in the log once, nothing left alive at the exit."""
    report = play_game.read_report(work / "script-report.txt")
    play_game.check_run(args, report, "idle")
    frames = [int(f[2]) for f in report if f[0] == "step" and f[3] == "idle"]
    check(frames and frames[0] >= 3000, f"{name}: ran {frames} frames")
    log = (work / "Log.txt").read_text(encoding="utf-8", errors="replace").splitlines()
    named = [line for line in log if SHORT_STAGE[1] in line]
    check(len(named) == 1, f"{name}: the log names '{SHORT_STAGE[1]}' {len(named)} times: {named}")
    # No file is named twice (a line without its time stamp).
    lines = [line.split(":", 1)[-1] for line in log if "sys" in line]
    twice = sorted({line for line in lines if lines.count(line) > 1})
    check(not twice, f"{name}: named more than once: {twice}")


def game_folder(state):
    """The per-user save folder of the session's prefix (made if need be)."""
    users = Path(state) / "prefix" / "drive_c" / "users"
    roaming = [p for p in users.glob("*/AppData/Roaming") if p.parts[-3] != "Public"]
    check(len(roaming) == 1, f"user folders: {roaming}")
    folder = roaming[0] / "Balmwhirt" / "Trelvo2"
    folder.mkdir(parents=True, exist_ok=True)
    return folder


SAVE_NAMES = ["save.dat", "save.dat.bad", "ww_save.dat", "save.dat.tmp"]


def clear_saves(folder, kept=None):
    """Removes the save files (moved into `kept` when given)."""
    for n in SAVE_NAMES:
        path = folder / n
        if kept is not None and path.exists():
            shutil.move(str(path), str(kept / n))
        elif path.is_dir():
            shutil.rmtree(path)
        elif path.exists():
            path.unlink()


def script(args, name):
    return ["--script", name, "--deadline", str(args.deadline), "--draw-every", str(play_game.DRAW_EVERY)]


def damaged_save_short_stage_case(args, folder):
    """A truncated save: told, kept aside, and a whole new one beside it; the
    run is the truncated stage file's (check_short_stage)."""
    name = "damaged-save-short-stage"
    damaged = bytes((i * 7 + 1) % 256 for i in range(1000))
    (folder / "save.dat").write_bytes(damaged)
    code, box, work = run_with_box(args, name, args.exe, script(args, "idle"), short_stage_data(args, name))
    check_box(name, box, "Trelvo2", ['save.dat" is damaged (1000 bytes, not 4000)', 'kept as "save.dat.bad"'])
    check(code == 0, f"{name}: exit code {code}")
    check((folder / "save.dat.bad").read_bytes() == damaged, f"{name}: save.dat.bad is not the damaged file")
    check((folder / "save.dat").stat().st_size == play_game.SAVE_BYTES, f"{name}: no new save.dat")
    check_short_stage(args, name, work)


def unwritable_save_case(args, folder):
    """A save that cannot be written (a folder in its place): told, and the
    game ends non-zero."""
    (folder / "save.dat").mkdir()
    code, box, work = run_with_box(args, "unwritable-save", args.exe, script(args, "startup"), args.data)
    check_box("unwritable-save", box, "Trelvo2", ['save.dat" could not be written'])
    check(code != 0, "unwritable-save: exit code 0")
    report = play_game.read_report(work / "script-report.txt")
    games = [f[f.index("game") + 1] for f in report if f[0] == "exit"]
    check(games == [str(SAVE_FAILED_EXIT)], f"unwritable-save: the game returned {games}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--game", required=True)
    parser.add_argument("--reader", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--work", required=True)
    # Per run: a run of the test build takes under 30 s on two slow cores.
    parser.add_argument("--deadline", type=int, default=120)
    args = parser.parse_args()
    args.state = play_game.wine_state()
    args.renderer = "software"
    failures = 0

    def run(name, case):
        nonlocal failures
        try:
            case()
            print(f"   {name}: passed")
        except Failed as failure:
            print(f"FAILED: {failure}")
            failures += 1

    for name in BAD_DATA:
        run(name, lambda: bad_data_case(args, name))
    # The save cases (and the idle run's save) on a save folder of their own
    # making; the session's saves are put back afterwards.
    folder = game_folder(args.state)
    kept = Path(args.work) / "saves-before"
    shutil.rmtree(kept, ignore_errors=True)
    kept.mkdir(parents=True)
    clear_saves(folder, kept)
    try:
        for name, case in (("damaged-save-short-stage", damaged_save_short_stage_case),
                           ("unwritable-save", unwritable_save_case)):
            try:
                run(name, lambda: case(args, folder))
            finally:
                clear_saves(folder)
    finally:
        for n in SAVE_NAMES:
            if (kept / n).exists():
                shutil.move(str(kept / n), str(folder / n))
        # Nothing of the session outlives the test.
        play_game.stop_session(args.state)
    print("passed" if failures == 0 else f"{failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
