#!/usr/bin/env python3
"""Deletes that can be undone, from the keyboard: a contact and then its group go to the user's
trash, and Ctrl+Z in the window where each was deleted brings back every byte; where the trash
cannot be used, both are deleted for good as before and nothing is left half-done.

usage: trash.py PROGRAM SHOTS_DIR
"""
import os
import sys

from desktop import StepFailed, expect, run_scenarios, step, wait_for

# A name that is no UTF-8 and a card with a byte order mark and CR LF: bytes that must come back.
ODD = b"P\xe9ter"
CARD = b"\xef\xbb\xbfMobile: 0171 1234567\r\nMet at the fair.\r\n"


def tree(top):
    """Every file and folder under `top` by its names' bytes, with a file's bytes."""
    found = {}
    top = os.fsencode(top)
    for folder, folders, files in os.walk(top):
        rel = os.path.relpath(folder, top)
        for name in folders:
            found[os.path.join(rel, name) + b"/"] = None
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                found[os.path.join(rel, name)] = f.read()
    return found


def make_book(d):
    groups = os.fsencode(d.path("groups"))
    os.makedirs(os.path.join(groups, b"Friends"))
    open(os.path.join(groups, b"Friends Group"), "wb").close()
    with open(os.path.join(groups, b"Friends", ODD), "wb") as f:
        f.write(CARD)
    with open(os.path.join(groups, b"Friends", b"Zoe"), "wb") as f:
        f.write(b"Phone: 1\r\n")
    return tree(d.path("groups"))


def open_group(d, program):
    main = d.window("Quillbox", pid=program.pid)
    d.keys(main, "Tab", "Tab", "Return")  # from Exit to the list, its group selected; open it
    return main, d.window("Contact Group", pid=program.pid)


def delete_contact_then_group(d, program):
    main, group = open_group(d, program)
    step("Delete and Yes delete the first contact")
    d.keys(group, "Delete")  # the window opens with its first contact selected
    d.keys(d.window("Remove Contact", pid=program.pid), "y")
    wait_for("the card to go",
             lambda: os.fsencode(d.listing("groups", "Friends")[0]) != ODD)
    return main, group


def undo(d, procs):
    program = d.start_program()
    before = make_book(d)
    trash = os.path.join(d.root, ".local", "share", "Trash")
    main, group = delete_contact_then_group(d, program)
    expect("the trash's files", tree(os.path.join(trash, "files")), {b"./" + ODD: CARD})

    step("Ctrl+Z in the group's window brings the card back")
    d.keys(group, "ctrl+z")
    wait_for("the card back", lambda: tree(d.path("groups")) == before)
    expect("the trash", tree(trash), {b"./files/": None, b"./info/": None})
    d.keys(group, "Escape")
    d.gone("Contact Group", pid=program.pid)

    step("Delete and Yes in the main window delete the group; Ctrl+Z brings it back")
    d.keys(main, "Delete")
    d.keys(d.window("Quillbox: Delete Contact Group?", pid=program.pid), "y")
    wait_for("the group to go", lambda: d.listing("groups") == [])
    expect("the trash's entries", sorted(os.listdir(os.path.join(trash, "files"))),
           ["Friends", "Friends Group"])
    d.keys(main, "ctrl+z")
    wait_for("the group back", lambda: tree(d.path("groups")) == before)
    expect("the trash", tree(trash), {b"./files/": None, b"./info/": None})
    d.shot(main, "trash-undone")
    procs.end(program)


def fallback(d, procs):
    # A file where the trash's folder would be: no trash on the book's file system takes it.
    trash = os.path.join(d.root, ".local", "share", "Trash")
    os.makedirs(os.path.dirname(trash))
    open(trash, "wb").close()
    program = d.start_program()
    make_book(d)
    main, group = delete_contact_then_group(d, program)
    step("Ctrl+Z has nothing to bring back")
    d.keys(group, "ctrl+z")
    expect("cards", d.listing("groups", "Friends"), ["Zoe"])
    d.keys(group, "Escape")
    d.gone("Contact Group", pid=program.pid)
    d.keys(main, "Delete")
    d.keys(d.window("Quillbox: Delete Contact Group?", pid=program.pid), "y")
    wait_for("the group to go", lambda: d.listing("groups") == [])
    d.keys(main, "ctrl+z")
    expect("groups", d.listing("groups"), [])
    expect("the blocked trash", os.path.isfile(trash), True)
    expect("a trash of the file system's top", os.path.exists(f"/.Trash-{os.getuid()}"), False)
    procs.end(program)


def main():
    status = run_scenarios(sys.argv[1], sys.argv[2], [undo, fallback], "trash-failed")
    if status == 0:
        print("trash: deletes go to the trash and come back whole; without one, as before")
    return status


if __name__ == "__main__":
    sys.exit(main())
