#pragma once

// Bob's group on the local service (QBChatViewTestWorld: engine a holds alice and carol,
// engine b holds bob): bob makes it with alice and carol, who both join on engine a; the service
// then describes it as the test wants (alice an administrator, others added or invited) and
// bob's engine takes that description. The group windows open over `host`.

#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>

#include <memory>

#include "contacts/QBContactCacheManager.h"
#include "contacts/QBContactsSetup.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMGroupOperations.h"
#include "im/QBIMTopicManager.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMGroupModel.h"
#include "ui/chat/QBChatViewTestWorld.h"
#include "ui/groups/GroupMembersViewController.h"

class QBBobsGroupTestWorld : public QBChatViewTestWorld {
protected:
    using GroupPtr = std::shared_ptr<QBIMGroupModel>;

    void SetUp() override {
        // The contact caches are the process's: no case sees the contacts an earlier one made.
        QBContactCacheManager::shared().setCaches({});
        QBChatViewTestWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        QBContactsSetup::installAvatarProvider();
        host = std::make_unique<QWidget>();
        host->resize(640, 480);
        host->show();
    }

    void TearDown() override {
        clearBehaviors();
        host.reset();
        QBChatViewTestWorld::TearDown();
    }

    static std::shared_ptr<QBIMGroupOperations> ops(QBIMTestEngine* engine, const QString& email) {
        const auto data = engine->data(email);
        return QBIMGroupOperations::initWithAccount(data->account(), *data, *engine->topics);
    }

    // The group as that engine's account keeps it.
    GroupPtr kept(QBIMTestEngine* engine, const QString& email) const {
        return engine->data(email)->groupMgr()->getGroupWithGroupId(groupId);
    }

    // Makes the group; the service then lists bob, alice (an administrator), carol and
    // otherMembers as members and invited as invited.
    void makeGroup(const QJsonArray& otherMembers = {}, const QJsonArray& invited = {}) {
        const auto o = outcome<GroupPtr>();
        ops(b, kBob)->createGroupWithGroupName(
            QStringLiteral("项目组"),
            {QBContactModel::contactWithEmail(kAlice, QString()),
             QBContactModel::contactWithEmail(kCarol, QString())},
            ok(o), fail(o));
        ASSERT_TRUE(done(o)) << o->error.text().toStdString();
        ASSERT_TRUE(o->value);
        groupId = o->value->groupId();
        ASSERT_TRUE(eventually([&] {
            const GroupPtr alices = kept(a, kAlice);
            const GroupPtr carols = kept(a, kCarol);
            return alices && carols && a->topics->topics().contains(alices->sysTopic()) &&
                   a->topics->topics().contains(alices->topic());
        }));
        QJsonArray members{kBob, QJsonObject{{"email", kAlice}, {"is_admin", true}}, kCarol};
        for (const auto& member : otherMembers) {
            members.append(member);
        }
        QJsonObject description{{"members", members}};
        if (!invited.isEmpty()) {
            description.insert(QStringLiteral("invite"), invited);
        }
        seedStack(QJsonObject{{"groups", QJsonObject{{groupId, description}}}});
        refreshBobsGroup();
    }

    void refreshBobsGroup() {
        const auto o = outcome<GroupPtr>();
        b->data(kBob)->groupMgr()->updateGroupInfoWithGroupId(groupId, true, ok(o), fail(o));
        ASSERT_TRUE(done(o)) << o->error.text().toStdString();
    }

    // Bob's account with group operations on his engine's topics.
    GroupMembersViewController::Environment environment() { return environment(b, kBob); }

    // That engine account's IM data with group operations on the engine's topics.
    static GroupMembersViewController::Environment environment(QBIMTestEngine* engine,
                                                               const QString& email) {
        GroupMembersViewController::Environment environment;
        environment.data = engine->data(email);
        const auto data = environment.data;
        environment.groupOperations = [engine, data] {
            return std::make_shared<QBIMGroupOperations>(data->account(), *data, *engine->topics);
        };
        return environment;
    }

    QString groupId;
    std::unique_ptr<QWidget> host;
};
