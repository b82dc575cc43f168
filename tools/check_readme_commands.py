#!/usr/bin/env python3
"""Runs every command of README.md and docs/*.md that runs the game or a tool,
as a reader would, and checks what it prints.

A command block is a fenced block (```sh) that calls `build/app/kelvane` or a
tool `build/tools/kelvane_*`; the install and build blocks call neither and are
left out. Right after each such block the document says what it prints: a line
starting "It prints", then a fenced block (```text) of the lines. The block
passes when its commands all end with status 0 (they run in `bash -e`, one
after the other, as a reader pastes them) and each line shown is a whole line
of what they print (stdout and stderr together), in the order shown, with
other lines allowed between them; "..." in a shown line stands for any text,
and a line of "..." alone for lines left out.

Each block runs in a folder of its own, which holds a copy of the repository
made for it: copies, not links, of the repository's tracked files (git's
list; where the root is not a git work tree, everything under the root but
the build trees `build` and `build-*`, `out`, `nand` and `.git`), and a
`build` folder of what the build tree given (`--build`; CI gives its Release
tree) makes: the disc `disc/` and the input timelines the disc tool writes
beside it, copied, and the program `app/kelvane` and the tools
`tools/kelvane_*`, linked (the build makes them anew; a write through such a
link reaches the build, and the watch below names it). A reader's untracked
files, the other build trees and what a reader's runs left in the build are
not there. No path a block writes relative to its copy reaches the
repository or the build; what a block can still reach is a full path (or one
that climbs out of its folder), and a program or tool through its link.

What a block did is judged in its copy, as a reader who runs the blocks one
after the other on one build needs it:
- what it was given outside `build/` stays as it was: a block that adds,
  changes, removes or moves anything there fails, naming it;
- at the copy's root it makes only what the prose before it names (in
  backticks, as `nand/` or `out/automation/`);
- its copy's disc stays as it was given (one that damages a disc works on a
  copy of its own under `build/`);
- every process it started has ended with its commands: those left running
  (and every process of a block stopped at its time limit) are ended, and
  the block fails, naming them.
A folder of the copy that cannot be listed, or a path too long to follow,
fails the block by name. The disc is compared by contents, read in pieces;
a file of another size is changed whatever it holds, and what is not a
regular file, a folder or a link (a FIFO, a socket, a device) is a change,
never opened.

The watch of the repository and of the build tree given stays, to catch a
write outside the copy: before and after each block it takes the kind,
mode, size, times and inode number of each name at the repository's root,
of everything under the root's entries but the build trees, `out`, `nand`
and `.git`, and of everything in the build tree given. A block that changed
one fails, naming it. The watch never deletes, moves or puts back anything:
the change stays where the block put it, and the check then leaves its own
temporary folder, and names it, as a block may have moved something there.
It does not see writes elsewhere, nor inside `.git`, `out`, `nand` and the
other build trees (a name of the root replaced, or written in directly, is
seen). It takes another process's write there during a block for the
block's own: run it while nothing else builds or writes there.

A build that lacks a product it gave before (its disc, a timeline, a tool)
fails each block after by name, and a build tree given that is gone stops
the check. Every tool a block calls (`build/tools/kelvane_*`) must be in the
build given: one missing stops the check before any block runs, naming each
and the command that builds them all (the README's build command makes only
the game and the disc; the tool blocks need the whole build).

The check deletes only the folders it made, however it ends. Stopped
(SIGINT, SIGTERM), it ends the running block's processes, removes its
folders (unless the watch saw a change: then it leaves them, named), prints
one line and ends with status 130 or 143. No KELVANE_* setting of the
caller's environment reaches the commands, nor any variable that names the
repository or the build (PATH-like lists lose those entries); TMPDIR is the
block's own folder.

    check_readme_commands.py [--build DIR] [--root DIR] [--timeout S] [--fail-fast] [FILE...]

DIR defaults to `build` under the root; FILE defaults to README.md and
docs/*.md. Status 0 when every block passes, 1 when one fails (each failure
is named with its file and line, the status or what it changed, and the
output's last lines), 2 on a usage error (a document that cannot be read or
is not UTF-8) or a build that lacks what the blocks call.
"""

