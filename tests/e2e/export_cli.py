#!/usr/bin/env python3
"""The real program's command line, with no display: exporting a group's cards as vCard or CSV
to standard output or to a file written whole, its messages and its exit status, and --help.

usage: export_cli.py PROGRAM
"""
import os
import pty
import stat
import subprocess
import sys
import termios

from desktop import Sandbox, StepFailed as Failed, expect

CARDS = {
    b"Jane Doe": b"Mobile: +49 170 1234567\r\nE-mail (work): jane@example.com\r\nMet at the fair.",
    b"Bob": b"bob@example.org\r\nwork 030 1234567",
    b"Zoe": b"Caf\xe9 owner",  # Windows-1252
}


def main():
    box = Sandbox(sys.argv[1], "quillbox-export-")
    root, program, groups, env = box.root, box.program, box.groups, box.env
    try:
        os.makedirs(groups)

        def read(path):
            with open(path, "rb") as f:
                return f.read()

        def make_group(name, cards):
            folder = os.path.join(groups.encode(), name if isinstance(name, bytes) else
                                  name.encode())
            open(folder + b" Group", "wb").close()
            os.makedirs(folder)
            for card, text in cards.items():
                with open(os.path.join(folder, card), "wb") as f:
                    f.write(text)

        def book():
            """Every name and byte under the groups folder."""
            found = {}
            for top, folders, files in os.walk(groups.encode()):
                for name in folders + files:
                    path = os.path.join(top, name)
                    found[path] = None if os.path.isdir(path) else read(path)
            return found

        make_group("Friends", CARDS)
        make_group("Empty", {})
        # Enough for a file larger than the small disk below.
        make_group("Big", {f"Contact {i}".encode(): b"x" * 1000 for i in range(200)})
        work = os.path.join(root, "work")
        os.makedirs(os.path.join(work, "sub"))

        def run(*args, cwd=work):
            return subprocess.run([program, *args], env=env, capture_output=True, timeout=60,
                                  cwd=cwd)

        def failure(args, message, leaves=None):
            """Status 2, the message on standard error, nothing on standard output, and the file
            `leaves` (a path and its bytes, or a path that must not exist) as it was."""
            done = run(*args)
            expect(f"{args}: status", done.returncode, 2)
            expect(f"{args}: standard error", done.stderr, message)
            expect(f"{args}: standard output", done.stdout, b"")
            if leaves:
                path, before = leaves
                expect(f"{args}: {path}", read(path) if os.path.exists(path) else None, before)

        print("cli: --help lists every option, with no display")
        done = run("--help")
        expect("--help status", done.returncode, 0)
        for option in (b"--export", b"--contact", b"--format", b"--output", b"--import",
                       b"--group", b"--help", b"--version", b"nothing written"):
            expect(f"--help names {option!r}", option in done.stdout, True)

        print("cli: a group as vCard 3.0 on standard output, in the list's order")
        done = run("--export", "Friends")
        expect("status", done.returncode, 0)
        expect("standard error", done.stderr, b"")
        vcard = done.stdout
        expect("cards", vcard.count(b"BEGIN:VCARD\r\nVERSION:3.0\r\n"), 3)
        expect("order", [line for line in vcard.split(b"\r\n") if line.startswith(b"FN:")],
               [b"FN:Bob", b"FN:Jane Doe", b"FN:Zoe"])
        expect("every line ends in CR LF", b"\n" in vcard.replace(b"\r\n", b""), False)
        for wanted in (b"EMAIL:bob@example.org\r\n", b"TEL;TYPE=work:030 1234567\r\n",
                       b"TEL;TYPE=cell:+49 170 1234567\r\n", b"NOTE:Caf\xc3\xa9 owner\r\n",
                       b"X-QUILLBOX-CARD;TYPE=windows-1252:Caf\xc3\xa9 owner\r\n"):
            expect(f"the export holds {wanted!r}", wanted in vcard, True)

        print("cli: vCard 4.0 and CSV")
        done = run("--export", "Friends", "--format", "vcard4")
        expect("4.0 status", done.returncode, 0)
        expect("4.0 cards", done.stdout.count(b"BEGIN:VCARD\r\nVERSION:4.0\r\n"), 3)
        done = run("--export", "Friends", "--format", "csv")
        expect("CSV status", done.returncode, 0)
        lines = done.stdout.split(b"\r\n")
        expect("CSV header", lines[0].startswith(b"First Name,Middle Name,Last Name,"), True)
        expect("CSV rows", len(lines), 5)  # the header, three rows, nothing after the last end
        expect("no private column", b"X-QUILLBOX-CARD" in done.stdout, False)

        print("cli: chosen contacts, in the order given; --export=GROUP")
        done = run("--export=Friends", "--contact", "Zoe", "--contact", "Jane Doe")
        expect("status", done.returncode, 0)
        expect("cards", [line for line in done.stdout.split(b"\r\n") if line.startswith(b"FN:")],
               [b"FN:Zoe", b"FN:Jane Doe"])

        print("cli: an empty group gives an empty file")
        done = run("--export", "Empty")
        expect("status", (done.returncode, done.stdout, done.stderr), (0, b"", b""))

        print("cli: --output: a new file, in the current folder and in a relative one")
        done = run("--export", "Friends", "--output", "out.vcf")
        expect("status", done.returncode, 0)
        expect("summary", done.stdout,
               b'3 contacts exported from the group "Friends" to out.vcf.\n')
        expect("the file holds what standard output held", read(os.path.join(work, "out.vcf")),
               vcard)
        done = run("--export", "Friends", "--contact", "Bob", "--output", "sub/bob.vcf")
        expect("status", done.returncode, 0)
        expect("summary", done.stdout,
               b'1 contact exported from the group "Friends" to sub/bob.vcf.\n')
        expect("one card", read(os.path.join(work, "sub", "bob.vcf")).count(b"BEGIN:VCARD"), 1)

        print("cli: an existing file is replaced and keeps its mode; a link is written through")
        target = os.path.join(work, "sub", "kept.vcf")
        with open(target, "wb") as f:
            f.write(b"old")
        os.chmod(target, 0o640)
        os.symlink("sub/kept.vcf", os.path.join(work, "link.vcf"))
        done = run("--export", "Friends", "--output", "link.vcf")
        expect("status", done.returncode, 0)
        expect("the link", os.readlink(os.path.join(work, "link.vcf")), "sub/kept.vcf")
        expect("the file it leads to", read(target), vcard)
        expect("its mode", stat.S_IMODE(os.stat(target).st_mode), 0o640)

        print("cli: what writes nothing: status 2 and the reason")
        absent = os.path.join(work, "absent.vcf")
        failure(["--export", "Nobody", "--output", "absent.vcf"],
                b'quillbox10: there is no group "Nobody"; nothing was written\n', (absent, None))
        failure(["--export", "Friends", "--contact", "Carol", "--output", "absent.vcf"],
                b'quillbox10: the group "Friends" has no contact "Carol"; nothing was written\n',
                (absent, None))
        failure(["--export", "Friends", "--format", "pdf", "--output", "absent.vcf"],
                b'quillbox10: there is no format "pdf": use vcard (vCard 3.0), vcard4 (vCard 4.0)'
                b' or csv (Google Contacts); nothing was written\n', (absent, None))
        failure(["--export", "Friends", "--output", "missing/x.vcf"],
                b'quillbox10: the folder "missing" for the output file does not exist; nothing '
                b'was written\n')
        expect("no folder made", os.path.exists(os.path.join(work, "missing")), False)
        done = run("--export", "Friends", "--output", "sub")
        expect("a folder as the output: status", done.returncode, 2)
        expect("a folder as the output: the reason",
               b"sub could not be written: " in done.stderr and b"is a folder" in done.stderr,
               True)
        failure(["--contact", "Bob"],
                b"quillbox10: --contact, --format and --output go with --export; see --help\n")
        failure(["--export", "Friends", "--import", "x.vcf"],
                b"quillbox10: --export cannot go with --import or --group; see --help\n")

        print("cli: names on the command line are bytes: output, group, contact")
        # Two cards whose names look alike: Windows-1252 and UTF-8.
        make_group(b"Caf\xe9", {b"P\xe9ter": b"the Windows-1252 one",
                                b"P\xc3\xa9ter": b"the UTF-8 one"})
        for byte in (b"\xff", b"\xfe"):
            done = run("--export", b"Caf\xe9", "--contact", b"P\xe9ter",
                       "--output", b"out" + byte + b".vcf")
            expect(f"out{byte!r}.vcf: status", (done.returncode, done.stderr), (0, b""))
            expect(f"out{byte!r}.vcf: summary", done.stdout,
                   b'1 contact exported from the group "Caf\xc3\xa9" to out'
                   + byte.decode("cp1252").encode() + b'.vcf.\n')
        expect("each file under its own name",
               sorted(n for n in os.listdir(work.encode()) if n.startswith(b"out")),
               [b"out.vcf", b"out\xfe.vcf", b"out\xff.vcf"])
        exported = read(os.path.join(work.encode(), b"out\xff.vcf"))
        expect("the Windows-1252 card, not its look-alike",
               b"the Windows-1252 one" in exported and b"UTF-8 one" not in exported, True)
        failure(["--export", b"Caf\xe9", "--contact", b"P\xe9te"],
                b'quillbox10: the group "Caf\xc3\xa9" has no contact "P\xc3\xa9te"; nothing was '
                b'written\n')

        print("cli: an output in the book is refused, whatever way the path goes there")
        real_groups = os.path.realpath(groups)
        os.symlink(groups, os.path.join(work, "book"))
        os.symlink(os.path.join(groups, "Friends", "Bob"), os.path.join(work, "bob-card"))
        whole_book = book()
        for args, output in (
                (["--contact", "Bob"], os.path.join(groups, "Friends", "Bob")),  # the card
                ([], os.path.join(groups, "Friends Group")),  # a marker
                ([], os.path.join(groups, "Friends", "All.vcf")),  # a new contact
                ([], os.path.join(groups, "All.vcf")),  # beside the markers
                ([], "sub/../../app/groups/Friends/All.vcf"),
                (["--contact", "Bob"], "book/Friends/Bob"),  # a link to the groups folder
                (["--contact", "Bob"], "bob-card")):  # a link to the card
            failure(["--export", "Friends", *args, "--output", output],
                    f"quillbox10: {output} could not be written: Path/File access error ({output} "
                    f"lies in the groups folder {real_groups}, where every file is a group or a "
                    f"contact); nothing was written\n".encode())
            expect(f"{output}: the book", book(), whole_book)

        # A second name of a card outside the book: a file with several names is rewritten in
        # place, so the card would change with it.
        for output, inside in (("hard.vcf", os.path.join(groups, "Friends", "Bob")),
                               ("marker.vcf", os.path.join(groups, "Friends Group"))):
            os.link(inside, os.path.join(work, output))
            failure(["--export", "Friends", "--output", output],
                    f"quillbox10: {output} could not be written: Path/File access error ({output} "
                    f"is also {inside}, in the groups folder, where every file is a group or a "
                    f"contact); nothing was written\n".encode())
            expect(f"{output}: the book", book(), whole_book)
        # Another file with two names, both outside the book, is still written through.
        os.link(os.path.join(work, "out.vcf"), os.path.join(work, "twice.vcf"))
        done = run("--export", "Friends", "--contact", "Zoe", "--output", "twice.vcf")
        expect("two names outside the book: status", (done.returncode, done.stderr), (0, b""))
        expect("both names see the export", read(os.path.join(work, "out.vcf")),
               read(os.path.join(work, "twice.vcf")))
        expect("the export", read(os.path.join(work, "out.vcf")).count(b"FN:Zoe"), 1)

        print("cli: --output /dev/stdout into a pipe gets the contacts, and nothing else")
        done = run("--export", "Friends", "--output", "/dev/stdout")
        expect("status", (done.returncode, done.stderr), (0, b""))
        expect("the contacts", done.stdout, vcard)
        fifo = os.path.join(work, "fifo")
        os.mkfifo(fifo)
        # Opened for reading first, so that the program finds a reader without a race.
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        try:
            done = run("--export", "Friends", "--output", "fifo")
            expect("a named pipe: status", (done.returncode, done.stderr, done.stdout),
                   (0, b"", b""))
            expect("what the pipe carried", os.read(reader, 1 << 20), vcard)
        finally:
            os.close(reader)
        failure(["--export", "Friends", "--output", "fifo"],
                b"quillbox10: fifo could not be written: Path/File access error (fifo is a named "
                b"pipe that no program reads); nothing was written\n")
        failure(["--export", "Friends", "--output", "/dev/null"],
                b"quillbox10: /dev/null could not be written: Path/File access error (/dev/null "
                b"is a device, not a regular file); nothing was written\n")

        print("cli: --output /dev/stdout onto the terminal gets the contacts; another terminal "
              "is a device like any other")
        master, slave = pty.openpty()
        try:
            attributes = termios.tcgetattr(slave)
            attributes[1] &= ~termios.OPOST  # the bytes as written, no CR added
            termios.tcsetattr(slave, termios.TCSANOW, attributes)
            done = subprocess.run([program, "--export", "Friends", "--output", "/dev/stdout"],
                                  env=env, stdout=slave, stderr=subprocess.PIPE, timeout=60,
                                  cwd=work)
            expect("status", (done.returncode, done.stderr), (0, b""))
            failure(["--export", "Friends", "--output", os.ttyname(slave)],
                    f"quillbox10: {os.ttyname(slave)} could not be written: Path/File access "
                    f"error ({os.ttyname(slave)} is a device, not a regular file); nothing was "
                    f"written\n".encode())
            os.close(slave)
            slave = None
            shown = b""
            while True:
                try:
                    piece = os.read(master, 1 << 16)
                except OSError:  # EIO: every writer is gone
                    break
                if not piece:
                    break
                shown += piece
            expect("what the terminal shows", shown, vcard)
        finally:
            os.close(master)
            if slave is not None:
                os.close(slave)

        print("cli: --output /dev/stdout onto a file still replaces it whole")
        plain = os.path.join(work, "plain.vcf")
        with open(plain, "wb") as f:
            f.write(b"old text, longer than nothing")
        os.chmod(plain, 0o640)
        with open(plain, "rb+") as f:
            done = subprocess.run([program, "--export", "Friends", "--output", "/dev/stdout"],
                                  env=env, stdout=f, stderr=subprocess.PIPE, timeout=60, cwd=work)
        expect("status", (done.returncode, done.stderr), (0, b""))
        expect("the file", read(plain), vcard)
        expect("its mode", stat.S_IMODE(os.stat(plain).st_mode), 0o640)

        print("cli: a file that cannot be written is left as it was")
        readonly = os.path.join(work, "readonly.vcf")
        with open(readonly, "wb") as f:
            f.write(b"old")
        os.chmod(readonly, 0o444)
        before = sorted(os.listdir(work))
        done = run("--export", "Friends", "--output", "readonly.vcf")
        expect("status", done.returncode, 2)
        expect("the reason names the file",
               done.stderr.startswith(b"quillbox10: readonly.vcf could not be written: "), True)
        expect("the old file", read(readonly), b"old")
        expect("nothing left beside it", sorted(os.listdir(work)), before)

        print("cli: a full disk leaves the old file whole")
        disk = os.path.join(root, "disk")
        os.makedirs(disk)
        script = ('mount -t tmpfs -o size=64k tmpfs "$1" || exit 99; printf old > "$1/out.vcf"; '
                  '"$2" --export Big --output "$1/out.vcf"; echo "status=$?"; cat "$1/out.vcf"; '
                  'echo; ls -A "$1"')
        done = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script,
                               "sh", disk, program], env=env, capture_output=True, timeout=60)
        expect("the small disk was made", done.returncode, 0)
        expect("status, the old file, nothing beside it", done.stdout,
               b"status=2\nold\nout.vcf\n")
        expect("the reason", b"could not be written" in done.stderr, True)
    except Failed as e:
        print(f"\ncli: FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        box.remove()
    print("cli: the command line exports")
    return 0


if __name__ == "__main__":
    sys.exit(main())
