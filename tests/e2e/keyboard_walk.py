#!/usr/bin/python3
"""By hand: a keyboard-only walk read over the accessibility bus, as a screen-reader user goes.

    [QB_WALK_LANGUAGE=zh_CN] [QB_WALK_SPEECH=1] \
        /usr/bin/python3 tests/e2e/keyboard_walk.py --app build/run/app/quillbox [--out DIR] [--keep]

A (孙静静) signs in with the keys alone and ticks "Remember password", B (杨宇) "Sign in
automatically". A group
of theirs (A its owner, B and a colleague members) waits at the app server. A finds it with the
search and opens it with Return, B too. A reaches the group settings with Tab and switches each
setting with Space or with the switch's accessible action, and B's client follows each one (B
cannot speak, cannot add members, keeps the group's new rights). A opens B's member card from the
sidebar with Return and closes it with Escape; picks B's message with the arrows, opens its menu
with Shift+F10, goes to "Multi-select" and forwards from the bar with Tab and Return, never
reaching the input the bar covers; opens "Check for Updates…" from the application menu and
closes the update window with Escape. A quits and starts again: the remembered password signs
her in with Return.

Every focus move is read from AT-SPI's focus events (what a screen reader hears); QB_WALK_SPEECH=1
runs Orca beside A (Debian's `orca`) and writes what it would have said to OUT/speech-A.txt.
Names come from the client's string tables of the language asked for.

Not run by ctest: it walks every item by hand and takes a few minutes.
"""

import json
import os
import re
import sqlite3
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_scenario  # noqa: E402
from e2e_scenario import A_ADDRESS, A_NAME, A_PASSWORD, B_ADDRESS, B_NAME, B_PASSWORD, Scenario, checked  # noqa: E402
from e2e_session import StepFailed, wait_until  # noqa: E402
from e2e_ui import FocusWatcher, FreshWindow, do_action, find, find_all, pyatspi, text_of, top_level, top_levels  # noqa: E402

STRINGS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "strings")
GROUP_ID = "6b657973776a6c6b0000000000000001"
GROUP_QUERY = "keyswalk"
GROUP_NAME = "KeysWalk 键盘小组"
THIRD_ADDRESS = "huang.yanxin@demo.example.com"
B_HELLO = "hello from b keys"
B_MUTED = "muted keys try"
B_AGAIN = "speaking again keys"
WHATS_NEW = "Faster lists and a keyboard walk"
MAX_TABS = 40
# A press's focus events have all come once none came for this long.
QUIET_SECONDS = 0.3
# One utterance in Orca's debug log.
SPOKEN = re.compile(r"^[0-9:.]* - SPEECH OUTPUT: '(.*)' *\{'established", re.MULTILINE)


class Texts:
    """The client's own words in one language: its string table, by key."""

    def __init__(self, language):
        with open(os.path.join(STRINGS, f"{language}.json"), encoding="utf-8") as f:
            self.table = json.load(f)

    def __call__(self, key, *args):
        text = self.table[key]
        for arg in args:
            text = text.replace("%@", arg, 1)
        return text


