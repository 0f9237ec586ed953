#!/usr/bin/env python3
"""Cards are never lost at the edges: two copies of the program editing one card, a group deleted
while another copy imports into it, and the end of the session (SIGTERM, the X server gone) with
a card open.

usage: cards_kept.py PROGRAM SHOTS_DIR FAILCALL_LIBRARY
"""
import os
import shutil
import signal
import subprocess
import sys

from desktop import StepFailed, expect, run_scenarios, step, wait_for

FIL_GROUPS = (120, 1185, 5535, 1260)
FIL_CONTACTS = (120, 960, 4335, 2040)
LBL_DEL_GROUP = (3900, 2955, 1695, 255)
LBL_CONTACT = (120, 120, 5895, 255)


def card(d, name):
    path = d.path("groups", "Friends", name)
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def open_jane(d, program):
    """Opens Jane's card in a running copy; gives its main window and the contact window."""
    main = d.window("Quillbox", pid=program.pid)
    d.open_first_entry(main, FIL_GROUPS)
    group = d.window("Contact Group", pid=program.pid)
    d.open_first_entry(group, FIL_CONTACTS)
    return main, d.window("Contact Information", pid=program.pid)


def type_line(d, window, text):
    d.keys(window, "ctrl+End", "Return")
    d.type(window, text)


def ended(d, program, what):
    wait_for(what, lambda: program.poll() is not None or None, 15)
    expect(f"exit status ({what})", program.returncode, 0)


def make_book(d):
    """The group Friends with Jane's card."""
    os.makedirs(d.path("groups", "Friends"))
    open(d.path("groups", "Friends Group"), "wb").close()
    with open(d.path("groups", "Friends", "Jane"), "wb") as f:
        f.write(b"Jane Doe")


def two_copies_and_signals(d, procs):
    make_book(d)

    step("two copies open Jane's card; A adds a line and closes")
    a = d.start_program()
    main_a, window_a = open_jane(d, a)
    b = d.start_program()
    main_b, window_b = open_jane(d, b)
    type_line(d, window_a, "line from A")
    type_line(d, window_b, "line from B")
    d.keys(window_a, "Escape")
    d.gone("Contact Information", pid=a.pid)
    expect("Jane after A's close", card(d, "Jane"), b"Jane Doe\r\nline from A")

    step("B closes: it is asked first, and Go Back keeps its window")
    d.keys(window_b, "Escape")
    # The question bears the main window's title "Quillbox".
    question = wait_for("the question", lambda: next(
        (w for w in d.visible("Quillbox", b.pid) if w != main_b), None))
    d.shot(question, "two-copies-question")
    d.keys(question, "alt+g")
    wait_for("the question to close", lambda: d.visible("Quillbox", b.pid) == [main_b])
    expect("B's window", bool(d.visible("Contact Information", b.pid)), True)
    expect("Jane after B's Go Back", card(d, "Jane"), b"Jane Doe\r\nline from A")

    step("the session ends for B: its text goes beside the card A changed")
    b.send_signal(signal.SIGTERM)
    ended(d, b, "B to end")
    expect("Jane after B's end", card(d, "Jane"), b"Jane Doe\r\nline from A")
    expect("Jane (2)", card(d, "Jane (2)"), b"Jane Doe\r\nline from B")

    step("the session ends for A with a typed line: saved in place")
    d.keys(d.window("Contact Group", pid=a.pid), "Escape")
    d.gone("Contact Group", pid=a.pid)
    _, window_a = open_jane(d, a)
    type_line(d, window_a, "typed before the end")
    a.send_signal(signal.SIGTERM)
    ended(d, a, "A to end")
    expect("Jane after A's end", card(d, "Jane"),
           b"Jane Doe\r\nline from A\r\ntyped before the end")
    expect("the group's files", sorted(os.listdir(d.path("groups", "Friends"))),
           ["Jane", "Jane (2)"])


