#!/usr/bin/env python3
"""Which windows a task bar shows: the main window and a group's window each have an entry of
their own; a contact's window, the new group information and the About box have none. Read with
xprop from the hints each window carries as it is mapped, which is what a window manager and a
task bar go by (this desktop runs no window manager, so they are the program's own): a window
in the task bar is a normal one, transient for no other, and not marked to be skipped; a window
left out says _NET_WM_STATE_SKIP_TASKBAR. Each window keeps its title, its size and its
modality.

usage: taskbar.py PROGRAM SHOTS_DIR
"""
import subprocess
import sys

from desktop import StepFailed, expect, px, run_scenarios, step

CMD_ABOUT = (1440, 3120, 1215, 375)


def hints(d, window):
    """The window's type, states and owner, as xprop reads them."""
    try:
        out = subprocess.run(["xprop", "-notype", "-id", window, "_NET_WM_WINDOW_TYPE",
                              "_NET_WM_STATE", "WM_TRANSIENT_FOR"], env=d.env(),
                             capture_output=True, text=True, timeout=15).stdout
    except subprocess.TimeoutExpired:
        raise StepFailed(f"xprop did not answer for the window {window}")
    # "NAME = A, B" for a list of atoms, "WM_TRANSIENT_FOR: window id # 0x..." for a window,
    # "NAME:  not found." for a property the window does not have.
    found = {}
    for line in out.splitlines():
        if line.endswith("not found."):
            continue
        name, sep, value = line.partition(" = ")
        if sep:
            found[name.strip()] = [v.strip() for v in value.split(",")]
        else:
            name, _, value = line.partition(":")
            found[name.strip()] = [value.strip()]
    if set(found) - {"_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "WM_TRANSIENT_FOR"}:
        raise StepFailed(f"xprop said what is not understood here: {out!r}")
    return (found.get("_NET_WM_WINDOW_TYPE", []), found.get("_NET_WM_STATE", []),
            bool(found.get("WM_TRANSIENT_FOR")))


def check(d, window, title, size, in_task_bar, modal):
    kinds, states, transient = hints(d, window)
    print(f"e2e:   {title}: {', '.join(kinds) or 'no type'}; {', '.join(states) or 'no state'}; "
          f"{'transient for another' if transient else 'transient for none'}", flush=True)
    if in_task_bar:
        expect(f'"{title}": a normal window, transient for none, not skipped',
               (kinds, transient, "_NET_WM_STATE_SKIP_TASKBAR" in states),
               (["_NET_WM_WINDOW_TYPE_NORMAL"], False, False))
    else:
        expect(f'"{title}": skips the task bar',
               "_NET_WM_STATE_SKIP_TASKBAR" in states, True)
    expect(f'"{title}": modal', "_NET_WM_STATE_MODAL" in states, modal)
    d.check_size(window, title, px(size[0]), px(size[1]))


def scenario(d, procs):
    step("the main window has its entry")
    program = d.start_program()
    main = d.window("Quillbox", pid=program.pid)
    check(d, main, "Quillbox", (5895, 3540), True, False)

    step("the new group information has none")
    d.keys(main, "ctrl+n")
    prompt = d.window("New Group", pid=program.pid)
    d.type(prompt, "Friends")
    d.keys(prompt, "Return")
    info = d.window("New Group Information", pid=program.pid)
    check(d, info, "New Group Information", (5985, 3435), False, True)
    d.keys(info, "Return")
    d.gone("New Group Information", pid=program.pid)

    step("a group's window has its entry")
    d.keys(main, "Tab", "Tab", "Down", "Return")
    group = d.window("Contact Group", pid=program.pid)
    check(d, group, "Contact Group", (4560, 4050), True, True)

    step("a contact's window has none")
    d.keys(group, "Insert")
    prompt = d.window("New Contact in Quillbox Contact Group", pid=program.pid)
    d.type(prompt, "Jane")
    d.keys(prompt, "Return")
    d.gone("New Contact in Quillbox Contact Group", pid=program.pid)
    d.keys(group, "Down", "Return")
    contact = d.window("Contact Information", pid=program.pid)
    check(d, contact, "Contact Information", (6105, 4020), False, True)
    d.keys(contact, "Escape")
    d.gone("Contact Information", pid=program.pid)
    d.keys(group, "Escape")
    d.gone("Contact Group", pid=program.pid)

    step("the About box has none")
    d.click_box(main, *CMD_ABOUT)
    about = d.window("About Quillbox", pid=program.pid)
    check(d, about, "About Quillbox", (4155, 3420), False, True)
    d.keys(about, "Return")
    d.gone("About Quillbox", pid=program.pid)
    procs.end(program)


if __name__ == "__main__":
    sys.exit(run_scenarios(sys.argv[1], sys.argv[2], [scenario], "taskbar-failure"))
