#!/usr/bin/python3
"""By hand: what a hostile group member costs the other members' windows.

    /usr/bin/python3 tests/e2e/hostile_group.py --app build/run/app/quillbox [--out DIR] [--keep]

A (孙静静) and B (杨宇) sign in; a third member of "羽函发布小组", signed in with a device user of
its own and never with a client, speaks in the group (so A has it at the top of her list and
opens it), then renames the group at the app server to a name of 30,000 combining accents, sets
a 10 MB notice there, and publishes each command to the group. A probe asks both clients over
AT-SPI for their main window's extents every few milliseconds: the reply comes from the client's
main thread, so the longest wait is the longest stall of its window. It prints the longest stall
of each step and fails a step whose stall passes --max-stall milliseconds, or whose change the
open windows do not follow.

Not run by ctest: its figures depend on the machine's load.
"""

import hashlib
import json
import os
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
import urllib.request
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_scenario import A_ADDRESS, A_PASSWORD, B_ADDRESS, B_PASSWORD, Scenario, main  # noqa: E402
from e2e_session import StepFailed, wait_until  # noqa: E402
from e2e_ui import FreshWindow, find_all, top_levels  # noqa: E402

GROUP_ID = "1f1ab6589a0bc130693de14832d3fd03"
GROUP_NAME = "羽函发布小组"
ATTACKER, ATTACKER_PASSWORD = "wang.jieyu@demo.example.com", "quillbox-hostile-1"
MARKS = 30000
NOTICE_BYTES = 10 * 1024 * 1024
DEFAULT_MAX_STALL_MS = 100


class StallProbe:
    """Asks a client's main thread for its window's extents in a loop and keeps the longest
    answer time."""

    def __init__(self, window):
        self.window = window
        self.longest = 0.0
        self.answers = 0
        self.timeouts = 0
        self._stop = threading.Event()
        self._thread = None

    def __enter__(self):
        component = top_levels(self.window)[0].queryComponent()

        def run():
            while not self._stop.is_set():
                asked = time.monotonic()
                try:
                    component.getExtents(0)
                    self.answers += 1
                except Exception:
                    # No answer within AT-SPI's time-out: the main thread is still busy.
                    self.timeouts += 1
                self.longest = max(self.longest, time.monotonic() - asked)
                time.sleep(0.005)

        self._thread = threading.Thread(target=run, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *_):
        self._stop.set()
        self._thread.join(60)


