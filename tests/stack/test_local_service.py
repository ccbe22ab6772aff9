"""Self-test of the local service (run_local_service.py): app server, object
store and a real mosquitto with TLS, its state kept in a folder across
restarts, the demo company and the mailbox command.
"""

import hashlib
import json
import os
import selectors
import signal
import socket
import socketserver
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from test_stack import RUN_SERVICE, StackClient, start_stack, stop_stack

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import run_local_service  # noqa: E402
from quillbox_stack import demo  # noqa: E402
from quillbox_stack.broker import broker_password  # noqa: E402
from quillbox_stack.recorder import chat_envelope, unread_clear  # noqa: E402
from quillbox_stack.service import broker_acl  # noqa: E402
from quillbox_stack.state import State  # noqa: E402

GEN_DEMO = os.path.join(HERE, "gen_demo_company.py")
MOSQUITTO_PUB = "/usr/bin/mosquitto_pub"
MOSQUITTO_SUB = "/usr/bin/mosquitto_sub"
DEADLINE = 15.0

AUTH_KEYS = {"ts": "1700000000.5", "type": "mac", "name": "Linux", "cid": "c" * 32, "to": "",
             "push": "apns", "ver": "1.0.0"}


def start_service(folder, extra=()):
    return start_stack(folder, extra, broker=True)


def wait_until(predicate, what, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for %s" % what)
        time.sleep(0.05)


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A child that ended but was not reaped yet counts as gone.
    try:
        with open("/proc/%d/stat" % pid, "r") as f:
            return f.read().split(") ", 1)[1][:1] != "Z"
    except OSError:
        return False


class ServiceCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="qb-service-")
        self.folder = self.tmp.name
        os.chmod(self.folder, 0o755)  # the broker's user enters it
        self.proc = None
        self.broker_pids = []

    def tearDown(self):
        if self.proc is not None:
            stop_stack(self.proc)
        # A service that had to be killed leaves its broker: end that one.
        for pid in self.broker_pids:
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    ours = self.folder.encode() in f.read()
            except OSError:
                continue
            if ours and pid_alive(pid):
                os.kill(pid, signal.SIGKILL)
        self.tmp.cleanup()

    def start(self, *extra):
        self.proc, self.info = start_service(self.folder, extra)
        self.broker_pids.append(self.info["mqtt"]["pid"])
        self.c = StackClient(self.info)
        with open(self.info["deployment_file"], "r", encoding="utf-8") as f:
            self.deployment = json.load(f)
        return self.info

    def stop(self):
        code = stop_stack(self.proc)
        self.proc = None
        return code

    def auth(self, device, password):
        keys = dict(AUTH_KEYS, d=device, p=password)
        return self.c.api("user/auth", keys, auth=False)["user"]

    def call(self, device, password, path, keys):
        return self.c.api(path, dict({"d": device, "p": password, "_LOCALE_": "zh_CN"}, **keys),
                          auth=False)

    def mqtt(self, tool, user, password, *args, input=b""):
        d = self.deployment
        return subprocess.run([tool, "-h", d["mqttHost"]["production"], "-p", str(d["mqttPort"]),
                               "--cafile", d["caFile"], "-u", user, "-P", password, "-q", "1",
                               *args], input=input, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=DEADLINE)

    def await_account(self, user, password):
        """The broker takes new device users before the request that made
        them is answered: the account works at once."""
        done = self.mqtt(MOSQUITTO_PUB, user, password, "-t", "quillbox/broadcast/x.test",
                         "-m", "hi")
        self.assertEqual(done.returncode, 0, done.stderr.decode("utf-8", "replace"))

    def state(self):
        status, _, body = self.c.request("GET", "__control/state")
        self.assertEqual(status, 200)
        return json.loads(body)["state"]


