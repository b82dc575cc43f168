#!/usr/bin/env python3
"""The layer check's own test: on a temporary copy of the engine folders and
the map, the unchanged copy passes, and each planted fault fails the check
with the file and line it is in."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CHECK = os.path.join(ROOT, "tools", "check_layers.py")
ENGINE = ("sdk core platform entity game render collision physics world animation characters angler fish "
          "sound particles actors ui frontend").split()
PLANTED = "layer_probe.h"


def run(root):
    p = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def plant(root, folder, line):
    """A header of its own in the folder, its second line the include."""
    os.makedirs(os.path.join(root, folder), exist_ok=True)
    with open(os.path.join(root, folder, PLANTED), "w") as f:
        f.write("#pragma once\n" + line + "\n")


def edit_map(root, old, new):
    path = os.path.join(root, "docs", "layers.md")
    text = open(path).read()
    assert old in text, f"the map has no {old!r}"
    open(path, "w").write(text.replace(old, new, 1))


# (what is planted, the status the check must end with, a text its report must hold)
CASES = [
    # A folder including one above it that its row does not name.
    ("core", '#include "game/game.h"', 1, f'core/{PLANTED}:2: includes "game/game.h": core/ may not include game/'),
    # Just inside the map: the row of collision names core.
    ("collision", '#include "core/qestring.h"', 0, "every include follows the layer map"),
    # Just outside: collision needs only core, so platform is refused.
    ("collision", '#include "platform/wiicont.h"', 1, f"collision/{PLANTED}:2: includes"),
    # The main program's folder may reach every engine folder.
    ("game", '#include "frontend/CMenuActor.h"', 0, "every include follows the layer map"),
    # ... but not the tools, the tests or the other folders outside the engine.
    ("game", '#include "tools/formats/run_folder.h"', 1, f"game/{PLANTED}:2: includes"),
    # Spaces inside the directive change nothing.
    ("render", '  #  include "ui/menu.h"', 1, f"render/{PLANTED}:2: includes"),
    # A benchmark, a fuzz harness or a tool includes no test code ...
    ("bench", '#include "tests/support/prop_rig.h"', 1,
     f'bench/{PLANTED}:2: includes "tests/support/prop_rig.h": bench/ may not include tests/'),
    ("fuzz", '#include "tests/fish/lakelife_support.h"', 1, f"fuzz/{PLANTED}:2: includes"),
    # ... but the fixtures it shares with the tests, in tools/formats.
    ("bench", '#include "tools/formats/prop_lake.h"', 0, "every include follows the layer map"),
    # System headers and includes without a folder are not the map's business.
    ("core", "#include <vector>\n#include \"qestring.h\"", 0, "every include follows the layer map"),
]

# (text of the map, its replacement, the status the check must end with, a text its report must hold)
MAP_CASES = [
    # An exception that no include uses any more is reported, so the list only shrinks.
    ("|---|---|---|\n", "|---|---|---|\n| `sound` | `frontend` | a planted exception |\n", 1,
     "the exception sound -> frontend is no longer used"),
    # A row naming a folder that is not listed below it is a broken map.
    ("| `core` | `sdk` |", "| `core` | `sdk`, `frontend` |", 2, "core may include frontend, which is not listed below it"),
]


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    failures = []
    with tempfile.TemporaryDirectory(prefix="kelvane-layers-") as tmp:
        base = os.path.join(tmp, "base")
        for folder in ENGINE + ["docs"]:
            shutil.copytree(os.path.join(ROOT, folder), os.path.join(base, folder))
        status, report = run(base)
        if status != 0:
            failures.append(f"the unchanged copy fails:\n{report}")
        # Each case edits a fresh copy of the tree and runs the check on it.
        def check(name, edit, want_status, want_text, what):
            root = os.path.join(tmp, name)
            shutil.copytree(base, root)
            edit(root)
            status, report = run(root)
            if status != want_status or want_text not in report:
                failures.append(f"{what}: status {status}, report:\n{report}")
            shutil.rmtree(root)

        for number, (folder, line, want_status, want_text) in enumerate(CASES):
            check(f"case{number}", lambda root: plant(root, folder, line), want_status, want_text,
                  f"{folder} + {line!r}")
        for number, (old, new, want_status, want_text) in enumerate(MAP_CASES):
            check(f"map{number}", lambda root: edit_map(root, old, new), want_status, want_text,
                  f"map edit {new!r}")
    for f in failures:
        print("FAILED:", f)
    print(f"{len(CASES) + len(MAP_CASES) + 1 - len(failures)} of {len(CASES) + len(MAP_CASES) + 1} layer check cases pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