def process_stopped(proc):
    with open(f"/proc/{proc.pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "T"


# More than three batches: each is synced while the one before it is named, as the import goes on.
IMPORTED = 5000


def start_held_import(d, procs, sync):
    """Imports IMPORTED contacts into Friends with the command line, which stops itself at its
    `sync`-th sync of a batch of cards, its hidden folder made and locked."""
    with open(os.path.join(d.root, "many.vcf"), "wb") as f:
        for i in range(IMPORTED):
            f.write(b"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person %d\r\nTEL:+49 30 %d\r\n"
                    b"END:VCARD\r\n" % (i, i))
    importer = procs.start(
        [d.program, "--import", os.path.join(d.root, "many.vcf"), "--group", "Friends"],
        cwd=d.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        env=d.env(LD_PRELOAD=sys.argv[3], FAILCALL_ARMED="1", FAILCALL_CALL="syncfs",
                  FAILCALL_AT=str(sync), FAILCALL_ERRNO="5", FAILCALL_STOP="1"))
    wait_for("the import to stop at a sync", lambda: process_stopped(importer) or None)
    return importer


def delete_during_import(d, procs):
    make_book(d)
    step("a copy imports into Friends, held still as it brings its first cards to the disk")
    importer = start_held_import(d, procs, 1)

    step("another copy deletes Friends: it says why and deletes nothing, not even Jane")
    program = d.start_program()
    main = d.window("Quillbox", pid=program.pid)
    d.select_first_entry(main, FIL_GROUPS)
    d.click_box(main, *LBL_DEL_GROUP)
    d.keys(d.window("Quillbox: Delete Contact Group?", pid=program.pid), "Return")
    report = d.window("Quillbox Error", pid=program.pid)
    d.shot(report, "delete-during-import")
    before = d.listing("groups", "Friends")
    expect("the group's marker", d.listing("groups"), ["Friends", "Friends Group"])
    expect("the group's files", [n for n in before if not n.startswith(".qbx-new-")], ["Jane"])
    expect("Jane", card(d, "Jane"), b"Jane Doe")
    d.keys(report, "Return")
    d.gone("Quillbox Error", pid=program.pid)

    step("the import goes on to its end: every card is there, and counted")
    importer.send_signal(signal.SIGCONT)
    out, err = importer.communicate(timeout=120)
    expect("the import's errors", err, b"")
    expect("the import's summary", out,
           b'%d contacts imported into the group "Friends".\n' % IMPORTED)
    expect("the import's exit status", importer.returncode, 0)
    expect("the cards and Jane", len(d.listing("groups", "Friends")), IMPORTED + 1)


def cards_deleted_during_import(d, procs):
    make_book(d)
    step("a copy imports into Friends; another program deletes the cards named so far")
    # Held at its fourth sync, all of it stopped where it stands: the third batch was handed on
    # only once the first had all its names, and the fourth sync comes after that. How many of
    # the second and third batches have theirs is up to the moment.
    importer = start_held_import(d, procs, 4)
    named = [n for n in d.listing("groups", "Friends") if n.startswith("Person ")]
    if not 1024 <= len(named) <= 3 * 1024:
        raise StepFailed(f"cards named before the fourth sync: {len(named)}, not 1024 to 3072")
    for name in named:
        os.remove(d.path("groups", "Friends", name))

    step("the import ends: it counts what the group holds, and says what went")
    importer.send_signal(signal.SIGCONT)
    out, err = importer.communicate(timeout=120)
    expect("the import's errors", err,
           b"quillbox10: %d imported cards were deleted from the group by another program "
           b"while the import ran\n" % len(named))
    expect("the import's summary", out,
           b'%d contacts imported into the group "Friends".\n' % (IMPORTED - len(named)))
    expect("the import's exit status", importer.returncode, 1)
    expect("the cards and Jane", len(d.listing("groups", "Friends")), IMPORTED - len(named) + 1)


def lose_x_server(d, program, typed, meanwhile=lambda: None):
    """Jane's card open in `program` with `typed` on a line of its own; `meanwhile` happens to
    the book, then the X server goes away."""
    _, window = open_jane(d, program)
    type_line(d, window, typed)
    # The rename prompt opens only once the program has taken every key typed before.
    d.click_box(window, *LBL_CONTACT, repeat=2)
    d.window("Rename Contact", pid=program.pid)
    meanwhile()
    d.xvfb.kill()
    wait_for("the program to end", lambda: program.poll() is not None or None, 15)


def x_server_lost(d, procs):
    make_book(d)

    step("the X server goes away with a typed line open: the line is saved, and all is well")
    program = d.start_program()
    lose_x_server(d, program, "typed before the X server went")
    expect("Jane after the X server went", card(d, "Jane"),
           b"Jane Doe\r\ntyped before the X server went")
    expect("exit status (the text saved)", program.returncode, 0)


def x_server_lost_text_beside(d, procs):
    make_book(d)

    step("the X server goes away after another program changed the card: the text goes beside")
    program = d.start_program()

    def change_outside():
        with open(d.path("groups", "Friends", "Jane"), "wb") as f:
            f.write(b"changed outside")
    lose_x_server(d, program, "typed beside", change_outside)
    expect("Jane", card(d, "Jane"), b"changed outside")
    expect("Jane (2)", card(d, "Jane (2)"), b"Jane Doe\r\ntyped beside")
    expect("exit status (the text beside the card)", program.returncode, 0)


def x_server_lost_text_nowhere(d, procs):
    make_book(d)

    step("the X server goes away when the text can be kept nowhere: the exit status says so")
    # No data folder for a recovery file, and the group deleted under the window.
    with open(os.path.join(d.root, ".local"), "wb") as f:
        f.write(b"a file where the data folder belongs")
    program = d.start_program()
    lose_x_server(d, program, "kept nowhere",
                  lambda: shutil.rmtree(d.path("groups", "Friends")))
    expect("exit status (the text kept nowhere)", program.returncode, 1)


def main():
    status = run_scenarios(sys.argv[1], sys.argv[2],
                           [two_copies_and_signals, delete_during_import,
                            cards_deleted_during_import, x_server_lost,
                            x_server_lost_text_beside, x_server_lost_text_nowhere],
                           "cards-kept-failure")
    if status == 0:
        print("e2e: cards were kept")
    return status


if __name__ == "__main__":
    sys.exit(main())
