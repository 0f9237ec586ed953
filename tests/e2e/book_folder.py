#!/usr/bin/env python3
"""Where the real program keeps the book, as `quillbox10 --where` tells and the commands use it:
beside the program when it can be, else the user's own data folder, a read-only groups folder
beside the program still the book, and --data-dir over both. The mode bits are tried as an
ordinary user, whom they stop.

usage: book_folder.py PROGRAM
"""
import os
import shutil
import subprocess
import sys
import tempfile

from desktop import ORDINARY_USER, ordinary_user

VCARD = b"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jane Doe\r\nTEL:555-0100\r\nEND:VCARD\r\n"


class Failed(Exception):
    pass


def expect(what, actual, wanted):
    if actual != wanted:
        raise Failed(f"{what}: expected {wanted!r}, found {actual!r}")


def main():
    if os.geteuid() != 0:
        print("book-folder: needs root to make its user")
        return 77
    user = ordinary_user()
    root = tempfile.mkdtemp(prefix="quillbox-book-")
    os.chmod(root, 0o755)
    try:
        home = os.path.join(root, "home")
        os.makedirs(home)
        os.chown(home, user.pw_uid, user.pw_gid)
        app = os.path.join(root, "app")
        os.makedirs(app)
        program = os.path.join(app, "quillbox10")
        shutil.copy2(sys.argv[1], program)
        card = os.path.join(root, "jane.vcf")
        with open(card, "wb") as f:
            f.write(VCARD)

        def run(*args, as_user=False, **env):
            base = ["env", "-i", f"HOME={home}", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"]
            base += [f"{k}={v}" for k, v in env.items()]
            command = base + [program, *args]
            if as_user:
                command = ["runuser", "-u", ORDINARY_USER, "--"] + command
            return subprocess.run(command, capture_output=True, cwd=root, timeout=60)

        print("book-folder: --where names the groups folder beside the program, and makes nothing")
        done = run("--where")
        expect("--where", (done.returncode, done.stdout), (0, f"{app}/groups\n".encode()))
        expect("the program folder", os.listdir(app), ["quillbox10"])

        print("book-folder: --data-dir, relative to the current folder, for every command")
        done = run("--data-dir", "elsewhere/book", "--import", card, "--group", "Friends")
        expect("import status", done.returncode, 0)
        expect("the card", os.listdir(os.path.join(root, "elsewhere/book/Friends")), ["Jane Doe"])
        done = run("--where", "--data-dir=elsewhere/book")
        expect("--where", done.stdout, f"{root}/elsewhere/book\n".encode())
        done = run("--where", "--data-dir=nowhere/book")
        expect("--where", done.stdout, f"{root}/nowhere/book\n".encode())
        expect("made by --where", os.path.exists(os.path.join(root, "nowhere")), False)
        done = run("--data-dir")
        expect("--data-dir alone", (done.returncode, done.stdout), (2, b""))
        expect("says why", b"--data-dir needs the folder" in done.stderr, True)

        print("book-folder: a program folder the user may not write: the user's own book")
        os.chmod(app, 0o555)
        done = run("--where", as_user=True)
        expect("--where", done.stdout, f"{home}/.local/share/Quillbox/groups\n".encode())
        expect("made by --where", os.path.exists(f"{home}/.local"), False)
        done = run("--where", as_user=True, XDG_DATA_HOME=f"{home}/data")
        expect("--where", done.stdout, f"{home}/data/Quillbox/groups\n".encode())
        done = run("--import", card, "--group", "Friends", as_user=True)
        expect("import status", done.returncode, 0)
        expect("the card", os.listdir(f"{home}/.local/share/Quillbox/groups/Friends"),
               ["Jane Doe"])
        expect("nothing beside the program", os.listdir(app), ["quillbox10"])

        print("book-folder: a read-only groups folder beside the program is still the book")
        os.chmod(app, 0o755)
        os.makedirs(os.path.join(app, "groups"), mode=0o555)
        os.chmod(os.path.join(app, "groups"), 0o555)
        done = run("--where", as_user=True)
        expect("--where", done.stdout, f"{app}/groups\n".encode())
        done = run("--import", card, "--group", "Work", as_user=True)
        expect("import into it fails", done.returncode, 2)
        expect("the read-only book", os.listdir(os.path.join(app, "groups")), [])
    except Failed as e:
        print(f"\nbook-folder: FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("book-folder: the book is where it should be")
    return 0


if __name__ == "__main__":
    sys.exit(main())
