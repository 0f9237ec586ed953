#!/usr/bin/env python3
"""The real program's command line under a limit on its memory (as `ulimit -v` sets it): a card
or a file too large for the memory left is refused with "Out of memory" and status 2, never a
signal, and one that is let through is really exported or imported whole.

usage: memory_cli.py PROGRAM
"""
import os
import resource
import subprocess
import sys

from desktop import Sandbox, StepFailed as Failed, expect

# What the program maps before it reads anything (its libraries, Qt's), measured on Debian 12:
# about 80 MB. The limits below leave it room and make the cards hit the wall.
BASE = 96 << 20
CARD = 8 << 20  # small enough to keep the test quick, large enough to tower over the rest




def main():
    box = Sandbox(sys.argv[1], "quillbox-memory-")
    root, program, env = box.root, box.program, box.env
    try:
        groups = os.path.join(root, "groups")
        os.makedirs(os.path.join(groups, "Big"))
        open(os.path.join(groups, "Big Group"), "wb").close()
        cards = {
            # one line of words, millions of short lines, and values found on many lines
            "Words": b"word " * (CARD // 5),
            "Lines": b"abc\r\n" * (CARD // 5),
            "Values": b"Mobile: +49 170 1234567\r\nsome note text\r\n" * (CARD // 40),
        }
        for name, text in cards.items():
            with open(os.path.join(groups, "Big", name), "wb") as f:
                f.write(text)

        def run(limit, *args):
            def limited():
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
            return subprocess.run([program, "--data-dir", groups, *args], env=env,
                                  capture_output=True, timeout=300, cwd=root,
                                  preexec_fn=limited)

        def refused_or_done(what, done, output=None):
            """Status 0, or 2 with the out-of-memory report; never a signal. Returns whether it
            was done; a file written is whole, one refused is not there."""
            if done.returncode < 0:
                raise Failed(f"{what}: killed by signal {-done.returncode}: {done.stderr!r}")
            if done.returncode == 2:
                expect(f"{what}: the report", b"Out of memory" in done.stderr, True)
                if output:
                    expect(f"{what}: no file left", os.path.exists(output), False)
                return False
            expect(f"{what}: status", (done.returncode, done.stderr), (0, b""))
            return True

        print("memory: exporting a card, from far too little memory to enough, in every format")
        out = os.path.join(root, "out")
        for name in cards:
            for form in ("vcard", "vcard4", "csv"):
                outcomes = []
                for room in (CARD, 3 * CARD, 5 * CARD, 7 * CARD, 12 * CARD):
                    if os.path.exists(out):
                        os.unlink(out)
                    what = f"{name} as {form} with {room >> 20} MB"
                    done = run(BASE + room, "--export", "Big", "--contact", name, "--format",
                               form, "--output", out)
                    exported = refused_or_done(what, done, out)
                    if exported:
                        with open(out, "rb") as f:
                            written = f.read()
                        expect(f"{what}: one contact", written.count(b"BEGIN:VCARD")
                               if form != "csv" else written.count(b"\r\n"), 1 if form != "csv"
                               else 2)
                    outcomes.append(exported)
                # Refused where it cannot fit, exported where it does: the limit is the path's
                # own, not a guess that lets a card through to fail later.
                expect(f"{name} as {form}: refused with {CARD >> 20} MB", outcomes[0], False)
                expect(f"{name} as {form}: exported with {12 * CARD >> 20} MB", outcomes[-1],
                       True)
                expect(f"{name} as {form}: once it fits it goes on fitting",
                       outcomes, sorted(outcomes))

        print("memory: exporting to standard output")
        done = run(BASE + CARD, "--export", "Big", "--contact", "Words")
        refused_or_done("standard output, too little", done)
        expect("nothing on standard output", done.stdout, b"")

        print("memory: importing what was exported, and files of millions of fields or lines")
        big = os.path.join(root, "big.vcf")
        with open(big, "wb") as f:
            f.write(run(BASE + 12 * CARD, "--export", "Big", "--contact", "Values").stdout)
        fields = os.path.join(root, "fields.csv")
        with open(fields, "wb") as f:
            f.write(b"Name\r\n" + b"a," * (CARD // 2) + b"a\r\n")
        columns = os.path.join(root, "columns.csv")
        with open(columns, "wb") as f:
            f.write(b"Name" + b",c" * (CARD // 2) + b"\r\nJane\r\n")
        lines = os.path.join(root, "lines.vcf")
        with open(lines, "wb") as f:
            f.write(b"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:x\r\n" + b"NOTE:a\r\n" * (CARD // 8) +
                    b"END:VCARD\r\n")
        for room in (CARD, 4 * CARD, 16 * CARD):
            done = run(BASE + room, "--import", big, "--group", f"Back {room}")
            if done.returncode < 0:
                raise Failed(f"import with {room >> 20} MB: signal {-done.returncode}")
            if done.returncode != 0:
                expect(f"import with {room >> 20} MB: the report",
                       b"Out of memory" in done.stderr, True)
        expect("imported with enough memory", done.returncode, 0)
        for path, said in ((fields, b"line 2: a line of more than 100,000 fields"),
                           (columns, b"line 1: the first line names more than 100,000 columns"),
                           (lines, b"line 1: a card of more than 100,000 properties")):
            done = run(BASE + 4 * CARD, "--import", path, "--group", "Wide")
            expect(f"{path}: status", done.returncode, 2)
            expect(f"{path}: the report {done.stderr!r}", said in done.stderr, True)
        print("memory: passed")
        return 0
    except Failed as failure:
        print(f"memory: FAILED: {failure}")
        return 1
    finally:
        box.remove()


if __name__ == "__main__":
    sys.exit(main())
