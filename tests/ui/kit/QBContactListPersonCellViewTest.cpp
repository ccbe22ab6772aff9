// A picker row's mark: ticked people who cannot be unticked show it faded; the name and address
// lines fit the row whatever the font.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>

#include "foundation/QBLocalization.h"
#include "support/QBEveryFontAndLanguage.h"
#include "support/QBTestSupport.h"
#include "ui/kit/QBBaseTableRowView.h"
#include "ui/kit/QBContactListCellViewItem.h"
#include "ui/kit/QBContactListPersonCellView.h"
#include "ui/kit/QBLabel.h"

namespace {

// The most opaque pixel of the mark as shown.
int strongestAlpha(QBContactListPersonCellView& cell) {
    const QImage image = cell.selectedImageView()->pixmap().toImage();
    int strongest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            strongest = std::max(strongest, qAlpha(image.pixel(x, y)));
        }
    }
    return strongest;
}

// In a picker the row reads as checked while its tick is on; outside a picker it is no check.
TEST(QBContactListPersonCellViewTest, APickersRowReadsItsTickAsItsCheckedState) {
    QWidget list;
    list.resize(300, 60);
    auto* row = new QBBaseTableRowView(&list);
    row->setGeometry(0, 0, 300, 50);
    auto* cell = new QBContactListPersonCellView(row);
    row->setCellView(cell);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(node->state().checkable);
    cell->setIsEdit(true);
    EXPECT_TRUE(node->state().checkable);
    EXPECT_FALSE(node->state().checked);
    cell->setIsSelected(true);
    EXPECT_TRUE(node->state().checked);
    cell->setIsSelected(false);
    EXPECT_FALSE(node->state().checked);
}

TEST(QBContactListPersonCellViewTest, ALockedMarkIsFaded) {
    QBContactListPersonCellView cell;
    cell.setIsEdit(true);
    cell.setIsSelected(true);
    const int normal = strongestAlpha(cell);
    ASSERT_GT(normal, 200);
    cell.setIsLocked(true);
    EXPECT_TRUE(cell.isLocked());
    EXPECT_EQ(cell.selectedImageName(), QBContactListPersonCellView::kSelectedImage);
    EXPECT_LT(strongestAlpha(cell), normal * 6 / 10);
    // Rebound to someone else, the mark is full again.
    cell.setIsLocked(false);
    EXPECT_EQ(strongestAlpha(cell), normal);
}

// A name over an address in a directory row, with the platform's font and with a CJK one, in
// both languages, in the rows of every list that shows them (the directory's, the address
// book's): the two lines never overlap, each is as high as its font's line and both stay inside
// the row the list gives them.
TEST(QBContactListPersonCellViewTest, NameAndAddressLinesFitTheRowInEveryFont) {
    QBTest::inEveryFontAndLanguage([&](const QBTest::FontAndLanguage& run) {
        for (const int minimum : {46, 54}) {
            SCOPED_TRACE(testing::Message() << minimum);
            QBContactListPersonCellView cell;
            QBContactListCellViewItem item;
            item.title = QStringLiteral("张三 Jiggly");
            item.subTitle = QStringLiteral("zhang.san@acme.com");
            cell.setupWithModel(item);
            const int rowHeight = QBContactListPersonCellView::rowHeight(minimum);
            EXPECT_GE(rowHeight, minimum);
            cell.resize(300, rowHeight);
            cell.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&cell));
            EXPECT_FALSE(
                cell.titleLabel()->geometry().intersects(cell.subTitleLabel()->geometry()));
            QBTest::expectLinesFit(cell, *cell.titleLabel(), *cell.subTitleLabel());
            QBTest::saveSnapshot(
                &cell, QStringLiteral("directory-row-%1-%2").arg(run.name()).arg(minimum));
        }
    });
}

}  // namespace

// A row of someone not using Quillbox yet carries a remark that, in English, is wider than the
// text column of a narrow list: the name still shows (whole when it fits beside a cut remark),
// the remark gives way, and the two never overlap. With room for both, both are whole.
TEST(QBContactListPersonCellViewTest, ARemarkNeverTakesTheNamesPlace) {
    const struct {
        int width;
        bool bothWhole;
    } cases[] = {{200, false}, {250, false}, {600, true}};
    QBTest::inEveryFontAndLanguage([&](const QBTest::FontAndLanguage& run) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.width);
            QBContactListPersonCellView cell;
            QBContactListCellViewItem item;
            item.title = QStringLiteral("Bob Lee");
            item.subTitle = QStringLiteral("bob.lee@acme.com");
            item.remark = QBLocalized(QBContactListCellViewItem::kNotUsingRemarkKey);
            cell.setupWithModel(item);
            cell.resize(c.width, QBContactListPersonCellView::rowHeight(54));
            cell.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&cell));
            QBLabel* name = cell.titleLabel();
            QBLabel* remark = cell.remarkLabel();
            EXPECT_EQ(name->displayedText(), item.title);
            EXPECT_LE(name->geometry().right(), remark->geometry().left());
            EXPECT_FALSE(remark->displayedText().isEmpty());
            if (c.bothWhole) {
                EXPECT_EQ(remark->displayedText(), item.remark);
            }
            QBTest::saveSnapshot(
                &cell, QStringLiteral("person-row-remark-%1-%2").arg(run.name()).arg(c.width));
        }
    });
}
