"""Self-test of the local service's mail server (dovecot): its mailboxes sign
in over IMAPS with their passwords, a changed mailbox works at once, the mail
settings point at it, and it stops and restarts with the service.
"""

import base64
import hashlib
import imaplib
import os
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import unittest

from test_local_service import pid_alive, wait_until
from test_stack import RUN_SERVICE, StackClient, start_stack, stop_stack

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from quillbox_stack import tls  # noqa: E402
from quillbox_stack.mailserver import MailServer, MailServerError, passwd_text  # noqa: E402

DEADLINE = 15.0
DEMO_ADDRESS = "sun.jingjing@demo.example.com"
DEMO_PASSWORD = "quillbox-demo-1"


class PasswdFileTest(unittest.TestCase):
    def test_salted_sha512_that_dovecot_reads(self):
        text = passwd_text({"a@x.test": "pw one", "b@x.test": "", "c/..@x.test": "pw",
                            "d:e@x.test": "pw"})
        lines = text.splitlines()
        self.assertEqual(len(lines), 1, text)  # no password, or not a user name dovecot takes
        user, scheme_hash = lines[0].split(":", 1)
        self.assertEqual(user, "a@x.test")
        self.assertTrue(scheme_hash.startswith("{SSHA512}"))
        raw = base64.b64decode(scheme_hash[len("{SSHA512}"):])
        digest, salt = raw[:64], raw[64:]
        self.assertEqual(hashlib.sha512(b"pw one" + salt).digest(), digest)
        self.assertNotIn("pw one", text)
        # Salted: the same password never gives the same line twice.
        self.assertNotEqual(text, passwd_text({"a@x.test": "pw one"}))


