#!/usr/bin/env python3
"""The typical journey through the real program, checking the files on disk after each step.

usage: journey.py PROGRAM SHOTS_DIR
"""
import os
import stat
import sys

from desktop import StepFailed, expect, run_scenarios, step, wait_for

# Controls' boxes in twips (left, top, width, height), as the windows are laid out.
LBL_NEW_GROUP = (3960, 2475, 1635, 255)
LBL_DEL_GROUP = (3900, 2955, 1695, 255)
CMD_EXIT = (120, 3120, 1215, 375)
CMD_ABOUT = (1440, 3120, 1215, 375)
FIL_GROUPS = (120, 1185, 5535, 1260)
FIL_CONTACTS = (120, 960, 4335, 2040)
LABEL3_ADD = (3000, 3045, 1455, 255)
LABEL6_DELETE = (2640, 3765, 1815, 255)
LBL_CONTACT = (120, 120, 5895, 255)


# Two contacts as a phone exports them; Anna's photo is left out.
PHONE_VCF = (b"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna Berg\r\nN:Berg;Anna;;;\r\n"
             b"TEL;TYPE=CELL:+46 70 123 45 67\r\nEMAIL;TYPE=INTERNET,WORK:anna@example.se\r\n"
             b"PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD\r\nEND:VCARD\r\n"
             b"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Dahl;Carl\r\nTEL;HOME:555-0100\r\nEND:VCARD\r\n")


def accept_file_dialog(d, dialog, title):
    """Return in a file dialog whose name box was typed into; a second Return when the first
    only took the name box's completion. What the dialog leads to may bear its title too."""
    for _ in range(3):
        d.keys(dialog, "Return")
        try:
            d.closed(dialog, title, timeout=3)
            return
        except StepFailed:
            pass
    raise StepFailed(f'the file dialog "{title}" did not take the name typed')


def file_bytes_at(path):
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def file_bytes(d, *parts):
    path = d.path(*parts)
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def names(d, *parts):
    """The file names of a folder as the bytes on disk."""
    return sorted(os.listdir(os.fsencode(d.path(*parts))))


