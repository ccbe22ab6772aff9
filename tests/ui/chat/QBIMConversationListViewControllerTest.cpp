// The chat tab's list pane over bob's engine: rows as messages arrive from another engine, the
// menu, deleting, the sync with its throttle and retry, the network band and the hover swap.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>

#include <thread>

#include "QBChatListTestWorld.h"
#include "contacts/QBContactManager.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBReachabilityManager.h"
#include "foundation/QBUDID.h"
#include "im/QBIMAccountData.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMPeerModelProtocol.h"
#include "server/QBGroupEndpoints.h"
#include "support/QBAccessibleEventRecorder.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/chat/QBChatListCellView.h"
#include "ui/chat/QBIMChatViewController.h"
#include "ui/chat/QBIMConversationListViewController.h"
#include "ui/chat/QBIMNetworkDisconnetedView.h"
#include "ui/kit/QBBaseTableRowView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBLabel.h"
#include "ui/shell/QBSearchAndChatView.h"
#include "ui/shell/QBTabBarBadgeView.h"

namespace {

class QBIMConversationListViewControllerTest : public QBChatListTestWorld {
protected:
    void SetUp() override {
        QBChatListTestWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        QCursor::setPos(3000, 3000);
        reachability = std::make_unique<QBReachabilityManager>(false);
        auto environment = bobsEnvironment();
        environment.reachability = reachability.get();
        page = std::make_unique<QBIMConversationListViewController>(environment);
        page->setClock([this] { return now; });
        page->setDidSelectedConversationBlock(
            [this](const ConversationPtr& conversation) { chosen << conversation; });
        page->setDidChangeUnreadCountBlock([this](qint64 total) { unreadTotal = total; });
        page->view()->resize(280, 480);
        page->view()->show();
        page->view()->activateWindow();
        ASSERT_TRUE(QBTest::waitUntil([&] { return !page->isSyncing(); }, kDeadline));
    }

    void TearDown() override {
        page.reset();
        reachability.reset();
        QBChatListTestWorld::TearDown();
    }

