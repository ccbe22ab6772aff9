/*
 * Runs the main window's contacts module against a local service with a demo company and checks
 * what a choice in the list does to the detail side. The base fixture plugs the real list and a
 * recording detail page into the tab bar controller through factories, so calls crossing between
 * the two sides can be compared as strings. A derived fixture swaps in the application's own
 * detail container and checks its current page and title instead. Each test switches to the
 * contacts module first, then waits for the directory to load before it uses row numbers.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "accounts/QBUserManager.h"
#include "contacts/QBContactsSetup.h"
#include "foundation/QBNotificationCenter.h"
#include "foundation/QBUserDefaults.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBBranchInfo.h"
#include "model/contacts/QBContactModel.h"
#include "server/QBStackFixture.h"
#include "support/QBTestSupport.h"
#include "ui/contacts/QBContactDetailBlankPageViewController.h"
#include "ui/contacts/QBContactDetailContainerViewController.h"
#include "ui/contacts/QBContactDetailDepartmentViewController.h"
#include "ui/contacts/QBContactDetailTopView.h"
#include "ui/contacts/QBContactDetailViewController.h"
#include "ui/contacts/QBContactDirectoryTestWorld.h"
#include "ui/contacts/QBContactListContainerViewController.h"
#include "ui/contacts/QBContactListEnterpriseAddressViewController.h"
#include "ui/contacts/QBContactTabView.h"
#include "ui/contacts/QBDirectoryOutline.h"
#include "ui/kit/QBBaseTableRowView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/shell/QBContactDetailPage.h"
#include "ui/shell/QBIMMediator.h"
#include "ui/shell/QBTabBarViewController.h"

namespace {

using World = QBContactDirectoryTestWorld;

// The detail side, recording what the list hands it.
class RecordingDetailPage : public QBBaseViewController, public QBContactDetailPage {
public:
    explicit RecordingDetailPage(QObject* owner) : QBBaseViewController(owner) {}
    // The recorder is both the page and its view controller, so it hands itself out.
    QBBaseViewController* pageViewController() override { return this; }
    void setupWithContact(const std::shared_ptr<QBContactModel>& contact) override {
        shown.append(QStringLiteral("person ") + contact->account());
    }
    void setupWithBranch(const QBBranchInfo& branch) override {
        shown.append(QStringLiteral("branch ") + branch.branchId());
    }
    // Logged like a person or a branch, so a cleared detail side can be told from one that was
    // never called.
    void showBlankPage() override { shown.append(QStringLiteral("blank")); }

    QStringList shown;
};

// The main window's contents with the real contacts list, over the local service's company.
class QBContactsTabTest : public QBStackFixture {
protected:
    // The order matters: the service gets its company before the world is built over api, and the
    // account and the dependencies are in place before the controller is made from them.
    void SetUp() override {
        QBStackFixture::SetUp();
        QBContactsSetup::installAvatarProvider();
        resetStack(QJsonObject{{"directory", World::demoDirectory()}});
        world = std::make_unique<World>(api.get());
        users.setCurrentAccount(world->contacts.account);
        QBTabBarViewController::Dependencies deps;
        deps.userManager = &users;
        deps.imMediator = &mediator;
        deps.notificationCenter = &world->center;
        // Settings go to a file in a temporary directory, so runs neither see nor change each
        // other's values.
        deps.defaults = std::make_shared<QBUserDefaults>(home.filePath(QStringLiteral("d.json")));
        deps.setDockBadge = [](const QString&) {};
        // The list is created with the given owner and the fixture keeps only a plain pointer to
        // look at it. That pointer is null until this factory runs, hence the null checks in the
        // tests.
        deps.makeContactListPage = [this](QObject* owner) -> QBContactListPage* {
            list = new QBContactListContainerViewController(world->environment(), owner);
            return list;
        };
        deps.makeContactDetailPage = [this](QObject* owner) { return makeDetailPage(owner); };
        controller = std::make_unique<QBTabBarViewController>(deps);
        controller->view()->resize(1070, 590);
        controller->view()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->view()));
    }

    // Called from the factory in SetUp, after construction is complete, so an override in a
    // derived fixture is the one that runs.
    virtual QBContactDetailPage* makeDetailPage(QObject* owner) {
        detail = new RecordingDetailPage(owner);
        return detail;
    }

    // The controller goes before what it points to. The pool is then drained so that no job is
    // still running when the world is destroyed, and the base fixture is taken down last.
    void TearDown() override {
        controller.reset();
        QThreadPool::globalInstance()->waitForDone();
        world.reset();
        QBStackFixture::TearDown();
    }

    QTemporaryDir home;
    QBUserManager users;
    QBIMMediator mediator;
    std::unique_ptr<World> world;
    std::unique_ptr<QBTabBarViewController> controller;
    QBContactListContainerViewController* list = nullptr;
    RecordingDetailPage* detail = nullptr;
};

TEST_F(QBContactsTabTest, TheListHandsBranchesAndPeopleToTheDetailSide) {
    controller->switchToContactModule();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(list->view()->isVisible());
    auto* directory = list->enterpriseAddressViewController();
    ASSERT_TRUE(QBTest::waitUntil([&] { return !directory->datas().isEmpty(); }, World::kDeadline));
    // Having rows is not enough: the indicator must be gone too before row numbers are looked up
    // and clicked.
    ASSERT_TRUE(
        QBTest::waitUntil([&] { return !directory->isIndicatorShown(); }, World::kDeadline));
    // Drops what was shown while the list was loading, so the comparison below starts with the
    // branch.
    detail->shown.clear();

    // The row is looked up by branch id, since it depends on which departments above are open.
    const int rnd = directory->outline().rowOfBranch(QStringLiteral("2"));
    directory->toggleBranchAtRow(rnd);
    QBBaseTableView* table = directory->tableView();
    // Opening the department puts its first child right below it, at rnd + 1. The test counts on
    // that child being a person, as it reads a contact from the node.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->rectOfRow(rnd + 1).center());
    const QString person = directory->outline().rowAt(rnd + 1).node->contactModel()->account();
    // The whole log is compared: opening the branch and clicking the person report once each, in
    // that order.
    EXPECT_EQ(detail->shown, (QStringList{"branch 2", "person " + person}));
    QBTest::saveSnapshot(controller->view(), QStringLiteral("contacts-tab-default-size"));

    // Another inner tab clears the detail side.
    QTest::mouseClick(list->tabView()->tabButtons().at(1), Qt::LeftButton);
    EXPECT_EQ(detail->shown.last(), QStringLiteral("blank"));

    // Returns to the directory tab in a larger window for the second snapshot.
    controller->view()->resize(1600, 1000);
    QTest::mouseClick(list->tabView()->tabButtons().at(0), Qt::LeftButton);
    QCoreApplication::processEvents();
    QBTest::saveSnapshot(controller->view(), QStringLiteral("contacts-tab-large"));
}

// The arrow keys walk the tree, departments included; Return or Right opens a department in
// place and Left closes it; each person reached is shown beside, and the keys stay in the list.
TEST_F(QBContactsTabTest, TheArrowKeysWalkTheTreeAndReturnOpensADepartment) {
    controller->switchToContactModule();
    ASSERT_NE(list, nullptr);
    auto* directory = list->enterpriseAddressViewController();
    ASSERT_TRUE(QBTest::waitUntil([&] { return !directory->datas().isEmpty(); }, World::kDeadline));
    ASSERT_TRUE(
        QBTest::waitUntil([&] { return !directory->isIndicatorShown(); }, World::kDeadline));
    // A reference, so the checks further down see departments open and close without fetching the
    // outline again.
    const QBDirectoryOutline& outline = directory->outline();
    const int rnd = outline.rowOfBranch(QStringLiteral("2"));
    ASSERT_GE(rnd, 0);
    // The node stays the same while rows are added or removed around it, so the open state is
    // asked of it and not of a row number.
    const auto department = outline.rowAt(rnd).node;
    detail->shown.clear();
    QBBaseTableView* table = directory->tableView();
    controller->view()->activateWindow();
    // QApplication::focusWidget gives the table only while its window is active, so activation is
    // waited for before the focus is set and checked.
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->view()));
    table->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), table);

    // Steps towards the row, one key press at a time. With nothing selected the row is -1, so it
    // goes down; from row 0 to row 3 it takes three presses. The number of steps is capped by the
    // number of rows, so a selection that does not move ends in false and not in an endless loop.
    const auto moveTo = [&](int row) {
        for (int step = 0; step < table->numberOfRows() && table->selectedRow() != row; ++step) {
            QTest::keyClick(table, table->selectedRow() < row ? Qt::Key_Down : Qt::Key_Up);
        }
        return table->selectedRow() == row;
    };
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->selectedRow(), 0);
    ASSERT_TRUE(moveTo(rnd));
    // Walking onto a department only selects it. It is neither shown beside nor opened until a key
    // asks for it.
    EXPECT_TRUE(detail->shown.isEmpty()) << detail->shown.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(outline.isExpanded(department));

    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_TRUE(outline.isExpanded(department));
    EXPECT_EQ(detail->shown, QStringList{QStringLiteral("branch 2")});
    // The children go in below the department, so its own row number and the selection stay as
    // they were.
    EXPECT_EQ(table->selectedRow(), rnd);

    // Looks for the first person below the department, since departments inside it may come before
    // its people.
    int person = -1;
    for (int row = rnd + 1; row < outline.rowCount() && person < 0; ++row) {
        if (!QBDirectoryOutline::isBranch(outline.rowAt(row).node)) {
            person = row;
        }
    }
    ASSERT_GT(person, rnd);
    ASSERT_TRUE(moveTo(person));
    // The person the keys are on is marked on screen, as the department was.
    EXPECT_TRUE(table->rowViewAtRow(person)->isKeyboardMarked());
    // The department may have no row view at this point, for instance when it is scrolled out of
    // sight, and then there is no mark to check.
    if (QBBaseTableRowView* department = table->rowViewAtRow(rnd)) {
        EXPECT_FALSE(department->isKeyboardMarked());
    }
    QBTest::saveSnapshot(controller->view(), QStringLiteral("contacts-tab-keyboard-mark"));
    const QString shown =
        QStringLiteral("person ") + outline.rowAt(person).node->contactModel()->account();
    // The person may be shown some time after the key press, so this waits. Just the last entry is
    // compared, and the log already holds the branch, so there is one to read.
    ASSERT_TRUE(QBTest::waitUntil([&] { return detail->shown.last() == shown; }, World::kDeadline));

    ASSERT_TRUE(moveTo(rnd));
    // The selection is on the department again, so Left closes that one and Right opens it without
    // moving off the row.
    QTest::keyClick(table, Qt::Key_Left);
    EXPECT_FALSE(outline.isExpanded(department));
    QTest::keyClick(table, Qt::Key_Right);
    EXPECT_TRUE(outline.isExpanded(department));
    EXPECT_EQ(QApplication::focusWidget(), table);
}

// The application's own detail side beside the list.
class QBContactsTabDetailTest : public QBContactsTabTest {
protected:
    // In this fixture detail stays null because the recorder is never made; tests look at
    // container instead.
    QBContactDetailPage* makeDetailPage(QObject* owner) override {
        container = new QBContactDetailContainerViewController(world->environment(), owner);
        return container;
    }

    QBContactDetailContainerViewController* container = nullptr;
};

TEST_F(QBContactsTabDetailTest, ABranchAndThenAPersonChosenInTheListAreShownBeside) {
    controller->switchToContactModule();
    ASSERT_NE(container, nullptr);
    auto* directory = list->enterpriseAddressViewController();
    ASSERT_TRUE(QBTest::waitUntil([&] { return !directory->datas().isEmpty(); }, World::kDeadline));
    ASSERT_TRUE(
        QBTest::waitUntil([&] { return !directory->isIndicatorShown(); }, World::kDeadline));
    EXPECT_TRUE(container->view()->isVisible());
    // Nothing has been chosen yet, so loading the list must leave the blank page in place.
    EXPECT_EQ(container->currentPage(), container->blankPageVC());

    const int rnd = directory->outline().rowOfBranch(QStringLiteral("2"));
    directory->toggleBranchAtRow(rnd);
    // Opening the branch updates the title and the page within the call, so both are checked
    // without a wait. The title joins the branch's name with its head count.
    EXPECT_EQ(container->topView()->title(), QStringLiteral("研发中心 (17 people)"));
    EXPECT_EQ(container->currentPage(), container->departmentInfoVC());

    QBBaseTableView* table = directory->tableView();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->rectOfRow(rnd + 1).center());
    const auto person = directory->outline().rowAt(rnd + 1).node->contactModel();
    // Unlike the department, the person's page may come up later, so the title and the contact are
    // read only after the page has changed.
    ASSERT_TRUE(QBTest::waitUntil(
        [&] { return container->currentPage() == container->personInfoVC(); }, World::kDeadline));
    EXPECT_EQ(container->topView()->title(), person->displayName());
    // People are compared by account, as two different people can have the same shown name.
    EXPECT_EQ(container->personInfoVC()->contactModel()->account(), person->account());
    QBTest::saveSnapshot(controller->view(), QStringLiteral("contacts-tab-person-card"));

    // Another inner tab clears the detail side.
    QTest::mouseClick(list->tabView()->tabButtons().at(1), Qt::LeftButton);
    EXPECT_EQ(container->currentPage(), container->blankPageVC());
    // The title has to be cleared along with the page, or the person's name would stay above a
    // blank page.
    EXPECT_TRUE(container->topView()->title().isEmpty());
}

}  // namespace
