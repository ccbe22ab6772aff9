// The chat view over bob's engine: what it shows when opened, live messages from another engine
// in order, the new-messages reminder, older pages at the top with the first row kept in place,
// unread clearing, multi-select without measuring again, recalls, the width, and a look at it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <memory>

#include "QBChatViewTestWorld.h"
#include "contacts/QBContactManager.h"
#include "contacts/QBContactsSetup.h"
#include "foundation/QBClock.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBReachabilityManager.h"
#include "im/QBIMMessageManager.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMMergeModel.h"
#include "model/im/QBIMTextModel.h"
#include "model/im/QBIMTipsModel.h"
#include "storage/QBIMMessageTable.h"
#include "support/QBAccessibleTree.h"
#include "support/QBCjkFontScope.h"
#include "support/QBMessageRowsHarness.h"
#include "support/QBTestSupport.h"
#include "ui/cells/QBIMBubbleBackgroundView.h"
#include "ui/cells/QBIMBubbleBaseView.h"
#include "ui/cells/QBIMCellEnvironment.h"
#include "ui/cells/QBIMConversationBaseAvatarCellView.h"
#include "ui/cells/QBIMConversationBaseCellViewLayoutModel.h"
#include "ui/cells/QBIMMessageTableDataSource.h"
#include "ui/chat/QBIMChatViewController.h"
#include "ui/chat/QBIMNewMessageRemindView.h"
#include "ui/kit/QBBaseTableRowView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBHighlightButton.h"

namespace {

class QBIMChatViewControllerTest : public QBChatViewTestWorld {
protected:
    int clearsOf(const QString& peer) const { return static_cast<int>(clearedPeers.count(peer)); }

    // Stores the message as bob's newest in his chat with alice, from the same sync run.
    void storeNewest(const std::shared_ptr<QBIMMessageModel>& message) {
        message->setFrom(kAlice);
        message->setTo(kBob);
        message->setIsSender(false);
        message->setConversationType(QBIMConversationType::Single);
        message->setConversationId(conversation->uid());
        message->setTime(QBClock::nowSeconds() - 30);
        message->setSyncId(4242);
        QBIMMessageManager messages = b->data(kBob)->makeMessageManager();
        ASSERT_TRUE(messages.insertMessage(*message));
    }

    // Whether the last row lies wholly within the viewport, its bottom on screen.
    bool lastRowIsOnScreen() const {
        QBBaseTableView* table = chat->tableView();
        const int last = table->numberOfRows() - 1;
        if (last < 0) {
            return false;
        }
        const QRect row = table->rectOfRow(last);
        const int offset = table->verticalScrollBar()->value();
        return row.height() > 0 && row.bottom() - offset < table->viewport()->height() &&
               row.top() - offset >= 0;
    }

    // Opens the chat in a window as high as a chat is before the window's layout settles, lets
    // the rows be measured, then gives it the lower height the input leaves it.
    void openAndSettle() {
        openChat({480, 420});
        QCoreApplication::processEvents();
        chat->view()->resize(480, 300);
        QCoreApplication::processEvents();
    }
};

TEST_F(QBIMChatViewControllerTest, StoredMessagesShowAtOnceNewestAtTheBottom) {
    storeHistory(14);
    chat = std::make_unique<QBIMChatViewController>(bobsChatEnvironment());
    chat->view()->resize(480, 360);
    chat->setupConversation(conversation);
    // Before any reply of the server.
    ASSERT_EQ(chat->dataArray().size(), QBIMChatViewModel::kPageSize);
    EXPECT_EQ(chat->dataArray().last()->content(), QStringLiteral("history 13"));
    EXPECT_EQ(chat->dataArray().first()->content(), QStringLiteral("history 4"));
    chat->view()->show();
    ASSERT_TRUE(eventually([&] { return !chat->isSyncing(); }));
    EXPECT_EQ(chat->tableView()->numberOfRows(), QBIMChatViewModel::kPageSize);
    EXPECT_TRUE(chat->scrollViewIsAtBottom());
    EXPECT_EQ(chat->fetchConversationId(), QString::number(conversation->uid()));
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(chat->view()));
}

