// How the conversation list looks: empty, one row, sixty rows with long Chinese and Latin names,
// pinned and muted rows, the network band, narrow and wide, under a light and a dark desktop.
// Pictures go to QB_SNAPSHOT_DIR when it is set; the checks hold either way.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QPalette>

#include "QBChatListTestWorld.h"
#include "contacts/QBContactsSetup.h"
#include "foundation/QBReachabilityManager.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMGroupModel.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/chat/QBChatListCellView.h"
#include "ui/chat/QBIMConversationListViewController.h"
#include "ui/kit/QBAvatarImageView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBChatListStyle.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/shell/QBTabBarBadgeView.h"

namespace {

// Fixture shared by the tests below. A test calls open() to get a synced, shown page, adds
// conversations through Bob's conversation manager, waits until the page lists as many as were
// saved, then takes pictures and checks geometry, text and colours. The page is never handed a row
// directly, so each test also relies on the path from the manager to the view model.
class QBIMConversationListSnapshotTest : public QBChatListTestWorld {
protected:
    void SetUp() override {
        QBChatListTestWorld::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure has
        // to be checked here before more is built on it.
        if (HasFatalFailure()) {
            return;
        }
        QBContactsSetup::installAvatarProvider();
        reachability = std::make_unique<QBReachabilityManager>(false);
    }

    void TearDown() override {
        // The page goes first: its environment holds a raw pointer to the reachability manager,
        // and it works on Bob's conversations, which belong to the base world. GoogleTest runs
        // this even after a failed SetUp, when both pointers are still null and reset() does
        // nothing.
        page.reset();
        reachability.reset();
        QBChatListTestWorld::TearDown();
    }

    // Can be called more than once in a test. Conversations saved earlier stay with the manager,
    // so the final wait compares with expected rather than zero: 0 on a first call, 5 when the
    // usual rows already exist.
    void open(QSize size) {
        auto environment = bobsEnvironment();
        environment.reachability = reachability.get();
        page = std::make_unique<QBIMConversationListViewController>(environment);
        page->view()->resize(size);
        page->view()->show();
        // The helper's conversation comes with the first sync, so deleting it before the sync ends
        // could let it turn up afterwards and upset the count.
        ASSERT_TRUE(QBTest::waitUntil([&] { return !page->isSyncing(); }, kDeadline));
        // The helper's conversation of the first sync is not part of these pictures.
        page->viewModel()->deleteConversationPermantelyWithPeerId(
            QBIMConversationManager::kDefaultHelperAddress);
        ASSERT_TRUE(eventually([&] { return listed() == expected; }));
    }

    // Once the rows are added.
    void waitForRows() {
        // An ASSERT in a helper leaves only the helper. On a timeout the test records the failure
        // and carries on with its next line.
        ASSERT_TRUE(eventually([&] { return listed() == expected; }));
        // The view model can have its rows before the widgets have handled their pending events;
        // this lets them catch up before a picture or a geometry check.
        QCoreApplication::processEvents();
    }

    // Counts what the view model holds, not the cells on screen, so rows scrolled out of view
    // count too.
    int listed() const { return static_cast<int>(page->viewModel()->conversations().size()); }

    // A one-to-one conversation with a named person, minutesAgo since its last message.
    void addPerson(const QString& name, const QString& address, const QString& text, int minutesAgo,
                   qint64 unread, bool pinned = false, bool muted = false) {
        // A colleague of the test's own, named as the directory names people.
        const auto contact = QBContactModel::contactWithEmail(address, name);
        contact->setEnterpriseUserName(name);
        finish(bobsConversations()->conversationForContact(contact), text, minutesAgo, unread,
               pinned, muted);
    }

    void addGroup(const QString& name, const QString& id, const QString& text, int minutesAgo,
                  qint64 unread, bool pinned = false, bool muted = false) {
        auto group = std::make_shared<QBIMGroupModel>();
        group->setGroupId(id);
        group->setGroupName(name);
        finish(bobsConversations()->conversationForGroup(group), text, minutesAgo, unread, pinned,
               muted);
    }

    // Common end of addPerson() and addGroup(): fills in the conversation, saves it and counts it.
    // expected grows only after a successful save, so it stays equal to the number of
    // conversations the page should list. Saving the same person or group twice would break that.
    void finish(const ConversationPtr& conversation, const QString& text, int minutesAgo,
                qint64 unread, bool pinned, bool muted) {
        ASSERT_TRUE(conversation);
        conversation->setContent(text);
        // Times are in seconds: 12 minutes ago is now - 720.
        conversation->setLastMsgTime(static_cast<double>(now - minutesAgo * 60));
        conversation->setUnreadCount(unread);
        // The time of pinning doubles as the flag, and 0 means not pinned.
        conversation->setOnTopTime(pinned ? static_cast<double>(now) : 0);
        conversation->setIsShield(muted);
        ASSERT_TRUE(bobsConversations()->updateConversation(conversation));
        ++expected;
    }

