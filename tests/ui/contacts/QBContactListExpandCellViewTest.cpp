// A branch row of the directory, with the platform's font and with a CJK one, in both languages:
// the branch's name and its head count are as high as their fonts' lines and stay inside the row.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTest>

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

}  // namespace
