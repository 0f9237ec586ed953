#!/usr/bin/env python3
"""The packages as people install them. script/package makes the Debian package and the portable
.tar.gz; lintian finds nothing in the package, and every file under /usr that its man page
names is in it, the README among them; installed with dpkg, its desktop entry and metainfo
validate, and /usr/bin/quillbox10, started by an ordinary user, keeps the book in
~/.local/share/Quillbox/groups; the package is removed again. The portable archive names no
folder of the machine that made it; unpacked, it holds the program, README.md and LICENSE, its
first start writes a menu entry that starts it, mended after the folder is moved, and a read-only
groups folder in it is opened as it is, never replaced by another.

usage: package.py SOURCE_DIR SHOTS_DIR
"""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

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


def dpkg(*args):
    """dpkg with `args`, after another apt or dpkg at work on the machine has ended: dpkg stops
    at once, having done nothing, while that holds its lock."""
    deadline = time.monotonic() + 600
    said = False
    while True:
        result = subprocess.run(["dpkg", *args], capture_output=True, text=True, timeout=900)
        locked = ("lock was locked by another process" in result.stderr
                  or "database is locked by another process" in result.stderr)
        if result.returncode == 0 or not locked or time.monotonic() > deadline:
            break
        if not said:
            step("another apt or dpkg is at work: waiting until it ends")
            said = True
        time.sleep(2)
    if result.returncode != 0:
        raise StepFailed(f"dpkg {' '.join(args)}: status {result.returncode}\n"
                         f"{result.stdout}{result.stderr}")


def exec_of(entry):
    """The Exec line's arguments, read as the desktop entry rules say: the value's escapes, then
    the quoting, in which a backslash takes the next character as it is."""
    with open(entry, encoding="utf-8") as f:
        for line in f:
            if line.startswith("Exec="):
                value = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t",
                                                     "r": "\r"}.get(m[1], m[1]), line[5:-1])
                return [re.sub(r"\\(.)", r"\1", quoted.replace("%%", "%"))
                        for quoted in re.findall(r'"((?:[^"\\]|\\.)*)"', value)]
    raise StepFailed(f"{entry} has no Exec line")


def man_page_files(deb):
    """The files under /usr that the package's man page names, and what dpkg -c lists."""
    listed = set()
    for line in run("dpkg", "-c", deb).splitlines():
        path = line.split()[-1]
        listed.add((path[1:] if path.startswith("./") else path).rstrip("/"))
    with tempfile.TemporaryDirectory() as unpacked:
        run("dpkg-deb", "-x", deb, unpacked)
        with gzip.open(os.path.join(unpacked, "usr/share/man/man1/quillbox10.1.gz"), "rt") as f:
            page = f.read()
    named = set(re.findall(r"(/usr/[^\s\\]+)", page))
    return named, listed


def installed_package(d, procs, top, deb, source):
    step("every file under /usr that the man page names is in the package")
    named, listed = man_page_files(deb)
    expect("the man page names the README", "/usr/share/doc/quillbox/README.md.gz" in named, True)
    expect("named but not in the package", sorted(named - listed), [])

    step("lintian finds nothing in the package")
    lintian = subprocess.run(["lintian", "--allow-root", deb], capture_output=True, text=True)
    if lintian.returncode != 0 or lintian.stdout.strip():
        raise StepFailed(f"lintian: status {lintian.returncode}\n{lintian.stdout}{lintian.stderr}")
    step("dpkg -i")
    dpkg("-i", deb)
    try:
        run("desktop-file-validate", "/usr/share/applications/org.example.quillbox.desktop")
        run("appstreamcli", "validate", "--no-net",
            "/usr/share/metainfo/org.example.quillbox.metainfo.xml")
        with open("/usr/share/applications/org.example.quillbox.desktop") as f:
            if 'Exec="/usr/bin/quillbox10"\n' not in f.read():
                raise StepFailed("the entry does not start /usr/bin/quillbox10")
        with gzip.open("/usr/share/doc/quillbox/README.md.gz", "rb") as f, \
                open(os.path.join(source, "README.md"), "rb") as readme:
            expect("the installed README", f.read() == readme.read(), True)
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
        dpkg("-r", "quillbox")
    expect("the program after removal", os.path.exists("/usr/bin/quillbox10"), False)


def started_entry(d, procs, home, folder):
    """Starts the portable program as its user, and checks the menu entry it keeps in its folder:
    valid, and starting that very program. The program stays open."""
    program = start_as_user(d, procs, home, [os.path.join(folder, "quillbox10")])
    main = d.window("Quillbox", pid=None)
    entry = os.path.join(folder, "share/applications/org.example.quillbox.desktop")
    run("desktop-file-validate", entry)
    command = exec_of(entry)
    expect("the entry's command", command, [os.path.join(folder, "quillbox10")])
    expect("the entry's program is there", os.access(command[0], os.X_OK), True)
    return program, main


def portable_folder(d, procs, top, archive, build):
    step("the portable archive names no folder of the machine that made it")
    home = make_home(top, "home-portable")
    user = ordinary_user()
    with tarfile.open(archive) as tar:
        for member in tar.getmembers():
            if member.isfile() and build.encode() in tar.extractfile(member).read():
                raise StepFailed(f"{member.name} names the packaging folder {build}")
        tar.extractall(home)
    unpacked = os.path.join(home, "quillbox-1.0.0-portable")
    for name in ("quillbox10", "README.md", "LICENSE"):
        if not os.path.isfile(os.path.join(unpacked, name)):
            raise StepFailed(f"the portable folder has no {name}")
    for root, dirs, files in os.walk(unpacked):  # as the user unpacks it
        for name in [root] + [os.path.join(root, n) for n in dirs + files]:
            os.chown(name, user.pw_uid, user.pw_gid)

    step("the first start writes the menu entry, and a start after a move mends it")
    program, _ = started_entry(d, procs, home, unpacked)
    procs.end(program)
    folder = os.path.join(home, "Quill box \"1\" $HOME 100%")
    os.rename(unpacked, folder)
    program, _ = started_entry(d, procs, home, folder)
    procs.end(program)
    step("a read-only groups folder in it is opened as it is")
    groups = os.path.join(folder, "groups")
    shutil.rmtree(groups, ignore_errors=True)  # made by the starts above, empty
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
        installed_package(d, procs, top, deb, source)
        portable_folder(d, procs, top, archive, os.path.join(top, "build"))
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
