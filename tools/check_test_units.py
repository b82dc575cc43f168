#!/usr/bin/env python3
"""Checks that every test file keeps its code in a namespace of its own.

The test files of a folder compile several to one unit (tests/CMakeLists.txt,
KELVANE_UNITY_TESTS), where an anonymous namespace is shared by every file of
the unit. So each file tests/<folder>/<name>.cpp puts all its code, after its
includes, in the namespace <folder>_<name>: two files' helpers of the same
name then stay apart instead of clashing or, worse, overloading each other.
The files that define the shared helpers declared in a header (their code in
namespace testsupport) are the one other form allowed.

    check_test_units.py [repository root]    status 1 on a file that breaks it
"""

import glob
import os
import re
import sys

# Folders of tests/ that hold no test program's files.
NOT_PROGRAMS = ("support", "consumer", "layers")
OPENING = re.compile(r"^namespace (\w+) \{$")
SHARED_HELPERS = "testsupport"


def code_lines(text):
    """The file's lines with their numbers, less blank lines, comments and
    preprocessor lines."""
    for number, line in enumerate(text.split("\n"), 1):
        stripped = line.strip()
        if stripped and not stripped.startswith(("//", "#")):
            yield number, line


def check_file(path, folder):
    """The faults of one test file, as "path:line: what" texts."""
    stem = os.path.splitext(os.path.basename(path))[0]
    want = f"{folder}_{stem}"
    lines = list(code_lines(open(path, encoding="utf-8", errors="replace").read()))
    if not lines:
        return []
    rel = os.path.join("tests", folder, os.path.basename(path))
    first_number, first = lines[0]
    m = OPENING.match(first)
    if not m or m.group(1) not in (want, SHARED_HELPERS):
        return [f"{rel}:{first_number}: the code after the includes does not open namespace {want}"]
    name = m.group(1)
    last_number, last = lines[-1]
    if last.strip() != f"}} // namespace {name}":
        return [f"{rel}:{last_number}: the file does not end by closing namespace {name}"]
    return []


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    faults = []
    for folder in sorted(os.listdir(os.path.join(root, "tests"))):
        if folder in NOT_PROGRAMS or not os.path.isdir(os.path.join(root, "tests", folder)):
            continue
        for path in sorted(glob.glob(os.path.join(root, "tests", folder, "*.cpp"))):
            faults += check_file(path, folder)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("test units: every test file keeps its code in a namespace of its own")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
