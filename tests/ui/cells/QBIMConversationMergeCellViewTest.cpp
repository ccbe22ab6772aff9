/*
 * Drives the merged-record cell through binding and rebinding, and reads the result from its
 * bubble: parent, size, summary lines, click and menu. The fixture puts one cell on a backdrop,
 * and bindRow then gives it message after message, as a recycled table row would get them. Since
 * the cell keeps state between binds, several tests go back to an earlier kind of record and
 * expect the earlier result. The last test stacks several cells in a column and saves a picture
 * for each desktop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

#include "QBCellsTestSupport.h"
#include "QBMergeTestSupport.h"
#include "model/im/QBIMConversationType.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/cells/QBIMBubbleBaseView.h"
#include "ui/cells/QBIMBubbleMergeView.h"
#include "ui/cells/QBIMConversationMergeCellView.h"
#include "ui/cells/QBIMConversationMergeCellViewLayoutModel.h"
#include "ui/kit/QBLabel.h"

namespace {

using namespace QBMergeTest;
using MergeLayout = QBIMConversationMergeCellViewLayoutModel;

constexpr int kMergeCellWidth = 600;
constexpr double kMergePreferedWidth = 420;

// The sender decides the row's direction: with kAlice the row is incoming, while kBob puts the
// bubble in the other container.
std::shared_ptr<QBIMMergeModel> groupRecord(int lines, const QString& from = kAlice,
                                            const QString& text = QStringLiteral("Line %1")) {
    auto message = record(QStringLiteral("group-42"), {}, recordsJson(lines, from, text), from);
    message->setConversationType(QBIMConversationType::Group);
    return message;
}

// Binds as the table does and sizes the cell to the row.
void bindRow(QBIMConversationMergeCellView& cell,
             const std::shared_ptr<QBIMMessageModel>& message) {
    // Without a time the row's height is withoutTimeHeight, the figure used for the resize below.
    cell.setTime(std::nullopt);
    cell.setMessageModel(message);
    auto model = MergeLayout::layoutModelWithMessageModel(*message, kMergePreferedWidth);
    model->setMeasuredFor(0, kMergePreferedWidth);
    // The cell gets its final size before the layout is applied, so the geometry checks can run
    // straight after binding. The cast drops any fraction of the height.
    cell.resize(kMergeCellWidth, static_cast<int>(model->withoutTimeHeight()));
    cell.setLayoutModel(model);
}

// The fixture never deletes m_cell: the cell is handed to the backdrop, which owns it as part of
// its widget tree.
class QBIMConversationMergeCellViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_cell = new QBIMConversationMergeCellView;
        m_backdrop = QBCellsTest::chatBackdrop(m_cell, QSize(kMergeCellWidth, 160));
    }

    QBIMBubbleMergeView* merge() { return m_cell->mergeView(); }

    // Members are destroyed in reverse order, so the contacts outlive the backdrop and the cell in
    // it.
    ScopedContacts m_contacts;
    QBIMConversationMergeCellView* m_cell = nullptr;
    std::unique_ptr<QWidget> m_backdrop;
};

}  // namespace

TEST_F(QBIMConversationMergeCellViewTest, TheBubbleSitsInTheContainerOfTheRowsDirection) {
    bindRow(*m_cell, groupRecord(2));
    ASSERT_NE(m_cell->containerView(), nullptr);
    EXPECT_EQ(merge()->parentWidget(), m_cell->containerView());
    EXPECT_FALSE(merge()->isHidden());
    EXPECT_EQ(merge()->geometry(), m_cell->containerView()->rect());
    // Kept to show that the cell has one container per direction: Bob's record must land in
    // another widget, and Alice's next one in this same widget again.
    QWidget* incoming = m_cell->containerView();

    bindRow(*m_cell, groupRecord(2, kBob));
    EXPECT_NE(m_cell->containerView(), incoming);
    EXPECT_EQ(merge()->parentWidget(), m_cell->containerView());
    EXPECT_EQ(merge()->geometry(), m_cell->containerView()->rect());

    bindRow(*m_cell, groupRecord(1));
    EXPECT_EQ(merge()->parentWidget(), incoming);
}

// A summary line is worth 25 pixels, in the merge view and in the bubble around it alike. Going
// down again matters as much as going up, because a reused cell could keep the taller size.
TEST_F(QBIMConversationMergeCellViewTest, AReusedCellGrowsAndShrinksWithTheRecordsLines) {
    bindRow(*m_cell, groupRecord(2));
    const int twoLines = merge()->height();
    EXPECT_EQ(twoLines, static_cast<int>(MergeLayout::contentHeightForLines(2)));
    const int twoLinesBubble = m_cell->bubbleView()->height();

    bindRow(*m_cell, groupRecord(3));
    EXPECT_EQ(merge()->height(), twoLines + 25);
    EXPECT_EQ(m_cell->bubbleView()->height(), twoLinesBubble + 25);
    EXPECT_EQ(merge()->summaryLineCount(), 3);

    bindRow(*m_cell, groupRecord(2));
    EXPECT_EQ(merge()->height(), twoLines);
    EXPECT_EQ(m_cell->bubbleView()->height(), twoLinesBubble);
    // The third label was filled by the previous bind, so it has to be hidden or its old text
    // would still show.
    EXPECT_TRUE(merge()->summaryLab(2)->isHidden());

    // Five lines are cut to three, so the step down to one line is (3 - 1) * 25 = 50 pixels, not
    // 100.
    bindRow(*m_cell, groupRecord(5));
    EXPECT_EQ(merge()->summaryLineCount(), 3);
    const int fiveLines = merge()->height();
    bindRow(*m_cell, groupRecord(1));
    EXPECT_EQ(merge()->height(), fiveLines - 50);
}

// Three texts cover the three cases: shorter than the minimum, longer than the room there is, and
// in between, where the text's own width decides.
TEST_F(QBIMConversationMergeCellViewTest, TheBubbleIsAsWideAsItsWidestLineWithinLimits) {
    bindRow(*m_cell, groupRecord(1, kAlice, QStringLiteral("ok")));
    EXPECT_EQ(merge()->width(),
              static_cast<int>(QBIMConversationMergeCellView::kMinimumContentWidth));

    const QString longLine =
        QStringLiteral("A summary line far longer than any bubble may be %1 ").repeated(4);
    bindRow(*m_cell, groupRecord(1, kAlice, longLine));
    // The upper limit is the preferred width less what the layout model takes off for this
    // message, so it is worked out from the message now bound.
    const double widest =
        kMergePreferedWidth -
        MergeLayout::bubbleContainerViewWidthIntervalMessageModel(*m_cell->messageModel());
    EXPECT_EQ(merge()->width(), static_cast<int>(widest));
    EXPECT_TRUE(merge()->summaryLab(0)->displayedText().endsWith(QStringLiteral("…")));

    const QString middle = QStringLiteral("A line somewhat longer than the least width");
    bindRow(*m_cell, groupRecord(1, kAlice, middle));
    const QBLabel* line = merge()->summaryLab(0);
    // Rounded up, since a bubble narrower than its text by a fraction of a pixel would elide it:
    // 300.2 needs 301.
    const double measured =
        std::ceil(QFontMetricsF(line->font()).horizontalAdvance(line->shownText()));
    // The width depends on the font in use. These two checks stop the test if the sample text no
    // longer falls between the limits, where the comparison below would prove nothing.
    ASSERT_GT(measured, QBIMConversationMergeCellView::kMinimumContentWidth);
    ASSERT_LT(measured, widest);
    EXPECT_EQ(merge()->width(), static_cast<int>(measured));
    EXPECT_EQ(line->displayedText(), line->shownText());
}

TEST_F(QBIMConversationMergeCellViewTest, ClicksAndMenuChoicesReachTheCellsBlocks) {
    auto message = groupRecord(2);
    std::vector<std::shared_ptr<QBIMMessageModel>> previews;
    int quotes = 0;
    int selects = 0;
    m_cell->setMergePreviewBlock(
        [&](const std::shared_ptr<QBIMMessageModel>& shown) { previews.push_back(shown); });
    m_cell->setQuoteBlock([&](const auto&) { ++quotes; });
    m_cell->setSelectBlock([&](const auto&) { ++selects; });
    bindRow(*m_cell, message);

    QTest::mouseClick(merge(), Qt::LeftButton, {}, QPoint(30, 30));
    ASSERT_EQ(previews.size(), 1u);
    // Compares pointers: the block receives the very message that was bound, not an equal copy.
    EXPECT_EQ(previews.front(), message);

    auto items = merge()->menuItems();
    // An entry that is not offered tests as false. Both are called below, so the test must stop
    // here if one is missing.
    ASSERT_TRUE(items.quote && items.select);
    EXPECT_FALSE(items.copy || items.recall);
    items.quote();
    items.select();
    EXPECT_EQ(quotes, 1);
    EXPECT_EQ(selects, 1);
}

// Each mode is set before a bind and checked on the bubble after it. The last part switches
// multi-select off again, to show that a reused cell gets its menu choices back.
TEST_F(QBIMConversationMergeCellViewTest, MultiSelectModeAndThePreviewOfferNoMenuChoices) {
    m_cell->setIsMergePreview(true);
    bindRow(*m_cell, groupRecord(2));
    EXPECT_TRUE(merge()->isMergePreview());
    EXPECT_FALSE(merge()->menuItems().quote);

    m_cell->setIsMergePreview(false);
    m_cell->setSelectionButtonShown(true);
    bindRow(*m_cell, groupRecord(2));
    EXPECT_TRUE(merge()->isSelect());
    EXPECT_FALSE(merge()->menuItems().select);

    m_cell->setSelectionButtonShown(false);
    bindRow(*m_cell, groupRecord(2));
    EXPECT_FALSE(merge()->isSelect());
    EXPECT_TRUE(merge()->menuItems().select);
}

// Merged records in both directions, Latin and CJK, one to three lines, under both desktops.
TEST(QBIMConversationMergeCellViewSnapshot, RecordsInBothDirectionsAndPalettes) {
    ScopedContacts contacts;
    for (const QBCellsTest::Desktop& desktop : QBCellsTest::kDesktops) {
        SCOPED_TRACE(desktop.suffix);
        // Declared before the backdrop, so the palette is still in force when the widgets of this
        // round are destroyed.
        QBCellsTest::DesktopPalette palette(QBCellsTest::paletteOf(desktop));
        auto* column = new QWidget;
        auto rows = std::vector<std::shared_ptr<QBIMMessageModel>>{
            groupRecord(3, kWang, QStringLiteral("明天上午十点在三楼会议室开会，请准时参加")),
            record(pair(),
                   QStringLiteral(R"([{"%1":["Alice Martin"],"%2":["鲍勃"]}])").arg(kAlice, kBob),
                   recordsJson(2, kBob, QStringLiteral("Sent the draft, line %1")), kBob),
            record(pair(), QStringLiteral(R"([{"%1":[""]}])").arg(kAlice), recordsJson(1)),
        };
        // groupRecord sets the group type itself, but this row comes straight from record, so its
        // type is set here, before binding.
        rows[2]->setConversationType(QBIMConversationType::Single);
        int top = 0;
        std::vector<QBIMConversationMergeCellView*> cells;
        for (const auto& message : rows) {
            auto* cell = new QBIMConversationMergeCellView(column);
            bindRow(*cell, message);
            cell->move(0, top);
            top += cell->height();
            cells.push_back(cell);
        }
        // The backdrop comes after the rows because its height is the sum of theirs, which is
        // known once they are bound.
        auto backdrop = QBCellsTest::chatBackdrop(column, QSize(kMergeCellWidth, top));
        for (auto* cell : cells) {
            EXPECT_EQ(cell->mergeView()->geometry(), cell->containerView()->rect());
        }
        EXPECT_TRUE(QBTest::namelessControls(backdrop.get()).isEmpty());
        QBTest::saveSnapshot(backdrop.get(),
                             QStringLiteral("merge-cells-%1").arg(QLatin1String(desktop.suffix)));
    }
}
