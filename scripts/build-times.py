#!/usr/bin/env python3
"""Where a build's time went: CPU seconds per build target from a Ninja log.

    scripts/build-times.py [--top N] BUILD_DIR_OR_NINJA_LOG...

Each build step counts once (steps with several outputs log one line per
output) and only its last run counts, so a tree built once from clean shows
that build. Steps group by target: objects by their CMake target, executables
by name, shader sets by their generated folder, anything else by the first
part of its path. Printed: the total, the slowest N targets (default 10) and
the links of executables as one line. check-fresh-machine.sh calls it on the
fresh root's trees; it is also run by hand.
"""
import argparse
import collections
import os
import re
import sys


def target_of(output):
    # Executables (both trees put them in bin/; the host's have no suffix).
    if output.startswith("bin/") or output.endswith(".exe"):
        return os.path.basename(output).removesuffix(".exe") + " (link)"
    m = re.search(r"CMakeFiles/([^/]+)\.dir/", output)
    if m:
        return m.group(1)
    parts = output.split("/")
    # generated/<renderer>/<set>/...: one shader set.
    if parts[0] == "generated" and len(parts) > 3:
        return "shaders " + "/".join(parts[1:3])
    return parts[0]


def read_log(path):
    # Some steps name their outputs by absolute path: make them relative. The
    # tree may have been built elsewhere (the fresh-machine check's root), so
    # the path is cut after the tree's own last two folders (e.g. build/win/).
    tree = os.path.dirname(os.path.abspath(path))
    tail = "/" + os.path.basename(os.path.dirname(tree)) + "/" + os.path.basename(tree) + "/"
    last = {}
    with open(path) as f:
        for line in f:
            if line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 5:
                continue
            start, end, _, output, _ = fields
            if output.startswith("/") and tail in output:
                output = output[output.index(tail) + len(tail):]
            last[output] = (int(start), int(end))
    steps = collections.defaultdict(set)
    for output, span in last.items():
        steps[target_of(output)].add(span)
    # A step's outputs share one span; a target's time is the sum of its steps'.
    return {t: sum(e - s for s, e in spans) / 1000.0 for t, spans in steps.items()}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--top", type=int, default=10)
    ap.add_argument("logs", nargs="+")
    args = ap.parse_args()
    status = 0
    for path in args.logs:
        log = os.path.join(path, ".ninja_log") if os.path.isdir(path) else path
        if not os.path.isfile(log):
            print(f"build-times: no Ninja log at {log}", file=sys.stderr)
            status = 1
            continue
        times = read_log(log)
        total = sum(times.values())
        links = [v for k, v in times.items() if k.endswith(" (link)")]
        print(f"{log}: {total:.0f} CPU-s in {len(times)} targets; "
              f"{len(links)} executable links {sum(links):.0f} CPU-s")
        for name, secs in sorted(times.items(), key=lambda kv: -kv[1])[:args.top]:
            print(f"  {secs:8.1f}  {name}")
    return status


if __name__ == "__main__":
    sys.exit(main())