TEST_F(QBIMChatViewControllerTest, MessagesTypedOnAnotherEngineAppearInOrder) {
    openChat();
    QStringList sent;
    for (int i = 0; i < 6; ++i) {
        sent << QStringLiteral("line %1").arg(i);
        a->sender(kAlice)->sendText(sent.last(), a->conversationWith(kAlice, kBob), {}, {});
    }
    ASSERT_TRUE(eventually([&] { return shownTexts().size() >= sent.size(); }))
        << shownTexts().join(", ").toStdString();
    EXPECT_EQ(shownTexts().mid(shownTexts().size() - sent.size()), sent);
    QCoreApplication::processEvents();
    EXPECT_EQ(chat->pendingInsertCount(), 0);
    EXPECT_EQ(chat->tableView()->numberOfRows(), chat->dataArray().size());
    // The reader was at the bottom: the view followed, no reminder.
    EXPECT_TRUE(chat->scrollViewIsAtBottom());
    EXPECT_FALSE(chat->isReminderShown());
    // A message of carol's to bob is another conversation's.
    sendToBob(kCarol, QStringLiteral("not here"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(shownTexts().contains(QStringLiteral("not here")));
}

TEST_F(QBIMChatViewControllerTest, TheReminderCountsUnseenMessagesUntilTheyComeIntoView) {
    storeHistory(10);
    openChat({480, 200});
    ASSERT_EQ(chat->dataArray().size(), 10);
    chat->tableView()->verticalScrollBar()->setValue(0);
    ASSERT_FALSE(chat->scrollViewIsAtBottom());

    sendToBob(kAlice, QStringLiteral("new one"));
    ASSERT_TRUE(eventually([&] { return chat->isReminderShown(); }));
    EXPECT_EQ(chat->unreadMessageCount(), 1);
    EXPECT_EQ(chat->tableView()->verticalScrollBar()->value(), 0) << "the reader stays put";
    sendToBob(kAlice, QStringLiteral("new two"));
    ASSERT_TRUE(eventually([&] { return chat->unreadMessageCount() == 2; }));
    ASSERT_NE(chat->moreMsgButtonIfMade(), nullptr);
    // Right edge 20 and bottom 10 inside the view.
    const QRect box = chat->moreMsgButtonIfMade()->geometry();
    EXPECT_EQ(box.right() + 1,
              chat->view()->width() - QBIMNewMessageRemindView::kParentRightMargin);
    EXPECT_EQ(box.bottom() + 1,
              chat->view()->height() - QBIMNewMessageRemindView::kParentBottomMargin);

    // Its text part scrolls to the first of them, which hides it.
    chat->moreMessage();
    QCoreApplication::processEvents();
    EXPECT_FALSE(chat->isReminderShown());
    EXPECT_EQ(chat->unreadMessageCount(), 0);
    const int firstNew = static_cast<int>(chat->dataArray().size()) - 2;
    EXPECT_EQ(chat->tableView()->verticalScrollBar()->value(),
              std::min(chat->tableView()->rectOfRow(firstNew).top(),
                       chat->tableView()->verticalScrollBar()->maximum()));

    // One's own message while reading further up goes to the bottom and shows no reminder.
    chat->tableView()->verticalScrollBar()->setValue(0);
    const auto o = outcome();
    b->sender(kBob)->sendText(QStringLiteral("mine"), conversation, ok(o), fail(o));
    ASSERT_TRUE(eventually([&] { return shownTexts().contains(QStringLiteral("mine")); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(chat->scrollViewIsAtBottom());
    EXPECT_FALSE(chat->isReminderShown());
}

TEST_F(QBIMChatViewControllerTest, ClosingTheReminderKeepsItsCount) {
    storeHistory(10);
    openChat({480, 200});
    chat->tableView()->verticalScrollBar()->setValue(0);
    sendToBob(kAlice, QStringLiteral("new one"));
    ASSERT_TRUE(eventually([&] { return chat->isReminderShown(); }));
    chat->moreMsgButtonIfMade()->hide();
    sendToBob(kAlice, QStringLiteral("new two"));
    ASSERT_TRUE(eventually([&] { return chat->isReminderShown(); }));
    EXPECT_EQ(chat->unreadMessageCount(), 2);
    // Scrolling to the bottom hides it and starts the count again.
    chat->scrollViewScrollToBottom();
    QCoreApplication::processEvents();
    EXPECT_FALSE(chat->isReminderShown());
    EXPECT_EQ(chat->unreadMessageCount(), 0);
}

TEST_F(QBIMChatViewControllerTest, WheelingUpAtTheTopLoadsAPageAndKeepsTheFirstRowInPlace) {
    storeHistory(30);
    openChat({480, 300});
    ASSERT_EQ(chat->dataArray().size(), 10);
    QBBaseTableView* table = chat->tableView();
    table->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    const auto firstShown = chat->dataArray().first();
    const int topBefore = table->rectOfRow(0).top() - table->verticalScrollBar()->value();

    const int requestsBefore =
        static_cast<int>(requests(QStringLiteral("chat/fetch_chat_log")).size());
    wheelUp();
    // A full page of the same sync run comes from the store at once.
    ASSERT_EQ(chat->dataArray().size(), 20);
    EXPECT_EQ(static_cast<int>(requests(QStringLiteral("chat/fetch_chat_log")).size()),
              requestsBefore);
    EXPECT_FALSE(chat->tableViewIsUpdating());
    const int row = static_cast<int>(chat->dataArray().indexOf(firstShown));
    EXPECT_EQ(row, 10);
    EXPECT_EQ(table->rectOfRow(row).top() - table->verticalScrollBar()->value(), topBefore);
    EXPECT_EQ(table->numberOfRows(), 20);
    QStringList expected;
    for (int i = 10; i < 30; ++i) {
        expected << QStringLiteral("history %1").arg(i);
    }
    EXPECT_EQ(shownTexts(), expected);
}

// The chat view leaves the unread count to the conversation list beside it, which alone tells
// the server, and only while somebody looks: opened, in front, brought to the front or taking
// a message, the chat itself asks for no clear.
TEST_F(QBIMChatViewControllerTest, TheUnreadCountIsLeftToTheConversationList) {
    sendToBob(kAlice, QStringLiteral("unread"));
    ASSERT_TRUE(eventually([&] { return bobsConversationWith(kAlice)->unreadCount() > 0; }));
    conversation = bobsConversationWith(kAlice);
    openChat();
    chat->view()->activateWindow();
    QApplication::setActiveWindow(chat->view());
    ASSERT_TRUE(eventually([&] { return chat->viewIsVisible(); }));
    sendToBob(kAlice, QStringLiteral("while reading"));
    ASSERT_TRUE(eventually([&] { return shownTexts().contains(QStringLiteral("while reading")); }));
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(chat->view());

    // A clear asked for now comes back after any the chat asked for.
    auto marker = std::make_shared<QBIMConversationModel>(QStringLiteral("marker@example.com"),
                                                          QBIMConversationType::Single);
    const auto o = outcome();
    b->data(kBob)->conversationMgr()->clearUnreadCountWithConversation(marker, ok(o), fail(o));
    ASSERT_TRUE(done(o));
    ASSERT_TRUE(clearedOnServer(marker->peerId()));
    EXPECT_EQ(clearsOf(kAlice), 0);
    EXPECT_GT(bobsConversationWith(kAlice)->unreadCount(), 0);
}

TEST_F(QBIMChatViewControllerTest, MultiSelectBindsRowsAgainWithoutMeasuring) {
    storeHistory(6);
    openChat();
    const int rows = static_cast<int>(chat->dataArray().size());
    ASSERT_GT(rows, 0);
    std::vector<QBIMMessageTableDataSource::LayoutModel> models;
    std::vector<QRect> rects;
    for (int row = 0; row < rows; ++row) {
        models.push_back(chat->dataSource()->layoutModelForRow(row));
        rects.push_back(chat->tableView()->rectOfRow(row));
    }
    chat->setIsSelectMsg(true);
    auto* cell =
        dynamic_cast<QBIMConversationBaseAvatarCellView*>(chat->tableView()->viewAtRow(rows - 1));
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->isSelectionButtonShown());
    ASSERT_TRUE(cell->selectedButton());
    cell->selectedButton()->click();
    cell =
        dynamic_cast<QBIMConversationBaseAvatarCellView*>(chat->tableView()->viewAtRow(rows - 2));
    ASSERT_NE(cell, nullptr);
    cell->selectedButton()->click();
    ASSERT_EQ(chat->selectedMessages().size(), 2);
    EXPECT_LT(chat->selectedMessages()[0]->time(), chat->selectedMessages()[1]->time());
    // The mark says it to a screen reader too: checked while picked, and a second click unpicks.
    EXPECT_TRUE(cell->selectedButton()->isCheckable());
    EXPECT_TRUE(cell->selectedButton()->isChecked());
    cell->selectedButton()->click();
    EXPECT_FALSE(cell->selectedButton()->isChecked());
    ASSERT_EQ(chat->selectedMessages().size(), 1);
    cell->selectedButton()->click();
    EXPECT_TRUE(cell->selectedButton()->isChecked());
    ASSERT_EQ(chat->selectedMessages().size(), 2);
    for (int row = 0; row < rows; ++row) {
        EXPECT_EQ(chat->dataSource()->layoutModelForRow(row), models[static_cast<size_t>(row)])
            << "row " << row << " was measured again";
        EXPECT_EQ(chat->tableView()->rectOfRow(row), rects[static_cast<size_t>(row)]);
    }
    chat->setIsSelectMsg(false);
    EXPECT_TRUE(chat->selectedMessages().isEmpty());
    cell =
        dynamic_cast<QBIMConversationBaseAvatarCellView*>(chat->tableView()->viewAtRow(rows - 1));
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(cell->isSelectionButtonShown());
}

TEST_F(QBIMChatViewControllerTest, ARecallTurnsTheRowIntoANoticeAndTakesNoRoom) {
    openChat();
    const auto o = outcome<MessagePtr>();
    const MessagePtr sent = a->sender(kAlice)->sendText(
        QStringLiteral("oops"), a->conversationWith(kAlice, kBob), ok(o), fail(o));
    ASSERT_TRUE(done(o));
    ASSERT_TRUE(eventually([&] { return shownTexts().contains(QStringLiteral("oops")); }));
    QCoreApplication::processEvents();
    const int row = static_cast<int>(shownTexts().indexOf(QStringLiteral("oops")));
    const int rowsBefore = chat->tableView()->numberOfRows();

    const auto r = outcome();
    a->sender(kAlice)->recallMessage(sent, a->conversationWith(kAlice, kBob), ok(r), fail(r));
    ASSERT_TRUE(done(r));
    ASSERT_TRUE(eventually([&] { return chat->tableView()->numberOfRows() == rowsBefore + 1; }));
    EXPECT_TRUE(chat->dataArray()[row]->recall());
    EXPECT_EQ(chat->dataArray()[row + 1]->type(), QBIMMessageType::Recall);
    EXPECT_EQ(chat->tableView()->rectOfRow(row + 1).height(), 0);
    EXPECT_EQ(chat->viewModel()->dataArray().size(), chat->dataArray().size());
    for (int i = 0; i < chat->dataArray().size(); ++i) {
        EXPECT_EQ(chat->viewModel()->dataArray()[i], chat->dataArray()[i]) << i;
    }
}

TEST_F(QBIMChatViewControllerTest, PicturesOfEveryKindInBothPalettesAndTwoSizes) {
    QBContactsSetup::installAvatarProvider();
    // Every kind of row the chat knows, from alice and from bob, stored in one sync run.
    QBIMMessageTable::Messages rows;
    double time = QBClock::nowSeconds() - 7200;
    for (const auto& fixture : QBMessageRowsHarness::fixtureMessages(0)) {
        auto message = std::static_pointer_cast<QBIMMessageModel>(fixture->copy());
        message->setMessageId(QStringLiteral("%1").arg(rows.size() + 1, 32, 16, QLatin1Char('0')));
        message->setRecall(fixture->recall());
        message->setState(QBIMMessageState::Sent);
        message->setIsSender(fixture->isSender());
        message->setFrom(fixture->isSender() ? kBob : kAlice);
        message->setTo(fixture->isSender() ? kAlice : kBob);
        message->setConversationId(conversation->uid());
        message->setConversationType(0);
        message->setSyncId(4242);
        time += rows.size() % 4 == 0 ? 300 : 20;
        message->setTime(time);
        rows.append(message);
    }
    ASSERT_TRUE(QBIMMessageTable(b->databases.queueFor(kBob)).insertModels(rows));

    const QPalette saved = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? QBTest::darkDesktopPalette() : saved);
        for (const QSize size : {QSize(420, 560), QSize(900, 700)}) {
            chat.reset();
            openChat(size);
            // Every page, oldest at the top.
            while (chat->dataArray().size() < rows.size()) {
                const auto before = chat->dataArray().size();
                chat->tableView()->verticalScrollBar()->setValue(0);
                wheelUp();
                ASSERT_TRUE(eventually([&] { return !chat->tableViewIsUpdating(); }));
                if (chat->dataArray().size() == before) {
                    break;
                }
            }
            ASSERT_EQ(chat->dataArray().size(), rows.size());
            const QString name = QStringLiteral("chat-view-%1-%2x%3")
                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                     .arg(size.width())
                                     .arg(size.height());
            for (int top = 0, shot = 0; shot < 8; top += size.height() - 40, ++shot) {
                chat->tableView()->verticalScrollBar()->setValue(top);
                QCoreApplication::processEvents();
                QBTest::saveSnapshot(chat->view(), name + QStringLiteral("-%1").arg(shot));
                if (chat->scrollViewIsAtBottom()) {
                    break;
                }
            }
            EXPECT_TRUE(QBTest::accessibleTreeIsUsable(chat->view()));
        }
    }
    QApplication::setPalette(saved);

    // The reminder over a chat read further up, and multi-select mode.
    chat->tableView()->verticalScrollBar()->setValue(0);
    sendToBob(kAlice, QStringLiteral("中文消息：今天下午三点开会，请准时参加。"));
    ASSERT_TRUE(eventually([&] { return chat->isReminderShown(); }));
    chat->setIsSelectMsg(true);
    QCoreApplication::processEvents();
    QBTest::saveSnapshot(chat->view(), QStringLiteral("chat-view-reminder-multiselect"));
}

}  // namespace

namespace {

// A chat whose newest row is a merged record, filled in only when the server's copy of it comes
// after the chat opened, opens at its true bottom: once the rows it shows are measured and the
// window gave the chat its height, the record's whole row is on screen.
TEST_F(QBIMChatViewControllerTest, OpensAtTheTrueBottomWhenTheNewestRowIsAMergedRecord) {
    const QString historyId = QStringLiteral("44444444444444444444444444444444");
    seedStack(QBIMServiceFixture::json(
        QStringLiteral(R"({"histories": {"%1": {"chat_key": "key-%1", "expire": 0,
            "users": [{"email": "alice@example.com", "name": "Alice"}],
            "messages": [{"mid": "m1", "ts": 1000, "b": {"t": 1, "f": "alice@example.com",
            "tt": 0, "to": "bob@example.com", "p": {"c": "one"}}},
            {"mid": "m2", "ts": 2000, "b": {"t": 1, "f": "alice@example.com",
            "tt": 0, "to": "bob@example.com", "p": {"c": "two"}}},
            {"mid": "m3", "ts": 3000, "b": {"t": 1, "f": "alice@example.com",
            "tt": 0, "to": "bob@example.com", "p": {"c": "three"}}}]}}})")
            .arg(historyId)
            .toUtf8()
            .constData()));
    addBehavior(QJsonObject{{"path", "chat/get_history"}, {"mode", "delay"}, {"seconds", 1}});
    storeHistory(14);
    auto record = QBIMDataModel::create<QBIMMergeModel>();
    record->setHistory_id(historyId);
    storeNewest(record);
    openAndSettle();
    ASSERT_EQ(chat->dataArray().last()->messageId(), record->messageId());
    ASSERT_TRUE(eventually([&] { return !chat->dataArray().last()->messagesJson().isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(lastRowIsOnScreen());
    EXPECT_TRUE(chat->scrollViewIsAtBottom());
}

// The same for a tips line as the newest row.
TEST_F(QBIMChatViewControllerTest, OpensAtTheTrueBottomWhenTheNewestRowIsATipsLine) {
    storeHistory(14);
    auto tips = QBIMDataModel::create<QBIMTipsModel>();
    tips->setContent(
        QStringLiteral("Alice invited Carol, Dave, Erin and Frank to join the group; "
                       "Bob changed the group's name to 研发中心 project room"));
    storeNewest(tips);
    openAndSettle();
    ASSERT_EQ(chat->dataArray().last()->messageId(), tips->messageId());
    EXPECT_TRUE(lastRowIsOnScreen());
    EXPECT_TRUE(chat->scrollViewIsAtBottom());
}

// The message the arrows pick is marked while the list has the keys, in both palettes, at two
// sizes, in English and in Chinese: a sighted keyboard user sees which message the menu key and
// Return act on. Its row is tinted behind the bubble, with the keyboard's bar at its left edge,
// where nothing of the message is drawn; the bubble stays as it was. A click shows nothing, as
// a clicked message never looked selected.
TEST_F(QBIMChatViewControllerTest, TheMessageTheArrowsPickIsMarkedOnScreen) {
    QBContactsSetup::installAvatarProvider();
    const QStringList texts = {
        QStringLiteral("Are we still on for the design review at three?"),
        QStringLiteral("好的，我会带上上周的报告和新的时间表。"),
        QStringLiteral("Great. Room 4B, bring the printouts please."),
        QStringLiteral("今天下午三点开会，请准时参加。"),
    };
    QBIMMessageManager messages = b->data(kBob)->makeMessageManager();
    const double start = QBClock::nowSeconds() - 3600;
    for (int i = 0; i < texts.size(); ++i) {
        // Alice's and bob's in turn; the newest is alice's, its bubble on the left.
        const bool own = (texts.size() - 1 - i) % 2 == 1;
        auto text = QBIMDataModel::create<QBIMTextModel>();
        text->setContent(texts[i]);
        text->setFrom(own ? kBob : kAlice);
        text->setTo(own ? kAlice : kBob);
        text->setIsSender(own);
        text->setState(QBIMMessageState::Sent);
        text->setConversationId(conversation->uid());
        text->setTime(start + i * 60.0);
        text->setSyncId(4242);
        ASSERT_TRUE(messages.insertMessage(*text));
    }
    struct Case {
        const char* language;
        bool dark;
        QSize size;
    };
    const Case cases[] = {
        {"en", false, {420, 360}},
        {"en", true, {900, 640}},
        {"zh_CN", false, {900, 640}},
        {"zh_CN", true, {420, 360}},
    };
    const int bar = QBBaseTableRowView::kKeyboardMarkWidth;
    const QPalette saved = QApplication::palette();
    for (const Case& c : cases) {
        const QString language = QString::fromLatin1(c.language);
        const QString name =
            QStringLiteral("chat-keyboard-mark-%1-%2-%3x%4")
                .arg(language, c.dark ? QStringLiteral("dark") : QStringLiteral("light"))
                .arg(c.size.width())
                .arg(c.size.height());
        SCOPED_TRACE(name.toStdString());
        QBTest::LanguageScope scope(language);
        std::optional<QBTest::CjkFontScope> font;
        if (language != QStringLiteral("en")) {
            font.emplace();
        }
        QApplication::setPalette(c.dark ? QBTest::darkDesktopPalette() : saved);
        chat.reset();
        openChat(c.size);
        QBBaseTableView* table = chat->tableView();
        table->setFocus();
        ASSERT_TRUE(eventually([&] { return table->hasFocus(); }));
        QCoreApplication::processEvents();
        const int newest = table->numberOfRows() - 1;
        ASSERT_GE(newest, 1);
        const QImage before = table->grab().toImage();

        QTest::keyClick(table, Qt::Key_Down);
        ASSERT_EQ(table->selectedRow(), newest);
        QCoreApplication::processEvents();
        const QImage after = table->grab().toImage();
        QBTest::saveSnapshot(chat->view(), name);
        const auto inPicture = [&](int row) {
            return table->rectOfRow(row)
                .translated(0, -table->verticalScrollBar()->value())
                .translated(table->viewport()->mapTo(table, QPoint()));
        };
        const QRect row = inPicture(newest);
        EXPECT_TRUE(table->rowViewAtRow(newest)->isKeyboardMarked());
        // The bar, and the tint around the bubble.
        const QPoint onBar(row.left() + bar / 2, row.center().y());
        EXPECT_NE(after.pixel(onBar), before.pixel(onBar));
        const QPoint besideBubble(row.right() - 2, row.top() + 2);
        EXPECT_NE(after.pixel(besideBubble), before.pixel(besideBubble));
        // Nothing of the message lies under the bar.
        const QRgb background = before.pixel(row.topLeft());
        bool clear = true;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = row.left(); x < row.left() + bar; ++x) {
                clear = clear && before.pixel(x, y) == background;
            }
        }
        EXPECT_TRUE(clear);
        // The message's text in its bubble is as it was.
        auto* cell = dynamic_cast<QBIMConversationBaseAvatarCellView*>(table->viewAtRow(newest));
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(cell->bubbleView(), nullptr);
        const QWidget* content = cell->bubbleView()->bubbleContainerView();
        ASSERT_NE(content, nullptr);
        const QRect text(content->mapTo(table, QPoint()), content->size());
        ASSERT_FALSE(text.isEmpty());
        EXPECT_EQ(after.copy(text), before.copy(text));
        const QRect older = inPicture(newest - 1);
        EXPECT_EQ(after.copy(older), before.copy(older));

        // A click beside the bubble selects the row and marks nothing.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->viewport()->mapFrom(table, besideBubble));
        QCoreApplication::processEvents();
        EXPECT_EQ(table->selectedRow(), newest);
        EXPECT_FALSE(table->rowViewAtRow(newest)->isKeyboardMarked());
        EXPECT_EQ(table->grab().toImage().copy(row), before.copy(row));
    }
    QApplication::setPalette(saved);

    // In multi-select mode Space ticks the message the keys are on; it stays marked, its tick
    // clear of the bar.
    chat->setIsSelectMsg(true);
    QBBaseTableView* table = chat->tableView();
    table->setFocus();
    ASSERT_TRUE(eventually([&] { return table->hasFocus(); }));
    QTest::keyClick(table, Qt::Key_Up);
    const int row = table->selectedRow();
    ASSERT_EQ(row, table->numberOfRows() - 2);
    QTest::keyClick(table, Qt::Key_Space);
    QCoreApplication::processEvents();
    ASSERT_EQ(chat->selectedMessages().size(), 1);
    EXPECT_EQ(chat->selectedMessages().first(), chat->dataArray()[row]);
    EXPECT_TRUE(table->rowViewAtRow(row)->isKeyboardMarked());
    auto* cell = dynamic_cast<QBIMConversationBaseAvatarCellView*>(table->viewAtRow(row));
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->selectedButton());
    EXPECT_TRUE(cell->selectedButton()->isChecked());
    EXPECT_GE(cell->selectedButton()->x(), bar);
    QBTest::saveSnapshot(chat->view(), QStringLiteral("chat-keyboard-mark-multiselect"));
}

}  // namespace

