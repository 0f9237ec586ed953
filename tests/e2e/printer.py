#!/usr/bin/env python3
"""Prints a card from the real program on a real print spooler: a private CUPS scheduler with a
cups-pdf queue as the default printer. Then, with the scheduler stopped, Print must say that
there is no printer and the program must go on.

usage: printer.py PROGRAM SHOTS_DIR
Exits 77 (skipped) with the reason when CUPS cannot start on this machine.
"""
import glob
import html
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile

from desktop import Desktop, Processes, StepFailed, wait_for

SKIPPED = 77
QUEUE = "quillbox-pdf"
PPD = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"
FIL_GROUPS = (120, 1185, 5535, 1260)
FIL_CONTACTS = (120, 960, 4335, 2040)
LBL_PRINT = (120, 3720, 1695, 255)
CARD = b"12 Main Street\r\nSpringfield\r\n\r\nPhone 555-1234"


class Scheduler:
    """A CUPS scheduler of our own, on a socket of its own, with a configuration in a
    temporary folder; the machine's own CUPS setup is left alone."""

    def __init__(self, processes):
        self.processes = processes
        self.root = tempfile.mkdtemp(prefix="quillbox-cups-")
        os.chmod(self.root, 0o755)
        self.socket = os.path.join(self.root, "cups.sock")
        for sub in ("etc", "spool", "tmp", "run", "cache", "log"):
            os.makedirs(os.path.join(self.root, sub))
        os.chmod(os.path.join(self.root, "tmp"), 0o1777)
        with open(os.path.join(self.root, "etc", "cups-files.conf"), "w") as f:
            f.write(f"""ServerRoot {self.root}/etc
RequestRoot {self.root}/spool
TempDir {self.root}/tmp
StateDir {self.root}/run
CacheDir {self.root}/cache
ErrorLog {self.root}/log/error_log
AccessLog {self.root}/log/access_log
PageLog {self.root}/log/page_log
DataDir /usr/share/cups
ServerBin /usr/lib/cups
SystemGroup root
""")
        with open(os.path.join(self.root, "etc", "cupsd.conf"), "w") as f:
            f.write(f"""Listen {self.socket}
LogLevel info
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
""")
        self.proc = None

    def start(self):
        cupsd = shutil.which("cupsd") or "/usr/sbin/cupsd"
        if not os.path.exists(cupsd):
            return "cupsd is not installed"
        self.proc = self.processes.start(
            [cupsd, "-f", "-c", os.path.join(self.root, "etc", "cupsd.conf"),
             "-s", os.path.join(self.root, "etc", "cups-files.conf")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for("the CUPS scheduler's socket",
                     lambda: os.path.exists(self.socket) or self.proc.poll() is not None, 20)
        except StepFailed as e:
            return str(e)
        if self.proc.poll() is not None:
            return f"cupsd ended at start with status {self.proc.returncode}: {self.log()}"
        return None

    def log(self):
        try:
            with open(os.path.join(self.root, "log", "error_log")) as f:
                return f.read()[-2000:]
        except OSError:
            return "(no log)"

    def admin(self, *args):
        result = subprocess.run(["lpadmin", "-h", self.socket, *args], capture_output=True,
                                text=True, timeout=30)
        if result.returncode != 0:
            return f"lpadmin {' '.join(args)}: {result.stderr.strip()}"
        return None

    def add_pdf_queue(self):
        return (self.admin("-p", QUEUE, "-E", "-v", "cups-pdf:/", "-P", PPD,
                           "-o", "pdftops-renderer-default=pdftocairo")
                or self.admin("-d", QUEUE))

    def stop(self):
        if self.proc:
            self.processes.end(self.proc)

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def pdf_folders():
    """Where cups-pdf puts its files: PDF in the submitting user's home, or its spool."""
    home = pwd.getpwuid(os.getuid()).pw_dir
    return [os.path.join(home, "PDF")] + glob.glob("/var/spool/cups-pdf/*")


def pdf_files():
    """Every PDF that cups-pdf may have written, with its modification time and size."""
    files = {}
    for folder in pdf_folders():
        for path in glob.glob(os.path.join(folder, "*.pdf")):
            try:
                st = os.stat(path)
            except OSError:
                continue
            files[path] = (st.st_mtime_ns, st.st_size)
    return files


def written_since(before):
    """The PDFs written since `before` was taken. cups-pdf names its file after the job's title
    and number, and a new scheduler numbers from 1, so a print may overwrite a file that an
    earlier one left: a file is this print's when it is new or has changed."""
    return {path for path, stamp in pdf_files().items() if before.get(path) != stamp}


def run(tool, *args):
    return subprocess.run([tool, *args], capture_output=True, text=True, timeout=60).stdout


def open_card(d, main):
    d.open_first_entry(main, FIL_GROUPS)
    group = d.window("Contact Group")
    d.open_first_entry(group, FIL_CONTACTS)
    return group, d.window("Contact Information")


def close_card(d, group, contact):
    d.keys(contact, "Escape")
    d.gone("Contact Information")
    d.keys(group, "Escape")
    d.gone("Contact Group")


def printed_lines(path):
    """The first page's text line by line, empty lines included, read from where each word
    stands on the page: pdftotext's own layout drops some empty lines."""
    boxes = run("pdftotext", "-bbox", "-f", "1", "-l", "1", path, "-")
    words = [(float(y), float(x), html.unescape(t)) for x, y, t in re.findall(
        r'<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>([^<]*)</word>', boxes)]
    if not words:
        return []
    rows = {}
    for y, x, text in words:
        rows.setdefault(round(y, 1), []).append((x, text))
    tops = sorted(rows)
    spacing = min((b - a for a, b in zip(tops, tops[1:])), default=1)
    lines = []
    for top in tops:
        index = round((top - tops[0]) / spacing)
        lines += [""] * (index - len(lines))
        lines.append(" ".join(t for _, t in sorted(rows[top])))
    return lines


def check_pdf(path):
    lines = printed_lines(path)
    wanted = ["Jane Doe", "", "12 Main Street", "Springfield", "", "Phone 555-1234"]
    if lines != wanted:
        raise StepFailed(f"the printed lines are {lines!r}, not {wanted!r}")
    fonts = run("pdffonts", path)
    if "Tahoma" not in fonts:
        raise StepFailed(f"the printed fonts are not Tahoma:\n{fonts}")
    boxes = run("pdftotext", "-bbox", "-f", "1", "-l", "1", path, "-")
    m = re.search(r'yMin="([0-9.]+)" xMax="[0-9.]+" yMax="([0-9.]+)">Jane<', boxes)
    if not m:
        raise StepFailed("the name is not on the first page")
    height = float(m.group(2)) - float(m.group(1))
    # pdftotext's word boxes are the font's size, give or take its ascent and descent.
    if not 13 < height < 15:
        raise StepFailed(f"the printed text is {height:.1f} points high, not 14")
    # cups-pdf takes the title from the PostScript that the spooler made, which writes it as a
    # PostScript string: in parentheses.
    title = re.search(r"^Title:[ \t]*\(?(.*?)\)?$", run("pdfinfo", path), re.M)
    if not title or title.group(1) != "Jane Doe":
        raise StepFailed(f"the PDF's title is {title and title.group(1)!r}, not 'Jane Doe'")


def printed_pdf(before, printed, shots, name):
    """The PDF that cups-pdf wrote since `before`, complete; kept as `name` among the shots."""
    new = wait_for("the printed PDF", lambda: written_since(before), 90)
    printed.extend(new)
    pdf = wait_for("the PDF to be complete",
                   lambda: next((p for p in new if run("pdfinfo", p).strip()), None), 30)
    shutil.copy(pdf, os.path.join(shots, name))
    return pdf


def with_printer(name, program, shots, scenario, window_manager=True):
    """Runs `scenario(d, procs, scheduler, printed, shots)` on a desktop of its own beside a private
    CUPS scheduler with a PDF queue; removes the PDFs it lists in `printed`. The exit status:
    SKIPPED where CUPS cannot start."""
    procs = Processes()
    scheduler = Scheduler(procs)
    d = None
    printed = []
    try:
        reason = scheduler.start() or scheduler.add_pdf_queue()
        if reason:
            print(f"{name}: SKIPPED: CUPS cannot start here: {reason}")
            return SKIPPED
        d = Desktop(program, shots, procs, window_manager)
        scenario(d, procs, scheduler, printed, shots)
    except StepFailed as e:
        print(f"\n{name}: FAILED: {e}\nscheduler log:\n{scheduler.log()}", file=sys.stderr)
        if d and d.xvfb.poll() is None:
            d.shot("root", f"{name}-failure")
        return 1
    finally:
        procs.end_all()
        for path in printed:
            try:
                os.remove(path)
            except OSError:
                pass
        scheduler.cleanup()
        if d:
            d.cleanup()
    return 0


def printing(d, procs, scheduler, printed, shots):
    os.makedirs(d.path("groups", "Friends"))
    open(d.path("groups", "Friends Group"), "wb").close()
    with open(d.path("groups", "Friends", "Jane Doe"), "wb") as f:
        f.write(CARD)
    program_proc = d.start_program(CUPS_SERVER=scheduler.socket)
    main_window = d.window("Quillbox")

    print("printer: print a card on the cups-pdf queue", flush=True)
    before = pdf_files()
    group, contact = open_card(d, main_window)
    d.click_box(contact, *LBL_PRINT)
    check_pdf(printed_pdf(before, printed, shots, "printed.pdf"))
    close_card(d, group, contact)

    print("printer: Ctrl+Shift+P shows the page, and the print dialog prints it", flush=True)
    before = pdf_files()
    group, contact = open_card(d, main_window)
    d.keys(contact, "ctrl+shift+p")
    preview = d.window("Print Jane Doe")
    d.shot(preview, "print-preview")
    # Print... has the focus; the print dialog opens on the default printer.
    d.keys(preview, "Return")
    dialog = d.window("Print")
    d.shot(dialog, "print-dialog")
    d.keys(dialog, "Return")
    d.gone("Print Jane Doe")
    check_pdf(printed_pdf(before, printed, shots, "printed-with-choice.pdf"))
    close_card(d, group, contact)

    print("printer: Print Group..., the list menu's last entry, prints the group", flush=True)
    before = pdf_files()
    d.open_first_entry(main_window, FIL_GROUPS)
    group = d.window("Contact Group")
    d.keys(group, "shift+F10", "Up", "Return")
    preview = d.window("Print Friends")
    d.keys(preview, "Return")
    dialog = d.window("Print")
    d.keys(dialog, "Return")
    d.gone("Print Friends")
    pdf = printed_pdf(before, printed, shots, "printed-group.pdf")
    if printed_lines(pdf) != ["Jane Doe", "", "12 Main Street", "Springfield", "",
                              "Phone 555-1234"]:
        raise StepFailed(f"the group printed {printed_lines(pdf)!r}")
    if not re.search(r"^Title:[ \t]*\(?Friends\)?$", run("pdfinfo", pdf), re.M):
        raise StepFailed("the group's PDF is not titled Friends")
    d.keys(group, "Escape")
    d.gone("Contact Group")

    print("printer: no printer once the scheduler is stopped", flush=True)
    scheduler.stop()
    group, contact = open_card(d, main_window)
    d.click_box(contact, *LBL_PRINT)
    message = d.window("Quillbox Error")
    d.shot(message, "no-printer")
    d.keys(message, "Return")
    d.gone("Quillbox Error")
    close_card(d, group, contact)
    if program_proc.poll() is not None:
        raise StepFailed("the program ended after the failed print")
    with open(d.path("groups", "Friends", "Jane Doe"), "rb") as f:
        if f.read() != CARD:
            raise StepFailed("the card changed")


def main():
    status = with_printer("printer", sys.argv[1], sys.argv[2], printing)
    if status == 0:
        print("printer: passed")
    return status


if __name__ == "__main__":
    sys.exit(main())