class BindServerTest(unittest.TestCase):
    """A port taken between choosing it and binding it."""

    def setUp(self):
        self.holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.holder.bind(("127.0.0.1", 0))
        self.holder.listen(1)
        self.taken = self.holder.getsockname()[1]

    def tearDown(self):
        self.holder.close()

    def test_a_chosen_port_gives_way_and_an_asked_for_one_fails(self):
        server = run_local_service.bind_server(socketserver.TCPServer, "127.0.0.1", self.taken,
                                               True, socketserver.BaseRequestHandler)
        try:
            self.assertNotEqual(server.server_address[1], self.taken)
            self.assertNotEqual(server.server_address[1], 0)
        finally:
            server.server_close()
        with self.assertRaises(OSError):
            run_local_service.bind_server(socketserver.TCPServer, "127.0.0.1", self.taken,
                                          False, socketserver.BaseRequestHandler)


class BrokerPasswordTest(unittest.TestCase):
    def test_sha1_of_name_and_text(self):
        self.assertEqual(broker_password("5f0c", "0123456789abcdef"),
                         hashlib.sha1(b"5f0c0123456789abcdef").hexdigest())
        self.assertEqual(broker_password("abc", ""), "a9993e364706816aba3e25717850c26c9cd0d89d")


class BrokerAclTest(unittest.TestCase):
    def test_rules_follow_addresses_and_groups(self):
        state = State()
        state.seed({
            "device_users": [{"device_id": "d1", "password": "p", "_id": "srv1",
                              "emails": ["Alice@X.test"]}],
            "groups": {
                "g-open": {"creator": "alice@x.test", "name": "open",
                           "members": [{"email": "alice@x.test"}, {"email": "bob@x.test"}]},
                "g-gone": {"creator": "alice@x.test", "name": "gone",
                           "members": [{"email": "alice@x.test"}]},
                "g-other": {"creator": "bob@x.test", "name": "other",
                            "members": [{"email": "bob@x.test"}]},
            }})
        state.groups["g-gone"].update(dissolved=True, members=[])
        state.groups["g-left"] = dict(state.groups["g-other"], gid="g-left",
                                      gone={"alice@x.test": 5})
        rules = broker_acl(state).splitlines()
        mine = rules[rules.index("user srv1") + 1:]
        self.assertIn("topic write quillbox/msg/a/alice@x.test/+/chat", mine)
        self.assertIn("topic write quillbox/group/g/g-open/chat", mine)
        self.assertIn("topic write quillbox/group/g/g-open/sys", mine)
        # The owner of a dissolved group still announces the dismissal on its system topic,
        # but nobody chats there any more.
        self.assertIn("topic write quillbox/group/g/g-gone/sys", mine)
        self.assertNotIn("topic write quillbox/group/g/g-gone/chat", mine)
        self.assertFalse([r for r in mine if "g-other" in r])
        # Who left announces it on the group's system topic after the server agreed, and
        # chats there no more.
        self.assertIn("topic write quillbox/group/g/g-left/sys", mine)
        self.assertNotIn("topic write quillbox/group/g/g-left/chat", mine)


def chat(mid, sender, to, text, tt=0, ts=1760000000123):
    return {"t": 0, "mid": mid, "ts": ts,
            "b": {"t": 1, "f": sender, "tt": tt, "to": to, "p": {"c": text}}}


class ChatEnvelopeTest(unittest.TestCase):
    def test_only_chat_messages_matching_their_topic(self):
        a, b = "a@x.test", "b@x.test"
        own = "quillbox/msg/a/%s/%s/chat" % (a, b)
        group = "quillbox/group/g/g123/chat"
        good = chat("m1", a, b, "hi")
        cases = [
            (own, good, True),
            (own, chat("m1", "A@x.test", b, "hi"), True),       # addresses compare normalised
            (group, chat("m2", a, "g123", "all", tt=1), True),
            (own, chat("m1", b, a, "forged"), False),           # someone else's words
            (own, chat("m1", a, "c@x.test", "elsewhere"), False),
            (own, chat("m1", a, b, "group type", tt=1), False),
            (group, chat("m2", a, "g999", "other group", tt=1), False),
            (group, chat("m2", a, "g123", "not group", tt=0), False),
            (own, dict(good, t=2), False),                       # a system message
            (own, dict(good, mid=""), False),
            (own, dict(good, ts="1"), False),
            (own, dict(good, b=[]), False),
            (own, [good], False),
            ("quillbox/mail/a/%s/sys" % a, good, False),
        ]
        for topic, env, kept in cases:
            with self.subTest(topic=topic, env=env):
                got = chat_envelope(topic, json.dumps(env).encode("utf-8"))
                self.assertEqual(got is not None, kept)
        for raw in (b"", b"not json", b"\xff\xfe", b"{\"t\": 0"):
            self.assertIsNone(chat_envelope(own, raw))


