// What the chat view does when a row is acted on, in bob's chat with alice on the local service:
// the menu a message offers, recall (and a refused one), resend of a failed text and of a
// failed file, the leave to send asked first, quote and copy, the sender's card over an avatar,
// the file buttons, and a row click in multi-select mode.

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>

#include <memory>

#include "QBChatViewTestWorld.h"
#include "foundation/QBImageCache.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBNotificationCenter.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMFileTransfer.h"
#include "im/QBIMSendPermission.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMFileModel.h"
#include "model/im/QBIMImageModel.h"
#include "model/im/QBIMMergeModel.h"
#include "model/im/QBIMModelEnvironment.h"
#include "server/QBServerAPI.h"
#include "support/QBTestSupport.h"
#include "ui/cells/QBIMBubbleTextView.h"
#include "ui/cells/QBIMConversationBaseAvatarCellView.h"
#include "ui/cells/QBIMConversationFileCellView.h"
#include "ui/cells/QBIMConversationTextCellView.h"
#include "ui/cells/QBIMMessageStatusView.h"
#include "ui/cells/QBIMMessageTableDataSource.h"
#include "ui/chat/IMMessageQuoteFilePreview.h"
#include "ui/chat/IMMessageQuoteTextPreview.h"
#include "ui/chat/QBIMChatFileActions.h"
#include "ui/chat/QBIMChatForwardViewController.h"
#include "ui/chat/QBIMChatForwardWindowController.h"
#include "ui/chat/QBIMChatMergePreviewWindowController.h"
#include "ui/chat/QBIMConversationListViewController.h"
#include "ui/chat/QBIMMergePreviewController.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBImageLoader.h"
#include "ui/kit/QBImagePreviewPanel.h"
#include "ui/kit/QBSheet.h"
#include "ui/kit/ZRHudAlert.h"
#include "ui/shell/QBContactDetailSummaryPopover.h"
#include "ui/shell/QBContactDetailSummaryViewController.h"
#include "ui/shell/QBCreateChatRequest.h"

namespace {

// Drives bob's chat view the way a user would and checks the result on screen, in his store and at
// alice's engine. A test first stores rows directly or sends them through an engine, then opens
// the chat, finds the cell of one message and triggers its menu, block or button. The table pools
// its cells, so a cell may show another message after a rebind; the tests therefore hold on to the
// message and look rows up again by text or id. Sends, syncs and downloads finish later, so their
// results are polled for with eventually, while results that must be there at once are checked
// directly.
class QBIMChatViewActionsTest : public QBChatViewTestWorld {
protected:
    void SetUp() override {
        // Set before the base set-up runs, so that the world it builds can take the object store
        // into account; the file and picture tests upload to it.
        withObjectStore = true;
        QBChatViewTestWorld::SetUp();
        // A fatal assertion in the base only leaves the base's own function. Without this check
        // the set-up would go on and use b, which may still be null.
        if (HasFatalFailure()) {
            return;
        }
        // The address of recallContext is the observer's key, and TearDown removes it by the same
        // address.
        b->center.addObserver(QBIMConversationListViewController::kRecallMessageNotification,
                              &recallContext, [this](const QBNotification& notification) {
                                  // The notification's object is a bool: true when the recall went
                                  // out, false when it was refused.
                                  recallReports << notification.object.toBool();
                              });
    }

    void TearDown() override {
        // TearDown also runs after a set-up that failed, when b may be null. The observer goes
        // before the base takes the world apart, because its lambda writes into this fixture.
        if (b != nullptr) {
            b->center.removeObserver(&recallContext);
        }
        QBChatViewTestWorld::TearDown();
    }

    // A text of bob's to alice, stored in his chat as a sync or a send left it.
    MessagePtr storeOwnText(const QString& text, quint64 state, double ageSeconds) {
        // Only the content is set here; sender, state, time and conversation come from storeOwn,
        // which also does the insert.
        auto message = QBIMDataModel::create<QBIMTextModel>();
        message->setContent(text);
        return storeOwn(message, state, ageSeconds);
    }

    // A message of bob's to alice, stored in his chat as a sync or a send left it.
    MessagePtr storeOwn(const MessagePtr& message, quint64 state, double ageSeconds) {
        // Writes the row into bob's store without sending anything, so alice does not hear of it.
        // The tests call this before they open the chat, so that the row comes in with the load.
        message->setFrom(kBob);
        message->setTo(kAlice);
        message->setIsSender(true);
        message->setState(state);
        message->setConversationId(conversation->uid());
        // The age counts back from now: 600 puts the message ten minutes ago, ahead of a line that
        // is sent during the test.
        message->setTime(QBClock::nowSeconds() - ageSeconds);
        message->setSyncId(4242);
        // An ASSERT needs a function that returns void, so a failed insert is only noted here and
        // the test runs on. Callers that depend on the row check HasFailure afterwards.
        EXPECT_TRUE(b->data(kBob)->makeMessageManager().insertMessage(*message));
        return message;
    }

    // The row of the message with that text brought into view, and its cell.
    QBIMConversationBaseAvatarCellView* cellShowing(const QString& text) {
        // The index in shownTexts serves as the row number. With two equal texts the first one
        // wins, and a text that is not shown gives -1 and so a null cell. This does not wait, so
        // callers wait for a live message first.
        const int row = static_cast<int>(shownTexts().indexOf(text));
        if (row < 0) {
            return nullptr;
        }
        // The row is scrolled in and the events are run before its view is asked for, so that the
        // table can lay the row out and give it a cell.
        chat->tableView()->scrollRowToVisible(row);
        QCoreApplication::processEvents();
        // Null as well when the row's view is of another kind. The cell belongs to the table and
        // can be bound to another message later.
        return dynamic_cast<QBIMConversationBaseAvatarCellView*>(chat->tableView()->viewAtRow(row));
    }

    // The texts of the menu a right click on the text row offers, with their actions.
    QMap<QString, QAction*> menuOf(QBIMConversationBaseAvatarCellView* cell) {
        // Builds the menu without popping it up, so a test can trigger an action with no mouse and
        // no blocking menu loop. A cell that is not a text cell gives an empty map.
        QMap<QString, QAction*> actions;
        auto* textCell = dynamic_cast<QBIMConversationTextCellView*>(cell);
        if (textCell == nullptr || textCell->textView() == nullptr) {
            return actions;
        }
        // The fixture keeps the menu alive after this returns. Building the next one deletes this
        // menu and its actions, so pointers from an earlier call must not be used after a new
        // call.
        menu.reset(textCell->textView()->createMessageMenu(nullptr));
        for (QAction* action : menu->actions()) {
            // Keyed by the translated text, which is why the tests look items up through
            // QBLocalized. Of two items with the same text the later one would stay.
            actions.insert(action->text(), action);
        }
        return actions;
    }

    // The alert is one object shared by the whole process, so it is not enough that it is showing:
    // its text must also be the one for this key.
    static bool hudSays(const QString& key) {
        return eventually([&] {
            ZRHudAlert& hud = ZRHudAlert::shared();
            return hud.isShowing() && hud.messageField() != nullptr &&
                   hud.messageField()->text() == QBLocalized(key);
        });
    }

    // The rows on screen bound again from the same list, as a sync that brings the same
    // messages does: the pooled cells come back in another order.
    void bindRowsAgain() {
        // Events are run before returning, so the cells already show their new messages when the
        // caller looks. Tests that use this also assert that their cell really changed, as they
        // would prove nothing otherwise.
        chat->dataSource()->setMessages(chat->dataArray());
        QCoreApplication::processEvents();
    }

