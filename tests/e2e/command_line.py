#!/usr/bin/env python3
"""The real program's command line as a whole: which argument lists start a command, which are
mistakes (status 2 and the usage on standard error), and that Qt's own options still reach the
windows. No display is needed: the windows are started on Qt's offscreen platform.

usage: command_line.py PROGRAM
"""
import os
import signal
import subprocess
import sys
import time

from desktop import Sandbox, StepFailed as Failed, expect


# Arguments -> status, the stream that speaks, and how what it says begins.
CASES = [
    (["--bogus"], 2, "stderr", b"quillbox10: Unknown option 'bogus'.\n\nUsage: "),
    (["--where", "--bogus"], 2, "stderr", b"quillbox10: Unknown option 'bogus'.\n\nUsage: "),
    (["-x"], 2, "stderr", b"quillbox10: Unknown option 'x'.\n\nUsage: "),
    (["--data-dir"], 2, "stderr", b"quillbox10: --data-dir needs the folder\n\nUsage: "),
    (["--data-dir="], 2, "stderr", b"quillbox10: --data-dir needs the folder\n\nUsage: "),
    (["--import", "a.vcf", "--group"], 2, "stderr", b"quillbox10: --group needs the name\n"),
    (["--export"], 2, "stderr", b"quillbox10: --export needs the group\n\nUsage: "),
    (["--export", "G", "--output"], 2, "stderr", b"quillbox10: --output needs the file\n"),
    (["stray.vcf"], 2, "stderr",
     b"quillbox10: the files given are imported with --import\n\nUsage: "),
    (["--import"], 2, "stderr", b"quillbox10: --import needs the files to import; see --help\n"),
    (["--help"], 0, "stdout", b"Usage: "),
    (["-h"], 0, "stdout", b"Usage: "),
    (["--help-all"], 0, "stdout", b"Usage: "),
    (["--version"], 0, "stdout", b"quillbox10 "),
    (["--where"], 0, "stdout", b"/"),
    # Qt's own options are Qt's, beside a command too.
    (["-platform", "offscreen", "--where"], 0, "stdout", b"/"),
    (["--where", "-style=fusion", "-display", ":5"], 0, "stdout", b"/"),
    # Only where Qt takes a value after "=" is such an option Qt's.
    (["--where", "-platform=offscreen"], 2, "stderr", b"quillbox10: Unknown options: p,"),
]


def main():
    box = Sandbox(sys.argv[1], "quillbox-cmdline-")
    root, program, env = box.root, box.program, box.env
    try:
        for args, status, stream, begins in CASES:
            print(f"command-line: {args}")
            done = subprocess.run([program, *args], env=env, capture_output=True, timeout=60,
                                  cwd=root)
            said = done.stderr if stream == "stderr" else done.stdout
            quiet = done.stdout if stream == "stderr" else done.stderr
            expect(f"{args}: status", done.returncode, status)
            expect(f"{args}: {stream} begins", said[:len(begins)], begins)
            expect(f"{args}: the other stream", quiet, b"")
            if status == 2 and b"Usage: " in begins:
                expect(f"{args}: the usage lists the options", b"--data-dir <folder>" in said,
                       True)

        # The windows with Qt's options before and after ours: they start (the book they make
        # shows it) and end cleanly at SIGTERM, as at the end of a session.
        for args in (["-platform", "offscreen", "--data-dir", "book1"],
                     ["--data-dir=book2", "--platform", "offscreen", "-style", "fusion",
                      "-reverse"]):
            print(f"command-line: the windows with {args}")
            book = os.path.join(root, args[3 if args[0] == "-platform" else 0]
                                .removeprefix("--data-dir="))
            child = subprocess.Popen([program, *args], env=env, cwd=root,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                deadline = time.monotonic() + 60
                while not os.path.isdir(book) and child.poll() is None:
                    if time.monotonic() > deadline:
                        raise Failed(f"{args}: the windows did not start")
                    time.sleep(0.05)
                expect(f"{args}: still running", child.poll(), None)
                child.send_signal(signal.SIGTERM)
                out, err = child.communicate(timeout=60)
            finally:
                if child.poll() is None:
                    child.kill()
                    child.wait()
            expect(f"{args}: status", child.returncode, 0)
            expect(f"{args}: standard error", err, b"")
        print("command-line: all passed")
        return 0
    except Failed as failure:
        print(f"FAILED: {failure}")
        return 1
    finally:
        box.remove()


if __name__ == "__main__":
    sys.exit(main())
