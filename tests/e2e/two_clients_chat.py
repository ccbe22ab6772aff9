#!/usr/bin/python3
"""End-to-end: two Quillbox clients chat through the local service, driven and read through
their windows over AT-SPI.

    /usr/bin/python3 tests/e2e/two_clients_chat.py --app build/run/app/quillbox [--out DIR] [--keep]

A finds B from the search and writes; B sees it in its list with an unread badge, reads it and
replies; B quits and starts again and finds its history, list and unread counts as before.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_scenario import A_ADDRESS, A_NAME, B_ADDRESS, B_NAME, Scenario, main  # noqa: E402
from e2e_session import StepFailed, wait_until  # noqa: E402
from e2e_ui import find, find_all  # noqa: E402

MESSAGE = "你好，杨宇！端到端测试 e2e ✓"
REPLY = "收到，谢谢 孙静静 👍 reply"


class TwoClientsChat(Scenario):
    def scenario(self):
        self.sign_in(self.wa, A_ADDRESS, A_PASSWORD, "A", tick="Remember password")
        self.sign_in(self.wb, B_ADDRESS, B_PASSWORD, "B", tick="Sign in automatically")
        self.open_chat_from_search(self.wa, "yangyu", B_NAME, "A", "B")
        self.send(self.wa, MESSAGE, "A")
        self.receive_in_list()
        self.open_conversation(self.wb, A_NAME, [MESSAGE], "B", "A")
        self.step("B: the open chat is marked read in B's database")
        wait_until(self.step_name, lambda: self.chat_in_database(self.b)[1] == 0, 30,
                   describe=lambda: f"unread count {self.chat_in_database(self.b)[1]}")
        self.send(self.wb, REPLY, "B")
        self.step("A: the chat shows the reply")
        self.wait_rows(self.wa, [MESSAGE, REPLY])
        self.snapshot()
        self.restart_b()

    # -- steps ------------------------------------------------------------------------------
    def chat_in_database(self, client):
        """B's stored chat with A: (conversation content, unread count, [(sender, text)...] by
        time), read from the account's database in the profile's data folder."""
        db = self.account_database(client)
        try:
            conversation = db.execute(
                "SELECT id, content, unreadCount FROM IMConversation WHERE peerId = ?", (A_ADDRESS,)).fetchone()
            if conversation is None:
                raise StepFailed(self.step_name, f"{client.name}'s database has no conversation with {A_ADDRESS}")
            messages = db.execute(
                "SELECT fromUserId, content FROM IMMessage WHERE conversationId = ? ORDER BY time",
                (conversation[0],)).fetchall()
        finally:
            db.close()
        return conversation[1], conversation[2], messages

    def check_database(self, client):
        content, unread, messages = self.chat_in_database(client)
        expected = [(A_ADDRESS, MESSAGE), (B_ADDRESS, REPLY)]
        if messages != expected or content != REPLY:
            raise StepFailed(self.step_name, f"the database holds the conversation {content!r} with messages "
                             f"{messages}; expected {REPLY!r} with {expected}")
        return unread

    def restart_b(self):
        self.step("B: quit with SIGTERM")
        self.quit(self.b)
        if self.check_database(self.b) != 0:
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
            return names if len(ours) == 1 and REPLY in ours[0] else None

        wait_until(self.step_name, rows, 60, describe=self.wb.tree_tail)
        badges = [node.name for node in self.wb.find_all(role="filler") if node.name.isdigit()]
        if badges:
            raise StepFailed(self.step_name, f"the conversation read before the restart shows unread badges {badges} "
                             "again (in the list and on the chat tab)")
        self.snapshot()

        self.open_conversation(self.wb, A_NAME, [MESSAGE, REPLY], "B", "A")
        self.step("B: the database after the restart")
        if self.check_database(self.b) != 0:
            raise StepFailed(self.step_name, "B's database counts the chat B has read as unread")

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
                if A_NAME in row.name and MESSAGE in row.name and find(row, name="1") is not None:
                    return row
            return None

        wait_until(self.step_name, row_with_badge, 30, describe=self.wb.tree_tail)
        self.snapshot()


if __name__ == "__main__":
    sys.exit(main(TwoClientsChat, __file__))