    // The topmost message cell on screen: bound again, the rows take the pooled cells in
    // another order, and it shows another message.
    QBIMConversationBaseAvatarCellView* firstCellOnScreen() {
        // Both ends of the range are included. A negative first row ends the loop before it
        // starts, and rows whose view is missing or not a message cell are passed over.
        const auto [first, last] = chat->tableView()->rowsInViewport();
        for (int row = first; row >= 0 && row <= last; ++row) {
            if (auto* cell = dynamic_cast<QBIMConversationBaseAvatarCellView*>(
                    chat->tableView()->viewAtRow(row))) {
                return cell;
            }
        }
        return nullptr;
    }

    // Ids in row order, so an index in this list is a row number. Used where a text cannot find
    // the row, such as a picture, or where the message itself must be told apart.
    QStringList shownIds() const {
        QStringList ids;
        for (const auto& message : chat->dataArray()) {
            ids << message->messageId();
        }
        return ids;
    }

    QObject recallContext;
    // Kept as a list so that a test can compare the whole of it: a single true means one recall
    // that went out, with no refusal before it and no second report.
    QList<bool> recallReports;
    std::unique_ptr<QMenu> menu;
};

// Stores one row for each case, opens the chat on all of them together and asks each row for its
// menu.
TEST_F(QBIMChatViewActionsTest, TheMenuOffersRecallOnlyForOwnYoungSentMessages) {
    struct Case {
        // Serves as the message's content, as the text its row is found by and as the trace label,
        // so it must differ between cases.
        const char* text;
        bool own;
        quint64 state;
        double age;
        bool recall;
    };
    // Each refused case breaks one condition and keeps the others. The old one is 125 seconds old,
    // just past two minutes, but was sent; the failed one is only 10 seconds old; alice's is young
    // and sent but not bob's.
    const Case cases[] = {
        {"own and young", true, QBIMMessageState::Sent, 10, true},
        {"own, two minutes and more", true, QBIMMessageState::Sent, 125, false},
        {"own but failed", true, QBIMMessageState::Failed, 10, false},
        {"alice's", false, QBIMMessageState::Sent, 10, false},
    };
    for (const Case& c : cases) {
        if (c.own) {
            storeOwnText(QString::fromUtf8(c.text), c.state, c.age);
        } else {
            // Built by hand because storeOwn would make bob the sender. This is the test body, so
            // a failed insert can stop the test at once.
            auto text = QBIMDataModel::create<QBIMTextModel>();
            text->setContent(QString::fromUtf8(c.text));
            text->setFrom(kAlice);
            text->setTo(kBob);
            text->setIsSender(false);
            text->setConversationId(conversation->uid());
            text->setTime(QBClock::nowSeconds() - c.age);
            text->setSyncId(4242);
            ASSERT_TRUE(b->data(kBob)->makeMessageManager().insertMessage(*text));
        }
    }
    // Opened only after the rows are stored, so they come in with the chat's first load.
    openChat({480, 600});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto* cell = cellShowing(QString::fromUtf8(c.text));
        ASSERT_NE(cell, nullptr);
        const auto items = menuOf(cell);
        // Copy and quote must be there in all four cases, the failed text included; only Recall
        // depends on the case.
        EXPECT_TRUE(items.contains(QBLocalized(QStringLiteral("Copy"))));
        EXPECT_TRUE(items.contains(QBLocalized(QStringLiteral("PM_IMChat_MessageQuote"))));
        EXPECT_EQ(items.contains(QBLocalized(QStringLiteral("Recall"))), c.recall);
    }
}

// The text goes out through bob's engine instead of being put into his store, because alice needs
// a copy of her own for the recall to reach.
TEST_F(QBIMChatViewActionsTest, RecallFromTheMenuReachesAliceAndTellsTheList) {
    openChat();
    const auto o = outcome();
    const MessagePtr sent =
        b->sender(kBob)->sendText(QStringLiteral("take it back"), conversation, ok(o), fail(o));
    ASSERT_TRUE(done(o));
    // The send finishing and the row appearing are separate events, so both are waited for before
    // the cell is looked up.
    ASSERT_TRUE(eventually([&] { return shownTexts().contains(QStringLiteral("take it back")); }));
    auto* cell = cellShowing(QStringLiteral("take it back"));
    ASSERT_NE(cell, nullptr);
    const auto items = menuOf(cell);
    ASSERT_TRUE(items.contains(QBLocalized(QStringLiteral("Recall"))));
    items.value(QBLocalized(QStringLiteral("Recall")))->trigger();

    // The whole list is compared: a refusal reported first would leave false in it, and the wait
    // would run out.
    ASSERT_TRUE(eventually([&] { return recallReports == QList<bool>{true}; }));
    // Alice's engine marks her copy recalled; bob's row turns into a notice.
    EXPECT_TRUE(eventually([&] {
        // Her row is read from the store again at each poll and may be null, so it is tested
        // before its flag.
        const MessagePtr hers = a->row(kAlice, sent->messageId());
        return hers && hers->recall();
    }));
    EXPECT_TRUE(eventually([&] {
        // The list compares shared pointers, so this also shows that the row still holds the very
        // model the send returned, now marked as recalled.
        const int row = static_cast<int>(chat->dataArray().indexOf(sent));
        return row >= 0 && chat->dataArray()[row]->recall();
    }));
    // A refused recall shows a sheet over the chat, so there must be none here.
    EXPECT_EQ(QBSheet::sheetOn(chat->view()), nullptr);
}

TEST_F(QBIMChatViewActionsTest, ARecallThatCannotGoOutSaysWhyInASheet) {
    openChat();
    const auto o = outcome();
    const MessagePtr sent =
        b->sender(kBob)->sendText(QStringLiteral("stays"), conversation, ok(o), fail(o));
    ASSERT_TRUE(done(o));
    ASSERT_TRUE(eventually([&] { return shownTexts().contains(QStringLiteral("stays")); }));
    // Without its connection the account cannot publish the recall; it waits a second for it.
    // The broker's address is one nobody listens on, so no reconnect brings the recall out.
    b->sender(kBob)->setTimeout(std::chrono::milliseconds(1000));
    // The port is picked and the client pointed at it before the disconnect; in the other order a
    // quick reconnect could still reach the real broker.
    const int nobody = QBTest::freeLoopbackPort();
    ASSERT_GT(nobody, 0);
    b->client.setServer(QStringLiteral("127.0.0.1"), nobody);
    b->client.disconnect();
    // Waits until the connection is really closed, as a recall started earlier could still go out
    // over it.
    ASSERT_TRUE(eventually([&] { return b->client.state() == QBIMClient::Closed; }));
    chat->recallMessage(sent);
    ASSERT_TRUE(eventually([&] { return QBSheet::sheetOn(chat->view()) != nullptr; }));
    QMessageBox* sheet = QBSheet::sheetOn(chat->view());
    EXPECT_EQ(sheet->text(), QBLocalized(QBIMChatViewController::kRecallFailKey));
    // The main text is fixed, while the detail below it depends on how the recall failed, so it
    // only has to be there.
    EXPECT_FALSE(sheet->informativeText().isEmpty());
    // One report of false: the refusal reaches the observer too, once, and not only the sheet.
    EXPECT_EQ(recallReports, QList<bool>{false});
    // The message must not be marked as recalled on bob's side when alice was never told.
    EXPECT_FALSE(sent->recall());
    // Answers the sheet so that it does not stay open over the chat when the test ends.
    QBSheet::answer(sheet, 0);
}

