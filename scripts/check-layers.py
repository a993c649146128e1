#!/usr/bin/env python3
"""check-layers.py - the layering of the tree, as the compiler and the
linker see it.

  check-layers.py includes LAYERS COMPILE_COMMANDS [--root DIR] [--jobs N]
  check-layers.py symbols LAYERS UNITS

LAYERS is the table of the tree's layers that the build writes
(<build>/quindel-layers.txt, from src/units.cmake), top to bottom, one line
a layer or an interface:

  layer NAME RANK free|any|INTERFACE FOLDER...
  interface NAME HEADER...

RANK 1 is the top. A file of a layer may include files of its own layer and
of the layers below it. "free" (the tests, the benchmarks) may include
anything; INTERFACE (the tools, the companions) may include of src/ only the
headers of that interface (paths relative to src/).

includes: runs every compile command of COMPILE_COMMANDS (the build's
compile_commands.json) again as the preprocessor alone with -H, which prints
each header the compiler opened, nested under the file that included it.
Paths are made absolute with links and ".." resolved, so the check sees
what was included however it was written: a relative path, a macro, angle
brackets, a directive split by a comment or a line continuation, any file
name. Every file under the root (--root, default the parent of this
script's folder) outside the build folder must lie in a layer's folder.

symbols: UNITS lists the object files of each unit ("unit NAME LAYER
OBJECT..."). A unit's undefined symbol that a unit of a layer above it
defines is an upward call; the ones the table allows ("upward SYMBOL", the
demangled name) pass.

Prints each violation and exits 1 when there is one.
"""
import argparse
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys


class Layers:
    def __init__(self, path, root):
        self.root = os.path.realpath(root)
        self.layers = []  # (name, rank, rule, [absolute folders])
        self.interfaces = {}
        self.upward = set()
        with open(path, encoding="utf-8") as f:
            for line in f:
                words = line.split()
                if not words or words[0].startswith("#"):
                    continue
                if words[0] == "layer":
                    name, rank, rule = words[1], int(words[2]), words[3]
                    folders = [os.path.join(self.root, w.rstrip("/")) for w in words[4:]]
                    self.layers.append((name, rank, rule, folders))
                elif words[0] == "interface":
                    self.interfaces[words[1]] = set(words[2:])
                elif words[0] == "upward":
                    self.upward.add(line.split(None, 1)[1].strip())
        self.src = os.path.join(self.root, "src")

    def of(self, path):
        """The layer of an absolute path: its deepest folder's, or None."""
        best, found = -1, None
        for layer in self.layers:
            for folder in layer[3]:
                if (path + "/").startswith(folder + "/") and len(folder) > best:
                    best, found = len(folder), layer
        return found

    def rel(self, path):
        return os.path.relpath(path, self.root)


def preprocess(entry):
    """The (includer, included) pairs of one compile command, by -H, and
    the compiler's messages when it failed (the pairs up to the failure)."""
    directory = entry["directory"]
    args = entry.get("arguments") or shlex.split(entry["command"])
    out, skip = [], False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD"):
            continue
        out.append(arg)
    out += ["-E", "-H", "-o", os.devnull]
    run = subprocess.run(out, cwd=directory, capture_output=True, text=True)
    source = os.path.realpath(os.path.join(directory, entry["file"]))
    stack, pairs, errors = [source], [], []
    for line in run.stderr.splitlines():
        dots = len(line) - len(line.lstrip("."))
        if dots == 0 or not line[dots:].startswith(" "):
            errors.append(line)
            continue
        header = os.path.realpath(os.path.join(directory, line[dots + 1 :]))
        del stack[dots:]
        pairs.append((stack[-1], header))
        stack.append(header)
    return source, pairs, "\n".join(errors) if run.returncode != 0 else ""


def check_includes(layers, commands, build, jobs):
    with open(commands, encoding="utf-8") as f:
        entries = json.load(f)
    build = os.path.realpath(build)

    def inside(path):
        return (path + "/").startswith(layers.root + "/") and not (path + "/").startswith(
            build + "/"
        )

    entries = [
        e for e in entries if inside(os.path.realpath(os.path.join(e["directory"], e["file"])))
    ]
    problems = set()
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, pairs, error in pool.map(preprocess, entries):
            if error:
                problems.add(f"{layers.rel(source)}: does not preprocess:\n{error.rstrip()}")
            if layers.of(source) is None:
                problems.add(f"{layers.rel(source)} lies in no layer")
            for includer, header in pairs:
                if not inside(header) or not inside(includer):
                    continue
                problem = judge(layers, includer, header)
                if problem:
                    problems.add(problem)
    return sorted(problems)


def judge(layers, includer, header):
    mine, theirs = layers.of(includer), layers.of(header)
    what = f"{layers.rel(includer)} includes {layers.rel(header)}"
    if theirs is None:
        return f"{what}, which lies in no layer"
    if mine is None:
        return f"{what}, but {layers.rel(includer)} lies in no layer"
    name, rank, rule, _ = mine
    if rule == "free":
        return None
    if theirs[1] < rank:
        return f"{what}: {theirs[0]} lies above {name}"
    if rule != "any" and (header + "/").startswith(layers.src + "/"):
        allowed = layers.interfaces.get(rule, set())
        if os.path.relpath(header, layers.src) not in allowed:
            return f"{what}: {name} sees of src/ only {rule}"
    return None


def symbols(obj):
    """(defined, undefined) symbol names of an object file, from nm."""
    run = subprocess.run(["nm", "-P", obj], capture_output=True, text=True, check=True)
    defined, undefined = set(), set()
    for line in run.stdout.splitlines():
        words = line.split()
        if len(words) < 2:
            continue
        name, kind = words[0], words[1]
        if kind == "U":
            undefined.add(name)
        elif kind.isupper() and kind not in ("W", "V"):
            defined.add(name)
    return defined, undefined


def demangle(names):
    if not names:
        return {}
    run = subprocess.run(
        ["c++filt"], input="\n".join(names) + "\n", capture_output=True, text=True, check=True
    )
    return dict(zip(names, run.stdout.splitlines()))


def check_symbols(layers, units_file):
    rank = {layer[0]: layer[1] for layer in layers.layers}
    units = []  # (name, layer, defined, undefined)
    with open(units_file, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if len(words) < 3 or words[0] != "unit":
                continue
            defined, undefined = set(), set()
            for obj in words[3:]:
                d, u = symbols(obj)
                defined |= d
                undefined |= u
            units.append((words[1], words[2], defined, undefined - defined))
    calls = []  # (caller, callee, symbol)
    for caller, low, _, undefined in units:
        for callee, high, defined, _ in units:
            if rank[high] < rank[low]:
                for symbol in sorted(undefined & defined):
                    calls.append((caller, low, callee, high, symbol))
    names = demangle(sorted({c[4] for c in calls}))
    problems = []
    for caller, low, callee, high, symbol in calls:
        name = names.get(symbol, symbol)
        if name not in layers.upward:
            problems.append(f"{caller} ({low}) calls {name}, defined by {callee} ({high}) above it")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="mode", required=True)
    inc = sub.add_parser("includes")
    inc.add_argument("layers")
    inc.add_argument("commands")
    inc.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    inc.add_argument("--jobs", type=int, default=4)
    sym = sub.add_parser("symbols")
    sym.add_argument("layers")
    sym.add_argument("units")
    sym.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    args = parser.parse_args()
    layers = Layers(args.layers, args.root)
    if args.mode == "includes":
        build = os.path.dirname(os.path.realpath(args.commands))
        problems = check_includes(layers, args.commands, build, args.jobs)
    else:
        problems = check_symbols(layers, args.units)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