    // Five rows, one for each awkward case: a pinned long Chinese name, a muted group with a long
    // Latin name, a text with a direction override, an unread count of exactly 99, and a muted row
    // last active 40 days ago.
    void addTheUsualRows() {
        addPerson(QStringLiteral("欧阳志远（产品设计与用户研究中心高级总监）"),
                  QStringLiteral("ouyang@example.com"),
                  QStringLiteral("明天上午十点的评审会议改到三楼大会议室，请大家提前准备好材料"), 3,
                  2, true);
        addGroup(QStringLiteral("Quarterly planning — infrastructure, platform and reliability"),
                 QStringLiteral("g-planning"), QStringLiteral("Maximilian: <b>agenda</b> attached"),
                 12, 128, false, true);
        addPerson(QStringLiteral("Alexandria Montgomery-Wellington"),
                  QStringLiteral("am@example.com"), QStringLiteral("\u202Etxet desrever"), 60 * 26,
                  0);
        addGroup(QStringLiteral("研发中心"), QStringLiteral("g-rd"), QStringLiteral("好的"), 5, 99);
        addPerson(QStringLiteral("李雷"), QStringLiteral("lilei@example.com"),
                  QStringLiteral("[图片]"), 60 * 24 * 40, 0, false, true);
    }

    QBChatListCellView* cellAt(int row) const {
        return qobject_cast<QBChatListCellView*>(page->tableView()->viewAtRow(row));
    }

    // Every shown row keeps its pieces inside the row and apart from each other.
    void expectRowsLaidOut() {
        // Both ends are inclusive. An empty list gives -1 for first, so the assertion stops this
        // check from being run on a list without rows.
        const auto [first, last] = page->tableView()->rowsInViewport();
        ASSERT_GE(first, 0);
        for (int row = first; row <= last; ++row) {
            QBChatListCellView* cell = cellAt(row);
            ASSERT_NE(cell, nullptr) << row;
            const QRect area = cell->rect();
            // QRect::right() is the last pixel inside the rectangle: a title at x 50 that is 100
            // wide ends at 149, and a time label starting at 150 passes.
            EXPECT_LE(cell->titleLabel()->geometry().right(), cell->timeLabel()->geometry().left())
                << row;
            EXPECT_TRUE(area.contains(cell->timeLabel()->geometry())) << row;
            EXPECT_TRUE(area.contains(cell->avatar()->geometry())) << row;
            // Rows with nothing unread may show no badge, and the geometry of a hidden one says
            // nothing about the layout.
            if (cell->badge()->isVisible()) {
                EXPECT_TRUE(area.contains(cell->badge()->geometry())) << row;
                EXPECT_FALSE(
                    cell->subTitleLabel()->geometry().intersects(cell->badge()->geometry()))
                    << row;
            }
        }
    }

    std::unique_ptr<QBReachabilityManager> reachability;
    std::unique_ptr<QBIMConversationListViewController> page;
    // Read once per test, so all rows are dated from the same instant and their order cannot shift
    // while they are being added.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    int expected = 0;
};

TEST_F(QBIMConversationListSnapshotTest, AnEmptyListIsPlainWhite) {
    open(QSize(260, 400));
    QBTest::saveSnapshot(page->view(), QStringLiteral("chat-list-empty"));
    EXPECT_EQ(page->tableView()->rowsInViewport().first, -1);
    const QImage image = page->view()->grab().toImage();
    EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() - 10)), QColor(Qt::white));
}

TEST_F(QBIMConversationListSnapshotTest, OneRow) {
    open(QSize(260, 400));
    addPerson(QStringLiteral("Carol"), kCarol, QStringLiteral("see you at 3"), 1, 1);
    waitForRows();
    QBTest::saveSnapshot(page->view(), QStringLiteral("chat-list-one"));
    expectRowsLaidOut();
    EXPECT_EQ(cellAt(0)->badge()->text(), QStringLiteral("1"));
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(page->view()));
}

