/*
 * Checks the company directory page against a local server stack seeded with a demo company. The
 * fixture adds one person without a record, and its world supplies the page's environment, counts
 * syncs and card requests, and can fail or hold back cards. The page loads the directory into an
 * outline whose visible rows feed the table; opening or closing a branch changes both. Tests call
 * open() first, address rows through the outline because row numbers shift with each toggle, and
 * compare the branch, person and pick callbacks recorded by the fixture.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QScrollBar>
#include <QTest>

#include <set>

#include "contacts/QBContactsSetup.h"
#include "foundation/QBString.h"
#include "model/contacts/QBContactModel.h"
#include "server/QBStackFixture.h"
#include "support/QBAccessibleEventRecorder.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/contacts/QBContactDirectoryTestWorld.h"
#include "ui/contacts/QBContactListContainerViewController.h"
#include "ui/contacts/QBContactListEnterpriseAddressCellView.h"
#include "ui/contacts/QBContactListEnterpriseAddressViewController.h"
#include "ui/contacts/QBContactListExpandCellView.h"
#include "ui/contacts/QBContactTabView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/ZRHudAlert.h"

namespace {

using EnterprisePage = QBContactListEnterpriseAddressViewController;
using Node = EnterprisePage::Node;
using Contacts = EnterprisePage::Contacts;
using World = QBContactDirectoryTestWorld;

constexpr int kPaneWidth = 300;
// Also the basis for the limit on live row views in the scrolling test.
constexpr int kPaneHeight = 640;

// The seeded company: 7 top-level branches; 研发中心 (2) has 17 people of its own and four
// sub-branches, 116 people in all; 客户端组 (21) sits below it with 39.
const QStringList kTopLevel{
    "总经办", "研发中心", "市场部", "销售部", "财务部", "人事行政部", "International Office"};
// Branch ids are strings, as the outline is searched by them.
const QString kRnd = QStringLiteral("2");
const QString kClient = QStringLiteral("21");
// Has five people with a contact and, after SetUp, the ghost: six rows when open and no
// sub-branches.
const QString kBoard = QStringLiteral("1");
// Listed in the board's branch but without a person record: the directory has no contact.
const QString kGhost = QStringLiteral("ghost@demo.example.com");

// Keeps a page, the world behind it and a record of the page's callbacks. Tests that build further
// pages or containers use the same world, so its counters cover them too.
class QBContactListEnterpriseAddressViewControllerTest : public QBStackFixture {
protected:
    void SetUp() override {
        QBStackFixture::SetUp();
        // Letter avatars, as the application draws them.
        QBContactsSetup::installAvatarProvider();
        QJsonObject directory = World::demoDirectory();
        ASSERT_FALSE(directory.isEmpty());
        // toArray() returns a copy, so the extended list has to be written back into the directory
        // below or the added link would be lost.
        QJsonArray links = directory[QStringLiteral("rels")].toArray();
        // Ties the address to the branch without adding a person record, which yields an employee
        // node whose contact is null.
        links.append(QJsonObject{{"b", kBoard}, {"u", kGhost}});
        directory[QStringLiteral("rels")] = links;
        // The stack has to be restarted with the changed directory before the world is built on
        // its api.
        resetStack(QJsonObject{{"directory", directory}});
        world = std::make_unique<World>(api.get());
    }

    void TearDown() override {
        // Reverse of construction: the page works through the world's environment and the world
        // through the api, so each goes before what it depends on.
        page.reset();
        world.reset();
        QBStackFixture::TearDown();
    }

    // A page of its own, shown, with the directory loaded (the first load syncs it).
    void open(bool picker) {
        // Callbacks are set before the view is shown, so nothing reported during loading is lost.
        // The environment comes from the shared world, but the page and its outline are new.
        page = std::make_unique<EnterprisePage>(world->environment());
        page->setIsEdit(picker);
        page->setDidSelectedBranchBlock(
            [this](const QBBranchInfo& branch) { branchesShown.append(branch.branchId()); });
        page->setDidSelectedEmplyoeesBlock([this](const std::shared_ptr<QBContactModel>& contact) {
            // A missing contact is recorded as an empty string; it then shows up as a wrong entry
            // in the comparison and does not crash the test.
            chosen.append(contact ? contact->account() : QString());
        });
        page->setDidSelectedMultipleEmplyoeesBlock([this](const Contacts& contacts) {
            // Only the number is kept per call. The list itself goes to lastMany, which the unpick
            // callback overwrites as well, so it holds the latest of either kind.
            picksAll.append(static_cast<int>(contacts.size()));
            lastMany = contacts;
        });
        page->setDidUnselectedMultipleEmplyoeesBlock([this](const Contacts& contacts) {
            unpicksAll.append(static_cast<int>(contacts.size()));
            lastMany = contacts;
        });
        page->view()->resize(kPaneWidth, kPaneHeight);
        page->view()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page->view()));
        // Two waits, because rows being present does not prove that loading is over. A test that
        // started while the indicator was still shown could have its rows reloaded under it.
        ASSERT_TRUE(
            QBTest::waitUntil([this] { return !page->datas().isEmpty(); }, World::kDeadline));
        ASSERT_TRUE(
            QBTest::waitUntil([this] { return !page->isIndicatorShown(); }, World::kDeadline));
    }

    QBBaseTableView* table() { return page->tableView(); }

    // Reads the visible rows from top to bottom. People are named from their employee record and
    // not from the contact, which the ghost does not have.
    QStringList rowTitles() {
        QStringList titles;
        for (const auto& row : page->outline().rows()) {
            titles.append(row.node->isBranch() ? row.node->branchInfo()->name()
                                               : row.node->emplyoeeInfo()->email());
        }
        return titles;
    }

    // Finds only branches that have a row at the moment: with its parent closed, a sub-branch
    // gives null. Open the parent first.
    Node branchNode(const QString& id) {
        for (const auto& row : page->outline().rows()) {
            if (QBDirectoryOutline::branchId(row.node) == id) {
                return row.node;
            }
        }
        return nullptr;
    }

    // The branch needs a visible row and must be closed, since toggling is all the page offers and
    // would close an open one. The row is looked up afresh because earlier toggles move it.
    void openBranch(const QString& id) {
        const int row = page->outline().rowOfBranch(id);
        ASSERT_GE(row, 0) << id.toStdString();
        ASSERT_FALSE(page->outline().isExpanded(page->outline().rowAt(row).node));
        page->toggleBranchAtRow(row);
    }

    // Everybody in a branch and below it, by lower-case address.
    QBContactBaseListViewController::SelectedContacts everybodyIn(const QString& id) {
        QBContactBaseListViewController::SelectedContacts picked;
        // The branch itself must be visible, but those below it may be closed: the page gathers
        // people from the whole subtree. People without a contact are not in it.
        for (const auto& contact : page->contactsUnderBranch(branchNode(id))) {
            picked.insert(QBString::qb_lowercaseStringAndTrim(contact->account()), contact);
        }
        return picked;
    }

    // Declared before the page, so the page is destroyed first even without TearDown.
    std::unique_ptr<World> world;
    std::unique_ptr<EnterprisePage> page;
    // One entry per toggle, for closing as well as for opening.
    QStringList branchesShown;
    QStringList chosen;
    QList<int> picksAll;
    QList<int> unpicksAll;
    Contacts lastMany;
};

TEST_F(QBContactListEnterpriseAddressViewControllerTest, AnEmptyStoreSyncsOnceAndShowsTheCompany) {
    open(false);
    EXPECT_EQ(world->syncs, 1);
    EXPECT_EQ(rowTitles(), kTopLevel);
    const int rnd = page->outline().rowOfBranch(kRnd);
    auto* cell = qobject_cast<QBContactListExpandCellView*>(table()->viewAtRow(rnd));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->title(), QStringLiteral("研发中心"));
    // The number beside the name covers the branch's own people only, 17, and not the 116 in its
    // whole subtree.
    EXPECT_EQ(cell->countLabel()->text(), QStringLiteral("17"));
    EXPECT_TRUE(cell->isExpandable());
    EXPECT_FALSE(cell->isExpanded());
    EXPECT_EQ(table()->rectOfRow(rnd).height(), EnterprisePage::kBranchRowHeight);
    EXPECT_EQ(cell->selectedButton(), nullptr);  // no marks outside picker mode

    // A second page of the same account reads the stored directory and does not sync again.
    EnterprisePage second(world->environment());
    // The second page is sized but not shown; creating its view is enough to start the load.
    second.view()->resize(kPaneWidth, kPaneHeight);
    ASSERT_TRUE(QBTest::waitUntil([&] { return !second.datas().isEmpty(); }, World::kDeadline));
    EXPECT_EQ(world->syncs, 1);
    EXPECT_EQ(page->datas().size(), kTopLevel.size());  // the first page kept its tree
}

TEST_F(QBContactListEnterpriseAddressViewControllerTest,
       BranchesOpenAndCloseInPlaceAndSayWhichOne) {
    open(false);
    // From here on, row counts are sums over what is open: 7 top-level branches, plus 21 for the
    // centre, plus 39 for the client group, plus 6 for the board.
    openBranch(kRnd);
    // Its 17 people, then its four groups; the branches after it moved down.
    EXPECT_EQ(page->outline().rowCount(), kTopLevel.size() + 21);
    EXPECT_EQ(table()->numberOfRows(), page->outline().rowCount());
    const int rnd = page->outline().rowOfBranch(kRnd);
    // The branch after the centre sat at rnd + 1; the 21 new rows push it to rnd + 22.
    EXPECT_EQ(page->outline().rowOfBranch(QStringLiteral("3")), rnd + 22);
    auto* person =
        qobject_cast<QBContactListEnterpriseAddressCellView*>(table()->viewAtRow(rnd + 1));
    ASSERT_NE(person, nullptr);
    // Levels start at 0 for the top-level branches, so a person directly in one of them has level
    // 1.
    EXPECT_EQ(person->level(), 1);
    EXPECT_EQ(table()->rectOfRow(rnd + 1).height(), EnterprisePage::kPersonRowHeight);
    EXPECT_TRUE(qobject_cast<QBContactListExpandCellView*>(table()->viewAtRow(rnd))->isExpanded());

    openBranch(kClient);
    // 7 + 21 + 39 = 67 rows. The client group adds just its people, as it has no branches of its
    // own.
    EXPECT_EQ(page->outline().rowCount(), kTopLevel.size() + 21 + 39);
    // Closing the centre takes its open group with it; opening it brings the group back open.
    page->toggleBranchAtRow(rnd);
    EXPECT_EQ(page->outline().rowCount(), kTopLevel.size());
    EXPECT_EQ(table()->numberOfRows(), kTopLevel.size());
    page->toggleBranchAtRow(rnd);
    EXPECT_EQ(page->outline().rowCount(), kTopLevel.size() + 21 + 39);
    // The third entry is the closing of the centre and the fourth its reopening. The client group,
    // which came back open by itself, is not reported again.
    EXPECT_EQ(branchesShown, (QStringList{kRnd, kClient, kRnd, kRnd}));

    // A click on a branch row toggles it and selects nothing.
    const QRect boardRow = table()->rectOfRow(page->outline().rowOfBranch(kBoard));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, boardRow.center());
    // 67 + 6 = 73: the board's five people and the ghost, who gets a row despite having no
    // contact.
    EXPECT_EQ(page->outline().rowCount(), kTopLevel.size() + 21 + 39 + 6);
    EXPECT_EQ(table()->selectedRow(), -1);
    EXPECT_EQ(branchesShown.last(), kBoard);
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(page->view()));
    QBTest::saveSnapshot(page->view(), QStringLiteral("contacts-directory-open"));
}

// A department's row tells a screen reader whether it is open, and when that changes; a
// person's row opens nothing.
TEST_F(QBContactListEnterpriseAddressViewControllerTest, ADepartmentRowSaysWhetherItIsOpen) {
    // Set up before the page exists, so no event is missed; what loading produced is cleared
    // before each step under test.
    QBTest::QBAccessibleEventRecorder recorder;
    open(false);
    // Looked up anew on each use, since toggling may move the row or give it another view.
    const auto rowOf = [&](const QString& id) {
        return table()->rowViewAtRow(page->outline().rowOfBranch(id));
    };
    const auto state = [&](const QString& id) {
        return QAccessible::queryAccessibleInterface(rowOf(id))->state();
    };
    EXPECT_TRUE(state(kRnd).expandable);
    EXPECT_TRUE(state(kRnd).collapsed);
    EXPECT_FALSE(state(kRnd).expanded);

    recorder.clear();
    openBranch(kRnd);
    EXPECT_TRUE(state(kRnd).expanded);
    EXPECT_FALSE(state(kRnd).collapsed);
    const auto* told = recorder.last(QAccessible::StateChanged, rowOf(kRnd));
    ASSERT_NE(told, nullptr);
    // The event carries a mask of the flags that changed and not their new values. It is therefore
    // true on closing as well, and the state itself has to be read from the row.
    EXPECT_TRUE(told->changed.expanded);
    const int rnd = page->outline().rowOfBranch(kRnd);
    EXPECT_FALSE(
        QAccessible::queryAccessibleInterface(table()->rowViewAtRow(rnd + 1))->state().expandable);

    recorder.clear();
    page->toggleBranchAtRow(rnd);
    EXPECT_FALSE(state(kRnd).expanded);
    EXPECT_TRUE(state(kRnd).collapsed);
    told = recorder.last(QAccessible::StateChanged, rowOf(kRnd));
    ASSERT_NE(told, nullptr);
    EXPECT_TRUE(told->changed.expanded);
}

// A refresh replaces the directory's data, so the open branches have to be carried over. The rows
// are compared as a whole list, which also covers order and people.
TEST_F(QBContactListEnterpriseAddressViewControllerTest, ARefreshKeepsTheOpenBranchesOpen) {
    open(false);
    openBranch(kRnd);
    openBranch(kClient);
    const QStringList before = rowTitles();
    bool ended = false;
    bool succeeded = false;
    // Connected before refresh(), so the end cannot slip by unseen.
    QObject::connect(page.get(), &EnterprisePage::refreshDidEnd, [&](bool ok) {
        ended = true;
        succeeded = ok;
    });
    page->refresh();
    // Must hold as soon as refresh() returns, before any answer from the server.
    EXPECT_TRUE(page->isIndicatorShown());
    ASSERT_TRUE(QBTest::waitUntil([&] { return ended; }, World::kDeadline));
    EXPECT_TRUE(succeeded);
    // One sync from the first load and one from this refresh.
    EXPECT_EQ(world->syncs, 2);
    EXPECT_FALSE(page->isIndicatorShown());
    EXPECT_EQ(rowTitles(), before);
    // Finding the node at all requires the centre to be open again, since only visible rows are
    // searched.
    EXPECT_TRUE(page->outline().isExpanded(branchNode(kClient)));

    // A failed sync stops the spinner and leaves the tree as it was.
    addBehavior(QJsonObject{{"path", QBContactEndpoints::kDirectoryPath},
                            {"mode", "code"},
                            {"code", 1003},
                            {"error", "bad"}});
    // Still true from the first refresh; without clearing it, the wait below would return at once
    // and test nothing.
    ended = false;
    page->refresh();
    ASSERT_TRUE(QBTest::waitUntil([&] { return ended; }, World::kDeadline));
    EXPECT_FALSE(page->isIndicatorShown());
    EXPECT_EQ(rowTitles(), before);
}

// Outside picker mode, a click on a person first asks for the card, and the callback fires only
// when it arrives. With a failed card nothing is shown and the shared alert carries an error text.
TEST_F(QBContactListEnterpriseAddressViewControllerTest,
       APersonIsShownOnceTheServerAnswersAndAFailureIsSaid) {
    open(false);
    openBranch(kBoard);
    const int board = page->outline().rowOfBranch(kBoard);
    // The first row under an open branch is one of its own people, because people are listed
    // before sub-branches.
    const Node first = page->outline().rowAt(board + 1).node;
    const QString address = first->contactModel()->account();
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                      table()->rectOfRow(board + 1).center());
    // Checked without waiting: unless told to hold cards, the world answers within the click.
    EXPECT_EQ(world->cardsAsked, QStringList{address});
    EXPECT_EQ(chosen, QStringList{address});
    EXPECT_EQ(table()->selectedRow(), board + 1);
    // Clicking it again shows it again.
    page->tableViewDidClickedRow(table(), board + 1);
    // The row was already selected, so the repeat must not depend on a change of selection.
    EXPECT_EQ(chosen.size(), 2);

    world->failCards = true;
    page->tableViewDidClickedRow(table(), board + 2);
    // Still 2: the failed card did not reach the callback.
    EXPECT_EQ(chosen.size(), 2);
    EXPECT_EQ(ZRHudAlert::shared().alertType(), ZRHudAlert::kTypeError);
    ASSERT_NE(ZRHudAlert::shared().messageField(), nullptr);
    EXPECT_FALSE(ZRHudAlert::shared().messageField()->text().isEmpty());
}

// Clicks a person while the server is slow, does something else that fills the detail side, then
// lets the card arrive. The late answer must be dropped, as it would otherwise cover what the user
// chose afterwards.
TEST_F(QBContactListEnterpriseAddressViewControllerTest,
       ALateCardNeverReplacesWhatWasShownAfterIt) {
    using Container = QBContactListContainerViewController;
    // The action runs between the click and the answer; shownLast is the entry it has to leave at
    // the end of the list, before and after the card arrives.
    struct Case {
        const char* what;
        std::function<void(Container&)> then;
        QString shownLast;
    };
    // The id is captured by value because the returned function runs long after this call. It
    // finds the row at that time, when the board is already open and later rows have moved.
    const auto toggle = [](const QString& branchId) {
        return [branchId](Container& container) {
            EnterprisePage* directory = container.enterpriseAddressViewController();
            directory->toggleBranchAtRow(directory->outline().rowOfBranch(branchId));
        };
    };
    const Case cases[] = {
        {"another branch opened", toggle(kRnd), QStringLiteral("branch ") + kRnd},
        {"the person's own branch closed", toggle(kBoard), QStringLiteral("branch ") + kBoard},
        {"another tab, with the blank page",
         [](Container& container) {
             // Goes straight to the container with the personal tab's item, which changes the page
             // and so asks for a blank detail side.
             for (const QBContactTabViewItem& item : container.tabView()->items()) {
                 if (item.vcType == QBContactTabViewItem::kPersonal) {
                     container.showVCWithItem(item);
                 }
             }
         },
         QStringLiteral("blank")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world->holdCards = false;
        // The three callbacks write into one list, which keeps their order relative to each other.
        // It is declared before the container because they hold a reference to it.
        QStringList shown;
        Container container(world->environment());
        container.setDidSelectedEmplyoeesBlock([&shown](const std::shared_ptr<QBContactModel>& p) {
            shown.append(QStringLiteral("person ") + p->account());
        });
        container.setDidSelectedBranchBlock([&shown](const QBBranchInfo& b) {
            shown.append(QStringLiteral("branch ") + b.branchId());
        });
        container.setShowBlankPageBlock([&shown] { shown.append(QStringLiteral("blank")); });
        container.view()->resize(kPaneWidth, kPaneHeight);
        container.view()->show();
        EnterprisePage* directory = container.enterpriseAddressViewController();
        ASSERT_TRUE(
            QBTest::waitUntil([&] { return !directory->datas().isEmpty(); }, World::kDeadline));
        ASSERT_TRUE(
            QBTest::waitUntil([&] { return !directory->isIndicatorShown(); }, World::kDeadline));
        const int board = directory->outline().rowOfBranch(kBoard);
        // Opens the board, so the case that toggles it again closes it, with the clicked person's
        // row going away.
        directory->toggleBranchAtRow(board);
        ASSERT_EQ(shown.last(), QStringLiteral("branch ") + kBoard);

        // The server is slow with the card of the person clicked.
        world->holdCards = true;
        directory->tableViewDidClickedRow(directory->tableView(), board + 1);
        // Proves that the request is really pending; with a card answered at once, the rest would
        // pass without testing anything.
        ASSERT_EQ(world->heldCards.size(), 1);
        c.then(container);
        // Makes sure the later action was itself recorded, so the final check compares against the
        // right entry.
        ASSERT_EQ(shown.last(), c.shownLast);
        world->answerHeldCards();
        // Delivers whatever the answer may have queued, so a late replacement would be seen here.
        QCoreApplication::processEvents();
        EXPECT_EQ(shown.last(), c.shownLast);
    }
    world->holdCards = false;
}

TEST_F(QBContactListEnterpriseAddressViewControllerTest, APersonWithoutAContactIsListedByAddress) {
    open(false);
    openBranch(kBoard);
    const int board = page->outline().rowOfBranch(kBoard);
    // The ghost's place among the board's six rows is not assumed; the rows are searched by
    // address.
    int ghostRow = -1;
    for (int row = board + 1; row <= board + 6; ++row) {
        if (page->outline().rowAt(row).node->emplyoeeInfo()->email() == kGhost) {
            ghostRow = row;
        }
    }
    ASSERT_GE(ghostRow, 0);
    EXPECT_EQ(page->outline().rowAt(ghostRow).node->contactModel(), nullptr);
    auto* cell =
        qobject_cast<QBContactListEnterpriseAddressCellView*>(table()->viewAtRow(ghostRow));
    ASSERT_NE(cell, nullptr);
    // With no contact to give a name, both lines of the cell fall back to the address.
    EXPECT_EQ(cell->titleLabel()->text(), kGhost);
    EXPECT_EQ(cell->subTitleLabel()->text(), kGhost);
    // Browsing: the card is asked for and the person shown with a contact made for the address.
    page->tableViewDidClickedRow(table(), ghostRow);
    // An empty string here would mean the callback got a null contact; the address shows that one
    // was made.
    EXPECT_EQ(chosen, QStringList{kGhost});
    // The board's own five people can be picked; the ghost cannot.
    EXPECT_EQ(page->outline().peopleUnder(branchNode(kBoard)), 5);
}

TEST_F(QBContactListEnterpriseAddressViewControllerTest,
       PickingIsLocalAndSkipsPeopleWithoutAContact) {
    open(true);
    world->failCards = true;  // the server is never asked while picking
    openBranch(kBoard);
    const int board = page->outline().rowOfBranch(kBoard);
    // Clicks the six rows, the ghost included, so the five picks below prove that exactly that row
    // was skipped.
    for (int row = board + 1; row <= board + 6; ++row) {
        page->tableViewDidClickedRow(table(), row);
    }
    EXPECT_TRUE(world->cardsAsked.isEmpty());
    EXPECT_EQ(chosen.size(), 5);
    EXPECT_FALSE(chosen.contains(kGhost));
    auto* cell =
        qobject_cast<QBContactListEnterpriseAddressCellView*>(table()->viewAtRow(board + 1));
    ASSERT_NE(cell, nullptr);
    // Clicking a person only reports a pick; the mark stays off until the owner hands the new
    // picks back through setSelectedAccountDict.
    EXPECT_EQ(cell->selectedImageName(), QBContactListPersonCellView::kUnselectedImage);
    page->setSelectedAccountDict(everybodyIn(kBoard));
    // Fetched again, since updating the picks may have given the row another cell.
    cell = qobject_cast<QBContactListEnterpriseAddressCellView*>(table()->viewAtRow(board + 1));
    EXPECT_EQ(cell->selectedImageName(), QBContactListPersonCellView::kSelectedImage);
}

// A mark is none, some or all, measured against everybody in the branch's subtree. Each case sets
// the picks, compares the marks of three branches, then clicks the centre's mark to see which way
// it goes.
TEST_F(QBContactListEnterpriseAddressViewControllerTest,
       TheBranchMarkComparesPicksWithThePeopleUnderIt) {
    open(true);
    openBranch(kRnd);
    const Node rnd = branchNode(kRnd);
    const Node client = branchNode(kClient);
    const Node board = branchNode(kBoard);
    // The subtree is counted whether its branches are open or not; at this point the client group
    // and its siblings are closed.
    ASSERT_EQ(page->contactsUnderBranch(rnd).size(), 116);
    ASSERT_EQ(page->contactsUnderBranch(client).size(), 39);

    // The centre's own 17 people: not all of its 116, although the server counts 17 for it.
    QBContactBaseListViewController::SelectedContacts ownOnly;
    // Filters the visible rows by parent, which leaves the 17 people directly in the centre and
    // none from its sub-branches.
    for (const auto& row : page->outline().rows()) {
        if (!row.node->isBranch() && row.node->parentId() == kRnd) {
            ownOnly.insert(row.node->contactModel()->account().toLower(), row.node->contactModel());
        }
    }
    ASSERT_EQ(ownOnly.size(), 17);
    QBContactBaseListViewController::SelectedContacts oneClient;
    const auto clientPeople = everybodyIn(kClient);
    oneClient.insert(clientPeople.begin().key(), clientPeople.begin().value());

    using Cell = QBContactListExpandCellView;
    struct Case {
        const char* what;
        QBContactBaseListViewController::SelectedContacts picked;
        qint32 rndMark;
        qint32 clientMark;
        qint32 boardMark;
    };
    // Picks below count upwards: one client developer makes both the group and the centre partly
    // picked, and the whole group is 39 of the centre's 116, so still only some. The board shares
    // nobody with these picks and stays at none.
    const Case cases[] = {
        {"nobody", {}, Cell::kNonePicked, Cell::kNonePicked, Cell::kNonePicked},
        {"the centre's own people", ownOnly, Cell::kSomePicked, Cell::kNonePicked,
         Cell::kNonePicked},
        {"one client developer", oneClient, Cell::kSomePicked, Cell::kSomePicked,
         Cell::kNonePicked},
        {"every client developer", clientPeople, Cell::kSomePicked, Cell::kAllPicked,
         Cell::kNonePicked},
        {"everybody in the centre", everybodyIn(kRnd), Cell::kAllPicked, Cell::kAllPicked,
         Cell::kNonePicked},
    };
    for (const Case& c : cases) {
        page->setSelectedAccountDict(c.picked);
        EXPECT_EQ(page->selectedTypeOfBranch(rnd), c.rndMark) << c.what;
        EXPECT_EQ(page->selectedTypeOfBranch(client), c.clientMark) << c.what;
        EXPECT_EQ(page->selectedTypeOfBranch(board), c.boardMark) << c.what;
        // The rows on screen show it at once.
        auto* cell = qobject_cast<Cell*>(table()->viewAtRow(page->outline().rowOfBranch(kRnd)));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->selectedType(), c.rndMark) << c.what;
        // The button exists in picker mode only; outside it the same cell returns null.
        ASSERT_NE(cell->selectedButton(), nullptr);

        // A click on the mark: anything picked unpicks everybody under it, else picks them.
        picksAll.clear();
        unpicksAll.clear();
        // The click reports people through a callback but leaves the page's own picks as they are,
        // so the next case starts cleanly from its own set.
        cell->clickSelectedButton();
        if (c.rndMark == Cell::kNonePicked) {
            EXPECT_EQ(picksAll, QList<int>{116}) << c.what;
            EXPECT_TRUE(unpicksAll.isEmpty()) << c.what;
        } else {
            // The unpick covers the 116 people under the branch even when a single one of them was
            // picked.
            EXPECT_EQ(unpicksAll, QList<int>{116}) << c.what;
            EXPECT_TRUE(picksAll.isEmpty()) << c.what;
        }
    }
    // Everybody reached once, the centre's own people first.
    std::set<QString> distinct;
    // lastMany comes from the last case, whose click reported 116 people. As many distinct
    // accounts means nobody was listed twice.
    for (const auto& contact : lastMany) {
        distinct.insert(contact->account());
    }
    EXPECT_EQ(distinct.size(), 116u);
    EXPECT_EQ(lastMany.first()->account().toLower(),
              page->outline()
                  .rowAt(page->outline().rowOfBranch(kRnd) + 1)
                  .node->contactModel()
                  ->account()
                  .toLower());
    QBTest::saveSnapshot(page->view(), QStringLiteral("contacts-directory-picker"));
}

TEST_F(QBContactListEnterpriseAddressViewControllerTest, ScrollingTheOpenTreeReadsNoDatabase) {
    open(false);
    // Parents come before their sub-branches, 2 before 21 and 22, and 4 before 41, because
    // openBranch needs a visible row.
    for (const QString& id :
         {kRnd, kClient, QStringLiteral("22"), QStringLiteral("4"), QStringLiteral("41")}) {
        openBranch(id);
    }
    // Taken after the branches are open, since loading and opening may use the store; only
    // scrolling is measured.
    const int uses = world->contactManagerUses;
    QScrollBar* bar = table()->verticalScrollBar();
    // What fits the viewport at the lowest row height, and a few spares per kind of row.
    const int visibleRows = kPaneHeight / EnterprisePage::kBranchRowHeight + 2;
    // Ends because the scroll bar clamps its value to the maximum, so the last step lands exactly
    // on it.
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + bar->pageStep());
        QCoreApplication::processEvents();
        // Bounds the live row views by the viewport and not by the length of the tree: rows
        // scrolled out of sight have to be reused or released.
        ASSERT_LE(table()->rowViewCount(), visibleRows + 12);
    }
    EXPECT_EQ(world->contactManagerUses, uses);
}

}  // namespace