    // Peers of the rows, the helper's conversation left out.
    QStringList rows() const {
        QStringList peers;
        for (const auto& conversation : page->viewModel()->conversations()) {
            if (conversation->peerId() != QBIMConversationManager::kDefaultHelperAddress) {
                peers << conversation->peerId();
            }
        }
        return peers;
    }
    int rowOf(const QString& peer) const {
        const auto& conversations = page->viewModel()->conversations();
        for (int row = 0; row < conversations.size(); ++row) {
            if (conversations[row]->peerId() == peer) {
                return row;
            }
        }
        return -1;
    }
    QBChatListCellView* cellAt(int row) const {
        return qobject_cast<QBChatListCellView*>(page->tableView()->viewAtRow(row));
    }
    // Carol's chat above Alice's, the list's window active.
    void twoChatsInAnActiveWindow() {
        sendToBob(kAlice, QStringLiteral("one"));
        sendToBob(kCarol, QStringLiteral("two"));
        ASSERT_TRUE(eventually([&] { return rows() == (QStringList{kCarol, kAlice}); }));
        QWidget* window = page->view()->window();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    int requestsTo(const QString& path) { return static_cast<int>(requests(path).size()); }
    void click(const QString& peer) {
        const int row = rowOf(peer);
        page->tableView()->selectRow(row);
        page->tableViewDidClickedRow(page->tableView(), row);
    }
    // Bob's unread count of the conversation with peer, as the service keeps it.
    static qint64 serviceUnread(const QString& peer) {
        const QJsonArray conversations = stack->control(QStringLiteral("state"), {}, false)
                                             .value(QStringLiteral("state"))
                                             .toObject()
                                             .value(QStringLiteral("conversations"))
                                             .toObject()
                                             .value(kBob)
                                             .toArray();
        for (const auto& conversation : conversations) {
            if (conversation.toObject().value(QStringLiteral("peer_id")).toString() == peer) {
                return conversation.toObject().value(QStringLiteral("unread")).toInteger(-1);
            }
        }
        return -1;
    }
    std::unique_ptr<QBReachabilityManager> reachability;
    std::unique_ptr<QBIMConversationListViewController> page;
    QList<ConversationPtr> chosen;
    qint64 unreadTotal = -1;
    double now = 1'000'000;
};

TEST_F(QBIMConversationListViewControllerTest, AMessageFromAnotherEngineComesOnTopWithItsBadge) {
    sendToBob(kAlice, QStringLiteral("hello bob"));
    ASSERT_TRUE(eventually([&] { return rowOf(kAlice) == 0; }));
    QBChatListCellView* cell = cellAt(0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->titleLabel()->text(), bobsConversationWith(kAlice)->peer()->peerName());
    EXPECT_EQ(cell->subTitleLabel()->text(), QStringLiteral("hello bob"));
    EXPECT_TRUE(cell->badge()->isVisible());
    EXPECT_EQ(cell->badge()->text(), QStringLiteral("1"));
    // Only painted: screen readers hear the count in the row's name.
    const QString rowName =
        QAccessible::queryAccessibleInterface(page->tableView()->rowViewAtRow(0))
            ->text(QAccessible::Name);
    EXPECT_TRUE(rowName.contains(QStringLiteral("1 unread"))) << rowName.toStdString();
    EXPECT_FALSE(cell->timeLabel()->text().isEmpty());

    sendToBob(kCarol, QStringLiteral("me too"));
    ASSERT_TRUE(eventually([&] { return rows() == (QStringList{kCarol, kAlice}); }));
    EXPECT_EQ(unreadTotal, 2);
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(page->view()));
}

TEST_F(QBIMConversationListViewControllerTest, ChoosingARowOpensItAndClearsItsCount) {
    sendToBob(kAlice, QStringLiteral("read me"));
    ASSERT_TRUE(eventually([&] { return rowOf(kAlice) >= 0; }));
    const int row = rowOf(kAlice);
    page->tableView()->selectRow(row);
    page->tableViewDidClickedRow(page->tableView(), row);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first()->peerId(), kAlice);
    EXPECT_EQ(unreadTotal, 0);
    EXPECT_TRUE(clearedOnServer(kAlice));
    // A message in it while the list is in front shows no badge on its row.
    sendToBob(kAlice, QStringLiteral("more"));
    ASSERT_TRUE(eventually([&] { return bobsConversationWith(kAlice)->content() == "more"; }));
    QCoreApplication::processEvents();
    ASSERT_NE(cellAt(rowOf(kAlice)), nullptr);
    EXPECT_FALSE(cellAt(rowOf(kAlice))->badge()->isVisible());
    EXPECT_EQ(page->tableView()->selectedRow(), rowOf(kAlice));
}

TEST_F(QBIMConversationListViewControllerTest, TheKeysMoveThroughTheListAndOpenEachChat) {
    ASSERT_NO_FATAL_FAILURE(twoChatsInAnActiveWindow());
    QBBaseTableView* table = page->tableView();
    const auto peerAt = [&](int row) {
        return page->viewModel()->conversations().at(row)->peerId();
    };
    const int count = static_cast<int>(page->viewModel()->conversations().size());

    // Ctrl+F reaches the search field from anywhere in the window; Tab goes on to the "+" on
    // its right, then to the list.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_F, Qt::ControlModifier);
    QWidget* search = QApplication::focusWidget();
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(qobject_cast<QLineEdit*>(search) != nullptr) << search->metaObject()->className();
    QWidget* newChat = page->searchAndChatView()->chatButton();
    ASSERT_NE(newChat, nullptr);
    QTest::keyClick(search, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), newChat);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), table);
    QTest::keyClick(table, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), newChat);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), search);
    table->setFocus();
    // The chat opened beside takes the keys for its input, as the chat pane does when shown.
    QLineEdit chatInput(page->view());
    chatInput.setGeometry(0, 0, 40, 20);
    chatInput.show();
    page->setDidSelectedConversationBlock([&](const ConversationPtr& conversation) {
        chosen << conversation;
        chatInput.setFocus();
    });

    struct Step {
        Qt::Key key;
        int row;
    };
    // Down from nothing takes the first row; the ends hold; Return opens the row again.
    const Step steps[] = {{Qt::Key_Down, 0},  {Qt::Key_Down, 1},        {Qt::Key_Up, 0},
                          {Qt::Key_Up, 0},    {Qt::Key_End, count - 1}, {Qt::Key_Home, 0},
                          {Qt::Key_Return, 0}};
    int opened = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        const int before = table->selectedRow();
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_EQ(table->selectedRow(), step.row);
        if (step.row != before || step.key == Qt::Key_Return) {
            ++opened;
        }
        ASSERT_EQ(chosen.size(), opened);
        EXPECT_EQ(chosen.last()->peerId(), peerAt(step.row));
        // The keys stay in the list while the arrows move; Return hands them to the chat.
        EXPECT_EQ(QApplication::focusWidget(),
                  step.key == Qt::Key_Return ? static_cast<QWidget*>(&chatInput) : table);
        // The row they are on is marked on screen while they are here.
        EXPECT_EQ(table->rowViewAtRow(step.row)->isKeyboardMarked(), step.key != Qt::Key_Return);
        if (step.key == Qt::Key_Down && step.row == 1) {
            QBTest::saveSnapshot(page->view(), QStringLiteral("conversation-list-keyboard-mark"));
        }
    }
    EXPECT_EQ(unreadTotal, 0);
}