TEST_F(QBIMChatViewActionsTest, ResendingAFailedTextSendsItAgainAtTheEnd) {
    // Older lines, a failed text from ten minutes ago and then a line from alice sent now: the
    // failed one ends up with rows on both sides.
    storeHistory(3);
    storeOwnText(QStringLiteral("did not go"), QBIMMessageState::Failed, 600);
    sendToBob(kAlice, QStringLiteral("after it"));
    openChat();
    // The failed text must not be last already, or finding it at the end after the resend would
    // prove nothing.
    ASSERT_LT(shownTexts().indexOf(QStringLiteral("did not go")),
              shownTexts().indexOf(QStringLiteral("after it")));
    // A resend takes one row out and puts one in, so the count must be the same afterwards.
    const int rowsBefore = chat->tableView()->numberOfRows();
    auto* cell = cellShowing(QStringLiteral("did not go"));
    ASSERT_NE(cell, nullptr);
    // Checked before the call, because calling an empty std::function throws.
    ASSERT_TRUE(cell->resendBlock());
    cell->resendBlock()(cell->messageModel());

    // Gone from its place at once, back at the end as sent, and with alice.
    EXPECT_EQ(shownTexts().count(QStringLiteral("did not go")), 0);
    // Position and state are waited for together: the text at the end counts only once it is
    // marked as sent.
    ASSERT_TRUE(eventually([&] {
        return shownTexts().last() == QStringLiteral("did not go") &&
               chat->dataArray().last()->state() == QBIMMessageState::Sent;
    })) << shownTexts().join(", ").toStdString();
    EXPECT_EQ(shownTexts().count(QStringLiteral("did not go")), 1);
    EXPECT_EQ(chat->tableView()->numberOfRows(), rowsBefore);
    // The view model and the chat each give out a list of messages. If the resend changed only one
    // of them, the lengths would differ here.
    EXPECT_EQ(chat->viewModel()->dataArray().size(), chat->dataArray().size());
    // Alice's engine hears of the message in its own time, so her list is searched again at each
    // poll.
    EXPECT_TRUE(eventually([&] {
        for (const MessagePtr& message : a->announced) {
            if (message->content() == QStringLiteral("did not go")) {
                return true;
            }
        }
        return false;
    }));
}

// The conversation list shows a text sent again as the last line, at the time it was sent
// again; a conversation sync that crossed the send (the server still naming the line before
// it) does not put the older line back.
TEST_F(QBIMChatViewActionsTest, AResentTextIsTheListsLastLineAtItsNewTime) {
    // The failed text is ten minutes old and alice's line is sent now, so hers is the
    // conversation's last line until the resend.
    storeOwnText(QStringLiteral("did not go"), QBIMMessageState::Failed, 600);
    const MessagePtr before = sendToBob(kAlice, QStringLiteral("after it"));
    ASSERT_TRUE(before);
    openChat();
    // The same conversation object is read again after the resend and after the sync, so it has to
    // be updated in place.
    const ConversationPtr listed = bobsConversationWith(kAlice);
    ASSERT_EQ(listed->content(), QStringLiteral("after it"));
    auto* cell = cellShowing(QStringLiteral("did not go"));
    ASSERT_NE(cell, nullptr);
    // Taken from the cell before the resend, since the resend moves rows and the cell may then
    // show another message.
    const MessagePtr resent = cell->messageModel();
    // Read before the press, so the new time of the resent text cannot lie before it except by
    // rounding.
    const double pressed = QBClock::nowSeconds();
    cell->resendBlock()(resent);
    ASSERT_TRUE(eventually([&] { return resent->state() == QBIMMessageState::Sent; }));
    EXPECT_EQ(listed->content(), QStringLiteral("did not go"));
    // One second of slack for rounding. The text's old time, about 600 seconds before the press,
    // would still fail this.
    EXPECT_GE(listed->lastMsgTime(), pressed - 1);
    // The record of the resent text has to exist before the seed below, or it could arrive later
    // and change the answer the seed prepares.
    ASSERT_TRUE(eventually([&] { return recorded(resent->messageId()); }));

    // Makes the service answer as if the resend had not reached its conversation list: alice's
    // line is named as the last one, with its own earlier time in milliseconds.
    seedStack(QJsonObject{
        {"conversations",
         QJsonObject{{kBob, QJsonArray{QJsonObject{{"chat_type", 0},
                                                   {"peer_id", kAlice},
                                                   {"last_type", 1},
                                                   {"last_mid", before->messageId()},
                                                   {"last_message", QStringLiteral("after it")},
                                                   {"last_sender", kAlice},
                                                   {"last_ts", before->timeInMilliseconds()}}}}}}});
    const auto o = outcome<bool>();
    bobsConversations()->syncConversationsSuccess(ok(o), fail(o));
    // The sync must have ended well before the checks, or they would only see the values from
    // before it.
    ASSERT_TRUE(done(o));
    // Both text and time must survive. The time in the sync's answer is older than the one bob
    // already has, so the answer must not replace his line.
    EXPECT_EQ(listed->content(), QStringLiteral("did not go"));
    EXPECT_GE(listed->lastMsgTime(), pressed - 1);
}

TEST_F(QBIMChatViewActionsTest, TheFailedMarkResendsTheMessageItWasPressedOn) {
    // Bob's texts that did not go out, more than the chat shows at once.
    for (int i = 0; i < 12; ++i) {
        // The ages fall from 600 to 589 seconds, so the texts have distinct times and stand in the
        // order of their numbers.
        storeOwnText(QStringLiteral("failed %1").arg(i), QBIMMessageState::Failed, 600 - i);
    }
    openChat({480, 360});
    auto* cell = firstCellOnScreen();
    ASSERT_NE(cell, nullptr);
    // The message under the mouse at the press is kept here, because the cell will show another
    // one before the release.
    const MessagePtr pressed = cell->messageModel();
    QAbstractButton* mark = cell->statusView()->failButton();
    ASSERT_TRUE(mark->isVisible());
    // Press and release are sent separately, so that the rebind can fall between them; a single
    // click would leave no room for it.
    QTest::mousePress(mark, Qt::LeftButton);
    // The rows are bound again before the button comes up: the cell shows another failed text.
    bindRowsAgain();
    const MessagePtr shownNow = cell->messageModel();
    // Had the cell kept its message, the test would pass even if the release acted on whatever the
    // cell shows at that moment.
    ASSERT_NE(shownNow->messageId(), pressed->messageId());
    // All twelve texts are failed, so the mark stays visible on the cell's new message and can
    // still take the release.
    ASSERT_TRUE(mark->isVisible());
    QTest::mouseRelease(mark, Qt::LeftButton);

    // The pressed one went out again and is last; the one the cell shows now stayed, failed.
    ASSERT_TRUE(eventually([&] {
        return shownIds().last() == pressed->messageId() &&
               chat->dataArray().last()->state() == QBIMMessageState::Sent;
    })) << shownTexts().join(", ").toStdString();
    // Its old row must be gone: the message moved to the end and was not copied there.
    EXPECT_EQ(shownIds().count(pressed->messageId()), 1);
    const int row = static_cast<int>(shownIds().indexOf(shownNow->messageId()));
    ASSERT_GE(row, 0);
    // The other message is still above the last row, so it was neither sent nor moved.
    EXPECT_LT(row, static_cast<int>(shownIds().size()) - 1);
    EXPECT_EQ(chat->dataArray()[row]->state(), QBIMMessageState::Failed);
}

