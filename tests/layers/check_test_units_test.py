#!/usr/bin/env python3
"""The test-unit check's own test: the tree as it stands passes, and in a
temporary tree each planted test file passes or fails the check with the file
and line it names."""

import os
import signal
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CHECK = os.path.join(ROOT, "tools", "check_test_units.py")

HEAD = "// A planted test file.\n\n#include <gtest/gtest.h>\n\n"
BODY = "namespace {\nint unitProbeHelper() { return 1; }\n} // namespace\n\nTEST(UnitProbe, Runs) { EXPECT_EQ(unitProbeHelper(), 1); }\n"


def run(root):
    p = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


# (folder, file, text, the status the check must end with, a text its report must hold)
CASES = [
    # The whole file in the namespace named after its folder and file.
    ("core", "probe_test.cpp", HEAD + "namespace core_probe_test {\n" + BODY + "} // namespace core_probe_test\n", 0,
     "every test file keeps its code in a namespace of its own"),
    # Just outside: the anonymous namespace alone is shared by the files of a unit.
    ("core", "probe_test.cpp", HEAD + BODY, 1,
     "tests/core/probe_test.cpp:5: the code after the includes does not open namespace core_probe_test"),
    # A namespace named after the file alone may be another folder's file's too.
    ("core", "probe_test.cpp", HEAD + "namespace probe_test {\n" + BODY + "} // namespace probe_test\n", 1,
     "tests/core/probe_test.cpp:5: the code after the includes does not open namespace core_probe_test"),
    # Code after the namespace closes stands outside it.
    ("sdk", "probe_test.cpp",
     HEAD + "namespace sdk_probe_test {\n" + BODY + "} // namespace sdk_probe_test\n\nint unitProbeLeftOut;\n", 1,
     "tests/sdk/probe_test.cpp:13: the file does not end by closing namespace sdk_probe_test"),
    # The shared helpers' definitions stand in their header's namespace.
    ("ui", "probe_rig.cpp", HEAD + "namespace testsupport {\nint unitProbeRig() { return 2; }\n} // namespace testsupport\n",
     0, "every test file keeps its code in a namespace of its own"),
    # The folders that hold no test program's files are not checked.
    ("support", "probe_helpers.cpp", HEAD + BODY, 0, "every test file keeps its code in a namespace of its own"),
]


def main():
    # Stopped (a time limit), the temporary trees are still removed.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    failures = 0
    status, report = run(ROOT)
    if status != 0:
        print(f"FAIL the tree as it stands: status {status}\n{report}")
        failures += 1
    for folder, name, text, want_status, want_text in CASES:
        with tempfile.TemporaryDirectory(prefix="kelvane-units-") as root:
            os.makedirs(os.path.join(root, "tests", folder))
            with open(os.path.join(root, "tests", folder, name), "w") as f:
                f.write(text)
            status, report = run(root)
        if status != want_status or want_text not in report:
            print(f"FAIL tests/{folder}/{name}: status {status} (want {want_status}), report:\n{report}")
            failures += 1
    print(f"{len(CASES) + 1 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