import argparse
import ctypes
import glob
import hashlib
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

FENCE = re.compile(r"^(\s*)```\s*([\w-]*)\s*$")
# A call of the game or of one of the tools, as a reader types it.
RUNS_PROGRAM = re.compile(r"(?:^|[\s;&|(=])(?:\./)?build/(?:app/kelvane|tools/kelvane_\w+)\b")
CALLS_TOOL = re.compile(r"(?:^|[\s;&|(=])(?:\./)?build/tools/(kelvane_\w+)\b")
# What the repository root holds that a reader's runs and builds made, and git's
# own: not given to a block, and watched only as names of the root.
LEFT_OUT = {"build", "out", "nand", ".git"}
TAIL = 30
NAMED = 5  # changed entries a failure names
PIECE = 1 << 20  # a disc file is hashed this many bytes at a time
PR_SET_CHILD_SUBREAPER = 36


def left_out(name):
    """Whether a name of the root is one that LEFT_OUT names, or another
    build tree."""
    return name in LEFT_OUT or name.startswith("build-")


class Stopped(Exception):
    """SIGINT or SIGTERM arrived."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number


class UsageError(Exception):
    pass


def shown(name):
    """A name as a terminal prints it: a byte that is not UTF-8 (os gives it
    back as a lone surrogate), a control character and a backslash escaped."""
    out = []
    for ch in name:
        code = ord(ch)
        if 0xDC80 <= code <= 0xDCFF:
            out.append(f"\\x{code - 0xDC00:02x}")
        elif ch == "\\":
            out.append("\\\\")
        elif not ch.isprintable():
            out.append(ch.encode("unicode_escape").decode("ascii"))
        else:
            out.append(ch)
    return "".join(out)


class Block:
    def __init__(self, path, line, language, lines):
        self.path, self.line, self.language, self.lines = path, line, language, lines
        self.expected = None  # the lines shown after "It prints", or None
        self.prose = []

    def text(self):
        return "".join(line + "\n" for line in self.lines)

    def where(self):
        return f"{shown(self.path)}:{self.line}"


def read_blocks(path, shown_as):
    """The fenced blocks of a Markdown file, each with the prose line that
    precedes it (so that a text block knows it follows "It prints")."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise UsageError(f"{shown(shown_as)} cannot be read ({e.strerror or e})") from None
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        line = data[:e.start].count(b"\n") + 1
        raise UsageError(f"{shown(shown_as)}:{line}: not UTF-8 (byte 0x{data[e.start]:02x})") from None
    blocks, prose = [], []
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            if lines[i].strip():
                prose.append(lines[i].strip())
            i += 1
            continue
        indent, language, start = m.group(1), m.group(2), i + 1
        body = []
        i += 1
        while i < len(lines) and not (lines[i].strip() == "```" and lines[i].startswith(indent)):
            body.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i].lstrip())
            i += 1
        if i == len(lines):
            raise UsageError(f"{shown(shown_as)}:{start}: a fenced block that never closes")
        block = Block(shown_as, start, language, body)
        block.prose = list(prose)
        blocks.append(block)
        prose = []
        i += 1
    return blocks


def command_blocks(path, shown_as):
    """The blocks that run the game or a tool, each with its expected lines,
    and the faults of the file's form (a command without "It prints")."""
    blocks, faults = read_blocks(path, shown_as), []
    commands = []
    for n, block in enumerate(blocks):
        if block.language == "text" or not any(RUNS_PROGRAM.search(l) for l in block.lines):
            continue
        after = blocks[n + 1] if n + 1 < len(blocks) else None
        if after is None or not after.prose or not after.prose[0].startswith("It prints"):
            faults.append(f"{block.where()}: the command block is not followed by \"It prints\" and the lines it prints")
            continue
        block.expected = [l.strip() for l in after.lines if l.strip()]
        if not block.expected:
            faults.append(f"{after.where()}: \"It prints\" shows no line")
            continue
        commands.append(block)
    return commands, faults


