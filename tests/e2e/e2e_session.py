"""The processes of an end-to-end run: X displays, the keyring, the local service and clients.

Everything lives in one temporary folder and every process is started in a process group of its
own, so stop_all() can end it (and whatever it started) whatever happened before.
"""

import ctypes
import json
import os
import shutil
import signal
import ssl
import subprocess
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
STACK = os.path.join(os.path.dirname(HERE), "stack", "run_local_service.py")
PYTHON = "/usr/bin/python3"


class StepFailed(Exception):
    """A step of the scenario did not come true within its deadline."""

    def __init__(self, step, detail):
        super().__init__(f"step '{step}': {detail}")
        self.step = step


def wait_until(step, condition, timeout, describe=None, interval=0.1):
    """Polls condition() until it returns something true and returns that, else raises StepFailed
    after timeout seconds, saying what describe() (or the last exception) tells about the state."""
    deadline = time.monotonic() + timeout
    last_error = None
    verbose = os.environ.get("QB_E2E_VERBOSE") == "1"
    while True:
        try:
            polled = time.monotonic()
            value = condition()
            if verbose:
                print(f"e2e:   poll {step!r}: {time.monotonic() - polled:.2f} s -> {bool(value)}", flush=True)
            if value:
                return value
            last_error = None
        except StepFailed:
            raise
        except Exception as error:  # the window may be changing under us; try again
            last_error = error
        if time.monotonic() >= deadline:
            detail = f"not done within {timeout:.0f} s"
            if last_error is not None:
                detail += f" (last error: {last_error!r})"
            if describe is not None:
                try:
                    detail += f"; {describe()}"
                except Exception as error:
                    detail += f"; (could not describe: {error!r})"
            raise StepFailed(step, detail)
        time.sleep(interval)


PR_SET_PDEATHSIG = 1


def end_with_parent():
    """In a child before exec: SIGTERM when the process that started it dies, even by SIGKILL, so
    nothing of a run outlives it."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def end_group(leader, grace=60):
    """SIGTERM to the process group of a Popen child that leads it, SIGKILL to what is left of
    the group after grace seconds."""
    pgid = leader.pid
    try:
        os.killpg(pgid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
        leader.poll()  # a leader that ended but was not waited for still counts as one
        if not group_alive(pgid):
            return
        time.sleep(0.1)
    try:
        os.killpg(pgid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class Processes:
    """Children started in groups of their own, stopped in the reverse order."""

    def __init__(self, log_dir):
        self.log_dir = log_dir
        self.children = []  # (name, Popen, log file)

    def start(self, name, args, env=None, stdin=None, pass_fds=(), stdout_to_log=True):
        log = open(os.path.join(self.log_dir, f"{name}.log"), "ab")
        child = subprocess.Popen(
            args,
            env=env,
            stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
            stdout=log if stdout_to_log else subprocess.PIPE,
            stderr=log,
            start_new_session=True,
            pass_fds=pass_fds,
            preexec_fn=end_with_parent,
        )
        if stdin is not None:
            child.stdin.write(stdin)
            child.stdin.close()
        self.children.append((name, child, log))
        return child

    def stop(self, child, timeout=15, sig=signal.SIGTERM):
        """Sends sig to the child, waits for it, then ends what is left of its group."""
        if child.poll() is None:
            try:
                os.kill(child.pid, sig)
            except ProcessLookupError:
                pass
            try:
                child.wait(timeout)
            except subprocess.TimeoutExpired:
                self._kill_group(child.pid, signal.SIGKILL)
                child.wait(5)
        self._kill_group(child.pid, signal.SIGTERM)
        return child.returncode

    @staticmethod
    def _kill_group(pgid, sig):
        try:
            os.killpg(pgid, sig)
        except (ProcessLookupError, PermissionError):
            pass

    def stop_all(self):
        for name, child, log in reversed(self.children):
            try:
                self.stop(child, timeout=10)
            except Exception as error:
                print(f"e2e: stopping {name}: {error!r}", file=sys.stderr)
            log.close()
        self.children.clear()


def start_display(procs, name):
    """Starts an Xvfb on a free display number (Xvfb picks it and tells it on a pipe)."""
    read_fd, write_fd = os.pipe()
    try:
        procs.start(
            name,
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x860x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,),
        )
    finally:
        os.close(write_fd)
    number = b""
    deadline = time.monotonic() + 30
    with os.fdopen(read_fd, "rb") as pipe:
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        raise StepFailed("start Xvfb", f"Xvfb did not report its display; see {name}.log")
    return ":" + number.decode().strip()


def start_keyring(procs, work):
    """gnome-keyring's Secret Service on the session bus, unlocked with a test password."""
    home = os.path.join(work, "keyring-home")
    os.makedirs(os.path.join(home, ".local", "share"), exist_ok=True)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    procs.start(
        "gnome-keyring",
        ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
        env=env,
        stdin=b"quillbox-e2e-keyring",
    )

    def secret_service_up():
        return (
            subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.GetNameOwner", "string:org.freedesktop.secrets"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            ).returncode
            == 0
        )

    wait_until("start the keyring", secret_service_up, 30)


