#!/usr/bin/python3
"""Run the Quillbox servers locally for a client to talk to.

    /usr/bin/python3 tests/stack/run_local_service.py --dir DIR [--demo]
    /usr/bin/python3 tests/stack/run_local_service.py --dir DIR add-mailbox ADDRESS

Starts the app server stand-in, the object store, mosquitto (TLS) and dovecot
(IMAPS, the mailboxes' mail server) on free loopback ports, keeps the state
in DIR (SQLite) across restarts and writes DIR/deployment.json for the
client. SIGTERM or SIGINT stops everything.
"""

import argparse
import errno
import getpass
import hashlib
import json
import os
import secrets
import signal
import ssl
import sys
import threading
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quillbox_stack import recorder as recorder_mod  # noqa: E402
from quillbox_stack import service, signon, tls  # noqa: E402
from quillbox_stack.appserver import AppServer  # noqa: E402
from quillbox_stack.broker import Broker, BrokerError, free_port  # noqa: E402
from quillbox_stack.https import make_ssl_context  # noqa: E402
from quillbox_stack.mailserver import MailServer, MailServerError  # noqa: E402
from quillbox_stack.objectstore import ObjectStoreServer, ObjectStoreState  # noqa: E402
from quillbox_stack.state import SeedError, State  # noqa: E402
from quillbox_stack.store import StateStore, StoreError  # noqa: E402
from quillbox_stack.wire import norm_address  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO_SEED = os.path.join(HERE, "demo_company.json")
# State parts the mail server's accounts and the mail settings it gets follow.
MAIL_PARTS = {"mailboxes", "directory", "directory_file"}


def parse_args(argv):
    p = argparse.ArgumentParser(description="Local Quillbox servers with kept state.")
    p.add_argument("--dir", "--state-dir", dest="dir", required=True,
                   help="folder of the service's state (made if missing)")
    p.add_argument("--host", default="127.0.0.1", help="address to bind (default 127.0.0.1)")
    p.add_argument("--api-port", type=int, default=0, help="app server port (0: a free one)")
    p.add_argument("--oss-port", type=int, default=0, help="object store port (0: a free one)")
    p.add_argument("--mqtt-port", type=int, default=0, help="broker port (0: a free one)")
    p.add_argument("--oss-bucket", default="quillboxoss", help="the object store's bucket")
    p.add_argument("--seed", action="append", default=[],
                   help="JSON seed file merged into the state at start-up (repeatable)")
    p.add_argument("--demo", action="store_true",
                   help="merge the demo company (tests/stack/demo_company.json) at start-up")
    p.add_argument("--directory-file",
                   help="a directory file of gen_directory.py to serve (e.g. 100k people)")
    p.add_argument("--no-broker", action="store_true",
                   help="run without mosquitto and the recorder (for tests that only use HTTP)")
    p.add_argument("--no-mail", action="store_true",
                   help="run without the mail server (dovecot)")
    p.add_argument("--fresh-pki", action="store_true",
                   help="make a new CA even when the folder holds a usable one")
    p.add_argument("--oss-key-id", help="the object store's access key id (default: kept one)")
    p.add_argument("--oss-secret", help="the object store's access key secret (default: kept one)")
    p.add_argument("--no-acl", action="store_true",
                   help="let every device user publish on every topic")
    p.add_argument("--no-recorder", action="store_true",
                   help="do not keep chat messages published on the broker in the chat log")
    p.add_argument("--verbose", action="store_true", help="log every request to stderr")
    sub = p.add_subparsers(dest="command")
    add = sub.add_parser("add-mailbox", help="add (or change) a mailbox user and exit")
    add.add_argument("address")
    add.add_argument("--name", default="", help="display name")
    add.add_argument("--password-stdin", action="store_true",
                     help="read the password from the first line of stdin (no prompt)")
    add.add_argument("--no-services", action="store_true",
                     help="a plain mailbox: no mail and directory services, signed in through "
                          "IMAP alone and without the directory sync")
    return p.parse_args(argv)


def _read_password(args):
    if args.password_stdin:
        return sys.stdin.readline().rstrip("\r\n")
    return getpass.getpass("mail password of %s: " % args.address)


def _running(folder):
    """The start line of a service running on `folder`, or None."""
    try:
        with open(os.path.join(folder, "service.json"), "r", encoding="utf-8") as f:
            line = json.load(f)
        os.kill(int(line["pid"]), 0)
        return line
    except (OSError, ValueError, KeyError, TypeError):
        return None


