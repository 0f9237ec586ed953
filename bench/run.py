#!/usr/bin/env python3
"""Runs every benchmark case and prints, for each, our time next to the floor the same machine
reaches for the same work in the same run, and whether that meets the case's goal: "case: ours
X, floor Y, ratio R (goal G: met)". Writes the last run's output to docs/benchmarks.md with the
machine it ran on.

usage: run.py BUILD_DIR DOCS_FILE [--only CASES]

--only runs only the named groups of cases (comma-separated: startup, storage, search, lines,
contacts, largecard, sync) and leaves DOCS_FILE as it is.
"""
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no compiled cache left in the source tree
import contact_files  # noqa: E402
import sync_cases  # noqa: E402

RUNS = 21
GROUPS = 10000
# An import writes 10,000 files and syncs them: seconds, not milliseconds, so fewer runs.
CONTACT_RUNS = 5
CONTACTS = 10000
ICAL_JS = "2.2.1"  # the version script/bench installs
MIB = 1024 * 1024
LARGE_CARD_MIB = 200
LARGE_CARD_RUNS = 3


def machine():
    cpu = "unknown processor"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = ""
    try:
        with open("/proc/meminfo") as f:
            kib = int(f.readline().split()[1])
            mem = f", {kib / 1024 / 1024:.0f} GiB"
    except (OSError, ValueError, IndexError):
        pass
    return f"{platform.system()} {platform.release()}, {os.cpu_count()} x {cpu}{mem}"


def make_book(root):
    groups = os.path.join(root, "groups")
    os.makedirs(groups)
    for i in range(GROUPS):
        open(os.path.join(groups, f"Group number {i} Group"), "w").close()
        os.mkdir(os.path.join(groups, f"Group number {i}"))


def one_processor():
    """Pins a process started next to one processor, the same for every start-up. On this
    virtual machine a start that the kernel moves to the other processor as it begins takes a
    quarter longer, and does so in streaks of seconds that fall on one program of an
    alternating pair more than on the other; pinned, both run as the unmoved starts do."""
    cpu = max(os.sched_getaffinity(0))
    return lambda: os.sched_setaffinity(0, {cpu})


def whole_process(build, env):
    """Start-up over 10,000 groups, as whole processes, against the least program that lists the
    same groups and against a bare window, in alternating runs, each on the same processor; and
    the resident size after it."""
    root = tempfile.mkdtemp(prefix="quillbox-bench-")
    try:
        make_book(root)
        cmds = {"ours": [os.path.join(build, "bench", "bench_startup"), root],
                "floor": [os.path.join(build, "bench", "bench_floor_list"), root],
                "window": [os.path.join(build, "bench", "bench_floor_window")]}
        times = {name: [] for name in cmds}
        rss = {name: [] for name in cmds}
        pinned = one_processor()
        for _ in range(RUNS):
            for name, cmd in cmds.items():
                start = time.perf_counter()
                out = subprocess.run(cmd, env=env, capture_output=True, text=True, check=True,
                                     timeout=60, preexec_fn=pinned).stdout
                times[name].append(time.perf_counter() - start)
                for line in out.splitlines():
                    if line.startswith("rss-kib "):
                        rss[name].append(int(line.split()[1]))
        return ({k: statistics.median(v) * 1000 for k, v in times.items()},
                {k: statistics.median(v) / 1024 for k, v in rss.items()})
    finally:
        shutil.rmtree(root, ignore_errors=True)


