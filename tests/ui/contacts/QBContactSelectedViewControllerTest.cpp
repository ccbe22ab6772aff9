// The selected-contacts panel: its header counts against the maximum, its rows delete
// themselves and report the address once, and the others keep their order.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "contacts/QBContactsSetup.h"
#include "foundation/QBLocalization.h"
#include "model/contacts/QBContactModel.h"
#include "support/QBTestSupport.h"
#include "ui/contacts/QBContactSelectedCellView.h"
#include "ui/contacts/QBContactSelectedTopView.h"
#include "ui/contacts/QBContactSelectedViewController.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBLabel.h"

namespace {

using Panel = QBContactSelectedViewController;
using Contacts = Panel::Contacts;

// Addresses are numbered from p0 in the order of the names. The contact is made without a name and
// gets it as the enterprise user name, which is the text the rows are expected to show.
Contacts contacts(const QStringList& names) {
    Contacts out;
    int n = 0;
    for (const QString& name : names) {
        auto contact = QBContactModel::contactWithEmail(QStringLiteral("p%1@corp.example").arg(n++),
                                                        QString());
        contact->setEnterpriseUserName(name);
        out.append(contact);
    }
    return out;
}

class QBContactSelectedViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QBContactsSetup::installAvatarProvider();
        panel = std::make_unique<Panel>();
        // The figure after the slash in the header texts expected below.
        panel->setMaxSelectCount(499);
        // The callback only records the address. Taking the row away is left to the panel, as no
        // test hands it a new list after a delete.
        panel->setDeleteBlock([this](const QString& address) { deleted.append(address); });
        panel->view()->resize(300, 400);
        panel->view()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel->view()));
    }

    QStringList shownNames() {
        QStringList names;
        QBBaseTableView* table = panel->tableView();
        for (int row = 0; row < table->numberOfRows(); ++row) {
            auto* cell = qobject_cast<QBContactSelectedCellView*>(table->viewAtRow(row));
            // A row without a cell of this type gives an empty string, so the list keeps one entry
            // for each row and the comparison shows which one is wrong.
            names.append(cell ? cell->titleLabel()->text() : QString());
        }
        return names;
    }

    // The row is counted at the time of the click, so rows below an earlier delete have moved up
    // by one. Events are run afterwards so that updates queued by the click are done before the
    // test looks.
    void clickDelete(int row) {
        auto* cell = qobject_cast<QBContactSelectedCellView*>(panel->tableView()->viewAtRow(row));
        ASSERT_NE(cell, nullptr);
        QTest::mouseClick(cell->deleteButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    // Read through the localization, so the expected headers follow the language in use.
    QString selected() const { return QBLocalized(Panel::kSelectedKey); }

    std::unique_ptr<Panel> panel;
    QStringList deleted;
};

TEST_F(QBContactSelectedViewControllerTest, OpensEmptyWithTheMaximumInTheHeader) {
    EXPECT_EQ(panel->topView()->titleLabel()->text(), selected() + QStringLiteral("0/499"));
    EXPECT_EQ(panel->tableView()->numberOfRows(), 0);
    // The list reads as the header's word, without its colon and space.
    EXPECT_FALSE(panel->tableView()->accessibleName().isEmpty());
    // Together with the check for a non-empty name this matters: an empty name would pass as the
    // start of any text.
    EXPECT_TRUE(selected().startsWith(panel->tableView()->accessibleName()));
    EXPECT_FALSE(panel->tableView()->accessibleName().endsWith(u' '));
    EXPECT_FALSE(panel->tableView()->accessibleName().endsWith(u':'));
    // Chinese text may use the full-width colon in place of the ASCII one, so both are ruled out.
    EXPECT_FALSE(panel->tableView()->accessibleName().endsWith(u'：'));
    QBTest::saveSnapshot(panel->view(), QStringLiteral("contacts-selected-empty"));
}

TEST_F(QBContactSelectedViewControllerTest, ListsThePickedPeopleWithTheirCount) {
    panel->setupContacts(contacts({"张三", "李四", "Ann Example"}));
    // Lets queued updates of the table finish before its rows are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->topView()->titleLabel()->text(), selected() + QStringLiteral("3/499"));
    EXPECT_EQ(shownNames(), (QStringList{"张三", "李四", "Ann Example"}));
    EXPECT_EQ(panel->tableView()->rectOfRow(1).height(), Panel::kRowHeight);
    QBTest::saveSnapshot(panel->view(), QStringLiteral("contacts-selected-three"));
}

TEST_F(QBContactSelectedViewControllerTest, DeletingTheOnlyRowEmptiesTheListAndReportsOnce) {
    const Contacts one = contacts({"王五"});
    panel->setupContacts(one);
    QCoreApplication::processEvents();
    clickDelete(0);
    // Comparing the whole list checks both the address and that it was reported once; a second
    // report would make it two entries long.
    EXPECT_EQ(deleted, QStringList{one.first()->account()});
    EXPECT_EQ(panel->tableView()->numberOfRows(), 0);
    // The panel's own contacts must shrink with the table, or the header count and the rows would
    // disagree.
    EXPECT_TRUE(panel->contacts().isEmpty());
    EXPECT_EQ(panel->topView()->titleLabel()->text(), selected() + QStringLiteral("0/499"));
}

TEST_F(QBContactSelectedViewControllerTest, DeletingKeepsTheOrderOfTheOthers) {
    const Contacts four = contacts({"一", "二", "三", "四"});
    panel->setupContacts(four);
    QCoreApplication::processEvents();
    clickDelete(1);
    // After 二 has gone from row 1 the rows are 一, 三, 四, so row 2 is now 四, which was index 3 in
    // the list handed over.
    clickDelete(2);
    EXPECT_EQ(deleted, (QStringList{four.at(1)->account(), four.at(3)->account()}));
    EXPECT_EQ(shownNames(), (QStringList{"一", "三"}));
    EXPECT_EQ(panel->topView()->titleLabel()->text(), selected() + QStringLiteral("2/499"));
}

}  // namespace
