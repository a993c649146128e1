#!/usr/bin/env python3
"""planted_faults_test.py CHECK LAYERS CXX - the layering check on a small
tree of its own making, with the project's table of layers.

The tree is compiled with one flat include path (src/ and include/ for
every file, as if the build did not hide the layers), so that only the
check stands between an upward include and the build. The clean tree must
pass; each planted fault must fail with its message. The link check runs
on objects compiled here: an upward call fails, the error stop and a
downward call pass.
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

CHECK, LAYERS, CXX = sys.argv[1:4]
del sys.argv[1:4]

# The clean tree: a file of each kind of layer, including only downward
# and within the declared interfaces.
CLEAN = {
    "include/quindel.h": "#pragma once\nint QuindelApi();\n",
    "src/control/worker.h": "#pragma once\nint ControlWorker();\n",
    "src/control/settings.h": "#pragma once\n#define KEY \"k\"\n",
    "src/control/worker.cpp": '#include "control/worker.h"\n#include "base/host_files.h"\n'
    "int ControlWorker() { return HostFiles(); }\n",
    "src/base/host_files.h": '#pragma once\n#include "state/capture_state.h"\nint HostFiles();\n',
    "src/base/dump_file.cpp": '#include "base/host_files.h"\n#include "quindel.h"\n'
    "int HostFiles() { return 0; }\n",
    "src/state/capture_state.h": '#pragma once\n#include "extern/encoder.h"\n'
    '#include "platform/platform.h"\n',
    "src/extern/encoder.h": "#pragma once\nint ENCODER_Open();\n",
    "src/platform/platform.h": "#pragma once\nint PlatNow();\n",
    "src/platform/posix/clock.cpp": '#include "platform/platform.h"\nint PlatNow() { return 1; }\n',
    "companions/encoder/encoder_library.cpp": '#include "extern/encoder.h"\n'
    '#include "platform/platform.h"\n#include "quindel.h"\nint ENCODER_Open() { return 0; }\n',
    "tools/host/main.cpp": '#include "control/settings.h"\n#include "extern/encoder.h"\n'
    "int main() { return 0; }\n",
    "tests/base/dump_test.cpp": '#include "control/worker.h"\n#include "base/host_files.h"\n'
    "int Test() { return ControlWorker(); }\n",
}

UP = "src/base/dump_file.cpp includes src/control/worker.h: control lies above base"
DUMP = CLEAN["src/base/dump_file.cpp"]

# Each fault: the files it adds or replaces, and a line the check must print.
FAULTS = [
    ("a relative path", {"src/base/dump_file.cpp": DUMP + '#include "../control/worker.h"\n'}, UP),
    (
        "an include through a macro",
        {"src/base/dump_file.cpp": DUMP + '#define UP "control/worker.h"\n#include UP\n'},
        UP,
    ),
    ("angle brackets", {"src/base/dump_file.cpp": DUMP + "#include <control/worker.h>\n"}, UP),
    (
        "a directive split by a comment",
        {"src/base/dump_file.cpp": DUMP + '# /* the worker */ include "control/worker.h"\n'},
        UP,
    ),
    (
        "a directive split by a line continuation",
        {"src/base/dump_file.cpp": DUMP + '#include \\\n  "control/worker.h"\n'},
        UP,
    ),
    (
        "a header in a folder of no layer",
        {
            "src/misc/bridge.h": '#pragma once\n#include "control/worker.h"\n',
            "src/base/dump_file.cpp": DUMP + '#include "misc/bridge.h"\n',
        },
        "src/base/dump_file.cpp includes src/misc/bridge.h, which lies in no layer",
    ),
    (
        "a source in a folder of no layer",
        {"src/misc/bridge.cpp": '#include "control/worker.h"\n'},
        "src/misc/bridge.cpp lies in no layer",
    ),
    (
        "a .cc source",
        {"src/base/log_file.cc": '#include "control/worker.h"\n'},
        "src/base/log_file.cc includes src/control/worker.h: control lies above base",
    ),
    (
        "a .hpp header",
        {
            "src/base/log.hpp": '#pragma once\n#include "control/worker.h"\n',
            "src/base/dump_file.cpp": DUMP + '#include "base/log.hpp"\n',
        },
        "src/base/log.hpp includes src/control/worker.h: control lies above base",
    ),
    (
        "an .inc fragment",
        {
            "src/base/rows.inc": '#include "control/worker.h"\n',
            "src/base/dump_file.cpp": DUMP + '#include "rows.inc"\n',
        },
        "src/base/rows.inc includes src/control/worker.h: control lies above base",
    ),
    (
        "a companion reaching ../../src/",
        {
            "companions/encoder/encoder_library.cpp": CLEAN["companions/encoder/encoder_library.cpp"]
            + '#include "../../src/control/worker.h"\n'
        },
        "companions/encoder/encoder_library.cpp includes src/control/worker.h: "
        "control lies above companions",
    ),
    (
        "a companion outside its declared interface",
        {
            "companions/encoder/encoder_library.cpp": CLEAN["companions/encoder/encoder_library.cpp"]
            + '#include "../../src/platform/posix/clock.h"\n',
            "src/platform/posix/clock.h": "#pragma once\n",
        },
        "companions/encoder/encoder_library.cpp includes src/platform/posix/clock.h: "
        "companions sees of src/ only quindel_outside_interface",
    ),
    (
        "a tool outside its declared interface",
        {"tools/host/main.cpp": '#include "base/host_files.h"\nint main() { return 0; }\n'},
        "tools/host/main.cpp includes src/base/host_files.h: "
        "tools sees of src/ only quindel_host_interface",
    ),
]


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def compile_commands(root):
    """A flat compile command for every source of the tree."""
    build = os.path.join(root, "build")
    os.makedirs(build, exist_ok=True)
    entries = []
    for folder, _, names in os.walk(root):
        for name in names:
            if name.endswith((".cpp", ".cc")):
                source = os.path.join(folder, name)
                command = [CXX, "-std=c++20", f"-I{root}/src", f"-I{root}/include"]
                command += ["-o", os.path.join(build, name + ".o"), "-c", source]
                entries.append({"directory": build, "arguments": command, "file": source})
    path = os.path.join(build, "compile_commands.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(entries, f)
    return path


def run_includes(files):
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, files)
        commands = compile_commands(root)
        run = subprocess.run(
            [sys.executable, CHECK, "includes", LAYERS, commands, "--root", root],
            capture_output=True,
            text=True,
        )
        return run.returncode, run.stdout + run.stderr


class IncludeCheck(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, out = run_includes(CLEAN)
        self.assertEqual(code, 0, out)

    def test_each_planted_include_fails(self):
        for kind, files, expected in FAULTS:
            with self.subTest(kind=kind):
                code, out = run_includes({**CLEAN, **files})
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out.splitlines())


# Objects for the link check: which layer each is in, and what it holds.
OBJECTS = {
    "control": ("control", "int RequestErrorStop() { return 1; }\nint ControlWorker() { return 2; }\n"
                "int HostFiles();\nint Run() { return HostFiles(); }\n"),
    "dump": ("base", "int HostFiles() { return 0; }\n"),
}

CALLS = [
    ("the error stop", "int RequestErrorStop();\nint Stop() { return RequestErrorStop(); }\n", None),
    ("a call within its layer", "int HostFiles();\nint Dump() { return HostFiles(); }\n", None),
    (
        "an upward call",
        "int ControlWorker();\nint Peek() { return ControlWorker(); }\n",
        "log (base) calls ControlWorker(), defined by control (control) above it",
    ),
]


class SymbolCheck(unittest.TestCase):
    def test_only_the_error_stop_goes_up(self):
        for kind, source, expected in CALLS:
            with self.subTest(kind=kind), tempfile.TemporaryDirectory() as build:
                units = []
                for name, (layer, text) in {**OBJECTS, "log": ("base", source)}.items():
                    cpp, obj = os.path.join(build, name + ".cpp"), os.path.join(build, name + ".o")
                    with open(cpp, "w", encoding="utf-8") as f:
                        f.write(text)
                    subprocess.run([CXX, "-c", cpp, "-o", obj], check=True)
                    units.append(f"unit {name} {layer} {obj}\n")
                units_file = os.path.join(build, "units.txt")
                with open(units_file, "w", encoding="utf-8") as f:
                    f.writelines(units)
                run = subprocess.run(
                    [sys.executable, CHECK, "symbols", LAYERS, units_file],
                    capture_output=True,
                    text=True,
                )
                if expected is None:
                    self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                else:
                    self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                    self.assertEqual(run.stdout.splitlines(), [expected])


if __name__ == "__main__":
    unittest.main()
