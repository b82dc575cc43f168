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
and a line of "..." alone for lines left out. A reader runs the blocks one
after the other on one build, so a block must leave that build's disc as it
is (one that damages a disc works on a copy of its own under `build/`), make
nothing in the repository root outside `build/` but what the prose before it
names (in backticks, as `nand/` or `out/automation/`), and change nothing of
the repository or of the build.

Each block runs from a fresh copy of the repository root of its own. Every
entry of the root is a link to the repository's own, except what a reader's
runs and builds leave there (`out`, `nand`, `build` and `build-*`), `.git`,
and the entry that holds the check's temporary folder when TMPDIR lies in the
repository: the copy leaves those out. Its `build` is a folder of what the build
tree given (`--build`; CI gives its Release tree) makes, and nothing else: the
program `app/kelvane` and the tools `tools/kelvane_*`, linked, and the disc
`disc/` and the input timelines the disc tool writes beside it, copied. So
`build/...` in a command means the build given, and what a block writes under
`build/` or beside the links at its copy's root stays in its copy. Through
`build/` a block finds only what the copy gives it and what it makes itself,
not what a reader's earlier runs left in the build (`build/road.log`,
`build/demo/`). Reads are not watched: a path that leaves the copy through a
linked entry and comes back (`data/../build/road.log`, `tools/../build/demo`),
or one given in full, reads the repository and the build themselves, with
whatever a reader left there, and the block passes.

Writes are watched, in part. Between blocks the check compares the names at
the repository's root, every entry under the root's linked entries and every
entry of the build tree given (by kind, size and modification time), and fails
a block that added, removed or changed one, naming it, whether it went through
a link of its copy or by a full path. It deletes nothing that stood under the
root or in the build tree given before the block, whatever the block did to
it, and tells what the block moved from what it made by inode number (it takes
the numbers of everything under the root and the build before each block, its
own temporary folder left out):
- an entry of the root that the block renamed, moved into a new entry of the
  root or into its copy, or replaced (by a link, say) is put back under its
  name, from wherever the block put it, when that name is free or holds only
  what the block made (`mv data/../docs data/../planted_docs`: "moves docs/ to
  planted_docs/, put back");
- a new entry of the root (`touch data/../planted_root.txt`) is removed again
  only when it holds nothing that stood before and nothing that stood before
  is missing (a move across file systems copies, then removes); else it is
  left where it is, named ("left in place");
- the block's copy is removed, but one that holds what stood before (the block
  moved it there) is left in the check's temporary folder, and the check names
  that folder and leaves it;
- the build tree given, renamed within its folder or moved into the copy, is
  put back; one that is gone fails the block by name, and the blocks after it
  do not run.
An entry removed is named and not put back. The check does not see writes
outside the repository and the build tree given (the temporary folder, a full
path elsewhere), nor inside what the copy leaves out but the build tree given
(`.git`, `out`, `nand`, the other build trees: adding or removing one of them
whole at the root is seen), nor a change that keeps a file's size and
modification time; nor does it put back what a block moved from inside a
folder (it names the folder's change, and where it went, if that is a new
entry of the root). It takes another process's write there during a block for
the block's own: run it while nothing else builds or writes there.

Every tool a block calls (`build/tools/kelvane_*`) must be in the build given:
one missing stops the check before any block runs, naming each and the
command that builds them all (the README's build command makes only the game
and the disc; the tool blocks need the whole build).

The copies are removed however the check ends. No KELVANE_* setting of the
caller's environment reaches the commands.

    check_readme_commands.py [--build DIR] [--root DIR] [--fail-fast] [FILE...]