def read_clear(owner, peer, tt=0):
    return {"t": 2, "mid": "s1", "ts": 1760000000123,
            "b": {"t": 2, "p": {"m": owner, "tt": tt, "to": peer}}}


class UnreadClearTest(unittest.TestCase):
    def test_only_the_owners_own_unread_clear(self):
        a, b = "a@x.test", "b@x.test"
        own = "quillbox/mail/a/%s/sys" % a
        good = read_clear(a, b)
        cases = [
            (own, good, (a, 0, b)),
            (own, read_clear("A@x.test", "g1", tt=1), (a, 1, "g1")),  # addresses compare normalised
            ("quillbox/mail/b/%s/sys" % b, good, None),            # someone else's counts
            (own, dict(good, t=0), None),                          # a chat envelope
            (own, dict(good, b={"t": 1, "p": good["b"]["p"]}), None),  # a client state
            (own, read_clear(a, ""), None),
            (own, read_clear(a, b, tt=True), None),
            (own, read_clear(a, b, tt=7), None),
            (own, dict(good, b=[]), None),
            ("quillbox/msg/a/%s/%s/chat" % (a, b), good, None),
        ]
        for topic, env, expected in cases:
            with self.subTest(topic=topic, env=env):
                self.assertEqual(unread_clear(topic, json.dumps(env).encode("utf-8")), expected)
        for raw in (b"", b"not json", b"\xff\xfe", b"[1]"):
            self.assertIsNone(unread_clear(own, raw))


class RecallDeliveryTest(unittest.TestCase):
    def test_a_recall_is_no_unread_message_and_replaces_only_the_last_line(self):
        a, b = "a@x.test", "b@x.test"

        def message(mid, t=1, p=None):
            return {"t": 0, "mid": mid, "ts": 1700000000000 + len(mid),
                    "b": {"t": t, "f": a, "to": b, "tt": 0, "p": p if p is not None else {"c": mid}}}

        def recall(mid, rid):
            return message(mid, t=15, p={"rid": rid})

        cases = [
            # (what is delivered, B's last line (type, mid, text), B's unread count)
            ([message("m1"), message("m2"), recall("r1", "m1")], (1, "m2", "m2"), 2),
            ([message("m1"), message("m2"), recall("r2", "m2")], (15, "r2", "m2"), 2),
            ([message("m1"), recall("r0", "")], (1, "m1", "m1"), 1),
            ([message("m1"), recall("r9", "no-such-id")], (1, "m1", "m1"), 1),
        ]
        for delivered, last, unread in cases:
            with self.subTest(delivered=[env["mid"] for env in delivered]):
                state = State()
                for env in delivered:
                    state.deliver_message(env)
                conv = state.conversation(b, 0, a)
                self.assertEqual((conv["last_type"], conv["last_mid"], conv["last_message"]), last)
                self.assertEqual(conv["unread"], unread)
                self.assertEqual(state.conversation(a, 0, b)["last_mid"], last[1])
                self.assertEqual(state.conversation(a, 0, b)["unread"], 0)