def start_xvfb():
    """An X server of our own; -noreset keeps it from resetting between the runs."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0",
                             "1024x768x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as pipe:
        number = pipe.readline().strip()
    if not number:
        xvfb.kill()
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number.decode()


def on_x(build, env):
    """The real program's start-up over 10,000 groups on an X server, timed from outside from
    launch until its main window is mapped, against the least program that lists the same
    groups and against a bare window, in alternating runs."""
    root = tempfile.mkdtemp(prefix="quillbox-bench-x-")
    xvfb, display = start_xvfb()
    try:
        make_book(root)
        program = os.path.join(root, "quillbox10")
        shutil.copy2(os.path.join(build, "quillbox10"), program)
        x_env = {k: v for k, v in env.items() if k != "QT_QPA_PLATFORM"}
        x_env["DISPLAY"] = display
        build = os.path.abspath(build)
        xmap = os.path.join(build, "bench", "bench_xmap")
        cmds = {"ours": [xmap, program],
                "floor": [xmap, os.path.join(build, "bench", "bench_floor_list"), "--stay", root],
                "window": [xmap, os.path.join(build, "bench", "bench_floor_window"), "--stay"]}
        times = {name: [] for name in cmds}
        for _ in range(RUNS):
            for name, cmd in cmds.items():
                out = subprocess.run(cmd, env=x_env, cwd=root, capture_output=True, text=True,
                                     check=True, timeout=60).stdout
                times[name].append(float(out.split()[0]))
        return {k: statistics.median(v) for k, v in times.items()}
    finally:
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(root, ignore_errors=True)


def in_process(build, env, cases, repetitions):
    """Medians of the in-process cases whose names match `cases`, in milliseconds, and of
    their counters. The repetitions of ours and of the floor are run in a random interleaving,
    so that other work on the machine, which comes and goes, weighs on both alike."""
    out = subprocess.run(
        [os.path.join(build, "bench", "bench_storage"), f"--benchmark_repetitions={repetitions}",
         f"--benchmark_filter={cases}", "--benchmark_report_aggregates_only=true",
         "--benchmark_enable_random_interleaving=true", "--benchmark_format=json"],
        env=env, capture_output=True, text=True, check=True, timeout=3600).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            name = b["run_name"].split("/")[0]
            medians[name] = b["real_time"]
            for counter in ("peak_rss_mib", "index_mib", "cards_mib"):
                if counter in b:
                    medians[name + "." + counter] = b[counter]
    return medians


def run_measured(build, cmd, env, cwd=None, timeout=900):
    """Runs `cmd` as a whole process under bench_measure: its wall time in seconds, its peak
    resident size in KiB, its exit status, standard output and error."""
    done = subprocess.run([os.path.abspath(os.path.join(build, "bench", "bench_measure"))] + cmd,
                          env=env, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=timeout)
    err = done.stderr.decode("utf-8", "replace").splitlines()
    measured = err.pop().split() if err else []
    if measured[:2] != ["bench_measure:", "seconds"]:
        raise RuntimeError(f"{cmd[0]} could not be measured: {done.stderr[-500:]!r}")
    return (float(measured[2]), int(measured[4]), done.returncode,
            done.stdout.decode("utf-8", "replace"), "\n".join(err))


def program_folder(build, work):
    """A fresh folder holding a copy of the program and nothing else: an empty book. A copy,
    not a link: the program finds its folder through /proc/self/exe, which names the target of
    a symbolic link."""
    folder = tempfile.mkdtemp(prefix="program-", dir=work)
    program = os.path.join(folder, "quillbox10")
    shutil.copy2(os.path.join(build, "quillbox10"), program)
    return folder, program


def files_in(folder):
    return sum(1 for entry in os.scandir(folder) if entry.is_file())


def empty_program_rss(build, env, work):
    """The peak resident size, in KiB, of the program importing an empty file: all it loads and
    sets up, with nothing to hold."""
    empty = os.path.join(work, "empty.vcf")
    open(empty, "wb").close()
    sizes = []
    for _ in range(CONTACT_RUNS):
        folder, program = program_folder(build, work)
        _, rss, status, _, err = run_measured(
            build, [program, "--import", empty, "--group", "Empty"], env, cwd=folder)
        if status != 2:
            raise RuntimeError(f"the import of an empty file ended with {status}: {err}")
        sizes.append(rss)
    return statistics.median(sizes)


def import_runs(build, env, work, vcf, group, expected, runs):
    """`quillbox10 --import FILE --group NAME` into a fresh empty book, `runs` times; yields the
    seconds and peak resident size (KiB) of each run, and the program folder of the first run
    with what it imported. Every folder stays until the caller removes its work folder: ext4
    without a journal, as on the machine these were written on, looks at recently deleted
    inodes whenever it makes a file, so removing 10,000 cards between runs would slow the next
    run's creates, ours and the floor's alike."""
    kept = None
    for _ in range(runs):
        folder, program = program_folder(build, work)
        os.sync()
        seconds, rss, status, out, err = run_measured(
            build, [program, "--import", vcf, "--group", group], env, cwd=folder)
        cards = os.path.join(folder, "groups", group)
        if status != 0 or not os.path.isdir(cards) or files_in(cards) != expected:
            raise RuntimeError(f"the import of {vcf} ended with {status}: {out}{err}")
        kept = kept or folder
        yield seconds, rss, kept


def contacts(build, env, report, note):
    """The import of 10,000 contacts against a plain loop writing the same cards, the export of
    them against node parsing the exported file with ical.js, and the peak resident sizes of
    the import and of a 50 MB import with photos against the empty program's."""
    work = tempfile.mkdtemp(prefix="quillbox-bench-contacts-")
    try:
        vcf = os.path.join(work, "contacts.vcf")
        with open(vcf, "wb") as f:
            f.write(contact_files.plain_vcards(CONTACTS))
        vcf_mib = os.path.getsize(vcf) / MIB
        floor_program = os.path.join(build, "bench", "bench_floor_write")
        ours, floor, sizes, book = [], [], [], None
        for seconds, rss, kept in import_runs(build, env, work, vcf, "Contacts", CONTACTS,
                                              CONTACT_RUNS):
            ours.append(seconds)
            sizes.append(rss)
            book = kept
            # The floor writes the cards the first import wrote, into a folder of its own.
            target = tempfile.mkdtemp(prefix="floor-", dir=work)
            os.sync()
            out = subprocess.run([floor_program, os.path.join(book, "groups", "Contacts"),
                                  os.path.join(target, "Contacts")],
                                 env=env, capture_output=True, text=True, check=True,
                                 timeout=900).stdout
            floor.append(float(out.split()[1]))
        report(f"import of {CONTACTS:,} contacts, a {vcf_mib:.1f} MiB vCard 3.0 file, into an "
               f"empty group, as a whole process",
               statistics.median(ours) * 1000, statistics.median(floor) * 1000, "ms",
               "at most 1.5; the floor writes the same cards and syncs once", limit=1.5)

        export_case(build, env, work, book, report, note)

        empty_mib = empty_program_rss(build, env, work) / 1024

        def memory(case, rss_kib, file_mib):
            limit = empty_mib + 3 * file_mib
            verdict = "met" if rss_kib / 1024 <= limit else "NOT met"
            note(f"memory: peak resident size of {case}: ours {rss_kib / 1024:.1f} MiB (goal at "
                 f"most {limit:.1f} MiB, the empty program's {empty_mib:.1f} MiB plus three "
                 f"times the file's {file_mib:.1f} MiB: {verdict})")

        memory(f"the import of {CONTACTS:,} contacts", max(sizes), vcf_mib)

        photos = os.path.join(work, "photos.vcf")
        data = contact_files.photo_vcards()
        with open(photos, "wb") as f:
            f.write(data)
        count = data.count(b"BEGIN:VCARD")
        del data
        photo_sizes = []
        for _, rss, _ in import_runs(build, env, work, photos, "Photos", count, 3):
            photo_sizes.append(rss)
        memory(f"the import of a {os.path.getsize(photos) / MIB:.0f} MiB vCard file of {count:,} "
               f"contacts with photos", max(photo_sizes), os.path.getsize(photos) / MIB)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def export_case(build, env, work, book, report, note):
    """`quillbox10 --export GROUP --output FILE` over the cards of `book`, against node reading
    that file and parsing it with ical.js, nothing more."""
    case = f"export of {CONTACTS:,} cards to one vCard 3.0 file, as a whole process"
    program = os.path.join(book, "quillbox10")
    usage = subprocess.run([program, "--help"], env=env, capture_output=True, text=True,
                           timeout=60).stdout
    if "--export" not in usage:
        note(f"{case}: could not run: this quillbox10 has no --export")
        return
    ical = os.path.join(os.path.abspath(build), "npm", "node_modules", "ical.js")
    if not shutil.which("node") or not os.path.isdir(ical):
        note(f"{case}: could not run: node or ical.js {ICAL_JS} is missing (script/bench "
             "installs them)")
        return
    output = os.path.join(work, "export.vcf")
    parse = [shutil.which("node"), os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                "ical_parse.mjs"), ical, output]
    ours, floor = [], []
    for _ in range(CONTACT_RUNS):
        if os.path.exists(output):
            os.remove(output)
        os.sync()
        seconds, _, status, out, err = run_measured(
            build, [program, "--export", "Contacts", "--output", output], env, cwd=book)
        if status != 0 or not os.path.isfile(output):
            note(f"{case}: could not run: the export ended with {status}: {(out + err).strip()}")
            return
        ours.append(seconds)
        seconds, _, status, out, err = run_measured(build, parse, env)
        if status != 0 or out.split() != ["cards", str(CONTACTS)]:
            note(f"{case}: could not run: ical.js did not read {CONTACTS:,} cards from the "
                 f"export ({status}): {(out + err).strip()[:500]}")
            return
        floor.append(seconds)
    report(case, statistics.median(ours) * 1000, statistics.median(floor) * 1000, "ms",
           f"at most 1.0; the floor is node parsing the file with ical.js {ICAL_JS}", limit=1.0)


