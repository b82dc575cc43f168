#!/usr/bin/env python3
"""Checks every #include of the engine folders against the layer map.

The map is docs/layers.md: its table of layers says which folders each engine
folder may include, and its table of allowed exceptions lists the few edges
outside that order, each with its reason. An include the map does not allow
fails the check with the file and line; so does an exception that no include
uses any more, so that the list only ever shrinks.

    check_layers.py [repository root]        check the tree (status 1 on a fault)
    check_layers.py --count [root]           also print the includes per folder edge
"""

import fnmatch
import os
import re
import sys

MAP_FILE = os.path.join("docs", "layers.md")

# A table row of the map: "| cell | cell | ... |".
ROW = re.compile(r"^\|(.+)\|\s*$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# The top-level folders that are not engine code: the engine may include none
# of them.
OUTSIDE = ("app", "tests", "tools", "bench", "fuzz", "data", "docs", "cmake")
# The programs outside the engine that are not tests include no test code: the
# fixtures they share with the tests live in tools/formats.
NOT_TESTS = ("app", "tools", "bench", "fuzz")


# "every folder": the folders that may reach the whole engine (the main program).
EVERY_NAME = "every folder"
EVERY = frozenset([EVERY_NAME])


class MapError(Exception):
    pass


def cells(line):
    m = ROW.match(line.strip())
    if not m:
        return None
    return [c.strip().replace("`", "") for c in m.group(1).split("|")]


def names(cell):
    return [n.strip() for n in cell.split(",") if n.strip() and n.strip() not in ("-", "—", "nothing")]


def read_map(root):
    """The layers (folder -> set of folders it may include, in order) and the
    exceptions (list of [from pattern, to pattern, reason, [uses of its row],
    line of its row])."""
    path = os.path.join(root, MAP_FILE)
    try:
        text = open(path, encoding="utf-8").read().splitlines()
    except OSError as e:
        raise MapError(f"{MAP_FILE}: cannot be read ({e.strerror})")
    layers, exceptions = {}, []
    section = None
    for number, line in enumerate(text, 1):
        if line.startswith("## "):
            heading = line[3:].strip().lower()
            section = "layers" if heading.startswith("layers") else \
                "exceptions" if heading.startswith("allowed exceptions") else None
            continue
        row = cells(line)
        if section is None or row is None or set(row[0]) <= set("-: "):
            continue
        if section == "layers":
            if row[0].lower() == "folder":
                continue
            if len(row) < 2:
                raise MapError(f"{MAP_FILE}:{number}: a layer row needs a folder and what it may include")
            folder = row[0].rstrip("/")
            allowed = {n.rstrip("/") for n in names(row[1])}
            if allowed == {"every folder"}:
                allowed = EVERY
            unknown = allowed - set(layers) - {EVERY_NAME}
            if unknown:
                # Bottom to top: a folder names only folders listed above it.
                raise MapError(f"{MAP_FILE}:{number}: {folder} may include {', '.join(sorted(unknown))}, "
                               "which is not listed below it")
            layers[folder] = allowed
        else:
            if row[0].lower() == "from":
                continue
            if len(row) < 3 or not row[0] or not row[1] or not row[2]:
                raise MapError(f"{MAP_FILE}:{number}: an exception needs a source, a target and a reason")
            # One row may name several sources and targets: any pair of them is
            # allowed, and the row is in use while any pair is.
            uses = [0]
            for source in names(row[0]):
                for target in names(row[1]):
                    exceptions.append([source, target, row[2], uses, number])
    if not layers:
        raise MapError(f"{MAP_FILE}: no table of layers")
    return layers, exceptions


def matches(pattern, path, folder):
    """A pattern names a folder ("render") or files ("render/texture.h",
    "entity/game_base*.cpp")."""
    return pattern == folder if "/" not in pattern else fnmatch.fnmatchcase(path, pattern)


def includes(root, folder):
    """(path, line number, header) of each quoted #include in the folder's sources."""
    for dirpath, _, files in sorted(os.walk(os.path.join(root, folder))):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".inl")):
                continue
            path = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")
            with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as source:
                for line_number, line in enumerate(source, 1):
                    m = INCLUDE.match(line)
                    if m:
                        yield path, line_number, m.group(1)


def check(root, count=False):
    layers, exceptions = read_map(root)
    faults, edges = [], {}
    for folder in layers:
        directory = os.path.join(root, folder)
        if not os.path.isdir(directory):
            faults.append(f"{MAP_FILE}: the layer {folder} has no folder")
            continue
        for path, line_number, header in includes(root, folder):
            if "/" not in header:
                continue
            target = header.split("/")[0]
            if target == folder or (target not in layers and target not in OUTSIDE):
                continue
            if target in layers[folder] or (layers[folder] is EVERY and target in layers):
                continue
            edges[(folder, target)] = edges.get((folder, target), 0) + 1
            allowed = False
            for e in exceptions:
                if matches(e[0], path, folder) and matches(e[1], header, target):
                    e[3][0] += 1
                    allowed = True
            if not allowed:
                faults.append(f"{path}:{line_number}: includes \"{header}\": "
                              f"{folder}/ may not include {target}/ ({MAP_FILE})")
    for folder in NOT_TESTS:
        for path, line_number, header in includes(root, folder):
            if header.startswith("tests/"):
                faults.append(f"{path}:{line_number}: includes \"{header}\": {folder}/ may not "
                              "include tests/ (shared fixtures live in tools/formats)")
    stale = {}
    for e in exceptions:
        if e[3][0] == 0:
            stale.setdefault(e[4], [e[0], e[1]])
    for number, (source, target) in sorted(stale.items()):
        faults.append(f"{MAP_FILE}:{number}: the exception {source} -> {target} is no longer used: remove it")
    if count:
        order = list(layers)
        total = 0
        for (a, b), n in sorted(edges.items(), key=lambda x: (order.index(x[0][0]), order.index(x[0][1])
                                                                if x[0][1] in order else len(order))):
            print(f"{a:10} -> {b:10} {n:4}")
            total += n
        print(f"includes outside the layer order: {total}")
    return faults


def main(argv):
    count = "--count" in argv
    args = [a for a in argv[1:] if a != "--count"]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    try:
        faults = check(root, count)
    except MapError as e:
        print(e, file=sys.stderr)
        return 2
    for f in faults:
        print(f, file=sys.stderr)
    if faults:
        print(f"layer check: {len(faults)} fault(s)", file=sys.stderr)
        return 1
    print("layer check: every include follows the layer map")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
