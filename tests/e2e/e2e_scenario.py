"""What every end-to-end scenario shares: the run on a private session bus, the displays, the
keyring, the local service and two clients A and B, the steps' bookkeeping (a PNG of both
windows per step; a step that does not come true within its deadline fails the run naming the
step and leaves the accessible trees beside the pictures), and the steps several scenarios take
(signing in, opening a conversation, typing and sending, waiting for rows, quitting).

A scenario is a subclass of Scenario with a scenario() method; its file ends with
sys.exit(main(TheScenario, __file__)).
"""

import argparse
import glob
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

try:
    import pyatspi  # noqa: E402
except ImportError:
    pyatspi = None
else:
    from e2e_ui import Window, describe, do_action, find, find_all, text_of  # noqa: E402

from e2e_session import (  # noqa: E402
    Client,
    end_group,
    LocalService,
    Processes,
    StepFailed,
    start_display,
    start_keyring,
    wait_until,
    which_all,
)

A_ADDRESS, A_PASSWORD, A_NAME = "sun.jingjing@demo.example.com", "quillbox-demo-1", "孙静静"
B_ADDRESS, B_PASSWORD, B_NAME = "yang.yu@demo.example.com", "quillbox-demo-2", "杨宇"
INNER_FLAG = "--inner-session"


def checked(node):
    return node is not None and node.getState().contains(pyatspi.STATE_CHECKED)


TOOLS = ["Xvfb", "xdotool", "import", "dbus-run-session", "dbus-send", "gnome-keyring-daemon"]