TEST_F(QBIMChatViewActionsTest, MenuItemsActOnTheMessageTheMenuWasOpenedFor) {
    openChat({480, 360});
    QList<MessagePtr> sent;
    // Each send is waited for before the next begins. All ten are bob's own, sent and only seconds
    // old, so any of them can offer Recall.
    for (int i = 0; i < 10; ++i) {
        const auto o = outcome();
        sent << b->sender(kBob)->sendText(QStringLiteral("sent %1").arg(i), conversation, ok(o),
                                          fail(o));
        ASSERT_TRUE(done(o));
    }
    ASSERT_TRUE(eventually([&] { return shownTexts().contains(QStringLiteral("sent 9")); }));
    // Rows that still wait to be inserted are put in now; otherwise they could shift the rows in
    // the middle of a case.
    chat->flushPendingInserts();
    chat->scrollViewScrollToBottom();
    QCoreApplication::processEvents();
    MessagePtr quoted;
    chat->setChatVCQuoteBlock([&](const MessagePtr& message) { quoted = message; });

    struct Case {
        const char* item;
        // Gets the message the menu was opened for and tells whether the action hit that one.
        std::function<bool(const MessagePtr& opened)> acted;
    };
    const Case cases[] = {
        {"PM_IMChat_MessageQuote",
         [&](const MessagePtr& opened) {
             // The quote is handed over during the trigger itself, so this can be checked without
             // waiting.
             return quoted && quoted->messageId() == opened->messageId();
         }},
        {"Recall",
         [&](const MessagePtr& opened) {
             // A recall has to travel and come back, so it is polled. The row is looked up by id
             // each time, since rows may move meanwhile, and -1 is ruled out before it is used as
             // an index.
             return eventually([&] {
                 const int row = static_cast<int>(shownIds().indexOf(opened->messageId()));
                 return recallReports == QList<bool>{true} && row >= 0 &&
                        chat->dataArray()[row]->recall();
             });
         }},
        {"PM_IMChat_MessageSelect",
         [&](const MessagePtr& opened) {
             // Exactly one chosen message: choosing the cell's new message as well as the opened
             // one would fail too.
             const auto chosen = chat->selectedMessages();
             return chosen.size() == 1 && chosen.first()->messageId() == opened->messageId();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Taken afresh for each case, because the rebind and the recall of the case before have
        // changed what the cells show.
        auto* cell = dynamic_cast<QBIMConversationTextCellView*>(firstCellOnScreen());
        ASSERT_NE(cell, nullptr);
        const MessagePtr opened = cell->messageModel();
        const auto items = menuOf(cell);
        const QString item = QBLocalized(QString::fromLatin1(c.item));
        ASSERT_TRUE(items.contains(item));
        // A live row or a sync binds the rows again while the menu is open.
        bindRowsAgain();
        // Without a changed message, an item that read the cell at the trigger would pass
        // unnoticed.
        ASSERT_NE(cell->messageModel(), opened);
        // The menu was built before the rebind and is still held by the fixture, so its actions
        // remain valid here.
        items.value(item)->trigger();
        EXPECT_TRUE(c.acted(opened));
    }
}

TEST_F(QBIMChatViewActionsTest, TheSelectionButtonChoosesTheMessageItShowsAfterRowsMove) {
    const MessagePtr first = sendToBob(kAlice, QStringLiteral("first"));
    sendToBob(kAlice, QStringLiteral("second"));
    sendToBob(kAlice, QStringLiteral("third"));
    openChat({480, 600});
    // The mode is switched on before the cell is fetched, so the cell already has its selection
    // button in use.
    chat->setIsSelectMsg(true);
    auto* cell = cellShowing(QStringLiteral("third"));
    ASSERT_NE(cell, nullptr);
    const int rowsBefore = static_cast<int>(chat->dataArray().size());
    // Alice recalls her first line: a recall line goes in under it and the rows below move
    // down without being bound again.
    const auto o = outcome();
    // The recall is alice's own, so it runs on her engine and with her side of the conversation,
    // not with bob's object.
    a->sender(kAlice)->recallMessage(first, a->conversationWith(kAlice, kBob), ok(o), fail(o));
    ASSERT_TRUE(done(o));
    ASSERT_TRUE(eventually([&] {
        chat->flushPendingInserts();
        // The recall line may wait among the pending inserts, so each poll flushes them before it
        // counts. One line is added and none removed, so three rows become four.
        return static_cast<int>(chat->dataArray().size()) == rowsBefore + 1;
    }));
    // Makes sure the cell was only moved and not bound to another message; the click below depends
    // on that.
    ASSERT_EQ(cell->messageModel()->content(), QStringLiteral("third"));
    // If third stood at row 2 with second at row 1, they are now at 3 and 2. A cell that had kept
    // its old row number would choose second.
    QTest::mouseClick(cell->selectedButton(), Qt::LeftButton);
    const auto chosen = chat->selectedMessages();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first()->content(), QStringLiteral("third"));
    // The button has to show the choice as well, and not only the chat's list.
    EXPECT_TRUE(cell->selectedButton()->isChecked());
}

TEST_F(QBIMChatViewActionsTest, RecalledMessagesCannotBeChosen) {
    const MessagePtr first = sendToBob(kAlice, QStringLiteral("first"));
    const MessagePtr second = sendToBob(kAlice, QStringLiteral("second"));
    openChat({480, 600});
    chat->setIsSelectMsg(true);
    // Looked up at each use, because a recall inserts lines and moves the rows below. A message
    // that is not shown gives -1.
    const auto rowOf = [&](const MessagePtr& message) {
        return static_cast<int>(shownIds().indexOf(message->messageId()));
    };
    // Chosen, then recalled: no longer among the chosen.
    chat->tableViewDidClickedRow(chat->tableView(), rowOf(second));
    // Only second is chosen before the recalls, so its removal from the choice can be seen; first
    // is never chosen and serves for the click later.
    ASSERT_EQ(chat->selectedMessages().size(), 1);
    for (const MessagePtr& recalled : {first, second}) {
        const auto o = outcome();
        a->sender(kAlice)->recallMessage(recalled, a->conversationWith(kAlice, kBob), ok(o),
                                         fail(o));
        ASSERT_TRUE(done(o));
    }
    ASSERT_TRUE(eventually([&] {
        // Both rows must be found before their flags are read, as -1 is no valid index.
        const int firstRow = rowOf(first);
        const int secondRow = rowOf(second);
        return firstRow >= 0 && secondRow >= 0 && chat->dataArray()[firstRow]->recall() &&
               chat->dataArray()[secondRow]->recall();
    }));
    EXPECT_TRUE(chat->selectedMessages().isEmpty());
    // A click on a recalled row chooses nothing.
    chat->setIsSelectMsg(false);
    // The mode is left and entered again, so the clicks below are tried in a newly started
    // selection.
    chat->setIsSelectMsg(true);
    // A choice can come through the row click or through toggleSelection. Each is tried on a
    // recalled message, and both must refuse it.
    chat->tableViewDidClickedRow(chat->tableView(), rowOf(first));
    chat->toggleSelection(chat->dataArray()[rowOf(second)]);
    EXPECT_TRUE(chat->selectedMessages().isEmpty());
}

TEST_F(QBIMChatViewActionsTest, ResendingAPictureNoLongerHereKeepsItsRow) {
    // Bob's picture that never went out, and whose file is gone from his cache.
    auto failed = QBIMDataModel::create<QBIMImageModel>();
    failed->setImageSize(QSizeF(64, 48));
    // The message id makes the name unique, and no file is ever written under it, so the resend
    // finds nothing to upload.
    failed->setName(QStringLiteral("%1_picture.jpg").arg(failed->messageId()));
    storeOwn(failed, QBIMMessageState::Failed, 600);
    // storeOwn only notes a failed insert; this stops the test here instead of letting it search
    // for a row that was never stored.
    ASSERT_FALSE(HasFailure());
    sendToBob(kAlice, QStringLiteral("after the picture"));
    openChat();
    const int rowsBefore = static_cast<int>(chat->dataArray().size());
    // Found by id, since a picture has no text that cellShowing could look for. The row number is
    // kept for the comparison after the resend.
    const int row = static_cast<int>(shownIds().indexOf(failed->messageId()));
    ASSERT_GE(row, 0);
    chat->tableView()->scrollRowToVisible(row);
    QCoreApplication::processEvents();
    auto* cell =
        dynamic_cast<QBIMConversationBaseAvatarCellView*>(chat->tableView()->viewAtRow(row));
    ASSERT_NE(cell, nullptr);
    cell->resendBlock()(cell->messageModel());

    EXPECT_TRUE(hudSays(QBIMChatViewController::kResendImageGoneKey));
    // Runs what is still queued, so that a late removal or move of the row would show in the
    // checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(static_cast<int>(chat->dataArray().size()), rowsBefore);
    // The same index as before: a text is moved to the end on resend, but here nothing could be
    // sent, so the row must not move.
    EXPECT_EQ(shownIds().indexOf(failed->messageId()), row);
    EXPECT_EQ(chat->dataArray()[row]->state(), QBIMMessageState::Failed);
    EXPECT_EQ(chat->viewModel()->dataArray().size(), chat->dataArray().size());
}

TEST_F(QBIMChatViewActionsTest, ResendingAFailedFileUploadsItAgainInItsRow) {
    // Bob's file whose upload failed, still on his disk, with alice's line after it.
    const QString source = QDir(workDir).filePath(QStringLiteral("报告 final.txt"));
    {
        // The file object lives only in this block, which closes it and writes its data out before
        // anything reads the file. Its name mixes Chinese letters and a space, so the upload has
        // to cope with both.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(48 * 1024, 'r'));
    }
    auto failed = QBIMDataModel::create<QBIMFileModel>();
    failed->setName(QFileInfo(source).fileName());
    // The same 48 * 1024 = 49152 bytes that were written above.
    failed->setSize(48 * 1024);
    failed->setLocalPath(source);
    failed->setIsUpload(true);
    // The file carries two states, one for its transfer and one for the message. Both say failed,
    // as after an upload that broke off.
    failed->setTransferState(QBIMFileTransferState::Failed);
    storeOwn(failed, QBIMMessageState::Failed, 600);
    ASSERT_FALSE(HasFailure());
    sendToBob(kAlice, QStringLiteral("after the file"));

    // The chat is built here rather than by openChat, because its environment needs bob's file
    // transfer for the upload.
    QBIMChatEnvironment environment = bobsChatEnvironment();
    environment.fileTransfer = b->transfer.get();
    chat = std::make_unique<QBIMChatViewController>(environment);
    chat->view()->resize(480, 360);
    chat->view()->show();
    chat->setupConversation(conversation);
    // The rows are searched only after the first sync, so that it cannot change the list under the
    // iterators.
    ASSERT_TRUE(eventually([&] { return !chat->isSyncing(); }));
    const auto& rows = chat->dataArray();
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const MessagePtr& row) {
        return row->messageId() == failed->messageId();
    });
    ASSERT_NE(found, rows.end());
    // An iterator may not outlive a change to the list, so the row number and the message are
    // copied out at once.
    const int row = static_cast<int>(found - rows.begin());
    // This is the chat's own model, found by id. Its state is the one watched from here on, not
    // that of the object the test stored.
    const MessagePtr shown = *found;
    chat->tableView()->scrollRowToVisible(row);
    QCoreApplication::processEvents();
    auto* cell = dynamic_cast<QBIMConversationFileCellView*>(chat->tableView()->viewAtRow(row));
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->uploadBlock());
    cell->uploadBlock()(cell->messageModel());

    // Sent from the row it was in (no new row at the end), stored as sent, and with alice.
    ASSERT_TRUE(eventually([&] { return shown->state() == QBIMMessageState::Sent; }))
        << "state " << shown->state();
    // Compared by pointer: the same model is still at the same row, so the upload did not replace
    // it with a new one.
    EXPECT_EQ(chat->dataArray().indexOf(shown), row);
    // A resent text goes to the end; a resent file keeps its place, so alice's later line is still
    // last.
    EXPECT_EQ(shownTexts().last(), QStringLiteral("after the file"));
    EXPECT_TRUE(eventually([&] {
        // Read back from the store, since a state changed only in memory would be lost when the
        // chat is opened again.
        const MessagePtr stored = b->row(kBob, failed->messageId());
        return stored && stored->state() == QBIMMessageState::Sent;
    }));
    EXPECT_TRUE(eventually([&] {
        for (const MessagePtr& message : a->announced) {
            const auto file = std::dynamic_pointer_cast<QBIMFileModel>(message);
            // A non-empty address shows that the upload was finished before the message went out,
            // so alice has something to download.
            if (file && file->name() == QFileInfo(source).fileName() && !file->url().isEmpty()) {
                return true;
            }
        }
        return false;
    }));
}

