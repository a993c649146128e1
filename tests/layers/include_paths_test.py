#!/usr/bin/env python3
"""include_paths_test.py COMPILE_COMMANDS - the build's include paths hide
what lies above a file's layer.

For one file of each kind (a library layer, a companion, a tool), a line
that includes a header is preprocessed with that file's own compile command
from the build: headers of its layer, of the layers below and of its
declared interface resolve; one above, or outside the interface, does not.
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile
import unittest

COMMANDS = sys.argv[1]
del sys.argv[1]

# (a file whose compile command is used, a header, whether it resolves)
CASES = [
    ("src/pipeline/framer.cpp", "pipeline/delivery.h", True),
    ("src/pipeline/framer.cpp", "base/host_files.h", True),
    ("src/pipeline/framer.cpp", "state/capture_state.h", True),
    ("src/pipeline/framer.cpp", "quindel.h", True),
    ("src/pipeline/framer.cpp", "capture/soundcard.h", False),
    ("src/pipeline/framer.cpp", "control/worker.h", False),
    ("src/base/dump_file.cpp", "pipeline/framer.h", False),
    ("src/state/capture_state.cpp", "base/host_files.h", False),
    ("src/platform/posix/clock.cpp", "state/capture_state.h", False),
    ("src/platform/posix/clock.cpp", "platform/posix/faults.h", True),
    ("companions/encoder/encoder_library.cpp", "extern/encoder.h", True),
    ("companions/encoder/encoder_library.cpp", "platform/audio_format.h", True),
    ("companions/encoder/encoder_library.cpp", "platform/posix/faults.h", False),
    ("companions/encoder/encoder_library.cpp", "state/capture_state.h", False),
    ("companions/encoder/encoder_library.cpp", "control/worker.h", False),
    ("tools/sim-capture/capture_run.cpp", "state/capture_counters.h", True),
    ("tools/sim-capture/capture_run.cpp", "platform/sim/sim_control.h", True),
    ("tools/sim-capture/capture_run.cpp", "control/settings.h", True),
    ("tools/sim-capture/capture_run.cpp", "control/worker.h", False),
    ("tools/sim-capture/capture_run.cpp", "base/host_files.h", False),
    ("tools/quindel-capture/capture_session.cpp", "pipeline/framer.h", False),
]


def command_for(entries, path):
    for entry in entries:
        if os.path.realpath(os.path.join(entry["directory"], entry["file"])).endswith("/" + path):
            return entry
    raise LookupError(path)


def resolves(entry, header):
    """Whether #include "header" preprocesses with entry's flags."""
    args = entry.get("arguments") or shlex.split(entry["command"])
    out, skip = [], False
    for arg in args:
        if skip:
            skip = False
        elif arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif arg == "-c" or arg == entry["file"] or arg.endswith((".cpp", ".cc", ".c")):
            continue
        else:
            out.append(arg)
    with tempfile.TemporaryDirectory() as folder:
        probe = os.path.join(folder, "probe.cpp")
        with open(probe, "w", encoding="utf-8") as f:
            f.write(f'#include "{header}"\n')
        run = subprocess.run(
            out + ["-E", "-o", os.devnull, probe], cwd=entry["directory"], capture_output=True
        )
    return run.returncode == 0


class IncludePaths(unittest.TestCase):
    def test_each_file_sees_its_layer_and_below_only(self):
        with open(COMMANDS, encoding="utf-8") as f:
            entries = json.load(f)
        for path, header, expected in CASES:
            with self.subTest(file=path, header=header):
                self.assertEqual(resolves(command_for(entries, path), header), expected)


if __name__ == "__main__":
    unittest.main()
