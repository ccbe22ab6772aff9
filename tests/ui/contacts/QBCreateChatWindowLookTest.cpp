// The create-chat window over the seeded demo company: how it looks with 0, 3 and 499 people
// picked in both palettes at the opening size and a large one; the picker showing the tree the
// contacts tab built without building it again; and, over a directory of 100,000 people, that it
// opens and judges a tick of a 20,000-person branch by its count (the contacts benchmark times
// both).

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QThreadPool>

#include <memory>
#include <optional>

#include "contacts/QBContactsSetup.h"
#include "contacts/QBEnterpriseAddressManager.h"
#include "model/contacts/QBBranchEmplyoeeInfo.h"
#include "model/contacts/QBBranchInfo.h"
#include "model/contacts/QBContactModel.h"
#include "model/contacts/QBContatctEnterpriseAddressNodeModel.h"
#include "server/QBStackFixture.h"
#include "support/QBCjkFontScope.h"
#include "support/QBTestSupport.h"
#include "ui/contacts/QBContactCreateChatContainerViewController.h"
#include "ui/contacts/QBContactDirectoryTestWorld.h"
#include "ui/contacts/QBContactListContainerViewController.h"
#include "ui/contacts/QBContactListEnterpriseAddressViewController.h"
#include "ui/contacts/QBContactSelectedViewController.h"
#include "ui/contacts/QBCreateChatWindow.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBSheet.h"
#include "ui/kit/QBThemeManager.h"

namespace {

using Content = QBContactCreateChatContainerViewController;
using Page = QBContactListEnterpriseAddressViewController;
using Node = Page::Node;
using Nodes = Page::Nodes;
using Contact = std::shared_ptr<QBContactModel>;
using World = QBContactDirectoryTestWorld;

// People with names of several scripts and lengths, as a panel shows them.
QList<Contact> people(int count) {
    // Names repeat after five people. From the sixth on the index is added to tell them apart, so
    // person 7 is the third name with a 7 at its end.
    static const QStringList names{QStringLiteral("欧阳娜娜"), QStringLiteral("Ann Example"),
                                   QStringLiteral("司马相如 Sima Xiangru (Marketing)"),
                                   QStringLiteral("李四"), QStringLiteral("Zoë Ångström")};
    QList<Contact> out;
    for (int n = 0; n < count; ++n) {
        auto contact = QBContactModel::contactWithEmail(
            QStringLiteral("pick%1@demo.example.com").arg(n), QString());
        contact->setEnterpriseUserName(names.at(n % names.size()) +
                                       (n < names.size() ? QString() : QString::number(n)));
        out.append(contact);
    }
    return out;
}

QBCreateChatRequest newGroupWith(QList<Contact> contacts) {
    QBCreateChatRequest request;
    request.contacts = std::move(contacts);
    return request;
}

// The window and the tab's page get their environments from the same world, which is how a tree
// built by one can show up in the other.
class QBCreateChatWindowLookTest : public QBStackFixture {
protected:
    // The order matters: the base fixture comes first, the stack is then reset with the demo
    // directory, and only after that is the world built on the api pointer.
    void SetUp() override {
        QBStackFixture::SetUp();
        QBContactsSetup::installAvatarProvider();
        resetStack(QJsonObject{{"directory", World::demoDirectory()}});
        world = std::make_unique<World>(api.get());
    }

    // Takes things down in reverse order of use. The window and the page go first, then pool tasks
    // and posted events are drained while the world they may refer to still exists, and the base
    // fixture goes last because the world was given its api. Deleting the window is harmless in a
    // test that made none, as the pointer is then null.
    void TearDown() override {
        delete window.data();
        tabPage.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        world.reset();
        QBStackFixture::TearDown();
    }

    QBCreateChatEnvironment environment() {
        QBCreateChatEnvironment env;
        env.contacts = world->environment();
        env.networkReachable = [] { return true; };
        env.operatorDomains = {QStringLiteral("demo.example.com")};
        return env;
    }

    // The contacts tab's directory page, loaded (the first load syncs the directory).
    void buildTreeAsTheContactsTabDoes() {
        // Shown at a real size and then awaited until the tree has nodes, so later steps can rely
        // on a filled directory.
        tabPage = std::make_unique<Page>(world->environment());
        tabPage->view()->resize(300, 500);
        tabPage->view()->show();
        ASSERT_TRUE(
            QBTest::waitUntil([this] { return !tabPage->datas().isEmpty(); }, World::kDeadline));
    }

