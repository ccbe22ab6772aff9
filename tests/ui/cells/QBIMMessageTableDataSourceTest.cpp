/*
 * Drives a chat table inside a shown window and checks when a row carries a time line, how tall
 * rows are, and when a height is measured rather than estimated. The two time-line tests ask the
 * static rule about plain message lists. The others hand messages to the harness, then compare the
 * table's geometry with the layout models bound to the cells on screen. Because they read the
 * viewport, the window has to be exposed first, and heights or models that serve as a baseline are
 * taken before the change under test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include "model/im/QBIMMessageModel.h"
#include "model/im/QBIMRecallModel.h"
#include "support/QBMessageRowsHarness.h"
#include "support/QBTestSupport.h"
#include "ui/cells/QBIMConversationBaseCellView.h"
#include "ui/cells/QBIMConversationBaseCellViewLayoutModel.h"
#include "ui/cells/QBIMLayoutManager.h"
#include "ui/kit/QBBaseTableRowView.h"
#include "ui/kit/QBBaseTableView.h"

namespace {

class QBIMMessageTableDataSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_harness = std::make_unique<QBMessageRowsHarness>();
        m_harness->resize(640, 600);
        m_harness->show();
        // A fatal failure here makes the test framework skip the test body, so no test reads the
        // viewport of a window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_harness.get()));
    }

    QBBaseTableView* table() { return m_harness->table(); }
    QBIMMessageTableDataSource* source() { return m_harness->dataSource(); }

    // The models of the rows on screen, by row.
    std::map<int, QBIMMessageTableDataSource::LayoutModel> visibleModels() {
        std::map<int, QBIMMessageTableDataSource::LayoutModel> models;
        const auto [first, last] = table()->rowsInViewport();
        // A negative first row ends the loop at once, giving an empty map.
        for (int row = first; row >= 0 && row <= last; ++row) {
            auto* cell = dynamic_cast<QBIMConversationBaseCellView*>(table()->viewAtRow(row));
            // Rows without a view, or with a view of another kind, are left out, so the keys need
            // not be consecutive.
            if (cell != nullptr) {
                models[row] = cell->layoutModel();
            }
        }
        return models;
    }

    std::unique_ptr<QBMessageRowsHarness> m_harness;
};

}  // namespace

TEST_F(QBIMMessageTableDataSourceTest, TheTimeLineShowsOnTheFirstRowAndAfterAMinuteOfQuiet) {
    auto messages = QBMessageRowsHarness::mixedChat(4);
    // The gaps are 60, 61 and 0.5 seconds. Only the 61 brings a time line, so a gap of exactly 60
    // does not count; row 0 has nothing above it and gets one regardless.
    const double times[] = {1000, 1060, 1121, 1121.5};
    for (int i = 0; i < 4; ++i) {
        messages[i]->setTime(times[i]);
    }
    const bool expected[] = {true, false, true, false};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(QBIMMessageTableDataSource::showsTimeLine(messages, i), expected[i]) << i;
    }
}

TEST_F(QBIMMessageTableDataSourceTest, ARecallCommandRowIsSkippedByTheTimeLine) {
    QBIMMessageTableDataSource::Messages messages;
    const double times[] = {1000, 5000, 1030};
    for (int i = 0; i < 3; ++i) {
        messages << QBMessageRowsHarness::textMessage(QStringLiteral("text %1").arg(i),
                                                      QBMessageRowsHarness::kAliceAddress,
                                                      QStringLiteral("id-%1").arg(i));
        messages[i]->setTime(times[i]);
    }
    // The recall command of the first message, put right after it, is much later.
    messages[1] = std::make_shared<QBIMRecallModel>();
    // The replacement is a new object, and the time set in the loop went with the text message it
    // displaced.
    messages[1]->setTime(times[1]);
    EXPECT_TRUE(QBIMMessageTableDataSource::showsTimeLine(messages, 0));
    // It comes 4000 s after the row above it, yet a recall command carries no time line itself.
    EXPECT_FALSE(QBIMMessageTableDataSource::showsTimeLine(messages, 1));
    EXPECT_FALSE(QBIMMessageTableDataSource::showsTimeLine(messages, 2))
        << "30 s after the row shown above it";
}

TEST_F(QBIMMessageTableDataSourceTest, RowsPutInBetweenLayTheRowBelowOutAgain) {
    QBIMMessageTableDataSource::Messages messages;
    for (int i = 0; i < 3; ++i) {
        messages << QBMessageRowsHarness::textMessage(QStringLiteral("text %1").arg(i),
                                                      QBMessageRowsHarness::kAliceAddress,
                                                      QStringLiteral("id-%1").arg(i));
        // Ten seconds apart, so at first only row 0 has a time line.
        messages[i]->setTime(1000 + i * 10);
    }
    m_harness->setMessages(messages);
    QCoreApplication::processEvents();
    ASSERT_FALSE(QBIMMessageTableDataSource::showsTimeLine(source()->messages(), 1));
    // The texts are short one-liners, so the time line is what sets the two heights apart: row 1
    // gives the height without it, row 0 the height with it.
    const int shortHeight = table()->rectOfRow(1).height();
    // An older page in front: the row that was first loses its time line.
    auto older = QBMessageRowsHarness::textMessage(
        QStringLiteral("older"), QBMessageRowsHarness::kAliceAddress, QStringLiteral("id-old"));
    older->setTime(995);
    const int tallHeight = table()->rectOfRow(0).height();
    source()->insertMessages(0, {older});
    EXPECT_EQ(table()->numberOfRows(), 4);
    // Row 1 is now the message that was row 0: 1000 is only 5 s after 995, so its height has to be
    // worked out again although the message itself did not change.
    EXPECT_EQ(table()->rectOfRow(1).height(), shortHeight);
    EXPECT_LT(shortHeight, tallHeight);
    // A row put in between more than a minute before the row below gives that row its time line.
    auto later = QBMessageRowsHarness::textMessage(
        QStringLiteral("early"), QBMessageRowsHarness::kAliceAddress, QStringLiteral("id-early"));
    later->setTime(940);
    source()->insertMessages(2, {later});
    // The order is now 995, 1000, 940, 1010, 1020. Row 3 (1010) follows 940 by 70 s and grows,
    // where it followed 1000 by 10 s before.
    EXPECT_EQ(table()->rectOfRow(3).height(), tallHeight);
    // And taking it out again takes the time line away.
    source()->removeMessageAtRow(2);
    EXPECT_EQ(table()->rectOfRow(2).height(), shortHeight);
}

TEST_F(QBIMMessageTableDataSourceTest, RowsAreMeasuredAsTheyComeIntoViewAndGivenTheirModelsHeight) {
    m_harness->setMessages(QBMessageRowsHarness::mixedChat(5000));
    const auto [first, last] = table()->rowsInViewport();
    ASSERT_EQ(first, 0);
    ASSERT_GT(last, 0);
    for (int row = first; row <= last; ++row) {
        SCOPED_TRACE(row);
        // Being in the viewport is enough to have a row measured; nothing here asks for it
        // explicitly.
        EXPECT_FALSE(table()->isRowHeightEstimated(row));
        auto model = source()->layoutModelForRow(row);
        const bool time = QBIMMessageTableDataSource::showsTimeLine(source()->messages(), row);
        // A recall command keeps its row, so row numbers still match message indexes, but the row
        // has no height. Other heights drop any fraction of a pixel.
        EXPECT_EQ(table()->rectOfRow(row).height(),
                  source()->messages()[row]->type() == QBIMMessageType::Recall
                      ? 0
                      : static_cast<int>(model->heightShowingTime(time)));
        auto* cell = dynamic_cast<QBIMConversationBaseCellView*>(table()->viewAtRow(row));
        if (cell != nullptr && cell->layoutModel()) {
            EXPECT_EQ(cell->layoutModel(), model);
            EXPECT_EQ(cell->height(), table()->rectOfRow(row).height());
            // The cell holds a time only when its row shows one, in step with the height that
            // leaves room for it.
            EXPECT_EQ(cell->time().has_value(), time);
        }
    }
    // Far rows were never measured.
    EXPECT_TRUE(table()->isRowHeightEstimated(4999));
    // Not even a layout model was made for the last row, so the cost of loading 5000 messages
    // stays with the rows shown.
    EXPECT_FALSE(QBIMLayoutManager::sharedManager().hasCachedModel(*source()->messages()[4999]));
}

TEST_F(QBIMMessageTableDataSourceTest, ReloadingAndScrollingReuseTheMeasuredModels) {
    m_harness->setMessages(QBMessageRowsHarness::mixedChat(300));
    const auto before = visibleModels();
    ASSERT_FALSE(before.empty());
    std::vector<int> rows;
    for (const auto& [row, model] : before) {
        rows.push_back(row);
    }
    table()->reloadDataForRowIndexes(rows);
    table()->selectRow(rows.front());
    // Equal maps mean the same rows are on screen with the same models, after both a reload and a
    // selection.
    EXPECT_EQ(visibleModels(), before);
    table()->verticalScrollBar()->setValue(table()->verticalScrollBar()->value() + 2000);
    table()->verticalScrollBar()->setValue(0);
    EXPECT_EQ(visibleModels(), before);
}

TEST_F(QBIMMessageTableDataSourceTest,
       AWidthChangeMeasuresTheScreenAtOnceTheRestLaterAndKeepsTheBottom) {
    m_harness->setMessages(QBMessageRowsHarness::mixedChat(400));
    table()->scrollToBottom();
    ASSERT_TRUE(table()->isScrolledToBottom());
    const auto lastRow = static_cast<int>(source()->messages().size()) - 1;
    // Taken at the old width, for the comparison after the resize.
    const int wideHeight = table()->rectOfRow(lastRow - 2).height();

    m_harness->resize(360, 600);
    // Delivers the events already posted without running the event loop, so the background
    // measuring can still be caught unfinished below.
    QApplication::sendPostedEvents();
    // The rows on screen at once, at the new width, the chat still at its bottom.
    const auto [first, last] = table()->rowsInViewport();
    EXPECT_EQ(last, lastRow);
    for (int row = first; row <= last; ++row) {
        EXPECT_FALSE(table()->isRowHeightEstimated(row)) << row;
    }
    EXPECT_TRUE(table()->isScrolledToBottom());
    EXPECT_TRUE(source()->isMeasuringInBackground());
    EXPECT_TRUE(table()->isRowHeightEstimated(0));
    // The cells on screen show the layouts of the new width, not those they were bound with.
    for (const auto& [row, model] : visibleModels()) {
        EXPECT_EQ(model, source()->layoutModelForRow(row)) << row;
    }

    // The others while the event loop is idle, the bottom kept throughout.
    ASSERT_TRUE(QBTest::waitUntil([&] { return !source()->isMeasuringInBackground(); }));
    for (int row = 0; row <= lastRow; ++row) {
        ASSERT_FALSE(table()->isRowHeightEstimated(row)) << row;
    }
    EXPECT_TRUE(table()->isScrolledToBottom());
    // Narrower text wraps into at least as many lines, so the row cannot get shorter; it may stay
    // equal if it needs no further line.
    EXPECT_GE(table()->rectOfRow(lastRow - 2).height(), wideHeight);
}
