// A person among the search results, with the platform's font and with a CJK one, in both
// languages: the name and address lines never overlap, each is as high as its font's line and
// both stay inside the row the results list gives them.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTest>

#include <optional>

#include "model/contacts/QBContactModel.h"
#include "support/QBTestSupport.h"
#include "ui/kit/QBLabel.h"
#include "ui/shell/QBSearchContentPersonCell.h"
#include "ui/shell/QBSearchContentViewController.h"

namespace {

TEST(QBSearchContentPersonCellTest, NameAndAddressLinesFitTheRowInEveryFont) {
    for (const bool cjk : {false, true}) {
        std::optional<QBTest::CjkFontScope> font;
        if (cjk) {
            font.emplace();
        }
        for (const char* language : {"en", "zh_CN"}) {
            SCOPED_TRACE(testing::Message() << language << (cjk ? " CJK font" : ""));
            QBTest::LanguageScope scope(QString::fromLatin1(language));
            auto contact = QBContactModel::contactWithEmail(QStringLiteral("zhang.san@acme.com"),
                                                            QStringLiteral("张三 Jiggly"));
            contact->setEnterpriseDepartMent(QStringLiteral("研发中心"));
            QBSearchContentPersonCell cell;
            cell.setContact(contact);
            const int rowHeight =
                QBSearchContentPersonCell::rowHeight(QBSearchContentViewController::kItemHeight);
            EXPECT_GE(rowHeight, QBSearchContentViewController::kItemHeight);
            cell.resize(260, rowHeight);
            cell.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&cell));
            const QLabel* name = cell.titleLabel();
            const QLabel* address = cell.subTitleLabel();
            EXPECT_GE(name->height(), QFontMetrics(name->font()).height());
            EXPECT_GE(address->height(), QFontMetrics(address->font()).height());
            EXPECT_LE(name->geometry().bottom(), address->geometry().top());
            EXPECT_TRUE(cell.rect().contains(name->geometry()));
            EXPECT_TRUE(cell.rect().contains(address->geometry()));
            QBTest::saveSnapshot(&cell, QStringLiteral("search-row-%1%2")
                                            .arg(QLatin1String(language))
                                            .arg(cjk ? QStringLiteral("-cjk") : QString()));
        }
    }
}

}  // namespace
