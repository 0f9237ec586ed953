"""The sync with a CardDAV address book of 10,000 contacts on a local Radicale, as whole
processes run as a user runs them: the first sync into an empty group against vdirsyncer doing
the same into an empty folder, a sync with nothing changed, one card changed on either side, and
the peak resident size of the first sync.

The requests are counted from Radicale's own log (level info: one line for each request it
receives, one for each answer with the time it took), read between runs.
"""
import os
import re
import shutil
import socket
import statistics
import subprocess
import tempfile
import time
import urllib.error
import urllib.request
from base64 import b64encode

import contact_files

CONTACTS = 10000
FIRST_RUNS = 3
QUIET_RUNS = 9
CHANGE_RUNS = 3
USER = "alice"
PASSWORD = "bench pass"
GROUP = "Address Book"
MIB = 1024 * 1024

RECEIVED = re.compile(r"\[INFO\] (\S+) request for '([^']*)'")
ANSWERED = re.compile(
    r"\[INFO\] (\S+) response status for '([^']*)'.* in ([0-9.]+) seconds: (\d+)")
ETAGS = (b'<?xml version="1.0" encoding="utf-8"?>'
         b'<propfind xmlns="DAV:"><prop><getetag/></prop></propfind>')
SYNC_ALL = (b'<?xml version="1.0" encoding="utf-8"?><sync-collection xmlns="DAV:"><sync-token/>'
            b'<sync-level>1</sync-level><prop><getetag/></prop></sync-collection>')


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Radicale:
    """Debian's Radicale on 127.0.0.1 on a free port, with one user and one address book filled
    by writing its files straight into the storage folder before the server starts."""

    def __init__(self, work, cards):
        self.work = work
        storage = os.path.join(work, "radicale")
        self.book_folder = os.path.join(storage, "collection-root", USER, "contacts")
        os.makedirs(self.book_folder)
        with open(os.path.join(self.book_folder, ".Radicale.props"), "w") as f:
            f.write('{"tag": "VADDRESSBOOK", "D:displayname": "Contacts"}')
        self.book_bytes = 0
        self.uids = []
        for card in cards:
            uid = re.search(rb"\r\nUID:([^\r]*)\r\n", card).group(1).decode()
            with open(os.path.join(self.book_folder, uid + ".vcf"), "wb") as f:
                f.write(card)
            self.book_bytes += len(card)
            self.uids.append(uid)
        with open(os.path.join(work, "users"), "w") as f:
            f.write(f"{USER}:{PASSWORD}\n")
        self.log_path = os.path.join(work, "radicale.log")
        self.config = os.path.join(work, "radicale.conf")
        self.process = None
        self.port = 0
        for _ in range(5):  # a free port may be taken by someone else before Radicale binds it
            if self._launch(storage):
                return
        raise RuntimeError(f"Radicale did not start: {self.log()[-2000:]}")

    def _launch(self, storage):
        self.port = free_port()
        with open(self.config, "w") as f:
            f.write(f"[server]\nhosts = 127.0.0.1:{self.port}\n"
                    f"[auth]\ntype = htpasswd\nhtpasswd_filename = {self.work}/users\n"
                    "htpasswd_encryption = plain\n"
                    "[rights]\ntype = owner_only\n"
                    f"[storage]\nfilesystem_folder = {storage}\n"
                    "[web]\ntype = none\n"
                    "[logging]\nlevel = info\n")
        log = open(self.log_path, "ab")
        self.process = subprocess.Popen(["radicale", "--config", self.config],
                                        stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        log.close()
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                time.sleep(0.05)
        self.stop()
        return False

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    @property
    def root(self):
        return f"http://127.0.0.1:{self.port}/"

    @property
    def book(self):
        return f"{self.root}{USER}/contacts/"

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def mark(self):
        return os.path.getsize(self.log_path)

    def requests_since(self, mark):
        """The requests Radicale received since `mark`, and its answers: (method, path, status,
        seconds) each."""
        with open(self.log_path, "rb") as f:
            f.seek(mark)
            text = f.read().decode("utf-8", "replace")
        received = len(RECEIVED.findall(text))
        answers = [(m, p, int(s), float(t)) for m, p, t, s in ANSWERED.findall(text)]
        return received, answers

    def request(self, method, url, body=None, headers=None):
        """One request of the bench's own, with the user's password: status, headers, body."""
        auth = b64encode(f"{USER}:{PASSWORD}".encode()).decode()
        req = urllib.request.Request(url, data=body, method=method,
                                     headers={"Authorization": "Basic " + auth,
                                              **(headers or {})})
        try:
            with urllib.request.urlopen(req, timeout=600) as answer:
                return answer.status, answer.headers, answer.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read()


def split_cards(data):
    cards = data.split(b"BEGIN:VCARD\r\n")[1:]
    return [b"BEGIN:VCARD\r\n" + card for card in cards]


def describe(answers):
    """The answers of one run, grouped: "REPORT 207 x2 (0.41 s)", longest first."""
    groups = {}
    for method, _, status, seconds in answers:
        count, total = groups.get((method, status), (0, 0.0))
        groups[(method, status)] = (count + 1, total + seconds)
    parts = sorted(groups.items(), key=lambda item: -item[1][1])
    return ", ".join(f"{m} {s} x{n} ({t:.2f} s)" for (m, s), (n, t) in parts) or "none"


class Vdirsyncer:
    """vdirsyncer pairing the address book with a folder of .vcf files, each run into a fresh
    empty folder with an empty status."""

    def __init__(self, work, server):
        self.work = work
        self.server = server
        self.password_file = os.path.join(work, "vdirsyncer-password")
        with open(self.password_file, "w") as f:
            f.write(PASSWORD + "\n")

    def prepare(self):
        """A fresh config, status and empty target folder; discover answered for it. Gives the
        command to time and the target folder."""
        base = tempfile.mkdtemp(prefix="vdirsyncer-", dir=self.work)
        target = os.path.join(base, "contacts")
        os.mkdir(target)
        status = os.path.join(base, "status")
        config = os.path.join(base, "config")
        with open(config, "w") as f:
            f.write(f'[general]\nstatus_path = "{status}/"\n\n'
                    '[pair bench]\na = "bench_local"\nb = "bench_remote"\ncollections = null\n\n'
                    f'[storage bench_local]\ntype = "filesystem"\npath = "{target}/"\n'
                    'fileext = ".vcf"\n\n'
                    f'[storage bench_remote]\ntype = "carddav"\nurl = "{self.server.book}"\n'
                    f'username = "{USER}"\n'
                    f'password.fetch = ["command", "cat", "{self.password_file}"]\n')
        env = dict(os.environ, VDIRSYNCER_CONFIG=config)
        done = subprocess.run(["vdirsyncer", "discover"], env=env, input="y\n" * 10,
                              capture_output=True, text=True, timeout=600)
        if done.returncode != 0:
            raise RuntimeError(f"vdirsyncer discover ended with {done.returncode}: "
                               f"{done.stdout}{done.stderr}")
        return ["env", f"VDIRSYNCER_CONFIG={config}", "vdirsyncer", "sync"], target


def sync_cases(build, env, report, note, run_measured, empty_program_rss, program_folder):
    """Every case of the sync, each line through `report` or `note`; run.py's helpers passed
    in, so that this module imports nothing of it."""
    work = tempfile.mkdtemp(prefix="quillbox-bench-sync-")
    server = None
    try:
        cards = split_cards(contact_files.plain_vcards(CONTACTS))
        server = Radicale(work, cards)
        book_mib = server.book_bytes / MIB
        # Radicale reads and caches every item at its first listing, and takes far longer for
        # its first sync-collection than for the next: both done once here, so that no timed
        # run pays for them.
        for method, body, depth in (("PROPFIND", ETAGS, "1"), ("REPORT", SYNC_ALL, "0")):
            status, _, _ = server.request(method, server.book, body,
                                          {"Depth": depth, "Content-Type": "application/xml"})
            if status != 207:
                raise RuntimeError(f"Radicale answered {status} to a {method} of the book")
        password_file = os.path.join(work, "password")
        with open(password_file, "w") as f:
            f.write(PASSWORD + "\n")
        os.chmod(password_file, 0o600)

        def connect():
            """--connect into a fresh empty book: seconds, peak KiB, the book's folder, the
            requests Radicale received and its answers."""
            folder, program = program_folder(build, work)
            groups = os.path.join(folder, "groups")
            mark = server.mark()
            os.sync()
            seconds, rss, status, out, err = run_measured(
                build, [program, "--data-dir", groups, "--connect", GROUP, server.root,
                        "--user", USER, "--password-file", password_file], env, cwd=folder)
            cards_there = os.path.join(groups, GROUP)
            count = (sum(1 for e in os.scandir(cards_there) if e.is_file())
                     if os.path.isdir(cards_there) else 0)
            if status != 0 or count != CONTACTS:
                raise RuntimeError(f"--connect ended with {status} and {count} cards: "
                                   f"{(out + err)[-2000:]}")
            received, answers = server.requests_since(mark)
            return seconds, rss, folder, program, received, answers

        vdirsyncer = Vdirsyncer(work, server)
        ours, floor, sizes, first_requests, floor_requests, book = [], [], [], None, None, None
        for _ in range(FIRST_RUNS):
            seconds, rss, folder, program, received, answers = connect()
            ours.append(seconds)
            sizes.append(rss)
            first_requests = first_requests or (received, answers)
            book = book or (folder, program)
            cmd, target = vdirsyncer.prepare()
            os.sync()
            mark = server.mark()
            seconds, _, status, out, err = run_measured(build, cmd, env)
            floor_requests = floor_requests or server.requests_since(mark)
            written = sum(1 for e in os.scandir(target) if e.is_file())
            if status != 0 or written != CONTACTS:
                raise RuntimeError(f"vdirsyncer sync ended with {status} and {written} "
                                   f"files: {(out + err)[-2000:]}")
            floor.append(seconds)
        report(f"first sync of an address book of {CONTACTS:,} contacts ({book_mib:.1f} MiB of "
               "vCard 3.0) into an empty group, as a whole process (--connect)",
               statistics.median(ours) * 1000, statistics.median(floor) * 1000, "ms",
               "at most 1.0; the floor is vdirsyncer sync into an empty folder", limit=1.0)
        for who, (received, answers) in (("ours", first_requests),
                                          ("vdirsyncer's", floor_requests)):
            note(f"first sync, {who}: {received} requests received by Radicale, its time in "
                 f"them {sum(a[3] for a in answers):.2f} s: {describe(answers)}")

        folder, program = book
        groups = os.path.join(folder, "groups")
        sync_cmd = [program, "--data-dir", groups, "--sync", GROUP, "--password-file",
                    password_file]

        def sync(expect):
            mark = server.mark()
            seconds, _, status, out, err = run_measured(build, sync_cmd, env, cwd=folder)
            if status != 0 or expect not in out:
                raise RuntimeError(f"--sync ended with {status}, not saying {expect!r}: "
                                   f"{(out + err)[-2000:]}")
            received, answers = server.requests_since(mark)
            return seconds, received, answers

        # A first --sync after the connect settles anything the connect left for later.
        sync(f"{GROUP}:")
        quiet = [sync("nothing to do") for _ in range(QUIET_RUNS)]
        quiet_ms = statistics.median(q[0] for q in quiet) * 1000
        quiet_requests = max(q[1] for q in quiet)
        report("a sync with nothing changed, 10,000 contacts, as a whole process (--sync)",
               quiet_ms, 100.0, "ms", "within 100 ms", within=100.0)
        note(f"a sync with nothing changed: {quiet_requests} requests (goal at most 2: "
             f"{'met' if quiet_requests <= 2 else 'NOT met'}): {describe(quiet[0][2])}")

        cards_folder = os.path.join(groups, GROUP)
        names = sorted(os.listdir(cards_folder))
        sent, fetched = [], []
        for run in range(CHANGE_RUNS):
            # One card changed here: a line appended.
            card = os.path.join(cards_folder, names[run])
            with open(card, "ab") as f:
                f.write(f"\r\nCalled back on day {run}.".encode())
            sent.append(sync("1 sent"))
            # One contact changed on the server: a PUT of the bench's own, with If-Match.
            url = server.book + server.uids[-1 - run] + ".vcf"
            status, headers, body = server.request("GET", url)
            if status != 200:
                raise RuntimeError(f"GET {url} answered {status}")
            changed = re.sub(rb"\r\nNOTE:[^\r]*(\r\n [^\r]*)*",
                             f"\r\nNOTE:Moved away in {run}.".encode(), body, count=1)
            if changed == body:
                raise RuntimeError(f"{url} has no NOTE to change")
            status, _, _ = server.request("PUT", url, changed,
                                          {"If-Match": headers["ETag"],
                                           "Content-Type": "text/vcard; charset=utf-8"})
            if status not in (201, 204):
                raise RuntimeError(f"PUT {url} answered {status}")
            fetched.append(sync("1 fetched"))
        for what, runs in (("sent", sent), ("fetched", fetched)):
            requests = max(r[1] for r in runs)
            note(f"one card of {CONTACTS:,} changed {'here' if what == 'sent' else 'on the server'}"
                 f" and {what}: {requests} requests (goal at most 3: "
                 f"{'met' if requests <= 3 else 'NOT met'}), "
                 f"{statistics.median(r[0] for r in runs) * 1000:.0f} ms (for information): "
                 f"{describe(runs[0][2])}")

        empty_mib = empty_program_rss(build, env, work) / 1024
        limit = empty_mib + 3 * book_mib
        peak = max(sizes) / 1024
        note(f"memory: peak resident size of the first sync of {CONTACTS:,} contacts: ours "
             f"{peak:.1f} MiB (goal at most {limit:.1f} MiB, the empty program's "
             f"{empty_mib:.1f} MiB plus three times the address book's {book_mib:.1f} MiB: "
             f"{'met' if peak <= limit else 'NOT met'})")
    finally:
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)
