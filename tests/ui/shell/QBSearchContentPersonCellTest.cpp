// A person among the search results, with the platform's font and with a CJK one, in both
// languages: the name and address lines never overlap, each is as high as its font's line and
// both stay inside the row the results list gives them.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTest>

#include "model/contacts/QBContactModel.h"
#include "support/QBEveryFontAndLanguage.h"
#include "support/QBTestSupport.h"
#include "ui/kit/QBLabel.h"
#include "ui/shell/QBSearchContentPersonCell.h"
#include "ui/shell/QBSearchContentViewController.h"

namespace {

TEST(QBSearchContentPersonCellTest, NameAndAddressLinesFitTheRowInEveryFont) {
    QBTest::inEveryFontAndLanguage([&](const QBTest::FontAndLanguage& run) {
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
        QBTest::expectLinesFit(cell, *cell.titleLabel(), *cell.subTitleLabel());
        QBTest::saveSnapshot(&cell, QStringLiteral("search-row-%1").arg(run.name()));
    });
}

}  // namespace
