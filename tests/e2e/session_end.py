#!/usr/bin/env python3
"""The end of a session where a real one goes: a signal while a question or the start-up report
is open, a save that cannot be written when the session ends, and a program folder whose name is
not UTF-8.

usage: session_end.py PROGRAM SHOTS_DIR
"""
import os
import shutil
import signal
import subprocess
import sys

from desktop import StepFailed, expect, run_scenarios, step, wait_for

FIL_GROUPS = (120, 1185, 5535, 1260)
FIL_CONTACTS = (120, 960, 4335, 2040)
LBL_NEW_GROUP = (3960, 2475, 1635, 255)
LBL_DEL_GROUP = (3900, 2955, 1695, 255)
LABEL6_DELETE = (2640, 3765, 1815, 255)
LBL_CONTACT = (120, 120, 5895, 255)


def read(path):
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def make_book(d, card_name=b"Jane"):
    os.makedirs(d.path("groups", "Friends"))
    open(d.path("groups", "Friends Group"), "wb").close()
    with open(os.path.join(os.fsencode(d.path("groups", "Friends")), card_name), "wb") as f:
        f.write(b"Jane Doe")


def tree(d):
    """Every file and folder of the book, relative to the program folder."""
    found = []
    for top, folders, files in os.walk(os.fsencode(d.path("groups"))):
        for name in folders + files:
            found.append(os.path.relpath(os.path.join(top, name), os.fsencode(d.app_dir)))
    return sorted(found)


def ends_with(d, program, status, what):
    wait_for(f"the program to end ({what})", lambda: program.poll() is not None or None, 15)
    expect(f"exit status ({what})", program.returncode, status)


def open_group(d, program):
    main = d.window("Quillbox", pid=program.pid)
    d.open_first_entry(main, FIL_GROUPS)
    return main, d.window("Contact Group", pid=program.pid)


def open_card(d, program):
    main, group = open_group(d, program)
    d.open_first_entry(group, FIL_CONTACTS)
    return main, group, d.window("Contact Information", pid=program.pid)


def type_line(d, window, text):
    d.keys(window, "ctrl+End", "Return")
    d.type(window, text)


# --- a signal while a question is open -----------------------------------------------------

def ask_delete_group(d, program):
    main = d.window("Quillbox", pid=program.pid)
    d.select_first_entry(main, FIL_GROUPS)
    d.click_box(main, *LBL_DEL_GROUP)
    return d.window("Quillbox: Delete Contact Group?", pid=program.pid)


def ask_remove_contact(d, program):
    _, group = open_group(d, program)
    d.select_first_entry(group, FIL_CONTACTS)
    d.click_box(group, *LABEL6_DELETE)
    return d.window("Remove Contact", pid=program.pid)


def ask_new_group(d, program):
    main = d.window("Quillbox", pid=program.pid)
    d.click_box(main, *LBL_NEW_GROUP)
    prompt = d.window("New Group", pid=program.pid)
    d.type(prompt, "Work")
    return prompt


def ask_rename_typed(d, program):
    _, _, contact = open_card(d, program)
    type_line(d, contact, "typed")
    d.click_box(contact, *LBL_CONTACT, repeat=2)
    return d.window("Rename Contact", pid=program.pid)


def ask_replace_changed(d, program):
    main, _, contact = open_card(d, program)
    type_line(d, contact, "typed")
    with open(d.path("groups", "Friends", "Jane"), "wb") as f:
        f.write(b"changed outside")
    d.keys(contact, "Escape")
    return wait_for("the question", lambda: next(
        (w for w in d.visible("Quillbox", program.pid) if w != main), None))


UNCHANGED = [b"groups/Friends", b"groups/Friends Group", b"groups/Friends/Jane"]

# question, how it is brought up, the book after the signal, Jane's bytes after it
QUESTIONS = [
    ("delete group", ask_delete_group, UNCHANGED, b"Jane Doe"),
    ("remove contact", ask_remove_contact, UNCHANGED, b"Jane Doe"),
    ("new group prompt", ask_new_group, UNCHANGED, b"Jane Doe"),
    ("rename prompt over typed text", ask_rename_typed, UNCHANGED, b"Jane Doe\r\ntyped"),
    ("card changed outside", ask_replace_changed,
     sorted(UNCHANGED + [b"groups/Friends/Jane (2)"]), b"changed outside"),
]