class DemoCompanyTest(unittest.TestCase):
    def test_committed_seed_is_the_generators_output(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "demo.json")
            subprocess.run([sys.executable, GEN_DEMO, "--out", out], check=True, timeout=60)
            with open(out, "rb") as a, open(os.path.join(HERE, "demo_company.json"), "rb") as b:
                self.assertEqual(a.read(), b.read(), "run gen_demo_company.py and commit")

    def test_people_branches_and_groups(self):
        seed = demo.generate()
        d = seed["directory"]
        addresses = [u["e"] for u in d["users"]]
        self.assertEqual(len(addresses), 300)
        self.assertEqual(len(set(addresses)), 300)
        names = [u["n"] for u in d["users"]]
        self.assertTrue(any(" " in n for n in names), "Latin names")
        self.assertTrue(any("\u4e00" <= n[0] <= "\u9fff" for n in names), "Chinese names")
        self.assertTrue(all(a == a.lower() and a.isascii() for a in addresses))
        branch_ids = {b["i"] for b in d["deps"]}
        self.assertTrue(all(b["p"] == "0" or b["p"] in branch_ids for b in d["deps"]))
        self.assertTrue(all(r["b"] in branch_ids for r in d["rels"]))
        self.assertGreaterEqual(len(seed["groups"]), 3)
        for gid, g in seed["groups"].items():
            self.assertRegex(gid, "^[0-9a-f]{32}$")
            members = [m["email"] for m in g["members"]]
            self.assertIn(g["creator"], members)
            self.assertTrue(set(members) <= set(addresses))


