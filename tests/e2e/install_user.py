#!/usr/bin/env python3
"""An ordinary user installs Quillbox from a build tree that belongs to root, with script/install
into a fresh home (run from a copy of the checkout that the user can reach, wherever root keeps
the checkout); the installed program, started from the menu entry's Exec under Xvfb, makes
its group in the installed folder; script/uninstall then leaves only the groups folder.

usage: install_user.py SOURCE_DIR SHOTS_DIR
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

from desktop import (ORDINARY_USER, Desktop, Processes, StepFailed, expect, make_home,
                     ordinary_user, start_as_user, step)

LBL_NEW_GROUP = (3960, 2475, 1635, 255)


def as_user(home, *command, check=True):
    env = ["env", "-i", f"HOME={home}", "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8"]
    result = subprocess.run(["runuser", "-u", ORDINARY_USER, "--", *env, *command],
                            capture_output=True, text=True, timeout=600)
    if check and result.returncode != 0:
        raise StepFailed(f"{' '.join(command)} as {ORDINARY_USER}: status {result.returncode}\n"
                         f"{result.stdout}{result.stderr}")
    return result


def tree(folder):
    found = []
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            found.append(os.path.relpath(os.path.join(root, name), folder))
    return sorted(found)


def exec_of(entry):
    with open(entry, encoding="utf-8") as f:
        for line in f:
            if line.startswith("Exec="):
                return shlex.split(line[5:].strip().replace("\\\\", "\\"))
    raise StepFailed(f"{entry} has no Exec line")


def reachable_checkout(source, top):
    """What script/install reads, as root's build tree in a folder the ordinary user can reach:
    the checkout itself may lie where only root may go (/root is of mode 0700). The sources are
    copied and configured again, since the install steps name their folders, and the program is
    the one built."""
    step("a copy of the checkout and its program, root's, where the ordinary user can reach it")
    copy = os.path.join(top, "checkout")
    os.makedirs(copy)
    for name in ("CMakeLists.txt", "README.md", "LICENSE"):
        shutil.copy2(os.path.join(source, name), copy)
    for name in ("cmake", "data", "script", "src"):
        shutil.copytree(os.path.join(source, name), os.path.join(copy, name), symlinks=True)
    build = os.path.join(copy, "build")
    done = subprocess.run(["cmake", "-S", copy, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                           "-DBUILD_TESTING=OFF"], capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        raise StepFailed(f"cmake in the copy: status {done.returncode}\n{done.stdout}{done.stderr}")
    shutil.copy2(os.path.join(source, "build", "quillbox10"), build)
    for folder, dirs, files in os.walk(copy):
        for name in dirs + files:
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                os.chmod(path, os.stat(path).st_mode | 0o444 | (0o111 if os.path.isdir(path) else 0))
    os.chmod(copy, 0o755)
    return copy


def main():
    source, shots = sys.argv[1], sys.argv[2]
    if os.geteuid() != 0:
        print("install-user: needs root to make its user")
        return 77
    user = ordinary_user()
    top = tempfile.mkdtemp(prefix="quillbox-install-")
    os.chmod(top, 0o755)
    home = make_home(top, "home")
    procs = Processes()
    d = None
    try:
        checkout = reachable_checkout(source, top)
        expect("the checkout's copy as the user sees it",
               as_user(home, "test", "-r", os.path.join(checkout, "build", "cmake_install.cmake"),
                       check=False).returncode, 0)
        source = checkout
        prefix = os.path.join(home, "Quill box")
        step("script/install as an ordinary user, the build tree root's")
        as_user(home, os.path.join(source, "script", "install"), prefix)
        entry = os.path.join(home, ".local/share/applications/org.example.quillbox.desktop")
        command = exec_of(entry)
        expect("the menu entry's command", command, [os.path.join(prefix, "quillbox10")])
        for icon in ("48x48/apps/quillbox.png", "scalable/apps/quillbox.svg"):
            if not os.path.isfile(os.path.join(home, ".local/share/icons/hicolor", icon)):
                raise StepFailed(f"no {icon} in the user's icons")

        step("the installed program makes its group in the installed folder")
        d = Desktop(os.path.join(source, "build", "quillbox10"), shots, procs)
        program = start_as_user(d, procs, home, command)
        main_window = d.window("Quillbox", pid=None)
        d.click_box(main_window, *LBL_NEW_GROUP)
        prompt = d.window("New Group")
        d.type(prompt, "Friends")
        d.keys(prompt, "Return")
        info = d.window("New Group Information")
        d.keys(info, "Return")
        d.gone("New Group Information")
        expect("the installed folder's groups", sorted(os.listdir(os.path.join(prefix, "groups"))),
               ["Friends", "Friends Group"])
        owner = os.stat(os.path.join(prefix, "groups", "Friends Group")).st_uid
        expect("the group's owner", owner, user.pw_uid)
        procs.end(program)

        step("script/uninstall leaves only the groups folder")
        as_user(home, os.path.join(source, "script", "uninstall"), prefix)
        left = [p for p in tree(home) if not p.startswith(("runtime", ".config", ".local/share/Quillbox"))]
        expect("what is left", left, ["Quill box", "Quill box/groups", "Quill box/groups/Friends",
                                      "Quill box/groups/Friends Group"])
        print("install-user: installed, used and uninstalled as an ordinary user")
        return 0
    except StepFailed as e:
        print(f"\ninstall-user: FAILED: {e}", file=sys.stderr)
        if d and d.xvfb.poll() is None:
            d.shot("root", "install-user-failure")
        return 1
    finally:
        procs.end_all()
        if d:
            d.cleanup()
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