def signal_during_questions(d, procs):
    make_book(d)
    signals = [signal.SIGTERM, signal.SIGHUP, signal.SIGINT]
    for i, (name, ask, book, jane) in enumerate(QUESTIONS):
        # Every question with SIGTERM, the session's end; the other two signals take turns.
        for sig in sorted({signal.SIGTERM, signals[1 + i % 2]}):
            step(f"{signal.Signals(sig).name} while the question is open: {name}")
            if os.path.exists(d.path("groups")):
                shutil.rmtree(d.path("groups"))
            make_book(d)
            program = d.start_program()
            question = ask(d, program)
            d.shot(question, "question-" + name.replace(" ", "-"))
            program.send_signal(sig)
            ends_with(d, program, 0, name)
            expect(f"the book after {name}", tree(d), book)
            expect(f"Jane after {name}", read(d.path("groups", "Friends", "Jane")), jane)
            if name == "card changed outside":
                expect("the typed text beside the card",
                       read(d.path("groups", "Friends", "Jane (2)")), b"Jane Doe\r\ntyped")


def signal_during_start_up_report(d, procs):
    step("SIGTERM while the start-up report shows: the program ends, no window opens")
    # A book given where a file is: reported at start.
    not_a_folder = os.path.join(d.root, "not-a-folder")
    with open(not_a_folder, "wb") as f:
        f.write(b"a file where the groups folder belongs")
    log = open(os.path.join(d.root, "quillbox.log"), "ab")
    program = d.processes.start([d.program, "--data-dir", not_a_folder], cwd=d.root,
                                env=d.env(), stdout=log, stderr=subprocess.STDOUT)
    report = d.window("Quillbox Error", pid=program.pid)
    d.shot(report, "start-up-report")
    program.send_signal(signal.SIGTERM)
    ends_with(d, program, 0, "the start-up report")
    expect("windows left", d.visible("Quillbox", program.pid), [])


# --- a save that cannot be written at the session's end --------------------------------------

def recovered_files(d):
    folder = os.path.join(d.root, ".local", "share", "Quillbox", "recovered")
    return [os.path.join(folder, n) for n in sorted(os.listdir(folder))] \
        if os.path.isdir(folder) else []


def ended_while_typing(d, typed, meanwhile, status, what, card_name=b"Jane"):
    """Jane's card open with a line typed; `meanwhile` happens to the book, then the session
    ends."""
    make_book(d, card_name)
    program = d.start_program()
    _, _, contact = open_card(d, program)
    type_line(d, contact, typed)
    meanwhile()
    program.send_signal(signal.SIGTERM)
    ends_with(d, program, status, what)


def session_end_failures(d, procs):
    step("a name too long for NAME (2): the text goes beside it under a shorter name")
    long_name = ("Jane " + "x" * 248).encode()
    friends = os.fsencode(d.path("groups", "Friends"))

    def change_outside():
        with open(os.path.join(friends, long_name), "wb") as f:
            f.write(b"changed outside")
    ended_while_typing(d, "typed", change_outside, 0, "a long name", long_name)
    files = sorted(os.listdir(friends))
    expect("cards after the end", len(files), 2)
    beside = [f for f in files if f != long_name][0]
    expect("the beside-name", (len(beside) <= 255, beside.endswith(b" (2)")), (True, True))
    expect("the text beside", read(os.path.join(friends, beside)), b"Jane Doe\r\ntyped")
    shutil.rmtree(d.path("groups"))

    step("the group deleted by a second copy: the text goes to a recovery file")
    ended_while_typing(d, "typed before the group went",
                       lambda: shutil.rmtree(d.path("groups", "Friends")), 0, "the group gone")
    recovered = recovered_files(d)
    expect("recovery files", len(recovered), 1)
    expect("the recovery file's name", os.path.basename(recovered[0]).startswith("Friends - Jane - "),
           True)
    expect("the recovered text", read(recovered[0]), b"Jane Doe\r\ntyped before the group went")
    with open(os.path.join(d.root, "quillbox.log"), "rb") as log:
        expect("the recovery file named on standard error",
               os.fsencode(recovered[0]) in log.read(), True)
    shutil.rmtree(os.path.join(d.root, ".local"))
    shutil.rmtree(d.path("groups"))

    step("the group gone and no data folder: the text is lost, and the exit status says so")
    with open(os.path.join(d.root, ".local"), "wb") as f:
        f.write(b"a file where the data folder belongs")
    ended_while_typing(d, "cannot be kept", lambda: shutil.rmtree(d.path("groups", "Friends")),
                       1, "nowhere to keep the text")
    os.remove(os.path.join(d.root, ".local"))


