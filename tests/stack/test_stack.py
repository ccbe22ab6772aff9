"""Self-test of the local server stack.

    /usr/bin/python3 -m unittest discover -s tests/stack -p 'test_*.py' -v

Starts the local service (run_local_service.py) on a temporary folder and talks to it over HTTPS,
trusting only the CA that the stack made.
"""

import base64
import contextlib
import http.client
import json
import os
import selectors
import signal
import ssl
import statistics
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
RUN_SERVICE = os.path.join(HERE, "run_local_service.py")
GEN_DIRECTORY = os.path.join(HERE, "gen_directory.py")
START_DEADLINE = 20.0

DEVICE = "iosu_0123456789abcdef0123456789abcdef"
DEVICE_PW = "fedcba9876543210fedcba9876543210"
ME = "alice@corp.example.com"
BOB = "bob@corp.example.com"
CAROL = "carol@corp.example.com"


def start_stack(state_dir, extra=(), broker=False, mail=False):
    """Start the local service on state_dir (without mosquitto unless broker,
    without dovecot unless mail) and wait (with a deadline) for its JSON line.
    The object store's entry gets its keys from the deployment file, where the
    service keeps them."""
    # stderr goes to a file: a pipe nobody drains could stall the server.
    log_path = os.path.join(state_dir, "stack.log")
    args = [sys.executable, RUN_SERVICE, "--dir", state_dir, *extra]
    if not broker:
        args.append("--no-broker")
    if not mail:
        args.append("--no-mail")
    with open(log_path, "ab") as log:
        proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=log)
    sel = selectors.DefaultSelector()
    sel.register(proc.stdout, selectors.EVENT_READ)
    deadline = time.monotonic() + START_DEADLINE
    buf = b""
    try:
        while b"\n" not in buf:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("stack did not print its line within %ss" % START_DEADLINE)
            if sel.select(timeout=min(left, 0.5)):
                chunk = os.read(proc.stdout.fileno(), 4096)
                if not chunk:
                    proc.wait(timeout=5)
                    with open(log_path, "rb") as f:
                        raise RuntimeError("stack exited (%s): %s" % (
                            proc.returncode, f.read().decode("utf-8", "replace")))
                buf += chunk
    except Exception:
        proc.kill()
        proc.wait()
        raise
    finally:
        sel.close()
    info = json.loads(buf.split(b"\n", 1)[0])
    with open(info["deployment_file"], "r", encoding="utf-8") as f:
        keys = json.load(f)["objectStore"]
    info["objectstore"].update(access_key_id=keys["accessKeyId"],
                               access_key_secret=keys["accessKeySecret"])
    return proc, info


def stop_stack(proc, sig=signal.SIGTERM, timeout=10):
    if proc.poll() is None:
        proc.send_signal(sig)
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    if proc.stdout:
        proc.stdout.close()
    return proc.returncode


class StackClient:
    def __init__(self, info):
        self.base = info["appserver"]["base_url"]
        self.ctx = ssl.create_default_context(cafile=info["ca_file"])

    def request(self, method, path, body=None, content_type=None, timeout=15):
        """Returns (status, content type, body bytes)."""
        req = urllib.request.Request(self.base + path, data=body, method=method)
        if content_type:
            req.add_header("Content-Type", content_type)
        try:
            with urllib.request.urlopen(req, context=self.ctx, timeout=timeout) as resp:
                return resp.status, resp.headers.get("Content-Type"), resp.read()
        except urllib.error.HTTPError as err:
            with err:
                return err.code, err.headers.get("Content-Type"), err.read()

    def post_raw(self, path, raw):
        return self.request("POST", path, raw.encode("ascii"),
                            "application/x-www-form-urlencoded")

    def post(self, path, keys, auth=True):
        """Form POST the way the client encodes it: every reserved character,
        "+" included, percent-encoded; UTF-8."""
        if auth:
            keys = dict({"d": DEVICE, "p": DEVICE_PW, "_LOCALE_": "zh_CN"}, **keys)
        raw = urllib.parse.urlencode(keys, quote_via=urllib.parse.quote, safe="")
        status, ctype, body = self.post_raw(path, raw)
        return status, ctype, body

    def api(self, path, keys, auth=True):
        status, ctype, body = self.post(path, keys, auth)
        assert status == 200, (status, body)
        return json.loads(body)

    def get(self, path, keys=None):
        q = "?" + urllib.parse.urlencode(keys, quote_via=urllib.parse.quote, safe="") if keys else ""
        return self.request("GET", path + q)

    def control(self, method, call, obj=None):
        body = json.dumps(obj).encode("utf-8") if obj is not None else (b"" if method == "POST" else None)
        status, _, raw = self.request(method, "__control/" + call, body, "application/json")
        reply = json.loads(raw)
        if status != 200:
            raise AssertionError("control %s failed: %s" % (call, reply))
        return reply

    def requests(self, path=None):
        q = "?path=" + urllib.parse.quote(path, safe="") if path else ""
        return self.control("GET", "requests" + q)["requests"]


class RunningStackTest(unittest.TestCase):
    """One stack for the whole class, started with stack_args and reached
    through client_class as self.c."""

    stack_args = ()
    client_class = StackClient

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="qbstack-")
        cls.proc, cls.info = start_stack(cls.tmp.name, cls.stack_args)
        cls.c = cls.client_class(cls.info)

    @classmethod
    def tearDownClass(cls):
        stop_stack(cls.proc)
        cls.tmp.cleanup()


