#!/usr/bin/env python3
"""Makes the test stand-ins of the Live2D core library from the engine's one
list of its 36 entry points (Source/Library/Live2D/RzLive2DCoreNames.h): DLLs
whose exports are stubs returning 0, each "Live2DCubismCore.dll" in a folder
of its own, named after the variant:

  full_plain             every plain name
  plain_without_NN       every plain name but entry NN (2..36)
  decorated_only         every decorated name
  decorated_without_NN   every decorated name but entry NN (1..36)
  neither_1              plain and decorated names, entry 1 in neither form
  not_pe                 a text file, not a program file

  make_stand_ins.py <names header> <mingw C compiler> <output folder>
"""
import os
import re
import subprocess
import sys


def entries(header):
    rows = re.findall(r'X\((\d+), (\w+), "([^"]+)"', open(header, encoding="utf-8").read())
    if len(rows) != 36 or [int(n) for n, _, _ in rows] != list(range(1, 37)):
        sys.exit("make_stand_ins: expected entries 1..36 in " + header)
    return [(name, decorated) for _, name, decorated in rows]


def variants(table):
    plain = [name for name, _ in table]
    decorated = [name for _, name in table]
    yield "full_plain", plain
    for n in range(2, 37):
        yield "plain_without_%02d" % n, plain[: n - 1] + plain[n:]
    yield "decorated_only", decorated
    for n in range(1, 37):
        yield "decorated_without_%02d" % n, decorated[: n - 1] + decorated[n:]
    yield "neither_1", plain[1:] + decorated[1:]


def main():
    header, compiler, out = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    stub_c = os.path.join(out, "stub.c")
    with open(stub_c, "w") as f:
        # No C runtime: the entry point is the stub's own.
        f.write("int __stdcall DllMainCRTStartup(void* a, unsigned b, void* c) { return 1; }\n"
                "int stub(void) { return 0; }\n")
    stub_o = os.path.join(out, "stub.o")
    subprocess.run([compiler, "-O1", "-c", stub_c, "-o", stub_o], check=True)
    for folder, names in variants(entries(header)):
        path = os.path.join(out, folder)
        os.makedirs(path, exist_ok=True)
        definition = os.path.join(path, "exports.def")
        with open(definition, "w") as f:
            f.write("LIBRARY Live2DCubismCore.dll\nEXPORTS\n")
            f.writelines('  "%s" = stub\n' % name for name in names)
        subprocess.run([compiler, "-shared", "-nostdlib", "-e", "DllMainCRTStartup", stub_o, definition, "-o",
                        os.path.join(path, "Live2DCubismCore.dll")], check=True)
    os.makedirs(os.path.join(out, "not_pe"), exist_ok=True)
    with open(os.path.join(out, "not_pe", "Live2DCubismCore.dll"), "w") as f:
        f.write("not a program file\n")


if __name__ == "__main__":
    main()