// A message moves a chat to the top while the keys are in the list: the reader hears each row
// by its own name, unread count included, and Home is heard as the top chat, first in the
// list, not as another row's old text.
TEST_F(QBIMConversationListViewControllerTest, AfterAReSortHomeIsHeardAsTheTopChat) {
    QBTest::QBAccessibleEventRecorder recorder;
    ASSERT_NO_FATAL_FAILURE(twoChatsInAnActiveWindow());
    QBBaseTableView* table = page->tableView();
    table->setFocus();
    ASSERT_TRUE(QBTest::waitUntil([&] { return table->hasFocus(); }));
    QTest::keyClick(table, Qt::Key_Down);
    ASSERT_EQ(table->selectedRow(), rowOf(kCarol));
    const auto rowName = [&](int row) {
        return QAccessible::queryAccessibleInterface(table->rowViewAtRow(row))
            ->text(QAccessible::Name);
    };
    // The reader has read the list.
    const auto [first, last] = table->rowsInViewport();
    for (int row = first; row <= last; ++row) {
        recorder.learn(table->rowViewAtRow(row));
    }

    sendToBob(kAlice, QStringLiteral("three"));
    ASSERT_TRUE(eventually([&] { return rows() == (QStringList{kAlice, kCarol}); }));
    QCoreApplication::processEvents();
    const QString aliceName = bobsConversationWith(kAlice)->peer()->peerName();
    EXPECT_EQ(table->selectedRow(), rowOf(kCarol));
    EXPECT_TRUE(rowName(0).contains(aliceName)) << rowName(0).toStdString();
    EXPECT_TRUE(rowName(0).contains(QStringLiteral("2 unread"))) << rowName(0).toStdString();
    for (int row = first; row <= last; ++row) {
        EXPECT_EQ(recorder.clientName(table->rowViewAtRow(row)), rowName(row)) << row;
    }

    recorder.clear();
    QTest::keyClick(table, Qt::Key_Home);
    ASSERT_EQ(table->selectedRow(), 0);
    ASSERT_EQ(chosen.last()->peerId(), kAlice);
    const auto* focus = recorder.last(QAccessible::Focus);
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->object, table->rowViewAtRow(0));
    EXPECT_TRUE(focus->name.contains(aliceName)) << focus->name.toStdString();
    EXPECT_EQ(focus->indexInParent, 0);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(table->rowViewAtRow(0))->state().focused);
}

