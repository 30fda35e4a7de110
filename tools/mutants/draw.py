#!/usr/bin/env python3
"""Draws a sample of one-line faults by a fixed rule, for mutate.py.

Run by hand from the repository root:

    tools/mutants/draw.py --seed N [--exclude LIST]... PLAN > tools/mutants/<name>.txt

PLAN holds one module a line: `path count target tests` (the last two as in a
mutant list; several targets separated by commas). For each module the
candidate lines are the code lines with a relational operator written as a
binary operator (` < `, ` <= `, ` > `, ` >= `) or a whole-number step
(` + 1`, ` - 1`), leaving out comments, preprocessor lines, asserts and
every line a mutant of the --exclude lists changes. `count` candidates are
taken evenly spaced from an offset the seed chooses, and one operator on each
line is changed, chosen by the seed too: a relational operator moves its
boundary (< and <=, > and >= trade places), a step of 1 becomes 0 (dropped)
or 2. The sample is drawn without looking at what any test covers; the same
seed, plan and sources draw it again.

Each mutant's text is the changed line from its first non-blank character,
with the next lines appended until the text is found once in the file.
"""

import argparse
import os
import random
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mutate import ROOT, read_lists  # noqa: E402

RELATIONS = {" < ": " <= ", " <= ": " < ", " > ": " >= ", " >= ": " > "}
STEPS = (" + 1", " - 1")


def code_part(line):
    """The line without a trailing // comment and string literals' contents blanked."""
    out, quote, i = [], None, 0
    while i < len(line):
        ch = line[i]
        if quote:
            out.append(" " if ch != quote else ch)
            if ch == "\\":
                out.append(" ")
                i += 1
            elif ch == quote:
                quote = None
        elif ch in "\"'":
            quote = ch
            out.append(ch)
        elif line.startswith("//", i):
            break
        else:
            out.append(ch)
        i += 1
    return "".join(out)


def places(line):
    """(column, old, new) for every change the rule allows on a line."""
    code = code_part(line)
    found = []
    for old, new in RELATIONS.items():
        for m in re.finditer(re.escape(old), code):
            # Not a shift (<< >>), an arrow, nor a template's bracket.
            if old.strip() in ("<", ">") and (code[m.start() - 1:m.start()] in "<>-=" or
                                              code[m.end():m.end() + 1] in "<>="):
                continue
            found.append((m.start(), old, new))
    for old in STEPS:
        for m in re.finditer(re.escape(old) + r"(?![\w.])", code):
            found.append((m.start(), old, ""))
            found.append((m.start(), old, old[:-1] + "2"))
    return sorted(set(found))


def excluded_lines(lists):
    """{path: set of line numbers} changed by the mutants of the lists."""
    taken = {}
    for m in read_lists(lists):
        path = os.path.join(ROOT, m.file)
        try:
            text = open(path, encoding="utf-8").read()
        except OSError:
            continue
        at = text.find(m.old)
        if at < 0:
            continue
        first = text.count("\n", 0, at) + 1
        taken.setdefault(m.file, set()).update(range(first, first + m.old.count("\n") + 1))
    return taken


def candidates(path, skip):
    lines = open(os.path.join(ROOT, path), encoding="utf-8").read().split("\n")
    result = []
    for number, line in enumerate(lines, 1):
        text = line.strip()
        if number in skip or not text or text.startswith(("//", "#", "*", "/*", "static_assert", "assert")):
            continue
        found = places(line)
        if found:
            result.append((number, found))
    return lines, result


def unique_text(lines, number, column, old, new):
    """The (old, new) text of the change, long enough to be found once."""
    line = lines[number - 1]
    start = len(line) - len(line.lstrip())
    old_text = line[start:]
    new_text = line[start:column] + (new if new else "") + line[column + len(old):]
    whole = "\n".join(lines)
    extra = 0
    while whole.count(old_text) != 1 and number + extra < len(lines):
        extra += 1
        old_text += "\n" + lines[number - 1 + extra]
        new_text += "\n" + lines[number - 1 + extra]
    return old_text, new_text


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("plan")
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--exclude", action="append", default=[], help="a mutant list whose lines are left out (repeatable)")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    skip = excluded_lines(args.exclude)
    out = []
    for raw in open(args.plan, encoding="utf-8"):
        if not raw.strip() or raw.lstrip().startswith("#"):
            continue
        path, count, target, tests = raw.split()
        lines, found = candidates(path, skip.get(path, set()))
        count = min(int(count), len(found))
        if not count:
            continue
        step = len(found) / count
        offset = rng.random() * step
        for k in range(count):
            number, changes = found[int(offset + k * step)]
            column, old, new = changes[rng.randrange(len(changes))]
            old_text, new_text = unique_text(lines, number, column, old, new)
            what = "%s -> %s" % (old.strip(), new.strip() or "dropped")
            out.append("[%s:%d %s]" % (os.path.basename(path), number, what))
            out.append("file = %s" % path)
            out.append("target = %s" % target)
            out.append("tests = %s" % tests)
            out.extend("- " + t for t in old_text.split("\n"))
            out.extend("+ " + t for t in new_text.split("\n"))
            out.append("")
    sys.stdout.write("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