def pattern(line):
    return re.compile(".*".join(re.escape(part) for part in line.split("...")))


def missing_line(expected, output):
    """The first shown line that is not found, in order, among the output's
    lines; None when all are."""
    lines = [l.rstrip() for l in output.splitlines()]
    at = 0
    for line in expected:
        if line == "...":  # lines left out: any lines may stand between the others anyway
            continue
        p = pattern(line)
        while at < len(lines) and not p.fullmatch(lines[at]):
            at += 1
        if at == len(lines):
            return line
        at += 1
    return None


def is_under(path, top):
    """Whether path is top or lies under it (both as given, absolute)."""
    return path == top or path.startswith(top.rstrip(os.sep) + os.sep)


def walk(top, skip=()):
    """Every entry under the folder top, as (path relative to top, lstat),
    followed no further than links, but the paths skip names and what lies
    under them; and the texts of what could not be listed."""
    found, errors, folders = [], [], [""]
    while folders:
        relative = folders.pop()
        try:
            with os.scandir(os.path.join(top, relative) if relative else top) as listed:
                listing = list(listed)
        except OSError as e:
            errors.append(f"{shown(relative or '.')}: {e.strerror or e}")
            continue
        for entry in listing:
            if entry.path in skip:
                continue
            key = os.path.join(relative, entry.name) if relative else entry.name
            try:
                s = entry.stat(follow_symlinks=False)
            except OSError as e:
                errors.append(f"{shown(key)}: {e.strerror or e}")
                continue
            found.append((key, s))
            if stat.S_ISDIR(s.st_mode):
                folders.append(key)
    return found, errors


def state(s):
    """What the watch and the judge compare of an entry: a write changes its
    times (and a change of its times its ctime, which no one sets), a
    replacement its inode number."""
    return (stat.S_IFMT(s.st_mode), stat.S_IMODE(s.st_mode), s.st_size, s.st_mtime_ns, s.st_ctime_ns, s.st_ino)


def snapshot(top, skip=()):
    found, errors = walk(top, skip)
    return {key: state(s) for key, s in found}, errors


def is_folder(entry):
    return entry is not None and stat.S_ISDIR(entry[0])


def parent(key):
    return key.rpartition("/")[0]


def differences(before, after, prefix="", only=None):
    """What changed between two snapshots, as texts: entries moved (found
    under another name by their inode number), removed, changed and added,
    each named at the top of what changed; a folder is named changed only
    when nothing under it says why. only, when given, picks the keys judged
    (a move's target may lie anywhere in after). With the texts, the keys
    that are targets of the moves named."""
    judged = only or (lambda key: True)
    removed = {k for k in before if k not in after}
    added = {k for k in after if k not in before}
    differ = {k for k in before if k in after and before[k] != after[k]}
    top_removed = sorted(k for k in removed if judged(k) and parent(k) not in removed)
    top_added = sorted(k for k in added if judged(k) and parent(k) not in added)
    # The folders that hold something named.
    holding = set()
    for key in removed | added | differ:
        while "/" in key:
            key = parent(key)
            if key in holding:
                break
            holding.add(key)

    def name(key, entry):
        return prefix + shown(key) + ("/" if is_folder(entry) else "")

    by_inode = {}
    for key in sorted(added, key=lambda k: (k.count("/"), k)):
        by_inode.setdefault((after[key][0], after[key][5]), key)
    texts, moved_to = [], set()
    for key in top_removed:
        target = by_inode.get((before[key][0], before[key][5]))
        if target is not None:
            moved_to.add(target)
            texts.append(f"moves {name(key, before[key])} to {name(target, after[target])}")
        else:
            texts.append(f"removes {name(key, before[key])}")
    for key in sorted(differ):
        if judged(key) and not (is_folder(after[key]) and is_folder(before[key]) and key in holding):
            texts.append(f"changes {name(key, after[key])}")
    texts += [f"adds {name(key, after[key])}" for key in top_added if key not in moved_to]
    return texts, moved_to