DIR defaults to `build` under the root; FILE defaults to README.md and
docs/*.md. Status 0 when every block passes, 1 when one fails (each failure
is named with its file and line, the status or what it changed, and the
output's last lines), 2 on a usage error or a build that lacks what the
blocks call.
"""

import argparse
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
# own: left out of the copies, and not watched.
LEFT_OUT = {"build", "out", "nand", ".git"}
TAIL = 30
NAMED = 5  # changed entries a failure names


class Block:
    def __init__(self, path, line, language, lines):
        self.path, self.line, self.language, self.lines = path, line, language, lines
        self.expected = None  # the lines shown after "It prints", or None

    def text(self):
        return "".join(line + "\n" for line in self.lines)

    def where(self):
        return f"{self.path}:{self.line}"


def read_blocks(path, shown_as):
    """The fenced blocks of a Markdown file, each with the prose line that
    precedes it (so that a text block knows it follows "It prints")."""
    blocks, prose = [], []
    lines = open(path, encoding="utf-8").read().splitlines()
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
            raise SystemExit(f"{shown_as}:{start}: a fenced block that never closes")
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


def pattern(shown):
    return re.compile(".*".join(re.escape(part) for part in shown.split("...")))


def missing_line(expected, output):
    """The first shown line that is not found, in order, among the output's
    lines; None when all are."""
    lines = [l.rstrip() for l in output.splitlines()]
    at = 0
    for shown in expected:
        if shown == "...":  # lines left out: any lines may stand between the others anyway
            continue
        p = pattern(shown)
        while at < len(lines) and not p.fullmatch(lines[at]):
            at += 1
        if at == len(lines):
            return shown
        at += 1
    return None


def given(root, scratch):
    """The root's entries a block is given: all but what LEFT_OUT names, the
    other build trees, and the one that holds the check's own scratch folder
    (a TMPDIR inside the repository)."""
    inside = os.path.relpath(os.path.realpath(scratch), os.path.realpath(root)).split(os.sep)[0]
    return [n for n in sorted(os.listdir(root)) if n not in LEFT_OUT and not n.startswith("build-") and n != inside]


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
                        os.path.join(probe, "disc")], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if p.returncode != 0:
        raise SystemExit(f"check_readme_commands: the build's disc tool fails (status {p.returncode}):\n"
                         + p.stdout.decode("utf-8", "replace"))
    found += sorted(n for n in os.listdir(probe) if n != "disc" and os.path.exists(os.path.join(build, n)))
    shutil.rmtree(probe)
    return found


def make_copy(root, names, build, made, into):
    """A copy of the repository root for one block (see the module's text)."""
    for name in names:
        os.symlink(os.path.join(root, name), os.path.join(into, name))
    for name in made:
        source, target = os.path.join(build, name), os.path.join(into, "build", name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if os.path.isdir(source):
            shutil.copytree(source, target, symlinks=True)
        elif name.startswith(("app/", "tools/")):
            os.symlink(source, target)
        else:
            shutil.copy2(source, target)


def snapshot(top, names):
    """Every entry under top's entries names (followed no further than links),
    each with its kind, size and modification time: a stat an entry, which
    keeps a walk of a whole build tree short, and a write changes a file's
    time."""
    found, folders = {}, []
    for name in names:
        try:
            s = os.lstat(os.path.join(top, name))
        except FileNotFoundError:
            continue
        found[name] = (stat.S_IFMT(s.st_mode), s.st_size, s.st_mtime_ns)
        if stat.S_ISDIR(s.st_mode):
            folders.append(name)
    while folders:
        key = folders.pop()
        try:
            entries = list(os.scandir(os.path.join(top, key)))
        except (FileNotFoundError, NotADirectoryError):
            continue
        for e in entries:
            try:
                s = e.stat(follow_symlinks=False)
            except FileNotFoundError:
                continue
            found[key + "/" + e.name] = (stat.S_IFMT(s.st_mode), s.st_size, s.st_mtime_ns)
            if stat.S_ISDIR(s.st_mode):
                folders.append(key + "/" + e.name)
    return found


def changed(before, after):
    """The entries made, removed or changed between two snapshots; a folder
    only when nothing named under it says why it changed."""
    paths = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
    return [p for p in paths if not any(q.startswith(p + "/") for q in paths)]


def naming(paths, under):
    shown = ", ".join(os.path.join(under, p) for p in paths[:NAMED])
    return shown + (f", ... ({len(paths)} in all)" if len(paths) > NAMED else "")


def fingerprint(folder):
    """What a disc folder holds: each entry's path, kind and contents."""
    found = {}
    for where, folders, files in os.walk(folder):
        folders.sort()
        for name in folders + sorted(files):
            path = os.path.join(where, name)
            key = os.path.relpath(path, folder)
            if os.path.islink(path):
                found[key] = "link " + os.readlink(path)
            elif os.path.isdir(path):
                found[key] = "folder"
            else:
                with open(path, "rb") as f:
                    found[key] = hashlib.sha256(f.read()).hexdigest()
    return found


def named_in(prose):
    """The paths the prose names in backticks."""
    return {name.strip() for line in prose for name in re.findall(r"`([^`]+)`", line)}


def made_outside_build(made, prose):
    """The entries a block made in the root outside `build/` that the prose
    before it does not name."""
    names = named_in(prose)
    return [m for m in sorted(made) if not any(n == m or n.startswith(m + "/") for n in names)]


def remove_entry(path):
    """Removes a file, a link (not what it points to) or a folder with what it
    holds; the error's text when it cannot, else None."""
    try:
        if stat.S_ISDIR(os.lstat(path).st_mode):
            shutil.rmtree(path)
        else:
            os.unlink(path)
    except OSError as e:
        return e.strerror or str(e)
    return None


def entries(folder):
    """The names in a folder, each with its inode number (as the folder lists
    it: no stat a name); {} for a folder that is not there."""
    try:
        with os.scandir(folder) as listed:
            return {e.name: e.inode() for e in listed}
    except OSError:
        return {}


def walk(top, skip=None):
    """Every entry under the folder top (followed no further than links), but
    skip and what lies under it, as the folders list them: no stat an entry."""
    folders = [top]
    while folders:
        try:
            with os.scandir(folders.pop()) as listed:
                for e in listed:
                    if e.path == skip:
                        continue
                    yield e
                    if e.is_dir(follow_symlinks=False):
                        folders.append(e.path)
        except OSError:
            continue


def inodes(top, skip=None):
    """The inode numbers of everything under top but skip: what a block may
    move but must not lose."""
    return {e.inode() for e in walk(top, skip)}


def is_folder(path):
    return os.path.isdir(path) and not os.path.islink(path)


def inside(path, inode):
    """Where under path (path itself included) the entry of the inode number
    lies, or None."""
    parent, name = os.path.split(path)
    if entries(parent).get(name) == inode:
        return path
    return next((e.path for e in walk(path) if e.inode() == inode), None) if is_folder(path) else None


def under(path, top):
    """path as it lies under top, by top's own spelling (top's path may pass
    through links); None when it lies elsewhere."""
    relative = os.path.relpath(os.path.realpath(path), os.path.realpath(top))
    return None if relative.startswith("..") else os.path.normpath(os.path.join(top, relative))


class Watch:
    """The repository's given entries, the names at its root and the build
    tree given, as they stood before a block; and the inode number of every
    entry under the root and the build, the check's scratch folder left out,
    so that what a block moved can be told from what it made."""

    def __init__(self, root, names, build, scratch):
        self.root, self.names, self.build, self.scratch = root, names, build, scratch
        self.build_lost = False  # the block moved the build away, and it is not put back
        self.copy_kept = False  # the last block's copy holds what stood before
        self.kept_any = False  # some block's copy was kept
        self.take()

    def take(self):
        self.repository = snapshot(self.root, self.names)
        self.top = entries(self.root)
        self.tree = snapshot(self.build, os.listdir(self.build))
        self.build_inode = entries(os.path.dirname(self.build)).get(os.path.basename(self.build))
        self.held = self.everything()

    def everything(self):
        """The inode numbers of what is under the root and the build now."""
        held = inodes(self.root, under(self.scratch, self.root))
        if under(self.build, self.root) is None:
            held |= inodes(self.build, under(self.scratch, self.build)) | {self.build_inode}
        return held

    def holds_what_stood(self, path):
        """Whether an entry, or anything under it, stood under the root or in
        the build before the block."""
        parent, name = os.path.split(path)
        if entries(parent).get(name) in self.held:
            return True
        return is_folder(path) and not inodes(path).isdisjoint(self.held)

    def build_moved(self, copy):
        """Puts the build tree given back when the block renamed it within its
        folder or moved it into its copy. A text naming what became of it, or
        None when it stands."""
        parent, name = os.path.split(self.build)
        listed = entries(parent)
        if listed.get(name) == self.build_inode:
            return None
        moved = next((os.path.join(parent, n) for n, i in listed.items() if i == self.build_inode), None)
        moved = moved or inside(copy, self.build_inode)
        if moved is None:
            return f"{self.build} is gone"
        text = f"moves {self.build}/ to {moved}/"
        if name in listed:
            return text + f", which the check cannot put back: {self.build} holds something else"
        try:
            os.rename(moved, self.build)
        except OSError as e:
            return text + f", which the check cannot put back ({e.strerror or e})"
        return text + ", put back"

    def keeps(self, copy):
        """Whether the block's copy holds what stood before (the block moved it
        there), so that removing the copy would lose it; said in found."""
        self.copy_kept = not inodes(copy).isdisjoint(self.held)
        self.kept_any = self.kept_any or self.copy_kept
        return [f"its copy {copy} (it holds what stood before: the check leaves it there)"] if self.copy_kept else []

    def put_back(self, name, places, vanished):
        """Puts an entry that the block moved away from the root's name back,
        from wherever under the places (the root's new entries, the block's
        copy) it lies, when the name is free or holds only what the block
        made. A text naming the move, or None when no place holds it."""
        target = os.path.join(self.root, name)
        for place in places:
            found = inside(place, self.top[name])
            if found is None:
                continue
            slash = "/" if is_folder(found) else ""
            where = os.path.relpath(found, self.root) if under(found, self.root) else found
            text = f"moves {name}{slash} to {where}{slash}"
            occupied = os.path.lexists(target)
            if occupied and (vanished or self.holds_what_stood(target)):
                return text + f", which the check cannot put back: {name} holds what stood before"
            error = remove_entry(target) if occupied else None
            if error is None:
                try:
                    os.rename(found, target)
                except OSError as e:
                    error = e.strerror or str(e)
            if error:
                return text + f", which the check cannot put back ({error})"
            return text + (f", put back in place of the {name} the block made" if occupied else ", put back")
        return None

    def root_changes(self, copy):
        """What the block did to the names at the root, as texts. What it moved
        away, to a new entry of the root or into its copy, is put back; what
        it made there is removed only when it holds nothing that stood under
        the root or in the build before the block, and nothing that stood
        there is missing (a move across file systems copies and removes); the
        rest is left where it is, named."""
        top = entries(self.root)
        replaced = {n for n in self.top if n in top and top[n] != self.top[n]}
        gone = sorted({n for n in self.top if n not in top} | replaced)
        added = [n for n in sorted(top) if n not in self.top or n in replaced]
        if not gone and not added:
            return []
        vanished = not self.held <= self.everything()
        said, lost = [], []
        for name in gone:
            text = self.put_back(name, [os.path.join(self.root, n) for n in added] + [copy], vanished)
            if text is None:
                lost.append(name)
            else:
                said.append(text)
        vanished = vanished and not self.held <= self.everything()
        removed, kept, left = [], [], []
        now = entries(self.root)
        for new in added:
            path = os.path.join(self.root, new)
            if new not in now or now[new] == self.top.get(new):  # moved away, or put back
                continue
            shown = new + ("/" if is_folder(path) else "")
            if vanished or self.holds_what_stood(path):
                left.append(shown)
                continue
            error = remove_entry(path)
            (kept if error else removed).append(f"{shown}: {error}" if error else shown)
        if removed:
            said.append(f"adds {naming(removed, '')}, removed again")
        if kept:
            said.append(f"adds {'; '.join(kept)}, which the check cannot remove")
        if left:
            said.append(f"adds {naming(left, '')}, left in place: " + (
                "the block removed what stood before, which it may hold" if vanished else "it holds what stood before"))
        if lost:
            said.append(f"removes {naming(lost, '')}")
        return said

    def changes(self, copy):
        """What changed since the last call, as texts naming it (see
        root_changes for what is put back and what removed), the block's copy
        given: one that holds what stood before is kept (copy_kept)."""
        found = []
        build = self.build_moved(copy)
        if build is not None:
            found.append(f"the build tree given ({build})")
            if entries(os.path.dirname(self.build)).get(os.path.basename(self.build)) != self.build_inode:
                self.build_lost = True
                return found + self.keeps(copy)
        root = self.root_changes(copy)
        if root:
            found.append(f"the repository's root ({'; '.join(root)})")
        repository, tree = snapshot(self.root, self.names), snapshot(self.build, os.listdir(self.build))
        # An entry removed from the root is named there, not once for each thing it held.
        standing = entries(self.root)
        inside_repository = [p for p in changed(self.repository, repository) if p.split("/")[0] in standing]
        if inside_repository:
            found.append(f"the repository ({naming(inside_repository, '')})")
        if changed(self.tree, tree):
            found.append(f"the build tree given ({naming(changed(self.tree, tree), self.build)})")
        found += self.keeps(copy)
        self.take()
        return found


def run_block(block, root, names, build, made, disc, watch, scratch, timeout):
    """Runs one block; returns (status, output, seconds); the status is a
    text saying what it did wrong when the commands ended well but changed
    the disc (whose fingerprint is disc), the repository or the build (as
    watch sees them), or made what they do not say."""
    into = tempfile.mkdtemp(prefix="block-", dir=scratch)
    make_copy(root, names, build, made, into)
    entries = set(os.listdir(into))
    script = os.path.join(scratch, "block.sh")
    with open(script, "w", encoding="utf-8") as f:
        f.write(block.text())
    environment = {k: v for k, v in os.environ.items() if not k.startswith("KELVANE_")}
    started = time.monotonic()
    try:
        p = subprocess.run(["bash", "-e", script], cwd=into, env=environment, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=timeout, start_new_session=True)
        status, output = p.returncode, p.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as e:
        status = f"none: stopped after {timeout} s"
        output = (e.stdout or b"").decode("utf-8", "replace")
    seconds = time.monotonic() - started
    outside = watch.changes(into)
    if outside:
        status = (f"{status}, but it changes {' and '.join(outside)}: a block writes only in its own copy, "
                  f"never through its links or by a full path")
    elif status == 0:
        copy = fingerprint(os.path.join(into, "build", "disc"))
        differ = sorted(k for k in set(disc) | set(copy) if disc.get(k) != copy.get(k))
        made_here = made_outside_build(set(os.listdir(into)) - entries, block.prose)
        if differ:
            status = (f"0, but it changes the build's disc (build/disc/{', build/disc/'.join(differ[:3])}"
                      f"{', ...' if len(differ) > 3 else ''}): a block that damages a disc works on a copy of "
                      f"its own under build/")
        elif made_here:
            status = (f"0, but it makes {', '.join(o + '/' if os.path.isdir(os.path.join(into, o)) else o for o in made_here)} "
                      f"outside build/, which the text before it does not name")
    if not watch.copy_kept:
        shutil.rmtree(into, ignore_errors=True)
    return status, output, seconds


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=ROOT, help="the repository root (default: this script's)")
    parser.add_argument("--build", help="the build tree `build/` stands for (default: ROOT/build)")
    parser.add_argument("--timeout", type=float, default=600, help="seconds a block may take (default 600)")
    parser.add_argument("--fail-fast", action="store_true", help="stop at the first block that fails")
    parser.add_argument("files", nargs="*", help="the documents (default: README.md and docs/*.md)")
    args = parser.parse_args(argv)

    root = os.path.abspath(args.root)
    build = os.path.abspath(args.build or os.path.join(root, "build"))
    for what, path in (("kelvane", os.path.join(build, "app", "kelvane")), ("disc", os.path.join(build, "disc")),
                       ("disc tool", os.path.join(build, "tools", "kelvane_sampledisc"))):
        if not os.path.exists(path):
            print(f"check_readme_commands: the build {build} has no {what} ({path}): build it first")
            return 2
    files = args.files or [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))

    blocks, faults = [], []
    for path in files:
        found, wrong = command_blocks(path, os.path.relpath(os.path.abspath(path), root))
        blocks += found
        faults += wrong

    # The tools the blocks call must all be built (the README's build command
    # builds the game and the disc, not the tools).
    lacking = {}
    for block in blocks:
        for tool in (m for line in block.lines for m in CALLS_TOOL.findall(line)):
            if not os.access(os.path.join(build, "tools", tool), os.X_OK):
                lacking.setdefault(block.path, set()).add(tool)
    if lacking:
        named = "; ".join(f"{path}: {', '.join(sorted(tools))}" for path, tools in lacking.items())
        print(f"check_readme_commands: the build {build} lacks tools that the documents' blocks call ({named}): "
              f"the whole build makes them, `cmake --build {os.path.relpath(build)}`")
        return 2

    disc = fingerprint(os.path.join(build, "disc"))
    # Stopped (a time limit), the copies are still removed.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    scratch = tempfile.mkdtemp(prefix="kelvane-readme-")
    failed = 0
    started = time.monotonic()
    watch = None
    try:
        made, names = products(build, root, scratch), given(root, scratch)
        watch = Watch(root, names, build, scratch)
        for block in blocks:
            if faults and args.fail_fast:
                break
            status, output, seconds = run_block(block, root, names, build, made, disc, watch, scratch, args.timeout)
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
            shown = output.splitlines()
            print(f"  its output ({len(shown)} lines{', the last ' + str(TAIL) if len(shown) > TAIL else ''}):")
            for line in shown[-TAIL:]:
                print(f"    {line}")
            sys.stdout.flush()
            if watch.build_lost:
                print(f"the build tree given, {build}, is not there: the blocks after this one cannot run")
                break
            if args.fail_fast:
                break
    finally:
        if watch is not None and watch.kept_any:
            print(f"the check leaves its folder {scratch}: a block's copy there holds what stood before")
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    for fault in faults:
        print(fault)
    total = time.monotonic() - started
    if failed or faults:
        print(f"{failed + len(faults)} of the documents' commands fail ({len(blocks)} blocks run, {total:.0f} s)")
        return 1
    print(f"every command of the documents runs as shown ({len(blocks)} blocks, {total:.0f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
