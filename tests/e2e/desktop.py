"""Drives the real quillbox10 under an X server of its own with a window manager (Openbox), as a
person would: xdotool finds windows by title, clicks at the controls' places and types;
ImageMagick takes screenshots.

Every wait is bounded polling that fails naming its step; every process started here is ended
by its process id, also on failure. The command-line tests, which need no display, run the
program in a Sandbox of their own.
"""
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TWIPS_PER_PIXEL = 15


class StepFailed(Exception):
    pass


def px(twips):
    return round(twips / TWIPS_PER_PIXEL)


def title_pattern(title):
    """The extended regular expression that matches exactly this window title."""
    return "^" + "".join("\\" + c if c in ".[]()*+?{}|^$\\" else c for c in title) + "$"


def wait_for(what, predicate, timeout=15.0, interval=0.05):
    """Polls `predicate` until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise StepFailed(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


class Sandbox:
    """A folder of the test's own for the program's command line: the program copied into app/,
    where its groups folder is made as beside a portable program, and `env`, whose HOME and XDG
    folders lie inside, with no display and no Qt settings of the caller's. Nothing of the user's
    is read or written. remove() deletes it all."""

    def __init__(self, program, prefix):
        self.root = tempfile.mkdtemp(prefix=prefix)
        try:
            self.app = os.path.join(self.root, "app")
            os.makedirs(self.app)
            self.program = os.path.join(self.app, "quillbox10")
            shutil.copy2(program, self.program)
            self.groups = os.path.join(self.app, "groups")
            runtime = os.path.join(self.root, "runtime")
            os.makedirs(runtime, mode=0o700)
        except BaseException:
            self.remove()
            raise
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY") and not k.startswith("QT_")}
        self.env.update(HOME=self.root, XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        XDG_DATA_HOME=os.path.join(self.root, "data"), XDG_RUNTIME_DIR=runtime,
                        LANG="C.UTF-8", LC_ALL="C.UTF-8")

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Processes:
    """Remembers every process started, and ends them all by process id."""

    def __init__(self):
        self.procs = []

    def start(self, args, **kwargs):
        proc = subprocess.Popen(args, **kwargs)
        self.procs.append(proc)
        return proc

    def end(self, proc, timeout=10):
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def end_all(self):
        for proc in reversed(self.procs):
            self.end(proc)


class Desktop:
    """An Xvfb of our own on a free display, and the program folder the test runs in. Openbox
    runs on it unless `window_manager` is false: it gives the focus to new windows, and back to
    their owners when they close, as a person's desktop does."""

    def __init__(self, program, shots_dir, processes, window_manager=True):
        self.processes = processes
        self.root = tempfile.mkdtemp(prefix="quillbox-e2e-")
        self.shots_dir = shots_dir
        os.makedirs(shots_dir, exist_ok=True)
        self.app_dir = os.path.join(self.root, "app")
        os.makedirs(self.app_dir)
        self.program = os.path.join(self.app_dir, "quillbox10")
        shutil.copy2(program, self.program)
        self.config = os.path.join(self.root, "config")
        self.runtime = os.path.join(self.root, "runtime")
        os.makedirs(self.runtime, mode=0o700)

        read_end, write_end = os.pipe()
        self.xvfb = processes.start(
            # -noreset: without it the server resets when its last client leaves, and a program
            # started in that moment cannot connect.
            ["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", "1024x768x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            number = pipe.readline().strip()
        if not number:
            raise StepFailed("Xvfb did not start")
        self.display = ":" + number.decode()
        if window_manager:
            self.start_window_manager()

    def start_window_manager(self):
        if not shutil.which("openbox"):
            raise StepFailed("openbox is missing (script/test installs it)")
        self.processes.start(["openbox", "--sm-disable"], env=self.env(),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        # A window manager that has taken the screen names itself on the root window.
        def running():
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env(),
                                 capture_output=True, text=True, timeout=15).stdout
            return "window id" in out
        wait_for("the window manager", running)

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith("QT_")}
        env.update(DISPLAY=self.display, XDG_CONFIG_HOME=self.config,
                   XDG_RUNTIME_DIR=self.runtime, HOME=self.root, LANG="C.UTF-8",
                   LC_ALL="C.UTF-8")
        env.update(extra)
        return env

    def start_program(self, **extra_env):
        log = open(os.path.join(self.root, "quillbox.log"), "ab")
        return self.processes.start([self.program], cwd=self.root, env=self.env(**extra_env),
                                    stdout=log, stderr=subprocess.STDOUT)

    # --- files --------------------------------------------------------------------------
    def path(self, *parts):
        return os.path.join(self.app_dir, *parts)

    def listing(self, *parts):
        folder = self.path(*parts)
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else None

    # --- X ------------------------------------------------------------------------------
    def xdotool(self, *args, timeout=15):
        try:
            result = subprocess.run(["xdotool", *args], env=self.env(), capture_output=True,
                                    text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise StepFailed(f"xdotool {' '.join(args)} did not answer in {timeout} s")
        return result

    def windows(self, title, pid=None):
        """The windows with this exact title, of one process when `pid` is given."""
        owner = ["--all", "--pid", str(pid)] if pid else []
        result = self.xdotool("search", *owner, "--name", title_pattern(title))
        return [w for w in result.stdout.split()]

    def visible(self, title, pid=None):
        owner = ["--all", "--pid", str(pid)] if pid else []
        return self.xdotool("search", "--onlyvisible", *owner, "--name",
                            title_pattern(title)).stdout.split()

    def window(self, title, timeout=15, pid=None):
        """Waits for the visible window with this exact title (of one process, given `pid`)."""
        def find():
            shown = self.visible(title, pid)
            for w in self.windows(title, pid):
                if w in shown:
                    return w
            return None
        return wait_for(f'the window "{title}"', find, timeout)

    def gone(self, title, timeout=15, pid=None):
        wait_for(f'the window "{title}" to close', lambda: not self.visible(title, pid), timeout)

    def closed(self, window, title, timeout=15):
        """Waits for this one window to close, while another may come up with its title."""
        wait_for(f'the window "{title}" to close', lambda: window not in self.visible(title),
                 timeout)

    def size(self, window):
        out = self.xdotool("getwindowgeometry", "--shell", window).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def check_size(self, window, title, width, height):
        actual = self.size(window)
        if actual != (width, height):
            raise StepFailed(f'"{title}" is {actual[0]} by {actual[1]} pixels, '
                             f"not {width} by {height}")

    def shot(self, window, name):
        subprocess.run(["import", "-window", window, os.path.join(self.shots_dir, name + ".png")],
                       env=self.env(), check=True, timeout=30)

    def focus(self, window):
        self.xdotool("windowfocus", "--sync", window)

    def click(self, window, x, y, repeat=1):
        """Clicks at a point of the client area, in pixels."""
        args = ["mousemove", "--window", window, str(x), str(y), "click"]
        if repeat > 1:
            args += ["--repeat", str(repeat), "--delay", "80"]
        self.xdotool(*args, "1")

    def click_box(self, window, left, top, width, height, repeat=1):
        """Clicks the middle of a control's box, given in twips."""
        self.click(window, px(left + width / 2), px(top + height / 2), repeat)

    def open_first_entry(self, window, box):
        """Double-clicks the first entry of the list whose box (in twips) is given: a click,
        then the two clicks of a double-click, as a person's hand gives them."""
        x, y = px(box[0]) + 30, px(box[1]) + 8
        self.click(window, x, y)
        self.click(window, x, y, repeat=2)

    def select_first_entry(self, window, box):
        self.click(window, px(box[0]) + 30, px(box[1]) + 8)

    def keys(self, window, *keys):
        self.focus(window)
        self.xdotool("key", "--clearmodifiers", *keys)

    def type(self, window, text):
        self.focus(window)
        self.xdotool("type", "--delay", "20", text)


# --- an ordinary user, whom the mode bits stop as they do not stop root ---------------------
ORDINARY_USER = "quillbox-install"


def ordinary_user():
    """The test's ordinary user, made when missing (as root); its passwd entry."""
    if subprocess.run(["id", ORDINARY_USER], capture_output=True).returncode != 0:
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/bin/bash",
                        ORDINARY_USER], check=True)
    return pwd.getpwnam(ORDINARY_USER)


