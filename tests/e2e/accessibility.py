#!/usr/bin/env python3
"""What a screen reader finds: the real program under Xvfb, on a private D-Bus session with the
AT-SPI registry, walked through pyatspi, under a window manager. In every window, whatever can
take the focus has a role and a name, and the controls come in the order they show (top to
bottom, left to right along a line); each window is a frame or a dialog; the group window's name
holds the group's; the eight links are links with a press action, and pressing each through
AT-SPI does what a click does (adding a group is checked on disk); the contact with the focus is
the selected one; the Connect to Server dialog is reached by the list's menu; the find window's
count is a label that names what it found. The notice over an empty book is one label that the
keyboard reaches between About and the list, with a focus frame that shows while it has the
focus.

usage: accessibility.py PROGRAM SHOTS_DIR
"""
import os
import shutil
import subprocess
import sys
import time

SYSTEM_PYTHON = "/usr/bin/python3"  # where Debian's python3-pyatspi lives

if os.environ.get("QUILLBOX_A11Y_SESSION") != "1":
    # A session bus of our own, gone with the test.
    if not shutil.which("dbus-run-session") or not os.path.exists(SYSTEM_PYTHON):
        print("accessibility: dbus-run-session or Debian's python3 is missing")
        sys.exit(77)
    env = dict(os.environ, QUILLBOX_A11Y_SESSION="1")
    sys.exit(subprocess.run(["dbus-run-session", "--", SYSTEM_PYTHON, __file__, *sys.argv[1:]],
                            env=env).returncode)

try:
    import pyatspi
except ImportError:
    print("accessibility: python3-pyatspi is missing")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Processes, StepFailed, expect, run_scenarios, step, wait_for  # noqa: E402

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
FIL_GROUPS = (120, 1185, 5535, 1260)
FIL_CONTACTS = (120, 960, 4335, 2040)
LINKS = {
    "Quillbox": ["Create New Group", "Open Selected Group", "Delete Selected Group"],
    "Contact Group": ["Add New Contact", "Open Selected Contact", "Rename Selected Contact",
                      "Delete Selected Contact"],
    "Contact Information": ["Print This Information"],
}
NAMELESS_ROLES = {pyatspi.ROLE_UNKNOWN, pyatspi.ROLE_INVALID, pyatspi.ROLE_FILLER}
# New Group Information as it reads on screen; its third line overlaps the first two beneath them.
NEW_GROUP_INFO = [
    "You have chosen to create a new group.",
    '(This is "first-time" information',
    "and will not show when you create a group in the future.)",
    "A contact group is a group of people (contacts) that you can create to help organize your "
    "list. Each contact group can hold as many people as you want. After you create a contact "
    "group, it will be empty until you add a person (contact) to it.",
    "You can open a contact group by double-clicking its name in the list on the main Quillbox "
    "screen.",
    "When you open a group, all the contacts in the group will be displayed on screen. "
    "Double-click the contact you want to open it, allowing you to view (and edit) the "
    "information.",
    "OK",
]
NOTICE = ('(You do not have any contact groups. To create a new group, click "Create New Group" '
          'below.)')


def application(program):
    def find():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "Quillbox" and app.get_process_id() == program.pid:
                return app
        return None
    return wait_for("Quillbox on the accessibility bus", find, timeout=30)


def showing_windows(app):
    return [w for w in app if w is not None and w.getState().contains(pyatspi.STATE_SHOWING)]


def window_named(app, name, timeout=15, prefix=False):
    def find():
        for w in showing_windows(app):
            if w.name == name or (prefix and w.name.startswith(name)):
                return w
        return None
    return wait_for(f'the accessible window "{name}"', find, timeout)


def new_window(app, before, timeout=15):
    """The window that shows after `before` (a list of windows showing then)."""
    names = {(w.name, w.getIndexInParent()) for w in before}

    def find():
        for w in showing_windows(app):
            if (w.name, w.getIndexInParent()) not in names:
                return w
        return None
    return wait_for("a new window", find, timeout)


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def check_reading_order(window, title):
    """The window's controls come in the order they show: by their top edge, then their left
    one; and each knows its place among them, as a screen reader asks it."""
    shown = []
    for index, node in enumerate(window):
        if node is None:
            raise StepFailed(f'"{title}" has no child {index}')
        if node.getIndexInParent() != index:
            raise StepFailed(f'in "{title}", the {node.getRoleName()} {node.name!r} is child '
                             f"{index} but says it is child {node.getIndexInParent()}")
        if node.getState().contains(pyatspi.STATE_SHOWING):
            box = node.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
            shown.append(((box.y, box.x), f"{node.getRoleName()} {node.name!r}"))
    on_screen = sorted(shown, key=lambda entry: entry[0])
    expect(f'the reading order of "{title}"', [n for _, n in shown], [n for _, n in on_screen])


