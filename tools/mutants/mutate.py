#!/usr/bin/env python3
"""One-line faults on outside-data bounds, one at a time, against the host tests.

Run by hand (never by CTest), from the repository root, after the host tree is
built (scripts/build.sh --host):

    tools/mutants/mutate.py [--cpus 2,3] [--only TEXT] [--list] [LIST ...]

For each mutant of the lists (default: every *.txt beside this script) it
writes the one-line change into the source, rebuilds the host tree's test
executable that holds the module, runs the named host tests and restores the
source. It prints a table (file:line, mutation, the first tests that failed or
SURVIVED) and the kill rate. A mutant that does not compile, or whose build
does not end (a tool built from the module, such as the archive packer that
makes the test fixtures, looping on it), is listed as such and left out of
the rate.

The tree is never left changed: the original of the file being mutated is also
kept in build/host/mutants/, and every run (also after a kill -9) first puts
back what a journal there names; SIGINT, SIGTERM and SIGHUP restore before
exiting. A run refuses to start while a file it would change differs from
git's HEAD (a leftover mutant the journal no longer names, or work not yet
committed), and checks them again at the end. The touched targets are built
again from the restored sources, so the build tree holds no mutated object
either.

List format (blank lines and lines starting with # between records are free):

    [short name of the fault]
    file = path from the repository root
    target = host build target holding the module (a test executable; several
             separated by commas when more than one runs it)
    tests = CTest regular expression of the tests to run
    - exact text of the line part to change (found exactly once in the file)
    + its replacement
    (more "- " and "+ " lines continue them over the next lines of the source,
    for a change whose text alone is not unique)
"""

import argparse
import fcntl
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
HOST = os.path.join(ROOT, "build", "host")
STATE = os.path.join(HOST, "mutants")
JOURNAL = os.path.join(STATE, "journal.json")


class Mutant:
    def __init__(self, name, origin):
        self.name = name
        self.origin = origin
        self.file = self.target = self.tests = None
        self.old = self.new = None

    def check(self):
        missing = [k for k in ("file", "target", "tests", "old", "new") if getattr(self, k) is None]
        if missing:
            raise SystemExit("%s: [%s] lacks %s" % (self.origin, self.name, ", ".join(missing)))


def read_lists(paths):
    mutants = []
    for path in paths:
        current = None
        with open(path, encoding="utf-8") as f:
            for number, raw in enumerate(f, 1):
                line = raw.rstrip("\n")
                origin = "%s:%d" % (os.path.relpath(path, ROOT), number)
                if line.startswith("["):
                    if current:
                        current.check()
                    current = Mutant(line.strip()[1:-1], origin)
                    mutants.append(current)
                elif not line.strip() or line.lstrip().startswith("#"):
                    continue
                elif current is None:
                    raise SystemExit("%s: text before the first [name]" % origin)
                elif line.startswith("- "):
                    current.old = line[2:] if current.old is None else current.old + "\n" + line[2:]
                elif line.startswith("+ "):
                    current.new = line[2:] if current.new is None else current.new + "\n" + line[2:]
                elif "=" in line:
                    key, value = (part.strip() for part in line.split("=", 1))
                    if key not in ("file", "target", "tests"):
                        raise SystemExit("%s: unknown key %s" % (origin, key))
                    setattr(current, key, value)
                else:
                    raise SystemExit("%s: cannot read %r" % (origin, line))
        if current:
            current.check()
    return mutants


# ---- Keeping the tree unchanged ----

def restore_from_journal():
    if not os.path.exists(JOURNAL):
        return
    with open(JOURNAL) as f:
        entry = json.load(f)
    shutil.copyfile(entry["backup"], entry["file"])
    os.utime(entry["file"])  # newer than any object built from the mutant
    os.remove(JOURNAL)
    print("restored %s from an interrupted run" % os.path.relpath(entry["file"], ROOT), flush=True)