class LocalService:
    """tests/stack/run_local_service.py with the demo company, on free ports, in work/service."""

    def __init__(self, procs, work):
        self.procs = procs
        self.dir = os.path.join(work, "service")
        os.makedirs(self.dir, exist_ok=True)
        self.child = None
        self.info = None

    def start(self):
        self.child = self.procs.start("service", [PYTHON, STACK, "--dir", self.dir, "--demo"])
        status_file = os.path.join(self.dir, "service.json")

        def running():
            if self.child.poll() is not None:
                raise StepFailed("start the local service", f"it ended with {self.child.returncode}; see service.log")
            if not os.path.exists(status_file):
                return None
            with open(status_file, encoding="utf-8") as f:
                info = json.load(f)
            return info if info.get("pid") == self.child.pid else None

        self.info = wait_until("start the local service", running, 90)

    def add_mailbox(self, address, password):
        subprocess.run(
            [PYTHON, STACK, "--dir", self.dir, "add-mailbox", address, "--password-stdin"],
            input=(password + "\n").encode(),
            check=True,
            stdout=subprocess.DEVNULL,
            timeout=60,
        )

    @property
    def deployment_file(self):
        return self.info["deployment_file"]

    def control(self, path, body=None, timeout=120):
        """The app server's test control (`__control/<path>`): GET without a body, else the body
        POSTed as JSON; answers the reply's JSON."""
        request = urllib.request.Request(
            self.info["appserver"]["base_url"].rstrip("/") + "/__control/" + path,
            data=None if body is None else json.dumps(body).encode(),
            method="GET" if body is None else "POST", headers={"Content-Type": "application/json"})
        context = ssl.create_default_context(cafile=self.info["ca_file"])
        with urllib.request.urlopen(request, context=context, timeout=timeout) as reply:
            return json.loads(reply.read())


class Client:
    """One Quillbox process: its own display, profile and XDG folders."""

    def __init__(self, procs, work, app, name, display, deployment_file):
        self.procs = procs
        self.app = app
        self.name = name
        self.display = display
        self.profile = f"e2e-{name}"
        root = os.path.join(work, f"client-{name}")
        self.xdg = {
            "XDG_CONFIG_HOME": os.path.join(root, "config"),
            "XDG_DATA_HOME": os.path.join(root, "data"),
            "XDG_CACHE_HOME": os.path.join(root, "cache"),
        }
        for folder in self.xdg.values():
            os.makedirs(folder, exist_ok=True)
        self.deployment_file = deployment_file
        self.child = None
        self.starts = 0

    @property
    def data_dir(self):
        """The profile's data folder (the app's folder name with the profile appended)."""
        return os.path.join(self.xdg["XDG_DATA_HOME"], f"Quillbox-{self.profile}")

    def start(self):
        env = dict(os.environ)
        env.update(self.xdg)
        env.update(
            DISPLAY=self.display,
            QUILLBOX_DEPLOYMENT=self.deployment_file,
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
            QT_QPA_PLATFORM="xcb",
            # A scenario may ask for another language (QB_E2E_LOCALE, e.g. zh_CN.UTF-8).
            LANG=os.environ.get("QB_E2E_LOCALE", "en_US.UTF-8"),
            LC_ALL=os.environ.get("QB_E2E_LOCALE", "C.UTF-8"),
        )
        env.pop("WAYLAND_DISPLAY", None)
        # A sanitized client (the test build's) runs without LeakSanitizer unless told otherwise:
        # this run checks what people see; any other sanitizer report still ends the client
        # with a failure status, which fails the run.
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0")
        self.starts += 1
        self.child = self.procs.start(f"client-{self.name}-{self.starts}", [self.app, "--profile", self.profile], env=env)
        return self.child

    @property
    def pid(self):
        return self.child.pid

    def running(self):
        return self.child is not None and self.child.poll() is None

    def terminate(self, timeout=30):
        return self.procs.stop(self.child, timeout=timeout, sig=signal.SIGTERM)

    def log_path(self):
        return os.path.join(self.procs.log_dir, f"client-{self.name}-{self.starts}.log")

    def sanitizer_report(self):
        """The first lines of a sanitizer's report in the client's log, or ""."""
        try:
            with open(self.log_path(), encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
        except OSError:
            return ""
        for i, line in enumerate(lines):
            if "ERROR: AddressSanitizer" in line or "ERROR: LeakSanitizer" in line or "runtime error:" in line:
                return "\n".join(lines[i:i + 12])
        return ""


def which_all(programs):
    return [p for p in programs if shutil.which(p) is None]