class StackTest(RunningStackTest):

    def setUp(self):
        self.c.control("POST", "reset")
        self.c.control("POST", "seed", {
            "device_users": [{"device_id": DEVICE, "password": DEVICE_PW, "emails": [ME]}],
            "mailboxes": {
                ME: {"password": "mailpw", "name": "Alice", "status": 1, "hosted": True,
                     "services": {"mail": {}, "eis": {"url": "https://eis.example/", "token": "tok",
                                                      "expire": 7200}},
                     "permission": {"external": True, "file": True, "group": True, "image": True,
                                    "login": True, "notice": True, "send": True}},
                BOB: {"password": "bobpw", "name": "鲍勃", "title": "工程师", "uses_product": True},
                CAROL: {"password": "carolpw", "name": "Carol"},
            },
        })

    def assertNoProblems(self, path=None):
        for r in self.c.requests(path):
            self.assertEqual(r["problems"], [], r)

    # ------------------------------------------------------------ start line

    def test_start_line_and_ca(self):
        self.assertEqual(set(self.info), {"pid", "appserver", "objectstore", "ca_file",
                                          "deployment_file", "state_file"})
        port = self.info["appserver"]["port"]
        self.assertGreater(port, 0)
        self.assertEqual(self.info["appserver"]["base_url"], "https://127.0.0.1:%d/" % port)
        self.assertEqual(self.info["ca_file"], os.path.join(self.tmp.name, "ca.pem"))
        self.assertTrue(os.path.isfile(self.info["ca_file"]))
        # A client that does not trust the test CA is refused at the handshake.
        untrusting = ssl.create_default_context()
        with self.assertRaises(urllib.error.URLError):
            urllib.request.urlopen(self.info["appserver"]["base_url"] + "app/sys_time",
                                   context=untrusting, timeout=10)

    # ---------------------------------------------------------- device user

    def test_auth_creates_then_authenticates(self):
        keys = {"d": "iosu_new", "p": "secret", "ts": "1700000000.25", "type": "mac",
                "name": "Linux 桌面", "cid": "c" * 32, "to": "", "push": "apns", "ver": "1.0.0"}
        first = self.c.api("user/auth", keys, auth=False)
        self.assertIs(first["result"], True)
        user = first["user"]
        self.assertEqual(user["device_id"], "iosu_new")
        self.assertTrue(user["_id"])
        for k in ("user_name", "reg_date", "create_date"):
            self.assertIn(k, user)
        again = self.c.api("user/auth", keys, auth=False)
        self.assertEqual(again["user"]["_id"], user["_id"])
        # The new device user can now make calls with its own "d"/"p".
        reply = self.c.api("user/emails", {"d": "iosu_new", "p": "secret", "_LOCALE_": "zh_CN"},
                           auth=False)
        self.assertEqual(reply, {"result": True, "emails": []})
        self.assertNoProblems()

    def test_wrong_password_refused(self):
        bad = self.c.api("user/auth", {"d": DEVICE, "p": "wrong", "ts": "1", "type": "mac",
                                       "name": "n", "cid": "c", "to": "", "push": "apns",
                                       "ver": "1"}, auth=False)
        self.assertIs(bad["result"], False)
        self.assertNotIn("user", bad)
        self.assertTrue(bad["code"])
        reply = self.c.api("user/emails", {"d": DEVICE, "p": "wrong", "_LOCALE_": "zh_CN"}, auth=False)
        self.assertIs(reply["result"], False)
        self.assertEqual(reply["code"], 1001)
        self.assertIsInstance(reply["error"], str)
        # Integer-result endpoints answer 0, not false.
        reply = self.c.api("user/get_user", {"d": DEVICE, "p": "wrong", "_LOCALE_": "zh_CN",
                                             "e": BOB}, auth=False)
        self.assertEqual(reply["result"], 0)
        self.assertNotIsInstance(reply["result"], bool)

    def test_missing_and_unexpected_keys(self):
        reply = self.c.api("user/get_mail_status", {})
        self.assertIs(reply["result"], False)
        self.assertEqual(reply["code"], 1002)
        self.assertIn("e", reply["error"])
        reply = self.c.api("user/emails", {"d": DEVICE, "p": DEVICE_PW}, auth=False)
        self.assertEqual(reply["code"], 1002)  # no _LOCALE_
        self.c.api("user/get_mail_status", {"e": "  Alice@Corp.Example.com\n", "zz": "1"})
        problems = self.c.requests("user/get_mail_status")[-1]["problems"]
        self.assertTrue(any("unexpected keys: zz" in p for p in problems), problems)
        self.assertTrue(any("normal form" in p for p in problems), problems)

    # ------------------------------------------------- user, account, app

    def test_account_endpoints(self):
        c = self.c
        svc = c.api("open/verify_eis", {"a": ME, "p": "mailpw"}, auth=False)
        self.assertIs(svc["result"], True)
        self.assertIn("eis", svc["data"]["services"])
        self.assertIn("mail", svc["data"]["services"])
        self.assertIsInstance(svc["ts"], int)
        self.assertEqual(svc["permission"]["login"], True)
        wrong = c.api("open/verify_eis", {"a": ME, "p": "nope"}, auth=False)
        self.assertIs(wrong["result"], False)

        self.assertEqual(c.api("mail/check72", {"email": ME}, auth=False),
                         {"result": 1, "version": "3.0"})
        self.assertEqual(c.api("mail/check72", {"email": BOB}, auth=False)["result"], 0)

        self.assertEqual(c.api("mail/mailsetting", {"email": BOB, "force": "0"}, auth=False),
                         {"result": 1})
        c.api("mail/update_setting", {"e": BOB, "imap": "imap.corp.example.com|993|2",
                                      "smtp": "smtp.corp.example.com|465|2"})
        conf = c.api("mail/mailsetting", {"email": BOB, "force": "1"}, auth=False)
        self.assertEqual(conf["imap"], {"host": "imap.corp.example.com", "port": 993, "ssl": 2})
        self.assertEqual(conf["result"], 1)

        added = c.api("user/add_mail", {"ae": BOB, "ap": "bobpw", "ev": "0", "fk": "0"})
        self.assertEqual(added, {"result": True, "status": 1})
        again = c.api("user/add_mail", {"ae": BOB, "ap": "bobpw", "ev": "0", "fk": "0"})
        self.assertEqual((again["result"], again["code"]), (False, 2001))
        emails = c.api("user/emails", {})["emails"]
        self.assertEqual([e["email"] for e in emails], [ME, BOB])
        self.assertEqual(set(emails[0]), {"email", "passwd", "name", "status", "checksum"})

        self.assertEqual(c.api("user/set_profile", {"e": ME, "na": "Alice Liu", "ti": "CTO"}),
                         {"result": True})
        acct = c.api("user/email", {"e": ME})
        self.assertEqual((acct["result"], acct["name"], acct["status"]), (1, "Alice Liu", 1))
        self.assertEqual(c.api("user/set_avatar", {"e": ME, "av": "avatar/k1"})["result"], True)
        self.assertEqual(c.api("user/get_mail_status", {"e": ME}), {"result": True, "status": 1})
        self.assertEqual(c.api("chat/userim", {"e": ME, "to": BOB, "op": "1"}), {"result": True})
        self.assertIs(c.api("chat/userim", {"e": ME, "to": "x@y.z", "op": "1"})["result"], False)
        self.assertEqual(c.api("user/del_mail", {"de": BOB}), {"result": True})
        c.control("POST", "seed", {"settings": {"new_mailbox_status": 0}})
        fresh = c.api("user/add_mail", {"ae": "new@corp.example.com", "ap": "", "ev": "0", "fk": "1"})
        self.assertEqual(fresh, {"result": True, "status": 0})
        self.assertEqual(c.api("user/permission", {"e": ME})["permission"]["send"], True)
        self.assertEqual(c.api("app/report", {"email": ME, "client": "mac", "ok": "0", "ver": "1.0",
                                              "code": "3", "info": "parse"}, auth=False)["result"], True)
        self.assertEqual(c.api("app/mac", {"c": "officialwebsite", "v": "1.0.0"},
                               auth=False)["data"]["version"], "1.0.0")

        c.control("POST", "seed", {"server_time": 1700000000.5})
        status, ctype, body = c.get("/app/sys_time")
        self.assertEqual((status, ctype), (200, "application/json"))
        self.assertEqual(json.loads(body)["time"], 1700000000.5)
        self.assertNoProblems()

    # ------------------------------------------------------------- contacts

    def test_contact_endpoints(self):
        c = self.c
        data = json.dumps({"data": [{"e": BOB, "ts": 0}, {"e": "nobody@x.com", "ts": 0}]})
        reply = c.api("user/contacts", {"e": ME, "data": data})
        self.assertEqual(reply["result"], 1)
        self.assertEqual([i["email"] for i in reply["data"]], [BOB])
        self.assertEqual(reply["data"][0]["name"], "鲍勃")
        later = c.api("user/contacts", {"e": ME, "data": json.dumps(
            {"data": [{"e": BOB, "ts": reply["ts"]}]})})
        self.assertEqual(later["data"], [])
        bad = c.api("user/contacts", {"e": ME, "data": "{not json"})
        self.assertEqual(bad["result"], 0)

        card = c.api("user/get_user", {"e": BOB})
        self.assertEqual((card["result"], card["title"], card["pc_online"]), (1, "工程师", 0))
        new = c.api("user/new_get_user", {"e": ME, "user": BOB})
        self.assertEqual((new["result"], new["real_name"]), (1, "鲍勃"))
        self.assertEqual(c.api("user/get_user", {"e": "nobody@x.com"})["result"], 0)
        self.assertNoProblems()

    def _directory(self, keys=None):
        q = {"d": DEVICE, "p": DEVICE_PW, "_LOCALE_": "zh_CN", "e": ME, "cache_ts": "0"}
        q.update(keys or {})
        return self.c.get("user/eis_async", q)

    def test_directory_json_zlib_unchanged(self):
        c = self.c
        c.control("POST", "seed", {"directory": {
            "name": "测试公司", "ts": 1000,
            "deps": [{"i": "1", "n": "研发部", "p": "0", "s": 1, "cnt": 2, "sub": 0}],
            "users": [{"e": ME, "n": "爱丽丝", "s": True}, {"e": BOB, "n": "鲍勃", "s": False}],
            "rels": [{"b": "1", "u": ME, "l": False}, {"b": "1", "u": BOB, "l": False}],
            "leader": {"branch": "1", "email": BOB}}})
        status, ctype, body = self._directory()
        self.assertEqual((status, ctype), (200, "application/json"))
        reply = json.loads(body)
        self.assertEqual((reply["result"], reply["name"], reply["ts"]), (1, "测试公司", 1000))
        self.assertEqual(len(reply["users"]), 2)
        self.assertIn({"b": "1", "u": BOB, "l": True}, reply["rels"])

        # People known only from the directory still have a detail card.
        c.control("POST", "seed", {"directory": {
            "name": "测试公司", "ts": 1000,
            "deps": [{"i": "1", "n": "研发部", "p": "0", "s": 1, "cnt": 3, "sub": 0}],
            "users": [{"e": ME, "n": "爱丽丝", "s": True}, {"e": BOB, "n": "鲍勃", "s": False},
                      {"e": "dave@corp.example.com", "n": "大卫", "wp": ["010-1", "010-2"]}],
            "rels": [{"b": "1", "u": ME, "l": False}, {"b": "1", "u": BOB, "l": True},
                     {"b": "1", "u": "dave@corp.example.com", "l": False}]}})
        dave = c.api("user/new_get_user", {"e": ME, "user": "dave@corp.example.com"})
        self.assertEqual((dave["result"], dave["real_name"], dave["com_tel"], dave["com"]),
                         (1, "大卫", "010-1,010-2", "测试公司"))
        reply = json.loads(self._directory()[2])
        status, ctype, body = self._directory({"cache_ts": "1000"})
        self.assertEqual(json.loads(body), {"result": 1, "name": "测试公司", "ts": 1000})

        c.control("POST", "behavior", {"path": "user/eis_async", "mode": "zlib", "once": True})
        status, ctype, body = self._directory()
        self.assertEqual(ctype, "application/octet-stream")
        self.assertEqual(json.loads(zlib.decompress(body)), reply)

        c.control("POST", "seed", {"directory_options": {"zlib": True}})
        status, ctype, body = self._directory({"office": "1"})
        self.assertEqual(json.loads(zlib.decompress(body)), reply)

        c.control("POST", "seed", {"directory_options": {"zlib": False, "disabled": True}})
        self.assertEqual(json.loads(self._directory()[2]), {"result": True, "disabled": True})

        c.control("POST", "seed", {"directory_options": {"disabled": False}})
        c.control("POST", "behavior", {"path": "user/eis_async", "mode": "waiting", "once": True})
        waiting = json.loads(self._directory()[2])
        self.assertEqual(waiting["message"], "waiting")
        self.assertTrue(bool(waiting["result"]))
        self.assertEqual(int(waiting["result"]), 0)
        self.assertNoProblems()

    def test_directory_generator_and_file(self):
        out = os.path.join(self.tmp.name, "dir.json")
        outz = os.path.join(self.tmp.name, "dir.zlib")
        for path, extra in ((out, []), (outz, ["--zlib"])):
            subprocess.run([sys.executable, GEN_DIRECTORY, "--employees", "250", "--branches", "12",
                            "--out", path, *extra], check=True, timeout=60)
        with open(out, "rb") as f:
            plain = f.read()
        with open(outz, "rb") as f:
            self.assertEqual(zlib.decompress(f.read()), plain)
        reply = json.loads(plain)
        self.assertEqual(len(reply["users"]), 250)
        self.assertEqual(len(reply["deps"]), 12)
        self.assertTrue(all(d["cnt"] >= 1 for d in reply["deps"]))
        self.assertEqual(sum(d["cnt"] for d in reply["deps"]), len(reply["rels"]))
        # Deterministic: a second run writes the same bytes.
        again = os.path.join(self.tmp.name, "dir2.json")
        subprocess.run([sys.executable, GEN_DIRECTORY, "--employees", "250", "--branches", "12",
                        "--out", again], check=True, timeout=60)
        with open(again, "rb") as f:
            self.assertEqual(f.read(), plain)

        self.c.control("POST", "seed", {"directory_file": outz})
        served = json.loads(self._directory()[2])
        self.assertEqual(served, reply)

    # ----------------------------------------------------------------- chat

    def _msg(self, mid, sender, to, ts, text, tt=0):
        return {"t": 0, "mid": mid, "ts": ts, "b": {"t": 1, "f": sender, "tt": tt, "to": to,
                                                     "p": {"c": text}}}

    def test_chat_endpoints(self):
        c = self.c
        for i, (s, t) in enumerate([(ME, BOB), (BOB, ME), (ME, BOB)], start=1):
            c.control("POST", "deliver", self._msg("m%d" % i, s, t, 1000.0 * i, "你好 %d" % i))
        chats = c.api("chat/get_chats", {"e": ME, "ts": "0"})
        self.assertIs(chats["result"], True)
        self.assertEqual(len(chats["data"]), 1)
        conv = chats["data"][0]
        self.assertEqual((conv["chat_type"], conv["peer_id"], conv["last_mid"], conv["unread"]),
                         (0, BOB, "m3", 1))
        for k in ("last_type", "last_message", "last_sender", "last_ts", "deleted", "remove",
                  "top", "top_ts"):
            self.assertIn(k, conv)
        self.assertGreater(chats["max_ts"], 0)
        self.assertIn("sys_time", chats)
        self.assertEqual(c.api("chat/get_chats", {"e": ME, "ts": str(chats["max_ts"])})["data"], [])
        # Numbers are plain decimal text; an exponent is a bad value, as for a strict server.
        self.assertEqual(c.api("chat/get_chats", {"e": ME, "ts": "0.5"})["result"], True)
        for bad in ("1.7e+12", "1E3", "nan", "inf", " 1", "1.", ".5"):
            reply = c.api("chat/get_chats", {"e": ME, "ts": bad})
            self.assertEqual((reply["result"], reply["code"]), (False, 1003), bad)

        log = c.api("chat/fetch_chat_log", {"e": ME, "type": "0", "pid": BOB, "msg_max_ts": "3500",
                                            "msg_count": "20", "msg_ts_order": "1"})
        self.assertEqual([m["mid"] for m in log["data"]], ["m3", "m2", "m1"])
        page = c.api("chat/fetch_chat_log", {"e": ME, "type": "0", "pid": BOB, "msg_max_ts": "3000",
                                             "msg_count": "1", "msg_ts_order": "1"})
        self.assertEqual([m["mid"] for m in page["data"]], ["m2"])

        self.assertEqual(c.api("chat/set_top", {"e": ME, "type": "0", "pid": BOB, "op": "1"}),
                         {"result": True})
        self.assertEqual(c.api("chat/chat_reset", {"e": ME, "type": "0", "pid": BOB})["result"], True)
        conv = c.api("chat/get_chats", {"e": ME, "ts": "0"})["data"][0]
        self.assertEqual((conv["top"], conv["unread"]), (True, 0))
        self.assertEqual(c.api("chat/chat_recall", {"e": ME, "type": "0", "pid": BOB, "mid": "m3"}),
                         {"result": True})
        self.assertIs(c.api("chat/chat_recall", {"e": ME, "type": "0", "pid": BOB,
                                                 "mid": "m2"})["result"], False)
        got = c.api("chat/get_message", {"e": ME, "type": "0", "pid": BOB, "mid": "m3"})
        self.assertIs(got["data"]["recall"], True)
        hist = c.api("chat/create_history", {"e": ME, "pid": BOB, "m": "m1,m2", "s": "摘要"})
        self.assertTrue(hist["history_id"] and hist["chat_key"] and hist["expire"])
        # patch: the same answer with keys dropped or changed.
        c.control("POST", "behavior", {"path": "chat/create_history", "mode": "patch",
                                       "drop": ["history_id"], "set": {"chat_key": 7},
                                       "once": True})
        odd = c.api("chat/create_history", {"e": ME, "pid": BOB, "m": "m1", "s": "x"})
        self.assertNotIn("history_id", odd)
        self.assertEqual(odd["chat_key"], 7)
        self.assertTrue(odd["result"] and odd["expire"])
        for bad in ({"mode": "patch"}, {"mode": "patch", "drop": "history_id"},
                    {"mode": "patch", "set": []}, {"mode": "fail", "drop": ["x"]}):
            status, _, _ = c.request("POST", "__control/behavior",
                                     json.dumps(dict(bad, path="chat/create_history")).encode(),
                                     "application/json")
            self.assertEqual(status, 400, bad)
        full = c.api("chat/get_history", {"e": ME, "pid": BOB, "id": hist["history_id"]})
        self.assertEqual([m["mid"] for m in full["messages"]], ["m1", "m2"])
        self.assertEqual(c.api("chat/delete_chat", {"e": ME, "type": "0", "pid": BOB}),
                         {"result": True})
        # A deleted conversation loses its pin: a later message does not bring it back pinned.
        conv = c.api("chat/get_chats", {"e": ME, "ts": "0"})["data"][0]
        self.assertEqual((conv["deleted"], conv["top"], conv["top_ts"]), (True, False, 0))
        c.control("POST", "deliver", self._msg("m4", BOB, ME, 4000.0, "again"))
        conv = c.api("chat/get_chats", {"e": ME, "ts": "0"})["data"][0]
        self.assertEqual((conv["deleted"], conv["top"]), (False, False))

        # Messages of one millisecond: newest first is the last that came first.
        for mid in ("s1", "s2", "s3"):
            c.control("POST", "deliver", self._msg(mid, ME, BOB, 9000.0, mid))
        log = c.api("chat/fetch_chat_log", {"e": ME, "type": "0", "pid": BOB, "msg_max_ts": "9500",
                                            "msg_count": "3", "msg_ts_order": "1"})
        self.assertEqual([m["mid"] for m in log["data"]], ["s3", "s2", "s1"])

        c.control("POST", "seed", {"client_states": {ME: [{"type": 1, "ts": 1700000000, "cid": "x"}]}})
        self.assertEqual(c.api("/user/get_mail_state", {"e": ME})["data"][0]["cid"], "x")
        self.assertNoProblems()

    def test_a_history_is_keyed_as_its_receivers_title_it(self):
        c = self.c
        c.control("POST", "deliver", self._msg("h1", ME, BOB, 1000.0, "one"))
        c.control("POST", "deliver", self._msg("h2", BOB, ME, 2000.0, "two"))
        c.api("chat/create_group", {"e": ME, "id": "hg", "name": "组", "members": BOB})
        c.control("POST", "deliver", self._msg("h3", ME, "hg", 3000.0, "three", tt=1))
        cases = [
            # (peer, messages, chat key, names of the record's senders)
            (BOB, "h1,h2", ME + ":" + BOB, {ME: ["Alice"], BOB: ["鲍勃"]}),
            (BOB.upper(), "h2", ME + ":" + BOB, {BOB: ["鲍勃"]}),
            ("hg", "h3", "hg", {ME: ["Alice"]}),
        ]
        for peer, mids, key, names in cases:
            made = c.api("chat/create_history", {"e": ME, "pid": peer, "m": mids, "s": "x"})
            self.assertEqual(made["chat_key"], key, peer)
            full = c.api("chat/get_history", {"e": ME, "pid": peer, "id": made["history_id"]})
            self.assertEqual(full["chat_key"], key, peer)
            self.assertEqual(full["users"], [names], peer)
        self.assertNoProblems()

    # ------------------------------------------------------------ sign-on

    def sign_on_address(self, path, clear, key=None):
        """The address a client makes: the clear text encrypted under the
        deployment's public key (or another), in the sign-on form."""
        with open(self.info["deployment_file"], "r", encoding="utf-8") as f:
            deployment = json.load(f)
        with tempfile.TemporaryDirectory() as tmp:
            pem = os.path.join(tmp, "key.pem")
            with open(pem, "w", encoding="ascii") as f:
                f.write(key or deployment["signOnPublicKey"])
            done = subprocess.run(["openssl", "pkeyutl", "-encrypt", "-pubin", "-inkey", pem,
                                   "-pkeyopt", "rsa_padding_mode:pkcs1"],
                                  input=clear.encode("utf-8"), stdout=subprocess.PIPE, check=True)
        parameter = base64.b64encode(done.stdout).decode("ascii")
        host = deployment["webMailSignOnHost" if path == "mailbox" else "oaSignOnHost"]
        query = parameter if path == "mailbox" else "actionType=9&p=" + parameter
        return host, "%s?%s" % (path, query)

    def test_the_sign_on_pages_check_the_parameter(self):
        now = int(time.time())
        good = "&u=%s&p=mailpw&t=%d&f=quillbox" % (ME.upper(), now)
        with open(self.info["deployment_file"], "r", encoding="utf-8") as f:
            deployment = json.load(f)
        self.assertIn("BEGIN PUBLIC KEY", deployment["signOnPublicKey"])
        other = subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt",
                                "rsa_keygen_bits:1024"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, check=True)
        other_public = subprocess.run(["openssl", "pkey", "-pubout"], input=other.stdout,
                                      stdout=subprocess.PIPE, check=True).stdout.decode("ascii")
        cases = [
            # (path, clear text, other key, status, words of the page)
            ("mailbox", good, None, 200, "Signed in to the web mail as " + ME),
            ("outerPostAction.do", good, None, 200, "Signed in to the office site as " + ME),
            ("mailbox", good, other_public, 403, "not signed with this service"),
            ("mailbox", good.replace("mailpw", "wrong"), None, 403, "wrong address or password"),
            ("mailbox", "&u=%s&p=mailpw&t=%d&f=quillbox" % (ME, now - 3600), None, 403,
             "expired"),
            ("mailbox", good.replace("quillbox", "other"), None, 403, "unknown client"),
            ("mailbox", "u=%s" % ME, None, 403, "malformed"),
        ]
        for path, clear, key, status, words in cases:
            host, address = self.sign_on_address(path, clear, key)
            self.assertEqual(host, "127.0.0.1:%d" % self.info["appserver"]["port"])
            got, ctype, body = self.c.request("GET", address)
            self.assertEqual((got, ctype), (status, "text/html; charset=utf-8"), (path, clear))
            self.assertIn(words, body.decode("utf-8"), (path, clear))
        # No parameter, a broken one, an OA address of another action: refused.
        for address in ("mailbox", "mailbox?not*base64", "outerPostAction.do?actionType=8&p=AA"):
            self.assertEqual(self.c.request("GET", address)[0], 403, address)
        # The page's parameter opens the mailbox: it is not kept among the requests.
        self.assertEqual(self.c.requests("mailbox"), [])

    def test_notice_reads_and_recipients_are_seedable(self):
        c = self.c
        c.control("POST", "seed", {
            "notices": [{"_id": "all", "subject": "To everyone", "ts": 2000.0},
                        {"_id": "mine", "subject": "To me", "ts": 3000.0, "to": [ME.upper()]},
                        {"_id": "theirs", "subject": "To someone else", "ts": 4000.0,
                         "to": ["someone@else.example"]}],
            "notice_reads": {ME: ["all"]}})
        keys = {"skip": "0", "e": ME, "d": DEVICE, "p": DEVICE_PW}

        def listed():
            page = json.loads(c.get("/chat/get_notice", keys)[2])
            return [(n["_id"], n["unread"]) for n in page["data"]]

        self.assertEqual(listed(), [("mine", True), ("all", False)])
        unknown = json.loads(c.get("/chat/read_notice", dict(keys, id="theirs"))[2])
        self.assertIs(unknown["result"], False)
        # Without an id every notice the account sees is read.
        del keys["skip"]
        self.assertIs(json.loads(c.get("/chat/read_notice", keys)[2])["result"], True)
        keys["skip"] = "0"
        self.assertEqual(listed(), [("mine", False), ("all", False)])

    def test_notices_use_get_with_dp_only(self):
        c = self.c
        c.control("POST", "seed", {"settings": {"notice_page_size": 2}, "notices": [
            {"_id": "n%d" % i, "subject": "公告 %d" % i, "content": "内容", "sender": "HR",
             "ts": 1000.0 * i, "type": 1} for i in range(1, 4)]})
        status, ctype, body = c.get("//chat/get_notice", {"skip": "0", "e": ME, "d": DEVICE,
                                                          "p": DEVICE_PW})
        page = json.loads(body)
        self.assertEqual([n["_id"] for n in page["data"]], ["n3", "n2"])
        self.assertTrue(all(n["unread"] for n in page["data"]))
        page2 = json.loads(c.get("/chat/get_notice", {"skip": "2", "e": ME, "d": DEVICE,
                                                      "p": DEVICE_PW})[2])
        self.assertEqual([n["_id"] for n in page2["data"]], ["n1"])
        read = json.loads(c.get("/chat/read_notice", {"id": "n3", "e": ME, "d": DEVICE,
                                                       "p": DEVICE_PW})[2])
        self.assertIs(read["result"], True)
        self.assertNoProblems()
        recs = c.requests("chat/get_notice")
        self.assertEqual(recs[0]["method"], "GET")
        # "_LOCALE_" does not belong to the notice calls.
        c.get("/chat/get_notice", {"skip": "0", "e": ME, "d": DEVICE, "p": DEVICE_PW,
                                   "_LOCALE_": "zh_CN"})
        self.assertTrue(c.requests("chat/get_notice")[-1]["problems"])
        refused = json.loads(c.get("/chat/get_notice", {"skip": "0", "e": ME, "d": DEVICE,
                                                        "p": "bad"})[2])
        self.assertIs(refused["result"], False)
        # POST where the server wants GET.
        self.assertEqual(c.post("/chat/get_notice", {"skip": "0", "e": ME})[0], 405)

    # --------------------------------------------------------------- groups

    def test_group_endpoints(self):
        c = self.c
        created = c.api("chat/create_group", {"e": ME, "id": "g1", "name": "项目组",
                                              "members": "%s,%s" % (BOB, CAROL)})
        g = created["data"]
        self.assertEqual((g["gid"], g["creator"], g["name"]), ("g1", ME, "项目组"))
        self.assertEqual([m["email"] for m in g["members"]], [ME])
        self.assertEqual([m["email"] for m in g["invite"]], [BOB, CAROL])
        for k in ("avatar", "banned", "add", "internal"):
            self.assertIn(k, g)

        bob_dev = {"d": "iosu_bob", "p": "bp", "_LOCALE_": "zh_CN"}
        c.control("POST", "seed", {"device_users": [{"device_id": "iosu_bob", "password": "bp",
                                                     "emails": [BOB]}]})
        invs = c.api("user/invitations", dict(bob_dev, e=BOB), auth=False)["invitations"]
        self.assertEqual(invs[0]["gid"], "g1")
        self.assertEqual(invs[0]["by"], ME)
        joined = c.api("chat/join_groups", dict(bob_dev, e=BOB, ids="g1,nope"), auth=False)
        self.assertIs(joined["data"]["g1"]["result"], True)
        self.assertIs(joined["data"]["nope"]["result"], False)

        groups = c.api("chat/groups", {"e": ME, "m": "1", "ts": "0"})
        self.assertEqual([x["gid"] for x in groups["data"]], ["g1"])
        self.assertEqual(len(groups["data"][0]["members"]), 2)
        slim = c.api("chat/groups", {"e": ME, "m": "3", "ts": "0"})
        self.assertNotIn("members", slim["data"][0])
        self.assertEqual(c.api("chat/groups", {"e": ME, "m": "1", "ts": str(groups["ts"])})["data"], [])

        for path, keys in (("chat/rename_group", {"id": "g1", "name": "新名字", "e": ME}),
                           ("chat/set_notice", {"id": "g1", "notice": "明天开会 & 带电脑", "e": ME}),
                           ("chat/group_ban", {"gid": "g1", "e": ME, "opt": "0", "val": "1"}),
                           ("chat/group_ban", {"gid": "g1", "e": ME, "opt": "1", "ban": BOB,
                                               "unban": ""}),
                           ("chat/group_setting", {"gid": "g1", "e": ME, "opt": "add", "val": "1"}),
                           ("chat/group_setting", {"gid": "g1", "e": ME, "opt": "internal",
                                                   "val": "0"}),
                           ("chat/add_member", {"e": ME, "id": "g1", "members": "dan@corp.example.com"}),
                           ("chat/remove_member", {"e": ME, "id": "g1", "members": CAROL})):
            self.assertEqual(c.api(path, keys), {"result": True}, path)
        one = c.api("chat/group", {"e": ME, "id": "g1", "m": "2"})["data"]
        self.assertEqual((one["name"], one["notice"], one["notice_email"], one["banned"], one["add"]),
                         ("新名字", "明天开会 & 带电脑", ME, -1, True))
        self.assertEqual([m["banned"] for m in one["members"] if m["email"] == BOB], [True])
        self.assertEqual([m["email"] for m in one["invite"]], ["dan@corp.example.com"])

        # Only the owner dismisses; a member may not.
        self.assertIs(c.api("chat/delete_group", dict(bob_dev, e=BOB, id="g1"), auth=False)["result"],
                      False)
        self.assertEqual(c.api("chat/leave_group", dict(bob_dev, e=BOB, id="g1"), auth=False),
                         {"result": True})
        self.assertEqual(c.api("chat/transfer_group", {"gid": "g1", "to": BOB, "e": ME}),
                         {"result": True})
        self.assertEqual(c.api("chat/group", {"e": ME, "id": "g1", "m": "0"})["data"]["creator"], BOB)
        c.api("chat/create_group", {"e": ME, "id": "g2", "name": "", "members": ""})
        self.assertEqual(c.api("chat/delete_group", {"e": ME, "id": "g2"}), {"result": True})
        after = c.api("chat/groups", {"e": ME, "m": "1", "ts": str(groups["ts"])})["data"]
        self.assertIn({"gid": "g2", "remove": 1}, after)
        self.assertNoProblems()

    def test_handing_the_group_over_lifts_the_new_owners_mute(self):
        c = self.c
        c.api("chat/create_group", {"e": ME, "id": "g1", "name": "交接", "members": BOB})
        bob_dev = {"d": "iosu_bob", "p": "bp", "_LOCALE_": "zh_CN"}
        c.control("POST", "seed", {"device_users": [{"device_id": "iosu_bob", "password": "bp",
                                                     "emails": [BOB]}]})
        c.api("chat/join_groups", dict(bob_dev, e=BOB, ids="g1"), auth=False)
        c.api("chat/group_ban", {"gid": "g1", "e": ME, "opt": "1", "ban": BOB, "unban": ""})

        def bob():
            one = c.api("chat/group", {"e": ME, "id": "g1", "m": "2"})["data"]
            return [(m["banned"], m["is_admin"]) for m in one["members"] if m["email"] == BOB]

        self.assertEqual(bob(), [(True, False)])
        self.assertEqual(c.api("chat/transfer_group", {"gid": "g1", "to": BOB, "e": ME}),
                         {"result": True})
        self.assertEqual(bob(), [(False, True)])
        self.assertNoProblems()

    # ---------------------------------------------------- request recording

    def test_requests_record_decoded_keys(self):
        c = self.c
        c.control("POST", "requests/clear")
        # Literal "+" is a space; %2B is a plus; %26 an ampersand; UTF-8 escapes.
        raw = ("d=%s&p=%s&_LOCALE_=zh_CN&e=a%%2Bb%%40corp.example.com&pid=g1&m=m1%%2Cm2"
               "&s=hello+world+%%26+more+%%E4%%BD%%A0%%E5%%A5%%BD" % (DEVICE, DEVICE_PW))
        c.post_raw("chat/create_history", raw)
        c.post("user/set_profile", {"e": ME, "na": "张 三+李四 & co"})
        recs = c.requests()
        self.assertEqual([r["path"] for r in recs], ["chat/create_history", "user/set_profile"])
        first = recs[0]
        self.assertEqual(first["method"], "POST")
        self.assertEqual(first["content_type"], "application/x-www-form-urlencoded")
        self.assertEqual(first["keys"]["e"], "a+b@corp.example.com")
        self.assertEqual(first["keys"]["m"], "m1,m2")
        self.assertEqual(first["keys"]["s"], "hello world & more 你好")
        self.assertEqual(first["raw"], raw)
        self.assertEqual(recs[1]["keys"]["na"], "张 三+李四 & co")
        self.assertIn("%2B", recs[1]["raw"])
        self.assertEqual(c.api("user/email", {"e": ME})["name"], "张 三+李四 & co")
        # Repeated keys are kept as a list.
        c.post_raw("user/get_mail_status", "d=%s&p=%s&_LOCALE_=zh_CN&e=%s&e=x" % (DEVICE, DEVICE_PW, ME))
        self.assertEqual(c.requests("user/get_mail_status")[0]["keys"]["e"], [ME, "x"])
        c.control("POST", "requests/clear")
        self.assertEqual(c.requests(), [])

    def test_paths_normalised_and_unknown(self):
        c = self.c
        for path in ("user/get_mail_status", "/user/get_mail_status", "//user/get_mail_status"):
            self.assertEqual(c.api(path, {"e": ME})["status"], 1)
        self.assertEqual({r["path"] for r in c.requests()}, {"user/get_mail_status"})
        self.assertEqual(c.post("no/such_path", {})[0], 404)
        status, _, _ = c.request("POST", "user/get_mail_status", b'{"e": 1}', "application/json")
        self.assertEqual(status, 415)

    # ------------------------------------------------------------ behaviours

    def test_behaviors(self):
        c = self.c
        path = "user/get_mail_status"
        c.control("POST", "behavior", {"path": "/" + path, "mode": "fail", "once": True})
        self.assertEqual(c.post(path, {"e": ME})[0], 500)
        self.assertEqual(c.post(path, {"e": ME})[0], 200)  # once: gone again

        c.control("POST", "behavior", {"path": path, "mode": "delay", "seconds": 0.4, "once": True})
        t0 = time.monotonic()
        status, _, body = c.post(path, {"e": ME})
        self.assertGreaterEqual(time.monotonic() - t0, 0.4)
        self.assertEqual(json.loads(body)["status"], 1)

        c.control("POST", "behavior", {"path": path, "mode": "nonjson", "once": True})
        status, ctype, body = c.post(path, {"e": ME})
        self.assertEqual(status, 200)
        with self.assertRaises(ValueError):
            json.loads(body)

        c.control("POST", "behavior", {"path": path, "mode": "html-json", "once": True})
        status, ctype, body = c.post(path, {"e": ME})
        self.assertEqual((ctype, json.loads(body)["status"]), ("text/html", 1))

        c.control("POST", "behavior", {"path": path, "mode": "png", "once": True})
        self.assertEqual(c.post(path, {"e": ME})[1], "image/png")

        c.control("POST", "behavior", {"path": path, "mode": "zlib", "once": True})
        status, ctype, body = c.post(path, {"e": ME})
        self.assertEqual(json.loads(zlib.decompress(body)), {"result": True, "status": 1})

        c.control("POST", "behavior", {"path": path, "mode": "code", "code": 9, "error": "坏了"})
        for _ in range(2):  # not once: stays until cleared
            self.assertEqual(c.api(path, {"e": ME}), {"result": False, "code": 9, "error": "坏了"})
        c.control("POST", "behavior", {"path": "user/get_user", "mode": "code", "code": 9,
                                       "error": "x", "once": True})
        self.assertEqual(c.api("user/get_user", {"e": BOB})["result"], 0)
        self.assertEqual(len(c.control("GET", "behavior")["behaviors"]), 1)
        c.control("POST", "behavior/clear")
        self.assertEqual(c.api(path, {"e": ME})["status"], 1)
        modes = [r.get("behavior") for r in c.requests(path)]
        self.assertEqual(modes[:3], ["fail", None, "delay"])

        status, _, body = c.request("POST", "__control/behavior", b'{"path": "x", "mode": "bogus"}',
                                    "application/json")
        self.assertEqual(status, 400)

    @contextlib.contextmanager
    def raw_get(self, path, timeout=15):
        """GET over a connection of its own, closed afterwards; gives the response unread."""
        host, port = urllib.parse.urlsplit(self.c.base)[1].rsplit(":", 1)
        conn = http.client.HTTPSConnection(host, int(port), context=self.c.ctx, timeout=timeout)
        try:
            keys = {"d": DEVICE, "p": DEVICE_PW, "_LOCALE_": "zh_CN"}
            conn.request("GET", "/" + path + "?" + urllib.parse.urlencode(keys))
            resp = conn.getresponse()
            with resp:
                yield resp
        finally:
            conn.close()

    def test_faulty_transfers(self):
        c = self.c
        path = "app/sys_time"
        whole = json.loads(c.get(path)[2])
        self.assertTrue(whole["result"])

        # drip: the normal answer, one byte at a time.
        c.control("POST", "behavior", {"path": path, "mode": "drip", "interval": 0.02,
                                       "once": True})
        with self.raw_get(path) as resp:
            first = resp.read(1)
            t0 = time.monotonic()
            rest = resp.read()
        body = first + rest
        # The clock starts when the first byte arrives, a little after the server sent it.
        self.assertGreaterEqual(time.monotonic() - t0, 0.02 * (len(body) - 1) * 0.8)
        self.assertEqual(json.loads(body)["result"], True)

        # huge: an exact-size JSON object, declared or chunked.
        for chunked in (False, True):
            c.control("POST", "behavior", {"path": path, "mode": "huge", "bytes": 200003,
                                           "chunked": chunked, "once": True})
            with self.raw_get(path) as resp:
                self.assertEqual(resp.getheader("Content-Length"),
                                 None if chunked else "200003")
                body = resp.read()
            self.assertEqual(len(body), 200003)
            self.assertEqual(json.loads(body)["result"], True)

        # huge by default: far more than anyone holds; the client hangs up early.
        c.control("POST", "behavior", {"path": path, "mode": "huge", "once": True})
        with self.raw_get(path) as resp:
            self.assertEqual(int(resp.getheader("Content-Length")), 1536 * 1024 * 1024)
            self.assertEqual(len(resp.read(100000)), 100000)
        self.assertEqual(json.loads(c.get(path)[2])["result"], True)  # still serving

        # cut: the full length declared, part of the body, then the connection closes.
        c.control("POST", "behavior", {"path": path, "mode": "cut", "bytes": 5, "once": True})
        with self.raw_get(path) as resp:
            with self.assertRaises(http.client.IncompleteRead) as caught:
                resp.read()
        self.assertEqual(len(caught.exception.partial), 5)
        self.assertGreater(caught.exception.expected, 0)

        for bad in ({"mode": "drip", "interval": 0}, {"mode": "huge", "bytes": 3},
                    {"mode": "huge", "chunked": "yes"}, {"mode": "cut", "bytes": -1},
                    {"mode": "fail", "bytes": 10}, {"mode": "delay", "interval": 1}):
            status, _, _ = c.request("POST", "__control/behavior",
                                     json.dumps(dict(bad, path=path)).encode(), "application/json")
            self.assertEqual(status, 400, bad)

    # -------------------------------------------------------------- control

    def test_control_state_seed_reset(self):
        c = self.c
        with self.assertRaises(AssertionError):
            c.control("POST", "seed", {"no_such_key": 1})
        dump = c.control("GET", "state")["state"]
        self.assertIn(ME, dump["mailboxes"])
        # A dump is itself a valid seed.
        c.control("POST", "reset")
        c.control("POST", "seed", dump)
        self.assertEqual(c.api("user/email", {"e": ME})["name"], "Alice")
        c.control("POST", "reset")
        self.assertEqual(c.control("GET", "state")["state"]["mailboxes"], {})
        self.assertEqual(c.api("user/emails", {})["code"], 1001)

    def test_kept_alive_connections_answer_without_delay(self):
        # Clients keep connections alive; a reply held back for the peer's
        # delayed ACK would add ~40 ms to every request of every test.
        ctx = ssl.create_default_context(cafile=self.info["ca_file"])
        for server, path in (("appserver", "app/sys_time"), ("objectstore", "/")):
            conn = http.client.HTTPSConnection("127.0.0.1", self.info[server]["port"],
                                               context=ctx, timeout=15)
            try:
                times = []
                for _ in range(15):
                    t0 = time.monotonic()
                    conn.request("GET", "/" + path.lstrip("/"))
                    conn.getresponse().read()
                    times.append(time.monotonic() - t0)
            finally:
                conn.close()
            self.assertLess(statistics.median(times), 0.02, (server, times))


class ShutdownTest(unittest.TestCase):
    def test_sigterm_and_sigint_exit_cleanly(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with tempfile.TemporaryDirectory(prefix="qbstack-") as tmp:
                proc, info = start_stack(tmp)
                client = StackClient(info)
                self.assertEqual(client.control("GET", "ping")["ok"], True)
                t0 = time.monotonic()
                code = stop_stack(proc, sig)
                self.assertEqual(code, 0, "exit status after %s" % sig.name)
                self.assertLess(time.monotonic() - t0, 5)

    def test_pki_reused_between_runs(self):
        with tempfile.TemporaryDirectory(prefix="qbstack-") as tmp:
            proc, info = start_stack(tmp)
            stop_stack(proc)
            with open(info["ca_file"], "rb") as f:
                ca = f.read()
            proc, info2 = start_stack(tmp)
            try:
                with open(info2["ca_file"], "rb") as f:
                    self.assertEqual(f.read(), ca)
                self.assertEqual(StackClient(info2).control("GET", "ping")["ok"], True)
            finally:
                stop_stack(proc)


if __name__ == "__main__":
    unittest.main()
