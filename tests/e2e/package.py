#!/usr/bin/env python3
"""The packages as people install them. script/package makes the Debian package and the portable
.tar.gz; lintian finds nothing in the package; installed with dpkg, its desktop entry and
metainfo validate, and /usr/bin/quillbox10, started by an ordinary user, keeps the book in
~/.local/share/Quillbox/groups; the package is removed again. The portable folder holds the
program, README.md and LICENSE, and a read-only groups folder in it is opened as it is, never
replaced by another.

usage: package.py SOURCE_DIR SHOTS_DIR
"""
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile

from desktop import (Desktop, Processes, StepFailed, expect, make_home, ordinary_user,
                     start_as_user, step)

LBL_NEW_GROUP = (3960, 2475, 1635, 255)
FIL_GROUPS = (120, 1185, 5535, 1260)


def run(*command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, timeout=900, **kwargs)
    if result.returncode != 0:
        raise StepFailed(f"{' '.join(command)}: status {result.returncode}\n"
                         f"{result.stdout}{result.stderr}")
    return result.stdout


def create_group(d, main, name):
    d.click_box(main, *LBL_NEW_GROUP)
    prompt = d.window("New Group")
    d.type(prompt, name)
    d.keys(prompt, "Return")


def installed_package(d, procs, top, deb):
    step("lintian finds nothing in the package")
    lintian = subprocess.run(["lintian", "--allow-root", deb], capture_output=True, text=True)
    if lintian.returncode != 0 or lintian.stdout.strip():
        raise StepFailed(f"lintian: status {lintian.returncode}\n{lintian.stdout}{lintian.stderr}")
    step("dpkg -i")
    run("dpkg", "-i", deb)
    try:
        run("desktop-file-validate", "/usr/share/applications/org.example.quillbox.desktop")
        run("appstreamcli", "validate", "--no-net",
            "/usr/share/metainfo/org.example.quillbox.metainfo.xml")
        with open("/usr/share/applications/org.example.quillbox.desktop") as f:
            if 'Exec="/usr/bin/quillbox10"\n' not in f.read():
                raise StepFailed("the entry does not start /usr/bin/quillbox10")
        step("/usr/bin/quillbox10 as an ordinary user keeps the book in the user's data folder")
        home = make_home(top, "home-package")
        program = start_as_user(d, procs, home, ["/usr/bin/quillbox10"])
        main = d.window("Quillbox", pid=None)
        create_group(d, main, "Friends")
        d.keys(d.window("New Group Information"), "Return")
        d.gone("New Group Information")
        book = os.path.join(home, ".local/share/Quillbox/groups")
        expect("the user's book", sorted(os.listdir(book)), ["Friends", "Friends Group"])
        procs.end(program)
    finally:
        step("dpkg -r")
        run("dpkg", "-r", "quillbox")
    expect("the program after removal", os.path.exists("/usr/bin/quillbox10"), False)


def portable_folder(d, procs, top, archive):
    step("the portable folder")
    home = make_home(top, "home-portable")
    with tarfile.open(archive) as tar:
        tar.extractall(home)
    folder = os.path.join(home, "quillbox-1.0.0-portable")
    for name in ("quillbox10", "README.md", "LICENSE",
                 "share/applications/org.example.quillbox.desktop"):
        if not os.path.isfile(os.path.join(folder, name)):
            raise StepFailed(f"the portable folder has no {name}")
    step("a read-only groups folder in it is opened as it is")
    groups = os.path.join(folder, "groups")
    os.makedirs(os.path.join(groups, "Family"))
    open(os.path.join(groups, "Family Group"), "w").close()
    os.chmod(groups, 0o555)  # root's, and read-only to the user
    program = start_as_user(d, procs, home, [os.path.join(folder, "quillbox10")])
    main = d.window("Quillbox", pid=None)
    d.open_first_entry(main, FIL_GROUPS)
    group = d.window("Contact Group")  # the book's own group is listed and opens
    d.keys(group, "Escape")
    d.gone("Contact Group")
    create_group(d, main, "Friends")
    error = d.window("Quillbox Error")
    d.shot(error, "package-read-only-book")
    d.keys(error, "Return")
    procs.end(program)
    expect("the read-only book", sorted(os.listdir(groups)), ["Family", "Family Group"])
    expect("another book made", os.path.exists(os.path.join(home, ".local/share/Quillbox")), False)


def main():
    source, shots = sys.argv[1], sys.argv[2]
    if os.geteuid() != 0:
        print("package: needs root to install a package and make a user")
        return 77
    if subprocess.run(["dpkg", "-s", "quillbox"], capture_output=True).returncode == 0:
        print("package: a quillbox package is installed on this machine; left alone")
        return 77
    ordinary_user()
    top = tempfile.mkdtemp(prefix="quillbox-package-")
    os.chmod(top, 0o755)
    procs = Processes()
    d = None
    try:
        step("script/package")
        made = run(os.path.join(source, "script", "package"), os.path.join(top, "build"),
                   env=dict(os.environ, QUILLBOX_SKIP_SETUP="1")).split()
        deb = next(p for p in made if p.endswith("quillbox_1.0.0_amd64.deb"))
        archive = next(p for p in made if p.endswith("quillbox-1.0.0-portable.tar.gz"))
        d = Desktop(os.path.join(source, "build", "quillbox10"), shots, procs)
        installed_package(d, procs, top, deb)
        portable_folder(d, procs, top, archive)
        print("package: the Debian package and the portable folder work as installed")
        return 0
    except StepFailed as e:
        print(f"\npackage: FAILED: {e}", file=sys.stderr)
        if d and d.xvfb.poll() is None:
            d.shot("root", "package-failure")
        return 1
    finally:
        procs.end_all()
        if d:
            d.cleanup()
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