class Scenario:
    """Two clients, A and B, on one local service; subclasses write scenario()."""

    def __init__(self, app, out, work):
        self.app = app
        self.out = out
        self.work = work
        self.procs = Processes(work)
        self.step_number = 0
        self.step_name = "start"
        self.started = time.monotonic()
        self.a = self.b = None
        self.service = None
        self.wa = self.wb = None

    # -- bookkeeping ------------------------------------------------------------------------
    def step(self, name):
        self.step_number += 1
        self.step_name = name
        print(f"e2e: [{time.monotonic() - self.started:6.1f} s] {self.step_number:02d} {name}", flush=True)

    def snapshot(self, label=None):
        label = label or self.step_name
        safe = "".join(c if c.isascii() and c.isalnum() else "-" for c in label).strip("-")
        while "--" in safe:
            safe = safe.replace("--", "-")
        for window in (self.wa, self.wb):
            if window is None or not window.client.running():
                continue
            path = os.path.join(self.out, f"{self.step_number:02d}-{safe}.client-{window.client.name}.png")
            try:
                window.snapshot(path)
            except Exception as error:
                print(f"e2e: snapshot {path}: {error!r}", file=sys.stderr)

    def dump_trees(self, label):
        for window in (self.wa, self.wb):
            if window is None or not window.client.running():
                continue
            try:
                app = window.app()
                text = describe(app, limit=5000) if app is not None else "(no accessible application)"
            except Exception as error:
                text = f"(could not read the tree: {error!r})"
            with open(os.path.join(self.out, f"{label}-tree-{window.client.name}.txt"), "w", encoding="utf-8") as f:
                f.write(text + "\n")

    # -- the run ----------------------------------------------------------------------------
    def run(self):
        try:
            self.setup()
            self.scenario()
            print(f"e2e: passed in {time.monotonic() - self.started:.1f} s; pictures in {self.out}", flush=True)
            return 0
        except StepFailed as failure:
            print(f"e2e: FAILED at step {self.step_number:02d} {failure}", file=sys.stderr, flush=True)
            self.snapshot("FAILED-" + self.step_name)
            self.dump_trees("FAILED")
            return 1
        finally:
            self.procs.stop_all()
            self.copy_logs()

    def copy_logs(self):
        logs = os.path.join(self.out, "logs")
        os.makedirs(logs, exist_ok=True)
        for name in os.listdir(self.work):
            if name.endswith(".log"):
                shutil.copy(os.path.join(self.work, name), logs)
        service_log = os.path.join(self.work, "service", "service.log")
        if os.path.exists(service_log):
            shutil.copy(service_log, logs)

    # Mailboxes of the service besides A's and B's (address, password), for scenarios that sign
    # in a third person or send mail.
    extra_mailboxes = ()

    def setup(self):
        self.step("start the displays, keyring and local service")
        display_a = start_display(self.procs, "xvfb-a")
        display_b = start_display(self.procs, "xvfb-b")
        start_keyring(self.procs, self.work)
        service = LocalService(self.procs, self.work)
        service.start()
        service.add_mailbox(A_ADDRESS, A_PASSWORD)
        service.add_mailbox(B_ADDRESS, B_PASSWORD)
        for address, password in self.extra_mailboxes:
            service.add_mailbox(address, password)
        self.service = service

        self.step("start both clients")
        self.a = Client(self.procs, self.work, self.app, "A", display_a, service.deployment_file)
        self.b = Client(self.procs, self.work, self.app, "B", display_b, service.deployment_file)
        self.wa, self.wb = Window(self.a), Window(self.b)
        self.a.start()
        self.b.start()

    def scenario(self):
        raise NotImplementedError

    # -- steps several scenarios take ------------------------------------------------------------
    def account_database(self, client):
        """A read-only connection to the client's account database (the profile's data folder
        holds one account's folder with qbaccount.db)."""
        found = glob.glob(os.path.join(client.data_dir, "*", "qbaccount.db"))
        if len(found) != 1:
            raise StepFailed(self.step_name, f"expected one account database under {client.data_dir}, found {found}")
        return sqlite3.connect(f"file:{found[0]}?mode=ro", uri=True, timeout=10)

    def quit(self, client):
        status = client.terminate()
        if status != 0:
            raise StepFailed(self.step_name, f"client {client.name} ended with status {status}, expected 0; "
                             f"{client.sanitizer_report() or 'see logs/' + os.path.basename(client.log_path())}")

    def wait_rows(self, window, texts, timeout=30):
        """Waits until the open chat's message list shows a row with each text, in that order."""

        def rows():
            messages = window.find(name="Message history")
            if messages is None:
                return None

            names = [row.name for row in find_all(messages, role="list item")]
            at = 0
            for text in texts:
                while at < len(names) and text not in names[at]:
                    at += 1
                if at == len(names):
                    return None
                at += 1
            return names

        return wait_until(self.step_name, rows, timeout, describe=window.tree_tail)

    def open_conversation(self, window, peer, texts, who, peer_label):
        self.step(f"{who}: open the conversation with {peer_label}")

        def row():
            conversations = window.find(name="Conversations")
            rows = find_all(conversations, role="list item") if conversations is not None else []
            return next((r for r in rows if peer in r.name), None)

        window.click(lambda: wait_until(self.step_name, row, 30, describe=window.tree_tail))
        self.wait_rows(window, texts)
        self.snapshot()

    def send(self, window, text, who):
        self.step(f"{who}: type the message")
        field = window.wait_for(self.step_name, role="text", name="Message")
        window.set_text(field, text, typed=True)
        wait_until(self.step_name, lambda: text_of(field) == text, 15,
                   describe=lambda: f"the field holds {text_of(field)!r}, typed {text!r}")
        self.snapshot()
        self.step(f"{who}: send the message")
        do_action(window.wait_for(self.step_name, role="push button", name="Send"), "Press")
        window.wait_for(self.step_name, timeout=30, contains=text)
        self.snapshot()

    def open_chat_from_search(self, window, query, name, who, peer_label):
        self.step(f"{who}: search for {peer_label}")
        search = window.wait_for(self.step_name, role="text", name="Search")
        window.set_text(search, query, typed=True)
        window.wait_for(self.step_name, timeout=30, role="list item", contains=name)
        self.snapshot()
        self.step(f"{who}: open the chat with {peer_label}")
        window.click(lambda: window.wait_for(self.step_name, timeout=30, role="list item",
                                             contains=name))
        window.wait_for(self.step_name, timeout=30, name="Message history")
        self.snapshot()

    def sign_in(self, window, address, password, who, tick):
        """Signs in through the login window, ticking the check box named tick with the mouse as a
        person would (its Toggle action flips it without saving the choice)."""
        self.step(f"{who}: login window")
        window.wait_app(self.step_name, timeout=90)
        account = window.wait_for(self.step_name, timeout=60, role="text", name="Email address")
        self.snapshot()

        self.step(f"{who}: sign in")
        window.set_text(account, address)
        window.set_text(window.wait_for(self.step_name, role="password text", name="Password"), password)
        box = window.wait_for(self.step_name, role="check box", name=tick)
        if not checked(box):
            window.click(box)
        wait_until(self.step_name, lambda: checked(window.find(role="check box", name="Remember password")), 15,
                   describe=window.tree_tail)
        self.snapshot(f"{who} login filled")
        do_action(window.wait_for(self.step_name, role="push button", name="Sign In"), "Press")
        self.step(f"{who}: main window")
        window.wait_for(self.step_name, timeout=90, name="Conversations")
        self.snapshot()



