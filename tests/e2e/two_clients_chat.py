#!/usr/bin/python3
"""End-to-end: two Quillbox clients chat through the local service, driven and read through
their windows over AT-SPI.

    /usr/bin/python3 tests/e2e/two_clients_chat.py --app build/run/app/quillbox [--out DIR] [--keep]

A finds B from the search and writes; B sees it in its list with an unread badge, reads it and
replies. A opens the chat again from the company directory's person card. A sends an emoji
from the picker, a picture and a file through the file dialog and a shake; B sees each. B, with
another chat open, reads A's next message by opening the chat from the search, and the service
counts it read. B, on another tab, gets a desktop notification for A's next message and
answers from it; A sees the answer, then recalls its message on both sides. B quits and starts
again and finds its history, list and unread counts as before.
"""

import glob
import os
import shutil
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_notifications import NotificationServer  # noqa: E402
from e2e_scenario import (  # noqa: E402
    A_ADDRESS,
    A_NAME,
    A_PASSWORD,
    B_ADDRESS,
    B_NAME,
    B_PASSWORD,
    Scenario,
    main,
)
from e2e_session import StepFailed, wait_until  # noqa: E402
from e2e_ui import (  # noqa: E402
    FocusWatcher,
    activate_frame,
    center,
    do_action,
    extents,
    find,
    find_all,
    find_in_frames,
    right_click,
    start_snapshot,
    text_of,
    type_after,
    type_checked,
)

MESSAGE = "你好，杨宇！端到端测试 e2e ✓"
REPLY = "收到，谢谢 孙静静 👍 reply"
# The picker's cell reads the emoji's name; the message carries its token, which is what a row
# reads (and what copying the text gives).
EMOJI_NAME = "smile"
EMOJI_TOKEN = "[smile]"
EMOJI_TEXT = " 笑 emoji"
PICTURE_NAME = "e2e-picture.png"
FILE_NAME = "e2e-notes.txt"
NOTIFIED = "在忙吗 notified"
# Read by opening the chat from the search while another chat was open.
READ_FROM_SEARCH = "看到了吗 read from search"
# A third person of the demo company, whose chat B has open when A writes.
THIRD_NAME, THIRD_QUERY = "黄艳欣", "huangyanxin"
INLINE_REPLY = "在，从通知回复 inline"

# Message types as the database stores them.
TEXT, IMAGE, FILE, JITTER = 1, 2, 4, 14