def stop_stale_broker(folder):
    """A run that was killed leaves its mosquitto behind: stop that one (by
    the id the run noted, and only when it still runs our configuration)."""
    try:
        with open(os.path.join(folder, "service.json"), "r", encoding="utf-8") as f:
            pid = int(json.load(f)["mqtt"]["pid"])
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            argv = f.read().split(b"\0")
    except (OSError, ValueError, KeyError, TypeError):
        return
    conf = os.path.join(folder, "broker", "mosquitto.conf").encode()
    if conf in argv:
        os.kill(pid, signal.SIGTERM)


SERVICES_OF_A_COMPANY_MAILBOX = {
    "mail": {},
    "eis": {"url": "https://127.0.0.1/eis/", "token": "local-service", "expire": 86400},
}
PERMISSIONS = ("external", "file", "group", "image", "login", "notice", "send")


def add_mailbox(args, folder):
    address = norm_address(args.address)
    if "@" not in address:
        print("service: %r is not a mail address" % args.address, file=sys.stderr)
        return 2
    fields = {"password": _read_password(args), "status": 1}
    if not args.no_services:
        # A company mailbox: the app server knows its password and it has the web mail and the
        # enterprise directory, so the client syncs the company at sign-in.
        fields.update(hosted=True, services=SERVICES_OF_A_COMPANY_MAILBOX,
                      permission=dict.fromkeys(PERMISSIONS, True))
    if args.name:
        fields["name"] = args.name
    seed = {"mailboxes": {address: fields}}
    line = _running(folder)
    if line is not None:
        # The running service owns the state: hand it the change.
        ctx = ssl.create_default_context(cafile=line["ca_file"])
        req = urllib.request.Request(line["appserver"]["base_url"] + "__control/seed",
                                     data=json.dumps(seed).encode("utf-8"), method="POST",
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, context=ctx, timeout=10) as resp:
            json.load(resp)
    else:
        store = StateStore(os.path.join(folder, "state.sqlite"))
        state = State()
        store.load(state)
        state.seed(seed)
        store.save(state)
        store.close()
    print("service: mailbox %s added" % address)
    return 0


def bind_server(server_class, host, port, movable, *args, **kwargs):
    """The server bound to `port`. Between choosing a free port and binding it, another program
    (a parallel test, often) may take it: a port chosen here (`movable`) then gives way to one
    the system picks as it binds."""
    try:
        return server_class((host, port), *args, **kwargs)
    except OSError as exc:
        if not movable or exc.errno != errno.EADDRINUSE:
            raise
    return server_class((host, 0), *args, **kwargs)


