#!/usr/bin/env python3
"""script/debian-packages while another apt holds a lock that apt needs: it says once that it
waits, goes on as soon as the lock is free, and then does what apt does, here saying that the
package is unknown. The test holds each lock itself, in an apt of its own (APT_CONFIG: its own
lists, cache, package database and an empty list of sources), so that the machine's apt is
neither waited for nor touched.

usage: apt_lock.py SOURCE_DIR
"""
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile

ABSENT = "quillbox-absent-package"


class Failed(Exception):
    pass


def expect(what, actual, wanted):
    if actual != wanted:
        raise Failed(f"{what}: expected {wanted!r}, found {actual!r}")


def private_apt(top):
    """An apt configuration whose every folder and lock is under `top`."""
    for folder in ("dpkg/updates", "state/lists/partial", "cache/archives/partial", "log",
                   "sources.list.d"):
        os.makedirs(os.path.join(top, folder))
    shutil.copy("/var/lib/dpkg/status", os.path.join(top, "dpkg/status"))
    for lock in ("dpkg/lock-frontend", "dpkg/lock", "state/lists/lock", "cache/archives/lock"):
        open(os.path.join(top, lock), "w").close()
    open(os.path.join(top, "sources.list"), "w").close()
    config = os.path.join(top, "apt.conf")
    with open(config, "w") as f:
        f.write(f'''Dir::State "{top}/state/";
Dir::State::status "{top}/dpkg/status";
Dir::Cache "{top}/cache/";
Dir::Log "{top}/log/";
Dir::Etc::sourcelist "{top}/sources.list";
Dir::Etc::sourceparts "{top}/sources.list.d/";
Dir::Bin::dpkg "/bin/false";
''')
    return config


def install_while_held(source, top, config, lock):
    """Runs script/debian-packages with `lock` (under `top`) held until it says it waits; its
    status and output."""
    env = dict(os.environ, APT_CONFIG=config, QUILLBOX_APT_WAIT="600")
    held = None
    if lock:
        held = open(os.path.join(top, lock), "w")
        fcntl.lockf(held, fcntl.LOCK_EX)
    process = subprocess.Popen([os.path.join(source, "script", "debian-packages"), "check", ABSENT],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               env=env)
    lines = []
    for line in process.stdout:
        lines.append(line)
        if held and "waiting until it ends" in line:
            held.close()  # the other apt ends
            held = None
    status = process.wait(timeout=600)
    if held:
        held.close()
    return status, "".join(lines)


def main():
    source = sys.argv[1]
    if os.geteuid() != 0:
        print("apt-lock: apt's locks are root's")
        return 77
    top = tempfile.mkdtemp(prefix="quillbox-apt-")
    try:
        config = private_apt(top)
        for lock in (None, "state/lists/lock", "dpkg/lock-frontend", "dpkg/lock"):
            print(f"apt-lock: {lock or 'no lock'} held by another apt", flush=True)
            status, output = install_while_held(source, top, config, lock)
            said = [line for line in output.splitlines() if "waiting until it ends" in line]
            expect(f"{lock}: said that it waits", len(said), 1 if lock else 0)
            if lock:
                expect(f"{lock}: names the lock", os.path.join(top, lock) in said[0], True)
            expect(f"{lock}: said first", output.splitlines()[0], f"check: installing {ABSENT}")
            expect(f"{lock}: went on to apt's own answer",
                   f"E: Unable to locate package {ABSENT}" in output, True)
            expect(f"{lock}: status", status, 100)
    except Failed as e:
        print(f"\napt-lock: FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(top, ignore_errors=True)
    print("apt-lock: each lock was waited for, and said once")
    return 0


if __name__ == "__main__":
    sys.exit(main())
