#!/usr/bin/env python3
"""The random player's own test: kelvane_random_play judges runs of a stand-in
game (a shell script that ends as it is told), and passes or fails each seed
as its rules say: a sanitizer report, a crash, a hang, an end without the
program's exit line and a status its faults do not explain fail, and keep the
seed's timeline; the frame limit's power-off and the stops its faults document
pass. Nothing else is left behind.

    random_play_test.py <kelvane_random_play>
"""

import os
import signal
import subprocess
import sys
import tempfile

# The stand-in game. Its end is chosen by STAND_IN_END; each writes the event
# log the real game would for it.
GAME = r"""#!/bin/sh
log="$KELVANE_LOG"
line() { echo "     1.000000 r60      main      $1" >>"$log"; }
end() { line "exit     $1 stand-in"; exit "$1"; }
fatal() { line "fatal    $1"; end 70; }
input="$KELVANE_INPUT"
case "$STAND_IN_END" in
power) end 0 ;;
no-exit-line) exit 0 ;;
sanitizer) echo "==7==ERROR: AddressSanitizer: heap-use-after-free on address 0x40001000"; exit 1 ;;
crash) kill -SEGV $$ ;;
hang) exec sleep 30 ;;
level) line "error    Can't load level TESTLAKE.lvl"; end 65 ;;
documented)
    # The stop the timeline's faults document, if any.
    if grep -q " disc fatal$" "$input"; then fatal "WII:An error has occurred."
    elif grep -qE " nand [a-z]+ -4$" "$input"; then fatal "WII:The Wii system memory has been damaged."
    elif grep -qE " discfail | disc (motorstopped|nodisc|wrongdisc)$" "$input"; then fatal "Msg: a read failed"
    elif grep -q " home 1$" "$input"; then end 82
    elif grep -q " home 2$" "$input"; then end 80
    else end 0
    fi ;;
nand-error-stops)
    # Wrongly, a NAND error other than the damaged system memory (-4) stops the game.
    if grep -qE " nand [a-z]+ -([0-35-9]|[0-9][0-9]+)$" "$input"; then fatal "Msg: a NAND error"; else end 0; fi ;;
esac
"""

# (end, faults, seeds, failing seeds' report or None when every seed passes)
CASES = [
    ("power", "third", "1-3", None),
    ("documented", "all", "1-40", None),
    ("no-exit-line", "none", "1", "status 0, which its faults do not explain"),
    ("sanitizer", "none", "1", "a sanitizer report"),
    ("crash", "none", "1", "a crash: signal 11"),
    ("hang", "none", "1", "a hang: no end within 1 s"),
    ("level", "none", "1", "status 65, which its faults do not explain"),
    ("nand-error-stops", "all", "1-40", "status 70, which its faults do not explain"),
]


def stop_cleanly(signum, _frame):
    # The temporary folders go as the with-blocks unwind.
    sys.exit(128 + signum)


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    tool = os.path.abspath(argv[1])
    signal.signal(signal.SIGTERM, stop_cleanly)
    signal.signal(signal.SIGINT, stop_cleanly)
    faults = []
    with tempfile.TemporaryDirectory(prefix="random-play-test-") as root:
        game = os.path.join(root, "kelvane")
        with open(game, "w", encoding="utf-8") as f:
            f.write(GAME)
        os.chmod(game, 0o755)
        disc = os.path.join(root, "disc")
        os.mkdir(disc)
        for number, (end, fault_seeds, seeds, report) in enumerate(CASES):
            case = f"{end} ({seeds}, faults {fault_seeds})"
            tmp = os.path.join(root, f"tmp{number}")
            keep = os.path.join(root, f"kept{number}")
            os.mkdir(tmp)
            env = dict(os.environ, TMPDIR=tmp, STAND_IN_END=end)
            run = subprocess.run([tool, "--program", game, "--disc", disc, "--seeds", seeds, "--frames", "100",
                                  "--faults", fault_seeds, "--time-limit", "1", "--keep", keep, "--jobs", "4"],
                                 env=env, capture_output=True, text=True, timeout=120)
            out = run.stdout + run.stderr
            kept = sorted(os.listdir(keep)) if os.path.isdir(keep) else []
            if report is None:
                if run.returncode != 0 or kept or "FAILED" in out:
                    faults.append(f"{case}: expected every seed to pass, got status {run.returncode}, "
                                  f"kept {kept}:\n{out}")
            else:
                failed = [line for line in out.splitlines() if " FAILED at frame " in line and report in line]
                if run.returncode != 1 or not failed:
                    faults.append(f"{case}: expected status 1 and \"{report}\", got {run.returncode}:\n{out}")
                else:
                    seed = failed[0].split()[1]
                    name = f"seed-{seed}.txt"
                    text = open(os.path.join(keep, name), encoding="utf-8").read() if name in kept else ""
                    if not text.startswith("# Replay:") or "A random player's timeline: seed " + seed not in text:
                        faults.append(f"{case}: seed {seed}'s timeline is not kept as {name} (kept {kept})")
                    if f"timeline kept: {os.path.join(keep, name)}" not in out:
                        faults.append(f"{case}: the report does not name where the timeline is kept:\n{out}")
            if os.listdir(tmp):
                faults.append(f"{case}: left in the temporary folder: {os.listdir(tmp)}")
    for fault in faults:
        print(fault)
    print(f"{len(CASES) - len(faults)} of {len(CASES)} cases as expected" if not faults else "FAILED")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
