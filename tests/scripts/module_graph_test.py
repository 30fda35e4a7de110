#!/usr/bin/env python3
"""scripts/module-graph.py on a small tree: which include makes an edge,
where an include resolves, the knots it prints and what a module reaches."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "module-graph.py")

# A reaches B, B reaches C, C's header reaches A back: one knot of three.
# D (a lone source) and E (a lone header) hang off it; Sub/F includes a B.h
# of its own folder, which shadows the root's.
TREE = {
    "A.h": "#pragma once\n",
    "A.cpp": '#include "A.h"\n#include "B.h"\n#include <vector>\n',
    "B.h": "#pragma once\n",
    "B.cpp": '#include "B.h"\n  #  include "C.h"\n',
    "C.h": '#pragma once\n#include "A.h"\n#include "E.h"\n',
    "C.cpp": '#include "C.h"\n// #include "D.h" is a comment, not an include\n#include "Missing.h"\n',
    "D.cpp": '#include "A.h"\n',
    "E.h": "#pragma once\n",
    "Sub/F.cpp": '#include "B.h"\n#include "E.h"\n',
    "Sub/B.h": "#pragma once\n",
}


def run(root, *args):
    result = subprocess.run([sys.executable, TOOL, "--root", root, *args], capture_output=True, text=True)
    return result.returncode, result.stdout, result.stderr


class ModuleGraph(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.root = cls.dir.name
        for path, text in TREE.items():
            os.makedirs(os.path.dirname(os.path.join(cls.root, path)), exist_ok=True)
            with open(os.path.join(cls.root, path), "w") as f:
                f.write(text)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_knots_largest_first(self):
        code, out, _ = run(self.root)
        self.assertEqual(0, code)
        lines = out.splitlines()
        self.assertEqual("7 modules, 7 edges; largest component: 3 modules", lines[0])
        self.assertEqual(["3: A B C"], lines[1:])

    def test_edges_name_the_including_line(self):
        cases = [
            ("A", ["B\tA.cpp:2"]),
            ("B", ["C\tB.cpp:2"]),  # indented directive
            ("C", ["A\tC.h:2", "E\tC.h:3"]),  # not the commented D, not the missing header
            # Beside the including file first, then the root.
            ("Sub/F", ["E\tSub/F.cpp:2", "Sub/B\tSub/F.cpp:1"]),
        ]
        for module, edges in cases:
            code, out, _ = run(self.root, "--edges", module)
            self.assertEqual(0, code, module)
            self.assertEqual(edges, out.splitlines(), module)

    def test_reach_follows_edges_through(self):
        code, out, _ = run(self.root, "--reach", "D")
        self.assertEqual(0, code)
        self.assertEqual(["D reaches 4 of 6 modules", "  A", "  B", "  C", "  E"], out.splitlines())

    def test_module_names(self):
        # A bare stem names the one module of that stem in any folder; a full
        # name wins over a folder's module of the same stem.
        for name, first in [("F", "Sub/F reaches 2 of 6 modules"), ("B", "B reaches 3 of 6 modules")]:
            code, out, err = run(self.root, "--reach", name)
            self.assertEqual(0, code, err)
            self.assertEqual(first, out.splitlines()[0], name)
        code, out, err = run(self.root, "--reach", "Nope")
        self.assertNotEqual(0, code)
        self.assertIn("Nope is no module", err)

class EngineKnots(unittest.TestCase):
    # The engine's own tree: an include that ties modules into a knot of more
    # than five fails here, naming the knot, before it spreads.
    LARGEST = 5

    def test_no_knot_larger_than_five(self):
        code, out, err = run(os.path.join(os.path.dirname(TOOL), "..", "Source", "Library"))
        self.assertEqual(0, code, err)
        lines = out.splitlines()
        largest = int(lines[0].rsplit(":", 1)[1].split()[0])
        self.assertLessEqual(largest, self.LARGEST, "\n".join(lines[1:]))

if __name__ == "__main__":
    unittest.main()