class Service:
    def __init__(self, args, folder):
        self.args = args
        self.folder = folder
        self.stop = threading.Event()
        self.servers = []
        self.threads = []
        self.broker = None
        self.mail = None
        self.recorder = None
        # The recorder's broker password lives only as long as this run.
        self.recorder_password = secrets.token_hex(16)
        self.store = None
        self.state = State()
        self.sync_lock = threading.Lock()

    def seed_files(self):
        """Merges the seed files not merged before (by content), so a restart
        with the same --demo or --seed keeps what clients changed since."""
        files = ([DEMO_SEED] if self.args.demo else []) + list(self.args.seed)
        record = os.path.join(self.folder, "applied-seeds.json")
        try:
            with open(record, "r", encoding="utf-8") as f:
                applied = set(json.load(f))
        except (FileNotFoundError, ValueError, TypeError):
            applied = set()
        for path in files:
            with open(path, "rb") as f:
                data = f.read()
            digest = hashlib.sha256(data).hexdigest()
            if digest in applied:
                continue
            self.state.seed(json.loads(data.decode("utf-8")))
            applied.add(digest)
        service.write_private(record, json.dumps(sorted(applied)))
        if self.args.directory_file:
            self.state.seed({"directory_file": os.path.abspath(self.args.directory_file)})

    def after_request(self):
        """Keeps the state and hands new device users and groups to the broker."""
        with self.sync_lock:
            try:
                changed = self.store.save(self.state)
            except StoreError as exc:
                print("service: %s" % exc, file=sys.stderr)
                return
            if self.mail is not None and set(changed) & MAIL_PARTS:
                self.sync_mail()
            if self.broker is None:
                return
            if "device_users" in changed or ("groups" in changed and not self.args.no_acl):
                self.sync_broker()

    def sync_broker(self):
        users = service.broker_users(self.state, self.secret)
        if not self.args.no_recorder:
            users[recorder_mod.USER] = self.recorder_password
        acl = None if self.args.no_acl else service.broker_acl(self.state)
        try:
            self.broker.set_users(users, acl)
        except (BrokerError, OSError) as exc:
            print("service: cannot update the broker accounts: %s" % exc, file=sys.stderr)

    def sync_mail(self):
        """Hands the mailboxes to the mail server and points the mail settings
        of their domains at it."""
        domains_file = os.path.join(self.folder, "mail", "domains.json")
        try:
            with open(domains_file, "r", encoding="utf-8") as f:
                owned = set(json.load(f))
        except (FileNotFoundError, ValueError, TypeError):
            owned = set()
        ours = service.point_mail_domains(self.state, self.mail.host, self.mail.imaps_port, owned)
        try:
            if ours != owned:
                service.write_private(domains_file, json.dumps(sorted(ours)))
            self.store.save(self.state)
            self.mail.set_accounts(service.mail_accounts(self.state))
        except (StoreError, OSError) as exc:
            print("service: cannot update the mail server: %s" % exc, file=sys.stderr)

    def ports(self):
        """The ports to bind: the given ones, else those of the last run while
        they are free (so a client's deployment file stays valid), else any."""
        try:
            with open(os.path.join(self.folder, "ports.json"), "r", encoding="utf-8") as f:
                last = json.load(f)
        except (FileNotFoundError, ValueError):
            last = {}
        out = {}
        for name in ("api", "oss", "mqtt", "imaps", "imap"):
            given = getattr(self.args, name + "_port", 0)
            wanted = last.get(name) if isinstance(last, dict) else None
            wanted = wanted if isinstance(wanted, int) and 0 < wanted < 65536 else 0
            out[name] = given or free_port(self.args.host, wanted)
        return out

    def start(self):
        args = self.args
        ports = self.ports()
        pki = tls.make_pki(self.folder, reuse=not args.fresh_pki)
        self.secret = service.broker_secret(self.folder)
        self.store = StateStore(os.path.join(self.folder, "state.sqlite"))
        self.store.load(self.state)
        self.seed_files()
        self.store.save(self.state)

        ssl_context = make_ssl_context(pki["cert_file"], pki["key_file"])
        app = bind_server(AppServer, args.host, ports["api"], not args.api_port, self.state,
                          ssl_context, verbose=args.verbose)
        app.after_request = self.after_request
        app.sign_on_key, sign_on_public_key = signon.make_key(self.folder)
        self.servers.append(app)
        key_id, key_secret = service.objectstore_keys(self.folder, args.oss_key_id,
                                                      args.oss_secret)
        oss_state = ObjectStoreState(os.path.join(self.folder, "objectstore"), args.oss_bucket,
                                     key_id, key_secret)
        oss = bind_server(ObjectStoreServer, args.host, ports["oss"], not args.oss_port,
                          oss_state, ssl_context, verbose=args.verbose)
        self.servers.append(oss)

        # dovecot first: it is started while no other thread of ours runs (it is
        # set to end with this process as it starts).
        if not args.no_mail:
            self.start_mail(pki, ports)
        if not args.no_broker:
            service.open_to_broker(self.folder)
            self.broker = Broker(os.path.join(self.folder, "broker"), pki, host=args.host,
                                 port=ports["mqtt"], acl=not args.no_acl,
                                 movable=not args.mqtt_port)
            self.broker.prepare()
            self.sync_broker()
            self.broker.start()
            if not args.no_recorder:
                self.start_recorder(args.host, pki["ca_file"])
        mqtt_port = self.broker.port if self.broker is not None else 0

        for server, name in ((app, "appserver"), (oss, "objectstore")):
            t = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2},
                                 name=name, daemon=True)
            t.start()
            self.threads.append(t)

        kept_ports = {"api": app.port, "oss": oss.port, "mqtt": mqtt_port or ports["mqtt"],
                      "imaps": ports["imaps"], "imap": ports["imap"]}
        if self.mail is not None:
            kept_ports.update(imaps=self.mail.imaps_port, imap=self.mail.imap_port)
        service.write_private(os.path.join(self.folder, "ports.json"), json.dumps(kept_ports))
        oss_line = oss.start_line()
        deployment = service.deployment(args.host, app.port, mqtt_port, pki["ca_file"],
                                        oss_line, self.secret, sign_on_public_key)
        deployment_file = os.path.join(self.folder, "deployment.json")
        service.write_private(deployment_file,
                              json.dumps(deployment, indent=2, ensure_ascii=False) + "\n")
        # Where everything is, without the keys: those are in the deployment file only.
        line = {"pid": os.getpid(),
                "appserver": {"port": app.port, "base_url": app.base_url},
                "objectstore": {k: v for k, v in oss_line.items()
                                if k not in ("access_key_id", "access_key_secret")},
                "ca_file": pki["ca_file"], "deployment_file": deployment_file,
                "state_file": self.store.path}
        if self.broker is not None:
            line["mqtt"] = {"host": args.host, "port": self.broker.port,
                            "pid": self.broker.process.pid}
        if self.mail is not None:
            line["mail"] = {"host": args.host, "imaps_port": self.mail.imaps_port,
                            "imap_port": self.mail.imap_port, "pid": self.mail.process.pid}
        service.write_private(os.path.join(self.folder, "service.json"), json.dumps(line))
        return line

    def start_mail(self, pki, ports):
        service.open_to_broker(self.folder, who="the mail server (dovecot's users)")
        self.mail = MailServer(os.path.join(self.folder, "mail"), pki, host=self.args.host,
                               imaps_port=ports["imaps"], imap_port=ports["imap"],
                               movable=True)
        self.mail.prepare()
        with self.sync_lock:
            self.sync_mail()
        imaps_port = self.mail.imaps_port
        self.mail.start()
        if self.mail.imaps_port != imaps_port:
            # The port was taken as dovecot started: the mail domains follow it.
            with self.sync_lock:
                self.sync_mail()

    def start_recorder(self, host, ca_file):
        try:
            self.recorder = recorder_mod.Recorder(self.state, host, self.broker.port, ca_file,
                                                  self.recorder_password, self.after_request)
        except ImportError:
            print("service: python3-paho-mqtt is not installed; chat messages are not "
                  "recorded", file=sys.stderr)
            return
        self.recorder.start()

    def shutdown(self):
        if self.recorder is not None:
            self.recorder.stop()
        # shutdown() waits for serve_forever(): only for servers that serve.
        for server, _ in zip(self.servers, self.threads):
            server.shutdown()
        for server in self.servers:
            server.server_close()
        for t in self.threads:
            t.join(timeout=5)
        if self.broker is not None:
            self.broker.stop()
        if self.mail is not None:
            self.mail.stop()
        if self.store is not None:
            try:
                self.store.save(self.state)
            except StoreError as exc:
                print("service: %s" % exc, file=sys.stderr)
            self.store.close()
        try:
            os.remove(os.path.join(self.folder, "service.json"))
        except OSError:
            pass