TEST_F(QBIMChatViewActionsTest, ResendAsksLeaveToSendFirst) {
    storeOwnText(QStringLiteral("offline"), QBIMMessageState::Failed, 60);
    openChat();
    // Only the reported reachability changes, and only after the chat is open. The engine itself
    // stays connected, so it is the permission check that has to stop the resend.
    reachability->setCurrentReachabilityStatus(QBReachabilityManager::kNotReachable);
    auto* cell = cellShowing(QStringLiteral("offline"));
    ASSERT_NE(cell, nullptr);
    cell->resendBlock()(cell->messageModel());
    EXPECT_TRUE(hudSays(QBIMSendPermission::alertKey(QBIMSendPermission::Verdict::NoNetwork)));
    // The row stays where it was, failed; nothing went out.
    EXPECT_EQ(shownTexts().count(QStringLiteral("offline")), 1);
    EXPECT_EQ(chat->dataArray()[shownTexts().indexOf(QStringLiteral("offline"))]->state(),
              QBIMMessageState::Failed);
    // Gives events that are already queued a chance to run, so that a text sent by mistake could
    // turn up in alice's list.
    QCoreApplication::processEvents();
    for (const MessagePtr& message : a->announced) {
        EXPECT_NE(message->content(), QStringLiteral("offline"));
    }
}

TEST_F(QBIMChatViewActionsTest, QuoteHandsTheMessageOverAndCopyTakesItsText) {
    sendToBob(kAlice, QStringLiteral("quote me"));
    openChat();
    MessagePtr quoted;
    chat->setChatVCQuoteBlock([&](const MessagePtr& message) { quoted = message; });
    auto* cell = cellShowing(QStringLiteral("quote me"));
    ASSERT_NE(cell, nullptr);
    auto items = menuOf(cell);
    // The block runs within the trigger, so the quoted message can be checked on the next line.
    items.value(QBLocalized(QStringLiteral("PM_IMChat_MessageQuote")))->trigger();
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->content(), QStringLiteral("quote me"));

    // Emptied first, so that text left by an earlier copy cannot satisfy the check.
    QGuiApplication::clipboard()->clear();
    // A new menu replaces the first one, whose actions are deleted with it, so the map has to be
    // filled again.
    items = menuOf(cell);
    items.value(QBLocalized(QStringLiteral("Copy")))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("quote me"));
}