    // The request is given before the window is shown, so the first picture already has the picked
    // people. Waiting for exposure is enough here, since these tests need the window drawn but not
    // focused.
    void open(const QBCreateChatRequest& request, QSize size = {600, 500}) {
        window = new QBCreateChatWindow(environment());
        window->setupWithRequest(request);
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    Content* content() { return window->contentViewController(); }
    // The picker's own page, a different object from tabPage; the tests compare what the two show.
    Page* pickerDirectory() {
        return content()->contactListContainer()->enterpriseAddressViewController();
    }

    std::unique_ptr<World> world;
    std::unique_ptr<Page> tabPage;
    // A QPointer clears itself when the window is destroyed, so TearDown cannot delete it twice.
    QPointer<QBCreateChatWindow> window;
};

// The table fills this by position, so a new field belongs at the end, with a default.
struct Look {
    const char* name = "";
    int picks = 0;
    bool dark = false;
    QSize size;
    // Under the Chinese string tables and a CJK font, as a Chinese desktop shows it.
    bool chinese = false;
};

// Adds the parameter to the shared fixture, so the plain tests below can use the same fixture
// without one.
class QBCreateChatWindowLooks : public QBCreateChatWindowLookTest,
                                public ::testing::WithParamInterface<Look> {};

TEST_P(QBCreateChatWindowLooks, KeepsItsLayoutAndColours) {
    const Look& look = GetParam();
    // Left empty unless the case is Chinese. When filled, they last to the end of the test, so the
    // window is built, drawn and measured under the same language and font.
    std::optional<QBTest::LanguageScope> language;
    std::optional<QBTest::CjkFontScope> font;
    if (look.chinese) {
        language.emplace(QStringLiteral("zh_CN"));
        font.emplace();
    }
    // The palette belongs to the whole application, so it is kept here and put back to stop a dark
    // case from colouring the tests after it.
    const QPalette saved = QApplication::palette();
    if (look.dark) {
        // Set before the page and the window are created, so both are built under the dark
        // desktop.
        QApplication::setPalette(QBTest::darkDesktopPalette());
    }
    buildTreeAsTheContactsTabDoes();
    open(newGroupWith(people(look.picks)), look.size);
    // A branch opened, to show people beside the picked ones.
    Page* directory = pickerDirectory();
    ASSERT_TRUE(QBTest::waitUntil([&] { return !directory->datas().isEmpty(); }, World::kDeadline));
    // A negative row means the branch is not on show; the tree then stays closed and the layout
    // checks run all the same.
    const int rnd = directory->outline().rowOfBranch(QStringLiteral("2"));
    if (rnd >= 0) {
        directory->toggleBranchAtRow(rnd);
    }
    QCoreApplication::processEvents();
    // Taken while the case's palette is still in force; the colour checks below read this image,
    // not the live window.
    const QImage image = window->grab().toImage();
    QBTest::saveSnapshot(window,
                         QStringLiteral("create-chat-%1")
                             .arg(QString::fromLatin1(QBTest::testNameFrom(look.name).c_str())));
    QApplication::setPalette(saved);

    const auto style = QBThemeManager::sharedManager().currentTheme()->contactListStyle();
    QWidget* root = content()->view();
    // The two halves split the window; the buttons sit at the bottom right, confirm first.
    QWidget* picker = content()->contactListContainer()->view();
    QWidget* panel = content()->contactSelected()->view();
    // One pixel of slack allows for an odd width, which cannot be split evenly.
    EXPECT_LE(std::abs(picker->width() - root->width() / 2), 1);
    EXPECT_EQ(picker->mapTo(root, QPoint()).y(), 40);
    EXPECT_EQ(panel->mapTo(root, QPoint()).y(), 40);
    QWidget* cancel = content()->cancelButton();
    QWidget* confirm = content()->confirmButton();
    EXPECT_EQ(cancel->size(), QSize(80, 30));
    EXPECT_EQ(confirm->size(), QSize(80, 30));
    // Both buttons are mapped to the root view, so their edges can be compared whatever their
    // parents are.
    const QRect cancelRect(cancel->mapTo(root, QPoint()), cancel->size());
    const QRect confirmRect(confirm->mapTo(root, QPoint()), confirm->size());
    // QRect::right is the last pixel inside, hence the extra 1. In a root of 600 by 500, Cancel
    // covers x 500 to 579, and 600 - 579 - 1 = 20; Confirm covers 400 to 479, which leaves 20
    // between them. Cancel covers y 460 to 489, with 10 below it, and the panel, starting at 40,
    // must be 410 high to end 10 above the buttons.
    EXPECT_EQ(root->width() - cancelRect.right() - 1, 20);
    EXPECT_EQ(root->height() - cancelRect.bottom() - 1, 10);
    EXPECT_EQ(cancelRect.left() - confirmRect.right() - 1, 20);
    EXPECT_EQ(confirmRect.top(), cancelRect.top());
    EXPECT_EQ(panel->mapTo(root, QPoint()).y() + panel->height() + 10, cancelRect.top());
    // The theme's page colour, whatever the desktop's palette.
    EXPECT_EQ(QColor(image.pixel(root->width() - 4, root->height() - 4)), style->backgroundColor);
    if (look.picks == 0) {
        // The empty panel.
        EXPECT_EQ(QColor(image.pixel(root->width() * 3 / 4, root->height() / 2)),
                  style->backgroundColor);
    }
    // Confirm is on while somebody is picked.
    EXPECT_EQ(confirm->isEnabled(), look.picks > 0);
}

// 499 is the most people a pick may reach, so it fills the panel as far as clicks can. The names
// become both test names and snapshot names, so they must stay distinct.
INSTANTIATE_TEST_SUITE_P(Cases, QBCreateChatWindowLooks,
                         ::testing::Values(Look{"light 0 small", 0, false, {600, 500}},
                                           Look{"light 3 small", 3, false, {600, 500}},
                                           Look{"light 499 small", 499, false, {600, 500}},
                                           Look{"dark 0 small", 0, true, {600, 500}},
                                           Look{"dark 3 small", 3, true, {600, 500}},
                                           Look{"dark 499 small", 499, true, {600, 500}},
                                           Look{"light 3 large", 3, false, {1100, 760}},
                                           Look{"dark 499 large", 499, true, {1100, 760}},
                                           Look{
                                               "chinese light 3 small", 3, false, {600, 500}, true},
                                           Look{"chinese dark 3 small", 3, true, {600, 500}, true}),
                         [](const auto& info) { return QBTest::testNameFrom(info.param.name); });

// The picker shows the tree the contacts tab built, at once: no second build.
TEST_F(QBCreateChatWindowLookTest, ThePickerShowsTheTreeTheContactsTabBuilt) {
    buildTreeAsTheContactsTabDoes();
    // Keeps hold of the very nodes the tab built, to compare them with the picker's by identity.
    const Nodes built = tabPage->datas();
    window = new QBCreateChatWindow(environment());
    window->setupWithRequest(QBCreateChatRequest{});
    // Before any event is handled.
    Page* directory = pickerDirectory();
    ASSERT_EQ(directory->datas().size(), built.size());
    // Compares pointers: an equal tree built a second time would have other node objects and fail
    // here.
    EXPECT_EQ(directory->datas().first().get(), built.first().get());
    EXPECT_FALSE(directory->isIndicatorShown());
    // The one sync is the tab page's first load; a window that loaded the directory for itself
    // would make it two.
    EXPECT_EQ(world->syncs, 1);
}

// ---- 100,000 people -----------------------------------------------------------------------

constexpr int kPeople = 100000;
constexpr int kRoots = 20;
// 20 regions of 39 make 780 sub-branches: the big one and 779 that share the other 80,000 people.
constexpr int kSubBranches = 39;
constexpr int kBigBranch = 20000;
const QString kBigBranchId = QStringLiteral("b1000");

Node makeBranch(const QString& id, const QString& name, const QString& parentId, qint64 sortId) {
    QBBranchInfo info;
    info.setBranchId(id);
    info.setName(name);
    info.setParentId(parentId);
    info.setSortId(sortId);
    return QBContatctEnterpriseAddressNodeModel::branchNode(std::move(info));
}

// `next` is shared by all calls, so numbering runs on from branch to branch and no address
// repeats: the big branch gets user000000 to user019999, and the branch after it starts at
// user020000.
void addPeople(const Node& branch, int count, int& next) {
    const QString branchId = branch->branchInfo()->branchId();
    for (int k = 0; k < count; ++k, ++next) {
        auto contact = std::make_shared<QBContactModel>();
        contact->setAccount(
            QStringLiteral("user%1@corp.example.com").arg(next, 6, 10, QLatin1Char('0')));
        contact->setEnterpriseUserName(QStringLiteral("员工 %1").arg(next));
        contact->setIsCompanyUser(true);
        QBBranchEmplyoeeInfo link;
        link.setBranch_id(branchId);
        // Has to read the account before the contact is moved into the node below.
        link.setEmail(contact->account());
        branch->nodes()->append(QBContatctEnterpriseAddressNodeModel::employeeNode(
            std::move(link), std::move(contact), branchId));
    }
}

// 20 top-level branches of 39 sub-branches; the first sub-branch holds 20,000 people.
Nodes bigDirectory() {
    Nodes roots;
    int next = 0;
    // Holds shared pointers to sub-branches that already hang in the tree, so filling them later
    // fills the tree.
    std::vector<Node> rest;
    for (int r = 0; r < kRoots; ++r) {
        Node root = makeBranch(QStringLiteral("b%1").arg(r + 1), QStringLiteral("区域 %1").arg(r),
                               QBBranchInfo::kTopLevelParentId, r);
        for (int s = 0; s < kSubBranches; ++s) {
            // The big branch takes b1000. The rest run from b1002 to b2939, with a step of 100 per
            // region, which is wider than its 39 sub-branches, so ids cannot meet each other or
            // the regions' b1 to b20.
            const QString id =
                r == 0 && s == 0 ? kBigBranchId : QStringLiteral("b%1").arg(1001 + r * 100 + s);
            Node sub = makeBranch(id, QStringLiteral("部门 %1-%2").arg(r).arg(s),
                                  root->branchInfo()->branchId(), s);
            if (id == kBigBranchId) {
                addPeople(sub, kBigBranch, next);
            } else {
                rest.push_back(sub);
            }
            root->nodes()->append(sub);
        }
        roots.append(root);
    }
    // Whole division: 80,000 / 779 gives 102 people each. That makes 79,458, so the directory
    // holds 99,458 in all, a little under the round figure.
    const int each = (kPeople - next) / static_cast<int>(rest.size());
    for (const Node& sub : rest) {
        addPeople(sub, each, next);
    }
    return roots;
}

TEST_F(QBCreateChatWindowLookTest, OpensOverAWarmTreeOf100kAndJudgesABigBranchByItsCount) {
    const Nodes roots = bigDirectory();
    // The tree as a build of the contacts tab left it.
    world->tree.setAccount(world->contacts.account);
    // Puts the nodes straight into the shared tree, so the test needs no server directory of this
    // size.
    world->tree.setDatas(roots);

    window = new QBCreateChatWindow(environment());
    // 300 people picked from the start leave 199 places, too few for the big branch and enough for
    // a small one.
    window->setupWithRequest(newGroupWith(people(300)));
    window->resize(600, 500);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
    Page* directory = pickerDirectory();
    // Checked without waiting for a load: the picker has to have taken over the tree that was
    // already there.
    ASSERT_EQ(directory->datas().size(), kRoots);

    // Open the first region, then tick its big branch: refused from the count.
    directory->toggleBranchAtRow(0);
    // Found by its id, so the test does not depend on where the branch stands among its siblings.
    Node big;
    for (const Node& child : *roots.first()->nodes()) {
        if (QBDirectoryOutline::branchId(child) == kBigBranchId) {
            big = child;
        }
    }
    ASSERT_TRUE(big);
    directory->clickBranchMark(big);
    // A sheet on the window is the sign of the refusal. It has to be answered, because the last
    // check of this test expects none to be open.
    QMessageBox* sheet = QBSheet::sheetOn(window);
    ASSERT_NE(sheet, nullptr);
    QBSheet::answer(sheet, 0);
    EXPECT_EQ(content()->selection().count(), 300);

    // A branch of about a hundred people fits.
    const Node small = roots.at(1)->nodes()->first();
    const int smallPeople = directory->outline().peopleUnder(small);
    ASSERT_GT(smallPeople, 0);
    // Makes sure the example really fits before it is clicked: 300 + 102 = 402. The picked people
    // have addresses in another domain, so nobody is counted twice and the total must rise by the
    // whole branch.
    ASSERT_LE(300 + smallPeople, 499);
    directory->clickBranchMark(small);
    EXPECT_EQ(content()->selection().count(), 300 + smallPeople);
    EXPECT_EQ(QBSheet::sheetOn(window), nullptr);
    // How fast it opens and refuses is measured by the contacts benchmark.
}

}  // namespace
