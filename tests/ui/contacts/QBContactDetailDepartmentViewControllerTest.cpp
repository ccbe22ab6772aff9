#include <gtest/gtest.h>

#include <QJsonArray>
#include <QMessageBox>
#include <QTest>
#include <QThreadPool>

#include "contacts/QBContactsSetup.h"
#include "foundation/QBLocalization.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMGroupOperations.h"
#include "im/QBIMNotifications.h"
#include "im/QBIMServiceFixture.h"
#include "model/accounts/QBAccount.h"
#include "model/accounts/QBPermissionService.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "support/QBTestSupport.h"
#include "ui/contacts/QBContactDetailDepartmentViewController.h"
#include "ui/contacts/QBContactDirectoryTestWorld.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBSheet.h"

namespace {

using Page = QBContactDetailDepartmentViewController;
using World = QBContactDirectoryTestWorld;

const QString kMe = World::kMe;
const QString kAmy = QStringLiteral("amy@demo.example.com");
const QString kBo = QStringLiteral("bo@demo.example.com");
const QString kCy = QStringLiteral("cy@demo.example.com");
const QString kDesign = QStringLiteral("9");
const QString kVisual = QStringLiteral("91");
const QString kDesignName = QStringLiteral("设计部");

QJsonObject user(const QString& email, const QString& name) {
    return QJsonObject{
        {"e", email}, {"n", name},         {"s", false},         {"ss", 1},
        {"tt", 0},    {"a", QJsonValue()}, {"mp", QJsonArray{}}, {"wp", QJsonArray{}}};
}

// A design department with a visual team below it. The user and amy belong to the department
// itself; amy is in the visual team as well, with bo and cy.
QJsonObject designDirectory() {
    return QJsonObject{
        {"name", "Quill Design"},
        {"ts", 1760000000},
        {"deps",
         QJsonArray{
             QJsonObject{
                 {"i", kDesign}, {"n", kDesignName}, {"p", "0"}, {"s", 1}, {"cnt", 4}, {"sub", 1}},
             QJsonObject{{"i", kVisual},
                         {"n", "视觉组"},
                         {"p", kDesign},
                         {"s", 1},
                         {"cnt", 3},
                         {"sub", 0}}}},
        {"users", QJsonArray{user(kMe, "我"), user(kAmy, "Amy"), user(kBo, "薄"), user(kCy, "Cy")}},
        {"rels", QJsonArray{QJsonObject{{"b", kDesign}, {"u", kMe}, {"l", true}},
                            QJsonObject{{"b", kDesign}, {"u", kAmy}, {"l", true}},
                            QJsonObject{{"b", kVisual}, {"u", kAmy}, {"l", false}},
                            QJsonObject{{"b", kVisual}, {"u", kBo}, {"l", true}},
                            QJsonObject{{"b", kVisual}, {"u", kCy}, {"l", true}}}},
    };
}

class QBContactDetailDepartmentViewControllerTest : public QBIMServiceFixture {
protected:
    void SetUp() override {
        QBIMServiceFixture::SetUp();
        QBContactsSetup::installAvatarProvider();
        resetStack(QJsonObject{{"directory", designDirectory()}});
        world = std::make_unique<World>(api.get());
        // The directory, synced from the service and built into the world's tree.
        QBContactListEnvironment env = world->environment();
        bool synced = false;
        env.synchronizeDirectory([&synced] { synced = true; }, [](const QBError&) {});
        ASSERT_TRUE(eventually([&] { return synced; }));
        world->tree.setAccount(world->contacts.account);
        bool built = false;
        world->tree.asyncFetchData([&built](auto) { built = true; });
        ASSERT_TRUE(eventually([&] { return built; }));
        observer = world->center.addObserver(
            QBIMNotifications::kCreateConversation, nullptr, [this](const QBNotification& note) {
                opened.append(note.object.value<std::shared_ptr<QBIMConversationModel>>());
            });
    }

    void TearDown() override {
        world->center.removeObserver(observer);
        page.reset();
        QThreadPool::globalInstance()->waitForDone();
        world.reset();
        QBIMServiceFixture::TearDown();
    }