def full_disk(d, procs):
    step("a full disk at the session's end: the text goes to a recovery file")
    if subprocess.run(["unshare", "-m", "--propagation", "private", "true"]).returncode != 0:
        print("e2e: no private mount namespace here; the full disk is left out")
        return
    os.makedirs(d.path("groups"))
    # The book lives on a small file system of its own, seen only by the program.
    script = ('mount -t tmpfs -o size=64k tmpfs "$1" && mkdir "$1/Friends" && : > "$1/Friends Group"'
              ' && printf "Jane Doe" > "$1/Friends/Jane" && exec "$2"')
    log = open(os.path.join(d.root, "quillbox.log"), "ab")
    program = procs.start(["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh",
                           d.path("groups"), d.program], cwd=d.root, env=d.env(), stdout=log,
                          stderr=subprocess.STDOUT)
    _, _, contact = open_card(d, program)
    type_line(d, contact, "typed on a full disk")
    groups = f"/proc/{program.pid}/root{d.path('groups')}"
    filler = os.open(os.path.join(groups, "filler"), os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        while os.write(filler, b"x" * 4096) > 0:
            pass
    except OSError:
        pass
    os.close(filler)
    program.send_signal(signal.SIGTERM)
    ends_with(d, program, 0, "a full disk")
    recovered = recovered_files(d)
    expect("recovery files", len(recovered), 1)
    expect("the recovered text", read(recovered[0]), b"Jane Doe\r\ntyped on a full disk")


# --- a program folder whose name is not UTF-8 -------------------------------------------------

def folder_not_utf8(d, procs):
    step("a program folder named caf + 0xE9, beside one named caf + U+FFFD with its own book")
    here = os.fsencode(d.root) + b"/caf\xe9"
    other = os.fsencode(d.root) + "/caf\ufffd".encode()
    os.makedirs(here)
    os.makedirs(other + b"/groups/Other")
    open(other + b"/groups/Other Group", "wb").close()
    shutil.copy2(d.program, here + b"/quillbox10")
    log = open(os.path.join(d.root, "quillbox.log"), "ab")
    program = procs.start([here + b"/quillbox10"], cwd=d.root, env=d.env(), stdout=log,
                          stderr=subprocess.STDOUT)
    main = d.window("Quillbox", pid=program.pid)
    d.click_box(main, *LBL_NEW_GROUP)
    prompt = d.window("New Group", pid=program.pid)
    d.type(prompt, "Friends")
    d.keys(prompt, "Return")
    d.keys(d.window("New Group Information", pid=program.pid), "Return")
    wait_for("the group in the program's own folder",
             lambda: sorted(os.listdir(here + b"/groups")) == [b"Friends", b"Friends Group"])
    expect("the other book", sorted(os.listdir(other + b"/groups")), [b"Other", b"Other Group"])
    expect("a groups folder at the root", os.path.exists("/groups"), False)
    program.send_signal(signal.SIGTERM)
    ends_with(d, program, 0, "the program folder not UTF-8")


def main():
    status = run_scenarios(sys.argv[1], sys.argv[2],
                           [signal_during_questions, signal_during_start_up_report,
                            session_end_failures, full_disk, folder_not_utf8],
                           "session-end-failure")
    if status == 0:
        print("e2e: the session's end kept every card")
    return status


if __name__ == "__main__":
    sys.exit(main())