TEST_F(QBIMChatViewActionsTest, TheAvatarShowsTheSendersNewestCardOverIt) {
    // Gives alice a name on the service before the chat opens. The reply's ok is asserted, since a
    // refused seed would leave the service without it.
    ASSERT_TRUE(
        stack
            ->control(QStringLiteral("seed"),
                      QJsonObject{{QStringLiteral("mailboxes"),
                                   QJsonObject{{kAlice, QJsonObject{{QStringLiteral("name"),
                                                                     QStringLiteral("爱丽丝")}}}}}})
            .value(QStringLiteral("ok"))
            .toBool());
    sendToBob(kAlice, QStringLiteral("who am I"));
    openChat();
    auto* cell = cellShowing(QStringLiteral("who am I"));
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->clickAvatarBlock());
    // The request log only grows, so the number before the click is what the later number is
    // measured against.
    const int asked = static_cast<int>(requests(QStringLiteral("user/new_get_user")).size());
    cell->clickAvatarBlock()(cell->messageModel());
    // The popover is made on first use, so the pointer is null until then and is tested before
    // isShown.
    ASSERT_TRUE(eventually(
        [&] { return chat->popoverIfMade() != nullptr && chat->popoverIfMade()->isShown(); }));
    // At least one more user request than before the click: the card asks the service and does not
    // rely only on what bob has stored.
    EXPECT_GT(static_cast<int>(requests(QStringLiteral("user/new_get_user")).size()), asked);
    const auto contact =
        chat->popoverIfMade()->contactDetailSummaryViewController()->contactModel();
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->account(), kAlice);
    QBTest::saveSnapshot(chat->popoverIfMade()->window(), QStringLiteral("chat-avatar-card"));
    // Over the avatar: the card's window touches the avatar's point from above or below.
    const QPoint avatar = cell->mapToGlobal(cell->avatarCenterPoint().toPoint());
    // The frame geometry is in screen coordinates, like the mapped avatar point, so the two can be
    // compared directly.
    const QRect card = chat->popoverIfMade()->window()->frameGeometry();
    // Which side the card takes depends on the room on the screen, so either will do as long as it
    // does not cover the avatar's centre.
    EXPECT_TRUE(card.bottom() < avatar.y() || card.top() > avatar.y());
    // The card may be shifted sideways near a screen edge, so its centre only has to be within one
    // card width of the avatar.
    EXPECT_LE(std::abs(card.center().x() - avatar.x()), card.width());
    chat->popoverIfMade()->close();
}

TEST_F(QBIMChatViewActionsTest, FileButtonsOpenRevealDownloadAndCancel) {
    // Alice sends bob a file through the object store.
    const QString source = QDir(workDir).filePath(QStringLiteral("plan.txt"));
    {
        // Closed at the end of the block, so that all 64 KB are on disk before the upload reads
        // them.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64 * 1024, 'q'));
    }
    const auto o = outcome();
    const MessagePtr sent = a->sender(kAlice)->sendFileWithPath(
        source, a->conversationWith(kAlice, kBob), ok(o), fail(o));
    ASSERT_TRUE(done(o)) << o->error.text().toStdString();
    // Bob's engine must have the message before his chat opens, because the file is then taken
    // from the last row.
    ASSERT_TRUE(eventually([&] { return b->announcedCount(sent->messageId()) > 0; }));

    QStringList opened;
    QStringList revealed;
    QBIMChatEnvironment environment = bobsChatEnvironment();
    environment.fileTransfer = b->transfer.get();
    // The paths are only recorded, so no desktop program starts and the test can count the calls.
    environment.openFile = [&](const QString& path) { opened << path; };
    environment.revealFile = [&](const QString& path) { revealed << path; };
    chat = std::make_unique<QBIMChatViewController>(environment);
    chat->view()->resize(480, 360);
    chat->view()->show();
    chat->setupConversation(conversation);
    ASSERT_TRUE(eventually([&] { return !chat->isSyncing(); }));
    // The chat's own model. Its transfer state and local path are followed through the whole test.
    const auto file = std::dynamic_pointer_cast<QBIMFileModel>(chat->dataArray().last());
    ASSERT_TRUE(file);
    chat->tableView()->scrollRowToVisible(static_cast<int>(chat->dataArray().size()) - 1);
    QCoreApplication::processEvents();
    auto* cell = dynamic_cast<QBIMConversationFileCellView*>(
        chat->tableView()->viewAtRow(static_cast<int>(chat->dataArray().size()) - 1));
    ASSERT_NE(cell, nullptr);

    // Not on disk yet: reveal explains, open downloads.
    cell->openFolderBlock()(cell->messageModel());
    // The sheet is answered before the next step, so that it does not stand over the chat during
    // the download.
    ASSERT_TRUE(eventually([&] { return QBSheet::sheetOn(chat->view()) != nullptr; }));
    EXPECT_EQ(QBSheet::sheetOn(chat->view())->text(),
              QBLocalized(QStringLiteral("NoFileFoundDownloadFirst")));
    QBSheet::answer(QBSheet::sheetOn(chat->view()), 0);
    cell->openFileBlock()(cell->messageModel());
    // The open button on a file that is not on disk starts a download, so the end of the transfer
    // is waited for and not an opened file.
    ASSERT_TRUE(eventually([&] { return file->transferState() == QBIMFileTransferState::Done; }));
    ASSERT_TRUE(QFile::exists(file->localPath()));
    // The download must not open the file by itself when it is done; that takes a second press.
    EXPECT_TRUE(opened.isEmpty());
    // The stored row holds where it went.
    EXPECT_TRUE(eventually([&] {
        const MessagePtr row = b->row(kBob, file->messageId());
        const auto stored = std::dynamic_pointer_cast<QBIMFileModel>(row);
        // The store must name the same path, or the chat would not find the file again after it is
        // reopened.
        return stored && stored->localPath() == file->localPath();
    }));

    // On disk: open and reveal hand the path over.
    cell->openFileBlock()(cell->messageModel());
    cell->openFolderBlock()(cell->messageModel());
    // The lists hold one path each: the first presses, made while the file was missing, added
    // nothing.
    EXPECT_EQ(opened, QStringList{file->localPath()});
    EXPECT_EQ(revealed, QStringList{file->localPath()});

    // A download started again can be stopped; the row keeps the stopped state.
    QFile::remove(file->localPath());
    // The file was removed first, so there is something to fetch again.
    cell->downloadBlock()(cell->messageModel());
    ASSERT_TRUE(cell->cancelBlock());
    cell->cancelBlock()(cell->messageModel());
    EXPECT_TRUE(eventually([&] {
        const auto stored =
            std::dynamic_pointer_cast<QBIMFileModel>(b->row(kBob, file->messageId()));
        // A small file may be complete before the cancel takes hold, so the test does not insist
        // on one final state. The transfer must have ended, and the stored row must agree with the
        // model.
        return file->transferState() != QBIMFileTransferState::Running && stored &&
               stored->transferState() == file->transferState();
    }));
}

TEST_F(QBIMChatViewActionsTest, ARowClickInMultiSelectModeChoosesItsMessage) {
    storeHistory(4);
    openChat();
    chat->setIsSelectMsg(true);
    // The row number is taken once and used for all three clicks, as nothing is added or recalled
    // here.
    const int row = static_cast<int>(chat->dataArray().size()) - 1;
    chat->tableViewDidClickedRow(chat->tableView(), row);
    ASSERT_EQ(chat->selectedMessages().size(), 1);
    // Compared by pointer: the choice is the row's own model and not a copy of it.
    EXPECT_EQ(chat->selectedMessages().first(), chat->dataArray()[row]);
    // A second click on the same row takes the choice back.
    chat->tableViewDidClickedRow(chat->tableView(), row);
    EXPECT_TRUE(chat->selectedMessages().isEmpty());
    // Outside the mode a click chooses nothing.
    chat->setIsSelectMsg(false);
    chat->tableViewDidClickedRow(chat->tableView(), row);
    EXPECT_TRUE(chat->selectedMessages().isEmpty());
}