def changed_files(paths):
    """The paths among these that differ from git's HEAD."""
    code = subprocess.run(["git", "diff", "--name-only", "HEAD", "--"] + sorted(set(paths)), cwd=ROOT,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if code.returncode != 0:
        raise SystemExit("git diff failed:\n" + code.stdout)
    return code.stdout.split()


def write_mutant(path, text):
    backup = os.path.join(STATE, os.path.basename(path) + ".orig")
    shutil.copyfile(path, backup)
    with open(JOURNAL + ".tmp", "w") as f:
        json.dump({"file": path, "backup": backup}, f)
    os.replace(JOURNAL + ".tmp", JOURNAL)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


# The build or test command running now, in a session of its own so that it
# and everything it started can be ended together.
CHILD = None


def end_child():
    if CHILD and CHILD.poll() is None:
        try:
            os.killpg(CHILD.pid, signal.SIGTERM)
            CHILD.wait(timeout=30)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            os.killpg(CHILD.pid, signal.SIGKILL)


def on_signal(number, _frame):
    end_child()
    restore_from_journal()
    print("\ninterrupted (signal %d); sources restored" % number, file=sys.stderr, flush=True)
    os._exit(128 + number)


# ---- Running ----

def run(command, cpus, timeout=None):
    global CHILD
    if cpus:
        command = ["taskset", "-c", cpus] + command
    CHILD = subprocess.Popen(command, cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             start_new_session=True)
    try:
        output, _ = CHILD.communicate(timeout=timeout)
        return CHILD.returncode, output
    except subprocess.TimeoutExpired:
        end_child()
        return None, CHILD.communicate()[0]
    finally:
        CHILD = None


def build(target, cpus, jobs, timeout=None):
    return run(["cmake", "--build", HOST, "--target"] + target.split(",") + ["-j", str(jobs)], cpus, timeout)


def failed_tests(output):
    names = []
    after = False
    for line in output.splitlines():
        if "The following tests FAILED" in line:
            after = True
        elif after:
            m = re.match(r"\s*\d+ - (\S+)", line)
            if m:
                names.append(m.group(1))
    return names


def test(regex, cpus, jobs, timeout):
    code, output = run(["ctest", "--test-dir", HOST, "-R", regex, "-LE", "exhaustive", "-j", str(jobs),
                        "--timeout", str(timeout), "--output-on-failure"], cpus, timeout=timeout * 4)
    if code == 0:
        return []
    if code is None:
        return ["(tests still running after %d s)" % (timeout * 4)]
    names = failed_tests(output)
    if not names and "No tests were found" in output:
        raise SystemExit("no tests match %r" % regex)
    return names or ["(ctest exit %d)" % code]


# Verdicts of mutants left out of the rate.
NOT_BUILT = ("does not compile", "build does not end")


def line_of(text, position):
    return text.count("\n", 0, position) + 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("lists", nargs="*", help="mutant lists (default: tools/mutants/*.txt)")
    parser.add_argument("--cpus", default="2,3", help="CPUs for builds and tests (taskset -c); '' for all")
    parser.add_argument("--jobs", type=int, default=2, help="parallel build and test jobs")
    parser.add_argument("--timeout", type=int, default=300, help="seconds per test")
    parser.add_argument("--build-timeout", type=int, default=600, help="seconds for building a mutant")
    parser.add_argument("--only", help="run the mutants whose name or file contains this text")
    parser.add_argument("--list", action="store_true", help="print the mutants and stop")
    args = parser.parse_args()

    lists = args.lists or sorted(os.path.join(HERE, n) for n in os.listdir(HERE) if n.endswith(".txt"))
    mutants = read_lists(lists)
    if args.only:
        mutants = [m for m in mutants if args.only in m.name or args.only in m.file]

    os.makedirs(STATE, exist_ok=True)
    # One run at a time: a second would put back the first one's mutant.
    lock = open(os.path.join(STATE, "lock"), "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        raise SystemExit("another mutation run is going on in this tree")
    restore_from_journal()
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, on_signal)

    # Mutants are written over HEAD's text and the originals put back from it,
    # so a source changed beforehand would be taken as the original.
    files = [m.file for m in mutants]
    changed = changed_files(files)
    if changed:
        raise SystemExit("these sources differ from HEAD; commit or restore them first:\n  " +
                         "\n  ".join(changed))

    # Every mutant must name a unique place in an unchanged source.
    planned = []
    for m in mutants:
        path = os.path.join(ROOT, m.file)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        count = text.count(m.old)
        if count != 1:
            raise SystemExit("%s: [%s] text found %d times in %s" % (m.origin, m.name, count, m.file))
        at = text.index(m.old)
        planned.append((m, path, text, "%s:%d" % (m.file, line_of(text, at)), at))
    if args.list:
        for m, _, _, where, _ in planned:
            print("%-48s %s" % (where, m.name))
        return 0

    if not os.path.exists(os.path.join(HOST, "build.ninja")):
        raise SystemExit("build the host tree first (scripts/build.sh --host)")
    targets = sorted({m.target for m in mutants})
    for target in targets:
        code, output = build(target, args.cpus, args.jobs)
        if code != 0:
            raise SystemExit("the unchanged tree does not build %s:\n%s" % (target, output[-3000:]))

    rows = []
    started = time.time()
    try:
        for index, (m, path, text, where, at) in enumerate(planned, 1):
            write_mutant(path, text[:at] + m.new + text[at + len(m.old):])
            try:
                code, output = build(m.target, args.cpus, args.jobs, args.build_timeout)
                if code is None:
                    verdict = NOT_BUILT[1]
                elif code != 0:
                    verdict = NOT_BUILT[0]
                else:
                    failed = test(m.tests, args.cpus, args.jobs, args.timeout)
                    verdict = ", ".join(failed[:3]) + (" (+%d)" % (len(failed) - 3) if len(failed) > 3 else "") \
                        if failed else "SURVIVED"
            finally:
                restore_from_journal_quiet(path, text)
            rows.append((where, m.name, verdict))
            print("[%d/%d] %-44s %-52s %s" % (index, len(planned), where, m.name, verdict), flush=True)
    finally:
        for target in targets:
            build(target, args.cpus, args.jobs)
        changed = changed_files(files)
        if changed:
            print("ERROR: left changed after the run: " + ", ".join(changed), file=sys.stderr, flush=True)

    valid = [r for r in rows if r[2] not in NOT_BUILT]
    survived = [r for r in valid if r[2] == "SURVIVED"]
    print()
    print("| file:line | mutation | caught by |")
    print("|---|---|---|")
    for where, name, verdict in rows:
        print("| %s | %s | %s |" % (where, name, verdict))
    print()
    caught = len(valid) - len(survived)
    rate = 100.0 * caught / len(valid) if valid else 0.0
    print("caught %d of %d (%.1f %%), %d not built, %.0f s" % (caught, len(valid), rate,
                                                                     len(rows) - len(valid), time.time() - started))
    for where, name, _ in survived:
        print("SURVIVED: %s %s" % (where, name))
    return 0


def restore_from_journal_quiet(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.utime(path)
    if os.path.exists(JOURNAL):
        os.remove(JOURNAL)


if __name__ == "__main__":
    sys.exit(main())