// Choosing a row opens the chat beside the list, and the two together tell the server once
// that it was read: a command with an id and a time of its own, as every message has.
TEST_F(QBIMConversationListViewControllerTest, OpeningAChatClearsItOnceWithAnIdAndATime) {
    sendToBob(kAlice, QStringLiteral("read me"));
    ASSERT_TRUE(eventually([&] { return rowOf(kAlice) >= 0; }));
    QBIMChatEnvironment environment;
    environment.data = b->data(kBob);
    environment.reachability = reachability.get();
    std::unique_ptr<QBIMChatViewController> chat;
    page->setDidSelectedConversationBlock([&](const ConversationPtr& conversation) {
        // As the chat pane does: the chat is set, then shown.
        chat = std::make_unique<QBIMChatViewController>(environment);
        chat->view()->resize(480, 360);
        chat->setupConversation(conversation);
        chat->view()->show();
        chat->view()->activateWindow();
    });
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const int row = rowOf(kAlice);
    page->tableView()->selectRow(row);
    page->tableViewDidClickedRow(page->tableView(), row);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(eventually([&] { return !chat->isSyncing(); }));
    ASSERT_TRUE(clearedOnServer(kAlice));
    // A clear of another chat after them comes back after any second one.
    sendToBob(kCarol, QStringLiteral("marker"));
    const auto o = outcome();
    bobsConversations()->clearUnreadCountWithConversation(bobsConversationWith(kCarol), ok(o),
                                                          fail(o));
    ASSERT_TRUE(done(o));
    ASSERT_TRUE(clearedOnServer(kCarol));
    EXPECT_EQ(clearedPeers.count(kAlice), 1) << clearedPeers.join(QLatin1Char(' ')).toStdString();
    ASSERT_EQ(clears.size(), clearedPeers.size());
    QSet<QString> ids;
    for (const auto& clear : clears) {
        EXPECT_TRUE(QBUDID::isUUID(clear->messageId())) << clear->messageId().toStdString();
        EXPECT_GE(clear->timeInMilliseconds(), double(before));
        ids.insert(clear->messageId());
    }
    EXPECT_EQ(ids.size(), clears.size());
}

// However a chat is opened, the server hears once that it was read, with no chat view to do it:
// the count stays cleared on the service and in the engine, so a restart brings no badge back.
// Opened while another window of the app is in front, it is read once the list's window is.
class QBIMConversationListOpenPathTest;

struct OpenPathCase {
    const char* name;
    void (QBIMConversationListOpenPathTest::*open)();
};

class QBIMConversationListOpenPathTest : public QBIMConversationListViewControllerTest,
                                         public ::testing::WithParamInterface<OpenPathCase> {
public:
    void clickRow() { click(kAlice); }
    // As the tab bar does for a search result or a person card.
    void chooseFromSearch() { page->selectConversation(bobsConversationWith(kAlice)); }
    void deleteTheOpenNeighbour() {
        click(kCarol);
        chosen.clear();
        page->deleteConversation(bobsConversationWith(kCarol));
        ASSERT_EQ(chosen.size(), 1);
        EXPECT_EQ(chosen.first()->peerId(), kAlice);
    }
    void activateNotification() {
        const auto shownWith = [&](const QString& body) -> uint {
            for (const auto& shown : server->shown()) {
                if (shown.body == body) {
                    return shown.id;
                }
            }
            return 0;
        };
        ASSERT_TRUE(eventually([&] { return shownWith(QStringLiteral("two")) != 0; }));
        server->invokeAction(shownWith(QStringLiteral("two")),
                             QBNotificationManager::kDefaultAction);
        ASSERT_TRUE(eventually([&] { return !chosen.isEmpty(); }));
        EXPECT_EQ(chosen.first()->peerId(), kAlice);
    }
};

TEST_P(QBIMConversationListOpenPathTest, EveryWayOfOpeningAChatClearsItOnTheServerOnce) {
    sendToBob(kAlice, QStringLiteral("one"));
    sendToBob(kAlice, QStringLiteral("two"));
    sendToBob(kCarol, QStringLiteral("newest"));
    ASSERT_TRUE(eventually([&] { return rows() == (QStringList{kCarol, kAlice}); }));
    ASSERT_TRUE(eventually([&] { return serviceUnread(kAlice) == 2; }));
    // Another window of the app in front.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QCoreApplication::processEvents();

    (this->*GetParam().open)();
    if (HasFatalFailure()) {
        return;
    }
    page->view()->activateWindow();
    QApplication::setActiveWindow(page->view());
    ASSERT_TRUE(clearedOnServer(kAlice));
    // A clear asked for after them comes back after any second one.
    auto marker = std::make_shared<QBIMConversationModel>(QStringLiteral("marker@example.com"),
                                                          QBIMConversationType::Single);
    const auto o = outcome();
    bobsConversations()->clearUnreadCountWithConversation(marker, ok(o), fail(o));
    ASSERT_TRUE(done(o));
    ASSERT_TRUE(clearedOnServer(marker->peerId()));
    EXPECT_EQ(clearedPeers.count(kAlice), 1) << clearedPeers.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(eventually([&] { return serviceUnread(kAlice) == 0; })) << serviceUnread(kAlice);
    EXPECT_EQ(bobsConversationWith(kAlice)->unreadCount(), 0);
    // Only the chat opened is read.
    const auto carol = bobsConversationWith(kCarol);
    EXPECT_EQ(unreadTotal, carol->state() == QBIMConversationState::Shown ? 1 : 0)
        << clearedPeers.join(QLatin1Char(' ')).toStdString() << " carol " << carol->unreadCount();
}

