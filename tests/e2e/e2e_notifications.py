#!/usr/bin/python3
"""A desktop notification server for the end-to-end run: org.freedesktop.Notifications on the
run's private session bus, with KDE's inline reply, that shows nothing and records what it is
asked.

Run as a program it serves until it is ended; every call it answers is one JSON line in the
record file ({"call": "Notify", "id": 1, "summary": ..., "body": ..., "actions": [...],
"hints": {...}} or {"call": "CloseNotification", "id": 1}). A person's answer typed into a
notification is played by the method Reply(id, text) of the interface org.quillbox.e2e.Notifications
on the same object: the server emits NotificationReplied(id, text) as the real one would (a
client matches the signal by its sender, the owner of the well-known name, so nobody else can
send it).

    /usr/bin/python3 e2e_notifications.py --record FILE

Imported, NotificationServer starts it, reads the record and replies.
"""

import argparse
import json
import os
import signal
import sys

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
CONTROL = "org.quillbox.e2e.Notifications"
CAPABILITIES = ["actions", "body", "inline-reply", "persistence"]

INTROSPECTION = f"""
<node>
  <interface name="{NAME}">
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="Notify">
      <arg direction="in" type="s" name="app_name"/>
      <arg direction="in" type="u" name="replaces_id"/>
      <arg direction="in" type="s" name="app_icon"/>
      <arg direction="in" type="s" name="summary"/>
      <arg direction="in" type="s" name="body"/>
      <arg direction="in" type="as" name="actions"/>
      <arg direction="in" type="a{{sv}}" name="hints"/>
      <arg direction="in" type="i" name="expire_timeout"/>
      <arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u" name="id"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationReplied"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="{CONTROL}">
    <method name="Reply"><arg direction="in" type="u"/><arg direction="in" type="s"/></method>
  </interface>
</node>
"""

# Closed by a call of CloseNotification (the protocol's reason 3).
CLOSED_BY_CALL = 3


class Server:
    def __init__(self, record_path):
        self.record_path = record_path
        self.next_id = 1
        self.shown = set()
        self.connection = None

    def record(self, entry):
        with open(self.record_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def emit(self, signal_name, signature, values):
        self.connection.emit_signal(None, PATH, NAME, signal_name, GLib.Variant(signature, values))

    def on_call(self, connection, _sender, _path, interface, method, parameters, invocation):
        args = parameters.unpack()
        if interface == CONTROL and method == "Reply":
            number, text = args
            if number not in self.shown:
                invocation.return_dbus_error(f"{CONTROL}.Unknown", f"no notification {number} is shown")
                return
            self.record({"call": "Reply", "id": number, "text": text})
            self.emit("NotificationReplied", "(us)", (number, text))
            invocation.return_value(None)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (CAPABILITIES,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("quillbox-e2e", "Quillbox", "1", "1.2")))
        elif method == "Notify":
            app_name, replaces, icon, summary, body, actions, hints, expiry = args
            number = replaces if replaces in self.shown else self.next_id
            if number == self.next_id:
                self.next_id += 1
            self.shown.add(number)
            # Pictures are only noted: the record stays readable.
            kept = {key: ("<image>" if key in ("image-data", "image_data", "icon_data") else value)
                    for key, value in hints.items()}
            self.record({"call": "Notify", "id": number, "app": app_name, "icon": icon, "summary": summary,
                         "body": body, "actions": actions, "hints": kept, "expire_timeout": expiry})
            invocation.return_value(GLib.Variant("(u)", (number,)))
        elif method == "CloseNotification":
            (number,) = args
            self.record({"call": "CloseNotification", "id": number})
            if number in self.shown:
                self.shown.discard(number)
                self.emit("NotificationClosed", "(uu)", (number, CLOSED_BY_CALL))
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def serve(self):
        loop = GLib.MainLoop()
        info = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)

        def on_bus(connection, _name):
            self.connection = connection
            for interface in info.interfaces:
                connection.register_object(PATH, interface, self.on_call, None, None)

        def on_name_lost(_connection, _name):
            print(f"e2e_notifications: could not own {NAME}", file=sys.stderr, flush=True)
            loop.quit()

        Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus, None, on_name_lost)
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
        loop.run()


class NotificationServer:
    """The server as the scenario sees it: started among the run's processes, its record read."""

    def __init__(self, procs, work):
        self.procs = procs
        self.record_path = os.path.join(work, "notifications.jsonl")
        self.child = None

    def start(self, step, wait_until):
        open(self.record_path, "w").close()
        self.child = self.procs.start("notifications", ["/usr/bin/python3", os.path.abspath(__file__),
                                                        "--record", self.record_path])
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

        def owned():
            if self.child.poll() is not None:
                raise RuntimeError(f"the notification server ended with {self.child.returncode}")
            reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", GLib.Variant("(s)", (NAME,)), None,
                                  Gio.DBusCallFlags.NONE, 5000, None)
            return reply.unpack()[0]

        wait_until(step, owned, 30)

    def entries(self, call=None):
        with open(self.record_path, encoding="utf-8") as f:
            found = [json.loads(line) for line in f if line.strip()]
        return [entry for entry in found if call is None or entry["call"] == call]

    def reply(self, number, text):
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.call_sync(NAME, PATH, CONTROL, "Reply", GLib.Variant("(us)", (number, text)), None,
                      Gio.DBusCallFlags.NONE, 5000, None)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--record", required=True, help="file the calls are appended to, one JSON object a line")
    args = parser.parse_args()
    Server(args.record).serve()
    return 0


if __name__ == "__main__":
    sys.exit(main())