def large_card(build, env, report, note):
    """One card of 200 MB of ordinary lines exported as a whole process, to vCard 3.0 and to
    CSV, against a plain read and write of the same file (cp); the peak resident size of each
    against the empty program's plus six times the card, the room the export asks for. Then the
    same card opened, saved after typing, and shown in its window, against dd and cp."""
    work = tempfile.mkdtemp(prefix="quillbox-bench-large-")
    try:
        folder, program = program_folder(build, work)
        groups = os.path.join(folder, "groups")
        os.makedirs(os.path.join(groups, "Large"))
        open(os.path.join(groups, "Large Group"), "wb").close()
        card = os.path.join(groups, "Large", "Card")
        line = b"Met at the fair in 2019, call about the order, 030 1234567 (work)\r\n"
        with open(card, "wb") as f:
            f.write(line * (LARGE_CARD_MIB * MIB // len(line)))
        size_mib = os.path.getsize(card) / MIB
        empty = empty_program_rss(build, env, work) / 1024
        copy = os.path.join(work, "copy")
        floor_s, floor_rss = [], []
        for _ in range(LARGE_CARD_RUNS):
            seconds, rss, status, _, err = run_measured(build, ["cp", card, copy], env)
            if status != 0:
                raise RuntimeError(f"cp ended with {status}: {err}")
            floor_s.append(seconds)
            floor_rss.append(rss / 1024)
            os.remove(copy)
        for form in ("vcard", "csv"):
            case = f"export of one {size_mib:.0f} MB card to {form}, as a whole process"
            ours_s, ours_rss = [], []
            for _ in range(LARGE_CARD_RUNS):
                output = os.path.join(work, "export." + form)
                seconds, rss, status, out, err = run_measured(
                    build, [program, "--export", "Large", "--format", form, "--output", output],
                    env, cwd=folder)
                if status != 0:
                    note(f"{case}: could not run: the export ended with {status}: "
                         f"{(out + err).strip()[:500]}")
                    return
                ours_s.append(seconds)
                ours_rss.append(rss / 1024)
                os.remove(output)
            report(case, statistics.median(ours_s), statistics.median(floor_s), "s",
                   "none set; the floor is cp of the card")
            room = empty + 6 * size_mib
            note(f"memory: peak resident size of that export: "
                 f"{statistics.median(ours_rss):.0f} MiB (goal at most {room:.0f} MiB, the "
                 f"empty program's {empty:.0f} MiB and six times the card: "
                 f"{'met' if statistics.median(ours_rss) <= room else 'NOT met'}), cp's "
                 f"{statistics.median(floor_rss):.0f} MiB")
        # Opening and saving: the store's read as a window does it, a save after typing, and
        # the window itself with its text box; against a plain read (dd) and cp.
        read_s, read_rss = [], []
        for _ in range(LARGE_CARD_RUNS):
            seconds, rss, status, _, err = run_measured(
                build, ["dd", "if=" + card, "of=/dev/null", "bs=1M", "status=none"], env)
            if status != 0:
                raise RuntimeError(f"dd ended with {status}: {err}")
            read_s.append(seconds)
            read_rss.append(rss / 1024)
        bench_card = os.path.abspath(os.path.join(build, "bench", "bench_card"))
        for action, floor, floor_name, floor_mem, runs in (
                ("load", read_s, "a plain read (dd)", read_rss, LARGE_CARD_RUNS),
                ("save", floor_s, "cp of the card", floor_rss, LARGE_CARD_RUNS),
                ("window", read_s, "a plain read (dd)", read_rss, 1)):
            what = {"load": "opening (the store's read)", "save": "saving after typing",
                    "window": "opening in its window (offscreen)"}[action]
            case = f"{what} of one {size_mib:.0f} MB card, as a whole process"
            ours_s, ours_rss = [], []
            for _ in range(runs):
                seconds, rss, status, out, err = run_measured(
                    build, [bench_card, action, os.path.join(groups, "Large"), "Card"], env)
                if status != 0:
                    note(f"{case}: could not run: ended with {status}: {(out + err).strip()[:500]}")
                    break
                ours_s.append(seconds)
                ours_rss.append(rss / 1024)
            if not ours_s:
                continue
            report(case, statistics.median(ours_s), statistics.median(floor), "s",
                   f"none set; the floor is {floor_name}")
            note(f"memory: peak resident size of {what}: {statistics.median(ours_rss):.0f} MiB "
                 f"({statistics.median(ours_rss) / size_mib:.1f} times the card), "
                 f"{floor_name}'s {statistics.median(floor_mem):.0f} MiB")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    groups = ("startup", "storage", "search", "lines", "contacts", "largecard", "sync")
    if len(sys.argv) not in (3, 5) or (len(sys.argv) == 5 and sys.argv[3] != "--only"):
        sys.exit(__doc__)
    build, docs = sys.argv[1], sys.argv[2]
    only = sys.argv[4].split(",") if len(sys.argv) == 5 else groups
    if not set(only) <= set(groups):
        sys.exit(__doc__)
    # Other work on the machine slows the syncs of an import most: said beside the results.
    load = os.getloadavg()[0]
    runtime = tempfile.mkdtemp(prefix="quillbox-bench-run-")
    os.chmod(runtime, 0o700)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=os.path.join(runtime, "config"), LANG="C.UTF-8")
    lines = []

    def note(line):
        print(line, flush=True)
        lines.append(line)

    def report(case, ours, floor, unit, goal, limit=None, within=None, as_difference=False):
        """One case's line. `limit` is the highest ratio (or difference) that meets the goal,
        `within` the most `ours` may take; without either, `goal` is said as it is, no goal
        this run can check."""
        if as_difference:
            measured = f"difference {ours - floor:+.1f} {unit}"
            met = None if limit is None else round(ours - floor, 1) <= limit
        else:
            measured = f"ratio {ours / floor:.2f}"
            met = None if limit is None else round(ours / floor, 2) <= limit
        if within is not None:
            met = ours <= within
        verdict = "" if met is None else ": met" if met else ": NOT met"
        note(f"{case}: ours {ours:.{1 if as_difference else 2}f} {unit}, "
             f"floor {floor:.{1 if as_difference else 2}f} {unit}, {measured} "
             f"(goal {goal}{verdict})")

    def info(case, ours, floor, unit, floor_name):
        note(f"{case}: ours {ours:.2f} {unit}, {floor_name} {floor:.2f} {unit}, ratio "
             f"{ours / floor:.2f} (for information, no goal)")

    if "startup" in only:
        times, rss = whole_process(build, env)
        # The floor lists the same groups in a list view as plainly as Qt allows; the bare
        # window shows how much of either is Qt's own start.
        report("start-up to the main window shown and idle, 10,000 groups", times["ours"],
               times["floor"], "ms", "at most 1.05; the floor lists the same groups",
               limit=1.05)
        info("start-up to the main window shown and idle, 10,000 groups", times["ours"],
             times["window"], "ms", "a bare window")
        x_times = on_x(build, env)
        report("start-up on an X server, launch to the main window mapped, 10,000 groups",
               x_times["ours"], x_times["floor"], "ms",
               "at most 1.10; the floor lists the same groups", limit=1.10)
        info("start-up on an X server, launch to the main window mapped, 10,000 groups",
             x_times["ours"], x_times["window"], "ms", "a bare window")
    if "storage" in only:
        medians = in_process(build, env, "refresh|open|save|delete", 9)
        report("refresh of the group list, 10,000 groups", medians["refresh_ours"],
               medians["refresh_floor"], "ms", "at most 1.5", limit=1.5)
        report("open a 10 MB card", medians["open_ours"], medians["open_floor"], "ms",
               "at most 1.2", limit=1.2)
        report("save a 10 MB card", medians["save_ours"], medians["save_floor"], "ms",
               "at most 1.3; the floor is write, fsync, rename", limit=1.3)
        report("delete a group with 10,000 contacts", medians["delete_ours"],
               medians["delete_floor"], "ms", "at most 1.3", limit=1.3)
    if "startup" in only:
        report("memory: resident size after start-up, 10,000 groups", rss["ours"], rss["window"],
               "MiB", "at most +8 MiB; the floor is the bare window", limit=8,
               as_difference=True)
    if "search" in only:
        # Finding a contact: 10,000 cards of 2 KB in 100 groups. The first search opens the
        # find window, reads every card and shows the results; the floor is grep -rilF for the
        # same word over the same folder, as a process. A keystroke's time is the slowest of a
        # typing run, against the 16 ms of one frame.
        search = in_process(build, env, "search", 9)
        report("find a contact: the first search, 10,000 cards in 100 groups",
               search["search_first_ours"], search["search_first_floor"], "ms",
               "at most 1.0; the floor is grep -rilF", limit=1.0)
        report("find a contact: the slowest keystroke's results, 10,000 cards",
               search["search_keystroke_ours"], 16.0, "ms", "at most 1.0, one frame", limit=1.0)
        index_mib = search["search_first_ours.index_mib"]
        cards_mib = search["search_first_ours.cards_mib"]
        note(f"memory: the find window's index: {index_mib:.1f} MiB for {cards_mib:.1f} MiB of "
             f"cards (goal at most {2 * cards_mib:.1f} MiB: "
             f"{'met' if index_mib <= 2 * cards_mib else 'NOT met'})")
    if "lines" in only:
        # One line, opened, drawn and closed unedited; the floor is a bare text box of the
        # same size, font and text, wrapping in the mode that is fastest for the text.
        long_lines = in_process(build, env, "line|words", 3)
        report("open a card of one 1 MB line without spaces", long_lines["line1mb_ours"],
               long_lines["line1mb_floor"], "ms", "within 2000 ms", within=2000)
        report("open a card of one 1 MB line of words", long_lines["words1mb_ours"],
               long_lines["words1mb_floor"], "ms",
               "ordinary wrapping kept, which the tests check, not this run")
        report("open a card of one 20 MB line", long_lines["line20mb_ours"],
               long_lines["line20mb_floor"], "ms", "within 25000 ms", within=25000)
        peak = long_lines["line20mb_ours.peak_rss_mib"]
        note(f"memory: peak resident size with the 20 MB line open: {peak:.0f} MiB (goal under "
             f"1536 MiB: {'met' if peak < 1536 else 'NOT met'})")
    if "contacts" in only:
        # Whole processes as a user runs them, each into a fresh empty book: the import of
        # 10,000 contacts against a plain loop writing the same cards (one sync at the end),
        # the export of them against node parsing the exported file with ical.js, and the
        # peak resident size of the import against the empty program's plus three times the
        # file, for that file and a 50 MB one with photos.
        contacts(build, env, report, note)
    if "largecard" in only:
        large_card(build, env, report, note)
    if "sync" in only:
        # An address book of 10,000 contacts on a local Radicale: the first sync into an empty
        # group against vdirsyncer into an empty folder, then syncs with nothing or one card
        # changed, their requests counted from Radicale's log.
        sync_cases.sync_cases(build, env, report, note, run_measured, empty_program_rss,
                              program_folder)
    shutil.rmtree(runtime, ignore_errors=True)

    if only != groups:
        return
    with open(docs, "w") as f:
        f.write("# Benchmarks\n\n")
        f.write("The last run of `script/bench`: each case is ours next to the floor that the "
                "same machine reaches for the same work in the same run (medians; whole "
                f"processes over {RUNS} runs each, the import and export of contacts over "
                f"{CONTACT_RUNS}, the first syncs with an address book over "
                f"{sync_cases.FIRST_RUNS}, in-process cases over 9 repetitions).\n\n")
        f.write(f"Machine: {machine()}; load average {load:.1f} when the run began. Run on "
                f"{time.strftime('%Y-%m-%d')}.\n\n```\n")
        f.write("\n".join(lines) + "\n```\n")


if __name__ == "__main__":
    main()
