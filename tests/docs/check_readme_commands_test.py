#!/usr/bin/env python3
"""The documents' command check's own test: in a temporary repository with a
stand-in build (shell scripts for the game, a tool and the disc tool, a disc,
the timeline the disc tool writes beside it, and what a reader's earlier runs
left in the build), each planted document passes or fails the check with the
report it must give, leaves the build as it was unless it writes there on
purpose, and leaves nothing new at the repository's root; and, given a real
build (`--build DIR`), the README itself with a broken command planted in its
first block fails against it.

    check_readme_commands_test.py [--build DIR]
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CHECK = os.path.join(ROOT, "tools", "check_readme_commands.py")

# The stand-in game: refuses a disc that is not a folder as the real one does,
# prints its start-up line and the frame limit it was given, and writes the
# event log it is asked for and a file in its output folder.
GAME = """#!/bin/sh
disc="${KELVANE_DISC:-disc/}"
if [ ! -e "$disc" ]; then
    echo "kelvane: setting KELVANE_DISC=\\"$disc\\" cannot be used: it does not exist" >&2
    exit 64
elif [ ! -d "$disc" ]; then
    echo "kelvane: setting KELVANE_DISC=\\"$disc\\" cannot be used: it is not a folder" >&2
    exit 64
fi
echo "Starting up the application..."
echo "frames ${KELVANE_FRAMES:-none}"
if [ -n "${KELVANE_LOG:-}" ]; then echo "a logged run" >"$KELVANE_LOG"; fi
if [ -n "${KELVANE_OUT:-}" ]; then mkdir -p "$KELVANE_OUT" && echo "a run" >>"$KELVANE_OUT/autorun.log"; fi
"""
TOOL = """#!/bin/sh
[ -f "$1" ] || { echo "kelvane_demotool: cannot read $1" >&2; exit 1; }
echo "$1: read"
"""
# The stand-in disc tool: a disc, and a timeline beside it.
DISC_TOOL = """#!/bin/sh
mkdir -p "$2" && echo "wait(time=1)" >"$2/autorun.txt" && : >"$2/demo.pod"
echo "f1 press 0 A" >"$(dirname "$2")/catch_input.txt"
"""

RUN = "KELVANE_DISC=build/disc KELVANE_FRAMES=60 ./build/app/kelvane"


def doc(*blocks):
    """A document of command blocks, each (commands, shown lines or None) or
    (commands, shown lines or None, the prose before it)."""
    out = "# A planted document\n\n"
    for commands, shown, *prose in blocks:
        out += (prose[0] if prose else "A run:") + "\n\n```sh\n" + commands + "\n```\n\n"
        if shown is not None:
            out += "It prints:\n\n```text\n" + shown + "\n```\n\n"
    return out


# (the planted README, the status the check must end with, texts its report must hold
# (one starting "!" it must not), and, where the block changes the root on purpose, the
# root's top entries it renames ({old: new}, None for one removed) and the entries it
# leaves inside the repository)
CASES = [
    # A run that prints what it says.
    (doc((RUN, "Starting up the application...\nframes 60")), 0, ["README.md:5: ok", "(1 blocks"]),
    # A broken command: the game ends with its status, and the block's line is named.
    (doc(("KELVANE_DISC=build/nodisc ./build/app/kelvane", "Starting up the application...")), 1,
     ["README.md:5: FAILED", "status 64", 'cannot be used: it does not exist']),
    # No KELVANE_* setting of the caller's environment reaches the commands
    # (main sets KELVANE_FRAMES and KELVANE_DISC for every case).
    (doc(("KELVANE_DISC=build/disc ./build/app/kelvane", "frames none")), 0, ["README.md:5: ok"]),
    # A line the run does not print, and the right lines in the wrong order.
    (doc((RUN, "Starting up the application...\nframes 61")), 1, ['does not print the line "frames 61"']),
    (doc((RUN, "frames 60\nStarting up the application...")), 1,
     ['does not print the line "Starting up the application..."']),
    # "..." stands for any text in a line; a line of "..." alone for lines left out.
    (doc((RUN, "Starting up ...\n...\nframes ...")), 0, ["README.md:5: ok"]),
    # A command whose output the document does not show.
    (doc((RUN, None)), 1, ['README.md:5: the command block is not followed by "It prints"']),
    # A failing command before the last one fails the block.
    (doc(("false\n" + RUN, "Starting up the application...")), 1, ["README.md:5: FAILED", "status 1"]),
    # Install and build lines are not run: this block would fail.
    (doc(("cmake --build build\nfalse", None), (RUN, "frames 60")), 0, ["README.md:12: ok", "(1 blocks"]),
    # A block finds only what it makes itself, not what an earlier block made.
    (doc((RUN.replace("./build", "KELVANE_LOG=build/run.log ./build"), "frames 60"),
         ("cat build/run.log\n" + RUN, "a logged run")), 1, ["README.md:5: ok", "README.md:17: FAILED", "status 1"]),
    # A tool the build lacks stops the check before any block runs, naming the tool, the
    # document that calls it and the command that builds it.
    (doc((RUN, "frames 60"), ("./build/tools/kelvane_missingtool build/disc/autorun.txt", "read")), 2,
     ["the build {build} lacks tools that the documents' blocks call (README.md: kelvane_missingtool): the whole "
      "build makes them, `cmake --build ", "!README.md:5: ok"]),
    # A tool's call is checked too.
    (doc(("./build/tools/kelvane_demotool build/disc/autorun.txt", "build/disc/autorun.txt: read")), 0,
     ["README.md:5: ok"]),
    (doc(("./build/tools/kelvane_demotool build/disc/missing.txt", "build/disc/missing.txt: read")), 1,
     ["README.md:5: FAILED", "status 1", "cannot read build/disc/missing.txt"]),
    # A block that changes the build's disc fails, a file gone or one changed, though the
    # build given stays as it is (checked below): the reader's next block would meet it.
    (doc(("rm build/disc/autorun.txt\n" + RUN + " >build/out.txt\nls build/disc", "demo.pod")), 1,
     ["README.md:5: FAILED", "changes the build's disc (build/disc/autorun.txt)", "a copy of its own under build/"]),
    (doc(("printf 'bogus()\\n' >build/disc/autorun.txt\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "changes the build's disc (build/disc/autorun.txt)"]),
    # One that damages a copy of its own under build/ passes.
    (doc(("cp -r build/disc build/mine\nrm build/mine/autorun.txt\n" + RUN.replace("build/disc", "build/mine") +
          "\nls build/mine", "demo.pod")), 0, ["README.md:5: ok"]),
    # What a block makes outside build/ must be named by the text before it.
    (doc((RUN + "\ntouch run.txt\nmkdir nand", "frames 60")), 1,
     ["README.md:5: FAILED", "makes nand/, run.txt outside build/"]),
    (doc((RUN + "\ntouch run.txt\nmkdir nand", "frames 60", "A run that writes `run.txt` and makes `nand/`:")), 0,
     ["README.md:5: ok"]),
    (doc((RUN + "\ntouch run.txt\nmkdir nand", "frames 60", "A run that writes `run.txt`:")), 1,
     ["README.md:5: FAILED", "makes nand/ outside build/"]),
    # A block is given what the build makes (the program, the tools, the disc and the
    # timeline the disc tool writes beside it), not what a reader's earlier runs left
    # in the build (road.log, demo/).
    (doc(("echo $(ls build) / $(ls build/tools)\ncat build/catch_input.txt\n" + RUN, "app catch_input.txt disc tools / "
          "kelvane_demotool kelvane_sampledisc\nf1 press 0 A")), 0, ["README.md:5: ok"]),
    (doc(("cat build/road.log\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "status 1", "build/road.log: No such file"]),
    # Nor what a reader's runs and other builds left in the root (main plants them).
    (doc(("test ! -e out && test ! -e build-asan\n" + RUN, "frames 60")), 0, ["README.md:5: ok"]),
    # A block that writes into the repository's own folders, through the copy's links,
    # fails, naming what it made; the README's own run writes out/ in its copy.
    (doc(("KELVANE_OUT=data/planted_out " + RUN, "frames 60", "A run that writes `data/planted_out/`:")), 1,
     ["README.md:5: FAILED", "changes the repository (data/planted_out/autorun.log)"], {},
     [("data/planted_out", None), ("data/planted_out/autorun.log", b"a run\n")]),
    (doc(("KELVANE_OUT=out " + RUN, "frames 60", "A run that writes `out/`:")), 0, ["README.md:5: ok"]),
    # So does one that writes into the build tree given: through the link to a tool, or
    # by the build's full path ({build} stands for it). The report names each.
    (doc(("echo '# planted' >>build/tools/kelvane_demotool\ntouch {build}/planted.txt\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "changes the build tree given ({build}/planted.txt, "
      "{build}/tools/kelvane_demotool)"]),
    # So does one that makes an entry at the repository's root, through a link of its copy
    # and back or by the root's full path ({root} stands for it), even one the text before
    # it names: each is named and removed (a link, not what it points to; checked below).
    (doc(("touch data/../planted_root.txt\nmkdir -p {root}/planted_folder/inner\n"
          "ln -s {root}/data data/../planted_link\n" + RUN, "frames 60", "A run that writes `planted_root.txt`:")), 1,
     ["README.md:5: FAILED", "changes the repository's root (adds planted_folder/, planted_link, planted_root.txt, "
      "removed again)"]),
    # And one that removes an entry there, though the copy leaves it out.
    (doc(("rm -r data/../out\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "changes the repository's root (removes out)"], {"out": None}),
    # What a block moves away from the root's names fails it, and the check puts it back:
    # a tracked folder, a reader's own file and another build tree renamed, a folder moved
    # into a new one (which holds nothing else, and goes), a file replaced by a link, and a
    # folder moved into the block's copy. Every byte stands where it stood (checked below).
    (doc(("mv data/../docs data/../planted_docs\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "changes the repository's root (moves docs/ to planted_docs/, put back)"]),
    (doc(("mv data/../mynotes.txt data/../planted_notes.txt\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "(moves mynotes.txt to planted_notes.txt, put back)"]),
    (doc(("mv data/../build-asan data/../planted_asan\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "(moves build-asan/ to planted_asan/, put back)"]),
    (doc(("mkdir data/../planted_new\nmv data/../docs data/../planted_new/\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "(moves docs/ to planted_new/docs/, put back; adds planted_new/, removed again)"]),
    (doc(("mv data/../.clang-format data/../.clang-format.bak\nln -s README.md data/../.clang-format\n" + RUN,
          "frames 60")), 1,
     ["README.md:5: FAILED", "(moves .clang-format to .clang-format.bak, put back in place of the .clang-format the "
      "block made)"]),
    (doc(("mv data/../docs build/\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "(moves docs/ to ", "/build/docs/, put back)"]),
    # A new entry that holds what stood before is never removed: a copy of a folder whose
    # original the block removed (as a move across file systems does) stays, named.
    (doc(("cp -r data/../docs data/../planted_copy\nrm -r data/../docs\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "(adds planted_copy/, left in place: the block removed what stood before, which it "
      "may hold; removes docs)"], {"docs": "planted_copy"}),
    # What the check cannot put back, a file moved out of a folder into a new entry of the
    # root or into the block's copy, stays where the block left it, named: the new entry
    # is not removed, nor the copy (the check leaves its temporary folder).
    (doc(("mkdir data/../planted_keep\nmv data/../docs/guide.txt data/../planted_keep/\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "(adds planted_keep/, left in place: it holds what stood before)",
      "and the repository (docs/guide.txt)"],
     {"docs/guide.txt": "planted_keep/guide.txt"}, [("planted_keep", None)]),
    (doc(("mv data/../docs/guide.txt build/\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "the repository (docs/guide.txt) and its copy ", "(it holds what stood before: the "
      "check leaves it there)", "the check leaves its folder "], {"docs/guide.txt": "{tmp}"}),
    # A block that renames the build tree given fails by name, and the build is put back;
    # one that removes it fails by name, and the blocks after it do not run.
    (doc(("mv {build} {build}.renamed\n" + RUN, "frames 60"), (RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "changes the build tree given (moves {build}/ to {build}.renamed/, put back)",
      "README.md:18: ok"]),
    (doc(("mv {build} build/given\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "changes the build tree given (moves {build}/ to ", "/build/given/, put back)"]),
    (doc(("rm -r {build}\n" + RUN, "frames 60"), (RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "changes the build tree given ({build} is gone)",
      "the build tree given, {build}, is not there: the blocks after this one cannot run"]),
]


def make_build(folder):
    """The stand-in build, with what a reader's earlier runs left in it."""
    for path, text in (("app/kelvane", GAME), ("tools/kelvane_demotool", TOOL), ("tools/kelvane_sampledisc", DISC_TOOL),
                       ("disc/autorun.txt", "wait(time=1)\n"), ("disc/demo.pod", ""), ("catch_input.txt", "f1 press 0 A\n"),
                       ("road.log", "an earlier run\n"), ("demo/common.pod", "")):
        os.makedirs(os.path.join(folder, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(folder, path), "w", encoding="utf-8") as f:
            f.write(text)
        if path.startswith(("app/", "tools/")):
            os.chmod(os.path.join(folder, path), 0o755)


def make_root(root):
    """The repository: a data/ folder, a document folder, a reader's own file, a
    hidden file, and what a reader's runs and another build left there."""
    for path, text in (("data/sample/level.txt", "a level\n"), ("docs/guide.txt", "a guide\n"),
                       ("mynotes.txt", "my own notes\n"), (".clang-format", "BasedOnStyle: Planted\n"),
                       ("out/automation/autorun.log", "a run\n"), ("build-asan/app/kelvane", "built\n")):
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as f:
            f.write(text)


def listing(folder):
    """Each entry under folder, with a file's contents (a link's, what it
    names: a block's copy left behind may hold links that lead nowhere)."""
    found = []
    for where, folders, files in os.walk(folder):
        for n in folders + files:
            path = os.path.join(where, n)
            if os.path.islink(path):
                found.append((os.path.relpath(path, folder), "link " + os.readlink(path)))
            elif n in files:
                with open(path, "rb") as f:
                    found.append((os.path.relpath(path, folder), f.read()))
            else:
                found.append((os.path.relpath(path, folder), None))
    return sorted(found)


def moved_as(found, renamed):
    """A listing with the entries renamed as renamed says ({old: new}, None
    for one gone), each with what it holds."""
    out = []
    for path, contents in found:
        old = next((k for k in renamed if path == k or path.startswith(k + "/")), None)
        if old is None:
            out.append((path, contents))
        elif renamed[old] is not None:
            out.append((renamed[old] + path[len(old):], contents))
    return sorted(out)


def check(arguments, environment=None):
    p = subprocess.run([sys.executable, CHECK] + arguments, capture_output=True, text=True, env=environment)
    return p.returncode, p.stdout + p.stderr


def main(argv):
    build = None
    if argv[:1] == ["--build"] and len(argv) == 2:
        build = os.path.abspath(argv[1])
    elif argv:
        print(__doc__)
        return 2
    # Stopped (a time limit), the temporary trees are still removed.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    failures = 0
    top = tempfile.mkdtemp(prefix="kelvane-readme-test-")
    try:
        # A setting of the caller's own does not reach the commands.
        environment = dict(os.environ, KELVANE_FRAMES="7", KELVANE_DISC="/nowhere")
        for number, (text, status, texts, *after_block) in enumerate(CASES, 1):
            # Each case gets a repository and a build of its own, as a planted block may
            # write into them.
            root, fake = os.path.join(top, str(number), "repo"), os.path.join(top, str(number), "build")
            make_root(root)
            make_build(fake)
            with open(os.path.join(root, "README.md"), "w", encoding="utf-8") as f:
                f.write(text.replace("{build}", fake).replace("{root}", root))
            before, stood = listing(fake), listing(root)
            scratch = os.path.join(top, str(number), "tmp")
            os.mkdir(scratch)
            got, report = check(["--root", root, "--build", fake], dict(environment, TMPDIR=scratch))
            # The check removes its temporary folder, but one it says it leaves.
            if bool(os.listdir(scratch)) != ("the check leaves its folder " in report):
                failures += 1
                print(f"case {number} left {os.listdir(scratch)} in its temporary folder")
            # A text starting "!" must not be in the report.
            missing = [t for t in (t.replace("{build}", fake) for t in texts)
                       if (t[1:] in report if t.startswith("!") else t not in report)]
            # Every byte of the root stands where it stood (nothing emptied through a
            # link), but what the block removes or copies on purpose.
            renamed, made = (after_block + [{}, []][len(after_block):])[:2]
            # What a block moves into its copy ("{tmp}") is found in the folder the
            # check leaves.
            kept = [(os.path.basename(p), b) for p, b in stood if renamed.get(p) == "{tmp}"]
            renamed = {k: None if v == "{tmp}" else v for k, v in renamed.items()}
            if not set(kept) <= {(os.path.basename(p), b) for p, b in listing(scratch)}:
                failures += 1
                print(f"case {number} lost {kept}: the temporary folder holds {listing(scratch)}")
            wanted = sorted(moved_as(stood, renamed) + made)
            if listing(root) != wanted:
                failures += 1
                print(f"case {number} left the root as {listing(root)} (it held {stood})")
            if got != status or missing or "Traceback" in report:
                failures += 1
                print(f"case {number}: status {got} (wanted {status}), missing {missing}:\n{report}")
            # The build given stays as it was, unless the block writes there or removes
            # it on purpose.
            after = listing(fake)
            if after != before and "{build}/" not in text and "rm -r {build}" not in text:
                failures += 1
                print(f"case {number} changed the build given: {sorted(set(after) ^ set(before))}")
            shutil.rmtree(os.path.join(top, str(number)))

        if build is not None:
            # The README as it stands, with its first game command broken, fails
            # against the real build, naming that block.
            readme = open(os.path.join(ROOT, "README.md"), encoding="utf-8").read()
            at = readme.find("./build/app/kelvane")
            planted = os.path.join(top, "README.md")
            with open(planted, "w", encoding="utf-8") as f:
                f.write(readme[:at] + "./build/app/kelvane-missing" + readme[at + len("./build/app/kelvane"):])
            line = readme[:at].count("\n") + 1
            got, report = check(["--build", build, "--fail-fast", planted])
            block = readme[:at].rfind("```sh")
            start = readme[:block].count("\n") + 1
            if got != 1 or f":{start}: FAILED" not in report or "status 127" not in report:
                failures += 1
                print(f"the README with a broken command at line {line}: status {got}:\n{report}")
    finally:
        shutil.rmtree(top, ignore_errors=True)
    if failures:
        print(f"{failures} failures")
        return 1
    print(f"the documents' command check passes and fails as it should ({len(CASES)} planted documents"
          f"{', and the README against ' + build if build else ''})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
