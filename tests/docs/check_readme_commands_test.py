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
import time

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


# Each case: the planted README (text, or bytes), the status the check must end with, texts
# its report must hold (one starting "!" it must not), and what the block does on purpose
# outside its copy, by a full path ({root}, {build} and {case}, the case's own folder outside
# both, stand for them):
# - "root" and "build": the entries of the repository and of the build it renames ({old:
#   new}, None for one removed), and "root_made" and "build_made" the entries it leaves
#   there ((path, contents), None for a folder); every other byte stands as it stood;
# - "build_at": where the build given's bytes are when the block moved it whole ({tmp}: in
#   the folder the check leaves);
# - "shm": the check's temporary folder lies on another file system than the repository;
# - "pids": a file where the processes the block leaves running write their numbers;
# - "timeout": the seconds a block may take (30 else).
CASES = [
    # A run that prints what it says.
    (doc((RUN, "Starting up the application...\nframes 60")), 0, ["README.md:5: ok", "(1 blocks"]),
    # A broken command: the game ends with its status, and the block's line is named.
    (doc(("KELVANE_DISC=build/nodisc ./build/app/kelvane", "Starting up the application...")), 1,
     ["README.md:5: FAILED", "status 64", 'cannot be used: it does not exist']),
    # No KELVANE_* setting of the caller's environment reaches the commands (main sets
    # KELVANE_FRAMES and KELVANE_DISC for every case), nor a variable naming the repository
    # or the build (main sets three), nor the caller's working folders; TMPDIR is the
    # block's own, in the check's folder.
    (doc(("KELVANE_DISC=build/disc ./build/app/kelvane", "frames none"),
         ('env | grep -e "{root}" -e "{build}" -e ^OLDPWD= -e ^PWD=/ | grep -v "^PWD=$PWD$" || echo clean\n'
          'case "$TMPDIR" in "$(dirname "$PWD")"/*) echo own;; esac\n' + RUN, "clean\nown")), 0,
     ["README.md:5: ok", "README.md:17: ok"]),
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
    # A block that changes its copy's disc fails, a file gone or one changed (the build given
    # stays as it is): the reader's next block would meet it. So does a FIFO in place of a
    # file of its size, which the check names and never opens (reading it would wait for ever).
    (doc(("rm build/disc/autorun.txt\n" + RUN + " >build/out.txt\nls build/disc", "demo.pod")), 1,
     ["README.md:5: FAILED", "changes the build's disc (build/disc/autorun.txt)", "a copy of its own under build/"]),
    (doc(("printf 'bogus()\\n' >build/disc/autorun.txt\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "changes the build's disc (build/disc/autorun.txt)"]),
    (doc(("rm build/disc/demo.pod\nmkfifo build/disc/demo.pod\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "status 0, but it changes the build's disc (build/disc/demo.pod)"]),
    # One that damages a copy of its own under build/ passes.
    (doc(("cp -r build/disc build/mine\nrm build/mine/autorun.txt\n" + RUN.replace("build/disc", "build/mine") +
          "\nls build/mine", "demo.pod")), 0, ["README.md:5: ok"]),
    # What a block makes at its copy's root must be named by the text before it.
    (doc((RUN + "\ntouch run.txt\nmkdir nand", "frames 60")), 1,
     ["README.md:5: FAILED", "it makes nand/, run.txt outside build/"]),
    (doc((RUN + "\ntouch run.txt\nmkdir nand", "frames 60", "A run that writes `run.txt` and makes `nand/`:")), 0,
     ["README.md:5: ok"]),
    (doc((RUN + "\ntouch run.txt\nmkdir nand", "frames 60", "A run that writes `run.txt`:")), 1,
     ["README.md:5: FAILED", "it makes nand/ outside build/"]),
    # A block is given what the build makes (the program, the tools, the disc and the
    # timeline the disc tool writes beside it), not what a reader's earlier runs left
    # in the build (road.log, demo/).
    (doc(("echo $(ls build) / $(ls build/tools)\ncat build/catch_input.txt\n" + RUN, "app catch_input.txt disc tools / "
          "kelvane_demotool kelvane_sampledisc\nf1 press 0 A")), 0, ["README.md:5: ok"]),
    (doc(("cat build/road.log\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "status 1", "build/road.log: No such file"]),
    # Nor what a reader's runs and other builds left in the root (main plants them), which a
    # path through its copy cannot reach; it is given copies of the rest, not links.
    (doc(("test ! -e out && test ! -e build-asan && test ! -L docs && test ! -L mynotes.txt\ncat data/../mynotes.txt\n"
          + RUN, "my own notes\nframes 60")), 0, ["README.md:5: ok"]),
    (doc(("rm -r data/../out\n" + RUN, "frames 60")), 1, ["README.md:5: FAILED", "status 1", "No such file"]),
    (doc(("mv data/../build-asan data/../planted_asan\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "status 1", "No such file"]),
    # A block that changes what it was given outside build/ fails, naming each change, in
    # its copy; the repository stays as it was (checked below): a file written in a folder
    # of its copy, even one the text before it names, a folder moved into a new one, into
    # build/ or renamed, a reader's file backed up then overwritten (with or without a
    # removal between, which may reuse its inode number), a file moved out of the copy into
    # the block's folder or into a new folder, a folder copied then removed, and a file
    # replaced by a link.
    (doc(("KELVANE_OUT=data/planted_out " + RUN, "frames 60", "A run that writes `data/planted_out/`:")), 1,
     ["README.md:5: FAILED", "status 0, but it changes what it was given outside build/ (adds data/planted_out/)"]),
    (doc(("KELVANE_OUT=out " + RUN, "frames 60", "A run that writes `out/`:")), 0, ["README.md:5: ok"]),
    (doc(("mv data/../docs data/../planted_docs\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "it changes what it was given outside build/ (moves docs/ to planted_docs/)",
      "!outside build/, which the text"]),
    (doc(("mv data/../mynotes.txt data/../planted_notes.txt\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "(moves mynotes.txt to planted_notes.txt)"]),
    (doc(("mkdir data/../planted_new\nmv data/../docs data/../planted_new/\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "(moves docs/ to planted_new/docs/); it makes planted_new/ outside build/"]),
    (doc(("mv data/../docs build/\n" + RUN, "frames 60")), 1, ["README.md:5: FAILED", "(moves docs/ to build/docs/)"]),
    (doc(("mv data/../docs build/\n" + RUN, "frames 60")), 1, ["README.md:5: FAILED", "(moves docs/ to build/docs/)"],
     {"shm": True}),
    (doc(("cp data/../mynotes.txt data/../mynotes.bak\necho new >data/../mynotes.txt\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "(changes mynotes.txt); it makes mynotes.bak outside build/"]),
    (doc(("cp data/../mynotes.txt data/../mynotes.bak\nrm data/../mynotes.txt\necho new >data/../mynotes.txt\n" + RUN,
          "frames 60")), 1, ["README.md:5: FAILED", "(changes mynotes.txt); it makes mynotes.bak outside build/"]),
    (doc(("mv data/../mynotes.txt ..\n" + RUN, "frames 60")), 1, ["README.md:5: FAILED", "(removes mynotes.txt)"]),
    (doc(("cp -p data/../mynotes.txt data/../mynotes.bak\nprintf 'my OWN notes\\n' >data/../mynotes.txt\n"
          "touch -r data/../mynotes.bak data/../mynotes.txt\n" + RUN, "frames 60", "A run that writes `mynotes.bak`:")),
     1, ["README.md:5: FAILED", "status 0, but it changes what it was given outside build/ (changes mynotes.txt)"]),
    (doc(("mkdir data/../planted_keep\nmv data/../docs/guide.txt data/../planted_keep/\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "(moves docs/guide.txt to planted_keep/guide.txt); it makes planted_keep/ outside"]),
    (doc(("cp -r data/../docs data/../planted_copy\nrm -r data/../docs\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "(removes docs/); it makes planted_copy/ outside build/"]),
    (doc(("mv data/../.clang-format data/../.clang-format.bak\nln -s README.md data/../.clang-format\n" + RUN,
          "frames 60")), 1,
     ["README.md:5: FAILED", "(changes .clang-format); it makes .clang-format.bak outside build/"]),
    # A name a terminal cannot print (a byte that is not UTF-8, a control character) is
    # escaped; a tree deeper than a path can name fails the block by name, and is removed.
    (doc(("touch \"$(printf 'data/bad\\377\\001name')\"\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "(adds data/bad\\xff\\x01name)"]),
    (doc(("(cd data; for i in $(seq 900); do mkdir aaaa; cd aaaa; done)\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "its copy cannot be listed (data/aaaa/aaaa/", ": File name too long)", "(adds data/aaaa/)"]),
    # A process a block leaves running is ended when its commands end, and the block fails,
    # naming it: one in its process group, and one that left it for a session of its own.
    (doc(("(echo $BASHPID >>{case}/pids; sleep 30; mv data/../docs data/../planted_docs) &\n"
          "(setsid sh -c 'echo $$ >>{case}/pids; sleep 30' &)\nwhile [ $(wc -l <{case}/pids) != 2 ]; do sleep 0.1; done\n"
          + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "status 0, but it leaves processes running when its commands end (", "sleep",
      "): they are ended"], {"pids": "{case}/pids"}),
    # So are all of a block stopped at its time limit.
    (doc((RUN + "\n(echo $BASHPID >>{case}/pids; sleep 30) &\necho $$ >>{case}/pids\nsleep 30", "frames 60")), 1,
     ["README.md:5: FAILED", "status none: stopped after 2 s, but its processes (bash, sleep) are ended"],
     {"pids": "{case}/pids", "timeout": "2"}),
    # A block that writes outside its copy fails, naming what it changed, which stays as the
    # block left it; the check leaves its own folder, and names it (a block may have moved
    # something there). Into the build given, through the copy's link to a tool and by the
    # build's full path; at the repository's root by its full path (a folder there, an entry
    # removed); and the build's disc moved, so the next block fails, naming what it lacks.
    (doc(("echo '# planted' >>build/tools/kelvane_demotool\ntouch {build}/planted.txt\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "it writes outside its copy", "the build tree given (changes {build}/tools/kelvane_demotool"
      ", adds {build}/planted.txt)", "the check leaves its folder "],
     {"build": {"tools/kelvane_demotool": None},
      "build_made": [("tools/kelvane_demotool", (TOOL + "# planted\n").encode()), ("planted.txt", b"")]}),
    (doc(("touch data/../planted_root.txt\nmkdir -p {root}/planted_folder/inner\nrm -r {root}/out\n"
          "ln -s {root}/data data/../planted_link\n" + RUN, "frames 60", "A run that writes `planted_root.txt`:")), 1,
     ["README.md:5: FAILED", "it makes planted_link outside build/",
      "the repository (removes out/, adds planted_folder/)", "the check leaves its folder "],
     {"root": {"out": None}, "root_made": [("planted_folder", None), ("planted_folder/inner", None)]}),
    (doc(("mv {build}/disc {build}/disc.moved\n" + RUN, "frames 60"), (RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "the build tree given (moves {build}/disc/ to {build}/disc.moved/)",
      "README.md:18: FAILED", "status none: the build given lacks build/disc, which it gave before"],
     {"build": {"disc": "disc.moved"}}),
    # A block that renames, moves or removes the build tree given fails by name, and the
    # blocks after it do not run; the build's bytes are where the block put them.
    (doc(("mv {build} {build}.renamed\n" + RUN, "frames 60"), (RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "changes the build tree given ({build} is gone)",
      "the build tree given, {build}, is not there: the blocks after this one cannot run", "!README.md:18"],
     {"build_at": "{build}.renamed"}),
    (doc(("mv {build} build/given\n" + RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "changes the build tree given ({build} is gone)", "the check leaves its folder "],
     {"build_at": "{tmp}"}),
    (doc(("rm -r {build}\n" + RUN, "frames 60"), (RUN, "frames 60")), 1,
     ["README.md:5: FAILED", "changes the build tree given ({build} is gone)",
      "the build tree given, {build}, is not there: the blocks after this one cannot run"], {"build_at": None}),
    # A document that is not UTF-8 is a usage error, named, and runs nothing.
    (b"# A planted document\n\nA run:\n\n```sh\n" + RUN.encode() + b"\n```\n\nIt prints \xff:\n", 2,
     ["check_readme_commands: README.md:9: not UTF-8 (byte 0xff)", "!README.md:5"]),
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


def check(arguments, environment=None, seconds=120):
    """The check's status and report; a check that does not end in its time is
    stopped, and its status is None."""
    try:
        p = subprocess.run([sys.executable, CHECK] + arguments, capture_output=True, text=True, env=environment,
                           timeout=seconds, errors="replace")
    except subprocess.TimeoutExpired as e:
        return None, f"the check did not end in {seconds} s: {e.stdout or ''}"
    return p.returncode, p.stdout + p.stderr


def other_file_system(folder):
    """A tmpfs folder on another device than folder, or None and why not."""
    shm = "/dev/shm"
    if not os.path.isdir(shm) or not os.access(shm, os.W_OK):
        return None, f"{shm} is not a folder this test can write in"
    if os.stat(shm).st_dev == os.stat(folder).st_dev:
        return None, f"{shm} lies on the same file system as {folder}"
    with open("/proc/mounts", encoding="utf-8") as f:
        if not any(line.split()[1:3] == [shm, "tmpfs"] for line in f if len(line.split()) > 2):
            return None, f"{shm} is not a tmpfs"
    return shm, None


def alive(pids):
    """The processes named in the file pids that still run (each is ended
    then, so that none outlives the test)."""
    going = []
    with open(pids, encoding="utf-8") as f:
        numbers = [int(n) for n in f.read().split()]
    for pid in numbers:
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8") as stat:
                if stat.read().rpartition(")")[2].split()[0] == "Z":
                    continue
            os.kill(pid, signal.SIGKILL)
            going.append(pid)
        except (OSError, IndexError):
            pass
    return going if numbers else ["none written"]


def found_in(folder, wanted):
    """Whether some folder under folder lists as wanted."""
    for where, folders, _ in os.walk(folder):
        if any(listing(os.path.join(where, n)) == wanted for n in folders):
            return True
    return False


def run_case(number, case, top, environment):
    """Runs one planted document; the failures found, as texts."""
    text, status, texts, *rest = case
    expect = rest[0] if rest else {}
    here = os.path.join(top, str(number))
    root, fake, scratch = os.path.join(here, "repo"), os.path.join(here, "build"), os.path.join(here, "tmp")
    make_root(root)
    make_build(fake)
    os.mkdir(scratch)

    def filled(t):
        return t.replace("{build}", fake).replace("{root}", root).replace("{case}", here)

    with open(os.path.join(root, "README.md"), "wb") as f:
        f.write(text if isinstance(text, bytes) else filled(text).encode("utf-8"))
    before, stood = listing(fake), listing(root)
    shm = None
    if expect.get("shm"):
        place, why = other_file_system(here)
        if place is None:
            print(f"case {number} skipped: it needs a temporary folder on another file system ({why})")
            return []
        shm = scratch = tempfile.mkdtemp(prefix="kelvane-readme-test-", dir=place)
    try:
        failures = []
        got, report = check(["--root", root, "--build", fake, "--timeout", expect.get("timeout", "30")], dict(environment, TMPDIR=scratch,
                            PLANTED_ROOT=root, OLDPWD=fake, PATH=os.path.join(fake, "bin") + ":" + os.environ["PATH"]))
        if "pids" in expect:
            failures += [f"case {number}: a process the block left running goes on ({pid})"
                         for pid in alive(filled(expect["pids"]))]
        # The check removes its temporary folder, but one it says it leaves.
        if bool(os.listdir(scratch)) != ("the check leaves its folder " in report):
            failures.append(f"case {number} left {os.listdir(scratch)} in its temporary folder")
        missing = [t for t in (filled(t) for t in texts) if (t[1:] in report if t.startswith("!") else t not in report)]
        if got != status or missing or "Traceback" in report:
            failures.append(f"case {number}: status {got} (wanted {status}), missing {missing}:\n{report}")
        # Every byte of the repository and of the build stands where it stood, but what the
        # block changes by a full path on purpose.
        wanted = sorted(moved_as(stood, expect.get("root", {})) + expect.get("root_made", []))
        if listing(root) != wanted:
            failures.append(f"case {number} left the repository as {listing(root)} (it held {stood})")
        wanted = sorted(moved_as(before, expect.get("build", {})) + expect.get("build_made", []))
        if "build_at" in expect:
            at = expect["build_at"]
            if listing(fake) != [] or os.path.lexists(fake):
                failures.append(f"case {number}: the build given is still there")
            if at == "{tmp}" and not found_in(scratch, wanted):
                failures.append(f"case {number} lost the build given: the check's folder holds {listing(scratch)}")
            elif at not in (None, "{tmp}") and listing(filled(at)) != wanted:
                failures.append(f"case {number}: {at} holds {listing(filled(at))}, not the build given")
        elif listing(fake) != wanted:
            failures.append(f"case {number} left the build given as {listing(fake)} (it held {before})")
        return failures
    finally:
        if shm is not None:
            shutil.rmtree(shm, ignore_errors=True)
        shutil.rmtree(here, ignore_errors=True)


def stopped_cases(top, environment):
    """The check stopped by SIGTERM and by SIGINT during a block: it ends the
    block's processes, removes its folders, says so in one line and ends with
    128 and the signal's number; the repository stays as it was."""
    failures = []
    for number, status in ((signal.SIGTERM, 143), (signal.SIGINT, 130)):
        here = os.path.join(top, signal.Signals(number).name)
        root, fake, scratch = os.path.join(here, "repo"), os.path.join(here, "build"), os.path.join(here, "tmp")
        make_root(root)
        make_build(fake)
        os.mkdir(scratch)
        running, pids = os.path.join(here, "running"), os.path.join(here, "pids")
        with open(os.path.join(root, "README.md"), "w", encoding="utf-8") as f:
            f.write(doc((f"{RUN}\necho $$ >{pids}\nsleep 60 &\necho $! >>{pids}\ntouch {running}\nwait", "frames 60")))
        stood = listing(root)
        p = subprocess.Popen([sys.executable, CHECK, "--root", root, "--build", fake], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, env=dict(environment, TMPDIR=scratch))
        try:
            for _ in range(600):
                if os.path.exists(running) or p.poll() is not None:
                    break
                time.sleep(0.1)
            p.send_signal(number)
            report, _ = p.communicate(timeout=30)
            report = report.decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            p.kill()
            report = p.communicate()[0].decode("utf-8", "replace") + "\n(it did not end in 30 s)"
        wanted = (f"check_readme_commands: stopped by {signal.Signals(number).name} during README.md:5; its processes "
                  f"are ended\n")
        if p.returncode != status or report != wanted:
            failures.append(f"stopped by {signal.Signals(number).name}: status {p.returncode} (wanted {status}):\n"
                            f"{report}")
        going = alive(pids)
        if going or os.listdir(scratch) or listing(root) != stood:
            failures.append(f"stopped by {signal.Signals(number).name}: its processes go on ({going}), "
                            f"its folder holds {os.listdir(scratch)}, or the repository changed")
        shutil.rmtree(here, ignore_errors=True)
    return failures


def real_readme(build, top):
    """The README as it stands, with its first game command broken, fails
    against the real build (given as a folder of its products: the program and
    the tools linked, a disc the build's disc tool makes), naming that block."""
    standin = os.path.join(top, "real-build")
    for folder in ("app", "tools"):
        os.makedirs(os.path.join(standin, folder))
        for name in os.listdir(os.path.join(build, folder)):
            if name.startswith("kelvane"):
                os.symlink(os.path.join(build, folder, name), os.path.join(standin, folder, name))
    made = subprocess.run([os.path.join(standin, "tools", "kelvane_sampledisc"), os.path.join(ROOT, "data", "sample"),
                           os.path.join(standin, "disc")], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if made.returncode != 0:
        return [f"the disc tool fails: {made.stdout.decode('utf-8', 'replace')}"]
    readme = open(os.path.join(ROOT, "README.md"), encoding="utf-8").read()
    at = readme.find("./build/app/kelvane")
    planted = os.path.join(top, "README.md")
    with open(planted, "w", encoding="utf-8") as f:
        f.write(readme[:at] + "./build/app/kelvane-missing" + readme[at + len("./build/app/kelvane"):])
    line = readme[:at].count("\n") + 1
    # Its temporary folder lies in this test's own, which goes however the check ends.
    scratch = os.path.join(top, "real-tmp")
    os.mkdir(scratch)
    got, report = check(["--build", standin, "--fail-fast", planted], dict(os.environ, TMPDIR=scratch), seconds=600)
    block = readme[:at].rfind("```sh")
    start = readme[:block].count("\n") + 1
    if got != 1 or f":{start}: FAILED" not in report or "status 127" not in report:
        return [f"the README with a broken command at line {line}: status {got}:\n{report}"]
    return []


def main(argv):
    build = None
    if argv[:1] == ["--build"] and len(argv) == 2:
        build = os.path.abspath(argv[1])
    elif argv:
        print(__doc__)
        return 2
    # Stopped (a time limit), the temporary trees are still removed.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    failures = []
    top = tempfile.mkdtemp(prefix="kelvane-readme-test-")
    try:
        # A setting of the caller's own does not reach the commands.
        environment = dict(os.environ, KELVANE_FRAMES="7", KELVANE_DISC="/nowhere")
        for number, case in enumerate(CASES, 1):
            failures += run_case(number, case, top, environment)
        failures += stopped_cases(top, environment)
        if build is not None:
            failures += real_readme(build, top)
    finally:
        shutil.rmtree(top, ignore_errors=True)
    for failure in failures:
        print(failure)
    if failures:
        print(f"{len(failures)} failures")
        return 1
    print(f"the documents' command check passes and fails as it should ({len(CASES)} planted documents, the check "
          f"stopped twice{', and the README against ' + build if build else ''})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
