"""Reads hud_bench's cpu mode under perf for hud_bench_cpu.sh.

side EXE OUT SAMPLES PERIOD_NS: one run's line of per-drawing figures (us of
the program's own code, idle side taken out; the ratios also with it in) as
JSON.
summary FILE: each figure's and ratio's median and spread over the runs.
"""
import json
import statistics
import struct
import sys

# Pauses the program makes: a long one before the first side, shorter ones
# between sides (hud_bench.cpp's kCpuStartPauseMs and kCpuPauseMs).
START_GAP_S = 1.0
SIDE_GAP_S = 0.3
LAYER_SIDES = ("menu", "menu-plain", "glyphs")
RATIOS = [("hud", "hud-plain"), ("hud", "hud-sheets"), ("menu", "menu-plain"), ("menu", "glyphs")]


def image_range(exe):
    """The address range the PE image is loaded at (its preferred base)."""
    with open(exe, "rb") as f:
        head = f.read(4096)
    pe = struct.unpack_from("<I", head, 0x3C)[0]
    optional = pe + 24
    assert struct.unpack_from("<H", head, optional)[0] == 0x20B, "not a PE32+ image"
    base = struct.unpack_from("<Q", head, optional + 24)[0]
    size = struct.unpack_from("<I", head, optional + 56)[0]
    return base, base + size


def side(exe, out, samples, period_ns):
    lines = open(out).read().splitlines()
    names = next(l for l in lines if l.startswith("cpu sides:")).split()[2:]
    info = next(l for l in lines if l.startswith("cpu frames:"))
    frames = int(info.split()[2].rstrip(";"))
    draws = int(info.split()[6].rstrip(";"))
    lo, hi = image_range(exe)
    by_tid = {}
    for line in open(samples):
        parts = line.split()
        if len(parts) < 3:
            continue
        tid, time, ip = int(parts[0]), float(parts[1].rstrip(":")), int(parts[2], 16)
        by_tid.setdefault(tid, []).append((time, lo <= ip < hi))
    # The main thread runs nearly all of the program's own code.
    main = max(by_tid.values(), key=lambda s: sum(own for _, own in s))
    main.sort()
    # The start pause: the last long gap with every side after it (a long
    # wait in the shut-down would come later, with fewer stretches after it).
    starts = [i for i in range(1, len(main)) if main[i][0] - main[i - 1][0] >= START_GAP_S]
    for start in reversed(starts):
        segments = [[main[start]]]
        for prev, cur in zip(main[start:], main[start + 1:]):
            if cur[0] - prev[0] >= SIDE_GAP_S:
                segments.append([])
            segments[-1].append(cur)
        if len(segments) >= len(names):
            break
    else:
        raise SystemExit(f"no start pause with {len(names)} stretches of samples after it")
    per = frames * draws
    own = {n: sum(o for _, o in seg) * period_ns / 1000.0 / per for n, seg in zip(names, segments)}
    total = {n: len(seg) * period_ns / 1000.0 / per for n, seg in zip(names, segments)}
    idle = own[names[0]]
    # The sides drawn into the menu's layer take out the idle side there.
    layer_idle = own.get("idle-layer", idle)
    figures = {n: own[n] - (layer_idle if n in LAYER_SIDES else idle) for n in names[1:] if n != "idle-layer"}
    figures.update({f"{a}/{b}": figures[a] / figures[b] for a, b in RATIOS})
    # As a frame would count them: the batch end and the frame's share in both.
    figures.update({f"{a}/{b} with idle": own[a] / own[b] for a, b in RATIOS})
    figures["idle"] = idle
    if "idle-layer" in own:
        figures["idle-layer"] = layer_idle
    # The structure each side had: draws, Draw calls and glyphs per drawing.
    for line in lines:
        if line.startswith("cpu side "):
            name, rest = line[len("cpu side "):].split(": ")
            values = [float(v.split()[0]) for v in rest.split(", ")]
            if name in ("hud", "menu"):
                figures.update({f"{name} draws": values[0], f"{name} Draw calls": values[1], f"{name} glyphs": values[2]})
    figures["main-thread all code, idle"] = total[names[0]]
    print(json.dumps(figures))


def summary(path):
    runs = [json.loads(l) for l in open(path) if l.strip()]
    print(f"{len(runs)} runs; us of own code per drawing (idle side taken out): median [min, max]")
    for key in runs[0]:
        values = [r[key] for r in runs]
        print(f"  {key:28s} {statistics.median(values):8.3f}  [{min(values):.3f}, {max(values):.3f}]")


if __name__ == "__main__":
    if sys.argv[1] == "side":
        side(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]))
    else:
        summary(sys.argv[2])
