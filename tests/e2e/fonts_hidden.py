#!/usr/bin/env python3
"""The windows look the same on a machine without Debian's fonts-wine: the main window and a
group window, drawn once as usual and once with /usr/share/wine/fonts hidden behind an empty
folder (a private mount namespace), give the same pixels.

usage: fonts_hidden.py PROGRAM SHOTS_DIR
"""
import os
import subprocess
import sys

from desktop import StepFailed, run_scenarios, step

WINE_FONTS = "/usr/share/wine/fonts"
FIL_GROUPS = (120, 1185, 5535, 1260)


def can_hide_fonts():
    result = subprocess.run(["unshare", "-m", "sh", "-c",
                             f"mount -t tmpfs none {WINE_FONTS} && ! ls {WINE_FONTS}/* 2>/dev/null"],
                            capture_output=True)
    return result.returncode == 0


def draw(d, procs, name, hide):
    """Starts the program, shoots its main window and the group window; gives the two images."""
    if hide:
        # The program's own folder and book are reached as usual; only the fonts are gone.
        command = ["unshare", "-m", "sh", "-c",
                   f'mount -t tmpfs none {WINE_FONTS} && exec "$0"', d.program]
        log = open(os.path.join(d.root, "quillbox.log"), "ab")
        program = procs.start(command, cwd=d.root, env=d.env(), stdout=log,
                              stderr=subprocess.STDOUT)
    else:
        program = d.start_program()
    main = d.window("Quillbox", pid=program.pid)
    d.shot(main, f"fonts-{name}-main")
    d.open_first_entry(main, FIL_GROUPS)
    group = d.window("Contact Group", pid=program.pid)
    d.shot(group, f"fonts-{name}-group")
    d.keys(group, "Escape")
    d.gone("Contact Group", pid=program.pid)
    procs.end(program)
    return [os.path.join(d.shots_dir, f"fonts-{name}-{w}.png") for w in ("main", "group")]


def differing_pixels(a, b):
    result = subprocess.run(["compare", "-metric", "AE", a, b, "null:"],
                            capture_output=True, text=True)
    if result.returncode not in (0, 1):
        raise StepFailed(f"compare {a} {b}: {result.stderr.strip()}")
    return int(float(result.stderr.split()[0]))


def same_look(d, procs):
    os.makedirs(d.path("groups", "Friends"))
    open(d.path("groups", "Friends Group"), "w").close()
    open(d.path("groups", "Friends", "Jane Doe"), "w").close()
    step("drawn with fonts-wine in place")
    usual = draw(d, procs, "usual", hide=False)
    step("drawn with /usr/share/wine/fonts hidden")
    hidden = draw(d, procs, "hidden", hide=True)
    for a, b in zip(usual, hidden):
        n = differing_pixels(a, b)
        if n:
            raise StepFailed(f"{os.path.basename(b)} differs from {os.path.basename(a)} "
                             f"in {n} pixels")


def main():
    if not os.path.isdir(WINE_FONTS) or not can_hide_fonts():
        print("fonts-hidden: cannot hide the fonts here (no fonts-wine, or no mount namespace)")
        return 77
    return run_scenarios(sys.argv[1], sys.argv[2], [same_look], "fonts-hidden-failure")


if __name__ == "__main__":
    sys.exit(main())