    // The page of the design department, over the user's own IM engine.
    void open(QBIMTestEngine* engine) {
        QBContactListEnvironment env = world->environment();
        if (engine != nullptr) {
            const auto data = engine->data(kMe);
            env.groupOperations = [data, engine] {
                return QBIMGroupOperations::initWithAccount(data->account(), *data,
                                                            *engine->topics);
            };
            env.search.conversationManager = [data] { return data->conversationMgr(); };
        }
        page = std::make_unique<Page>(env);
        QBBranchInfo design;
        design.setBranchId(kDesign);
        design.setName(kDesignName);
        design.setParentId(QBBranchInfo::kTopLevelParentId);
        design.setEmplyoeesCnt(4);
        page->setupWithBranch(design);
        page->view()->resize(420, 560);
        page->view()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page->view()));
    }

    // The page over operations that only count how often they were asked for.
    void openCounting(int* made) {
        QBContactListEnvironment env = world->environment();
        env.groupOperations = [made] {
            ++*made;
            return std::shared_ptr<QBIMGroupOperations>();
        };
        page = std::make_unique<Page>(env);
        QBBranchInfo design;
        design.setBranchId(kDesign);
        design.setName(kDesignName);
        page->setupWithBranch(design);
        page->view()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page->view()));
    }

    QMessageBox* sheet() {
        QMessageBox* box = nullptr;
        QBTest::waitUntil([&] { return (box = QBSheet::sheetOn(page->view())) != nullptr; });
        return box;
    }

    QJsonObject serviceGroup(const QString& id) {
        return stack->control(QStringLiteral("state"), {}, false)[QStringLiteral("state")]
            .toObject()[QStringLiteral("groups")]
            .toObject()[id]
            .toObject();
    }

    static QStringList addresses(const QJsonArray& people) {
        QStringList list;
        for (const auto& person : people) {
            list.append(person.toObject()[QStringLiteral("email")].toString());
        }
        list.sort();
        return list;
    }

    std::unique_ptr<World> world;
    std::unique_ptr<Page> page;
    QList<std::shared_ptr<QBIMConversationModel>> opened;
    QBNotificationCenter::Token observer = 0;
};

TEST_F(QBContactDetailDepartmentViewControllerTest, MembersAreEveryoneBelowOnceWithoutTheUser) {
    open(nullptr);
    QStringList members;
    for (const auto& contact : page->groupMembers()) {
        members.append(contact->account());
    }
    // The department's own people first, then those below it; amy, linked twice, once.
    EXPECT_EQ(members, (QStringList{kAmy, kBo, kCy}));
}

TEST_F(QBContactDetailDepartmentViewControllerTest, CancelSendsNothing) {
    int made = 0;
    openCounting(&made);
    QTest::mouseClick(page->groupChatButton(), Qt::LeftButton);
    QMessageBox* confirm = sheet();
    ASSERT_NE(confirm, nullptr);
    // A question without a headline shows as the sheet's text.
    EXPECT_EQ(confirm->text(), QBLocalized(Page::kConfirmKey));
    ASSERT_TRUE(QBSheet::answer(confirm, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(QBContactDetailDepartmentViewControllerTest,
       ConfirmedCreatesTheGroupOnTheServiceAndOpensIt) {
    QBIMTestEngine* engine = startEngine(QStringLiteral("me-desk"), {kMe});
    ASSERT_NE(engine, nullptr);
    open(engine);
    QTest::mouseClick(page->groupChatButton(), Qt::LeftButton);
    QMessageBox* confirm = sheet();
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(QBSheet::answer(confirm, 0));
    ASSERT_TRUE(eventually([&] { return !opened.isEmpty(); }));
    ASSERT_EQ(opened.size(), 1);
    const auto conversation = opened.first();
    ASSERT_NE(conversation, nullptr);
    const QJsonObject group = serviceGroup(conversation->peerId());
    ASSERT_FALSE(group.isEmpty()) << conversation->peerId().toStdString();
    EXPECT_EQ(group[QStringLiteral("name")].toString(), kDesignName);
    EXPECT_EQ(addresses(group[QStringLiteral("members")].toArray()), QStringList{kMe});
    EXPECT_EQ(addresses(group[QStringLiteral("invite")].toArray()), (QStringList{kAmy, kBo, kCy}));
    // Told once.
    QCoreApplication::processEvents();
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(QBContactDetailDepartmentViewControllerTest, AFailureShowsTheServersText) {
    QBIMTestEngine* engine = startEngine(QStringLiteral("me-desk"), {kMe});
    ASSERT_NE(engine, nullptr);
    addBehavior(QJsonObject{
        {"path", "chat/create_group"}, {"mode", "code"}, {"code", 9}, {"error", "群 太多 & <b>"}});
    open(engine);
    page->createGroupConversation();
    QMessageBox* failed = sheet();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->text(), QBLocalized(Page::kFailKey));
    EXPECT_EQ(failed->informativeText(), QStringLiteral("群 太多 & <b>"));
    EXPECT_EQ(failed->textFormat(), Qt::PlainText);
    QBSheet::answer(failed, 0);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(QBContactDetailDepartmentViewControllerTest, WithoutTheGroupPermissionNothingIsSent) {
    // A permission record that grants sending only.
    world->contacts.account->setPermission(
        std::make_shared<QBPermissionService>(QJsonObject{{QStringLiteral("send"), true}}));
    int made = 0;
    openCounting(&made);
    page->createGroupConversation();
    QMessageBox* denied = sheet();
    ASSERT_NE(denied, nullptr);
    EXPECT_EQ(denied->text(), QBLocalized(Page::kDeniedKey));
    QBSheet::answer(denied, 0);
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(opened.isEmpty());
}

}  // namespace
