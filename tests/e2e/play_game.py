#!/usr/bin/env python3
"""The game end to end under Wine: the test build plays a script on one
renderer, then a second start reads the saves back.

  play_game.py --exe Trelvo2Script.exe --data bin/sys --work DIR --renderer {d3d11,d3d9,software}
               [--script full|short|screens] [--references DIR] [--update-references]

The screens script only looks at the menu's pages and the idle title and
quits without saving: it has no second start. The runs use a Wine session of their own (the shared one's state folder with
"-play" appended): its own display, so the keys the script sends reach the
game whatever other tests do, and its own prefix, whose per-user folder holds
the saves checked here. Exits 0 when every check holds; prints what failed.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
WINE_RUN = ROOT / "scripts" / "wine" / "run"

RENDERERS = {
    # The engine falls back when a renderer's library does not load.
    "d3d11": "",
    "d3d9": "d3d11=",
    # One mode for both libraries (a comma joins the names it applies to).
    "software": "d3d11,d3d9=",
}
# Phases in the order the scripts reach them (title, intro, play, ... title).
PHASES = {"full": [0, 6, 1, 2, 3, 1, 5, 4, 0], "short": [0, 6, 1, 0], "screens": [0]}
# The scripts that play the stage (its music fed) and save on their way out.
PLAYING = ("full", "short")
# Channel tolerance and share of pixels allowed outside it, per comparison.
# Direct3D 11 and the software renderer are compared with their own checked-in
# shots; Direct3D 9 and the software renderer also with the Direct3D 11 set.
AGAINST_REFERENCE = (4, 0.005)
BETWEEN_RENDERERS = (6, 0.01)
# The software renderer against Direct3D 11 as in the software scene's parity
# test: a pixel differs beyond 2 levels, fewer than 13 % of them may (point
# sampling against bilinear on the scaled and turned layers and glyphs;
# measured 1.1 % on the intro to 6.7 % on the busy title shot).
SOFTWARE_PARITY = (2, 0.13)
# The first boss's end fills the view with its rings' glow on the quarter-size
# layers, where point sampling and bilinear part most (measured 21.8 %).
SOFTWARE_PARITY_BUSY = {"boss-beaten": 0.25}
# The title stage fills the title shot with turned, see-through
# quads on the quarter-size layers and hair-thin surface strips; their edges
# round differently on the two devices (measured 1.8 % of the pixels, the
# other shots 0.07-0.4 %).
BETWEEN_RENDERERS_BUSY = {"title": 0.025}
# The test build draws this many frames in a row before each shot, whatever
# the pacing chose, so a shot shows its moment on a busy machine too (the
# glow layer's trail of earlier drawn frames has faded out by then).
DRAWN_BEFORE_SHOT = 12
# The whole play within this; the run itself fails only at --deadline.
GOAL_SECONDS = 180
# A run that has not ended this long after its deadline has stopped: its
# session is ended. The readback start gets a deadline of its own.
RUN_GRACE = 30
READBACK_DEADLINE = 120
# Frames drawn under the script clock: one in this many (and those a shot
# asks for). Every scene the script checks is a shot, drawn whatever this is.
DRAW_EVERY = 30
# The music the game feeds from the intro on, in sample frames (half a second
# at 44.1 kHz); the feed keeps pace with the clock, not with the frames.
MUSIC_FED_FRAMES = 22050

SAVE_BYTES, WINDOW_SAVE_BYTES = 4000, 1000
DEFAULT_RANKING = [75000, 50000, 25000, 10000, 7500, 5000, 2500, 1000, 750, 500]
DEFAULT_NAME = 101010
# The name the full script enters after its game over: character 0, letters
# 11, 9 and 10 (one up, one down, one as offered).
ENTERED_NAME = 110910
# Keys Z, X, C, V in slots 12..15, nothing elsewhere.
DEFAULT_KEYS = [0] * 12 + [44, 45, 46, 47] + [0] * 4


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


def wine_state():
    base = os.environ.get("RZ_WINE_STATE")
    if not base:
        cache = os.environ.get("RZ_CACHE_DIR") or os.path.expanduser("~/.cache/trelvo2")
        base = os.path.join(cache, "wine")
    return base + "-play"


def game_folders(state):
    users = Path(state) / "prefix" / "drive_c" / "users"
    return sorted(users.glob("*/AppData/Roaming/Balmwhirt/Trelvo2"))


def read_report(path):
    lines = path.read_text().splitlines() if path.exists() else []
    return [line.split() for line in lines]


def stop_session(state):
    """Ends every process of the Wine session: a program whose run timed out
    would otherwise live on after its launcher (which alone is killed)."""
    subprocess.run([str(WINE_RUN), "--state=" + state, "--stop"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)


def run_script(args, name, script, compare=(), deadline=None):
    """One start of the test build in a fresh working folder; its report."""
    deadline = deadline or args.deadline
    work = Path(args.work) / name
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    (work / "sys").symlink_to(Path(args.data).resolve())
    env = dict(os.environ)
    override = RENDERERS[args.renderer]
    if override:
        env["WINEDLLOVERRIDES"] = override
    else:
        env.pop("WINEDLLOVERRIDES", None)
    command = [str(WINE_RUN), "--state=" + args.state, str(Path(args.exe).resolve()), "--script", script,
               "--deadline", str(deadline)]
    if getattr(args, "draw_every", 0):
        command += ["--draw-every", str(args.draw_every)]
    for folder, tolerance in compare:
        command += ["--compare", "Z:" + str(Path(folder).resolve()).replace("/", "\\") + "," + str(tolerance)]
    with open(work / "output.log", "wb") as output:
        try:
            result = subprocess.run(command, cwd=work, stdout=output, stderr=subprocess.STDOUT, env=env,
                                    timeout=deadline + RUN_GRACE)
            code = result.returncode
        except subprocess.TimeoutExpired:
            stop_session(args.state)
            code = "timeout"
    report = read_report(work / "script-report.txt")
    print(f"-- {name} ({script} on {args.renderer}): exit {code}")
    for fields in report:
        print("   " + " ".join(fields))
    check(code == 0, f"{name}: exit code {code} (log: {work / 'Log.txt'})")
    return work, report


def check_run(args, report, script):
    renderer = [f[1] for f in report if f[0] == "renderer"]
    check(renderer == [args.renderer], f"ran on {renderer}, not {args.renderer}")
    exits = [f for f in report if f[0] == "exit"]
    check(len(exits) == 1, "no exit line")
    values = dict(zip(exits[0][2::2], exits[0][3::2]))
    check(values == {"game": "0", "allocations": "0", "d3d11-objects": "0", "d3d9-objects": "0"},
          f"at exit: {values}")
    # A key the game saw later than the frame it was sent for plays another game.
    late = [" ".join(f) for f in report if f[0] == "undelivered"]
    check(not late, f"keys not delivered by the next frame: {late}")
    if script in PHASES:
        phases = [int(f[3]) for f in report if f[0] == "phase"]
        check(phases == PHASES[script], f"phases {phases}, expected {PHASES[script]}")
    if script in PLAYING:
        fed = max(int(f[5]) for f in report if f[0] == "phase")
        check(fed >= MUSIC_FED_FRAMES, f"music fed for {fed} sample frames, not {MUSIC_FED_FRAMES}")
        seconds = [float(f[1]) for f in report if f[0] == "step"]
        if seconds and seconds[-1] > GOAL_SECONDS:
            print(f"   (the script took {seconds[-1]:.0f} s, over the goal of {GOAL_SECONDS} s)")


def check_shots(args, report):
    shots = [f for f in report if f[0] == "shot"]
    check(shots, "no shots")
    for f in shots:
        name, pixels, varied, changed = f[1], int(f[3]), int(f[5]), int(f[7])
        check(varied > pixels // 1000, f"shot {name} is uniform")
        check(changed > pixels // 1000, f"shot {name} is the same as the one before")
    for f in (f for f in report if f[0] == "compare"):
        name, folder, tolerance, outside = f[1], f[2], int(f[4]), int(f[6])
        shot = next(s for s in shots if s[1] == name)
        pixels, steady = int(shot[3]), int(shot[9])
        check(steady >= DRAWN_BEFORE_SHOT, f"shot {name}: only {steady} frames drawn in a row before it")
        against = folder.replace("/", "\\").rsplit("\\", 1)[-1]
        if against == args.renderer:
            share = AGAINST_REFERENCE[1]
        elif args.renderer == "software":
            share = SOFTWARE_PARITY_BUSY.get(name, SOFTWARE_PARITY[1])
        else:
            share = BETWEEN_RENDERERS_BUSY.get(name, BETWEEN_RENDERERS[1])
        check(outside <= pixels * share, f"shot {name}: {outside} pixels off by more than {tolerance} against {folder}")


def course(report):
    """Each step of a run as (frame, step, game-state digest)."""
    return [(int(f[2]), " ".join(f[3:-2]), f[-1]) for f in report if f[0] == "step" and f[-2] == "state"]


def check_course(args, report, script):
    """The script clock makes a script's course the same on every machine and
    renderer: each step comes on the frame and in the game state the
    checked-in course holds."""
    path = Path(args.references) / f"course-{script}.txt"
    if not path.exists():
        return
    expected = [tuple(line.rsplit(" ", 1)[0].split(" ", 1)) + (line.rsplit(" ", 1)[1],)
                for line in path.read_text().splitlines() if line and not line.startswith("#")]
    expected = [(int(frame), name, digest) for frame, name, digest in expected]
    got = course(report)
    for i, (want, have) in enumerate(zip(expected, got)):
        check(want == have, f"step {i} of the course: {have}, the reference holds {want} ({path})")
    check(len(got) == len(expected), f"{len(got)} steps, the reference course holds {len(expected)} ({path})")


def write_course(args, report, script):
    path = Path(args.references) / f"course-{script}.txt"
    lines = ["# frame step game-state digest, for every renderer (play_game.py --update-references)"]
    lines += [f"{frame} {name} {digest}" for frame, name, digest in course(report)]
    path.write_text("\n".join(lines) + "\n")


def entered_score(report):
    """The score the name entry took: the one when it gave way to the continue
    count (phase 3; the entry is stored on that tick)."""
    scores = [int(f[7]) for f in report if f[0] == "phase" and f[3] == "3"]
    return scores[0] if scores else None


def check_saves(state, script, entered=None):
    folders = game_folders(state)
    check(len(folders) == 1, f"game folders: {folders}")
    save = (folders[0] / "save.dat").read_bytes()
    window = (folders[0] / "ww_save.dat").read_bytes()
    check(len(save) == SAVE_BYTES, f"save.dat has {len(save)} bytes")
    check(len(window) == WINDOW_SAVE_BYTES, f"ww_save.dat has {len(window)} bytes")
    ints = lambda offset, count: list(struct.unpack_from(f"<{count}i", save, offset))
    check(ints(4, 1) == [15], f"SE VOL saved as {ints(4, 1)}")
    ranking, names = DEFAULT_RANKING, [DEFAULT_NAME] * 10
    if script == "full":
        # The game-over score takes its place with the entered name; the last
        # default entry drops out.
        check(entered is not None and entered > DEFAULT_RANKING[-1], f"score entered: {entered}")
        at = next(i for i, score in enumerate(DEFAULT_RANKING) if entered > score)
        ranking = DEFAULT_RANKING[:at] + [entered] + DEFAULT_RANKING[at:-1]
        names = names[:at] + [ENTERED_NAME] + names[at:-1]
    check(ints(200, 10) == ranking, f"ranking scores {ints(200, 10)}, expected {ranking}")
    check(ints(240, 10) == names, f"ranking names {ints(240, 10)}, expected {names}")
    check(ints(400, 20) == DEFAULT_KEYS, f"keys {ints(400, 20)}")
    stage = 1 if script == "full" else 0
    check(ints(800, 1) == [stage], f"highest stage cleared saved as {ints(800, 1)}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--renderer", choices=RENDERERS, required=True)
    parser.add_argument("--script", default="full", choices=PHASES)
    parser.add_argument("--references", help="checked-in shots, one folder per renderer")
    parser.add_argument("--update-references", action="store_true")
    # The play runs on the script clock, so its length follows the frames it
    # draws (about 260 of its 3,500), not the machine's pace: on two slow
    # cores a Direct3D play took 155 s. The deadline only ends a run that stopped.
    parser.add_argument("--deadline", type=int, default=400)
    parser.add_argument("--draw-every", type=int, default=DRAW_EVERY)
    args = parser.parse_args()
    args.state = wine_state()

    compare = []
    if args.references:
        # Updating replaces the renderer's own shots: only the other
        # renderer's still hold it to account.
        own = Path(args.references) / args.renderer
        if own.is_dir() and not args.update_references:
            compare.append((own, AGAINST_REFERENCE[0]))
        # Direct3D 9 and the software renderer draw what Direct3D 11 draws.
        if args.renderer == "d3d9":
            compare.append((Path(args.references) / "d3d11", BETWEEN_RENDERERS[0]))
        elif args.renderer == "software":
            compare.append((Path(args.references) / "d3d11", SOFTWARE_PARITY[0]))
    try:
        for folder in game_folders(args.state):
            for name in ("save.dat", "ww_save.dat"):
                (folder / name).unlink(missing_ok=True)
        work, report = run_script(args, "play", args.script, compare)
        check_run(args, report, args.script)
        if args.references and not args.update_references:
            check_course(args, report, args.script)
        check_shots(args, report)
        entered = entered_score(report)
        if args.script in PLAYING:
            check_saves(args.state, args.script, entered)
        if args.update_references and args.references:
            target = Path(args.references) / args.renderer
            target.mkdir(parents=True, exist_ok=True)
            for shot in (work / "shots").glob("*.png"):
                shutil.copy(shot, target / shot.name)
            write_course(args, report, args.script)
        if args.script in PLAYING:
            _, report = run_script(args, "readback", "readback", deadline=READBACK_DEADLINE)
            check_run(args, report, "readback")
            check_saves(args.state, args.script, entered)
    except Failed as failure:
        print(f"FAILED: {failure}")
        return 1
    finally:
        # Nothing of the session outlives the test.
        stop_session(args.state)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