INSTANTIATE_TEST_SUITE_P(
    Paths, QBIMConversationListOpenPathTest,
    ::testing::Values(OpenPathCase{"a click on its row",
                                   &QBIMConversationListOpenPathTest::clickRow},
                      OpenPathCase{"a search result or a person card",
                                   &QBIMConversationListOpenPathTest::chooseFromSearch},
                      OpenPathCase{"the neighbour of the open chat deleted",
                                   &QBIMConversationListOpenPathTest::deleteTheOpenNeighbour},
                      OpenPathCase{"its desktop notification",
                                   &QBIMConversationListOpenPathTest::activateNotification}),
    [](const auto& info) { return QBTest::testNameFrom(info.param.name); });

// A message arriving in the open chat is read only while somebody looks: the list's own window
// is the one in front (active, shown, not minimized) and the list's page (the chat tab) is
// shown. On another tab, with the window behind another application's, minimized, or with
// another window of the app in front of it (the picture preview), it stays unread, in the
// badge and on the server, until the user comes back.
struct AwayCase {
    const char* name;
    // How the user leaves (null: stays in front) and comes back; `other` is another window of
    // the app.
    void (*leave)(QWidget& window, QWidget& page, QWidget& other);
    void (*comeBack)(QWidget& window, QWidget& page, QWidget& other);
};

class QBIMConversationListAwayTest : public QBIMConversationListViewControllerTest,
                                     public ::testing::WithParamInterface<AwayCase> {
public:
    static void activate(QWidget& window) {
        window.activateWindow();
        QApplication::setActiveWindow(&window);
    }
};