class HostileGroup(Scenario):
    extra_mailboxes = ((ATTACKER, ATTACKER_PASSWORD),)

    def setup(self):
        super().setup()
        self.wa, self.wb = FreshWindow(self.a), FreshWindow(self.b)
        self.max_stall = float(os.environ.get("QB_HOSTILE_MAX_STALL_MS", DEFAULT_MAX_STALL_MS)) / 1000
        self.stalls = []
        self.deployment = json.load(open(self.service.deployment_file, encoding="utf-8"))
        self.context = ssl.create_default_context(cafile=self.deployment["caFile"])
        self.device = "iosu_" + uuid.uuid4().hex
        self.device_password = uuid.uuid4().hex

    # -- the attacker's side: the app server over HTTPS, the broker with mosquitto_pub ----------
    def api(self, path, keys):
        base = self.service.info["appserver"]["base_url"].rstrip("/")
        body = urllib.parse.urlencode(dict({"d": self.device, "p": self.device_password, "_LOCALE_": "zh_CN"}, **keys))
        request = urllib.request.Request(f"{base}/{path}", data=body.encode(), method="POST",
                                         headers={"Content-Type": "application/x-www-form-urlencoded"})
        with urllib.request.urlopen(request, context=self.context, timeout=120) as reply:
            return json.loads(reply.read())

    def publish(self, topic, envelope):
        secret = self.deployment["brokerPasswordSecret"]
        password = hashlib.sha1((self.server_id + secret).encode()).hexdigest()
        subprocess.run(["mosquitto_pub", "-h", self.deployment["mqttHost"]["production"],
                        "-p", str(self.deployment["mqttPort"]), "--cafile", self.deployment["caFile"],
                        "-u", self.server_id, "-P", password, "-q", "1", "-t", topic, "-s"],
                       input=json.dumps(envelope, ensure_ascii=False).encode(), check=True, timeout=120)

    def envelope(self, service_type, body):
        return {"t": service_type, "mid": uuid.uuid4().hex, "ts": int(time.time() * 1000), "b": body}

    def sign_in_attacker(self):
        self.step("the attacker signs in with a device user of its own")
        user = self.api("user/auth", {"ts": f"{time.time():.1f}", "type": "mac", "name": "Linux",
                                      "cid": uuid.uuid4().hex, "to": "", "push": "apns",
                                      "ver": "1.0.0"})
        if "user" not in user:
            raise StepFailed(self.step_name, f"user/auth: {user}")
        user = user["user"]
        self.server_id = user["_id"]
        added = self.api("user/add_mail", {"ae": ATTACKER, "ap": ATTACKER_PASSWORD, "ev": "0", "fk": "0"})
        if not added.get("result"):
            raise StepFailed(self.step_name, f"user/add_mail: {added}")

    # -- measuring -------------------------------------------------------------------------------
    def measured(self, what, action, settle):
        """Runs action() while both clients are probed, then probes on until settle() holds."""
        self.step(what)
        followed = None
        with StallProbe(self.wa) as a, StallProbe(self.wb) as b:
            action()
            try:
                wait_until(self.step_name, settle, 60)
            except StepFailed as failure:
                followed = failure
            # The commands' work may still be queued behind the change the windows show.
            time.sleep(2)
        self.stalls.append((what, a.longest, b.longest))
        print(f"e2e:   longest stall: A {a.longest * 1000:.0f} ms ({a.answers} answers, {a.timeouts} unanswered), "
              f"B {b.longest * 1000:.0f} ms ({b.answers} answers, {b.timeouts} unanswered)", flush=True)
        self.snapshot()
        if followed is not None:
            raise StepFailed(self.step_name, f"the windows did not follow ({followed})")
        if max(a.longest, b.longest) > self.max_stall:
            raise StepFailed(self.step_name, f"a window stalled {max(a.longest, b.longest) * 1000:.0f} ms")

    def titles(self, window):
        return [n.name for n in window.find_all(role="label") if n.name]

    def scenario(self):
        self.sign_in(self.wa, A_ADDRESS, A_PASSWORD, "A", tick="Remember password")
        self.sign_in(self.wb, B_ADDRESS, B_PASSWORD, "B", tick="Remember password")
        self.sign_in_attacker()
        chat_topic = f"quillbox/group/{GROUP_ID[0]}/{GROUP_ID}/chat"
        sys_topic = f"quillbox/group/{GROUP_ID[0]}/{GROUP_ID}/sys"

        self.step("the attacker speaks in the group; A opens it")
        self.publish(chat_topic, self.envelope(0, {"t": 1, "f": ATTACKER, "tt": 1, "to": GROUP_ID,
                                                   "p": {"c": "hostile e2e hello"}}))
        self.wa.click(lambda: self.wait_conversation_row(self.wa, GROUP_NAME))
        self.wa.wait_for(self.step_name, timeout=30, name="Message history")
        self.snapshot()

        name = "a" + "\u0301" * MARKS

        def rename():
            renamed = self.api("chat/rename_group", {"e": ATTACKER, "id": GROUP_ID, "name": name})
            if renamed.get("result") is not True:
                raise StepFailed(self.step_name, f"chat/rename_group: {renamed}")
            self.publish(sys_topic, self.envelope(1, {"t": 3, "f": ATTACKER, "gid": GROUP_ID, "n": name}))

        # The windows follow the rename: the old name leaves A's title and list.
        self.measured(f"rename to a name of {MARKS} combining marks", rename,
                      lambda: GROUP_NAME not in " ".join(self.titles(self.wa))
                      and self.conversation_row(self.wa, GROUP_NAME) is None)

        self.measured("A opens another chat and the group again", self.reopen,
                      lambda: self.wa.find(name="Message history") is not None)

        # Three bytes a character in UTF-8.
        notice = ("长公告" * (NOTICE_BYTES // 9 + 1))[: NOTICE_BYTES // 3]

        def set_notice():
            self.service.control("seed", {"groups": {GROUP_ID: {"notice": notice, "notice_email": ATTACKER,
                                                     "notice_ts": int(time.time() * 1000)}}})
            self.publish(sys_topic, self.envelope(1, {"t": 5, "f": ATTACKER, "gid": GROUP_ID}))

        # The windows follow the notice: A's sidebar shows its start.
        self.measured(f"a notice of {len(notice.encode()) // 1024 // 1024} MB", set_notice,
                      lambda: any(n.startswith("长公告长公告") for n in self.titles(self.wa)))
        self.measured("A opens another chat and the group again", self.reopen,
                      lambda: self.wa.find(name="Message history") is not None)

        print("e2e: longest stalls (ms):", flush=True)
        for what, a, b in self.stalls:
            print(f"e2e:   {what}: A {a * 1000:.0f}, B {b * 1000:.0f}", flush=True)

    def reopen(self):
        rows = find_all(self.wa.find(name="Conversations"), role="list item")
        other = next(r for r in rows if GROUP_NAME not in r.name and "\u0301" not in r.name)
        self.wa.click(other)
        self.wa.click(lambda: next(r for r in find_all(self.wa.find(name="Conversations"), role="list item")
                                   if GROUP_NAME in r.name or "\u0301" in r.name))

    # -- reading the windows --------------------------------------------------------------------
    def conversation_row(self, window, *texts):
        conversations = window.find(name="Conversations")
        rows = find_all(conversations, role="list item") if conversations is not None else []
        return next((r for r in rows if all(t in r.name for t in texts)), None)

    def wait_conversation_row(self, window, *texts, timeout=30):
        return wait_until(self.step_name, lambda: self.conversation_row(window, *texts), timeout)


if __name__ == "__main__":
    sys.exit(main(HostileGroup, __file__))