def main(argv=None):
    args = parse_args(argv)
    folder = os.path.abspath(args.dir)
    os.makedirs(folder, exist_ok=True)
    try:
        if args.command == "add-mailbox":
            return add_mailbox(args, folder)
    except (OSError, ValueError, SeedError, StoreError) as exc:
        print("service: cannot add the mailbox: %s" % exc, file=sys.stderr)
        return 2

    if _running(folder) is not None:
        print("service: already running on %s" % folder, file=sys.stderr)
        return 2
    stop_stale_broker(folder)
    svc = Service(args, folder)

    def on_signal(signum, frame):
        svc.stop.set()

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    try:
        line = svc.start()
    except (tls.PkiError, BrokerError, MailServerError, StoreError, SeedError, OSError, ValueError,
            RuntimeError) as exc:
        print("service: cannot start: %s" % exc, file=sys.stderr)
        svc.shutdown()
        return 2
    sys.stdout.write(json.dumps(line) + "\n")
    sys.stdout.flush()
    status = 0
    while not svc.stop.wait(0.5):
        if svc.broker is not None and not svc.broker.running():
            print("service: mosquitto stopped: %s" % svc.broker.log_tail(), file=sys.stderr)
            status = 1
            break
        if svc.mail is not None and not svc.mail.running():
            print("service: dovecot stopped: %s" % svc.mail.log_tail(), file=sys.stderr)
            status = 1
            break
    svc.shutdown()
    return status


if __name__ == "__main__":
    sys.exit(main())
