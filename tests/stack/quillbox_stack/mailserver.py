"""A real IMAP server (Debian's dovecot) for the local service.

IMAPS (implicit TLS) and IMAP with STARTTLS on loopback ports, with the
service's own certificate; a passwd-file of the service's mailboxes (salted
SHA-512 hashes) that dovecot reads again at the next login after it changed;
maildir storage in the service's folder. Started as root, dovecot runs its
login processes as "dovenull", its helpers as "dovecot" and the mail
processes as "nobody" (it refuses root for mail access), so the folders they
use are handed to those users.
"""

import base64
import ctypes
import grp
import hashlib
import os
import pwd
import re
import secrets
import signal
import socket
import subprocess
import time

from .broker import free_port, start_moving_when_taken

DOVECOT = "/usr/sbin/dovecot"
DH_FILE = "/usr/share/dovecot/dh.pem"
ROOT_LOGIN_USER = "dovenull"
ROOT_INTERNAL_USER = "dovecot"
ROOT_MAIL_USER = "nobody"
START_SECONDS = 15
STOP_SECONDS = 10
SALT_BYTES = 16
# dovecot's own default set of user name characters, plus "+" (sub-addresses).
# Nothing else gets in: the name is part of the mail folder's path.
USER_NAME = re.compile(r"^[A-Za-z0-9.\-_@+]+$")
PR_SET_PDEATHSIG = 1


class MailServerError(RuntimeError):
    pass


def password_hash(password):
    """dovecot's {SSHA512}: base64 of sha512(password + salt) followed by the salt."""
    salt = secrets.token_bytes(SALT_BYTES)
    digest = hashlib.sha512(password.encode("utf-8") + salt).digest()
    return "{SSHA512}" + base64.b64encode(digest + salt).decode("ascii")


def passwd_text(accounts):
    """The passwd-file lines for `accounts` (address -> password); addresses
    dovecot would refuse as user names and empty passwords are left out."""
    lines = ["%s:%s\n" % (address, password_hash(password))
             for address, password in sorted(accounts.items())
             if password and USER_NAME.match(address)]
    return "".join(lines)


def _user(name):
    try:
        return pwd.getpwnam(name)
    except KeyError:
        raise MailServerError("no user %r to run dovecot's processes as" % name)


def _die_with_parent():
    # A service that is killed takes its dovecot along.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def accepts_connections(host, port, timeout=0.5):
    try:
        with socket.create_connection((host, port), timeout=timeout):
            return True
    except OSError:
        return False


