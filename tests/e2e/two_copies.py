#!/usr/bin/env python3
"""Two copies of the program on one book, both editing one card: whatever order their saves
take, both texts end on disk, one in the card and the other beside it as "NAME (2)".

usage: two_copies.py PROGRAM SHOTS_DIR
"""
import os
import signal
import subprocess
import sys

from desktop import Desktop, expect, run_scenarios, step, wait_for
from session_end import make_book, open_card, read


def start_copy(d, desktop):
    """A copy of the program of `d`, on the book of `d`, showing its windows on `desktop`."""
    log = open(os.path.join(d.root, "quillbox.log"), "ab")
    return desktop.processes.start([d.program], cwd=d.root, env=desktop.env(), stdout=log,
                                   stderr=subprocess.STDOUT)


def two_copies_typing(d, desktops):
    """Both copies with Jane's card open, each with a line of its own typed, each on a desktop
    of `desktops`: (program, main window, contact window) for each."""
    programs = []
    for typed, desktop in zip(("typed in A", "typed in B"), desktops):
        program = start_copy(d, desktop)
        main, _, contact = open_card(desktop, program)
        desktop.keys(contact, "ctrl+End", "Return")
        desktop.type(contact, typed)
        programs.append((program, main, contact))
    return programs


def cards(d):
    friends = d.path("groups", "Friends")
    return {name: read(os.path.join(friends, name)) for name in sorted(os.listdir(friends))}


def both_texts_kept(d, what):
    found = cards(d)
    expect(f"the cards after {what}", sorted(found), ["Jane", "Jane (2)"])
    expect(f"the texts after {what}", sorted(found.values()),
           [b"Jane Doe\r\ntyped in A", b"Jane Doe\r\ntyped in B"])


def signals_at_once(d, procs):
    for round_ in range(3):
        step(f"SIGTERM to both copies at once, round {round_ + 1}")
        make_book(d)
        programs = two_copies_typing(d, [d, d])
        for program, _, _ in programs:
            os.kill(program.pid, signal.SIGTERM)
        for program, _, _ in programs:
            wait_for("a copy to end", lambda: program.poll() is not None or None, 15)
            expect("exit status", program.returncode, 0)
        both_texts_kept(d, "the signals")
        with open(os.path.join(d.root, "quillbox.log"), "rb") as log:
            expect("the copy that saved beside says so",
                   b'was saved as "Jane (2)"' in log.read(), True)
        os.remove(os.path.join(d.root, "quillbox.log"))
        for name in os.listdir(d.path("groups", "Friends")):
            os.remove(d.path("groups", "Friends", name))
        os.rmdir(d.path("groups", "Friends"))
        os.remove(d.path("groups", "Friends Group"))
        os.rmdir(d.path("groups"))


def esc_in_both(d, procs):
    step("Esc in both copies' windows at once: one saves, the other asks")
    make_book(d)
    # Each copy on an X server of its own, so that each window has the keyboard's focus and
    # both keys go out together.
    other = Desktop(d.program, d.shots_dir, procs)
    try:
        (a, main_a, wa), (b, main_b, wb) = two_copies_typing(d, [d, other])
        d.focus(wa)
        other.focus(wb)
        keys = [subprocess.Popen(["xdotool", "key", "Escape"], env=desktop.env())
                for desktop in (d, other)]
        for key in keys:
            expect("xdotool", key.wait(15), 0)
        shown = {"A": lambda: d.visible("Contact Information", a.pid),
                 "B": lambda: other.visible("Contact Information", b.pid)}
        wait_for("one window to close and the other to ask",
                 lambda: (len(shown["A"]()) + len(shown["B"]()) == 1) or None)
        if shown["A"]():
            asking, desktop, main = a, d, main_a
        else:
            asking, desktop, main = b, other, main_b
        question = wait_for("the changed-card question", lambda: next(
            (w for w in desktop.visible("Quillbox", asking.pid) if w != main), None))
        desktop.shot(question, "two-copies-question")
        expect("the card holds one copy's text", read(d.path("groups", "Friends", "Jane")) in
               (b"Jane Doe\r\ntyped in A", b"Jane Doe\r\ntyped in B"), True)
        # The session ends with the question open: that copy keeps its text beside the card.
        os.kill(asking.pid, signal.SIGTERM)
        wait_for("the asking copy to end", lambda: asking.poll() is not None or None, 15)
        expect("exit status", asking.returncode, 0)
        both_texts_kept(d, "Esc in both")
    finally:
        procs.end_all()
        other.cleanup()


def main():
    status = run_scenarios(sys.argv[1], sys.argv[2], [signals_at_once, esc_in_both],
                           "two-copies-failure")
    if status == 0:
        print("e2e: two copies kept both texts")
    return status


if __name__ == "__main__":
    sys.exit(main())