def run_inner(scenario_class, args):
    os.makedirs(args.out, exist_ok=True)
    scenario = scenario_class(os.path.abspath(args.app), args.out, args.work)

    def on_signal(signum, _frame):
        raise SystemExit(128 + signum)

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    return scenario.run()


def run_outer(script, args):
    """Makes the temporary folder and runs the scenario on a private session bus."""
    missing = which_all(TOOLS)
    if pyatspi is None:
        missing.append("pyatspi (python3-pyatspi)")
    if missing:
        print(f"e2e: missing programs: {', '.join(missing)} (scripts/install-deps installs them)", file=sys.stderr)
        return 2
    if not os.access(args.app, os.X_OK):
        print(f"e2e: no client at {args.app}", file=sys.stderr)
        return 2
    name = os.path.splitext(os.path.basename(script))[0]
    out = os.path.abspath(args.out or os.path.join(tempfile.gettempdir(), f"quillbox-e2e-{name}"))
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    work = tempfile.mkdtemp(prefix="quillbox-e2e-")
    os.chmod(work, 0o755)  # mosquitto and dovecot drop to users of their own when root starts them
    home = os.path.join(work, "home")
    runtime = os.path.join(work, "run")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               NO_AT_BRIDGE="0")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.pop("DISPLAY", None)
    command = ["dbus-run-session", "--", "/usr/bin/python3", os.path.abspath(script), INNER_FLAG,
               "--app", os.path.abspath(args.app), "--out", out, "--work", work]
    # The bus, the scenario and whatever the bus starts on demand share this process group.
    child = subprocess.Popen(command, env=env, start_new_session=True)
    stopping = []

    def forward(signum, _frame):
        stopping.append(signum)
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, forward)
    signal.signal(signal.SIGINT, forward)
    status = 1
    try:
        status = child.wait(args.timeout)
    except subprocess.TimeoutExpired:
        print(f"e2e: FAILED: the run took longer than {args.timeout} s", file=sys.stderr)
    except KeyboardInterrupt:
        print(f"e2e: stopped by signal {stopping[0]}", file=sys.stderr)
        status = 128 + stopping[0]
    finally:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        # The scenario stops what it started when it gets SIGTERM; the rest goes after it.
        end_group(child)
        child.wait()
        if args.keep:
            print(f"e2e: kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    return status


def main(scenario_class, script):
    """The entry point of a scenario's file: the outer run makes the temporary folder and runs
    the file again (the inner run) on a private session bus."""
    parser = argparse.ArgumentParser(description=sys.modules["__main__"].__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", required=True, help="the quillbox program")
    parser.add_argument("--out", help="folder for the pictures and logs (emptied first)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--timeout", type=int, default=600, help="seconds the whole run may take")
    parser.add_argument(INNER_FLAG, dest="inner", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--work", help=argparse.SUPPRESS)
    args = parser.parse_args()
    return run_inner(scenario_class, args) if args.inner else run_outer(script, args)