class KeyboardWalk(Scenario):
    extra_mailboxes = ()
    reader = None

    def setup(self):
        self.language = os.environ.get("QB_WALK_LANGUAGE", "en")
        self.t = Texts(self.language)
        # The clients speak the language asked for.
        os.environ["QB_E2E_LOCALE"] = "en_US.UTF-8" if self.language == "en" else f"{self.language}.UTF-8"
        super().setup()
        self.wa, self.wb = FreshWindow(self.a), FreshWindow(self.b)
        if os.environ.get("QB_WALK_SPEECH") == "1":
            # Before this run reads anything over AT-SPI: Orca's start registers listeners with
            # the accessibility registry, which a busy bus can time out.
            self.step("start Orca beside A")
            self.start_reader()

    # -- the service --------------------------------------------------------------------------------
    def service_group(self):
        return self.service.control("state")["state"]["groups"][GROUP_ID]

    def stored_group(self, client):
        """The group as the client keeps it (isAdd, internal, banStatus), or None."""
        try:
            db = self.account_database(client)
            try:
                return db.execute("SELECT isAdd, internal, banStatus FROM IMGroup WHERE groupId = ?",
                                  (GROUP_ID,)).fetchone()
            finally:
                db.close()
        except (sqlite3.Error, StepFailed):
            return None

    # -- the screen reader ----------------------------------------------------------------------------
    def start_reader(self):
        """Orca beside A, on A's display and this run's accessibility bus."""
        if subprocess.run(["sh", "-c", "command -v orca"], stdout=subprocess.DEVNULL).returncode != 0:
            raise StepFailed("start Orca", "orca is not installed (apt-get install --no-install-recommends orca)")
        subprocess.run(["gsettings", "set", "org.gnome.desktop.a11y.applications", "screen-reader-enabled", "true"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.reader_log = os.path.join(self.out, "orca.debug")
        self.reader = self.procs.start("orca", ["orca", f"--debug-file={self.reader_log}", "--replace"],
                                       env=dict(os.environ, DISPLAY=self.a.display))

        def listening():
            if not os.path.exists(self.reader_log):
                return False
            with open(self.reader_log, encoding="utf-8", errors="replace") as f:
                return "EVENT MANAGER: Activated" in f.read()

        wait_until(self.step_name, listening, 90, describe=lambda: "Orca's event manager never became active")
        # Orca has found the client's window when it says something after its greeting (the
        # window's name, in the client's language).
        wait_until(self.step_name, lambda: len(self.speech()) >= 2, 90,
                   describe=lambda: f"Orca said {self.speech()}")

    def speech(self):
        """What Orca said so far, one utterance a line."""
        if self.reader is None or not os.path.exists(self.reader_log):
            return []
        with open(self.reader_log, encoding="utf-8", errors="replace") as f:
            return SPOKEN.findall(f.read())

    # -- keys and focus ------------------------------------------------------------------------------
    def focus_name(self, node):
        try:
            return f"{node.getRoleName()} {node.name!r}"
        except Exception:
            return "(gone)"

    def tab_to(self, window, watcher, name, role=None, key="Tab", forbidden=(), max_presses=MAX_TABS):
        """Presses key until the focus lands on a node named name; fails when it never does or
        passes a node named in forbidden. Answers the node and the names passed on the way."""
        passed = []
        for _ in range(max_presses):
            node = self.press_and_hear(window, watcher, key)
            if node is None:
                passed.append("(no focus event)")
                continue
            passed.append(self.focus_name(node))
            try:
                node_name, node_role = node.name, node.getRoleName()
            except Exception:
                continue
            if node_name in forbidden:
                raise StepFailed(self.step_name, f"{key} reached {node_role} {node_name!r}, which the bar covers; "
                                                 f"passed {passed}")
            if node_name == name and (role is None or node_role == role):
                return node, passed
        raise StepFailed(self.step_name, f"{key} never reached {name!r}; passed {passed}")

    def press_and_hear(self, window, watcher, key):
        """Presses key and answers where the focus went: the last focus event once they have
        stopped coming (one press may move it more than once, and an event of before the press
        must not be taken for its answer), or None when none came."""
        watcher.pump()
        watcher.focused.clear()
        window.key(key)
        heard = []

        def settled():
            watcher.pump()
            if watcher.focused:
                heard.extend(watcher.focused)
                watcher.focused.clear()
                settled.quiet_since = time.monotonic()
                return False
            return bool(heard) and time.monotonic() - settled.quiet_since > QUIET_SECONDS

        settled.quiet_since = time.monotonic()
        try:
            wait_until(self.step_name, settled, 5, interval=0.05)
        except StepFailed:
            return heard[-1] if heard else None
        return heard[-1]

    def wait_kept_as_server(self, key, column, server_before):
        """Waits until the server's value of the group's setting key changed from server_before
        and B's database keeps the new one."""

        def kept():
            now = self.service_group().get(key)
            stored = self.stored_group(self.b)
            return now != server_before and stored is not None and bool(stored[column]) == bool(now)

        wait_until(self.step_name, kept, 30,
                   describe=lambda: f"the server {key}={self.service_group().get(key)} (before {server_before}), "
                                    f"B keeps {self.stored_group(self.b)}")

    def is_on(self, name, window=None):
        """Whether a check box or switch of that name (A's unless window says) reads as checked
        now (read afresh: the AT-SPI library keeps the states it was told)."""
        return checked((window or self.wa).find(role="check box", name=name))

    def focused_nodes(self, window):
        """Every showing node of the client that says it has the focus."""
        found = []
        for frame in top_levels(window):
            for node in find_all(frame):
                try:
                    if node.getState().contains(pyatspi.STATE_FOCUSED):
                        found.append(node)
                except Exception:
                    continue
        return found

    # -- steps ---------------------------------------------------------------------------------------
    def scenario(self):
        t = self.t
        self.service.control("seed", {"groups": {GROUP_ID: {
            "name": GROUP_NAME, "creator": A_ADDRESS, "banned": 0, "add": True, "internal": False,
            "members": [A_ADDRESS, B_ADDRESS, THIRD_ADDRESS]}}})
        self.sign_in_by_keys(self.wa, "A", A_ADDRESS, A_PASSWORD, "RemenberPassword")
        self.sign_in_by_keys(self.wb, "B", B_ADDRESS, B_PASSWORD, "AutoLogin")
        self.open_group_by_keys(self.wa, "A")
        self.open_group_by_keys(self.wb, "B")
        self.send_by_keys(self.wb, "B", B_HELLO)
        self.settings_by_keys()
        self.member_card_by_keys()
        self.forward_by_keys()
        self.update_window_by_keys()
        self.remembered_password()

    def run(self):
        status = super().run()
        # What Orca said, a failed run's too: it tells where a listener got lost.
        if self.reader is not None:
            said = self.speech()
            with open(os.path.join(self.out, "speech-A.txt"), "w", encoding="utf-8") as f:
                f.write("\n".join(said) + "\n")
            print(f"e2e: Orca said {len(said)} things; see speech-A.txt", flush=True)
        return status

    def sign_in_by_keys(self, window, who, address, password, tick):
        t = self.t
        self.step(f"{who}: the login window")
        window.wait_app(self.step_name, timeout=90)
        account = window.wait_for(self.step_name, timeout=60, role="text", name=t("LoginAccountPlaceholder"))
        watcher = FocusWatcher(window)
        window.activate()
        self.snapshot()

        self.step(f"{who}: the keys start in the address field; type it, Tab to the password")
        wait_until(self.step_name, lambda: account.getState().contains(pyatspi.STATE_FOCUSED), 15,
                   describe=lambda: f"focused: {[self.focus_name(n) for n in self.focused_nodes(window)]}")
        window.key("ctrl+a", "BackSpace")
        window.type_text(address)
        wait_until(self.step_name, lambda: text_of(account) == address, 15,
                   describe=lambda: f"the field holds {text_of(account)!r}")
        self.tab_to(window, watcher, t("LoginPasswordPlaceholder"))
        window.type_text(password)

        self.step(f"{who}: Tab to \"{t(tick)}\" and tick it with Space")
        _box, passed = self.tab_to(window, watcher, t(tick))
        print(f"e2e:   Tab went {passed}", flush=True)
        window.key("space")
        wait_until(self.step_name, lambda: self.is_on(t(tick), window), 15, describe=window.tree_tail)
        self.snapshot()

        self.step(f"{who}: Tab to Sign In and press Return")
        self.tab_to(window, watcher, t("Login"), role="push button")
        window.key("Return")
        watcher.close()
        self.step(f"{who}: main window")
        window.wait_for(self.step_name, timeout=90, name=t("PM_Main_ConversationList"))
        self.snapshot()

    def open_group_by_keys(self, window, who):
        t = self.t
        self.step(f"{who}: Tab to the search, type the group's name, Down and Return open it")
        watcher = FocusWatcher(window)
        window.activate()
        search, _ = self.tab_to(window, watcher, t("Search"))
        window.type_text(GROUP_QUERY)
        wait_until(self.step_name, lambda: window.find(role="list item", contains=GROUP_NAME), 30,
                   describe=window.tree_tail)
        window.key("Down")
        window.key("Return")
        watcher.close()
        wait_until(self.step_name, lambda: window.find(role="label", name=GROUP_NAME), 30,
                   describe=window.tree_tail)
        window.wait_for(self.step_name, timeout=30, name=t("PM_IMChat_MessageHistory"))
        self.snapshot()

    def send_by_keys(self, window, who, text):
        t = self.t
        self.step(f"{who}: type into the message field and press Return")
        field = window.wait_for(self.step_name, role="text", name=t("ChatInputText"))
        window.focus(field)
        window.key("ctrl+a", "BackSpace")
        window.type_text(text)
        wait_until(self.step_name, lambda: text_of(field) == text, 15,
                   describe=lambda: f"the field holds {text_of(field)!r}")
        window.key("Return")
        window.wait_for(self.step_name, timeout=30, contains=text)

    def wait_conversation_row(self, window, *texts, timeout=30):
        def row():
            rows = find_all(window.find(name=self.t("PM_Main_ConversationList")) or window.app(), role="list item")
            return next((r for r in rows if all(text in r.name for text in texts)), None)

        return wait_until(self.step_name, row, timeout, describe=window.tree_tail)

    def wait_message(self, window, text, timeout=30):
        def node():
            for messages in window.find_all(name=self.t("PM_IMChat_MessageHistory")):
                for row in find_all(messages, role="list item"):
                    if text in row.name:
                        return row
            return None

        return wait_until(self.step_name, node, timeout, describe=window.tree_tail)

    def settings_by_keys(self):
        t = self.t
        self.step("A: Tab to the group settings in the sidebar and open them with Return")
        watcher = FocusWatcher(self.wa)
        self.wa.activate()
        self.tab_to(self.wa, watcher, t("GroupSetting"), role="push button")
        self.wa.key("Return")
        wait_until(self.step_name, lambda: top_level(self.wa, contains=t("AllowedToSpeak")), 30,
                            describe=lambda: [self.focus_name(n) for n in top_levels(self.wa)])
        self.snapshot()

        self.step("A: Tab to \"Only admins may speak\" and switch it on with Space")
        _switch, passed = self.tab_to(self.wa, watcher, t("AllowedToSpeak"))
        print(f"e2e:   Tab went {passed}", flush=True)
        self.wa.key("space")
        wait_until(self.step_name, lambda: self.is_on(t("AllowedToSpeak")), 15, describe=self.wa.tree_tail)
        self.step("B: the line comes and B's message is refused")
        self.wait_message(self.wb, t("PM_IMChat_BanAllEnable", A_NAME))
        wait_until(self.step_name, lambda: (self.stored_group(self.b) or (0, 0, 0))[2] == 1, 30,
                   describe=lambda: f"B keeps {self.stored_group(self.b)}")
        field = self.wb.wait_for(self.step_name, role="text", name=t("ChatInputText"))
        self.wb.focus(field)
        self.wb.type_text(B_MUTED)
        wait_until(self.step_name, lambda: text_of(field) == B_MUTED, 15)
        self.wb.key("Return")
        self.wb.wait_for(self.step_name, timeout=15, contains=t("PM_IMChat_AdminBanAll"))
        self.snapshot()

        self.step("A: Tab to \"Only admins add members\" and switch it with Space")
        server_before = self.service_group().get("add")
        self.tab_to(self.wa, watcher, t("AllowedToAddMembers"))
        was = self.is_on(t("AllowedToAddMembers"))
        self.wa.key("space")
        wait_until(self.step_name, lambda: self.is_on(t("AllowedToAddMembers")) != was, 15,
                   describe=self.wa.tree_tail)
        self.step("B: keeps the new right to add members, as the server holds it")
        self.wait_kept_as_server("add", 0, server_before)

        self.step("A: \"Internal members only\" by its accessible action, as a screen reader presses it")
        server_before = self.service_group().get("internal")
        was = self.is_on(t("InternalMembersAreAllowed"))
        do_action(self.wa.find(role="check box", name=t("InternalMembersAreAllowed")), "Toggle", "Press")
        wait_until(self.step_name, lambda: self.is_on(t("InternalMembersAreAllowed")) != was, 15,
                   describe=self.wa.tree_tail)
        self.step("B: keeps the group internal, as the server holds it")
        self.wait_kept_as_server("internal", 1, server_before)

        self.step("A: \"Only admins may speak\" off by its accessible action; B speaks again")
        do_action(self.wa.find(role="check box", name=t("AllowedToSpeak")), "Toggle", "Press")
        wait_until(self.step_name, lambda: not self.is_on(t("AllowedToSpeak")), 15, describe=self.wa.tree_tail)
        wait_until(self.step_name, lambda: (self.stored_group(self.b) or (0, 0, 1))[2] == 0, 30,
                   describe=lambda: f"B keeps {self.stored_group(self.b)}")
        self.send_by_keys(self.wb, "B", B_AGAIN)
        self.wait_message(self.wa, B_AGAIN)

        self.step("A: Escape closes the settings")
        self.wa.key("Escape")
        wait_until(self.step_name, lambda: top_level(self.wa, contains=t("AllowedToSpeak")) is None, 15,
                   describe=lambda: [self.focus_name(n) for n in top_levels(self.wa)])
        watcher.close()
        self.snapshot()

    def member_card_by_keys(self):
        t = self.t
        self.step("A: Tab to the members, Down to B, Return opens B's card")
        watcher = FocusWatcher(self.wa)
        self.wa.activate()
        self.tab_to(self.wa, watcher, t("Members"))
        row, passed = self.tab_to(self.wa, watcher, B_NAME, key="Down", max_presses=6)
        self.wa.key("Return")
        card = wait_until(self.step_name, lambda: next(
            (w for w in top_levels(self.wa) if find(w, name=t("SendMsg")) and find(w, contains=B_ADDRESS)), None),
            15, describe=lambda: [self.focus_name(n) for n in top_levels(self.wa)])
        self.snapshot()
        self.step("A: Escape closes the card")
        self.wa.key("Escape")
        wait_until(self.step_name, lambda: not any(find(w, name=t("SendMsg")) and find(w, contains=B_ADDRESS)
                                                   for w in top_levels(self.wa)), 15)
        watcher.close()
        del card, row

    def forward_by_keys(self):
        t = self.t
        # What the multi-select bar covers: the input and its tool bar.
        covered = {t(key) for key in ("ChatInputText", "Send", "Expression", "SendImage", "SendFile", "Screenshot")}
        self.step("A: Tab to the messages, Up to B's message, Shift+F10 and \"Multi-select\"")
        watcher = FocusWatcher(self.wa)
        self.wa.activate()
        self.tab_to(self.wa, watcher, t("PM_IMChat_MessageHistory"))
        row = None
        for _ in range(12):
            node = self.press_and_hear(self.wa, watcher, "Up")
            if node is not None and B_AGAIN in (node.name or ""):
                row = node
                break
        if row is None:
            raise StepFailed(self.step_name, "Up never reached B's message")
        self.wa.key("shift+F10")
        self.tab_to(self.wa, watcher, t("PM_IMChat_MessageSelect"), key="Down", max_presses=8)
        self.wa.key("Return")
        self.wa.wait_for(self.step_name, timeout=15, name=t("PM_IMChat_MessageMerge"))
        self.snapshot()

        self.step("A: Tab reaches the bar's buttons and none of the input under it")
        button, passed = self.tab_to(self.wa, watcher, t("PM_IMChat_MessageMerge"), forbidden=covered)
        print(f"e2e:   Tab went {passed}", flush=True)
        for node in self.wa.find_all(name=t("ChatInputText")) + self.wa.find_all(name=t("Send")):
            raise StepFailed(self.step_name, f"{self.focus_name(node)} still shows under the bar")
        self.step("A: Return forwards as one; the chat with B is picked by keys")
        self.wa.key("Return")
        window = wait_until(self.step_name, lambda: top_level(self.wa, name=t("PM_FORWARD_ForwardTo")), 30,
                            describe=lambda: [self.focus_name(n) for n in top_levels(self.wa)])
        self.snapshot()
        self.tab_to(self.wa, watcher, t("PM_FORWARD_ForwardTo"), role="list")
        self.tab_to(self.wa, watcher, GROUP_NAME, key="Down", max_presses=6)
        self.wa.key("Return")
        wait_until(self.step_name, lambda: top_level(self.wa, name=t("PM_FORWARD_ForwardTo")) is None, 30,
                   describe=lambda: [self.focus_name(n) for n in top_levels(self.wa)])
        self.step("B: the record comes into the group")
        self.wait_conversation_row(self.wb, GROUP_NAME, t("PM_Msg_Type_ChatRecord"))
        self.snapshot()
        watcher.close()
        del window, button

    def update_window_by_keys(self):
        t = self.t
        self.service.control("seed", {"app_version": {"version": "99.0.0", "forced": False, "update": WHATS_NEW,
                                           "url": "https://example.com/quillbox"}})
        self.step("A: the application menu from the avatar, \"Check for Updates…\" with Down and Return")
        watcher = FocusWatcher(self.wa)
        self.wa.activate()
        self.tab_to(self.wa, watcher, t("PM_Main_AppMenu"), role="push button")
        self.wa.key("Return")
        self.tab_to(self.wa, watcher, t("PM_App_CheckForUpdates"), key="Down", max_presses=4)
        self.wa.key("Return")
        self.step("A: the update window takes the focus on its default button")
        node = watcher.wait_focus(self.step_name, timeout=30, name=t("DownloadNow"))
        wait_until(self.step_name, lambda: top_level(self.wa, contains=WHATS_NEW), 15)
        focused = [self.focus_name(n) for n in self.focused_nodes(self.wa)]
        if len(focused) != 1:
            raise StepFailed(self.step_name, f"focused: {focused}")
        self.snapshot()
        self.step("A: Escape closes the update window")
        self.wa.key("Escape")
        wait_until(self.step_name, lambda: top_level(self.wa, contains=WHATS_NEW) is None, 15,
                   describe=lambda: [self.focus_name(n) for n in top_levels(self.wa)])
        watcher.close()
        del node

    def remembered_password(self):
        t = self.t
        self.step("A quits and starts again: the remembered password signs in with Tab and Return")
        self.quit(self.a)
        self.a.start()
        self.wa.wait_app(self.step_name, timeout=90)
        self.wa.wait_for(self.step_name, timeout=60, role="text", name=t("LoginAccountPlaceholder"))
        box = self.wa.wait_for(self.step_name, role="check box", name=t("RemenberPassword"))
        if not checked(box):
            raise StepFailed(self.step_name, "\"Remember password\" is not ticked after the restart")
        watcher = FocusWatcher(self.wa)
        self.wa.activate()
        self.tab_to(self.wa, watcher, t("Login"), role="push button")
        self.wa.key("Return")
        watcher.close()
        self.wa.wait_for(self.step_name, timeout=90, name=t("PM_Main_ConversationList"))
        self.snapshot()
        self.quit(self.a)
        self.quit(self.b)


if __name__ == "__main__":
    sys.exit(e2e_scenario.main(KeyboardWalk, __file__))
