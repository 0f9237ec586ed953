#!/usr/bin/env python3
"""The whole program from the keyboard alone, no click, under a window manager: from the first
start, create a group and open it with Enter, add a contact and open it with Enter, type a line
into its card, rename it, print it on a private CUPS scheduler's PDF queue; open the group again
and rename or open its first contact at once; delete it and delete the group; the files on disk
checked after each step.

usage: keyboard.py PROGRAM SHOTS_DIR
"""
import os
import sys

from desktop import StepFailed, expect, step, wait_for
from printer import pdf_files, run, with_printer, written_since


def card(d, *parts):
    with open(d.path("groups", *parts), "rb") as f:
        return f.read()


def journey(d, procs, scheduler, printed):
    step("first start: the focus is on Exit")
    program = d.start_program(CUPS_SERVER=scheduler.socket)
    main = d.window("Quillbox", pid=program.pid)
    expect("groups folder at first start", d.listing("groups"), [])

    step("Ctrl+N creates a group")
    d.keys(main, "ctrl+n")
    prompt = d.window("New Group", pid=program.pid)
    d.type(prompt, "Friends")
    d.keys(prompt, "Return")
    d.keys(d.window("New Group Information", pid=program.pid), "Return")
    d.gone("New Group Information", pid=program.pid)
    expect("groups", d.listing("groups"), ["Friends", "Friends Group"])

    step("Enter opens the new group, which has the focus (not Exit)")
    d.keys(main, "Return")
    group = d.window("Contact Group", pid=program.pid)

    step("Insert adds a contact, and Enter opens it")
    d.keys(group, "Insert")
    prompt = d.window("New Contact in Quillbox Contact Group", pid=program.pid)
    d.type(prompt, "Jane")
    d.keys(prompt, "Return")
    d.gone("New Contact in Quillbox Contact Group", pid=program.pid)
    expect("cards", d.listing("groups", "Friends"), ["Jane"])
    d.keys(group, "Return")
    contact = d.window("Contact Information", pid=program.pid)

    step("a line is typed, Esc saves it")
    d.type(contact, "Phone 555-0100")
    d.keys(contact, "Escape")
    d.gone("Contact Information", pid=program.pid)
    expect("the card", card(d, "Friends", "Jane"), b"Phone 555-0100")

    step("F2 renames the contact")
    d.keys(group, "F2")
    prompt = d.window("Rename Contact", pid=program.pid)
    d.keys(prompt, "ctrl+a")
    d.type(prompt, "Jane Doe")
    d.keys(prompt, "Return")
    d.gone("Rename Contact", pid=program.pid)
    expect("cards", d.listing("groups", "Friends"), ["Jane Doe"])

    step("Enter opens the renamed contact, Ctrl+P in its window prints the card")
    d.keys(group, "Return")
    contact = d.window("Contact Information", pid=program.pid)
    before = pdf_files()
    d.keys(contact, "ctrl+p")
    new = wait_for("the printed PDF", lambda: written_since(before), 90)
    printed.extend(new)
    pdf = wait_for("the PDF to be complete",
                   lambda: next((p for p in new if run("pdfinfo", p).strip()), None), 30)
    text = run("pdftotext", pdf, "-")
    if "Jane Doe" not in text or "555-0100" not in text:
        raise StepFailed(f"the printed page reads {text!r}")
    d.keys(contact, "Escape")
    d.gone("Contact Information", pid=program.pid)
    d.keys(group, "Escape")
    d.gone("Contact Group", pid=program.pid)

    step("Enter opens the group again, F2 at once renames its first contact")
    d.keys(main, "Return")
    group = d.window("Contact Group", pid=program.pid)
    d.keys(group, "F2")
    prompt = d.window("Rename Contact", pid=program.pid)
    d.keys(prompt, "ctrl+a")
    d.type(prompt, "Jane Roe")
    d.keys(prompt, "Return")
    d.gone("Rename Contact", pid=program.pid)
    expect("cards", d.listing("groups", "Friends"), ["Jane Roe"])
    d.keys(group, "Escape")
    d.gone("Contact Group", pid=program.pid)

    step("Enter opens the group, Enter again its first contact")
    d.keys(main, "Return")
    group = d.window("Contact Group", pid=program.pid)
    d.keys(group, "Return")
    contact = d.window("Contact Information", pid=program.pid)
    d.keys(contact, "Escape")
    d.gone("Contact Information", pid=program.pid)
    expect("the card", card(d, "Friends", "Jane Roe"), b"Phone 555-0100")

    step("Delete deletes the contact, after the question")
    d.keys(group, "Delete")
    question = d.window("Remove Contact", pid=program.pid)
    d.keys(question, "y")
    wait_for("the card to go", lambda: d.listing("groups", "Friends") == [])
    d.keys(group, "Escape")
    d.gone("Contact Group", pid=program.pid)

    step("Delete in the main window deletes the group, after the question")
    d.keys(main, "Delete")
    question = d.window("Quillbox: Delete Contact Group?", pid=program.pid)
    d.keys(question, "y")
    wait_for("the group to go", lambda: d.listing("groups") == [])
    d.shot(main, "keyboard-end")
    procs.end(program)


def main():
    status = with_printer("keyboard", sys.argv[1], sys.argv[2],
                          lambda d, procs, scheduler, printed, shots:
                          journey(d, procs, scheduler, printed))
    if status == 0:
        print("keyboard: every step from the keyboard alone")
    return status


if __name__ == "__main__":
    sys.exit(main())