class LocalServiceTest(ServiceCase):
    def test_deployment_file_and_private_files(self):
        info = self.start("--demo")
        d = self.deployment
        self.assertEqual(d["apiHost"], {"production": "127.0.0.1:%d" % info["appserver"]["port"],
                                        "test": "127.0.0.1:%d" % info["appserver"]["port"]})
        self.assertEqual(d["mqttHost"], {"production": "127.0.0.1", "test": "127.0.0.1"})
        self.assertEqual(d["mqttPort"], info["mqtt"]["port"])
        self.assertEqual(d["caFile"], info["ca_file"])
        self.assertEqual(len(d["brokerPasswordSecret"]), 16)
        self.assertEqual(set(d["objectStore"]),
                         {"endpoint", "bucket", "publicBaseUrl", "accessKeyId", "accessKeySecret"})
        self.assertEqual(d["objectStore"]["endpoint"], info["objectstore"]["endpoint"])
        self.assertIn("@", d["helperAddress"])
        self.assertIn("@", d["appPeerAddress"])
        # The sign-on pages: the deployment has the public half, the private half stays here.
        self.assertIn("BEGIN PUBLIC KEY", d["signOnPublicKey"])
        self.assertEqual(d["webMailSignOnHost"], d["apiHost"]["production"])
        self.assertEqual(d["oaSignOnHost"], d["apiHost"]["production"])
        self.assertTrue(d["corporateDomain"])
        for name in ("deployment.json", "broker-secret", "state.sqlite", "objectstore-keys.json",
                     "ca-key.pem", "signon-key.pem"):
            mode = stat.S_IMODE(os.stat(os.path.join(self.folder, name)).st_mode)
            self.assertEqual(mode, 0o600, name)
        # The demo company is in the state.
        state = self.state()
        self.assertEqual(len(state["directory"]["users"]), 300)
        self.assertEqual(set(state["groups"]), set(demo.generate()["groups"]))

    def test_sigterm_stops_broker_and_servers(self):
        info = self.start()
        broker_pid = info["mqtt"]["pid"]
        self.assertTrue(pid_alive(broker_pid))
        self.assertEqual(self.stop(), 0)
        wait_until(lambda: not pid_alive(broker_pid), "mosquitto to stop")
        self.assertFalse(os.path.exists(os.path.join(self.folder, "service.json")))

    def test_sigint_stops_too(self):
        info = self.start()
        broker_pid = info["mqtt"]["pid"]
        self.assertEqual(stop_stack(self.proc, sig=signal.SIGINT), 0)
        self.proc = None
        wait_until(lambda: not pid_alive(broker_pid), "mosquitto to stop")

    def test_new_device_user_gets_its_broker_account(self):
        self.start()
        user = self.auth("iosu_" + "1" * 32, "pw-1")
        password = broker_password(user["_id"], self.deployment["brokerPasswordSecret"])
        topic = "quillbox/mail/n/nobody@x.test/push"
        self.await_account(user["_id"], password)
        refused = self.mqtt(MOSQUITTO_PUB, user["_id"], password + "x", "-t", topic, "-m", "hi")
        self.assertNotEqual(refused.returncode, 0)
        unknown = self.mqtt(MOSQUITTO_PUB, "nobody", password, "-t", topic, "-m", "hi")
        self.assertNotEqual(unknown.returncode, 0)

    def test_restart_keeps_users_mailboxes_groups_and_ports(self):
        self.start("--demo")
        device, pw = "iosu_" + "2" * 32, "pw-2"
        user = self.auth(device, pw)
        me = "sun.jingjing@demo.example.com"
        self.assertTrue(self.call(device, pw, "user/add_mail", {"ae": me, "ap": "mail-pw",
                                                                "ev": "0", "fk": "0"})["result"])
        gid = next(iter(demo.generate()["groups"]))
        renamed = self.call(device, pw, "chat/rename_group",
                            {"e": demo.generate()["groups"][gid]["creator"], "id": gid,
                             "name": "改过的名字"})
        first_ports = (self.info["appserver"]["port"], self.info["mqtt"]["port"])
        first_sign_on_key = self.deployment["signOnPublicKey"]
        before = self.state()
        self.assertEqual(self.stop(), 0)

        self.start("--demo")
        after = self.state()
        emails = self.call(device, pw, "user/emails", {})["emails"]
        self.assertEqual([(e["email"], e["passwd"]) for e in emails], [(me, "mail-pw")])
        self.assertEqual([u["_id"] for u in after["device_users"]], [user["_id"]])
        self.assertEqual(after["mailboxes"], before["mailboxes"])
        self.assertEqual(after["groups"], before["groups"])
        self.assertIs(renamed["result"], True)
        # The demo seed is merged once: a restart with --demo keeps changes.
        self.assertEqual(after["groups"][gid]["name"], "改过的名字")
        self.assertEqual((self.info["appserver"]["port"], self.info["mqtt"]["port"]), first_ports)
        # A client's deployment file stays good: the sign-on key is the folder's.
        self.assertEqual(self.deployment["signOnPublicKey"], first_sign_on_key)
        # The kept device user still reaches the restarted broker.
        password = broker_password(user["_id"], self.deployment["brokerPasswordSecret"])
        ok = self.mqtt(MOSQUITTO_PUB, user["_id"], password, "-t", "quillbox/broadcast/x",
                       "-m", "1")
        self.assertEqual(ok.returncode, 0, ok.stderr)

    def first_message(self, sub_user, sub_password, ready, publishes):
        """Subscribes to everything; once `ready` ((user, password, topic))
        comes through, publishes `publishes` ((user, password, topic, payload)
        each, in order) and returns the first message after "ready" as
        "topic payload"."""
        sub = subprocess.Popen(
            [MOSQUITTO_SUB, "-h", "127.0.0.1", "-p", str(self.deployment["mqttPort"]),
             "--cafile", self.deployment["caFile"], "-u", sub_user, "-P", sub_password,
             "-q", "1", "-t", "quillbox/#", "-v", "-W", str(int(DEADLINE))],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        sel = selectors.DefaultSelector()
        sel.register(sub.stdout, selectors.EVENT_READ)
        lines = []

        def read_line():
            buf = b""
            while sel.select(timeout=0.2):
                ch = os.read(sub.stdout.fileno(), 1)
                if not ch or ch == b"\n":
                    return buf.decode("utf-8")
                buf += ch
            return None

        try:
            def subscribed():
                self.mqtt(MOSQUITTO_PUB, ready[0], ready[1], "-t", ready[2], "-m", "ready")
                line = read_line()
                return line is not None and line.endswith(" ready")
            wait_until(subscribed, "the subscriber")
            while read_line() is not None:  # "ready" sent more than once
                pass
            for user, password, topic, payload in publishes:
                done = self.mqtt(MOSQUITTO_PUB, user, password, "-t", topic, "-m", payload)
                self.assertEqual(done.returncode, 0, done.stderr)
            wait_until(lambda: lines.append(read_line()) or lines[-1], "a message")
            return lines[-1]
        finally:
            sel.close()
            sub.kill()
            sub.communicate()

    def test_device_user_publishes_only_as_its_addresses_and_in_its_groups(self):
        self.start("--demo")
        seed = demo.generate()
        groups = list(seed["groups"].items())
        gid, group = groups[1]
        me = group["creator"]
        other_gid = next(g for g, v in groups if me not in [m["email"] for m in v["members"]])
        secret = self.deployment["brokerPasswordSecret"]
        a = self.auth("iosu_" + "a" * 32, "pw-a")
        self.call("iosu_" + "a" * 32, "pw-a", "user/add_mail", {"ae": me, "ap": "x", "ev": "0",
                                                              "fk": "0"})
        b = self.auth("iosu_" + "b" * 32, "pw-b")
        a_pw, b_pw = broker_password(a["_id"], secret), broker_password(b["_id"], secret)
        self.await_account(a["_id"], a_pw)
        self.await_account(b["_id"], b_pw)
        bob = "bob@demo.example.com"
        own = "quillbox/msg/%s/%s/%s/chat" % (me[0], me, bob)
        as_bob = "quillbox/msg/b/%s/%s/chat" % (bob, me)
        foreign_group = "quillbox/group/%s/%s/chat" % (other_gid[0], other_gid)
        my_group = "quillbox/group/%s/%s/chat" % (gid[0], gid)
        # Someone else's address and a group it is not in are dropped; its own
        # chat topic and its group go through.
        ready = (b["_id"], b_pw, "quillbox/mail/r/ready@x.test/sys")
        got = self.first_message(b["_id"], b_pw, ready, [(a["_id"], a_pw, as_bob, "forged"),
                                                   (a["_id"], a_pw, foreign_group, "intruder"),
                                                   (a["_id"], a_pw, own, "mine")])
        self.assertEqual(got, own + " mine")
        got = self.first_message(b["_id"], b_pw, ready,
                                 [(a["_id"], a_pw, foreign_group, "intruder"),
                                  (a["_id"], a_pw, my_group, "ours")])
        self.assertEqual(got, my_group + " ours")

    def test_recorder_keeps_published_chat_messages_in_the_chat_log(self):
        self.start()
        secret = self.deployment["brokerPasswordSecret"]
        da, db = "iosu_" + "c" * 32, "iosu_" + "d" * 32
        me, peer = "me@local.test", "peer@local.test"
        a = self.auth(da, "pw-a")
        self.auth(db, "pw-b")
        self.call(da, "pw-a", "user/add_mail", {"ae": me, "ap": "x", "ev": "0", "fk": "0"})
        self.call(db, "pw-b", "user/add_mail", {"ae": peer, "ap": "x", "ev": "0", "fk": "0"})
        a_pw = broker_password(a["_id"], secret)
        self.await_account(a["_id"], a_pw)
        topic = "quillbox/msg/m/%s/%s/chat" % (me, peer)
        for payload in (b"not json", json.dumps(chat("f" * 32, peer, me, "forged")).encode(),
                        json.dumps(chat("a" * 32, me, peer, "你好 there")).encode()):
            sent = self.mqtt(MOSQUITTO_PUB, a["_id"], a_pw, "-t", topic, "-s", input=payload)
            self.assertEqual(sent.returncode, 0, sent.stderr)

        def log():
            reply = self.call(db, "pw-b", "chat/fetch_chat_log",
                              {"e": peer, "type": "0", "pid": me, "msg_max_ts": "99999999999999",
                               "msg_count": "20", "msg_ts_order": "1"})
            return reply["data"]
        got = wait_until(log, "the message in the chat log")
        self.assertEqual([m["mid"] for m in got], ["a" * 32])
        self.assertEqual(got[0]["b"]["p"]["c"], "你好 there")
        convs = {c["peer_id"]: c for c in self.state()["conversations"][peer]}
        self.assertEqual(convs[me]["unread"], 1)
        # Kept across a restart, like everything else.
        self.assertEqual(self.stop(), 0)
        self.start()
        self.assertEqual([m["mid"] for m in log()], ["a" * 32])
        convs = {c["peer_id"]: c for c in self.state()["conversations"][peer]}
        self.assertEqual((convs[me]["unread"], convs[me]["last_message"]), (1, "你好 there"))
        # The peer reads it: its client publishes the unread-clear on its own system topic.
        sent = self.mqtt(MOSQUITTO_PUB, a["_id"], a_pw, "-t", "quillbox/mail/p/%s/sys" % peer, "-s",
                         input=json.dumps(read_clear(peer, me)).encode())
        self.assertEqual(sent.returncode, 0, sent.stderr)

        def unread():
            convs = {c["peer_id"]: c for c in self.state()["conversations"][peer]}
            return convs[me]["unread"] == 0
        wait_until(unread, "the unread count cleared")

    def test_killed_run_leaves_no_broker_behind_the_next_one(self):
        info = self.start()
        stale = info["mqtt"]["pid"]
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()
        self.proc = None
        self.assertTrue(pid_alive(stale))
        info = self.start()
        wait_until(lambda: not pid_alive(stale), "the stale mosquitto to stop")
        self.assertNotEqual(info["mqtt"]["pid"], stale)

    def test_broker_that_cannot_start_ends_the_run_with_an_error(self):
        with socket.socket() as busy:
            busy.bind(("127.0.0.1", 0))
            busy.listen(1)
            port = busy.getsockname()[1]
            done = subprocess.run([sys.executable, RUN_SERVICE, "--dir", self.folder,
                                   "--mqtt-port", str(port)], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=DEADLINE * 2)
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"cannot start", done.stderr)
        self.assertEqual(done.stdout, b"")
        self.assertFalse(os.path.exists(os.path.join(self.folder, "service.json")))

    def test_bad_seed_file_is_refused_and_nothing_is_lost(self):
        self.start()
        device = "iosu_" + "e" * 32
        self.auth(device, "pw-e")
        self.assertEqual(self.stop(), 0)
        bad = os.path.join(self.folder, "bad-seed.json")
        with open(bad, "w", encoding="utf-8") as f:
            f.write('{"groups": [1, 2]}')
        done = subprocess.run([sys.executable, RUN_SERVICE, "--dir", self.folder, "--seed", bad],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=DEADLINE * 2)
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"groups", done.stderr)
        self.start()
        self.assertEqual([u["device_id"] for u in self.state()["device_users"]], [device])

    def run_add_mailbox(self, address, password, *extra):
        return subprocess.run([sys.executable, RUN_SERVICE, "--dir", self.folder, "add-mailbox",
                               address, "--password-stdin", *extra],
                              input=(password + "\n").encode("utf-8"), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=DEADLINE)

    def test_add_mailbox_while_stopped_and_while_running(self):
        done = self.run_add_mailbox("Zoe@Demo.Example.com", "zoe pw", "--name", "Zoe")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.start()
        self.assertEqual(self.state()["mailboxes"]["zoe@demo.example.com"]["password"], "zoe pw")
        done = self.run_add_mailbox("yan@demo.example.com", "yan pw")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.state()["mailboxes"]["yan@demo.example.com"]["status"], 1)
        bad = self.run_add_mailbox("no-at-sign", "x")
        self.assertNotEqual(bad.returncode, 0)


if __name__ == "__main__":
    unittest.main()
