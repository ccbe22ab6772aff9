#!/usr/bin/python3
"""End-to-end: a group chat of two Quillbox clients and a third member who never signs in, driven
and read through their windows over AT-SPI.

    /usr/bin/python3 tests/e2e/group_chat.py --app build/run/app/quillbox [--out DIR] [--keep]

A makes a group of A, B and a colleague from the create-chat window; renames it and writes its
notice from the group sidebar; switches "only admins may speak" on and off in the group
settings while B tries to speak; B mentions A from the mention picker; A forwards two messages
as one record to B, and B opens the record. B leaves and A sees it; A invites B again; A
dismisses the group while B has it open, and B's chat says so and takes nothing more.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_scenario import A_ADDRESS, A_NAME, A_PASSWORD, B_ADDRESS, B_NAME, B_PASSWORD, Scenario, main  # noqa: E402
from e2e_session import StepFailed, wait_until  # noqa: E402
from e2e_scenario import checked  # noqa: E402
from e2e_ui import (  # noqa: E402
    FreshWindow,
    activate_top_level,
    describe,
    click_in_place,
    do_action,
    find,
    find_all,
    pyatspi,
    right_click,
    text_of,
    top_level,
    top_levels,
    type_into,
)

B_QUERY = "yangyu"
THIRD_QUERY, THIRD_NAME, THIRD_ADDRESS = "huangyanxin", "黄艳欣", "huang.yanxin@demo.example.com"
CREATE_WINDOW = "New chat or group chat"
BAN_ALL = "Only admins may speak"
BANNED_TEXT = "Only the group's owner and administrators can speak now."
MENTION_LIST = "Mention a member"
FORWARD_MERGED = "Forward as one"
# Typed texts are mostly ASCII: a character without a key of its own is typed through a key
# mapped on the fly, which a busy client now and then reads too early (the field is then typed
# again). The name and the notice go in whole through the fields' editable text.
GROUP_NAME = "E2E 项目组 group"
NOTICE = "周五 15:00 开会 e2e notice"
HELLO = "大家好 e2e group hello"
BANNED_TRY = "muted e2e try"
AFTER_BAN = "unmuted e2e ok"
# Typed after the mention: ASCII, so no character needs a key mapped on the fly (the field is
# not cleared and typed again, which would drop the mention).
MENTION_TEXT = "please look e2e mention"
MENTIONED = f"@{A_NAME} {MENTION_TEXT}"
ONE_TO_ONE = "direct e2e"
LEAVE = "Leave"
LEAVE_QUESTION = "Leave this group?"
DISMISS = "Dismiss"
DISMISS_QUESTION = "Dismiss this group?"
INVITES_YOU = f"{A_NAME} invited you"
LEFT = f"{B_NAME} left the group"
DISMISSED = f"{A_NAME} dismissed the group"
GROUP_CLOSED = "This group chat has ended."


def rows_of(list_node):
    return find_all(list_node, role="list item") if list_node is not None else []


class GroupChat(Scenario):
    def setup(self):
        super().setup()
        self.wa, self.wb = FreshWindow(self.a), FreshWindow(self.b)
        self.group_name = None

    def scenario(self):
        self.sign_in(self.wa, A_ADDRESS, A_PASSWORD, "A", tick="Remember password")
        self.sign_in(self.wb, B_ADDRESS, B_PASSWORD, "B", tick="Sign in automatically")
        self.create_group()
        self.rename_group()
        self.edit_notice()
        self.ban_all()
        self.mention()
        self.forward_merged()
        self.leave_group()
        self.invite_again()
        self.dismiss_group()
        self.step("A and B quit with SIGTERM")
        self.quit(self.a)
        self.quit(self.b)

    # -- reading the windows --------------------------------------------------------------------
    def conversation_row(self, window, *texts):
        conversations = window.find(name="Conversations")
        return next((r for r in rows_of(conversations) if all(t in r.name for t in texts)), None)

    def wait_conversation_row(self, window, *texts, timeout=30):
        return wait_until(self.step_name, lambda: self.conversation_row(window, *texts), timeout,
                          describe=lambda: self.list_names(window))

    def list_names(self, window):
        conversations = window.find(name="Conversations")
        return f"{window.client.name}'s conversations: {[r.name for r in rows_of(conversations)]}"

    def wait_title(self, window, title, timeout=30):
        """The open chat's title bar (a label above the chat) shows title."""
        return wait_until(self.step_name, lambda: window.find(role="label", name=title), timeout,
                          describe=window.tree_tail)

    def wait_message_node(self, window, text, timeout=30, **what):
        """A node of the open chat's message list (a row, or what matches what inside a row) for
        the message holding text. The rows are pooled views: their order in the tree is not the
        order on screen."""

        def node():
            for messages in window.find_all(name="Message history"):
                for row in rows_of(messages):
                    if text in row.name:
                        return find(row, **what) if what else row
            return None

        return wait_until(self.step_name, node, timeout, describe=window.tree_tail)

    def wait_message(self, window, text, timeout=30):
        return self.wait_message_node(window, text, timeout)

    def wait_window(self, window, timeout=30, **what):
        return wait_until(self.step_name, lambda: top_level(window, **what), timeout,
                          describe=lambda: f"{window.client.name}'s windows: "
                                           f"{[(n.getRoleName(), n.name) for n in top_levels(window)]}")

    def wait_gone(self, window, timeout=30, **what):
        wait_until(self.step_name, lambda: top_level(window, **what) is None, timeout,
                   describe=lambda: f"{window.client.name}'s windows: "
                                    f"{[(n.getRoleName(), n.name) for n in top_levels(window)]}")

    # -- steps -------------------------------------------------------------------------------------
    def create_group(self):
        self.step("A: open the create-chat window")
        self.wa.click(self.wa.wait_for(self.step_name, role="push button", name="New chat"))
        window = self.wait_window(self.wa, name=CREATE_WINDOW)
        self.snapshot()
        for query, address, name, count in ((B_QUERY, B_ADDRESS, B_NAME, 1), (THIRD_QUERY, THIRD_ADDRESS, THIRD_NAME, 2)):
            self.step(f"A: pick {name} from the search of the create-chat window")
            type_into(self.wa, find(window, role="text", name="Search"), query)
            hit = wait_until(self.step_name, lambda: find(window, role="list item", contains=address), 30,
                             describe=self.wa.tree_tail)
            click_in_place(self.wa, hit)
            wait_until(self.step_name, lambda: find(window, role="label", name=f"Selected: {count}/499") and
                       find(window, role="push button", name=f"Delete {name}"), 30, describe=self.wa.tree_tail)
            self.snapshot()

        self.step("A: confirm: the group is made and its chat opens")
        do_action(find(window, role="push button", name="OK"), "Press")
        self.wait_gone(self.wa, name=CREATE_WINDOW)
        field = self.wa.wait_for(self.step_name, role="text", name="Group name")
        self.group_name = wait_until(self.step_name, lambda: text_of(field) if B_NAME in (text_of(field) or "") and
                                     THIRD_NAME in text_of(field) else None, 30, describe=self.wa.tree_tail)
        self.wait_title(self.wa, self.group_name)
        members = self.wa.wait_for(self.step_name, name="Members")
        wait_until(self.step_name, lambda: {r.name for r in rows_of(members)} == {A_NAME, B_NAME, THIRD_NAME}, 30,
                   describe=lambda: f"members {[r.name for r in rows_of(members)]}")
        self.wait_message(self.wa, f"invited {B_NAME}")
        self.snapshot()

        # A's own line may reach the group's chat before B listens there: B's client writes the
        # invitation into the chat itself, so the group is in B's list before anyone writes.
        self.step("B: the new group is in the conversation list at once")
        self.wait_conversation_row(self.wb, self.group_name)
        self.snapshot()

        self.send(self.wa, HELLO, "A")
        self.step("B: the conversation list shows the group with A's message")
        self.wait_conversation_row(self.wb, self.group_name, HELLO)
        self.snapshot()
        self.step("B: open the group chat: it says who invited B")
        self.wb.click(lambda: self.wait_conversation_row(self.wb, self.group_name, HELLO))
        self.wait_title(self.wb, self.group_name)
        self.wait_message(self.wb, HELLO)
        self.wait_message(self.wb, INVITES_YOU)
        self.snapshot()

    def rename_group(self):
        self.step("A: fold the group sidebar and unfold it through its button")
        do_action(self.wa.wait_for(self.step_name, role="push button", name="Hide the sidebar"), "Press")
        spread = self.wa.wait_for(self.step_name, role="push button", name="Show the sidebar")
        wait_until(self.step_name, lambda: self.wa.find(role="text", name="Group name") is None, 15,
                   describe=self.wa.tree_tail)
        self.snapshot("A sidebar folded")
        self.wa.click(spread)
        field = self.wa.wait_for(self.step_name, role="text", name="Group name")
        self.snapshot()

        self.step("A: rename the group from the sidebar")
        field.queryEditableText().setTextContents(GROUP_NAME)
        wait_until(self.step_name, lambda: text_of(field) == GROUP_NAME, 15,
                   describe=lambda: f"the name field holds {text_of(field)!r}")
        do_action(self.wa.wait_for(self.step_name, role="push button", name="Rename the group"), "Press")
        self.wait_title(self.wa, GROUP_NAME)
        self.wait_conversation_row(self.wa, GROUP_NAME)
        self.wait_message(self.wa, f"changed the group name to {GROUP_NAME}")
        self.snapshot()

        self.step("B: the list, the open chat's title and the sidebar show the new name")
        self.wait_conversation_row(self.wb, GROUP_NAME)
        self.wait_title(self.wb, GROUP_NAME)
        self.wait_message(self.wb, f"changed the group name to {GROUP_NAME}")
        wait_until(self.step_name, lambda: text_of(self.wb.find(role="text", name="Group name")) == GROUP_NAME, 30,
                   describe=self.wb.tree_tail)
        self.snapshot()

    def edit_notice(self):
        self.step("A: open the group notice window from the sidebar")
        do_action(self.wa.wait_for(self.step_name, role="push button", name="Group notice"), "Press")
        window = self.wait_window(self.wa, name="Group notice")
        self.snapshot()

        self.step("A: write the notice and save it")
        text = find(window, role="text", name="Group notice")
        text.queryEditableText().setTextContents(NOTICE)
        wait_until(self.step_name, lambda: text_of(text) == NOTICE, 15,
                   describe=lambda: f"the notice holds {text_of(text)!r}")
        do_action(find(window, role="push button", name="OK"), "Press")
        self.wait_gone(self.wa, name="Group notice")
        self.wa.wait_for(self.step_name, role="label", name=NOTICE)
        self.snapshot()

        # A member learns of the notice from its line in the chat; the line makes B's open chat
        # fetch the group again, which brings the notice into B's sidebar.
        self.step("B: the chat shows the notice line")
        self.wait_message(self.wb, f"changed the group notice: {NOTICE}")
        self.step("B: the sidebar shows the new notice")
        self.wb.wait_for(self.step_name, role="label", name=NOTICE)
        self.snapshot()

    def ban_all(self):
        self.step("A: open the group settings")
        do_action(self.wa.wait_for(self.step_name, role="push button", name="Group settings"), "Press")
        window = self.wait_window(self.wa, name=GROUP_NAME)
        switch = wait_until(self.step_name, lambda: find(window, role="check box", name=BAN_ALL), 15,
                            describe=self.wa.tree_tail)
        if checked(switch):
            raise StepFailed(self.step_name, f"{BAN_ALL!r} is on in a new group")
        self.snapshot()

        self.flip(window, True)
        self.step("B: the chat says only admins may speak")
        self.wait_message(self.wb, "let only the admins speak")
        self.step("B: sending is refused")
        field = self.wb.wait_for(self.step_name, role="text", name="Message")
        self.wb.set_text(field, BANNED_TRY, typed=True)
        do_action(self.wb.wait_for(self.step_name, role="push button", name="Send"), "Press")
        self.wb.wait_for(self.step_name, role="label", name=BANNED_TEXT)
        self.snapshot()
        if self.messages_in_database(self.b, BANNED_TRY):
            raise StepFailed(self.step_name, f"B's database holds {BANNED_TRY!r}, sent while only admins may speak")
        if text_of(field) != BANNED_TRY:
            raise StepFailed(self.step_name, f"the refused text left the field: it holds {text_of(field)!r}")

        self.flip(window, False)
        self.step("A: close the group settings")
        activate_top_level(self.wa, switch)
        self.wa.key("Escape")
        self.wait_gone(self.wa, name=GROUP_NAME)
        self.step("B: the chat says everyone may speak again; B's message goes through")
        self.wait_message(self.wb, "let everyone speak again")
        self.send(self.wb, AFTER_BAN, "B")
        self.step("A: the chat shows B's message")
        self.wait_message(self.wa, f"{B_NAME}: {AFTER_BAN}")
        self.snapshot()

    def flip(self, window, on):
        self.step(f"A: switch {BAN_ALL!r} {'on' if on else 'off'} with the mouse")
        switch = find(window, role="check box", name=BAN_ALL)
        activate_top_level(self.wa, switch)
        click_in_place(self.wa, switch)

        def settled():
            node = find(window, role="check box", name=BAN_ALL)
            return node is not None and checked(node) == on and node.getState().contains(pyatspi.STATE_ENABLED)

        wait_until(self.step_name, settled, 30, describe=self.wa.tree_tail)
        self.snapshot()

    def mention(self):
        self.step("B: type @ and pick A in the mention picker")
        field = self.wb.wait_for(self.step_name, role="text", name="Message")
        self.wb.focus(field)
        self.wb.key("ctrl+a", "BackSpace")
        self.wb.type_text("@")
        picker = self.wait_window(self.wb, contains=MENTION_LIST)
        self.snapshot()
        click_in_place(self.wb, wait_until(self.step_name, lambda: find(picker, role="list item", name=A_NAME), 15,
                                           describe=self.wb.tree_tail))
        wait_until(self.step_name, lambda: f"@\u200b{A_NAME}\u200b" in (text_of(field) or ""), 15,
                   describe=lambda: f"the field holds {text_of(field)!r}")
        self.wait_gone(self.wb, contains=MENTION_LIST)

        self.step("B: add text and send")
        self.wb.type_text(MENTION_TEXT)
        wait_until(self.step_name, lambda: (text_of(field) or "").endswith(MENTION_TEXT), 15,
                   describe=lambda: f"the field holds {text_of(field)!r}")
        self.snapshot()
        do_action(self.wb.wait_for(self.step_name, role="push button", name="Send"), "Press")
        self.wait_message(self.wb, MENTIONED)

        self.step("A: the chat and the list show the mention of A")
        self.wait_message(self.wa, f"{B_NAME}: {MENTIONED}")
        self.wait_conversation_row(self.wa, GROUP_NAME, MENTIONED)
        stored = self.messages_in_database(self.a, MENTIONED)
        if [sender for sender, _content in stored] != [B_ADDRESS]:
            raise StepFailed(self.step_name, f"A's database holds {stored} for the mention, expected one from B")
        self.snapshot()

    def forward_merged(self):
        self.step("A: open the chat with B from the search and write")
        search = self.wa.wait_for(self.step_name, role="text", name="Search")
        self.wa.set_text(search, B_QUERY, typed=True)
        self.wa.click(lambda: self.wa.wait_for(self.step_name, timeout=30, role="list item",
                                               contains=B_ADDRESS))
        self.wait_title(self.wa, f"{B_NAME} ({B_ADDRESS})")
        self.send(self.wa, ONE_TO_ONE, "A")

        self.step("A: back to the group; Multi-select from a message's menu")
        self.wa.click(lambda: self.wait_conversation_row(self.wa, GROUP_NAME))
        self.wait_title(self.wa, GROUP_NAME)
        bubble = self.wait_message_node(self.wa, MENTIONED, name=MENTIONED)
        # The menu is a Qt popup, which Qt leaves out of the application's accessible children:
        # it is worked with the keyboard (its items: Copy, Quote, Multi-select).
        right_click(self.wa, bubble)
        self.wa.key("Down", "Down", "Down", "Return")
        self.wa.wait_for(self.step_name, role="push button", name=FORWARD_MERGED)
        self.snapshot()

        self.step("A: the message of the menu is ticked; tick a second one")

        def ticked(text):
            return checked(self.wait_message_node(self.wa, text, role="check box", name="Select message"))

        wait_until(self.step_name, lambda: ticked(MENTIONED), 15, describe=self.wa.tree_tail)
        self.wa.click(self.wait_message_node(self.wa, AFTER_BAN, role="check box", name="Select message"))
        wait_until(self.step_name, lambda: ticked(AFTER_BAN) and ticked(MENTIONED), 15, describe=self.wa.tree_tail)
        self.snapshot()

        self.step("A: forward them as one to B")
        do_action(self.wa.wait_for(self.step_name, role="push button", name=FORWARD_MERGED), "Press")
        window = self.wait_window(self.wa, name="Forward to")
        target = wait_until(self.step_name, lambda: find(window, role="list item", contains=B_NAME), 30,
                            describe=self.wa.tree_tail)
        self.snapshot()
        click_in_place(self.wa, target)
        self.wait_gone(self.wa, name="Forward to")
        self.snapshot()

        self.step("B: the chat with A shows the merged record")

        def one_to_one():
            rows = [r for r in rows_of(self.wb.find(name="Conversations")) if A_NAME in r.name and GROUP_NAME not in r.name]
            return rows[0] if rows else None

        self.wb.click(lambda: wait_until(self.step_name, one_to_one, 30,
                                         describe=lambda: self.list_names(self.wb)))
        self.wait_title(self.wb, f"{A_NAME} ({A_ADDRESS})")

        def record():
            for messages in self.wb.find_all(name="Message history"):
                for row in rows_of(messages):
                    # The record's bubble names its title and a line per message.
                    inner = find(row, contains=AFTER_BAN)
                    if inner is not None and MENTIONED in (inner.name or ""):
                        return inner
            return None

        bubble = wait_until(self.step_name, record, 30, describe=self.wb.tree_tail)
        self.snapshot()

        self.step("B: open the record: its window shows both messages")
        self.wb.click(bubble)
        window = self.wait_window(self.wb, role="dialog", contains=MENTIONED)

        def both():
            shown = [r.name for r in find_all(window, role="list item")]
            return shown if any(AFTER_BAN in n for n in shown) and any(MENTIONED in n for n in shown) else None

        wait_until(self.step_name, both, 30, describe=lambda: describe(window, limit=60))
        self.snapshot()

    def answer_question(self, window, question, button="OK"):
        """Presses button in the question (a message box over the window) that asks question."""
        box = self.wait_window(window, contains=question)
        self.snapshot()
        do_action(wait_until(self.step_name, lambda: find(box, role="push button", name=button), 15,
                             describe=lambda: describe(box, limit=60)), "Press")
        self.wait_gone(window, contains=question)

    def member_names(self, window):
        members = window.find(name="Members")
        return {r.name for r in rows_of(members)} if members is not None else set()

    def wait_members(self, window, names, timeout=30):
        wait_until(self.step_name, lambda: self.member_names(window) == names, timeout,
                   describe=lambda: f"{window.client.name}'s sidebar lists {sorted(self.member_names(window))}")

    def open_group(self, window):
        window.click(lambda: self.wait_conversation_row(window, GROUP_NAME))
        self.wait_title(window, GROUP_NAME)

    def leave_group(self):
        self.step("B: close the record's window")
        record = self.wait_window(self.wb, role="dialog", contains=MENTIONED)
        activate_top_level(self.wb, record)
        self.wb.key("Escape")
        self.wait_gone(self.wb, role="dialog", contains=MENTIONED)

        self.step("A and B: open the group")
        self.open_group(self.wa)
        self.open_group(self.wb)
        self.wait_members(self.wa, {A_NAME, B_NAME, THIRD_NAME})

        self.step("B: leave the group from the sidebar")
        do_action(self.wb.wait_for(self.step_name, role="push button", name=LEAVE), "Press")
        self.answer_question(self.wb, LEAVE_QUESTION)
        wait_until(self.step_name, lambda: self.conversation_row(self.wb, GROUP_NAME) is None, 30,
                   describe=lambda: self.list_names(self.wb))
        self.snapshot()

        # B's own line and command go out once the server let B go: A still hears of it.
        self.step("A: the chat says B left; the sidebar no longer lists B")
        self.wait_message(self.wa, LEFT)
        self.wait_members(self.wa, {A_NAME, THIRD_NAME})
        self.snapshot()

    def invite_again(self):
        self.step("A: invite B again with Add members")
        do_action(self.wa.wait_for(self.step_name, role="push button", name="Add members"), "Press")
        window = self.wait_window(self.wa, role="dialog")
        type_into(self.wa, find(window, role="text", name="Search"), B_QUERY)
        hit = wait_until(self.step_name, lambda: find(window, role="list item", contains=B_ADDRESS), 30,
                         describe=self.wa.tree_tail)
        click_in_place(self.wa, hit)
        wait_until(self.step_name, lambda: find(window, role="push button", name=f"Delete {B_NAME}"), 30,
                   describe=self.wa.tree_tail)
        self.snapshot()
        do_action(find(window, role="push button", name="OK"), "Press")
        wait_until(self.step_name, lambda: top_level(self.wa, role="dialog") is None, 30,
                   describe=self.wa.tree_tail)
        self.wait_message(self.wa, f"added {B_NAME}")
        self.snapshot()

        self.step("B: the group is back in the list at once; B opens it: the chat says who invited B")
        # The row comes back with the group the server holds, then moves up with its line: B
        # clicks it once it says who invited B, not while it moves.
        self.wait_conversation_row(self.wb, GROUP_NAME, INVITES_YOU)
        self.open_group(self.wb)
        self.wait_message(self.wb, INVITES_YOU)
        self.wb.wait_for(self.step_name, role="push button", name=LEAVE)
        self.snapshot()

    def dismiss_group(self):
        self.step("A: dismiss the group from its settings")
        do_action(self.wa.wait_for(self.step_name, role="push button", name="Group settings"), "Press")
        window = self.wait_window(self.wa, name=GROUP_NAME)
        do_action(wait_until(self.step_name, lambda: find(window, role="push button", name=DISMISS), 15,
                             describe=self.wa.tree_tail), "Press")
        self.answer_question(self.wa, DISMISS_QUESTION)
        wait_until(self.step_name, lambda: self.conversation_row(self.wa, GROUP_NAME) is None, 30,
                   describe=lambda: self.list_names(self.wa))
        self.snapshot()

        # The open chat stays, read-only, and says why; nothing offers to leave it.
        self.step("B: the chat says A dismissed the group, its input takes nothing and says why")
        self.wait_message(self.wb, DISMISSED)
        field = self.wb.wait_for(self.step_name, role="text", name="Message")
        wait_until(self.step_name, lambda: not field.getState().contains(pyatspi.STATE_EDITABLE), 30,
                   describe=lambda: f"the message field's states: {field.getState().getStates()}")
        self.wb.wait_for(self.step_name, role="label", name=GROUP_CLOSED)
        wait_until(self.step_name, lambda: self.wb.find(role="push button", name=LEAVE) is None, 30,
                   describe=self.wb.tree_tail)
        self.wait_title(self.wb, GROUP_NAME)
        self.wait_conversation_row(self.wb, GROUP_NAME, DISMISSED)
        self.snapshot()

    # -- database --------------------------------------------------------------------------------
    def messages_in_database(self, client, text):
        """(sender, content) of the stored messages whose content holds text."""
        db = self.account_database(client)
        try:
            return db.execute("SELECT fromUserId, content FROM IMMessage WHERE content LIKE ? ORDER BY time",
                              (f"%{text}%",)).fetchall()
        finally:
            db.close()


if __name__ == "__main__":
    sys.exit(main(GroupChat, __file__))
