"""A real MQTT broker (Debian's mosquitto) for the local service.

TLS only, on a loopback port, with the service's test CA; no anonymous
clients; a password file made by mosquitto_passwd from the device users the
service knows. Started as root, mosquitto drops to the user "mosquitto", so
what it reads or writes is handed to that user.
"""

import hashlib
import os
import pwd
import secrets
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import time

MOSQUITTO = "/usr/sbin/mosquitto"
MOSQUITTO_PASSWD = "/usr/bin/mosquitto_passwd"
BROKER_USER = "mosquitto"
START_SECONDS = 15
RELOAD_SECONDS = 10
# An account of the service's own whose password changes at every reload: once
# it can sign in with the new one, mosquitto has read the new password file and
# access rules, so a change is in force before the request that made it is
# answered.
PROBE_USER = "quillbox-reload-probe"


class BrokerError(RuntimeError):
    pass


def broker_password(user_name, secret):
    """The broker password of a device user: lower-case hex SHA-1 of its user
    name followed by the deployment's shared text."""
    return hashlib.sha1((user_name + secret).encode("utf-8")).hexdigest()


def free_port(host="127.0.0.1", wanted=0):
    """`wanted` when it is free, else a free port chosen by the system."""
    for port in ((wanted, 0) if wanted else (0,)):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            # As the servers bind: a port whose old connections wait out
            # TIME_WAIT is free to them.
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind((host, port))
            except OSError:
                continue
            return s.getsockname()[1]
    raise BrokerError("no free port on %s" % host)


def start_moving_when_taken(start_once, move, movable, errors, attempts=3):
    """Calls `start_once`. Between choosing a free port and a server binding it, another
    program on the machine (a parallel test, often) may take it: when the ports were chosen
    here (`movable`), `move` picks new ones and the start is tried again."""
    for attempt in range(attempts):
        try:
            return start_once()
        except errors as error:
            if (not movable or "Address already in use" not in str(error)
                    or attempt == attempts - 1):
                raise
        move()


def _mqtt_string(data):
    return struct.pack("!H", len(data)) + data


def _remaining_length(n):
    out = bytearray()
    while True:
        byte, n = n % 128, n // 128
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def mqtt_login_accepted(host, port, ca_file, user, password, timeout=2.0):
    """Whether the broker accepts an MQTT 3.1.1 login (a CONNECT answered by a
    CONNACK with return code 0); the session is closed at once."""
    body = (_mqtt_string(b"MQTT") + bytes([4, 0xC2]) + struct.pack("!H", 10)
            + _mqtt_string(("%s-%d" % (PROBE_USER, os.getpid())).encode())
            + _mqtt_string(user.encode()) + _mqtt_string(password.encode()))
    ctx = ssl.create_default_context(cafile=ca_file)
    try:
        with socket.create_connection((host, port), timeout=timeout) as raw:
            with ctx.wrap_socket(raw, server_hostname=host) as conn:
                conn.sendall(b"\x10" + _remaining_length(len(body)) + body)
                ack = b""
                while len(ack) < 4:
                    chunk = conn.recv(4 - len(ack))
                    if not chunk:
                        return False
                    ack += chunk
                if ack[0] != 0x20 or ack[3] != 0:
                    return False
                conn.sendall(b"\xe0\x00")
                return True
    except (OSError, ssl.SSLError):
        return False


def _hand_to_broker(path):
    if os.geteuid() != 0:
        return  # the broker runs as this user
    try:
        user = pwd.getpwnam(BROKER_USER)
    except KeyError:
        raise BrokerError("no user %r to run the broker as" % BROKER_USER)
    os.chown(path, user.pw_uid, user.pw_gid)


def _write_private(path, text):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(text)


