#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "support/QBAccessibleTree.h"
#include "support/QBMessageRowsHarness.h"
#include "support/QBTestSupport.h"
#include "ui/kit/QBBaseTableView.h"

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
