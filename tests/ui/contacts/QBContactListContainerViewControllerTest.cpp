/*
 * Checks the contacts pane as a user meets it: which tabs it offers, how pages change under the
 * title bar, and where clicks, keys, refreshes and search results lead. The fixture builds the
 * container over a seeded test world, replaces directory sync and contact lookup with local
 * functions, and records callbacks and create-conversation notifications in counters and lists. A
 * test calls open() first, acts on the widgets or the container, then compares what is shown with
 * those records. Part of the loading is asynchronous, so tests wait for a condition before reading
 * rows.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QThreadPool>

#include "contacts/QBContactsSetup.h"
#include "contacts/QBEnterpriseAddressManager.h"
#include "foundation/QBLocalization.h"
#include "im/QBIMNotifications.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMGroupModel.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/contacts/QBContactListBackControl.h"
#include "ui/contacts/QBContactListContainerViewController.h"
#include "ui/contacts/QBContactListEnterpriseAddressViewController.h"
#include "ui/contacts/QBContactListGroupChatViewController.h"
#include "ui/contacts/QBContactListPersonAddressViewController.h"
#include "ui/contacts/QBContactListViewController.h"
#include "ui/contacts/QBContactTabButtonContainerView.h"
#include "ui/contacts/QBContactTabView.h"
#include "ui/kit/QBBaseTableRowView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBContactListPersonCellView.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/shell/QBSearchTestSupport.h"

namespace {

using ListContainer = QBContactListContainerViewController;
using Item = QBContactTabViewItem;
using Contact = std::shared_ptr<QBContactModel>;

// 300 divides evenly by one, two and three, so a strip as wide as the pane splits into whole-pixel
// tabs of 300, 150 or 100. The check for equal shares multiplies one width by the number of tabs
// and would fail on a remainder.
constexpr int kContainerPaneWidth = 300;
constexpr int kContainerPaneHeight = 560;

// Holds one container at a time together with what it reported. The records belong to the fixture
// and not to the container, so they survive a second open() within the same test.
class QBContactListContainerViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Letter avatars, as the application draws them.
        QBContactsSetup::installAvatarProvider();
        // Opening a conversation is announced through the notification center and not through a
        // container callback, so the tests have to listen here to see it.
        world.center.addObserver(
            QBIMNotifications::kCreateConversation, nullptr,
            [this](const QBNotification& notification) {
                opened.append(notification.object.value<std::shared_ptr<QBIMConversationModel>>());
            });
    }

    // The order matters: the container goes first, then running pool jobs finish while the world
    // they may read still exists, and last the events they queued are delivered with no page left
    // to receive them.
    void TearDown() override {
        container.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        // The list is static and shared by the whole test process; without this, a case that makes
        // the account a free-mail one would change the tabs in later tests.
        QBAccount::setFreeMailArray(savedFreeMail);
    }

    // The functions capture the fixture, so the environment must not be used after it. Each call
    // builds a fresh one, while the world and the address manager behind it stay the same.
    QBContactListEnvironment environment() {
        QBContactListEnvironment env;
        env.search = world.environment();
        env.addressManager = &tree;
        // The directory sync never answers here: the enterprise page keeps its spinner.
        env.synchronizeDirectory = [this](QBContactListEnvironment::Done,
                                          QBContactListEnvironment::Failure) { ++syncs; };
        // Calls success before it returns, so no test has to wait for a contact lookup.
        env.fetchContactInfo = [](const QString&, QBContactListEnvironment::Done success,
                                  QBContactListEnvironment::Failure) { success(); };
        env.refreshSettleDelay = std::chrono::milliseconds(0);
        return env;
    }

    // Replaces any earlier container but leaves the records alone. Picker mode and the callbacks
    // are set before the view is shown, so the first blank page is already counted. A failed
    // assertion in here ends only this helper, and the calling test runs on.
    void open(bool picker) {
        container = std::make_unique<ListContainer>(environment());
        container->setIsEdit(picker);
        container->setDidSelectedEmplyoeesBlock(
            [this](const Contact& contact) { chosen.append(contact->account()); });
        container->setShowBlankPageBlock([this] { ++blankPages; });
        container->view()->resize(kContainerPaneWidth, kContainerPaneHeight);
        container->view()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(container->view()));
    }

    // Tab types in strip order, so a comparison with an expected list checks the order as well as
    // the presence of the tabs.
    QList<qint32> tabs() const {
        QList<qint32> types;
        for (const Item& item : container->tabView()->items()) {
            types.append(item.vcType);
        }
        return types;
    }

    // Relies on items() and tabButtons() being parallel: the index found in one is used in the
    // other. A missing type is recorded as a failure without stopping the test.
    void clickTab(qint32 vcType) {
        const QList<Item>& items = container->tabView()->items();
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items.at(i).vcType == vcType) {
                QTest::mouseClick(container->tabView()->tabButtons().at(i), Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no tab " << vcType;
    }

    QBSearchTestWorld world;
    // Whatever account is asked for, the manager gets the world's one contact store. The world is
    // declared above it because the function reads from it, and members are destroyed in reverse
    // order.
    QBEnterpriseAddressManager tree{[this](const QBAccount&) { return world.contacts; }};
    // Read while the fixture is constructed, before a test body can change the list, so TearDown
    // has the untouched value.
    QStringList savedFreeMail = QBAccount::freeMailArray();
    std::unique_ptr<ListContainer> container;
    QList<std::shared_ptr<QBIMConversationModel>> opened;
    // Accounts handed to the person-chosen callback, in order; a repeated choice shows up as a
    // second entry.
    QStringList chosen;
    // Counts requests to clear the detail side. open() does not reset it, so a test that opens
    // several containers has to do so itself.
    int blankPages = 0;
    int syncs = 0;
};

// The two conditions act independently: a free-mail account loses the enterprise tab, picking
// loses the group chats, and the personal tab is left in the four combinations.
TEST_F(QBContactListContainerViewControllerTest, WhichTabsThereAre) {
    struct Case {
        const char* what;
        bool freeMail;
        bool picker;
        QList<qint32> tabs;
    };
    const Case cases[] = {
        {"company account", false, false, {Item::kEnterprise, Item::kPersonal, Item::kGroupChat}},
        {"company account, picking", false, true, {Item::kEnterprise, Item::kPersonal}},
        {"free-mail account", true, false, {Item::kPersonal, Item::kGroupChat}},
        {"free-mail account, picking", true, true, {Item::kPersonal}},
    };
    for (const Case& c : cases) {
        // Set before open() so that the new container already sees it. The empty list is written
        // out too, because the previous case may have left a provider in it.
        QBAccount::setFreeMailArray(c.freeMail ? QStringList{QStringLiteral("quill")}
                                               : QStringList{});
        open(c.picker);
        EXPECT_EQ(tabs(), c.tabs) << c.what;
        // Equal shares of the strip, the first one chosen and its page shown.
        const auto& cells = container->tabView()->tabButtonContainerViews();
        EXPECT_EQ(cells.first()->width() * cells.size(), container->tabView()->width()) << c.what;
        EXPECT_TRUE(container->tabView()->tabButtons().first()->highlightedStatus()) << c.what;
        // Fatal, because the next line dereferences the item.
        ASSERT_TRUE(container->currentItem()) << c.what;
        EXPECT_EQ(container->currentItem()->vcType, c.tabs.first()) << c.what;
        // Picking narrows the search to contacts, as a conversation or group found by it could not
        // be picked.
        EXPECT_EQ(container->searchType(), c.picker ? QBBaseSearchViewController::kSearchContacts
                                                    : QBBaseSearchViewController::kSearchAll)
            << c.what;
        EXPECT_EQ(blankPages, 1) << c.what;  // once, for the first page
        EXPECT_TRUE(QBTest::accessibleTreeIsUsable(container->view()));
        // The container goes before the counter is cleared, so nothing it might still report
        // counts for the next case.
        container.reset();
        blankPages = 0;
    }
}

// Follows the title, the highlight, the visible page and the blank-page counter through one change
// of tab, then checks that two clicks which change nothing leave the counter alone.
TEST_F(QBContactListContainerViewControllerTest, TabsSwitchPagesAndTheBarFollows) {
    open(false);
    EXPECT_EQ(container->currentVC(), container->enterpriseAddressViewController());
    EXPECT_EQ(container->backControl()->titleText(),
              QBLocalized(ListContainer::kEnterpriseTitleKey));
    EXPECT_TRUE(container->backControl()->isHiddenBack());
    // The empty directory is synced once.
    EXPECT_TRUE(QBTest::waitUntil([&] { return syncs == 1; }));
    QBTest::saveSnapshot(container->view(), QStringLiteral("contacts-container-directory"));

    clickTab(Item::kGroupChat);
    EXPECT_EQ(container->currentVC(), container->groupChatVC());
    EXPECT_EQ(container->backControl()->titleText(),
              QBLocalized(ListContainer::kGroupChatTitleKey));
    // One from opening the first page and one from the change of tab.
    EXPECT_EQ(blankPages, 2);
    // Index 2 is the group tab, because a company account outside picker mode has enterprise,
    // personal and group chat in that order.
    EXPECT_TRUE(container->tabView()->tabButtons().at(2)->highlightedStatus());
    EXPECT_FALSE(container->tabView()->tabButtons().at(0)->highlightedStatus());
    EXPECT_TRUE(container->groupChatVC()->view()->isVisible());
    EXPECT_FALSE(container->enterpriseAddressViewController()->view()->isVisible());
    QBTest::saveSnapshot(container->view(), QStringLiteral("contacts-container-groups"));

    // The chosen tab again keeps its page: the detail side is not cleared.
    clickTab(Item::kGroupChat);
    EXPECT_EQ(blankPages, 2);
    // A click on the bar while there is nothing to go back to does nothing.
    QTest::mouseClick(container->backControl(), Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_EQ(blankPages, 2);
}

// The address book is a secondary page over the personal tab: currentVC stays the tab's page while
// secondaryVC is set. The test leaves it in both ways, by the bar and by clicking the tab again.
TEST_F(QBContactListContainerViewControllerTest, TheAddressBookLiesOverThePersonalPageUntilBack) {
    open(false);
    clickTab(Item::kPersonal);
    ASSERT_EQ(container->currentVC(), container->contactListVC());
    // Opening and the change of tab have already counted, so the later check is made against this
    // value and not against a fixed number.
    const int blanks = blankPages;
    // The only row opens the address book, every time.
    QBBaseTableView* table = container->contactListVC()->tableView();
    // Row 0 is the header with no height and row 1 the address book's entry, so the click below
    // has to aim at row 1.
    ASSERT_EQ(table->numberOfRows(), 2);
    EXPECT_EQ(table->rectOfRow(0).height(), 0);  // the hidden header
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->rectOfRow(1).center());
    // The row acts as a button: no selection is left behind, so a later click on it is not taken
    // for a click on the row already selected.
    EXPECT_EQ(table->selectedRow(), -1);
    ASSERT_EQ(container->secondaryVC(), container->personAddressViewController());
    EXPECT_FALSE(container->backControl()->isHiddenBack());
    EXPECT_EQ(container->backControl()->titleText(),
              QBLocalized(QBContactListViewController::kAddressBookTitleKey));
    auto* addressBook = container->personAddressViewController();
    ASSERT_TRUE(QBTest::waitUntil([&] { return !addressBook->isLoading(); }));
    EXPECT_TRUE(addressBook->view()->isVisible());
    QBTest::saveSnapshot(container->view(), QStringLiteral("contacts-container-address-book"));

    // The refresh button acts on the tab's page (here: nothing to refresh).
    QTest::mouseClick(container->backControl()->refreshButton(), Qt::LeftButton);
    EXPECT_EQ(container->secondaryVC(), addressBook);

    // Back: the address book goes, the title comes back and the detail side is cleared.
    QTest::mouseClick(container->backControl(), Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_EQ(container->secondaryVC(), nullptr);
    EXPECT_FALSE(addressBook->view()->isVisible());
    EXPECT_TRUE(container->backControl()->isHiddenBack());
    EXPECT_EQ(container->backControl()->titleText(), QBLocalized(ListContainer::kPersonalTitleKey));
    // Exactly one more than the baseline: showing the book, refreshing and going back together
    // clear the detail side once.
    EXPECT_EQ(blankPages, blanks + 1);

    // A contact added meanwhile is there the next time the book is shown.
    QBContactManager manager(world.account, world.contacts);
    auto added = QBContactModel::contactWithEmail(QStringLiteral("new.friend@elsewhere.test"),
                                                  QStringLiteral("New Friend"));
    manager.insertContact(*added);
    // Taken after the insert but before the book is shown again. The list still has its old length
    // here, so the growth by one proves that showing it reloads it.
    const int before = static_cast<int>(addressBook->datas().size());
    container->showPersonAddressBookVC();
    ASSERT_TRUE(QBTest::waitUntil([&] { return !addressBook->isLoading(); }));
    EXPECT_EQ(addressBook->datas().size(), before + 1);

    // Clicking the tab shown removes the book too.
    clickTab(Item::kPersonal);
    // Clicking the current tab kept its page in the test above; with a secondary page on top, the
    // same click has to uncover the tab's own page.
    EXPECT_EQ(container->secondaryVC(), nullptr);
}

// With the keys alone: Tab goes along the tab strip and Return opens the personal tab; Tab
// reaches its list, Down stops on the address book's entry and Return opens the book, which
// takes the keys; Tab reaches the bar that goes back, and Return there goes back.
TEST_F(QBContactListContainerViewControllerTest, ThePersonalTabIsUsedWithTheKeysAlone) {
    open(false);
    QWidget* window = container->view()->window();
    // Qt gives keyboard focus only inside an active window; without this, focusWidget() could be
    // null and the key events would have no receiver.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const QList<Item>& items = container->tabView()->items();
    const auto& buttons = container->tabView()->tabButtons();
    qsizetype personal = -1;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).vcType == Item::kPersonal) {
            personal = i;
        }
    }
    // The loop below needs at least one Tab press to prove anything. With a company account the
    // personal tab has index 1, so it runs once, from the enterprise button to the personal one.
    ASSERT_GT(personal, 0);
    buttons.first()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), buttons.first());
    for (qsizetype i = 1; i <= personal; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), buttons.at(i)) << i;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(
        QBTest::waitUntil([&] { return container->currentVC() == container->contactListVC(); }));

    // Presses Tab until the target has the focus and tells whether it got there. The limit of 16
    // turns a broken focus chain into a failure and not an endless loop. The key goes to whichever
    // widget holds the focus at that moment.
    const auto tabTo = [&](QWidget* target) {
        for (int i = 0; i < 16 && QApplication::focusWidget() != target; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        return QApplication::focusWidget() == target;
    };
    QBBaseTableView* table = container->contactListVC()->tableView();
    ASSERT_TRUE(tabTo(table));
    // From no selection, Down has to skip the zero-height header in row 0 and land on row 1.
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->selectedRow(), 1);
    // Moving the mark must not open anything, unlike a mouse click on the same row; the book waits
    // for Return.
    EXPECT_EQ(container->secondaryVC(), nullptr);
    EXPECT_TRUE(table->rowViewAtRow(1)->isKeyboardMarked());
    QBTest::saveSnapshot(container->view(), QStringLiteral("personal-contacts-keyboard-mark"));
    QTest::keyClick(table, Qt::Key_Return);
    auto* addressBook = container->personAddressViewController();
    ASSERT_EQ(container->secondaryVC(), addressBook);
    ASSERT_TRUE(QBTest::waitUntil([&] { return !addressBook->isLoading(); }));
    // Had the focus stayed on the covered table, the next keys would act on something the user
    // cannot see.
    EXPECT_TRUE(addressBook->view()->isAncestorOf(QApplication::focusWidget()));
    // What the book covers is not reached.
    EXPECT_FALSE(table->isVisible());

    ASSERT_TRUE(tabTo(container->backControl()));
    QTest::keyClick(container->backControl(), Qt::Key_Return);
    ASSERT_TRUE(QBTest::waitUntil([&] { return container->secondaryVC() == nullptr; }));
    EXPECT_TRUE(table->isVisible());
}

TEST_F(QBContactListContainerViewControllerTest, TheRefreshButtonRunsTheShownPagesRefresh) {
    open(false);
    // The first load starts a sync by itself. Waiting for it makes the next increase attributable
    // to the button alone.
    ASSERT_TRUE(QBTest::waitUntil([&] { return syncs == 1; }));
    QTest::mouseClick(container->backControl()->refreshButton(), Qt::LeftButton);
    // Checked without waiting, since the click reaches the sync function directly. The first sync
    // has not been answered at this point, and a second one is started all the same.
    EXPECT_EQ(syncs, 2);
    clickTab(Item::kGroupChat);
    auto* groups = container->groupChatVC();
    EXPECT_EQ(groups->groups().size(), 2);
    bool ended = false;
    // Connected before the click, so an end that comes early cannot be missed.
    QObject::connect(groups, &QBContactListGroupChatViewController::refreshDidEnd,
                     [&](bool) { ended = true; });
    QTest::mouseClick(container->backControl()->refreshButton(), Qt::LeftButton);
    // The app server is unreachable here: the fetch fails and the rows stay.
    ASSERT_TRUE(QBTest::waitUntil([&] { return ended; }, std::chrono::seconds(30)));
    EXPECT_FALSE(groups->isIndicatorShown());
    EXPECT_EQ(groups->groups().size(), 2);
    // Still 2: with the group page in front, the button leaves the directory alone.
    EXPECT_EQ(syncs, 2);
}

// The same search result takes two paths: outside picker mode it posts a conversation, in picker
// mode it goes to the chosen callback, and there only if the account is not picked yet.
TEST_F(QBContactListContainerViewControllerTest, SearchResultsOpenAConversationOrBecomeAPick) {
    open(false);
    const Contact zhang = QBContactManager(world.account, world.contacts)
                              .getContactWithEmail(QBSearchTestWorld::kZhangSan.email);
    ASSERT_NE(zhang, nullptr);
    container->selectedItem(
        QBSearchContactItem(zhang->account(), QBSearchContactItem::kContactType));
    // The conversation is waited for, while the picks further down are checked straight after the
    // call.
    ASSERT_TRUE(QBTest::waitUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.first()->peerId(), zhang->account());
    EXPECT_TRUE(chosen.isEmpty());

    container.reset();
    open(true);
    ListContainer::SelectedContacts picked;
    container->setSelectedAccountDict(picked);
    container->selectedItem(
        QBSearchContactItem(zhang->account(), QBSearchContactItem::kContactType));
    EXPECT_EQ(chosen, QStringList{zhang->account()});
    // Picks are keyed by the lower-case address; the container has to look the account up in the
    // same form to recognise it as already picked.
    picked.insert(zhang->account().toLower(), zhang);
    container->setSelectedAccountDict(picked);
    container->selectedItem(
        QBSearchContactItem(zhang->account(), QBSearchContactItem::kContactType));
    EXPECT_EQ(chosen.size(), 1);  // already picked: nothing
    // The one conversation comes from the first container, so neither call in picker mode opened
    // another.
    EXPECT_EQ(opened.size(), 1);
}

// The group list has no hidden header: two groups give two rows, and row 1 is the second group by
// name.
TEST_F(QBContactListContainerViewControllerTest, AGroupRowOpensItsConversation) {
    open(false);
    clickTab(Item::kGroupChat);
    QBBaseTableView* table = container->groupChatVC()->tableView();
    ASSERT_EQ(table->numberOfRows(), 2);
    // Listed by name.
    EXPECT_EQ(container->groupChatVC()->groups().first()->groupName(),
              QBSearchTestWorld::kAlphaGroupName);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->rectOfRow(1).center());
    ASSERT_TRUE(QBTest::waitUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.first()->peerId(), QBSearchTestWorld::kProjectGroup);
}

}  // namespace

namespace {

// Under a dark desktop palette the lists keep the theme's light page and dark text.
TEST_F(QBContactListContainerViewControllerTest, ADarkDesktopPaletteKeepsTheListReadable) {
    // Kept because the palette belongs to the application and would otherwise stay dark for the
    // tests that follow.
    const QPalette saved = QApplication::palette();
    QApplication::setPalette(QBTest::darkDesktopPalette());
    open(false);
    clickTab(Item::kPersonal);
    container->showPersonAddressBookVC();
    auto* addressBook = container->personAddressViewController();
    ASSERT_TRUE(QBTest::waitUntil([&] { return !addressBook->isLoading(); }));
    QCoreApplication::processEvents();
    const auto style = QBThemeManager::sharedManager().currentTheme()->contactListStyle();
    // The picture is taken while the dark palette is in force. The pixel checks below read this
    // copy, so putting the palette back first does not affect them.
    const QImage image = container->view()->grab().toImage();
    QBTest::saveSnapshot(container->view(), QStringLiteral("contacts-container-dark-desktop"));
    QApplication::setPalette(saved);

    // The strip, the bar and the page below the last row are the theme's background.
    const QPoint strip(container->tabView()->geometry().left() + 4,
                       container->tabView()->geometry().top() + 4);
    EXPECT_EQ(QColor(image.pixel(strip)), style->backgroundColor);
    EXPECT_EQ(QColor(image.pixel(QPoint(4, image.height() - 4))), style->backgroundColor);
    auto* cell = qobject_cast<QBContactListPersonCellView*>(addressBook->tableView()->viewAtRow(1));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->titleLabel()->palette().color(QPalette::WindowText), style->titleColor);
    // The bar's title is drawn in its own colour, not the desktop's button text.
    QBContactListBackControl* bar = container->backControl();
    // The label's geometry is relative to the bar, but the picture covers the whole container, so
    // the rectangle is shifted by the bar's position in it.
    const QRect title =
        bar->titleLabel()->geometry().translated(bar->mapTo(container->view(), QPoint()));
    int inked = 0;
    for (int y = title.top(); y <= title.bottom(); ++y) {
        for (int x = title.left(); x <= title.right(); ++x) {
            // Counts pixels darker than grey level 170. Light text from the dark palette on the
            // light bar would leave next to none, while dark letters give well over the 20 asked
            // for.
            inked += qGray(image.pixel(x, y)) < 170 ? 1 : 0;
        }
    }
    EXPECT_GT(inked, 20);
}

}  // namespace