def journey(d, procs):
    step("first start")
    program = d.start_program()
    main = d.window("Quillbox")
    d.check_size(main, "Quillbox", 393, 236)
    d.shot(main, "main-empty")
    expect("groups folder at first start", d.listing("groups"), [])

    step('create the group "Friends"')
    d.click_box(main, *LBL_NEW_GROUP)
    prompt = d.window("New Group")
    d.shot(prompt, "prompt-new-group")
    d.type(prompt, "Friends")
    d.keys(prompt, "Return")
    info = d.window("New Group Information")
    d.check_size(info, "New Group Information", 399, 229)
    d.shot(info, "new-group-information")
    d.keys(info, "Return")
    d.gone("New Group Information")
    expect("groups folder after creating Friends", d.listing("groups"),
           ["Friends", "Friends Group"])
    d.shot(main, "main-one-group")

    step("open the group by double-click")
    d.open_first_entry(main, FIL_GROUPS)
    group = d.window("Contact Group")
    d.check_size(group, "Contact Group", 304, 270)
    d.shot(group, "group-empty")

    step('add the contact "New Contact"')
    d.click_box(group, *LABEL3_ADD)
    prompt = d.window("New Contact in Quillbox Contact Group")
    d.shot(prompt, "prompt-new-contact")
    d.keys(prompt, "Return")
    wait_for('the card "New Contact"', lambda: file_bytes(d, "groups", "Friends", "New Contact") == b"")

    step("open it from the keyboard: the new contact is selected, Enter opens it")
    d.keys(group, "Return")
    contact = d.window("Contact Information")
    step("type two lines, close with Esc")
    d.check_size(contact, "Contact Information", 407, 268)
    d.type(contact, "Jane Doe")
    d.keys(contact, "Return")
    d.type(contact, "555-1234")
    d.shot(contact, "contact-typed")
    d.keys(contact, "Escape")
    d.gone("Contact Information")
    expect("the card after Esc", file_bytes(d, "groups", "Friends", "New Contact"),
           b"Jane Doe\r\n555-1234")

    step('rename it to "Jane Doe" from the heading')
    d.open_first_entry(group, FIL_CONTACTS)
    contact = d.window("Contact Information")
    d.click_box(contact, *LBL_CONTACT, repeat=2)
    prompt = d.window("Rename Contact")
    d.shot(prompt, "prompt-rename-contact")
    d.keys(prompt, "ctrl+a")
    d.type(prompt, "Jane Doe")
    d.keys(prompt, "Return")
    wait_for("the rename", lambda: d.listing("groups", "Friends") == ["Jane Doe"])
    d.shot(contact, "contact-renamed")
    d.keys(contact, "alt+c")
    d.gone("Contact Information")
    expect("the renamed card", file_bytes(d, "groups", "Friends", "Jane Doe"),
           b"Jane Doe\r\n555-1234")

    step("delete it with Yes")
    d.select_first_entry(group, FIL_CONTACTS)
    d.click_box(group, *LABEL6_DELETE)
    confirm = d.window("Remove Contact")
    d.shot(confirm, "confirm-remove-contact")
    d.keys(confirm, "Return")  # Yes is the default button
    wait_for("the card to go", lambda: d.listing("groups", "Friends") == [])
    d.keys(group, "alt+c")
    d.gone("Contact Group")

    step("delete the group")
    d.select_first_entry(main, FIL_GROUPS)
    d.click_box(main, *LBL_DEL_GROUP)
    confirm = d.window("Quillbox: Delete Contact Group?")
    d.shot(confirm, "confirm-delete-group")
    d.keys(confirm, "Return")
    wait_for("the group to go", lambda: d.listing("groups") == [])
    d.shot(main, "main-empty-again")

    step("exit with the Exit button")
    d.click_box(main, *CMD_EXIT)
    wait_for("the program to end", lambda: program.poll() is not None or None, 15)
    expect("exit status", program.returncode, 0)

    step("second start: the first-time information stays away")
    program = d.start_program()
    main = d.window("Quillbox")
    d.click_box(main, *LBL_NEW_GROUP)
    prompt = d.window("New Group")
    d.type(prompt, "Work")
    d.keys(prompt, "Return")
    wait_for('the group "Work"', lambda: d.listing("groups") == ["Work", "Work Group"])
    # Two cards whose names look alike: an 8-bit "José" and "Jos" with U+FFFD.
    work = os.fsencode(d.path("groups", "Work"))
    eight_bit, replacement = b"Jos\xe9", b"Jos\xef\xbf\xbd"
    for name, text in ((eight_bit, b"8-bit card"), (replacement, b"replacement card")):
        with open(os.path.join(work, name), "wb") as f:
            f.write(text)

    step("open it from the keyboard: the new group has the focus, Enter opens it")
    d.keys(main, "Return")
    group = d.window("Contact Group")
    d.shot(group, "group-look-alike-names")

    step("delete the first of two look-alike cards: that very file goes")
    d.select_first_entry(group, FIL_CONTACTS)
    d.click_box(group, *LABEL6_DELETE)
    d.keys(d.window("Remove Contact"), "Return")
    wait_for("the 8-bit card to go", lambda: names(d, "groups", "Work") == [replacement])

    step("open the other one and close it unchanged")
    d.open_first_entry(group, FIL_CONTACTS)
    contact = d.window("Contact Information")
    d.keys(contact, "Escape")
    d.gone("Contact Information")
    expect("the look-alike left", names(d, "groups", "Work"), [replacement])
    expect("its card", file_bytes(d, "groups", "Work", os.fsdecode(replacement)),
           b"replacement card")

    step("Ctrl+F: find the card by its text, edit it, find it again by the new text")
    d.keys(group, "ctrl+f")
    find = d.window("Find Contact")
    d.check_size(find, "Find Contact", 480, 328)
    d.type(find, "REPLACEMENT")
    d.shot(find, "find-contact")
    d.keys(find, "Return")  # opens the top result
    contact = d.window("Contact Information")
    d.keys(contact, "ctrl+End", "Return")
    d.type(contact, "Ring twice")
    d.keys(contact, "Escape")
    d.gone("Contact Information")
    card = ("groups", "Work", os.fsdecode(replacement))
    expect("the edited card", file_bytes(d, *card), b"replacement card\r\nRing twice")
    d.keys(find, "ctrl+a")
    d.type(find, "twice")
    d.keys(find, "Return")
    contact = d.window("Contact Information")
    d.keys(contact, "ctrl+End")
    d.type(contact, "!")
    d.keys(contact, "Escape")
    d.gone("Contact Information")
    expect("the card found by its new text", file_bytes(d, *card),
           b"replacement card\r\nRing twice!")
    d.keys(find, "Escape")
    d.gone("Find Contact")

    step("import a vCard file through the list's context menu, from the keyboard")
    incoming = os.path.join(d.root, "incoming")
    os.makedirs(incoming)
    phone = os.path.join(incoming, "phone.vcf")
    with open(phone, "wb") as f:
        f.write(PHONE_VCF)
    d.select_first_entry(group, FIL_CONTACTS)
    d.keys(group, "Menu")
    d.keys(group, "Down", "Return")  # "Import Contacts..."
    files = d.window("Import Contacts")
    d.shot(files, "import-file-dialog")
    d.type(files, phone)
    accept_file_dialog(d, files, "Import Contacts")
    summary = d.window("Import Contacts")
    d.shot(summary, "import-summary")
    d.keys(summary, "Return")
    d.gone("Import Contacts")
    wait_for("the imported cards", lambda: sorted(names(d, "groups", "Work")) ==
             sorted([replacement, "Anna Berg".encode(), "Carl Dahl".encode()]))
    expect("Anna's card", file_bytes(d, "groups", "Work", "Anna Berg"),
           b"Mobile: +46 70 123 45 67\r\nE-mail (work): anna@example.se")
    expect("Carl's card", file_bytes(d, "groups", "Work", "Carl Dahl"), b"Phone (home): 555-0100")

    step("export the group with Ctrl+E, and one contact through the context menu")
    out = os.path.join(d.root, "exported")
    os.makedirs(out)
    d.keys(group, "ctrl+e")
    save = d.window("Export Group")
    d.shot(save, "export-file-dialog")
    d.keys(save, "ctrl+a")
    d.type(save, os.path.join(out, "work.vcf"))
    accept_file_dialog(d, save, "Export Group")
    exported = wait_for("the exported group", lambda: file_bytes_at(os.path.join(out, "work.vcf")))
    expect("cards in the group's file", exported.count(b"BEGIN:VCARD\r\n"), 3)
    for name in (b"FN:Anna Berg", b"FN:Carl Dahl", b"anna@example.se"):
        expect(f"{name!r} exported", name in exported, True)
    d.select_first_entry(group, FIL_CONTACTS)  # Anna Berg, first in the list
    d.keys(group, "shift+F10")
    d.keys(group, "Down", "Down", "Down", "Return")  # "Export Contact..."
    save = d.window("Export Contact")
    d.keys(save, "ctrl+a")
    d.type(save, os.path.join(out, "anna.vcf"))
    accept_file_dialog(d, save, "Export Contact")
    anna = wait_for("the exported contact", lambda: file_bytes_at(os.path.join(out, "anna.vcf")))
    expect("cards in the contact's file", anna.count(b"BEGIN:VCARD\r\n"), 1)
    expect("the contact exported", b"FN:Anna Berg" in anna, True)
    expect("the export folder", sorted(os.listdir(out)), ["anna.vcf", "work.vcf"])
    d.keys(group, "Escape")
    d.gone("Contact Group")

    step("a pipe where a new group's marker belongs is reported at once")
    os.mkfifo(d.path("groups", "Pipe Group"))
    d.click_box(main, *LBL_NEW_GROUP)
    prompt = d.window("New Group")
    d.type(prompt, "Pipe")
    d.keys(prompt, "Return")
    report = d.window("Quillbox Error")
    d.shot(report, "report-pipe-marker")
    d.keys(report, "Return")
    d.gone("Quillbox Error")
    expect("the pipe", stat.S_ISFIFO(os.lstat(d.path("groups", "Pipe Group")).st_mode), True)
    expect("groups folder", d.listing("groups"), ["Pipe Group", "Work", "Work Group"])
    # The About box opens only once the creation has ended with no dialog in the way.
    d.click_box(main, *CMD_ABOUT)
    about = d.window("About Quillbox")
    if d.windows("New Group Information"):
        raise StepFailed("the first-time information showed on the second start")
    d.check_size(about, "About Quillbox", 277, 228)
    d.shot(about, "about")
    d.keys(about, "Return")
    d.gone("About Quillbox")
    d.keys(main, "alt+x")
    wait_for("the program to end", lambda: program.poll() is not None or None, 15)


def main():
    status = run_scenarios(sys.argv[1], sys.argv[2], [journey], "failure")
    if status == 0:
        print("e2e: the journey passed")
    return status


if __name__ == "__main__":
    sys.exit(main())