def walk(window, title):
    """Every object of the window that can take the focus has a role and a name, and the
    controls come in the order they show."""
    role = window.getRole()
    if role not in (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT):
        raise StepFailed(f'"{title}" is a {window.getRoleName()}, not a frame, a dialog or an alert')
    faults = []
    for node in descendants(window):
        state = node.getState()
        if not (state.contains(pyatspi.STATE_FOCUSABLE) and state.contains(pyatspi.STATE_SHOWING)):
            continue
        if node.getRole() in NAMELESS_ROLES or not node.name.strip():
            faults.append(f"{node.getRoleName()} named {node.name!r}")
    if faults:
        raise StepFailed(f'in "{title}": ' + "; ".join(faults))
    check_reading_order(window, title)


def links(window):
    return {n.name: n for n in descendants(window) if n.getRole() == pyatspi.ROLE_LINK}


def press(window, name):
    link = links(window).get(name)
    if link is None:
        raise StepFailed(f'no link "{name}" in "{window.name}"')
    action = link.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        raise StepFailed(f'the link "{name}" offers {names}, not Press')
    action.doAction(names.index("Press"))


def check_links(window, title):
    expect(f'the links of "{title}"', sorted(links(window)), sorted(LINKS[title]))


def screen_reader_walk(d, procs):
    os.makedirs(d.path("groups", "Friends"))
    open(d.path("groups", "Friends Group"), "w").close()
    with open(d.path("groups", "Friends", "Jane Doe"), "wb") as f:
        f.write(b"Phone: 555-0100\r\n")
    program = d.start_program(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    app = application(program)

    step("the main window")
    main = window_named(app, "Quillbox")
    walk(main, "Quillbox")
    check_links(main, "Quillbox")
    main_x = d.window("Quillbox", pid=program.pid)

    step('"Create New Group" pressed through AT-SPI makes the group on disk')
    before = showing_windows(app)
    press(main, "Create New Group")
    prompt = new_window(app, before)
    walk(prompt, "New Group")
    d.type(d.window("New Group", pid=program.pid), "Family")
    d.keys(d.window("New Group", pid=program.pid), "Return")
    info = d.window("New Group Information", pid=program.pid)
    info_a11y = window_named(app, "New Group Information")
    walk(info_a11y, "New Group Information")
    expect("the texts of New Group Information, in order", [n.name for n in info_a11y],
           NEW_GROUP_INFO)
    d.keys(info, "Return")
    d.gone("New Group Information", pid=program.pid)
    expect("the groups on disk", d.listing("groups"),
           ["Family", "Family Group", "Friends", "Friends Group"])

    step('"Delete Selected Group" asks first')
    d.select_first_entry(main_x, FIL_GROUPS)
    before = showing_windows(app)
    press(main, "Delete Selected Group")
    question = new_window(app, before)
    walk(question, "the delete question")
    d.keys(d.window(question.name, pid=program.pid), "Escape")
    expect("the groups after the question", d.listing("groups"),
           ["Family", "Family Group", "Friends", "Friends Group"])

    step('"Open Selected Group" opens the group window, named after the group')
    d.keys(main_x, "Down")  # Friends
    press(main, "Open Selected Group")
    group = window_named(app, "Contact Group", prefix=True)
    if "Friends" not in group.name and "Friends" not in group.description:
        raise StepFailed(f"the group window is named {group.name!r}, "
                         f"described {group.description!r}: no group's name")
    walk(group, "Contact Group")
    group_x = d.window("Contact Group", pid=program.pid)

    step("the contact with the focus is the selected one")
    wait_for("Jane Doe focused and selected",
             lambda: any(n.name == "Jane Doe" and n.getState().contains(pyatspi.STATE_FOCUSED)
                         and n.getState().contains(pyatspi.STATE_SELECTED)
                         for n in descendants(group)))

    step('"Add New Contact" asks for a name')
    before = showing_windows(app)
    press(group, "Add New Contact")
    prompt = new_window(app, before)
    walk(prompt, "New Contact")
    d.keys(d.window(prompt.name, pid=program.pid), "Escape")

    d.select_first_entry(group_x, FIL_CONTACTS)
    for link in ("Rename Selected Contact", "Delete Selected Contact"):
        step(f'"{link}" asks first')
        before = showing_windows(app)
        press(group, link)
        asked = new_window(app, before)
        walk(asked, link)
        d.keys(d.window(asked.name, pid=program.pid), "Escape")
        wait_for("the question to close", lambda: len(showing_windows(app)) == len(before))
    expect("the cards after the questions", d.listing("groups", "Friends"), ["Jane Doe"])

    step('"Open Selected Contact" opens the card')
    press(group, "Open Selected Contact")
    contact = window_named(app, "Contact Information")
    walk(contact, "Contact Information")
    check_links(contact, "Contact Information")
    step('"Print This Information" prints or says why not')
    before = showing_windows(app)
    press(contact, "Print This Information")
    printing = new_window(app, before)
    d.keys(d.window(printing.name, pid=program.pid), "Escape")
    wait_for("the print window to close", lambda: len(showing_windows(app)) == len(before))
    d.keys(d.window("Contact Information", pid=program.pid), "Escape")
    d.gone("Contact Information", pid=program.pid)

    step("the find window")
    d.keys(group_x, "ctrl+f")
    find = window_named(app, "Find Contact")
    walk(find, "Find Contact")

    step("the find window says how many contacts hold what is typed")
    find_x = d.window("Find Contact", pid=program.pid)

    def said(text):
        return lambda: any(n.name == text and n.getRole() == pyatspi.ROLE_LABEL
                           for n in descendants(find))
    d.type(find_x, "jane")
    wait_for('"1 contact found"', said("1 contact found"))
    d.type(find_x, "zz")
    wait_for('"No contact holds "janezz""', said('No contact holds "janezz"'))
    d.keys(d.window("Find Contact", pid=program.pid), "Escape")
    d.gone("Find Contact", pid=program.pid)
    check_links(group, "Contact Group")
    d.keys(group_x, "Escape")
    d.gone("Contact Group", pid=program.pid)

    step("the Connect to Server dialog, from the list's context menu")
    d.select_first_entry(main_x, FIL_GROUPS)
    d.keys(main_x, "shift+F10")
    time.sleep(0.3)  # the menu takes the keyboard once it shows
    d.xdotool("key", "Up", "Return")
    connect = window_named(app, "Connect to Server")
    walk(connect, "Connect to Server")
    d.keys(d.window("Connect to Server", pid=program.pid), "Escape")
    d.gone("Connect to Server", pid=program.pid)

    step("the About box")
    d.keys(main_x, "alt+a")
    walk(window_named(app, "About Quillbox"), "About Quillbox")
    d.keys(d.window("About Quillbox", pid=program.pid), "Escape")
    procs.end(program)


def focused(node):
    return node.getState().contains(pyatspi.STATE_FOCUSED)


def pixels(d, box):
    """The screen's pixels inside an AT-SPI box (screen coordinates), as raw RGB."""
    crop = f"{box.width}x{box.height}+{box.x}+{box.y}"
    return subprocess.run(["import", "-window", "root", "-crop", crop, "rgb:-"], env=d.env(),
                          capture_output=True, check=True, timeout=30).stdout


def empty_book_notice(d, procs):
    program = d.start_program(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    app = application(program)
    main = window_named(app, "Quillbox")
    main_x = d.window("Quillbox", pid=program.pid)
    walk(main, "Quillbox")

    step("the notice over the empty list is one label, named by its text")
    found = [n for n in descendants(main) if NOTICE in n.name]
    expect("the objects that read the notice", [(n.getRoleName(), n.name) for n in found],
           [("label", NOTICE)])
    notice = found[0]
    controls = {n.name: n for n in main}
    exit_button, about, groups = controls["Exit"], controls["About"], controls["Contact Groups"]
    box = notice.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)

    step("Tab goes from Exit to About, the notice and the list; the notice shows its focus")
    d.focus(main_x)
    wait_for("the focus on Exit", lambda: focused(exit_button))
    d.keys(main_x, "Tab")
    wait_for("the focus on About", lambda: focused(about))
    unfocused = pixels(d, box)
    d.keys(main_x, "Tab")
    wait_for("the focus on the notice", lambda: focused(notice))
    wait_for("a focus frame on the notice", lambda: pixels(d, box) != unfocused)
    d.shot(main_x, "accessibility-notice-focused")
    d.keys(main_x, "Tab")
    wait_for("the focus on the list", lambda: focused(groups))
    wait_for("the notice without its focus frame", lambda: pixels(d, box) == unfocused)
    procs.end(program)


def main():
    if not os.path.exists(BUS_LAUNCHER):
        print("accessibility: at-spi2-core is missing")
        return 77
    # One accessibility bus for every scenario: it outlives each program.
    bus = Processes()
    try:
        bus.start([BUS_LAUNCHER, "--launch-immediately"], stdout=subprocess.DEVNULL,
                  stderr=subprocess.DEVNULL)
        return run_scenarios(sys.argv[1], sys.argv[2], [empty_book_notice, screen_reader_walk],
                             "accessibility-failure")
    finally:
        bus.end_all()


if __name__ == "__main__":
    sys.exit(main())
