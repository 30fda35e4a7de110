#!/usr/bin/env python3
"""Which engine module reaches which through its includes.

    scripts/module-graph.py [--root DIR] [--all] [--reach MODULE] [--edges MODULE]

A module is a source with its header of the same stem in the same folder
(RzLog.cpp with RzLog.h); a lone header or a lone source is a module of one
file. Module A reaches B when either of A's files has `#include "..."` of B's
header. Includes resolve as the compiler does here: beside the including
file first, then the root (the library's one include folder, Source/Library/);
anything else (the platform's, generated shader blobs) is not a module and is
skipped.

Printed by default: the strongly connected components of more than one
module, largest first (a component is a knot: each of its modules reaches
each other), and the size of the largest. --all prints single modules too.
--reach MODULE prints every module MODULE reaches (directly or not), and
--edges MODULE its direct includes with the file that makes each. A module
is named by its path under the root without extension (Core/RzLog,
Core/Windows/RzLogWin); a bare stem is enough when it names one module.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.M)
SOURCE_EXTS = (".cpp", ".h")


def read_modules(root):
    # module name -> list of its files (paths relative to root)
    modules = {}
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            stem, ext = os.path.splitext(name)
            if ext not in SOURCE_EXTS:
                continue
            path = os.path.relpath(os.path.join(folder, name), root)
            modules.setdefault(os.path.splitext(path)[0], []).append(path)
    return modules


def resolve(root, including, target, include_dirs):
    for base in [os.path.dirname(including)] + include_dirs:
        path = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(os.path.join(root, path)):
            return path
    return None


def read_edges(root, modules, include_dirs):
    # module -> {reached module: first file#line making the edge}
    owner = {f: m for m, files in modules.items() for f in files}
    edges = {m: {} for m in modules}
    for module, files in modules.items():
        for path in files:
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for match in INCLUDE.finditer(text):
                target = resolve(root, path, match.group(1), include_dirs)
                other = owner.get(target)
                if other is None or other == module:
                    continue
                line = text.count("\n", 0, match.start()) + 1
                edges[module].setdefault(other, f"{path}:{line}")
    return edges


def components(edges):
    # Tarjan's algorithm, iterative: the graph is a few hundred modules but
    # its chains are deep enough to matter for Python's recursion limit.
    index, low, on_stack, stack, result = {}, {}, set(), [], []
    counter = 0
    for start in sorted(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                members = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    members.append(member)
                    if member == node:
                        break
                result.append(sorted(members))
    result.sort(key=lambda c: (-len(c), c[0]))
    return result


def reach(edges, start):
    seen, todo = set(), [start]
    while todo:
        for other in edges[todo.pop()]:
            if other not in seen and other != start:
                seen.add(other)
                todo.append(other)
    return sorted(seen)


def find_module(modules, name):
    if name in modules:
        return name
    matches = [m for m in modules if os.path.basename(m) == name]
    if len(matches) == 1:
        return matches[0]
    what = "names several modules: " + ", ".join(sorted(matches)) if matches else "is no module"
    sys.exit(f"module-graph: {name} {what}")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.join(here, "..", "Source", "Library"),
                        help="folder of the modules (default: the engine's Source/Library/)")
    parser.add_argument("--all", action="store_true", help="print single modules too")
    parser.add_argument("--reach", metavar="MODULE", help="print what MODULE reaches")
    parser.add_argument("--edges", metavar="MODULE", help="print MODULE's direct includes")
    args = parser.parse_args()

    root = os.path.abspath(args.root)
    if not os.path.isdir(root):
        sys.exit(f"module-graph: {args.root} is not a folder")
    modules = read_modules(root)
    # The library's one include folder is the root itself.
    include_dirs = ["."]
    edges = read_edges(root, modules, include_dirs)

    if args.edges:
        module = find_module(modules, args.edges)
        for other, where in sorted(edges[module].items()):
            print(f"{other}\t{where}")
        return
    if args.reach:
        module = find_module(modules, args.reach)
        reached = reach(edges, module)
        print(f"{module} reaches {len(reached)} of {len(modules) - 1} modules")
        for other in reached:
            print(f"  {other}")
        return

    comps = components(edges)
    shown = comps if args.all else [c for c in comps if len(c) > 1]
    print(f"{len(modules)} modules, {sum(len(e) for e in edges.values())} edges; "
          f"largest component: {len(comps[0]) if comps else 0} modules")
    for comp in shown:
        print(f"{len(comp)}: {' '.join(comp)}")


if __name__ == "__main__":
    main()