TEST_F(QBIMChatViewActionsTest, TheForwardButtonsHandTheChosenMessagesToTheForwardWindow) {
    // The five lines are named history 0 to history 4 from oldest to newest, so here the row
    // number is also the number in the text.
    storeHistory(5);
    openChat({480, 600});
    // The window is looked for among the application's top-level widgets. Hidden ones are skipped,
    // so a window that is closed but not yet deleted does not count.
    const auto forwardWindow = [] {
        QBIMChatForwardWindowController* found = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<QBIMChatForwardWindowController*>(widget);
                window != nullptr && window->isVisible()) {
                found = window;
            }
        }
        return found;
    };
    // Nothing chosen: nothing opens.
    chat->setIsSelectMsg(true);
    chat->inputViewOneForward();
    QCoreApplication::processEvents();
    EXPECT_EQ(forwardWindow(), nullptr);

    // Chosen newest, oldest, middle: they go oldest first.
    for (const int row : {4, 0, 2}) {
        // The order of the clicks differs from the order of the rows on purpose: 4, 0, 2 must come
        // out as 0, 2, 4.
        chat->tableViewDidClickedRow(chat->tableView(), row);
    }
    // The rows are chosen only once, so the second round also shows that forwarding one by one
    // leaves the choice as it was.
    for (const bool merged : {false, true}) {
        SCOPED_TRACE(merged ? "merged" : "one by one");
        merged ? chat->inputViewMergeForward() : chat->inputViewOneForward();
        QBIMChatForwardWindowController* window = nullptr;
        // The window found by the successful poll is assigned inside the condition and used below.
        ASSERT_TRUE(eventually([&] { return (window = forwardWindow()) != nullptr; }));
        const QBIMChatForwardViewController* content = window->contentViewController();
        ASSERT_NE(content, nullptr);
        QStringList texts;
        for (const MessagePtr& message : content->dataArray()) {
            texts << message->content();
        }
        EXPECT_EQ(texts, (QStringList{QStringLiteral("history 0"), QStringLiteral("history 2"),
                                      QStringLiteral("history 4")}));
        // The list of messages is the same in both rounds; this value alone tells the forward
        // window which button was pressed.
        EXPECT_EQ(content->sourceFrom(),
                  merged ? QBCreateChatRequest::kMerged : QBCreateChatRequest::kOneByOne);
        EXPECT_EQ(content->peerId(), conversation->peerId());
        // A QPointer turns null when its object is deleted, which is how the wait below can tell.
        const QPointer<QBIMChatForwardWindowController> gone(window);
        window->close();
        // Waits for the deletion, so that the next round cannot take this window for its own.
        ASSERT_TRUE(QBTest::waitDeleted(gone));
    }
}

// ---- previews of quoted messages ----

TEST_F(QBIMChatViewActionsTest, AQuotedPictureShowsInThePictureWindowFromMemory) {
    // The size, 64 by 48, is what the picture in the preview is compared with at the end.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    const auto sentImage = outcome();
    const ConversationPtr alicesChat = a->conversationWith(kAlice, kBob);
    const MessagePtr image =
        a->sender(kAlice)->sendImage(picture, alicesChat, ok(sentImage), fail(sentImage));
    ASSERT_TRUE(done(sentImage)) << sentImage->error.text().toStdString();
    const auto sentQuote = outcome();
    // The quote carries the picture's message id and the word for an image as its text, so the
    // preview has to get from the id to the picture.
    a->sender(kAlice)->sendText(QStringLiteral("look at this"), {}, image->messageId(),
                                QBLocalized(QStringLiteral("Image")), alicesChat, ok(sentQuote),
                                fail(sentQuote));
    ASSERT_TRUE(done(sentQuote));

    // Signed addresses of the service's object store, loaded by a loader that trusts it.
    QBIMFileTransfer::installModelSigner(objectStoreSettings());
    QBImageLoader loader(
        std::make_shared<QBImageCache>(QBTest::makeTempDir(QStringLiteral("quoted-pictures"))));
    // The service uses a certificate from its own authority, which the system does not know, so
    // the loader is given that authority or its HTTPS requests would fail.
    loader.setExtraCaCertificates(QBServerAPI::certificatesFromFile(stack->caFile()));
    QBImagePreviewPanel panel;
    QBIMChatEnvironment environment = bobsChatEnvironment();
    // The panel is passed in so that the test can read its image and its state directly.
    environment.previewPanel = &panel;
    environment.imageLoader = &loader;
    chat = std::make_unique<QBIMChatViewController>(environment);
    chat->view()->resize(480, 500);
    chat->view()->show();
    chat->setupConversation(conversation);
    ASSERT_TRUE(eventually([&] {
        return !chat->isSyncing() && shownTexts().contains(QStringLiteral("look at this"));
    }));
    auto* cell = cellShowing(QStringLiteral("look at this"));
    ASSERT_NE(cell, nullptr);
    chat->quotePreview(cell->messageModel(), cell);
    // Not loading is also true before the load has begun, so a picture is required as well. If the
    // wait runs out, the message tells whether the load failed.
    ASSERT_TRUE(eventually([&] { return !panel.isLoading() && !panel.image().isNull(); }))
        << "failed: " << panel.hasFailed();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.image().size(), picture.size());
    EXPECT_EQ(panel.windowTitle(), QBLocalized(QStringLiteral("PreviewImage")));
    panel.close();
    // The signer and the store addresses are set for the whole process, so they are cleared again
    // and later tests do not sign for this service.
    QBIMModelEnvironment::setUrlSigner(QString(), {});
    QBIMModelEnvironment::setObjectStoreAddresses(QString(), QString());
}

TEST_F(QBIMChatViewActionsTest, QuotedTextsAndTipsShowOverTheQuoteStrip) {
    // Alice's lines (a text, a tip and an untyped line), and her quotes of them, as bob keeps
    // them.
    QBIMMessageManager messages = b->data(kBob)->makeMessageManager();
    // Writes alice's rows straight into bob's store, so the test can choose types and quotes
    // freely, without her engine building the messages.
    const auto store = [&](const std::shared_ptr<QBIMMessageModel>& message, double age) {
        message->setFrom(kAlice);
        message->setTo(kBob);
        message->setIsSender(false);
        message->setConversationId(conversation->uid());
        message->setTime(QBClock::nowSeconds() - age);
        message->setSyncId(4242);
        EXPECT_TRUE(messages.insertMessage(*message));
    };
    struct Case {
        quint64 type;
        QString quotedText;
        QString quoting;
    };
    const QList<Case> cases = {
        {QBIMMessageType::Text, QStringLiteral("明天上午十点在三楼会议室开会，请带上季度报告。"),
         QStringLiteral("quoting a text")},
        {QBIMMessageType::Tips, QStringLiteral("a tip line"), QStringLiteral("quoting a tip")},
        // Older servers leave a plain text's type at 0.
        {0, QStringLiteral("a line without a type"), QStringLiteral("quoting an untyped line")},
    };
    // Counted down by 10 before each insert: the quoted lines are 590, 570 and 550 seconds old,
    // their quotes 580, 560 and 540. So each quote is newer than the line it quotes, and the order
    // follows the list.
    double age = 600;
    for (const Case& c : cases) {
        auto quoted = QBIMDataModel::create<QBIMTextModel>();
        // Replaces the type the model was created with, so one model class can stand for the text,
        // the tip and the line with no type.
        quoted->setType(c.type);
        quoted->setContent(c.quotedText);
        store(quoted, age -= 10);
        auto quoting = QBIMDataModel::create<QBIMTextModel>();
        quoting->setContent(c.quoting);
        // The id links to the stored line, while the text is carried along in the quoting message
        // itself.
        quoting->setQuoteId(quoted->messageId());
        quoting->setQuoteMessage(c.quotedText);
        store(quoting, age -= 10);
    }
    openChat({480, 600});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quoting.toStdString());
        auto* cell = cellShowing(c.quoting);
        ASSERT_NE(cell, nullptr);
        chat->quotePreview(cell->messageModel(), cell);
        ASSERT_TRUE(eventually([&] {
            // The popover of the case before may still be up, so finding a text preview is not
            // enough: its quote must also be the one of this cell's message.
            const auto* shown =
                dynamic_cast<IMMessageQuoteTextPreview*>(chat->quotePreviewIfShown());
            // The quote as the quoting message carries it (the chat puts the sender in front).
            return shown != nullptr &&
                   shown->quoteMessage() == cell->messageModel()->quoteMessage() &&
                   shown->quoteMessage().contains(c.quotedText);
        }));
        // Over the strip's middle: the popover touches the strip's anchor from above or below.
        const QPoint anchor = cell->mapToGlobal(cell->quoteMessageCenterPoint().toPoint());
        // Both are in screen coordinates. As with the avatar card, either side is accepted, since
        // the choice depends on the room on the screen.
        const QRect frame = chat->quotePreviewIfShown()->window()->frameGeometry();
        EXPECT_TRUE(frame.bottom() < anchor.y() || frame.top() > anchor.y());
        // The type in the name keeps the three pictures apart, so a later case does not overwrite
        // an earlier one.
        QBTest::saveSnapshot(chat->quotePreviewIfShown()->window(),
                             QStringLiteral("chat-quote-text-%1").arg(c.type));
    }
    chat->quotePreviewIfShown()->close();
}

