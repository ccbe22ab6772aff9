/*
 * Tests the list of earlier accounts first alone and then inside the login page. Alone, it is
 * given accounts oldest first and must show them newest first, size itself to their number and
 * mark the row whose address matches the typed one. Inside the page, opening it reads the stored
 * accounts, picking a row fills both text fields and closes it, and opening it again shows what
 * has been deleted since.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>

#include "support/QBAccessibleTree.h"
#include "ui/kit/QBBaseTableRowView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTextField.h"
#include "ui/shell/QBLoginHistoryCellView.h"
#include "ui/shell/QBLoginHistoryViewController.h"
#include "ui/shell/QBLoginShellTestSupport.h"
#include "ui/shell/QBLoginTextBackgroundView.h"
#include "ui/shell/QBSecureTextField.h"

namespace {

QString address(int i) {
    return QStringLiteral("user%1@example.com").arg(i);
}

// Oldest first: index 0 holds user0. The list turns this round, so with three accounts row 0 shows
// user2.
QList<std::shared_ptr<QBAccount>> accounts(int count) {
    QList<std::shared_ptr<QBAccount>> list;
    for (int i = 0; i < count; ++i) {
        auto account = std::make_shared<QBAccount>();
        account->setEmail(address(i));
        list.append(account);
    }
    return list;
}

}  // namespace

TEST(QBLoginHistoryViewControllerTest, HeightAndScrollingFollowTheNumberOfAccounts) {
    struct Case {
        int count;
        double height;
        bool scrolls;
    };
    // From one to seven accounts the height is 30 a row plus 10, so 7 gives 220. From eight on it
    // stays at 210, exactly seven rows, and the rest is reached by scrolling. An empty list still
    // takes 30.
    const Case cases[] = {
        {0, 30, false}, {1, 40, false}, {7, 220, false}, {8, 210, true}, {20, 210, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        QBLoginHistoryViewController list;
        list.setHistoryAccount(accounts(c.count));
        EXPECT_EQ(list.fittingHeight(), c.height);
        EXPECT_EQ(list.tableView()->disableScroll(), !c.scrolls);
    }
}

TEST(QBLoginHistoryViewControllerTest, NewestOnTopWithTheTypedAddressChecked) {
    QBLoginHistoryViewController list;
    list.setHistoryAccount(accounts(3));
    list.setMatchedAccount(address(1));
    QWidget* view = list.view();
    view->resize(260, static_cast<int>(list.fittingHeight()));
    view->show();
    list.reloadData();
    // Cells may not exist until the table has been laid out. Once the last row has its cell, the
    // loop can look at all three.
    ASSERT_TRUE(QBTest::waitUntil([&] { return list.tableView()->viewAtRow(2) != nullptr; }));
    for (int row = 0; row < 3; ++row) {
        auto* cell = qobject_cast<QBLoginHistoryCellView*>(list.tableView()->viewAtRow(row));
        ASSERT_NE(cell, nullptr);
        // Row and account index run in opposite directions: row 0 is user2, row 1 is user1, row 2
        // is user0.
        EXPECT_EQ(cell->account(), address(2 - row));
        EXPECT_EQ(cell->accountLabel()->text(), address(2 - row));
        EXPECT_EQ(cell->isSelected(), row == 1);
        EXPECT_EQ(cell->selectedImageView()->isHidden(), row != 1);
    }
    // Screen readers hear each row as the address it shows.
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(view));
    QAccessibleInterface* top =
        QAccessible::queryAccessibleInterface(list.tableView()->rowViewAtRow(0));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->role(), QAccessible::ListItem);
    EXPECT_EQ(top->text(QAccessible::Name), address(2));
    // Typing on so that no address matches clears every mark.
    list.setMatchedAccount(address(1) + QStringLiteral("x"));
    list.reloadData();
    for (int row = 0; row < 3; ++row) {
        auto* cell = qobject_cast<QBLoginHistoryCellView*>(list.tableView()->viewAtRow(row));
        ASSERT_NE(cell, nullptr);
        EXPECT_FALSE(cell->isSelected());
    }
}

TEST(QBLoginHistoryViewControllerTest, PickingFillsThePageAndDeletedAccountsAreNotListed) {
    QBLoginTestInstallation home(QStringLiteral("login-history"));
    // The order of storing matters, since the account stored last has to come out on top.
    home.storeAccount(address(0), QStringLiteral("pw0"));
    home.storeAccount(address(1), QStringLiteral("pw1"));
    const auto gone = home.storeAccount(address(2), QStringLiteral("pw2"));
    QBLoginViewController page(home.pageDependencies());
    page.view()->resize(320, 460);
    page.view()->show();

    page.clickHistory();
    ASSERT_TRUE(page.isHistoryOpen());
    EXPECT_TRUE(page.historyLoginAccountButton()->highlightedStatus());
    EXPECT_EQ(page.historyVC()->historyAccount().size(), 3);
    // The list unrolls from the lower edge of the address box.
    const QWidget* listView = page.historyVC()->view();
    // The address box is mapped into page coordinates to be comparable with the list's geometry.
    // QRect::bottom() is the last row of pixels inside the box, so the list's top must be bottom()
    // + 1.
    const QRect box(page.accountBackgroundView()->mapTo(page.view(), QPoint(0, 0)),
                    page.accountBackgroundView()->size());
    // The height grows while the list unrolls, so the geometry is compared only once it has
    // reached 3 * 30 + 10 = 100.
    ASSERT_TRUE(QBTest::waitUntil([&] { return listView->height() == 3 * 30 + 10; }));
    EXPECT_EQ(listView->geometry().top(), box.bottom() + 1);
    EXPECT_EQ(listView->width(), box.width());

    // The top row is the last stored account.
    page.historyVC()->tableView()->selectRow(0);
    EXPECT_EQ(page.accountTextField()->text(), address(2));
    EXPECT_EQ(page.passwordTextField()->text(), QStringLiteral("pw2"));
    EXPECT_FALSE(page.isHistoryOpen());
    EXPECT_FALSE(page.historyLoginAccountButton()->highlightedStatus());
    // A password filled in from the store does not count as typed: the edit count stays 0 and the
    // button to reveal it stays hidden.
    EXPECT_TRUE(page.showPasswordButton()->isHidden());
    EXPECT_EQ(page.passwordTextFieldEditCount(), 0);

    // An account deleted meanwhile is gone from the list the next time it opens.
    auto manager = home.installation.manager();
    // The page asks the installation for its accounts through a callback, so a deletion made
    // through this separate manager shows up without telling the page.
    ASSERT_TRUE(manager->deleteAccount(manager->accountWithEmail(gone->email())));
    page.clickHistory();
    ASSERT_TRUE(page.isHistoryOpen());
    ASSERT_EQ(page.historyVC()->historyAccount().size(), 2);
    EXPECT_EQ(page.historyVC()->accountAtRow(0)->email(), address(1));
    // A press on the page closes it.
    page.hiddenHistoryView();
    EXPECT_FALSE(page.isHistoryOpen());
}
