#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "foundation/QBClock.h"
#include "model/im/QBIMMessageModel.h"
#include "support/QBAccessibleTree.h"
#include "support/QBMessageRowsHarness.h"
#include "support/QBTestSupport.h"
#include "ui/cells/QBIMBubbleTextView.h"
#include "ui/cells/QBIMConversationNoticeCellView.h"
#include "ui/cells/QBIMConversationTextCellView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBHandCursorButton.h"

// The fixture table in the harness window, as a person sees it: both directions, time lines on
// and off, Latin and CJK, quotes, notices, send states, at a wide and a narrow width and under a
// dark desktop palette (the rows keep the theme's colours).
TEST(QBMessageRowsSnapshotTest, TheFixtureRowsAtTwoWidthsAndInBothPalettes) {
    struct Case {
        const char* name;
        QSize size;
        bool dark;
        quint64 conversationType;
        int scrollTo;
    };
    const Case cases[] = {
        {"message-rows-group-top", {720, 900}, false, 1, 0},
        {"message-rows-group-bottom", {720, 900}, false, 1, -1},
        {"message-rows-single-narrow", {420, 900}, false, 0, 0},
        {"message-rows-dark-bottom", {720, 900}, true, 1, -1},
    };
    const QPalette saved = QApplication::palette();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QApplication::setPalette(c.dark ? QBTest::darkDesktopPalette() : saved);
        QBMessageRowsHarness harness;
        harness.resize(c.size);
        harness.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&harness));
        harness.setMessages(QBMessageRowsHarness::fixtureMessages(c.conversationType));
        if (c.scrollTo < 0) {
            harness.table()->scrollToBottom();
        }
        harness.table()->selectRow(2);
        QApplication::processEvents();
        EXPECT_TRUE(QBTest::namelessControls(&harness).isEmpty())
            << QBTest::namelessControls(&harness).join(QLatin1Char('\n')).toStdString();
        QBTest::saveSnapshot(&harness, QString::fromLatin1(c.name));
    }
    QApplication::setPalette(saved);
}

// A selection in a text bubble, and one's own recalled text while it still offers to be edited
// again.
TEST(QBMessageRowsSnapshotTest, ASelectionAndTheOfferToEditARecalledTextAgain) {
    auto messages = QBMessageRowsHarness::fixtureMessages(1);
    int recalled = -1;
    for (int i = 0; i < messages.size(); ++i) {
        if (messages[i]->recall() && messages[i]->isSender()) {
            recalled = i;
        }
    }
    ASSERT_GE(recalled, 0);
    const double now = messages[recalled]->time() + 30;
    QBClock::setSourceForTesting(
        [now] { return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(now * 1000)); });
    QBMessageRowsHarness harness;
    harness.resize(560, 700);
    harness.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&harness));
    harness.setMessages(messages);
    // Rows below the screen start at an estimated height: scroll until the row is on screen.
    EXPECT_TRUE(QBTest::waitUntil([&] {
        harness.table()->scrollRowToVisible(recalled);
        return harness.table()->viewAtRow(recalled) != nullptr;
    }));
    auto* notice =
        dynamic_cast<QBIMConversationNoticeCellView*>(harness.table()->viewAtRow(recalled));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->reEditButton()->isVisible());
    QBTest::saveSnapshot(&harness, QStringLiteral("message-rows-re-edit"));

    // Part of the long text near the top selected.
    harness.table()->scrollRowToVisible(0);
    EXPECT_TRUE(QBTest::waitUntil([&] { return harness.table()->viewAtRow(2) != nullptr; }));
    auto* text = dynamic_cast<QBIMConversationTextCellView*>(harness.table()->viewAtRow(2));
    ASSERT_NE(text, nullptr);
    text->textView()->setSelectedRange(4, 30);
    QApplication::processEvents();
    QBTest::saveSnapshot(&harness, QStringLiteral("message-rows-selection"));
    QBClock::resetSource();
}