TEST_F(QBIMChatViewActionsTest, AQuotedFileDownloadedInItsPreviewShowsDownloadedInTheChat) {
    // Alice sends bob a file and then quotes it.
    const QString source = QDir(workDir).filePath(QStringLiteral("季度报告.txt"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 32 KB, enough for a real transfer through the object store. The block closes the file
        // before it is sent.
        file.write(QByteArray(32 * 1024, 'r'));
    }
    const ConversationPtr alicesChat = a->conversationWith(kAlice, kBob);
    const auto sentFile = outcome();
    const MessagePtr sent =
        a->sender(kAlice)->sendFileWithPath(source, alicesChat, ok(sentFile), fail(sentFile));
    ASSERT_TRUE(done(sentFile)) << sentFile->error.text().toStdString();
    const auto sentQuote = outcome();
    // Sent after the file has gone out, because the quote needs the file message's id.
    a->sender(kAlice)->sendText(QStringLiteral("see the file"), {}, sent->messageId(),
                                QStringLiteral("季度报告.txt"), alicesChat, ok(sentQuote),
                                fail(sentQuote));
    ASSERT_TRUE(done(sentQuote));

    QBIMChatEnvironment environment = bobsChatEnvironment();
    // The preview's download runs on bob's transfer engine, which also updates his store.
    environment.fileTransfer = b->transfer.get();
    chat = std::make_unique<QBIMChatViewController>(environment);
    chat->view()->resize(480, 600);
    chat->view()->show();
    chat->setupConversation(conversation);
    ASSERT_TRUE(eventually([&] {
        return !chat->isSyncing() && shownTexts().contains(QStringLiteral("see the file"));
    }));
    MessagePtr row;
    // The file's row is found by its id, so the test gets the model the chat itself is showing.
    for (const MessagePtr& message : chat->dataArray()) {
        if (message->messageId() == sent->messageId()) {
            row = message;
        }
    }
    const auto live = std::dynamic_pointer_cast<QBIMFileModel>(row);
    ASSERT_TRUE(live);
    // The file must not be downloaded yet, or the wait for Done below would end at once and prove
    // nothing.
    ASSERT_NE(live->transferState(), QBIMFileTransferState::Done);

    auto* cell = cellShowing(QStringLiteral("see the file"));
    ASSERT_NE(cell, nullptr);
    chat->quotePreview(cell->messageModel(), cell);
    IMMessageQuoteFilePreview* preview = nullptr;
    ASSERT_TRUE(eventually([&] {
        // Null while nothing is shown, and also null when the preview is of another kind, so a
        // text preview cannot pass for a file preview.
        preview = dynamic_cast<IMMessageQuoteFilePreview*>(chat->quotePreviewIfShown());
        return preview != nullptr;
    }));
    // The chat's own model, so its row follows what the preview does.
    EXPECT_EQ(preview->fileModel(), live);
    QBTest::saveSnapshot(preview->window(), QStringLiteral("chat-quote-file"));
    // Uses the same file actions as the chat's environment, on the preview's model. The helper
    // object is gone at the end of this statement, so the progress is read from the model.
    QBIMChatFileActions(environment.fileActions()).openFile(preview->fileModel());
    ASSERT_TRUE(eventually([&] { return live->transferState() == QBIMFileTransferState::Done; }));
    EXPECT_TRUE(QFile::exists(live->localPath()));
    // The store must have both the path and the finished state, so that the file still counts as
    // downloaded when the chat is opened again.
    EXPECT_TRUE(eventually([&] {
        const auto stored =
            std::dynamic_pointer_cast<QBIMFileModel>(b->row(kBob, live->messageId()));
        return stored && stored->localPath() == live->localPath() &&
               stored->transferState() == QBIMFileTransferState::Done;
    }));
    preview->close();
}

TEST_F(QBIMChatViewActionsTest, AQuotedMergedRecordOpensItsWindow) {
    // A merged record alice forwarded, and her line quoting it, as bob keeps them.
    auto record = QBIMDataModel::create<QBIMMergeModel>();
    record->setFrom(kAlice);
    record->setTo(kBob);
    record->setSummary(QStringLiteral("alice: lunch?"));
    // The key has the form of the two accounts with a colon between them, alice's first.
    record->setChat_key(kAlice + QLatin1Char(':') + kBob);
    auto inner = QBIMDataModel::create<QBIMTextModel>();
    inner->setFrom(kAlice);
    inner->setTo(kBob);
    inner->setContent(QStringLiteral("lunch?"));
    inner->setTime(QBClock::nowSeconds() - 7200);
    // The forwarded message is not stored as a row of its own; it exists only inside the record,
    // as one entry of a JSON array kept as text.
    record->setMessagesJson(QString::fromUtf8(
        QJsonDocument(QJsonArray{inner->toJson()}).toJson(QJsonDocument::Compact)));
    // A JSON array with one object that maps each account to a list with its display name. Both
    // accounts are put in by a single arg call, so a percent sign in the first cannot disturb the
    // second.
    record->setUsersJosn(
        QStringLiteral("[{\"%1\":[\"Alice\"],\"%2\":[\"Bob\"]}]").arg(kAlice, kBob));
    record->setConversationId(conversation->uid());
    // Two minutes old, against one minute for the quote below, so the record comes before the line
    // that quotes it.
    record->setTime(QBClock::nowSeconds() - 120);
    record->setSyncId(4242);
    QBIMMessageManager messages = b->data(kBob)->makeMessageManager();
    ASSERT_TRUE(messages.insertMessage(*record));
    auto quoting = QBIMDataModel::create<QBIMTextModel>();
    quoting->setFrom(kAlice);
    quoting->setTo(kBob);
    quoting->setIsSender(false);
    quoting->setContent(QStringLiteral("about this"));
    // The record is found through this id; the quote text beside it is only a label.
    quoting->setQuoteId(record->messageId());
    quoting->setQuoteMessage(QStringLiteral("[Chat history]"));
    quoting->setConversationId(conversation->uid());
    quoting->setTime(QBClock::nowSeconds() - 60);
    quoting->setSyncId(4242);
    ASSERT_TRUE(messages.insertMessage(*quoting));

    openChat();
    auto* cell = cellShowing(QStringLiteral("about this"));
    ASSERT_NE(cell, nullptr);
    chat->quotePreview(cell->messageModel(), cell);
    // The window deletes itself after closing, so it is held by a pointer that turns null then and
    // cannot dangle.
    QPointer<QBIMChatMergePreviewWindowController> window;
    ASSERT_TRUE(eventually([&] {
        // The chat gives no handle to this window, so it is searched for among the visible
        // top-level widgets.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<QBIMChatMergePreviewWindowController*>(widget);
                found != nullptr && found->isVisible()) {
                window = found;
            }
        }
        return window != nullptr;
    }));
    window->close();
    // Waits until the window is really gone, so that it is not left behind for the tests that
    // follow.
    EXPECT_TRUE(QBTest::waitDeleted(window));
}

}  // namespace