class TakenPortTest(unittest.TestCase):
    """A port chosen free may be taken by another program before dovecot binds it."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="qb-mail-port-")
        os.chmod(self.tmp.name, 0o755)
        self.pki = tls.make_pki(os.path.join(self.tmp.name, "pki"))
        self.holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.holder.bind(("127.0.0.1", 0))
        self.holder.listen(1)
        self.taken = self.holder.getsockname()[1]
        self.server = None

    def tearDown(self):
        if self.server is not None:
            self.server.stop()
        self.holder.close()
        self.tmp.cleanup()

    def make(self, movable):
        self.server = MailServer(os.path.join(self.tmp.name, "mail"), self.pki,
                                 imaps_port=self.taken, imap_port=0, movable=movable)
        self.server.prepare()
        return self.server

    def test_chosen_ports_move_and_the_server_listens_there(self):
        server = self.make(movable=True)
        server.start()
        self.assertNotEqual(server.imaps_port, self.taken)
        with socket.create_connection(("127.0.0.1", server.imaps_port), timeout=DEADLINE):
            pass
        with open(server.path("dovecot.conf"), encoding="utf-8") as f:
            self.assertIn("port = %d" % server.imaps_port, f.read())

    def test_asked_for_ports_stay_and_the_start_fails(self):
        server = self.make(movable=False)
        with self.assertRaisesRegex(MailServerError, "Address already in use"):
            server.start()
        self.assertEqual(server.imaps_port, self.taken)


class MailServerCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="qb-mail-")
        self.folder = self.tmp.name
        os.chmod(self.folder, 0o755)  # dovecot's users enter it
        self.proc = None
        self.mail_pids = []

    def tearDown(self):
        if self.proc is not None:
            stop_stack(self.proc)
        for pid in self.mail_pids:
            if pid_alive(pid):
                os.kill(pid, signal.SIGKILL)
        self.tmp.cleanup()

    def start(self, *extra):
        self.proc, self.info = start_stack(self.folder, extra, mail=True)
        self.mail_pids.append(self.info["mail"]["pid"])
        self.c = StackClient(self.info)
        self.ctx = ssl.create_default_context(cafile=self.info["ca_file"])
        return self.info

    def stop(self):
        code = stop_stack(self.proc)
        self.proc = None
        return code

    def add_mailbox(self, address, password):
        done = subprocess.run([sys.executable, RUN_SERVICE, "--dir", self.folder, "add-mailbox",
                               address, "--password-stdin"],
                              input=(password + "\n").encode("utf-8"), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=DEADLINE)
        self.assertEqual(done.returncode, 0, done.stderr)

    def imaps_login(self, address, password):
        """True when the IMAPS login is accepted, False when it is refused."""
        mail = self.info["mail"]
        conn = imaplib.IMAP4_SSL(mail["host"], mail["imaps_port"], ssl_context=self.ctx,
                                 timeout=DEADLINE)
        try:
            conn.login(address, password)
        except imaplib.IMAP4.error:
            return False
        finally:
            conn.shutdown()
        return True

    def mail_setting(self, address):
        return self.c.api("mail/mailsetting", {"email": address, "force": "0"}, auth=False)


class MailServerTest(MailServerCase):
    def test_mailbox_logs_in_with_its_password_only(self):
        self.start()
        self.add_mailbox(DEMO_ADDRESS, DEMO_PASSWORD)
        self.assertTrue(self.imaps_login(DEMO_ADDRESS, DEMO_PASSWORD))
        self.assertTrue(self.imaps_login(DEMO_ADDRESS.upper(), DEMO_PASSWORD))
        # STARTTLS on the second port, the same accounts.
        conn = imaplib.IMAP4(self.info["mail"]["host"], self.info["mail"]["imap_port"],
                             timeout=DEADLINE)
        conn.starttls(ssl_context=self.ctx)
        self.assertEqual(conn.login(DEMO_ADDRESS, DEMO_PASSWORD)[0], "OK")
        self.assertEqual(conn.select("INBOX")[0], "OK")
        conn.logout()
        # A wrong password; a mailbox without one.
        for address, password in ((DEMO_ADDRESS, "wrong"),
                                  ("yang.yu@demo.example.com", DEMO_PASSWORD)):
            with self.subTest(address=address, password=password):
                self.assertFalse(self.imaps_login(address, password))

    def test_added_or_changed_mailbox_works_at_once(self):
        self.start()
        for address, password in (("new.person@demo.example.com", "first pw"),
                                  ("new.person@demo.example.com", "other pw"),
                                  ("ann@elsewhere.example", "ann pw")):
            with self.subTest(address=address, password=password):
                self.add_mailbox(address, password)
                self.assertTrue(self.imaps_login(address, password))
        self.assertFalse(self.imaps_login("new.person@demo.example.com", "first pw"))

    def test_mail_settings_point_at_the_mail_server(self):
        info = self.start("--demo")  # the demo domain has people but no mailbox yet
        self.add_mailbox("ann@elsewhere.example", "ann pw")
        self.c.control("POST", "seed", {"mail_settings": {"own.example": {
            "imap": {"host": "imap.own.example", "port": 993, "ssl": 2}}}})
        self.add_mailbox("bob@own.example", "bob pw")
        server = {"host": info["mail"]["host"], "port": info["mail"]["imaps_port"], "ssl": 2}
        for address in (DEMO_ADDRESS, "Ann@Elsewhere.example"):
            with self.subTest(address=address):
                reply = self.mail_setting(address)
                self.assertEqual(reply["result"], 1)
                self.assertEqual(reply["imap"], server)
                self.assertEqual(reply["smtp"], server)
        # A domain with settings of its own keeps them.
        self.assertEqual(self.mail_setting("bob@own.example")["imap"]["host"], "imap.own.example")

    def test_stops_with_the_service_and_restarts_on_the_same_folder(self):
        info = self.start()
        self.add_mailbox(DEMO_ADDRESS, DEMO_PASSWORD)
        first_pid = info["mail"]["pid"]
        self.assertEqual(self.stop(), 0)
        self.assertFalse(pid_alive(first_pid))
        info2 = self.start()
        self.assertEqual(info2["mail"]["imaps_port"], info["mail"]["imaps_port"])
        self.assertTrue(self.imaps_login(DEMO_ADDRESS, DEMO_PASSWORD))
        self.assertEqual(self.mail_setting(DEMO_ADDRESS)["imap"]["port"],
                         info2["mail"]["imaps_port"])

    def test_killed_service_takes_its_mail_server_along(self):
        info = self.start()
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()
        self.proc = None
        wait_until(lambda: not pid_alive(info["mail"]["pid"]), "dovecot to stop")
        info2 = self.start()
        self.assertNotEqual(info2["mail"]["pid"], info["mail"]["pid"])

    def test_no_mail_runs_without_it(self):
        proc, info = start_stack(self.folder, ("--demo",))
        self.proc = proc
        self.assertNotIn("mail", info)
        self.assertNotIn("imap", StackClient(info).api(
            "mail/mailsetting", {"email": DEMO_ADDRESS, "force": "0"}, auth=False))


if __name__ == "__main__":
    unittest.main()