class Broker:
    def __init__(self, folder, pki, host="127.0.0.1", port=0, acl=False, movable=None):
        self.folder = os.path.abspath(folder)
        self.pki = pki
        self.host = host
        self.port = port or free_port(host)
        # A port somebody asked for stays; one chosen here may move when it is taken.
        self.movable = not port if movable is None else movable
        self.acl = acl
        self.process = None
        self.users = {}
        self.probe_password = None

    # ----------------------------------------------------------------- files

    def path(self, name):
        return os.path.join(self.folder, name)

    def prepare(self):
        os.makedirs(self.folder, exist_ok=True)
        os.chmod(self.folder, 0o755)
        os.makedirs(self.path("data"), exist_ok=True)
        _hand_to_broker(self.path("data"))
        # The broker gets its own copy of the key it may read.
        shutil.copyfile(self.pki["key_file"], self.path("server-key.pem"))
        os.chmod(self.path("server-key.pem"), 0o600)
        _hand_to_broker(self.path("server-key.pem"))
        if not os.path.exists(self.path("passwd")):
            _write_private(self.path("passwd"), "")
            _hand_to_broker(self.path("passwd"))
        if self.acl and not os.path.exists(self.path("acl")):
            _write_private(self.path("acl"), "")
            _hand_to_broker(self.path("acl"))
        with open(self.path("broker.log"), "a", encoding="utf-8"):
            pass
        _hand_to_broker(self.path("broker.log"))
        _write_private(self.path("mosquitto.conf"), self.config_text())
        os.chmod(self.path("mosquitto.conf"), 0o644)

    def config_text(self):
        lines = [
            "per_listener_settings false",
            "allow_anonymous false",
            "password_file %s" % self.path("passwd"),
            "listener %d %s" % (self.port, self.host),
            "cafile %s" % self.pki["ca_file"],
            "certfile %s" % self.pki["cert_file"],
            "keyfile %s" % self.path("server-key.pem"),
            "log_dest file %s" % self.path("broker.log"),
            "log_type error", "log_type warning", "log_type notice", "log_type information",
            "connection_messages true",
            "set_tcp_nodelay true",
            "persistence true",
            "persistence_location %s/" % self.path("data"),
        ]
        if self.acl:
            lines.append("acl_file %s" % self.path("acl"))
        return "\n".join(lines) + "\n"

    def set_users(self, users, acl_text=None):
        """Replaces the broker's accounts with `users` (name -> password) and,
        when given, its access rules; a running broker reloads them and this
        returns once they are in force."""
        if users == self.users and acl_text is None:
            return
        self.probe_password = secrets.token_hex(16)
        accounts = dict(users)
        accounts[PROBE_USER] = self.probe_password
        plain = self.path("passwd.new")
        # mosquitto_passwd hashes a file in place; the clear text lives only
        # in this owner-only file until then, and never on a command line.
        _write_private(plain, "".join("%s:%s\n" % (u, p) for u, p in sorted(accounts.items())))
        try:
            proc = subprocess.run([MOSQUITTO_PASSWD, "-U", plain], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if proc.returncode != 0:
                raise BrokerError("mosquitto_passwd failed: %s"
                                  % proc.stderr.decode("utf-8", "replace").strip())
            _hand_to_broker(plain)
            os.replace(plain, self.path("passwd"))
        finally:
            if os.path.exists(plain):
                os.remove(plain)
        self._set_acl(acl_text)
        self.users = dict(users)
        self.reload()

    def _set_acl(self, acl_text):
        if acl_text is not None:
            tmp = self.path("acl.new")
            _write_private(tmp, acl_text)
            _hand_to_broker(tmp)
            os.replace(tmp, self.path("acl"))

    # ------------------------------------------------------------- process

    def _log_size(self):
        try:
            return os.path.getsize(self.path("broker.log"))
        except OSError:
            return 0

    def _running_since(self, offset):
        try:
            with open(self.path("broker.log"), "rb") as f:
                f.seek(offset)
                return b" running" in f.read()
        except OSError:
            return False

    def start(self):
        def move():
            self.port = free_port(self.host)
            _write_private(self.path("mosquitto.conf"), self.config_text())
            os.chmod(self.path("mosquitto.conf"), 0o644)

        start_moving_when_taken(self._start_once, move, self.movable, BrokerError)

    def _start_once(self):
        offset = self._log_size()
        self.process = subprocess.Popen([MOSQUITTO, "-c", self.path("mosquitto.conf")],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                err = self.process.stderr.read().decode("utf-8", "replace").strip()
                raise BrokerError("mosquitto exited (%d): %s %s"
                                  % (self.process.returncode, err, self.log_tail()))
            # The broker says so in its log once it listens.
            if self._running_since(offset):
                return
            time.sleep(0.05)
        self.stop()
        raise BrokerError("mosquitto did not accept connections within %d s" % START_SECONDS)

    def log_tail(self, lines=5):
        try:
            with open(self.path("broker.log"), "r", encoding="utf-8", errors="replace") as f:
                return " | ".join(f.read().splitlines()[-lines:])
        except OSError:
            return ""

    def running(self):
        return self.process is not None and self.process.poll() is None

    def reload(self):
        """Has mosquitto read its password file and access rules again, and
        waits (with a deadline) until the probe account's new password works."""
        if not self.running():
            return
        self.process.send_signal(signal.SIGHUP)
        deadline = time.monotonic() + RELOAD_SECONDS
        while not mqtt_login_accepted(self.host, self.port, self.pki["ca_file"], PROBE_USER,
                                      self.probe_password):
            if time.monotonic() > deadline or not self.running():
                raise BrokerError("mosquitto did not take the new accounts within %d s: %s"
                                  % (RELOAD_SECONDS, self.log_tail()))
            time.sleep(0.02)

    def stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stderr.close()
        self.process = None
