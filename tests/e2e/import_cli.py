#!/usr/bin/env python3
"""The real program's command line, with no display: importing vCard and CSV files into a group,
its summary and its exit status, and --help.

usage: import_cli.py PROGRAM
"""
import os
import subprocess
import sys

from desktop import Sandbox, StepFailed as Failed, expect

VCARDS = (b"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jane Doe\r\nN:Doe;Jane;;;\r\n"
          b"TEL;TYPE=CELL:+49 170 1234567\r\nEMAIL;TYPE=INTERNET,WORK:jane@example.com\r\n"
          b"NOTE:Met at the fair.\r\nEND:VCARD\r\n"
          b"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Smith;Bob\r\nTEL;HOME:555-0100\r\nEND:VCARD\r\n")
BROKEN = b"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Half\r\n"
OLD = (b"BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=X-OLD-SET:Zo\xEB\r\nEND:VCARD\r\n")
CSV = (b"First Name,Last Name,E-mail 1 - Label,E-mail 1 - Value\r\n"
       b"Ann,Lee,* Home,ann@example.com\r\n")
BLANK = b"BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n" + VCARDS


def main():
    box = Sandbox(sys.argv[1], "quillbox-cli-")
    root, app, program, env = box.root, box.app, box.program, box.env
    try:
        files = {}
        for name, data in (("friends.vcf", VCARDS), ("broken.vcf", BROKEN),
                           ("team.csv", CSV), ("old.vcf", OLD), ("empty.vcf", b""),
                           ("blank.vcf", BLANK)):
            files[name] = os.path.join(root, name)
            with open(files[name], "wb") as f:
                f.write(data)

        def run(*args):
            return subprocess.run([program, *args], env=env, capture_output=True, timeout=60)

        def cards(group):
            folder = (os.path.join(app.encode(), b"groups", group) if isinstance(group, bytes)
                      else os.path.join(app, "groups", group))
            return sorted(os.listdir(folder)) if os.path.isdir(folder) else None

        print("cli: --help lists every option, with no display")
        done = run("--help")
        expect("--help status", done.returncode, 0)
        for option in (b"--import", b"--group", b"--help", b"--version"):
            expect(f"--help names {option!r}", option in done.stdout, True)

        print("cli: nothing readable: status 2, nothing changed")
        done = run("--import", files["empty.vcf"], os.path.join(root, "missing.vcf"))
        expect("status", done.returncode, 2)
        expect("groups folder", os.path.exists(os.path.join(app, "groups", "empty")), False)
        expect("why, for each file",
               [(files["empty.vcf"] + ": the file holds no vCard or CSV contacts").encode() in
                done.stderr,
                (os.path.join(root, "missing.vcf") + ": the file could not be read").encode() in
                done.stderr], [True, True])

        print("cli: a vCard file into a new group named after it")
        done = run("--import", files["friends.vcf"])
        expect("status", done.returncode, 0)
        expect("summary", done.stdout,
               b'2 contacts imported into the group "friends".\n')
        expect("marker", os.path.isfile(os.path.join(app, "groups", "friends Group")), True)
        expect("cards", cards("friends"), ["Bob Smith", "Jane Doe"])
        with open(os.path.join(app, "groups", "friends", "Jane Doe"), "rb") as f:
            expect("Jane's card", f.read(),
                   b"Mobile: +49 170 1234567\r\nE-mail (work): jane@example.com\r\n"
                   b"Met at the fair.")

        print("cli: the same file again adds nothing")
        done = run("--import", files["friends.vcf"])
        expect("status", done.returncode, 0)
        expect("summary", done.stdout,
               b'0 contacts imported into the group "friends", 2 already there.\n')
        expect("cards", cards("friends"), ["Bob Smith", "Jane Doe"])

        print("cli: a missing first file: the group is named after the first file read")
        done = run("--import", os.path.join(root, "absent.vcf"), files["team.csv"])
        expect("status", done.returncode, 1)
        expect("summary", done.stdout, b'1 contact imported into the group "team", 1 skipped.\n')
        expect("cards", (cards("team"), cards("absent")), (["Ann Lee"], None))

        print("cli: an empty contact is no card: skipped, said with its line, status 1")
        done = run("--import", files["blank.vcf"])
        expect("status", done.returncode, 1)
        expect("summary", done.stdout,
               b'2 contacts imported into the group "blank", 1 skipped.\n')
        expect("why", done.stderr,
               f'quillbox10: {files["blank.vcf"]}, line 1: a contact with nothing in it, '
               f'not imported\n'.encode())
        expect("cards", cards("blank"), ["Bob Smith", "Jane Doe"])

        print("cli: a CSV file and a broken card into a named group: some skipped, status 1")
        done = run("--import", files["team.csv"], files["broken.vcf"], "--group", "Work")
        expect("status", done.returncode, 1)
        expect("summary", done.stdout,
               b'1 contact imported into the group "Work", 1 skipped.\n')
        expect("the problem names the file and the line",
               (files["broken.vcf"] + ", line 1:").encode() in done.stderr, True)
        expect("cards", cards("Work"), ["Ann Lee"])

        print("cli: a name in a character set nobody knows is read as a guess: a warning, "
              "status 0")
        done = run("--import", files["old.vcf"])
        expect("status", done.returncode, 0)
        expect("summary", done.stdout, b'1 contact imported into the group "old".\n')
        expect("the warning", done.stderr,
               f'quillbox10: {files["old.vcf"]}, line 3: warning: an unknown character set '
               f'"X-OLD-SET", read as UTF-8 or Windows-1252\n'.encode())
        expect("cards", cards("old"), ["Zo\u00eb"])
        print("cli: names on the command line are bytes: the file, the group made after it, "
              "--group")
        odd = os.path.join(root.encode(), b"in\xff.vcf")
        with open(odd, "wb") as f:
            f.write(VCARDS)
        done = run("--import", odd)
        expect("status", (done.returncode, done.stderr), (0, b""))
        expect("summary", done.stdout,
               '2 contacts imported into the group "in\u00ff".\n'.encode())
        expect("the group has the file's bytes", cards(b"in\xff"), [b"Bob Smith", b"Jane Doe"])
        for group in (b"P\xe9ter", b"P\xc3\xa9ter"):
            done = run("--import", files["team.csv"], "--group", group)
            expect(f"{group!r}: status", (done.returncode, done.stderr), (0, b""))
            expect(f"{group!r}: summary", done.stdout,
                   '1 contact imported into the group "P\u00e9ter".\n'.encode())
            expect(f"{group!r}: its marker",
                   os.path.isfile(os.path.join(app.encode(), b"groups", group + b" Group")), True)
            expect(f"{group!r}: its cards", cards(group), [b"Ann Lee"])
        missing = os.path.join(root.encode(), b"gone\xe9.vcf")
        done = run("--import", missing)
        expect("a missing file: status", done.returncode, 2)
        expect("a missing file: named as its bytes read",
               os.path.join(root, "gone\u00e9.vcf").encode() + b": the file could not be read"
               in done.stderr, True)

    except Failed as e:
        print(f"\ncli: FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        box.remove()
    print("cli: the command line imports")
    return 0


if __name__ == "__main__":
    sys.exit(main())
