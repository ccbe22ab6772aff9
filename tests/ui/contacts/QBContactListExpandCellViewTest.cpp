// A branch row of the directory, with the platform's font and with a CJK one, in both languages:
// the branch's name and its head count are as high as their fonts' lines and stay inside the row.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontMetrics>
#include <QTest>

#include "support/QBAccessibleTree.h"
#include "support/QBEveryFontAndLanguage.h"
#include "support/QBTestSupport.h"
#include "ui/contacts/QBContactListEnterpriseAddressViewController.h"
#include "ui/contacts/QBContactListExpandCellView.h"
#include "ui/kit/QBLabel.h"

namespace {

TEST(QBContactListExpandCellViewTest, TheBranchNameKeepsItsWholeLineInEveryFont) {
    QBTest::inEveryFontAndLanguage([&](const QBTest::FontAndLanguage& run) {
        QBContactListExpandCellView cell;
        cell.setTitle(QStringLiteral("研发中心 Engineering"));
        cell.setCount(17);
        cell.resize(260, QBContactListEnterpriseAddressViewController::kBranchRowHeight);
        cell.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&cell));
        for (const QBLabel* label : {cell.titleLabel(), cell.countLabel()}) {
            EXPECT_GE(label->height(), QFontMetrics(label->font()).height());
            EXPECT_TRUE(cell.rect().contains(label->geometry()));
        }
        QBTest::saveSnapshot(&cell, QStringLiteral("directory-branch-%1").arg(run.name()));
    });
}

// In a picker the department's mark is a check a screen reader reads: on while all of it is
// picked, and pressing it through its action asks the picker to pick or drop the department.
TEST(QBContactListExpandCellViewTest, ThePickersMarkIsACheckOnWhileAllArePicked) {
    QBContactListExpandCellView cell;
    cell.setTitle(QStringLiteral("研发中心"));
    cell.setCount(3);
    cell.setIsEdit(true);
    int asked = 0;
    cell.setClickSelectedBlock([&] {
        ++asked;
        cell.setSelectedType(QBContactListExpandCellView::kAllPicked);
    });
    cell.resize(260, QBContactListEnterpriseAddressViewController::kBranchRowHeight);
    cell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cell));
    ASSERT_NE(cell.selectedButton(), nullptr);
    QAccessibleInterface* mark = QAccessible::queryAccessibleInterface(cell.selectedButton());
    ASSERT_NE(mark, nullptr);
    for (const qint32 type :
         {QBContactListExpandCellView::kNonePicked, QBContactListExpandCellView::kSomePicked,
          QBContactListExpandCellView::kAllPicked}) {
        cell.setSelectedType(type);
        EXPECT_TRUE(mark->state().checkable);
        EXPECT_EQ(bool(mark->state().checked), type == QBContactListExpandCellView::kAllPicked);
    }
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(&cell));
    cell.setSelectedType(QBContactListExpandCellView::kNonePicked);
    ASSERT_TRUE(QBTest::pressAccessibly(cell.selectedButton()));
    ASSERT_TRUE(QBTest::waitUntil([&] { return asked == 1; }));
    EXPECT_TRUE(mark->state().checked);
}

}  // namespace