def naming(texts):
    return ", ".join(texts[:NAMED]) + (f", ... ({len(texts)} in all)" if len(texts) > NAMED else "")


def fingerprint(folder, reference=None):
    """What a disc folder holds: each entry's path with its kind and, for a
    regular file, its size and contents, read in pieces. A file whose size
    differs from the reference's is changed whatever it holds, so it is not
    read; what is not a regular file, a folder or a link is never opened."""
    if not os.path.isdir(folder) or os.path.islink(folder):
        return {".": "missing"}
    found, errors = walk(folder)
    prints = {key: "cannot be listed" for key in errors}
    for key, s in found:
        path = os.path.join(folder, key)
        if stat.S_ISLNK(s.st_mode):
            try:
                prints[key] = "link " + os.readlink(path)
            except OSError as e:
                prints[key] = f"link that cannot be read ({e.strerror})"
        elif stat.S_ISDIR(s.st_mode):
            prints[key] = "folder"
        elif not stat.S_ISREG(s.st_mode):
            prints[key] = "not a regular file"
        elif reference is not None and not str(reference.get(key, "")).startswith(f"{s.st_size} "):
            prints[key] = f"{s.st_size} bytes"
        else:
            prints[key] = f"{s.st_size} {contents(path)}"
    return prints


def contents(path):
    """A regular file's hash, read in pieces; opened without following a link
    or blocking, and only when it is still a regular file."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError as e:
        return f"cannot be read ({e.strerror})"
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return "not a regular file"
        digest = hashlib.sha256()
        while True:
            piece = os.read(fd, PIECE)
            if not piece:
                return digest.hexdigest()
            digest.update(piece)
    except OSError as e:
        return f"cannot be read ({e.strerror})"
    finally:
        os.close(fd)


def named_in(prose):
    """The paths the prose names in backticks."""
    return {name.strip() for line in prose for name in re.findall(r"`([^`]+)`", line)}


def given_files(root, skip):
    """The repository's files a block is given, as paths under root: git's
    tracked files where root is the top of a git work tree (those the work
    tree lacks left out), else every file, link and folder under the root's
    entries but the build trees, out, nand and .git. The paths skip names
    (the check's own folder, the build tree given) are never given."""
    if os.path.lexists(os.path.join(root, ".git")) and shutil.which("git"):
        top = subprocess.run(["git", "-C", root, "rev-parse", "--show-toplevel"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        if top.returncode == 0 and os.path.realpath(os.fsdecode(top.stdout.rstrip(b"\n"))) == os.path.realpath(root):
            listed = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached"], stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
            if listed.returncode != 0:
                raise UsageError(f"git cannot list the tracked files of {shown(root)}: "
                                 + listed.stderr.decode("utf-8", "replace").strip())
            names = sorted({os.fsdecode(n) for n in listed.stdout.split(b"\0") if n})
            return [n for n in names if os.path.lexists(os.path.join(root, n))
                    and not any(is_under(os.path.join(root, n), s) for s in skip)]
    found = []
    for name in sorted(os.listdir(root)):
        path = os.path.join(root, name)
        if left_out(name) or path in skip:
            continue
        kind = stat.S_IFMT(os.lstat(path).st_mode)
        if kind not in (stat.S_IFREG, stat.S_IFLNK, stat.S_IFDIR):
            continue
        found.append(name)
        if kind == stat.S_IFDIR:
            entries, errors = walk(path, skip)
            if errors:
                raise UsageError(f"the repository cannot be listed ({shown(name)}/{errors[0]})")
            found += [os.path.join(name, key) for key, s in entries
                      if stat.S_ISREG(s.st_mode) or stat.S_ISLNK(s.st_mode) or stat.S_ISDIR(s.st_mode)]
    return found


def products(build, root, scratch):
    """What the build makes that the documents use, as paths under the build:
    the program, the tools, the disc, and the input timelines the build's disc
    tool writes beside a disc (it is run once into scratch to learn their
    names). Whatever else the build tree holds a reader's runs may have left."""
    tools = os.path.join(build, "tools")
    found = ["app/kelvane", "disc"] + sorted(
        "tools/" + n for n in os.listdir(tools)
        if n.startswith("kelvane_") and os.path.isfile(os.path.join(tools, n))
        and os.access(os.path.join(tools, n), os.X_OK))
    probe = os.path.join(scratch, "probe")
    os.mkdir(probe)
    p = subprocess.run([os.path.join(tools, "kelvane_sampledisc"), os.path.join(root, "data", "sample"),
                        os.path.join(probe, "disc")], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       stdin=subprocess.DEVNULL)
    if p.returncode != 0:
        raise UsageError(f"the build's disc tool fails (status {p.returncode}):\n"
                         + p.stdout.decode("utf-8", "replace"))
    found += sorted(n for n in os.listdir(probe) if n != "disc" and os.path.exists(os.path.join(build, n)))
    remove_tree(probe)
    return found


class Lacking(Exception):
    """A product the build gave before is not there."""


def make_copy(root, files, build, made, into):
    """The copy of the repository a block runs in (see the module's text)."""
    os.mkdir(into)
    for name in files:
        source, target = os.path.join(root, name), os.path.join(into, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        kind = stat.S_IFMT(os.lstat(source).st_mode)
        if kind == stat.S_IFLNK:
            os.symlink(os.readlink(source), target)
        elif kind == stat.S_IFDIR:
            os.makedirs(target, exist_ok=True)
        elif kind == stat.S_IFREG:
            shutil.copy2(source, target)
    for name in made:
        source, target = os.path.join(build, name), os.path.join(into, "build", name)
        if not os.path.exists(source):
            raise Lacking(f"build/{name}")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if name.startswith(("app/", "tools/")):
            os.symlink(source, target)
        elif os.path.isdir(source):
            shutil.copytree(source, target, symlinks=True)
        else:
            shutil.copy2(source, target)


def remove_tree(path):
    """Removes a folder the check made, however deep, whatever its modes,
    never following a link out of it. Whether it is gone."""
    if not os.path.lexists(path):
        return True
    try:
        shutil.rmtree(path)
    except (OSError, RecursionError):
        pass
    if os.path.lexists(path):
        # Deeper than Python's own removal goes, or folders a block made
        # unwritable: rm walks any depth, after chmod, which does not follow
        # the links it meets, gives the owner back its rights.
        subprocess.run(["chmod", "-R", "u+rwX", "--", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["rm", "-rf", "--one-file-system", "--", path], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    return not os.path.lexists(path)


def processes():
    """Each process's (pid, parent, process group, state, name), as /proc
    lists them."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                data = f.read().decode("utf-8", "replace")
        except OSError:
            continue
        name, rest = data[data.find("(") + 1:data.rfind(")")], data[data.rfind(")") + 2:].split()
        if len(rest) >= 3:
            found.append((int(entry), int(rest[1]), int(rest[2]), rest[0], name))
    return found


def end_processes(group):
    """Ends every process of the block's process group, and every one that
    its processes left behind (this process is their subreaper, so they
    become its children), and waits for them. The names of those that were
    running."""
    me, names = os.getpid(), []
    for _ in range(200):
        running = [p for p in processes() if (p[2] == group or p[1] == me) and p[3] != "Z" and p[0] != me]
        for pid, _, _, _, name in running:
            if name not in names:
                names.append(name)
            try:
                os.kill(pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                break
            if pid == 0:
                break
        if not running:
            break
        time.sleep(0.01)
    return names


def block_environment(root, build, tmp):
    """The caller's environment for a block: no KELVANE_* setting, no working
    folder of the caller's, and nothing that names the repository or the
    build (a list of paths, as PATH, keeps its other entries); TMPDIR is the
    block's own."""
    spellings = {p.rstrip(os.sep) for p in (root, os.path.realpath(root), build, os.path.realpath(build))}
    spellings = {p for p in spellings if p}

    def names_ours(text):
        return any(is_under(text, p) or (p + os.sep) in text or text.endswith(p) for p in spellings)

    environment = {}
    for key, value in os.environ.items():
        if key.startswith("KELVANE_") or key in ("PWD", "OLDPWD"):
            continue
        if names_ours(value):
            if ":" in value:
                kept = [part for part in value.split(":") if not names_ours(part)]
                if any(kept):
                    environment[key] = ":".join(kept)
            continue
        environment[key] = value
    environment["TMPDIR"] = tmp
    return environment


class Watch:
    """The names at the repository's root, everything under its given
    entries, and everything in the build tree given, as they stood before a
    block; it only names what changed."""

    def __init__(self, root, build, scratch):
        self.root, self.build, self.scratch = root, build, scratch
        self.build_gone = False
        self.before = self.look()

    def look(self):
        skip = {self.scratch, self.build}
        repository = {}
        for name in os.listdir(self.root):
            path = os.path.join(self.root, name)
            if path in skip or is_under(self.scratch, path):
                continue
            try:
                s = os.lstat(path)
            except OSError:
                continue
            repository[name] = state(s)
            if stat.S_ISDIR(s.st_mode) and not left_out(name):
                found, _ = walk(path, skip)
                repository.update((name + "/" + key, state(s)) for key, s in found)
        build = None
        if os.path.isdir(self.build):
            build, _ = snapshot(self.build, {self.scratch})
        return repository, build

    def changes(self):
        """What changed since the last call, as texts naming it; a build tree
        given that is gone sets build_gone."""
        (repository, build), (repository_was, build_was) = self.look(), self.before
        self.before = (repository, build)
        found = []
        inside, _ = differences(repository_was, repository)
        if inside:
            found.append(f"the repository ({naming(inside)})")
        if build is None:
            self.build_gone = True
            found.append(f"the build tree given ({shown(self.build)} is gone)")
        else:
            tree, _ = differences(build_was, build, shown(self.build) + "/")
            if tree:
                found.append(f"the build tree given ({naming(tree)})")
        return found


class Run:
    """What every block's run shares, and the one running now."""

    def __init__(self, root, build, scratch, timeout):
        self.root, self.build, self.scratch, self.timeout = root, build, scratch, timeout
        self.files = given_files(root, {scratch, build})
        self.made = products(build, root, scratch)
        self.disc = fingerprint(os.path.join(build, "disc"))
        self.watch = Watch(root, build, scratch)
        self.group = None  # the running block's process group
        self.kept = []  # why the check leaves its folder

    def block(self, block):
        """Runs one block; returns (status, output, seconds): the status is a
        text saying what it did wrong when it did more than end with a
        status."""
        folder = tempfile.mkdtemp(prefix="block-", dir=self.scratch)
        copy, tmp = os.path.join(folder, "repository"), os.path.join(folder, "tmp")
        try:
            make_copy(self.root, self.files, self.build, self.made, copy)
            os.mkdir(tmp)
        except Lacking as e:
            remove_tree(folder)
            return f"none: the build given lacks {e}, which it gave before", "", 0.0
        except OSError as e:
            remove_tree(folder)
            return f"none: its copy cannot be made ({shown(str(e))})", "", 0.0
        given, _ = snapshot(copy)
        script, output = os.path.join(folder, "block.sh"), os.path.join(folder, "output")
        with open(script, "w", encoding="utf-8") as f:
            f.write(block.text())
        started = time.monotonic()
        with open(output, "wb") as out:
            p = subprocess.Popen(["bash", "-e", script], cwd=copy, stdin=subprocess.DEVNULL, stdout=out,
                                 stderr=subprocess.STDOUT, start_new_session=True,
                                 env=block_environment(self.root, self.build, tmp))
            self.group = p.pid
            try:
                status = p.wait(timeout=self.timeout)
            except subprocess.TimeoutExpired:
                status = None
            left = end_processes(p.pid)
            p.wait()
            self.group = None
        seconds = time.monotonic() - started
        with open(output, "rb") as f:
            text = f.read().decode("utf-8", "replace")

        found = []
        if status is None:
            status = f"none: stopped after {self.timeout:g} s"
            if left:
                found.append(f"its processes ({', '.join(shown(n) for n in left)}) are ended")
        elif left:
            found.append(f"it leaves processes running when its commands end ({', '.join(shown(n) for n in left)}): "
                         f"they are ended")
        found += self.judge(block, given, copy)
        outside = self.watch.changes()
        if outside:
            found.append(f"it writes outside its copy (by a full path, or through a link to the build's programs): "
                         f"it changes {' and '.join(outside)}; a block writes only in its own copy")
            self.disc = fingerprint(os.path.join(self.build, "disc"))
            self.kept.append("a block wrote outside its copy, and may have moved something there")
        elif not remove_tree(folder):
            self.kept.append(f"it cannot remove {shown(folder)}")
        if found:
            status = f"{status}, but {'; '.join(found)}"
        return status, text, seconds

    def judge(self, block, given, copy):
        """What the block did to its copy that it must not (see the module's
        text), as texts."""
        after, errors = snapshot(copy)
        found = []
        if errors:
            found.append(f"its copy cannot be listed ({naming(errors)})")
        names = named_in(block.prose)
        made = sorted(k for k in after if "/" not in k and k not in given and k != "build")
        allowed = {k for k in made if any(n == k or n.startswith(k + "/") for n in names)}

        def judged(key):
            top = key.split("/")[0]
            return top != "build" and top not in made

        inside, moved_to = differences(given, after, only=judged)
        if inside:
            found.append(f"it changes what it was given outside build/ ({naming(inside)})")
        outside = [k for k in made if k not in allowed and k not in moved_to]
        if outside:
            found.append(f"it makes {', '.join(shown(k) + ('/' if is_folder(after[k]) else '') for k in outside)} "
                         f"outside build/, which the text before it does not name")
        disc = fingerprint(os.path.join(copy, "build", "disc"), self.disc)
        differ = sorted(k for k in set(self.disc) | set(disc) if self.disc.get(k) != disc.get(k))
        if differ:
            found.append(f"it changes the build's disc (build/disc/{', build/disc/'.join(shown(k) for k in differ[:3])}"
                         f"{', ...' if len(differ) > 3 else ''}): a block that damages a disc works on a copy of its "
                         f"own under build/")
        return found


def stop(number, frame):
    raise Stopped(number)


def become_subreaper():
    """Makes this process the parent of whatever a block's processes leave
    behind, so that it can end them (Linux; elsewhere the process group
    alone is ended)."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=ROOT, help="the repository root (default: this script's)")
    parser.add_argument("--build", help="the build tree `build/` stands for (default: ROOT/build)")
    parser.add_argument("--timeout", type=float, default=600, help="seconds a block may take (default 600)")
    parser.add_argument("--fail-fast", action="store_true", help="stop at the first block that fails")
    parser.add_argument("files", nargs="*", help="the documents (default: README.md and docs/*.md)")
    args = parser.parse_args(argv)
    if not 0 < args.timeout < float("inf"):
        parser.error(f"--timeout {args.timeout:g} cannot be used: it must be a number of seconds above 0")

    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGTERM, stop)
    state = {"scratch": None, "run": None, "current": None}
    try:
        return check(args, state)
    except Stopped as e:
        for number in (signal.SIGINT, signal.SIGTERM):
            signal.signal(number, signal.SIG_IGN)
        run, current, scratch = state["run"], state["current"], state["scratch"]
        end_processes(run.group if run is not None and run.group is not None else -1)
        outside = run.watch.changes() if run is not None and current is not None else []
        said = f"check_readme_commands: stopped by {signal.Signals(e.number).name}"
        said += f" during {current.where()}" if current is not None else ""
        if scratch is not None and (outside or (run is not None and run.kept)):
            said += (f"; the block changes {' and '.join(outside)}" if outside else "")
            said += f"; the check leaves its folder {shown(scratch)}"
        else:
            said += "; its processes are ended" + ("" if scratch is None or remove_tree(scratch)
                                                     else f"; the check cannot remove its folder {shown(scratch)}")
        print(said, flush=True)
        return 128 + e.number


def check(args, state):
    """The check itself (see the module's text); state holds its folder, its
    run and the block running, for main to end them when stopped."""
    root = os.path.realpath(args.root)
    build = os.path.realpath(args.build or os.path.join(root, "build"))
    for what, path in (("kelvane", os.path.join(build, "app", "kelvane")), ("disc", os.path.join(build, "disc")),
                       ("disc tool", os.path.join(build, "tools", "kelvane_sampledisc"))):
        if not os.path.exists(path):
            print(f"check_readme_commands: the build {shown(build)} has no {what} ({shown(path)}): build it first")
            return 2
    files = args.files or [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))

    blocks, faults = [], []
    try:
        for path in files:
            found, wrong = command_blocks(path, os.path.relpath(os.path.abspath(path), root))
            blocks += found
            faults += wrong
    except UsageError as e:
        print(f"check_readme_commands: {e}")
        return 2

    # The tools the blocks call must all be built (the README's build command
    # builds the game and the disc, not the tools).
    lacking = {}
    for block in blocks:
        for tool in (m for line in block.lines for m in CALLS_TOOL.findall(line)):
            if not os.access(os.path.join(build, "tools", tool), os.X_OK):
                lacking.setdefault(block.path, set()).add(tool)
    if lacking:
        named = "; ".join(f"{shown(path)}: {', '.join(sorted(tools))}" for path, tools in lacking.items())
        print(f"check_readme_commands: the build {shown(build)} lacks tools that the documents' blocks call ({named}): "
              f"the whole build makes them, `cmake --build {shown(os.path.relpath(build))}`")
        return 2

    become_subreaper()
    scratch = state["scratch"] = os.path.realpath(tempfile.mkdtemp(prefix="kelvane-readme-"))
    failed = 0
    started = time.monotonic()
    try:
        run = state["run"] = Run(root, build, scratch, args.timeout)
    except UsageError as e:
        print(f"check_readme_commands: {e}")
        remove_tree(scratch)
        return 2
    for block in blocks:
        if faults and args.fail_fast:
            break
        state["current"] = block
        status, output, seconds = run.block(block)
        state["current"] = None
        missing = None if status != 0 else missing_line(block.expected, output)
        if status == 0 and missing is None:
            print(f"{block.where()}: ok ({seconds:.1f} s)", flush=True)
            continue
        failed += 1
        why = f"status {status}" if status != 0 else f"does not print the line \"{missing}\""
        print(f"{block.where()}: FAILED ({seconds:.1f} s): {why}")
        print("  the block:")
        for line in block.lines:
            print(f"    {line}")
        lines = output.splitlines()
        print(f"  its output ({len(lines)} lines{', the last ' + str(TAIL) if len(lines) > TAIL else ''}):")
        for line in lines[-TAIL:]:
            print(f"    {line}")
        sys.stdout.flush()
        if run.watch.build_gone:
            print(f"the build tree given, {shown(build)}, is not there: the blocks after this one cannot run")
            break
        if args.fail_fast:
            break
    if run.kept:
        print(f"the check leaves its folder {shown(scratch)}: {run.kept[0]}")
    elif not remove_tree(scratch):
        print(f"the check cannot remove its folder {shown(scratch)}")
    state["scratch"] = None
    for fault in faults:
        print(fault)
    total = time.monotonic() - started
    if failed or faults:
        print(f"{failed + len(faults)} of the documents' commands fail ({len(blocks)} blocks run, {total:.0f} s)")
        return 1
    print(f"every command of the documents runs as shown ({len(blocks)} blocks, {total:.0f} s)")
    return 0


if __name__ == "__main__":
    sys.stdout.reconfigure(errors="backslashreplace")
    sys.exit(main(sys.argv[1:]))
