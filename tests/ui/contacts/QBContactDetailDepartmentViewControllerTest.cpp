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
#include "ui/contacts/QBContactCreateChatContainerViewController.h"
#include "ui/contacts/QBContactDetailDepartmentViewController.h"
#include "ui/contacts/QBContactDirectoryTestWorld.h"
#include "ui/contacts/QBCreateChatSelection.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBSheet.h"

namespace {

using DepartmentPage = QBContactDetailDepartmentViewController;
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
        resetStack(QJsonObject{{"directory", directory()}});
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

    // What the service's directory holds.
    virtual QJsonObject directory() const { return designDirectory(); }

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
        page = std::make_unique<DepartmentPage>(env);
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
    void openCounting(int* made, const QString& branchId = kDesign,
                      const QStringList& operatorDomains = {}) {
        QBContactListEnvironment env = world->environment();
        env.groupOperations = [made] {
            ++*made;
            return std::shared_ptr<QBIMGroupOperations>();
        };
        env.operatorDomains = operatorDomains;
        page = std::make_unique<DepartmentPage>(env);
        QBBranchInfo design;
        design.setBranchId(branchId);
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
    std::unique_ptr<DepartmentPage> page;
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
    EXPECT_EQ(confirm->text(), QBLocalized(DepartmentPage::kConfirmKey));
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
    EXPECT_EQ(failed->text(), QBLocalized(DepartmentPage::kFailKey));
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
    EXPECT_EQ(denied->text(), QBLocalized(DepartmentPage::kDeniedKey));
    QBSheet::answer(denied, 0);
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(QBContactDetailDepartmentViewControllerTest,
       WhileTheRequestRunsTheButtonIsOffAndMakesNoOther) {
    QBIMTestEngine* engine = startEngine(QStringLiteral("me-desk"), {kMe});
    ASSERT_NE(engine, nullptr);
    open(engine);
    // The service answers late, and with a refusal (so no group is left to join).
    addBehavior(QJsonObject{{"path", "chat/create_group"},
                            {"mode", "code"},
                            {"code", 9},
                            {"error", "slow refusal"},
                            {"seconds", 3},
                            {"once", true}});
    QTest::mouseClick(page->groupChatButton(), Qt::LeftButton);
    QMessageBox* confirm = sheet();
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(QBSheet::answer(confirm, 0));
    EXPECT_FALSE(page->groupChatButton()->isEnabled());
    // A second press, or a second confirmation already on its way, makes nothing more.
    QTest::mouseClick(page->groupChatButton(), Qt::LeftButton);
    page->createGroupConversation();
    EXPECT_EQ(QBSheet::sheetOn(page->view()), nullptr);
    ASSERT_TRUE(
        eventually([&] { return requests(QStringLiteral("chat/create_group")).size() == 1; }));
    EXPECT_FALSE(page->groupChatButton()->isEnabled());
    QMessageBox* failed = sheet();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->informativeText(), QStringLiteral("slow refusal"));
    QBSheet::answer(failed, 0);
    EXPECT_TRUE(page->groupChatButton()->isEnabled());
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(requests(QStringLiteral("chat/create_group")).size(), 1);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(QBContactDetailDepartmentViewControllerTest, PeopleOutsideTheOperatorNeedTheExternalRight) {
    // Group and send, not external.
    world->contacts.account->setPermission(std::make_shared<QBPermissionService>(
        QJsonObject{{"group", true}, {"send", true}, {"external", false}}));
    const struct {
        const char* name;
        QStringList operatorDomains;
        QString said;
        int made;
    } cases[] = {
        {"another company's people",
         {QStringLiteral("example.com")},
         QBLocalized(QStringLiteral("PM_Login_CantContactOtherCompanyMembers")),
         0},
        {"the operator's own people",
         {QStringLiteral("demo.example.com")},
         QBLocalized(DepartmentPage::kFailKey),
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int made = 0;
        openCounting(&made, kDesign, c.operatorDomains);
        page->createGroupConversation();
        QMessageBox* said = sheet();
        ASSERT_NE(said, nullptr);
        EXPECT_EQ(said->text(), c.said);
        QBSheet::answer(said, 0);
        EXPECT_EQ(made, c.made);
        EXPECT_TRUE(page->groupChatButton()->isEnabled());
        EXPECT_TRUE(opened.isEmpty());
    }
}

// A directory with a department of 499 people besides the user, and one of 500.
class QBContactDetailDepartmentLimitTest : public QBContactDetailDepartmentViewControllerTest {
protected:
    static inline const QString kFull = QStringLiteral("71");
    static inline const QString kOver = QStringLiteral("72");

    QJsonObject directory() const override {
        QJsonObject company = designDirectory();
        QJsonArray deps = company["deps"].toArray();
        QJsonArray users = company["users"].toArray();
        QJsonArray rels = company["rels"].toArray();
        const struct {
            QString id;
            int people;
        } branches[] = {{kFull, QBCreateChatSelection::kMaxSelectCount},
                        {kOver, QBCreateChatSelection::kMaxSelectCount + 1}};
        for (const auto& branch : branches) {
            deps.append(QJsonObject{{"i", branch.id},
                                    {"n", QStringLiteral("部门 %1").arg(branch.id)},
                                    {"p", "0"},
                                    {"s", 2},
                                    {"cnt", branch.people + 1},
                                    {"sub", 0}});
            rels.append(QJsonObject{{"b", branch.id}, {"u", kMe}, {"l", true}});
            for (int n = 0; n < branch.people; ++n) {
                const QString email =
                    QStringLiteral("p%1-%2@demo.example.com").arg(branch.id).arg(n);
                users.append(user(email, QStringLiteral("同事 %1").arg(n)));
                rels.append(QJsonObject{{"b", branch.id}, {"u", email}, {"l", true}});
            }
        }
        company["deps"] = deps;
        company["users"] = users;
        company["rels"] = rels;
        return company;
    }
};

TEST_F(QBContactDetailDepartmentLimitTest, AtMostTheCreateChatLimitWithItsMessage) {
    const struct {
        const char* name;
        QString branchId;
        QString informative;
        int made;
    } cases[] = {
        {"499 besides the user", kFull, QString(), 1},
        {"500 besides the user", kOver,
         QBLocalized(QBContactCreateChatContainerViewController::kLimitKey), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int made = 0;
        openCounting(&made, c.branchId);
        page->createGroupConversation();
        QMessageBox* said = sheet();
        ASSERT_NE(said, nullptr);
        if (c.made == 0) {
            // As the create-chat window says it (without a headline, the sheet's text).
            EXPECT_EQ(said->text(), c.informative);
        } else {
            // Past the check: the operations asked for (here they make nothing).
            EXPECT_EQ(said->text(), QBLocalized(DepartmentPage::kFailKey));
        }
        QBSheet::answer(said, 0);
        EXPECT_EQ(made, c.made);
    }
}

}  // namespace
