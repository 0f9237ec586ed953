#!/usr/bin/env python3
"""Without a display to connect to, the real program says so in one line and ends with status
1, instead of aborting inside the toolkit; a platform named otherwise is left to the toolkit.

usage: no_display.py PROGRAM
"""
import os
import subprocess
import sys

from desktop import Processes, Sandbox, StepFailed, wait_for


def free_display():
    """A display number that no X server on this machine holds."""
    for number in range(4000, 5000):
        if not (os.path.exists(f"/tmp/.X11-unix/X{number}") or
                os.path.exists(f"/tmp/.X{number}-lock")):
            return f":{number}"
    raise StepFailed("no free display number")


def main():
    box = Sandbox(sys.argv[1], "quillbox-nodisplay-")
    root, app, program, base = box.root, box.app, box.program, box.env
    procs = Processes()
    try:
        free = free_display()
        cases = [
            ("DISPLAY not set", {},
             "quillbox10: cannot connect to the X display (DISPLAY is not set)"),
            ("DISPLAY names no server", {"DISPLAY": free},
             f'quillbox10: cannot connect to the X display "{free}" (DISPLAY is set to it)'),
            ("X named by QT_QPA_PLATFORM", {"QT_QPA_PLATFORM": "xcb", "DISPLAY": free},
             f'quillbox10: cannot connect to the X display "{free}" (DISPLAY is set to it)'),
        ]
        for name, extra, line in cases:
            print(f"no-display: {name}", flush=True)
            result = subprocess.run([program], cwd=root, env=dict(base, **extra),
                                    capture_output=True, text=True, timeout=60)
            if (result.returncode, result.stderr) != (1, line + "\n"):
                raise StepFailed(f"{name}: status {result.returncode}, standard error "
                                 f"{result.stderr!r}; expected 1 and {line + chr(10)!r}")
            if os.path.exists(os.path.join(app, "groups")):
                raise StepFailed(f"{name}: the program went on to make its groups folder")

        print("no-display: another platform named by QT_QPA_PLATFORM is left to Qt", flush=True)
        proc = procs.start([program], cwd=root, env=dict(base, QT_QPA_PLATFORM="offscreen"),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The main window's load makes the groups folder: the program got past start-up.
        wait_for("the offscreen program to load its main window",
                 lambda: os.path.isdir(os.path.join(app, "groups")) or proc.poll() is not None)
        if proc.poll() is not None:
            raise StepFailed(f"the offscreen program ended with status {proc.returncode}")
    except StepFailed as e:
        print(f"\nno-display: FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        procs.end_all()
        box.remove()
    print("no-display: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
