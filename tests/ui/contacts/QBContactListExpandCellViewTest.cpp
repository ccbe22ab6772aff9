// A branch row of the directory, with the platform's font and with a CJK one, in both languages:
// the branch's name and its head count are as high as their fonts' lines and stay inside the row.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTest>

#include <optional>

#include "support/QBTestSupport.h"
#include "ui/contacts/QBContactListEnterpriseAddressViewController.h"
#include "ui/contacts/QBContactListExpandCellView.h"
#include "ui/kit/QBLabel.h"

namespace {

TEST(QBContactListExpandCellViewTest, TheBranchNameKeepsItsWholeLineInEveryFont) {
    for (const bool cjk : {false, true}) {
        std::optional<QBTest::CjkFontScope> font;
        if (cjk) {
            font.emplace();
        }
        for (const char* language : {"en", "zh_CN"}) {
            SCOPED_TRACE(testing::Message() << language << (cjk ? " CJK font" : ""));
            QBTest::LanguageScope scope(QString::fromLatin1(language));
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
            QBTest::saveSnapshot(&cell, QStringLiteral("directory-branch-%1%2")
                                            .arg(QLatin1String(language))
                                            .arg(cjk ? QStringLiteral("-cjk") : QString()));
        }
    }
}

}  // namespace