def make_home(top, name):
    """A fresh home of the ordinary user's under `top`, with its runtime folder."""
    user = ordinary_user()
    home = os.path.join(top, name)
    os.makedirs(os.path.join(home, "runtime"))
    for folder in (home, os.path.join(home, "runtime")):
        os.chown(folder, user.pw_uid, user.pw_gid)
    os.chmod(os.path.join(home, "runtime"), 0o700)
    return home


def start_as_user(d, procs, home, command):
    """Starts `command` (a list) as the ordinary user, on the desktop `d`."""
    env = [f"HOME={home}", f"DISPLAY={d.display}", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
           f"XDG_RUNTIME_DIR={home}/runtime", "PATH=/usr/bin:/bin"]
    return procs.start(["runuser", "-u", ORDINARY_USER, "--", "env", "-i", *env, *command],
                       cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def expect(what, actual, wanted):
    if actual != wanted:
        raise StepFailed(f"{what}: expected {wanted!r}, found {actual!r}")


def step(name):
    print(f"e2e: {name}", flush=True)


def run_scenarios(program, shots, scenarios, failure_shot, window_manager=True):
    """Runs each scenario on a desktop of its own; the status for sys.exit."""
    for scenario in scenarios:
        procs = Processes()
        d = None
        try:
            d = Desktop(program, shots, procs, window_manager)
            scenario(d, procs)
        except StepFailed as e:
            print(f"\ne2e: FAILED: {e}", file=sys.stderr)
            if d and d.xvfb.poll() is None:
                d.shot("root", failure_shot)
            return 1
        finally:
            procs.end_all()
            if d:
                d.cleanup()
    return 0