TEST_F(QBIMConversationListSnapshotTest, PinnedMutedAndLongNamesNarrowAndWide) {
    for (const QSize size : {QSize(220, 420), QSize(420, 420)}) {
        open(size);
        // The second, wider pass finds the five rows already saved; adding them again would raise
        // expected to 10 while the list still held 5.
        if (expected == 0) {
            addTheUsualRows();
        }
        waitForRows();
        const QString suffix = QString::number(size.width());
        QBTest::saveSnapshot(page->view(), QStringLiteral("chat-list-kinds-") + suffix);
        expectRowsLaidOut();
        // Pinned first, with its mark; the muted group's badge is pale and says "99+".
        QBChatListCellView* pinned = cellAt(0);
        EXPECT_TRUE(pinned->stickView()->isVisible());
        // Only the narrow page must cut the long name, ending it in an ellipsis (U+2026). At 420
        // either outcome is accepted.
        if (size.width() < 300) {
            EXPECT_TRUE(pinned->titleLabel()->displayedText().endsWith(QChar(0x2026)));
        }
        for (int row = 0; row < listed(); ++row) {
            QBChatListCellView* cell = cellAt(row);
            // Rows are found by title, so these checks don't depend on how the unpinned rows are
            // ordered.
            if (cell->item().title.startsWith(QStringLiteral("Quarterly"))) {
                EXPECT_TRUE(cell->disturbImageView()->isVisible());
                // 128 unread is capped to "99+", while the group with 99 below still shows its
                // exact number.
                EXPECT_EQ(cell->badge()->text(), QStringLiteral("99+"));
                EXPECT_EQ(cell->badge()->color(),
                          QColor::fromRgb(QBChatListCellView::kMutedBadgeColor));
            }
            if (cell->item().title == QStringLiteral("研发中心")) {
                EXPECT_EQ(cell->badge()->text(), QStringLiteral("99"));
                EXPECT_EQ(cell->badge()->color(), QBTabBarBadgeView::defaultColor());
            }
            // Peer text shows as typed: markup and a direction override stay text.
            if (cell->item().title.startsWith(QStringLiteral("Alexandria"))) {
                EXPECT_EQ(cell->subTitleLabel()->text(), QStringLiteral("\u202Etxet desrever"));
            }
        }
        // Without this, open() would build the second page while the first was still alive, since
        // the assignment destroys the old one last.
        page.reset();
    }
}

TEST_F(QBIMConversationListSnapshotTest, SixtyRowsScrollAndTheBand) {
    open(QSize(280, 560));
    // Row i is i * 7 minutes old, so a higher i lies further down: row 59 is 413 minutes old. Even
    // rows are people and odd ones groups, with every second group muted (1, 5, 9 and so on). The
    // remainders mix in rows with nothing unread, such as 10 and 9.
    for (int i = 0; i < 60; ++i) {
        if (i % 2 == 0) {
            addPerson(QStringLiteral("同事 %1 号").arg(i), QStringLiteral("p%1@example.com").arg(i),
                      QStringLiteral("第 %1 条消息").arg(i), i * 7, i % 5);
        } else {
            addGroup(QStringLiteral("Team %1").arg(i), QStringLiteral("g-%1").arg(i),
                     QStringLiteral("message number %1").arg(i), i * 7, i % 3, false, i % 4 == 1);
        }
    }
    waitForRows();
    // The page is told directly that the network is gone, so the band appears without any change
    // to the real connection.
    page->reachabilityNetworkStatusChangedWithStatus(QBReachabilityManager::kNotReachable);
    QBTest::saveSnapshot(page->view(), QStringLiteral("chat-list-sixty-band"));
    expectRowsLaidOut();
    page->tableView()->scrollRowToVisible(59);
    QCoreApplication::processEvents();
    QBTest::saveSnapshot(page->view(), QStringLiteral("chat-list-sixty-end"));
    expectRowsLaidOut();
    EXPECT_EQ(page->tableView()->rowsInViewport().second, 59);
}

TEST_F(QBIMConversationListSnapshotTest, ADarkDesktopKeepsTheRowsReadableAndTheSelectionTheTheme) {
    const QPalette saved = QApplication::palette();
    // The palette belongs to the whole application, so it is set before the page is built and put
    // back once the picture is taken, or later tests in this process would inherit it.
    QApplication::setPalette(QBTest::darkDesktopPalette());
    open(QSize(300, 420));
    addTheUsualRows();
    waitForRows();
    page->selectConversation(page->viewModel()->conversations().value(1));
    QCoreApplication::processEvents();
    const QImage image = page->view()->grab().toImage();
    QBTest::saveSnapshot(page->view(), QStringLiteral("chat-list-dark-desktop"));
    QApplication::setPalette(saved);

    const auto style = QBThemeManager::sharedManager().currentTheme()->chatListStyle();
    EXPECT_EQ(cellAt(0)->titleLabel()->palette().color(QPalette::WindowText), style->titleColor);
    // The selected row is the theme's highlight, not the desktop's accent.
    const QRect selected = page->tableView()->rectOfRow(1).translated(
        page->tableView()->viewport()->mapTo(page->view(), QPoint()));
    // Samples the picture taken under the dark palette, three pixels in from the row's bottom
    // right corner, to hit background rather than text or a badge.
    EXPECT_EQ(QColor(image.pixel(selected.right() - 3, selected.bottom() - 3)),
              style->highlightColor);
}

}  // namespace
