#!/usr/bin/env python3
"""Runs every benchmark case and prints, for each, our time next to the floor the same machine
reaches for the same work in the same run: "case: ours X, floor Y, ratio R". Writes the last
run's output to docs/benchmarks.md with the machine it ran on.

usage: run.py BUILD_DIR DOCS_FILE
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

RUNS = 21
GROUPS = 10000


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


def whole_process(build, env):
    """Start-up over 10,000 groups, as whole processes, and the resident size after it."""
    root = tempfile.mkdtemp(prefix="quillbox-bench-")
    try:
        make_book(root)
        ours_cmd = [os.path.join(build, "bench", "bench_startup"), root]
        floor_cmd = [os.path.join(build, "bench", "bench_floor_window")]
        times = {"ours": [], "floor": []}
        rss = {"ours": [], "floor": []}
        for _ in range(RUNS):
            for name, cmd in (("ours", ours_cmd), ("floor", floor_cmd)):
                start = time.perf_counter()
                out = subprocess.run(cmd, env=env, capture_output=True, text=True, check=True,
                                     timeout=60).stdout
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
    launch until its main window is mapped, against the bare window, in alternating runs."""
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
                "floor": [xmap, os.path.join(build, "bench", "bench_floor_window"), "--stay"]}
        times = {"ours": [], "floor": []}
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
    their counters."""
    out = subprocess.run(
        [os.path.join(build, "bench", "bench_storage"), f"--benchmark_repetitions={repetitions}",
         f"--benchmark_filter={cases}", "--benchmark_report_aggregates_only=true",
         "--benchmark_format=json"],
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


def main():
    build, docs = sys.argv[1], sys.argv[2]
    runtime = tempfile.mkdtemp(prefix="quillbox-bench-run-")
    os.chmod(runtime, 0o700)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=os.path.join(runtime, "config"), LANG="C.UTF-8")
    lines = []

    def report(case, ours, floor, unit, goal, as_difference=False):
        if as_difference:
            line = (f"{case}: ours {ours:.1f} {unit}, floor {floor:.1f} {unit}, "
                    f"difference {ours - floor:+.1f} {unit} (goal {goal})")
        else:
            line = (f"{case}: ours {ours:.2f} {unit}, floor {floor:.2f} {unit}, "
                    f"ratio {ours / floor:.2f} (goal {goal})")
        print(line, flush=True)
        lines.append(line)

    times, rss = whole_process(build, env)
    report("start-up to the main window shown and idle, 10,000 groups", times["ours"],
           times["floor"], "ms", "at most 1.05")
    x_times = on_x(build, env)
    report("start-up on an X server, launch to the main window mapped, 10,000 groups",
           x_times["ours"], x_times["floor"], "ms", "at most 1.10")
    medians = in_process(build, env, "refresh|open|save|delete", 9)
    report("refresh of the group list, 10,000 groups", medians["refresh_ours"],
           medians["refresh_floor"], "ms", "at most 1.5")
    report("open a 10 MB card", medians["open_ours"], medians["open_floor"], "ms",
           "at most 1.2")
    report("save a 10 MB card", medians["save_ours"], medians["save_floor"], "ms",
           "at most 1.3")
    report("delete a group with 10,000 contacts", medians["delete_ours"],
           medians["delete_floor"], "ms", "at most 1.3")
    report("memory: resident size after start-up, 10,000 groups", rss["ours"], rss["floor"],
           "MiB", "at most +8 MiB", as_difference=True)
    # Finding a contact: 10,000 cards of 2 KB in 100 groups. The first search opens the find
    # window, reads every card and shows the results; the floor is grep -rilF for the same
    # word over the same folder, as a process. A keystroke's time is the slowest of a typing
    # run, against the 16 ms of one frame.
    search = in_process(build, env, "search", 9)
    report("find a contact: the first search, 10,000 cards in 100 groups",
           search["search_first_ours"], search["search_first_floor"], "ms", "at most 1.0")
    report("find a contact: the slowest keystroke's results, 10,000 cards",
           search["search_keystroke_ours"], 16.0, "ms", "at most 1.0, one frame")
    line = (f"memory: the find window's index: {search['search_first_ours.index_mib']:.1f} MiB "
            f"for {search['search_first_ours.cards_mib']:.1f} MiB of cards (goal at most "
            f"{2 * search['search_first_ours.cards_mib']:.1f} MiB)")
    print(line, flush=True)
    lines.append(line)
    # One line, opened, drawn and closed unedited; the floor is a bare text box of the same
    # size, font and text, wrapping in the mode that is fastest for the text.
    long_lines = in_process(build, env, "line|words", 3)
    report("open a card of one 1 MB line without spaces", long_lines["line1mb_ours"],
           long_lines["line1mb_floor"], "ms", "within 2000 ms")
    report("open a card of one 1 MB line of words", long_lines["words1mb_ours"],
           long_lines["words1mb_floor"], "ms", "ordinary wrapping kept")
    report("open a card of one 20 MB line", long_lines["line20mb_ours"], long_lines["line20mb_floor"],
           "ms", "within 25000 ms")
    line = (f"memory: peak resident size with the 20 MB line open: "
            f"{long_lines['line20mb_ours.peak_rss_mib']:.0f} MiB (goal under 1536 MiB)")
    print(line, flush=True)
    lines.append(line)
    shutil.rmtree(runtime, ignore_errors=True)

    with open(docs, "w") as f:
        f.write("# Benchmarks\n\n")
        f.write("The last run of `script/bench`: each case is ours next to the floor that the "
                "same machine reaches for the same work in the same run (medians; whole "
                f"processes over {RUNS} runs each, in-process cases over 9 repetitions).\n\n")
        f.write(f"Machine: {machine()}. Run on {time.strftime('%Y-%m-%d')}.\n\n```\n")
        f.write("\n".join(lines) + "\n```\n")


if __name__ == "__main__":
    main()