def write_png(path, width, height):
    """A small RGB picture (a colour ramp), so the test needs no image tool."""
    rows = b"".join(b"\x00" + bytes(v for x in range(width) for v in (x * 255 // width, y * 255 // height, 160))
                    for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class Sent:
    """A message of the chat as the scenario expects to find it: in the database (sender, type,
    the text or a file name in its content, recalled or not) and in each side's chat (what the
    row's accessible name holds)."""

    def __init__(self, sender, kind, row_a, row_b, text=None, file_name=None):
        self.sender, self.kind, self.text, self.file_name = sender, kind, text, file_name
        self.row_a, self.row_b = row_a, row_b
        self.recalled = False

    def matches(self, stored):
        sender, kind, content, recalled = stored
        if sender != self.sender or kind != self.kind or bool(recalled) != self.recalled:
            return False
        if self.recalled:
            return True
        if self.text is not None:
            return content == self.text
        return self.file_name is None or self.file_name in (content or "")

    def __repr__(self):
        what = self.text if self.text is not None else self.file_name or ""
        return f"({self.sender}, type {self.kind}, {what!r}{', recalled' if self.recalled else ''})"


class TwoClientsChat(Scenario):
    def __init__(self, *args):
        super().__init__(*args)
        self.history = []
        self.notifications = None

    def setup(self):
        # Before the clients: a client asks the server what it can do at its first notification.
        self.step("start the desktop notification server")
        self.notifications = NotificationServer(self.procs, self.work)
        self.notifications.start(self.step_name, wait_until)
        super().setup()

    def snapshot(self, label=None):
        """Scenario.snapshot, both windows taken at once (a picture takes about half a second)."""
        label = label or self.step_name
        safe = "".join(c if c.isascii() and c.isalnum() else "-" for c in label).strip("-")
        while "--" in safe:
            safe = safe.replace("--", "-")
        taking = []
        for window in (self.wa, self.wb):
            if window is None or not window.client.running():
                continue
            path = os.path.join(self.out, f"{self.step_number:02d}-{safe}.client-{window.client.name}.png")
            try:
                taking.append((path, start_snapshot(window, path)))
            except Exception as error:
                print(f"e2e: snapshot {path}: {error!r}", file=sys.stderr)
        for path, child in taking:
            try:
                if child.wait(60) != 0:
                    print(f"e2e: snapshot {path}: import ended with {child.returncode}", file=sys.stderr)
            except Exception as error:
                child.kill()
                print(f"e2e: snapshot {path}: {error!r}", file=sys.stderr)

    def copy_logs(self):
        super().copy_logs()
        logs = os.path.join(self.out, "logs")
        if self.notifications is not None and os.path.exists(self.notifications.record_path):
            shutil.copy(self.notifications.record_path, logs)
        # A client that crashed wrote a report into its profile's data folder.
        for client in (self.a, self.b):
            if client is None:
                continue
            for report in glob.glob(os.path.join(client.data_dir, "Logs", "crash-*.txt")):
                shutil.copy(report, os.path.join(logs, f"client-{client.name}-{os.path.basename(report)}"))

    def scenario(self):
        self.sign_in(self.wa, A_ADDRESS, A_PASSWORD, "A", tick="Remember password")
        self.sign_in(self.wb, B_ADDRESS, B_PASSWORD, "B", tick="Sign in automatically")
        self.open_chat_from_search(self.wa, "yangyu", B_NAME, "A", "B")
        self.send(self.wa, MESSAGE, "A")
        self.history.append(Sent(A_ADDRESS, TEXT, MESSAGE, MESSAGE, text=MESSAGE))
        self.receive_in_list()
        self.open_conversation(self.wb, A_NAME, [MESSAGE], "B", "A")
        self.step("B: the open chat is marked read in B's database")
        wait_until(self.step_name, lambda: self.chat_in_database(self.b)[1] == 0, 30,
                   describe=lambda: f"unread count {self.chat_in_database(self.b)[1]}")
        self.send(self.wb, REPLY, "B")
        self.history.append(Sent(B_ADDRESS, TEXT, REPLY, REPLY, text=REPLY))
        self.step("A: the chat shows the reply")
        self.wait_rows(self.wa, [MESSAGE, REPLY])
        self.snapshot()

        self.open_chat_from_contacts()
        self.send_emoji()
        self.send_attachments()
        self.send_shake()
        self.read_after_opening_from_search()
        self.notify_and_reply_inline()
        self.recall()
        self.restart_b()

    # -- steps ------------------------------------------------------------------------------
    def expect_rows(self, who=None):
        """Waits until each side's chat shows the newest rows of the history in order (as many
        as the view has room for: older ones are checked after B's restart, scrolling)."""
        for window, side in ((self.wa, "row_a"), (self.wb, "row_b")):
            if who is not None and window is not who:
                continue
            self.wait_rows(window, [getattr(sent, side) for sent in self.history[-3:]])

    def open_chat_from_contacts(self):
        """A opens the chat with B again, this time from the company directory's person card."""
        self.step("A: the Contacts tab shows the company directory")
        self.wa.click(self.wa.wait_for(self.step_name, role="page tab", name="Contacts"))
        self.directory_row(self.wa, "研发中心")
        self.snapshot()

        self.step("A: unfold 研发中心, then 客户端组")
        self.wa.click(lambda: self.directory_row(self.wa, "研发中心"))
        self.wa.click(lambda: self.directory_row(self.wa, "客户端组"))
        row = self.directory_row(self.wa, B_NAME)
        if B_ADDRESS not in row.name:
            raise StepFailed(self.step_name, f"the directory's row of {B_NAME} reads {row.name!r}")
        self.snapshot()

        self.step("A: pick B: the person card")
        self.wa.click(lambda: self.directory_row(self.wa, B_NAME))
        send = self.wa.wait_for(self.step_name, role="push button", name="Send message")
        # The card's own line (the directory's rows do not have it).
        self.wa.wait_for(self.step_name, name="Department 客户端组")
        self.snapshot()

        self.step("A: send message: the chat with B, with the earlier rows")
        self.wa.click(send)
        self.wa.wait_for(self.step_name, name="Conversations")
        self.expect_rows(self.wa)
        self.wa.wait_for(self.step_name, role="text", name="Message")
        self.snapshot()

    def directory_row(self, window, name):
        """Waits for the company directory's row of a department or a person named name (its
        accessible name starts with it), scrolling the list down with the mouse wheel until the
        whole row is in view (rows out of view are not shown to AT-SPI)."""
        def row():
            frame = window.find(role="filler", name="Quillbox")  # the main window
            rows = window.find_all(role="list item")
            if not rows or frame is None:
                return None
            hit = next((r for r in rows if r.name.split(", ")[0] == name), None)
            _, frame_y, _, frame_height = extents(frame)
            if hit is not None:
                _, y, _, height = extents(hit)
                if y + height <= frame_y + frame_height:
                    return hit
            # Over a row in the middle: the first may be cut by the list's top, its centre outside.
            x, y = center(rows[len(rows) // 2])
            window.xdotool("mousemove", str(x), str(y), "click", "5", "mousemove", *window.AWAY)
            return None

        window.activate()
        return wait_until(self.step_name, row, 30, describe=window.tree_tail)

    def send_emoji(self):
        self.step("A: open the emoji picker from the tool bar")
        field = self.wa.wait_for(self.step_name, role="text", name="Message")
        focus = FocusWatcher(self.wa)
        try:
            self.wa.click(self.wa.wait_for(self.step_name, role="push button", name="Emoji"))
            # The picker is a popup: its grid takes the keyboard, and shows to AT-SPI through that.
            grid = focus.wait_focus(self.step_name, name="Emoji")
            cells = [grid.getChildAtIndex(i).name for i in range(grid.childCount)]
            if EMOJI_NAME not in cells:
                raise StepFailed(self.step_name, f"the picker's cells are {cells}")
            self.snapshot()

            self.step("A: pick an emoji with the keys, close the picker, type text after it")
            self.wa.key("Right")  # the first cell
            focus.wait_focus(self.step_name, role="push button", name=EMOJI_NAME)
            self.wa.key("Return")
            # The emoji stands in the field as one object character.
            wait_until(self.step_name, lambda: text_of(field) == "\ufffc", 15,
                       describe=lambda: f"the field holds {text_of(field)!r}")
            self.wa.key("Escape")
            focus.wait_focus(self.step_name, role="text", name="Message")
        finally:
            focus.close()
        type_after(self.wa, field, EMOJI_TEXT)
        wait_until(self.step_name, lambda: text_of(field) == "\ufffc" + EMOJI_TEXT, 15,
                   describe=lambda: f"the field holds {text_of(field)!r}")
        self.snapshot()

        self.step("A: send the emoji message")
        do_action(self.wa.wait_for(self.step_name, role="push button", name="Send"), "Press")
        text = EMOJI_TOKEN + EMOJI_TEXT
        self.history.append(Sent(A_ADDRESS, TEXT, text, text, text=text))
        self.expect_rows(self.wa)
        wait_until(self.step_name, lambda: text_of(field) == "", 15,
                   describe=lambda: f"the field still holds {text_of(field)!r}")
        self.snapshot()

        self.step("B: the chat and the list show the emoji message")
        self.expect_rows(self.wb)

        def bubble_reads_token():
            messages = self.wb.find(name="Message history")
            rows = find_all(messages, role="list item") if messages is not None else []
            row = next((r for r in rows if text in r.name), None)
            return row is not None and find(row, name=text) is not None

        # The bubble inside the row reads the token too, not an object character.
        wait_until(self.step_name, bubble_reads_token, 15, describe=self.wb.tree_tail)
        self.list_row_shows(self.wb, A_NAME, text)
        self.snapshot()

    def choose_file(self, button, path, who):
        """Opens the file dialog with a tool bar button and chooses path by typing it into the
        dialog's file name field."""
        self.step(f"{who}: {button.lower()}: the file dialog")
        self.wa.click(self.wa.wait_for(self.step_name, role="push button", name=button))
        field = wait_until(self.step_name, lambda: self.file_name_field(self.wa), 15, describe=self.wa.tree_tail)
        self.snapshot()
        self.step(f"{who}: {button.lower()}: type the path and accept")
        # The dialog is modal: the keys go to it once it has the input focus.
        activate_frame(self.wa, self.file_dialog(self.wa))
        field.queryComponent().grabFocus()
        self.wa.key("ctrl+a", "BackSpace")
        type_checked(self.wa, field, path)
        # The button, not Return: Return may go to the completer's list of names first.
        do_action(find(self.file_dialog(self.wa), role="push button", name="Open"), "Press")
        wait_until(self.step_name, lambda: self.file_dialog(self.wa) is None, 15, describe=self.wa.tree_tail)

    @staticmethod
    def file_dialog(window):
        found = find_in_frames(window, role="text", name="File name:")
        return found[0] if found is not None and found[0].getRoleName() in ("dialog", "file chooser") else None

    def file_name_field(self, window):
        dialog = self.file_dialog(window)
        return find(dialog, role="text", name="File name:") if dialog is not None else None

    def send_attachments(self):
        folder = os.path.join(self.work, "files")
        os.makedirs(folder, exist_ok=True)
        picture = os.path.join(folder, PICTURE_NAME)
        write_png(picture, 96, 64)
        document = os.path.join(folder, FILE_NAME)
        with open(document, "w", encoding="utf-8") as f:
            f.write("端到端测试的附件 / an attachment of the end-to-end test\n")

        self.choose_file("Send image", picture, "A")
        self.history.append(Sent(A_ADDRESS, IMAGE, "[Image]", "[Image]"))
        self.expect_rows(self.wa)
        self.snapshot()

        self.choose_file("Send file", document, "A")
        self.history.append(Sent(A_ADDRESS, FILE, "[File]", "[File]", file_name=FILE_NAME))
        self.expect_rows(self.wa)
        self.snapshot()

        self.step("B: the chat shows the picture and the file, with its name")
        self.expect_rows(self.wb)

        def file_card():
            messages = self.wb.find(name="Message history")
            rows = find_all(messages, role="list item") if messages is not None else []
            row = next((r for r in rows if "[File]" in r.name), None)
            return row is not None and find(row, contains=FILE_NAME) is not None

        wait_until(self.step_name, file_card, 30, describe=self.wb.tree_tail)
        self.snapshot()

    def send_shake(self):
        self.step("A: shake B's window")
        self.wa.click(self.wa.wait_for(self.step_name, role="push button", name="Shake window"))
        self.history.append(Sent(A_ADDRESS, JITTER, "You sent a shake", f"{A_NAME} sent a shake"))
        self.expect_rows(self.wa)
        self.snapshot()
        self.step("B: the chat and the list tell of the shake")
        self.expect_rows(self.wb)
        # The list's last line names who shook (not "You": B did not).
        self.list_row_shows(self.wb, A_NAME, f"{A_NAME} sent a shake")
        self.snapshot()

    def read_after_opening_from_search(self):
        """B has another chat open when A writes; B opens A's chat from the search (not with a
        click on its row): the chat is read on the service too, so no restart brings the badge
        back."""
        self.open_chat_from_search(self.wb, THIRD_QUERY, THIRD_NAME, "B", THIRD_NAME)
        self.send(self.wa, READ_FROM_SEARCH, "A")
        self.history.append(Sent(A_ADDRESS, TEXT, READ_FROM_SEARCH, READ_FROM_SEARCH, text=READ_FROM_SEARCH))
        self.step("B: the list shows A's message with an unread badge")

        def row_with_badge():
            conversations = self.wb.find(name="Conversations")
            rows = find_all(conversations, role="list item") if conversations is not None else []
            # The badge is read as part of the row's name.
            return next((r for r in rows if A_NAME in r.name and READ_FROM_SEARCH in r.name
                         and "1 unread" in r.name), None)

        wait_until(self.step_name, row_with_badge, 30, describe=self.wb.tree_tail)
        if self.service_unread(B_ADDRESS, A_ADDRESS) != 1:
            raise StepFailed(self.step_name, f"the service counts {self.service_unread(B_ADDRESS, A_ADDRESS)} unread")
        self.snapshot()

        self.step("B: search for A")
        search = self.wb.wait_for(self.step_name, role="text", name="Search")
        self.wb.set_text(search, "sunjingjing", typed=True)
        # The result's row reads the address; the conversation list's row under it does not.
        self.wb.wait_for(self.step_name, timeout=30, role="list item", contains=A_ADDRESS)
        self.snapshot()
        self.step("B: open the chat with A from the search result")
        self.wb.click(lambda: self.wb.wait_for(self.step_name, timeout=30, role="list item",
                                               contains=A_ADDRESS))
        self.expect_rows(self.wb)
        self.snapshot()

        self.step("B: the chat opened from the search is read on the service and in B's database")
        wait_until(self.step_name, lambda: self.service_unread(B_ADDRESS, A_ADDRESS) == 0, 30,
                   describe=lambda: f"the service counts {self.service_unread(B_ADDRESS, A_ADDRESS)} unread")
        wait_until(self.step_name, lambda: self.chat_in_database(self.b)[1] == 0, 30,
                   describe=lambda: f"B's database counts {self.chat_in_database(self.b)[1]} unread")
        self.list_row_shows(self.wb, A_NAME, READ_FROM_SEARCH)
        self.snapshot()

    def service_unread(self, owner, peer):
        """owner's unread count of the one-to-one conversation with peer, as the local service
        keeps it (what a restarted client gets back); None when it has no such conversation."""
        state = self.service.control("state", timeout=10)["state"]
        for conversation in state["conversations"].get(owner, []):
            if conversation["chat_type"] == 0 and conversation["peer_id"].lower() == peer:
                return conversation["unread"]
        return None

    def notify_and_reply_inline(self):
        self.step("B: goes to the Contacts tab")
        self.wb.click(self.wb.wait_for(self.step_name, name="Contacts"))
        wait_until(self.step_name, lambda: self.wb.find(name="Conversations") is None, 15,
                   describe=self.wb.tree_tail)
        self.snapshot()

        before = len(self.notifications.entries("Notify"))
        self.send(self.wa, NOTIFIED, "A")
        self.history.append(Sent(A_ADDRESS, TEXT, NOTIFIED, NOTIFIED, text=NOTIFIED))

        self.step("B: a desktop notification for A's message, with an inline reply")

        def notified():
            shown = self.notifications.entries("Notify")[before:]
            return next((n for n in shown if n["body"] == NOTIFIED), None)

        notification = wait_until(self.step_name, notified, 30,
                                  describe=lambda: f"the server was asked for {self.notifications.entries()}")
        if notification["summary"] != A_NAME or "inline-reply" not in notification["actions"][::2]:
            raise StepFailed(self.step_name, f"the notification is {notification}; expected the title {A_NAME!r} "
                             "and the action inline-reply")
        self.notified_id = notification["id"]
        self.snapshot()

        self.step("B: replies in the notification; A's chat shows the reply")
        self.notifications.reply(self.notified_id, INLINE_REPLY)
        self.history.append(Sent(B_ADDRESS, TEXT, INLINE_REPLY, INLINE_REPLY, text=INLINE_REPLY))
        self.expect_rows(self.wa)
        self.snapshot()

        self.step("B: back on the Chats tab, the chat shows both, read")
        self.wb.click(self.wb.wait_for(self.step_name, name="Chats"))
        self.wb.wait_for(self.step_name, name="Conversations")
        self.expect_rows(self.wb)
        wait_until(self.step_name, lambda: self.chat_in_database(self.b)[1] == 0, 30,
                   describe=lambda: f"B's database counts {self.chat_in_database(self.b)[1]} unread")
        wait_until(self.step_name, lambda: self.service_unread(B_ADDRESS, A_ADDRESS) == 0, 30,
                   describe=lambda: f"the service counts {self.service_unread(B_ADDRESS, A_ADDRESS)} unread")
        self.snapshot()

    def recall(self):
        self.step("A: recall its message from the row's menu")
        sent = next(s for s in self.history if s.text == NOTIFIED)

        def bubble():
            messages = self.wa.find(name="Message history")
            rows = find_all(messages, role="list item") if messages is not None else []
            row = next((r for r in rows if NOTIFIED in r.name), None)
            return find(row, name=NOTIFIED) if row is not None else None

        focus = FocusWatcher(self.wa)
        try:
            right_click(self.wa, wait_until(self.step_name, bubble, 15, describe=self.wa.tree_tail))
            # The menu is a popup: the keys go through its items, each taking the focus.
            self.wa.key("Down")
            item = focus.wait_focus(self.step_name, role="menu item")
            menu = item.parent
            items = [menu.getChildAtIndex(i).name for i in range(menu.childCount)]
            if "Recall" not in items:
                raise StepFailed(self.step_name, f"the menu offers {items}")
            while item.name != "Recall":
                self.wa.key("Down")
                item = focus.wait_focus(self.step_name, role="menu item")
            self.snapshot("A recall menu")
            self.wa.key("Return")
        finally:
            focus.close()
        sent.recalled = True
        sent.row_a, sent.row_b = "You recalled a message", f"{A_NAME} recalled a message"
        self.step("A and B: the rows turn into the recall line")
        for window in (self.wa, self.wb):
            self.expect_rows(window)
            rows = [r.name for r in find_all(window.find(name="Message history"), role="list item")]
            if any(NOTIFIED in name for name in rows):
                raise StepFailed(self.step_name, f"{window.client.name} still shows the recalled text: {rows}")
        self.snapshot()

        self.step("B: the notification of the recalled message is withdrawn")
        wait_until(self.step_name, lambda: any(n["id"] == self.notified_id
                                               for n in self.notifications.entries("CloseNotification")), 30,
                   describe=lambda: f"the server was asked for {self.notifications.entries()}")

    def list_row_shows(self, window, peer, text):
        """Waits until the conversation list has the row of peer reading text; answers it."""

        def row():
            conversations = window.find(name="Conversations")
            rows = find_all(conversations, role="list item") if conversations is not None else []
            return next((r for r in rows if peer in r.name and text in r.name), None)

        return wait_until(self.step_name, row, 30, describe=window.tree_tail)

    def chat_in_database(self, client):
        """B's stored chat with A: (conversation content, unread count, [(sender, type, content,
        recalled)...] by time), read from the account's database in the profile's data folder."""
        db = self.account_database(client)
        try:
            conversation = db.execute(
                "SELECT id, content, unreadCount FROM IMConversation WHERE peerId = ?", (A_ADDRESS,)).fetchone()
            if conversation is None:
                raise StepFailed(self.step_name, f"{client.name}'s database has no conversation with {A_ADDRESS}")
            messages = db.execute(
                "SELECT fromUserId, type, content, recall FROM IMMessage WHERE conversationId = ? ORDER BY time",
                (conversation[0],)).fetchall()
        finally:
            db.close()
        return conversation[1], conversation[2], messages

    def check_database(self, client):
        content, unread, messages = self.chat_in_database(client)
        last = self.history[-1]
        if len(messages) != len(self.history) or not all(s.matches(m) for s, m in zip(self.history, messages)) \
                or content != last.text:
            raise StepFailed(self.step_name, f"the database holds the conversation {content!r} with messages "
                             f"{messages}; expected {last.text!r} with {self.history}")
        return unread

    def all_rows(self, window):
        """The names of the open chat's rows from the first to the last, scrolling the list up
        with the mouse wheel as far as it goes (rows out of view are not shown to AT-SPI)."""
        messages = window.wait_for(self.step_name, name="Message history")
        seen = [row.name for row in find_all(messages, role="list item")]
        x, y = center(messages)
        window.activate()
        for _ in range(40):
            window.xdotool("mousemove", str(x), str(y), "click", "--repeat", "3", "4")
            try:
                shown = wait_until("scroll", lambda: (lambda names: names if names and names[0] not in seen else None)(
                    [row.name for row in find_all(messages, role="list item")]), 1)
            except StepFailed:
                break  # the top: scrolling shows nothing new
            seen = shown + [name for name in seen if name not in shown]
        window.xdotool("mousemove", *window.AWAY)
        return seen

    def restart_b(self):
        self.step("B: what the list shows before quitting")
        list_row = self.list_row_shows(self.wb, A_NAME, INLINE_REPLY)
        badges_before = [node.name for node in self.wb.find_all(role="filler") if node.name.isdigit()]
        row_before = list_row.name

        self.step("B: quit with SIGTERM")
        self.quit(self.b)
        unread_before = self.check_database(self.b)
        if unread_before != 0:
            raise StepFailed(self.step_name, "B's database counts the chat B has read as unread")

        self.step("B: start again")
        self.b.start()
        self.wb.wait_app(self.step_name, timeout=90)

        self.step("B: signs in by itself (it ticked \"Sign in automatically\")")
        self.wb.wait_for(self.step_name, timeout=90, name="Conversations")
        self.snapshot()

        self.step("B: the conversation list is as before")

        def rows():
            conversations = self.wb.find(name="Conversations")
            if conversations is None:
                return None
            names = [row.name for row in find_all(conversations, role="list item")]
            ours = [n for n in names if A_NAME in n]
            return names if len(ours) == 1 and INLINE_REPLY in ours[0] else None

        wait_until(self.step_name, rows, 60, describe=self.wb.tree_tail)
        badges = [node.name for node in self.wb.find_all(role="filler") if node.name.isdigit()]
        if badges != badges_before:
            raise StepFailed(self.step_name, f"the list shows the unread badges {badges} (in the list and on the chat "
                             f"tab); before the restart {badges_before}")
        row_after = self.list_row_shows(self.wb, A_NAME, INLINE_REPLY).name
        if row_after != row_before:
            raise StepFailed(self.step_name, f"the list row reads {row_after!r}; before the restart {row_before!r}")
        self.snapshot()

        self.open_conversation(self.wb, A_NAME, [sent.row_b for sent in self.history[-3:]], "B", "A")
        self.step("B: the whole history, scrolling up")
        names = self.all_rows(self.wb)
        at = 0
        for sent in self.history:
            while at < len(names) and sent.row_b not in names[at]:
                at += 1
            if at == len(names):
                raise StepFailed(self.step_name, f"no row {sent.row_b!r} in order; the rows read {names}")
            at += 1
        self.snapshot()

        self.step("B: the database after the restart")
        if self.check_database(self.b) != unread_before:
            raise StepFailed(self.step_name, "B's database counts the chat B has read as unread")
        if self.service_unread(B_ADDRESS, A_ADDRESS) != 0:
            raise StepFailed(self.step_name, f"the service counts {self.service_unread(B_ADDRESS, A_ADDRESS)} "
                             "unread in the chat B has read")

        self.step("A and B quit with SIGTERM")
        self.quit(self.a)
        self.quit(self.b)

    def receive_in_list(self):
        self.step("B: the conversation list shows the message with an unread badge")

        def row_with_badge():
            conversations = self.wb.find(name="Conversations")
            if conversations is None:
                return None
            for row in find_all(conversations, role="list item"):
                # The badge is read as part of the row's name.
                if A_NAME in row.name and MESSAGE in row.name and "1 unread" in row.name:
                    return row
            return None

        wait_until(self.step_name, row_with_badge, 30, describe=self.wb.tree_tail)
        self.snapshot()


if __name__ == "__main__":
    sys.exit(main(TwoClientsChat, __file__))