class MailServer:
    def __init__(self, folder, pki, host="127.0.0.1", imaps_port=0, imap_port=0, movable=None):
        self.folder = os.path.abspath(folder)
        self.pki = pki
        self.host = host
        self.imaps_port = imaps_port or free_port(host)
        self.imap_port = imap_port or free_port(host)
        if self.imap_port == self.imaps_port:
            self.imap_port = free_port(host)
        # Ports somebody asked for stay; those chosen here may move when they are taken.
        self.movable = not (imaps_port or imap_port) if movable is None else movable
        self.process = None
        self.accounts = None
        self.root = os.geteuid() == 0
        if self.root:
            mail = _user(ROOT_MAIL_USER)
            self.mail_uid, self.mail_gid = mail.pw_uid, mail.pw_gid
            self.internal = _user(ROOT_INTERNAL_USER)
            _user(ROOT_LOGIN_USER)
        else:
            self.mail_uid, self.mail_gid = os.geteuid(), os.getegid()
            self.internal = None

    def path(self, name):
        return os.path.join(self.folder, name)

    # ----------------------------------------------------------------- files

    def prepare(self):
        os.makedirs(self.folder, exist_ok=True)
        os.chmod(self.folder, 0o755)
        users = self.path("users")
        os.makedirs(users, exist_ok=True)
        os.chmod(users, 0o700)
        if self.root:
            os.chown(users, self.mail_uid, self.mail_gid)
        with open(self.path("dovecot.log"), "a", encoding="utf-8"):
            pass
        os.replace(self._write(self.path("dovecot.conf"), self.config_text(), 0o644),
                   self.path("dovecot.conf"))

    def _write(self, path, text, mode):
        """Writes `text` beside `path` and returns that file's name, to be
        swapped in whole."""
        tmp = path + ".new"
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(tmp, mode)
        return tmp

    def set_accounts(self, accounts):
        """Replaces the passdb with `accounts` (address -> password); returns
        once the next login sees the change. The file is swapped whole."""
        if accounts == self.accounts:
            return
        passwd = self.path("passwd")
        try:
            old_mtime = int(os.stat(passwd).st_mtime)
        except OSError:
            old_mtime = None
        tmp = self._write(passwd, passwd_text(accounts), 0o600)
        if self.internal is not None:
            os.chown(tmp, self.internal.pw_uid, self.internal.pw_gid)
        # dovecot notices a change by the file's size and whole-second mtime:
        # a new password of the same length within the same second needs a
        # later mtime.
        if old_mtime is not None and int(os.stat(tmp).st_mtime) <= old_mtime:
            os.utime(tmp, (old_mtime + 1, old_mtime + 1))
        os.replace(tmp, passwd)
        self.accounts = dict(accounts)
        # dovecot looks at the file at most once a second (by its clock's
        # whole seconds): a login in the next second is the first sure to see it.
        if self.running():
            next_second = int(time.time()) + 1
            while time.time() < next_second:
                time.sleep(next_second - time.time())

    def config_text(self):
        login_user = ROOT_LOGIN_USER if self.root else pwd.getpwuid(os.geteuid()).pw_name
        internal_user = ROOT_INTERNAL_USER if self.root else login_user
        lines = [
            "base_dir = %s" % self.path("run"),
            "state_dir = %s" % self.path("state"),
            "log_path = %s" % self.path("dovecot.log"),
            "protocols = imap",
            "listen = %s" % self.host,
            "default_login_user = %s" % login_user,
            "default_internal_user = %s" % internal_user,
            # Passwords only over TLS: IMAPS, or IMAP after STARTTLS.
            "ssl = required",
            "disable_plaintext_auth = yes",
            "ssl_cert = <%s" % self.pki["cert_file"],
            "ssl_key = <%s" % self.pki["key_file"],
            "auth_mechanisms = plain login",
            "auth_username_chars = abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
            "01234567890.-_@+",
            # Refused logins answer at once instead of after two seconds.
            "auth_failure_delay = 0",
            "auth_verbose = yes",
            "passdb {",
            "  driver = passwd-file",
            "  args = scheme=SSHA512 username_format=%%Lu %s" % self.path("passwd"),
            "}",
            "userdb {",
            "  driver = static",
            "  args = uid=%d gid=%d home=%s/%%Lu" % (self.mail_uid, self.mail_gid,
                                                    self.path("users")),
            "}",
            "mail_location = maildir:~/Maildir",
            "namespace inbox {",
            "  inbox = yes",
            "  separator = /",
            "  mailbox Sent {\n    auto = create\n    special_use = \\Sent\n  }",
            "  mailbox Drafts {\n    auto = create\n    special_use = \\Drafts\n  }",
            "  mailbox Junk {\n    auto = create\n    special_use = \\Junk\n  }",
            "  mailbox Trash {\n    auto = create\n    special_use = \\Trash\n  }",
            "}",
            "service anvil {\n  chroot =\n}",
            "service imap-login {\n  chroot =\n"
            "  inet_listener imap {\n    port = %d\n  }\n"
            "  inet_listener imaps {\n    port = %d\n    ssl = yes\n  }\n}"
            % (self.imap_port, self.imaps_port),
        ]
        if not self.root:
            # The sockets of dovecot's helpers belong to the internal group ("dovecot" by
            # default), which a user who is not root cannot hand files to.
            lines.append("default_internal_group = %s" % grp.getgrgid(os.getegid()).gr_name)
        if os.path.exists(DH_FILE):
            lines.append("ssl_dh = <%s" % DH_FILE)
        return "\n".join(lines) + "\n"

    # ------------------------------------------------------------- process

    def _log_size(self):
        try:
            return os.path.getsize(self.path("dovecot.log"))
        except OSError:
            return 0

    def _logged_since(self, offset, text):
        try:
            with open(self.path("dovecot.log"), "r", encoding="utf-8", errors="replace") as f:
                f.seek(offset)
                return text in f.read()
        except OSError:
            return False

    def log_tail(self, lines=5, offset=0):
        try:
            with open(self.path("dovecot.log"), "r", encoding="utf-8", errors="replace") as f:
                f.seek(offset)
                return " | ".join(f.read().splitlines()[-lines:])
        except OSError:
            return ""

    def stop_stale(self):
        """A run that was killed may leave its dovecot behind (and dovecot
        refuses a second master on the same folder): stop the one noted in
        the folder, when it still runs our configuration."""
        try:
            with open(os.path.join(self.path("run"), "master.pid"), "r") as f:
                pid = int(f.read().strip())
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                argv = f.read().split(b"\0")
        except (OSError, ValueError):
            return
        if self.path("dovecot.conf").encode() not in argv:
            return
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            return
        deadline = time.monotonic() + STOP_SECONDS
        while os.path.exists("/proc/%d" % pid) and time.monotonic() < deadline:
            time.sleep(0.05)

    def start(self):
        self.stop_stale()
        if self.accounts is None:
            self.set_accounts({})

        def move():
            self.imaps_port = free_port(self.host)
            self.imap_port = free_port(self.host)
            while self.imap_port == self.imaps_port:
                self.imap_port = free_port(self.host)
            os.replace(self._write(self.path("dovecot.conf"), self.config_text(), 0o644),
                       self.path("dovecot.conf"))

        start_moving_when_taken(self._start_once, move, self.movable, MailServerError)

    def _start_once(self):
        offset = self._log_size()
        if not os.access(DOVECOT, os.X_OK):
            raise MailServerError("%s is missing: install dovecot-imapd, or start with --no-mail"
                                  % DOVECOT)
        self.process = subprocess.Popen([DOVECOT, "-F", "-c", self.path("dovecot.conf")],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, preexec_fn=_die_with_parent)
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                err = self.process.stderr.read().decode("utf-8", "replace").strip()
                self.process.stderr.close()
                self.process = None
                raise MailServerError("dovecot exited: %s %s" % (err, self.log_tail(offset=offset)))
            # The master logs that it is starting up only once every listener is bound; a port
            # that accepts is not enough, since another program may be the one listening there
            # while dovecot is still about to fail on it.
            if (self._logged_since(offset, "starting up")
                    and accepts_connections(self.host, self.imaps_port)
                    and accepts_connections(self.host, self.imap_port)):
                return
            time.sleep(0.05)
        self.stop()
        raise MailServerError("dovecot did not accept connections within %d s: %s"
                              % (START_SECONDS, self.log_tail(offset=offset)))

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=STOP_SECONDS)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stderr.close()
        self.process = None