// A message's menu is one key away for a person without a mouse: Shift+F10 and the Menu key on
// the row the arrows picked open the menu a right click opens, Multi-select in it. A right
// click on the bubble's margin, around the text, opens it too.
TEST_F(QBIMChatViewControllerTest, TheKeysAndTheBubblesMarginOpenTheMessagesMenu) {
    storeHistory(3);
    const auto openedMenu = [] {
        QMenu* menu = nullptr;
        const bool shown = eventually([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr && menu->isVisible();
        });
        QStringList items;
        if (shown) {
            for (const QAction* action : menu->actions()) {
                items << action->text();
            }
            menu->close();
        }
        return items;
    };
    const QString multiSelect = QBLocalized(QStringLiteral("PM_IMChat_MessageSelect"));
    enum class Way { ShiftF10, MenuKey, MarginClick };
    for (const Way way : {Way::ShiftF10, Way::MenuKey, Way::MarginClick}) {
        SCOPED_TRACE(static_cast<int>(way));
        chat.reset();
        openChat();
        chat->view()->activateWindow();
        QBBaseTableView* table = chat->tableView();
        table->setFocus();
        ASSERT_TRUE(eventually([&] { return table->hasFocus(); }));
        QTest::keyClick(table, Qt::Key_Up);
        QWidget* focused = QApplication::focusWidget();
        if (way == Way::ShiftF10) {
            QTest::keyClick(focused, Qt::Key_F10, Qt::ShiftModifier);
        } else if (way == Way::MenuKey) {
            // The desktop turns the Menu key into a context menu request to the focus widget.
            QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(),
                                      focused->mapToGlobal(QPoint()));
            QCoreApplication::sendEvent(focused, &request);
        } else {
            QBBaseTableRowView* row = table->rowViewAtRow(table->numberOfRows() - 1);
            ASSERT_NE(row, nullptr);
            auto* margin = row->findChild<QBIMBubbleBackgroundView*>();
            ASSERT_NE(margin, nullptr);
            const QPoint corner(2, 2);
            QContextMenuEvent request(QContextMenuEvent::Mouse, corner, margin->mapToGlobal(corner));
            QCoreApplication::sendEvent(margin, &request);
        }
        const QStringList items = openedMenu();
        EXPECT_TRUE(items.contains(multiSelect)) << items.join(QLatin1Char(',')).toStdString();
    }
}