TEST_P(QBIMConversationListAwayTest, TheOpenChatIsReadOnlyWhileSomebodyLooks) {
    const AwayCase& c = GetParam();
    // The main window, the list's page one of its tabs.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(page->view());
    window.resize(320, 520);
    window.show();
    page->view()->show();
    activate(window);
    ASSERT_TRUE(eventually([&] { return page->currentViewIsVisible(); }));
    QWidget other;
    other.resize(200, 200);

    sendToBob(kAlice, QStringLiteral("first"));
    ASSERT_TRUE(eventually([&] { return rowOf(kAlice) >= 0; }));
    click(kAlice);
    ASSERT_TRUE(clearedOnServer(kAlice));
    ASSERT_TRUE(eventually([&] { return serviceUnread(kAlice) == 0; }));
    waitForAClearAfterAllBefore();
    const qsizetype clearsBefore = clearedPeers.count(kAlice);

    if (c.leave != nullptr) {
        c.leave(window, *page->view(), other);
        ASSERT_TRUE(eventually([&] { return !page->currentViewIsVisible(); }));
    }
    sendToBob(kAlice, QStringLiteral("while away"));
    if (c.leave == nullptr) {
        // Read at once.
        EXPECT_TRUE(eventually([&] { return clearedPeers.count(kAlice) > clearsBefore; }));
        EXPECT_TRUE(eventually([&] { return serviceUnread(kAlice) == 0; }));
        EXPECT_TRUE(eventually([&] { return unreadTotal == 0; }));
    } else {
        ASSERT_TRUE(eventually([&] { return serviceUnread(kAlice) == 1; }));
        waitForAClearAfterAllBefore();
        EXPECT_EQ(clearedPeers.count(kAlice), clearsBefore);
        EXPECT_EQ(serviceUnread(kAlice), 1);
        EXPECT_TRUE(eventually([&] { return unreadTotal == 1; })) << unreadTotal;

        c.comeBack(window, *page->view(), other);
        EXPECT_TRUE(eventually([&] { return clearedPeers.count(kAlice) > clearsBefore; }));
        EXPECT_TRUE(eventually([&] { return serviceUnread(kAlice) == 0; }));
        EXPECT_TRUE(eventually([&] { return unreadTotal == 0; })) << unreadTotal;
    }
    // What came is told read once; both ways the list hears of a message (the message itself
    // and the conversation's change) may tell it, but a clear of what was told read already
    // never follows: no loop of clears while the user stays.
    waitForAClearAfterAllBefore();
    waitForAClearAfterAllBefore();
    EXPECT_GE(clearedPeers.count(kAlice), clearsBefore + 1);
    EXPECT_LE(clearedPeers.count(kAlice), clearsBefore + 2)
        << clearedPeers.join(QLatin1Char(' ')).toStdString();
    layout->removeWidget(page->view());
    page->view()->setParent(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QBIMConversationListAwayTest,
    ::testing::Values(
        AwayCase{"the list in front", nullptr, nullptr},
        AwayCase{"on another tab", [](QWidget&, QWidget& page, QWidget&) { page.hide(); },
                 [](QWidget&, QWidget& page, QWidget&) { page.show(); }},
        AwayCase{"the window not active",
                 [](QWidget&, QWidget&, QWidget&) { QApplication::setActiveWindow(nullptr); },
                 [](QWidget& window, QWidget&, QWidget&) {
                     QBIMConversationListAwayTest::activate(window);
                 }},
        // The window manager may leave a minimized window active.
        AwayCase{"the window minimized while it stays active",
                 [](QWidget& window, QWidget&, QWidget&) { window.showMinimized(); },
                 [](QWidget& window, QWidget&, QWidget&) { window.showNormal(); }},
        AwayCase{"the picture preview in front of the minimized window",
                 [](QWidget& window, QWidget&, QWidget& preview) {
                     window.showMinimized();
                     preview.show();
                     QBIMConversationListAwayTest::activate(preview);
                 },
                 [](QWidget& window, QWidget&, QWidget& preview) {
                     preview.close();
                     window.showNormal();
                     QBIMConversationListAwayTest::activate(window);
                 }},
        AwayCase{"another window of the app in front",
                 [](QWidget&, QWidget&, QWidget& other) {
                     other.show();
                     QBIMConversationListAwayTest::activate(other);
                 },
                 [](QWidget& window, QWidget&, QWidget& other) {
                     other.close();
                     QBIMConversationListAwayTest::activate(window);
                 }}),
    [](const auto& info) { return QBTest::testNameFrom(info.param.name); });

TEST_F(QBIMConversationListViewControllerTest, TheMenuActsOnTheConversationItWasOpenedFor) {
    sendToBob(kCarol, QStringLiteral("older"));
    sendToBob(kAlice, QStringLiteral("newer"));
    ASSERT_TRUE(eventually([&] { return rows() == (QStringList{kAlice, kCarol}); }));
    // Opened on carol's row, one-to-one: pin and delete only.
    std::unique_ptr<QMenu> menu(page->createMenuWithRow(rowOf(kCarol)));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Pin to top"));

    // A message re-sorts the list while the menu is open: carol's row is now another one.
    sendToBob(kCarol, QStringLiteral("newest"));
    ASSERT_TRUE(eventually([&] { return rows() == (QStringList{kCarol, kAlice}); }));
    sendToBob(kAlice, QStringLiteral("and again"));
    ASSERT_TRUE(eventually([&] { return rows() == (QStringList{kAlice, kCarol}); }));
    menu->actions()[1]->trigger();  // Delete
    EXPECT_TRUE(eventually([&] { return rows() == QStringList{kAlice}; }));

    // A group's menu offers do-not-remind as well.
    auto group = std::make_shared<QBIMGroupModel>();
    group->setGroupId(QStringLiteral("g-menu"));
    group->setGroupName(QStringLiteral("设计评审"));
    const auto groupConversation = bobsConversations()->conversationForGroup(group);
    ASSERT_TRUE(groupConversation);
    groupConversation->setLastMsgTime(QDateTime::currentSecsSinceEpoch() + 60);
    page->viewModel()->updateDataWithConversation(groupConversation);
    std::unique_ptr<QMenu> groupMenu(page->createMenuWithRow(rowOf(QStringLiteral("g-menu"))));
    ASSERT_TRUE(groupMenu);
    ASSERT_EQ(groupMenu->actions().size(), 3);
    groupMenu->actions()[2]->trigger();
    EXPECT_TRUE(groupConversation->isShield());
    EXPECT_TRUE(bobsConversations()->doNotRemindForPeerId(QStringLiteral("g-menu")));
    // No row under the pointer: no menu.
    EXPECT_EQ(page->createMenuWithRow(-1), nullptr);
}

struct DeleteCase {
    const char* name;
    int selected;  // row selected before, -1 none
    int deleted;
    int expectedSelectedPeer;  // index into the rows before the delete; -1: nothing chosen
};

class QBIMConversationListDeleteTest : public QBIMConversationListViewControllerTest,
                                       public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(QBIMConversationListDeleteTest, DeletingTheSelectedRowSelectsANeighbour) {
    const DeleteCase& c = GetParam();
    sendToBob(kCarol, QStringLiteral("third"));
    sendToBob(kAlice, QStringLiteral("second"));
    auto dave = std::make_shared<QBIMConversationModel>();
    dave->setPeerId(QStringLiteral("dave@example.com"));
    dave->setType(QBIMConversationType::Single);
    dave->setLastMsgTime(QDateTime::currentSecsSinceEpoch() + 3600);
    ASSERT_TRUE(bobsConversations()->mergeServerConversation(dave));
    // A merge reports nothing: the sync chain reads the merged list back.
    page->viewModel()->syncConversationSuccess({}, {});
    const QStringList before = {QStringLiteral("dave@example.com"), kAlice, kCarol};
    ASSERT_TRUE(eventually([&] { return rows() == before; })) << c.name;
    if (c.selected >= 0) {
        page->selectConversation(bobsConversationWith(before[c.selected]));
    }
    chosen.clear();
    page->deleteConversation(bobsConversationWith(before[c.deleted]));
    if (c.expectedSelectedPeer < 0) {
        EXPECT_TRUE(chosen.isEmpty()) << c.name;
    } else {
        ASSERT_EQ(chosen.size(), 1) << c.name;
        EXPECT_EQ(chosen.first()->peerId(), before[c.expectedSelectedPeer]) << c.name;
    }
    EXPECT_TRUE(eventually([&] { return !rows().contains(before[c.deleted]); })) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QBIMConversationListDeleteTest,
    ::testing::Values(DeleteCase{"selected first row: the former second", 0, 0, 1},
                      DeleteCase{"selected last row: the one above", 2, 2, 1},
                      DeleteCase{"selected middle row: the one above", 1, 1, 0},
                      DeleteCase{"an unselected row: the selection stays", 0, 2, -1},
                      DeleteCase{"nothing selected: nothing chosen", -1, 1, -1}),
    [](const auto& info) { return QBTest::testNameFrom(info.param.name); });

TEST_F(QBIMConversationListViewControllerTest, SyncsAreThrottledAfterSuccessAndRetriedAtOnce) {
    const QString invitations = QBGroupEndpoints::kInvitationsPath;
    const int first = requestsTo(invitations);
    EXPECT_GE(first, 1);
    EXPECT_TRUE(page->tableView()->isVisible());

    // Within 10 s of a good sync: nothing.
    now += 5;
    page->syncConversationIfNeed();
    EXPECT_FALSE(page->isSyncing());
    EXPECT_EQ(requestsTo(invitations), first);

    // Later, and failing: the retry button replaces the list.
    now += 6;
    addBehavior(
        QJsonObject{{"path", invitations}, {"mode", "code"}, {"code", 1003}, {"error", "bad"}});
    page->syncConversationIfNeed();
    EXPECT_TRUE(page->isSyncing());
    EXPECT_TRUE(page->indicator()->isVisible());
    EXPECT_FALSE(page->tableView()->isVisible());
    ASSERT_TRUE(eventually([&] { return !page->isSyncing(); }));
    ASSERT_NE(page->retryButtonIfMade(), nullptr);
    EXPECT_TRUE(page->retryButtonIfMade()->isVisible());
    EXPECT_FALSE(page->tableView()->isVisible());

    // The retry button syncs at once: a failure starts no throttle.
    clearBehaviors();
    page->retryButtonIfMade()->click();
    ASSERT_TRUE(eventually([&] { return !page->isSyncing(); }));
    EXPECT_TRUE(page->tableView()->isVisible());
    EXPECT_FALSE(page->retryButtonIfMade()->isVisible());
    EXPECT_EQ(page->lastSyncConversationTime(), now);
}

TEST_F(QBIMConversationListViewControllerTest, TheBandShowsWhileTheNetworkIsDown) {
    const int top = page->tableView()->geometry().top();
    page->reachabilityNetworkStatusChangedWithStatus(QBReachabilityManager::kNotReachable);
    ASSERT_TRUE(page->isBannerShown());
    QBIMNetworkDisconnetedView* band = page->networkDisconnetedViewIfMade();
    ASSERT_NE(band, nullptr);
    EXPECT_TRUE(band->isVisible());
    EXPECT_EQ(band->height(), QBIMConversationListViewController::kBannerHeight);
    EXPECT_EQ(page->tableView()->geometry().top(),
              top + QBIMConversationListViewController::kBannerHeight);
    EXPECT_EQ(band->textLabel()->text(), QStringLiteral("The network is unavailable"));

    // Back: the band goes and a sync runs (once the throttle allows).
    now += 11;
    const int before = requestsTo(QBGroupEndpoints::kInvitationsPath);
    page->reachabilityNetworkStatusChangedWithStatus(QBReachabilityManager::kWideArea);
    EXPECT_FALSE(band->isVisible());
    EXPECT_EQ(page->tableView()->geometry().top(), top);
    ASSERT_TRUE(eventually([&] { return !page->isSyncing(); }));
    EXPECT_EQ(requestsTo(QBGroupEndpoints::kInvitationsPath), before + 1);
}

TEST_F(QBIMConversationListViewControllerTest, TheRowUnderAStillPointerSwapsBadgeForDelete) {
    sendToBob(kCarol, QStringLiteral("one"));
    sendToBob(kAlice, QStringLiteral("two"));
    ASSERT_TRUE(eventually([&] { return rows() == (QStringList{kAlice, kCarol}); }));
    const int carolRow = rowOf(kCarol);
    QBChatListCellView* carol = cellAt(carolRow);
    ASSERT_NE(carol, nullptr);
    ASSERT_TRUE(carol->badge()->isVisible());

    // The pointer comes to rest on carol's row.
    const QPoint onRow =
        page->tableView()->viewport()->mapToGlobal(page->tableView()->rectOfRow(carolRow).center());
    QCursor::setPos(onRow);
    ASSERT_TRUE(eventually([&] { return carol->deleteButton()->isVisible(); }));
    EXPECT_FALSE(carol->badge()->isVisible());

    // A message moves carol up: the row now under the still pointer is alice's.
    sendToBob(kCarol, QStringLiteral("three"));
    ASSERT_TRUE(eventually([&] { return rows() == (QStringList{kCarol, kAlice}); }));
    QBChatListCellView* under = cellAt(carolRow);
    QBChatListCellView* moved = cellAt(rowOf(kCarol));
    ASSERT_TRUE(under && moved);
    EXPECT_EQ(under->item().title, bobsConversationWith(kAlice)->peer()->peerName());
    EXPECT_TRUE(under->deleteButton()->isVisible());
    EXPECT_FALSE(under->badge()->isVisible());
    EXPECT_FALSE(moved->deleteButton()->isVisible());
    EXPECT_TRUE(moved->badge()->isVisible());
    EXPECT_EQ(moved->badge()->text(), QStringLiteral("2"));
    QCursor::setPos(3000, 3000);
}

}  // namespace

TEST_F(QBIMConversationListViewControllerTest, ARowFollowsTheNameTheDirectoryBringsLater) {
    // Bob's engine knew alice only by her address when her first message came.
    sendToBob(kAlice, QStringLiteral("你好"));
    ASSERT_TRUE(eventually([&] { return rowOf(kAlice) >= 0; }));
    QBChatListCellView* cell = cellAt(rowOf(kAlice));
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->titleLabel()->text(), QStringLiteral("爱丽丝"));

    // The directory sync stores her name off the main thread.
    const auto data = b->data(kBob);
    std::thread directory([data] {
        QBContactManager contacts(data->account(), data->contactContext());
        auto named = QBContactModel::contactWithEmail(kAlice, QString());
        named->setIsCompanyUser(true);
        named->setEnterpriseUserName(QStringLiteral("爱丽丝"));
        contacts.updateEnterpriseContacts({named});
    });
    directory.join();
    EXPECT_TRUE(eventually([&] {
        QBChatListCellView* shown = cellAt(rowOf(kAlice));
        return shown && shown->titleLabel()->text() == QStringLiteral("爱丽丝");
    }));
    EXPECT_EQ(bobsConversationWith(kAlice)->peer()->peerName(), QStringLiteral("爱丽丝"));
}
