"""The chat recorder of the local service: a broker client that keeps every
chat message published on the one-to-one and group chat topics in the chat
log, as the real server side does, so the chat-log endpoints answer with
them, and clears a conversation's unread count when its owner publishes the
unread-clear command on its own system topic, as the server side does too.
Needs paho-mqtt (Debian's python3-paho-mqtt); nothing else in the stack does.
"""

import json
import ssl
import sys
import threading

from .wire import norm_address

TOPICS = ("quillbox/msg/+/+/+/chat", "quillbox/group/+/+/chat", "quillbox/mail/+/+/sys")
# The system command a client sends when its person has read a conversation.
UNREAD_CLEARED = 2
CLIENT_ID = "quillbox-local-recorder"
USER = "quillbox-recorder"
CONVERSATION_TYPES = (0, 1, 2)


def chat_envelope(topic, payload):
    """The chat message in `payload`, or None when it is not one (not JSON,
    not a chat message, or not matching the topic it came on: a sender can't
    put words into another address's mouth through the log)."""
    try:
        env = json.loads(payload.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return None
    if not isinstance(env, dict) or env.get("t") != 0:
        return None
    b = env.get("b")
    if (not isinstance(env.get("mid"), str) or not env["mid"]
            or isinstance(env.get("ts"), bool) or not isinstance(env.get("ts"), (int, float))
            or not isinstance(b, dict) or not isinstance(b.get("f"), str)
            or not isinstance(b.get("to"), str) or b.get("tt") not in CONVERSATION_TYPES
            or isinstance(b.get("t"), bool) or not isinstance(b.get("t"), int)):
        return None
    parts = topic.split("/")
    if len(parts) == 6 and parts[1] == "msg":
        if (b["tt"] == 1 or norm_address(parts[3]) != norm_address(b["f"])
                or norm_address(parts[4]) != norm_address(b["to"])):
            return None
    elif len(parts) == 5 and parts[1] == "group":
        if b["tt"] != 1 or norm_address(parts[3]) != norm_address(b["to"]):
            return None
    else:
        return None
    return env


def unread_clear(topic, payload):
    """(owner, conversation type, peer id) of the unread-clear command in
    `payload`, or None when it is not one or not the topic owner's own."""
    parts = topic.split("/")
    if len(parts) != 5 or parts[1] != "mail" or parts[4] != "sys":
        return None
    try:
        env = json.loads(payload.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return None
    b = env.get("b") if isinstance(env, dict) else None
    p = b.get("p") if isinstance(b, dict) else None
    if (not isinstance(p, dict) or env.get("t") != 2 or b.get("t") != UNREAD_CLEARED
            or p.get("tt") not in CONVERSATION_TYPES or isinstance(p.get("tt"), bool)
            or not isinstance(p.get("m"), str) or not isinstance(p.get("to"), str) or not p["to"]
            or norm_address(p["m"]) != norm_address(parts[3])):
        return None
    return norm_address(p["m"]), p["tt"], p["to"]


class Recorder:
    def __init__(self, state, host, port, ca_file, password, on_change=None):
        import paho.mqtt.client as mqtt  # only the service needs it

        self.state = state
        self.on_change = on_change
        self.subscribed = threading.Event()
        self.recorded = 0
        self.client = mqtt.Client(client_id=CLIENT_ID, clean_session=False)
        self.client.username_pw_set(USER, password)
        self.client.tls_set(ca_certs=ca_file, cert_reqs=ssl.CERT_REQUIRED)
        self.client.on_connect = self._on_connect
        self.client.on_subscribe = self._on_subscribe
        self.client.on_message = self._on_message
        self.host, self.port = host, port

    def start(self, timeout=15):
        self.client.connect_async(self.host, self.port, keepalive=60)
        self.client.loop_start()
        if not self.subscribed.wait(timeout):
            self.stop()
            raise RuntimeError("the recorder could not subscribe within %d s" % timeout)

    def stop(self):
        self.client.disconnect()
        self.client.loop_stop()

    def _on_connect(self, client, userdata, flags, rc):
        if rc != 0:
            print("recorder: broker refused the connection (%d)" % rc, file=sys.stderr)
            return
        client.subscribe([(t, 1) for t in TOPICS])

    def _on_subscribe(self, client, userdata, mid, granted):
        self.subscribed.set()

    def _on_message(self, client, userdata, message):
        if message.topic.endswith("/sys"):
            self._on_system(message)
            return
        env = chat_envelope(message.topic, message.payload)
        if env is None:
            print("recorder: ignored a payload on %s that is not a chat message"
                  % message.topic, file=sys.stderr)
            return
        with self.state.lock:
            if env["mid"] in self.state.messages:
                return  # a redelivery
            self.state.deliver_message(env)
            self.recorded += 1
        if self.on_change is not None:
            self.on_change()

    def _on_system(self, message):
        # Other system commands (client states, notices) are not the service's business.
        cleared = unread_clear(message.topic, message.payload)
        if cleared is None:
            return
        with self.state.lock:
            conv = self.state.conversation(*cleared)
            if conv is None or not conv.get("unread"):
                return
            conv["unread"] = 0
            conv["mts"] = self.state.tick()
        if self.on_change is not None:
            self.on_change()
