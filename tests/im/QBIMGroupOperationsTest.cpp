// Group changes between two IM engines in one process, against the local service (app server,
// mosquitto with its access rules, chat recorder): engine a holds alice (who creates the
// groups), engine b holds bob, carol and dave. Each change is checked on both sides: kept
// group, topics, conversation and tips line.

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>

#include <spdlog/sinks/ringbuffer_sink.h>

#include <map>

#include "contacts/QBContactManager.h"
#include "foundation/QBBoundedName.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "foundation/QBUDID.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMAccountDataPool.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMGroupCommandHandler.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMGroupOperations.h"
#include "im/QBIMMessageSender.h"
#include "im/QBIMSendPermission.h"
#include "im/QBIMServiceFixture.h"
#include "im/QBIMSysCommandHandle.h"
#include "im/QBIMTestNames.h"
#include "im/QBIMTopicManager.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMCommandModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMMessageModel.h"
#include "support/QBIMTestEngine.h"
#include "support/QBMqttTestPeer.h"
#include "support/QBTestSupport.h"

namespace {

using namespace std::chrono_literals;
using GroupPtr = QBIMGroupOperations::GroupPtr;
using Engine = QBIMTestEngine;

const QString kDave = QStringLiteral("dave@example.com");
const QString kErin = QStringLiteral("erin@example.com");
constexpr quint64 kTipsType = 10;

class QBIMGroupOperationsTest : public QBIMServiceFixture {
protected:
    using OutcomePtr = QBIMServiceFixture::OutcomePtr<GroupPtr>;

    void SetUp() override {
        QBIMServiceFixture::SetUp();
        a = startEngine(QStringLiteral("device-a"), {kAlice});
        b = startEngine(QStringLiteral("device-b"), {kBob, kCarol, kDave});
        ASSERT_TRUE(a && b);
    }

    static OutcomePtr outcome() { return QBIMServiceFixture::outcome<GroupPtr>(); }

    static std::shared_ptr<QBIMGroupOperations> ops(Engine& engine, const QString& email) {
        const auto data = engine.data(email);
        return QBIMGroupOperations::initWithAccount(data->account(), *data, *engine.topics);
    }
    static GroupPtr kept(Engine& engine, const QString& email, const QString& groupId) {
        return engine.data(email)->groupMgr()->getGroupWithGroupId(groupId);
    }
    static bool subscribed(Engine& engine, const GroupPtr& group) {
        return engine.topics->topics().contains(group->topic()) &&
               engine.topics->topics().contains(group->sysTopic());
    }

    // Alice makes a group with bob and carol; both join at once.
    GroupPtr createGroup() {
        const auto o = outcome();
        ops(*a, kAlice)
            ->createGroupWithGroupName(QStringLiteral("项目组"),
                                       {QBContactModel::contactWithEmail(kBob, QString()),
                                        QBContactModel::contactWithEmail(kCarol, QString())},
                                       ok(o), fail(o));
        EXPECT_TRUE(done(o)) << o->error.text().toStdString();
        const GroupPtr group = o->value;
        if (!group) {
            return nullptr;
        }
        EXPECT_TRUE(eventually([&] {
            for (const QString& member : {kBob, kCarol}) {
                const GroupPtr g = kept(*b, member, group->groupId());
                if (!g || g->state() != QBIMGroupState::Normal) {
                    return false;
                }
            }
            return subscribed(*b, group);
        }));
        EXPECT_TRUE(flushB(kBob));
        EXPECT_TRUE(marker(kBob));
        return group;
    }

    // Sends a text into the group's chat from the account and returns its id.
    static QString sendToGroup(Engine& engine, const QString& email, const GroupPtr& group) {
        const auto data = engine.data(email);
        const GroupPtr own = data->groupMgr()->getGroupWithGroupId(group->groupId());
        const auto conversation = data->conversationMgr()->conversationForGroup(own ? own : group);
        const auto o = outcome();
        const auto message = data->imMessageSender()->sendText(QStringLiteral("大家好"),
                                                               conversation, ok(o), fail(o));
        EXPECT_TRUE(done(o)) << o->error.text().toStdString();
        return message ? message->messageId() : QString();
    }

    // Whether a one-to-one text from alice to email reaches engine b; everything alice sent
    // before it has been handled by then.
    bool marker(const QString& email) {
        const auto o = outcome();
        const auto message = a->sender(kAlice)->sendText(
            QStringLiteral("marker"), a->conversationWith(kAlice, email), ok(o), fail(o));
        return done(o) && message &&
               eventually([&] { return b->row(email, message->messageId()) != nullptr; });
    }

    // Once a publish of an engine is acknowledged, the broker has taken every subscription
    // the engine asked for before it.
    static bool flush(Engine& engine, const QString& email) {
        const auto o = outcome();
        engine.sender(email)->sendText(QStringLiteral("flush"),
                                       engine.conversationWith(email, kAlice), ok(o), fail(o));
        return done(o);
    }
    bool flushB(const QString& email) { return flush(*b, email); }

    // A command as a client would publish it, with a message id of its own.
    static std::shared_ptr<QBIMCommandModel> command(quint64 cmd, const QString& from,
                                                     const QString& groupId) {
        auto model = QBIMDataModel::create<QBIMCommandModel>();
        model->setMessageId(QBUDID::newUUID().toLower());
        model->setCmd(cmd);
        model->setFrom(from);
        model->setGroupId(groupId);
        return model;
    }

    // What the group page does when it opens: fetch the group with its details into the kept
    // one; that returns the server's description.
    static GroupPtr refreshGroup(Engine& engine, const QString& email, const QString& groupId) {
        const auto o = outcome();
        engine.data(email)->groupMgr()->updateGroupInfoWithGroupId(groupId, true, ok(o), fail(o));
        const auto described = outcome();
        engine.data(email)->groupApi().getGroupWithGroupId(groupId, email, true, ok(described),
                                                           fail(described));
        return done(o) && done(described) ? described->value : nullptr;
    }

    // Whether the member is banned in the group as the engine keeps it for that member.
    static bool banned(Engine& engine, const QString& member, const QString& groupId) {
        return bannedMembers(kept(engine, member, groupId)).contains(member);
    }
    static bool bobBanned(Engine& engine, const QString& groupId) {
        return banned(engine, kBob, groupId);
    }
    // The members the group marks banned, sorted.
    static QStringList bannedMembers(const GroupPtr& group) {
        QStringList list;
        for (const auto& m : group ? group->members().value_or(QList<QBIMGroupMember>())
                                   : QList<QBIMGroupMember>()) {
            if (m.isBan()) {
                list.append(m.userId());
            }
        }
        list.sort();
        return list;
    }

    // Whether the group names owner as its owner, owner and admin among its members, and no
    // other member as owner or admin.
    static bool ownedBy(const GroupPtr& group, const QString& owner) {
        const auto members = group ? group->members() : std::nullopt;
        if (!group || group->creator() != owner || !members) {
            return false;
        }
        bool listed = false;
        for (const auto& m : *members) {
            if (m.userId() == owner) {
                listed = m.isOwner() && m.isAdmin();
            } else if (m.isOwner() || m.isAdmin()) {
                return false;
            }
        }
        return listed;
    }

    // The engine's kept group as a client keeps it that missed the hand-over: alice owns it.
    static void missHandOver(Engine& engine, const QString& email, const QString& groupId) {
        const GroupPtr g = kept(engine, email, groupId);
        ASSERT_TRUE(g && g->members());
        QList<QBIMGroupMember> members = *g->members();
        for (auto& m : members) {
            m.setIsOwner(m.userId() == kAlice);
            m.setIsAdmin(m.userId() == kAlice);
        }
        g->setMembers(members);
        g->setCreator(kAlice);
        engine.data(email)->groupMgr()->insertOrUpdateGroup(g);
    }

    // The tips lines the engine's accounts wrote into the group's chat themselves.
    static QStringList tipsLines(Engine& engine, const GroupPtr& group) {
        QStringList lines;
        for (const auto& message : engine.announced) {
            if (message && message->isSender() && message->type() == kTipsType &&
                message->to() == group->groupId()) {
                lines.append(message->content());
            }
        }
        return lines;
    }

    // The engine's tips lines in the group's chat that hold the localized text of key.
    static int linesSaying(Engine& engine, const GroupPtr& group, const QString& key) {
        return static_cast<int>(tipsLinesSaying(engine, group, key).size());
    }
    static QStringList tipsLinesSaying(Engine& engine, const GroupPtr& group, const QString& key) {
        return tipsLines(engine, group).filter(QBLocalized(key));
    }

    Engine* a = nullptr;
    Engine* b = nullptr;
};

TEST_F(QBIMGroupOperationsTest, CreatingAGroupLetsEveryMemberJoinAtOnce) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);

    // The creator's side: members, owner, topics, tips line.
    const GroupPtr own = kept(*a, kAlice, group->groupId());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->state(), QBIMGroupState::Normal);
    EXPECT_EQ(own->creator(), kAlice);
    EXPECT_TRUE(subscribed(*a, own));
    EXPECT_TRUE(a->storedConversation(kAlice, group->groupId()));
    ASSERT_TRUE(eventually([&] { return tipsLines(*a, group).size() == 1; }));
    EXPECT_TRUE(tipsLines(*a, group).first().startsWith(kAlice));

    // The members' side: joined and subscribed, so the group chat flows both ways.
    const QString fromAlice = sendToGroup(*a, kAlice, group);
    EXPECT_TRUE(eventually([&] { return b->row(kBob, fromAlice) && b->row(kCarol, fromAlice); }));
    const QString fromBob = sendToGroup(*b, kBob, group);
    EXPECT_TRUE(eventually([&] { return a->row(kAlice, fromBob) != nullptr; }));
}

// A group made without a name is named after its first three members, written as a list is
// ("Bob, Carol, Dave": no space before a comma), cut to the longest default name.
TEST_F(QBIMGroupOperationsTest, ADefaultNameListsTheFirstMembersWithCommas) {
    const auto named = [](const QString& email, const QString& name) {
        auto contact = QBContactModel::contactWithEmail(email, QString());
        contact->setEnterpriseUserName(name);
        return contact;
    };
    const auto bob = named(kBob, QStringLiteral("Bob"));
    const auto carol = named(kCarol, QStringLiteral("Carol"));
    const auto dave = named(kDave, QStringLiteral("Dave"));
    const auto erin = named(QStringLiteral("erin@acme.com"), QStringLiteral("Erin"));
    const auto longName = named(QStringLiteral("long@acme.com"),
                                QStringLiteral("Bartholomew Maximilian Featherstonehaugh"));
    const struct {
        QList<std::shared_ptr<QBContactModel>> members;
        const char* name;
    } cases[] = {
        {{bob}, "Bob"},
        {{bob, carol}, "Bob, Carol"},
        {{bob, carol, dave, erin}, "Bob, Carol, Dave"},
        {{bob, longName}, "Bob, Bartholomew Maximilian Feathers"},
        {{}, ""},
    };
    const auto operations = ops(*a, kAlice);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(operations->groupNameWithMembers(c.members), QString::fromUtf8(c.name));
    }
}

// Sign-in knows only the address: once the directory has stored the account's own row, the
// lines the account writes name the person.
TEST_F(QBIMGroupOperationsTest, TheCreatorsLineNamesThePersonTheDirectoryKnows) {
    const auto data = a->data(kAlice);
    data->account()->setDisplayName(QStringLiteral("alice"));
    auto own = QBContactModel::contactWithEmail(kAlice, QString());
    own->setEnterpriseUserName(QStringLiteral("Alice Martin"));
    ASSERT_TRUE(
        QBContactManager(data->account(), data->contactContext()).storeEnterpriseContacts({own}));
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    ASSERT_TRUE(eventually([&] { return tipsLines(*a, group).size() == 1; }));
    EXPECT_TRUE(tipsLines(*a, group).first().startsWith(QStringLiteral("Alice Martin ")));
}

// The inviter's line went to the group's chat before the invited listened there: each invited
// account gets a line of its own, so the group is in its list at once.
TEST_F(QBIMGroupOperationsTest, AnInvitedAccountFindsTheGroupInItsListAtOnce) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    const QString id = group->groupId();
    for (const QString& member : {kBob, kCarol}) {
        SCOPED_TRACE(member.toStdString());
        EXPECT_TRUE(eventually([&] { return b->storedConversation(member, id) != nullptr; }));
    }
    EXPECT_TRUE(eventually(
        [&] { return linesSaying(*b, group, QBIMGroupOperations::kInvitesYouKey) == 2; }));
    EXPECT_TRUE(tipsLinesSaying(*b, group, QBIMGroupOperations::kInvitesYouKey)
                    .value(0)
                    .startsWith("alice"));
    // Dave is not in the group.
    EXPECT_FALSE(b->storedConversation(kDave, id));
    // The creator's own invitation coming back makes no line.
    ASSERT_TRUE(marker(kBob));
    EXPECT_EQ(linesSaying(*a, group, QBIMGroupOperations::kInvitesYouKey), 0);
}

// An invitation found pending at sign-in is accepted with the same line.
TEST_F(QBIMGroupOperationsTest, APendingInvitationFoundAtSyncBringsTheGroupIntoTheList) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    const QString id = group->groupId();
    // Erin is invited while no client of hers runs.
    const auto invited = outcome();
    ops(*a, kAlice)
        ->inviteContacts({QBContactModel::contactWithEmail(kErin, QString())}, kept(*a, kAlice, id),
                         ok(invited), fail(invited));
    ASSERT_TRUE(done(invited)) << invited->error.text().toStdString();
    Engine* c = startEngine(QStringLiteral("device-c"), {kErin});
    ASSERT_TRUE(c);
    auto pending = std::make_shared<QList<QBIMInvitationModel>>();
    auto fetched = outcome();
    c->data(kErin)->groupMgr()->getInvitationsSuccess(
        [pending, fetched](const QList<QBIMInvitationModel>& invitations) {
            *pending = invitations;
            ++fetched->successes;
        },
        fail(fetched));
    ASSERT_TRUE(done(fetched));
    ASSERT_EQ(pending->size(), 1);
    const auto joined = QBIMServiceFixture::outcome<QBIMGroupOperations::Groups>();
    ops(*c, kErin)->joinGroupsWithInvitations(*pending, ok(joined), fail(joined));
    ASSERT_TRUE(done(joined)) << joined->error.text().toStdString();
    EXPECT_TRUE(c->storedConversation(kErin, id));
    EXPECT_TRUE(eventually(
        [&] { return linesSaying(*c, group, QBIMGroupOperations::kInvitesYouKey) == 1; }));
}

// The leaver's own line and command are sent once the server let her go: the others still
// hear of it, write a line and take her off the list, so she can be invited again.
TEST_F(QBIMGroupOperationsTest, TheOthersSeeAMemberLeaveAndMayInviteHerAgain) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    const QString id = group->groupId();
    const auto left = outcome();
    ops(*b, kCarol)->leaveGroup(kept(*b, kCarol, id), ok(left), fail(left));
    ASSERT_TRUE(done(left)) << left->error.text().toStdString();

    const auto listed = [](const GroupPtr& g, const QString& address) {
        for (const auto& m :
             g ? g->members().value_or(QList<QBIMGroupMember>()) : QList<QBIMGroupMember>()) {
            if (m.userId() == address) {
                return true;
            }
        }
        return false;
    };
    // Alice on engine a, and bob on carol's own engine.
    EXPECT_TRUE(eventually([&] { return !listed(kept(*a, kAlice, id), kCarol); }));
    EXPECT_TRUE(eventually([&] { return !listed(kept(*b, kBob, id), kCarol); }));
    EXPECT_TRUE(eventually(
        [&] { return linesSaying(*a, group, QBIMGroupOperations::kLeavedGroupKey) == 1; }));
    EXPECT_TRUE(tipsLinesSaying(*a, group, QBIMGroupOperations::kLeavedGroupKey)
                    .value(0)
                    .startsWith("carol"));
    // Carol's own line, and bob's.
    EXPECT_TRUE(eventually(
        [&] { return linesSaying(*b, group, QBIMGroupOperations::kLeavedGroupKey) == 2; }));
    EXPECT_EQ(kept(*b, kBob, id)->state(), QBIMGroupState::Normal);

    // Her command again (a second delivery) changes nothing more.
    const auto again = outcome();
    b->sender(kCarol)->sendCommand(command(QBIMCommandType::Leave, kCarol, id), group->sysTopic(),
                                   ok(again), fail(again));
    ASSERT_TRUE(done(again));
    ASSERT_TRUE(marker(kBob));
    EXPECT_EQ(linesSaying(*a, group, QBIMGroupOperations::kLeavedGroupKey), 1);

    const auto invited = outcome();
    ops(*a, kAlice)
        ->inviteContacts({QBContactModel::contactWithEmail(kCarol, QString())},
                         kept(*a, kAlice, id), ok(invited), fail(invited));
    ASSERT_TRUE(done(invited)) << invited->error.text().toStdString();
    EXPECT_TRUE(
        eventually([&] { return kept(*b, kCarol, id)->state() == QBIMGroupState::Normal; }));
}

// A rename to 30,000 combining accents with an override: every side keeps the bounded, cleaned
// name, and the line sent to every member carries it, not the 60 KB.
TEST_F(QBIMGroupOperationsTest, AHostileRenameTravelsAndIsKeptBounded) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    const QString id = group->groupId();
    const QString hostile = QStringLiteral("\u202E") + QString(30'000, QChar(0x0301));
    const QString bounded = QBBoundedName::shown(hostile);
    const auto renamed = outcome();
    ops(*a, kAlice)->changeGroupName(kept(*a, kAlice, id), hostile, ok(renamed), fail(renamed));
    ASSERT_TRUE(done(renamed)) << renamed->error.text().toStdString();
    EXPECT_EQ(kept(*a, kAlice, id)->groupName(), bounded);
    EXPECT_TRUE(eventually([&] { return kept(*b, kBob, id)->groupName() == bounded; }));
    // The line alice's client sent to the group.
    const QStringList lines =
        tipsLinesSaying(*a, group, QBIMGroupOperations::kChangedGroupNameKey);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(bounded));
    EXPECT_LE(lines.first().size(), QBBoundedName::kMaxCharacters * 2);
}

TEST_F(QBIMGroupOperationsTest, EachChangeIsAppliedOnBothSides) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    const QString id = group->groupId();
    const GroupPtr own = kept(*a, kAlice, id);

    struct Case {
        const char* name;
        std::function<void(QBIMGroupOperations&, const OutcomePtr&)> run;
        std::function<bool()> ownSide;
        std::function<bool()> otherSide;
    };
    const std::vector<Case> cases = {
        {"rename",
         [&](QBIMGroupOperations& o, const OutcomePtr& out) {
             o.changeGroupName(own, QStringLiteral("新名字"), ok(out), fail(out));
         },
         [&] { return own->groupName() == QStringLiteral("新名字"); },
         [&] {
             return kept(*b, kBob, id)->groupName() == QStringLiteral("新名字") &&
                    kept(*b, kCarol, id)->groupName() == QStringLiteral("新名字");
         }},
        {"ban all",
         [&](QBIMGroupOperations& o, const OutcomePtr& out) {
             o.groupBanAll(own, true, ok(out), fail(out));
         },
         [&] { return own->banStatus() == QBIMGroupBanStatus::AdminsOnly; },
         [&] { return kept(*b, kBob, id)->banStatus() == QBIMGroupBanStatus::AdminsOnly; }},
        {"ban some",
         [&](QBIMGroupOperations& o, const OutcomePtr& out) {
             o.groupBanPart(own, {kBob, kCarol}, {}, ok(out), fail(out));
         },
         [&] { return own->banStatus() == QBIMGroupBanStatus::SomeMembers; },
         [&] {
             const auto members = kept(*b, kCarol, id)->members();
             if (!members || kept(*b, kCarol, id)->banStatus() != -1) {
                 return false;
             }
             for (const auto& m : *members) {
                 if (m.userId() == kBob && !m.isBan()) {
                     return false;
                 }
                 if (m.userId() == kCarol && !m.isBan()) {
                     return false;
                 }
             }
             return true;
         }},
        {"unban",
         [&](QBIMGroupOperations& o, const OutcomePtr& out) {
             o.groupBanPart(own, {}, {kBob}, ok(out), fail(out));
         },
         [&] { return bannedMembers(own) == QStringList{kCarol}; },
         [&] {
             // Only bob is cleared; carol stays banned.
             const auto members = kept(*b, kCarol, id)->members();
             for (const auto& m : members.value_or(QList<QBIMGroupMember>())) {
                 if (m.isBan() != (m.userId() == kCarol)) {
                     return false;
                 }
             }
             return members.has_value();
         }},
        // Notices and settings travel as commands; the members see them once they fetch the
        // group's details (a kept group keeps its own notice: the page shows the server's).
        {"notice",
         [&](QBIMGroupOperations& o, const OutcomePtr& out) {
             o.setGroupNotice(own, QStringLiteral("周五发布 v2"), ok(out), fail(out));
         },
         [&] { return own->notice() == QStringLiteral("周五发布 v2"); },
         [&] {
             const GroupPtr described = refreshGroup(*b, kBob, id);
             return described && described->notice() == QStringLiteral("周五发布 v2") &&
                    described->noticeEmail() == kAlice;
         }},
        {"settings",
         [&](QBIMGroupOperations& o, const OutcomePtr& out) {
             o.groupInternal(own, true, ok(out), fail(out));
         },
         [&] { return own->internal(); },
         [&] { return refreshGroup(*b, kBob, id) && kept(*b, kBob, id)->internal(); }},
        {"transfer",
         [&](QBIMGroupOperations& o, const OutcomePtr& out) {
             o.transferGroup(own, kBob, ok(out), fail(out));
         },
         [&] { return ownedBy(own, kBob); },
         // The members' clients take the hand-over as it arrives.
         [&] { return ownedBy(kept(*b, kBob, id), kBob) && ownedBy(kept(*b, kCarol, id), kBob); }},
    };
    qsizetype tips = tipsLines(*a, group).size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = outcome();
        c.run(*ops(*a, kAlice), out);
        ASSERT_TRUE(done(out)) << out->error.text().toStdString();
        EXPECT_TRUE(c.ownSide());
        EXPECT_TRUE(eventually(c.otherSide));
        EXPECT_TRUE(eventually([&] { return tipsLines(*a, group).size() == tips + 1; }));
        tips = tipsLines(*a, group).size();
    }
    // Dave on the same engine does not know the group: the bans left him alone.
    EXPECT_FALSE(kept(*b, kDave, id));
}

// A member muted by the owner and then handed the group is unmuted by the hand-over: the mute
// picker never lists the owner, so nobody could lift it later. Every client and the server
// agree, and the new owner may write.
TEST_F(QBIMGroupOperationsTest, AMutedMemberHandedTheGroupMayWriteInIt) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    const QString id = group->groupId();
    const auto muted = outcome();
    ops(*a, kAlice)->groupBanPart(kept(*a, kAlice, id), {kBob}, {}, ok(muted), fail(muted));
    ASSERT_TRUE(done(muted)) << muted->error.text().toStdString();
    ASSERT_TRUE(eventually([&] { return bobBanned(*b, id) && banned(*b, kCarol, id) == false; }));
    const auto bobsChat = [&] {
        return b->data(kBob)->conversationMgr()->conversationForGroup(kept(*b, kBob, id));
    };
    ASSERT_EQ(
        QBIMSendPermission::check(QBIMSendPermission::subjectFor(*b->data(kBob), bobsChat(), true)),
        QBIMSendPermission::Verdict::Banned);

    const auto handedOver = outcome();
    ops(*a, kAlice)->transferGroup(kept(*a, kAlice, id), kBob, ok(handedOver), fail(handedOver));
    ASSERT_TRUE(done(handedOver)) << handedOver->error.text().toStdString();
    const struct {
        const char* name;
        Engine* engine;
        QString account;
    } sides[] = {
        {"the old owner's client", a, kAlice},
        {"the new owner's client", b, kBob},
        {"another member's client", b, kCarol},
    };
    for (const auto& side : sides) {
        SCOPED_TRACE(side.name);
        EXPECT_TRUE(eventually([&] {
            const GroupPtr g = kept(*side.engine, side.account, id);
            return ownedBy(g, kBob) && bannedMembers(g).isEmpty();
        }));
    }
    // The server says so too, and the new owner's client lets him write.
    const GroupPtr described = refreshGroup(*b, kBob, id);
    ASSERT_TRUE(described);
    EXPECT_TRUE(bannedMembers(described).isEmpty());
    EXPECT_EQ(
        QBIMSendPermission::check(QBIMSendPermission::subjectFor(*b->data(kBob), bobsChat(), true)),
        QBIMSendPermission::Verdict::Allowed);
}

TEST_F(QBIMGroupOperationsTest, ARefusedChangeChangesNothing) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    // Bob is a plain member: the server refuses his dismissal.
    const GroupPtr bobs = kept(*b, kBob, group->groupId());
    const auto out = outcome();
    ops(*b, kBob)->dismissGroup(bobs, ok(out), fail(out));
    ASSERT_TRUE(QBTest::waitUntil([&] { return out->failures + out->successes > 0; }, kDeadline));
    EXPECT_EQ(out->failures, 1);
    EXPECT_EQ(bobs->state(), QBIMGroupState::Normal);
    EXPECT_TRUE(subscribed(*b, bobs));
    // Nor does a hand-over: nobody is marked before the server agrees.
    const auto handOver = outcome();
    ops(*b, kBob)->transferGroup(bobs, kCarol, ok(handOver), fail(handOver));
    ASSERT_TRUE(
        QBTest::waitUntil([&] { return handOver->failures + handOver->successes > 0; }, kDeadline));
    EXPECT_EQ(handOver->failures, 1);
    EXPECT_EQ(bobs->creator(), kAlice);
    for (const auto& m : bobs->members().value_or(QList<QBIMGroupMember>())) {
        EXPECT_EQ(m.isOwner(), m.userId() == kAlice) << m.userId().toStdString();
    }
    // Nothing but the lines of the invitations.
    EXPECT_EQ(tipsLines(*b, group).size(),
              linesSaying(*b, group, QBIMGroupOperations::kInvitesYouKey));
}

TEST_F(QBIMGroupOperationsTest, AForgedDismissalFromAPlainMemberIsDropped) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    // Bob publishes a dismissal himself, without the server.
    auto forged = QBIMDataModel::create<QBIMCommandModel>();
    forged->setCmd(QBIMCommandType::Dismiss);
    forged->setFrom(kBob);
    forged->setGroupId(group->groupId());
    const auto o = outcome();
    b->sender(kBob)->sendCommand(forged, group->sysTopic(), ok(o), fail(o));
    ASSERT_TRUE(done(o));
    ASSERT_TRUE(marker(kCarol));
    // A later rename by the owner still reaches carol, so the forged one was handled before.
    const auto renamed = outcome();
    ops(*a, kAlice)
        ->changeGroupName(kept(*a, kAlice, group->groupId()), QStringLiteral("after"), ok(renamed),
                          fail(renamed));
    ASSERT_TRUE(done(renamed));
    ASSERT_TRUE(eventually([&] {
        return kept(*b, kCarol, group->groupId())->groupName() == QStringLiteral("after");
    }));
    EXPECT_EQ(kept(*a, kAlice, group->groupId())->state(), QBIMGroupState::Normal);
    EXPECT_EQ(kept(*b, kCarol, group->groupId())->state(), QBIMGroupState::Normal);
    EXPECT_TRUE(subscribed(*a, group));
    EXPECT_TRUE(subscribed(*b, group));
}

TEST_F(QBIMGroupOperationsTest, ACommandOnAnotherGroupsTopicIsDropped) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    // The owner's own dismissal, but sent to dave's system topic instead of the group's.
    auto misplaced = QBIMDataModel::create<QBIMCommandModel>();
    misplaced->setCmd(QBIMCommandType::Dismiss);
    misplaced->setFrom(kAlice);
    misplaced->setGroupId(group->groupId());
    const auto o = outcome();
    a->sender(kAlice)->sendCommand(misplaced, QBIMTopicManager::accountSysTopic(kDave), ok(o),
                                   fail(o));
    ASSERT_TRUE(done(o));
    ASSERT_TRUE(marker(kDave));
    EXPECT_EQ(kept(*b, kBob, group->groupId())->state(), QBIMGroupState::Normal);
    EXPECT_EQ(kept(*b, kCarol, group->groupId())->state(), QBIMGroupState::Normal);
    EXPECT_TRUE(subscribed(*b, group));
}

TEST_F(QBIMGroupOperationsTest, DismissalEndsDeliveryToTheMembers) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    const QString id = group->groupId();
    // Bob has a conversation with the group: it stays after the dismissal.
    const QString hello = sendToGroup(*a, kAlice, group);
    ASSERT_TRUE(eventually([&] { return b->row(kBob, hello) != nullptr; }));
    ASSERT_TRUE(b->storedConversation(kBob, id));

    const auto out = outcome();
    ops(*a, kAlice)->dismissGroup(kept(*a, kAlice, id), ok(out), fail(out));
    ASSERT_TRUE(done(out)) << out->error.text().toStdString();
    EXPECT_EQ(kept(*a, kAlice, id)->state(), QBIMGroupState::Removed);
    EXPECT_FALSE(subscribed(*a, group));
    ASSERT_TRUE(eventually([&] {
        return kept(*b, kBob, id)->state() == QBIMGroupState::Dismissed &&
               kept(*b, kCarol, id)->state() == QBIMGroupState::Dismissed && !subscribed(*b, group);
    }));
    // The members keep the chat, with a line that says who dismissed the group.
    EXPECT_TRUE(eventually(
        [&] { return linesSaying(*b, group, QBIMGroupOperations::kDismissGroupKey) == 2; }));
    EXPECT_TRUE(tipsLinesSaying(*b, group, QBIMGroupOperations::kDismissGroupKey)
                    .value(0)
                    .startsWith("alice"));
    EXPECT_TRUE(b->storedConversation(kBob, id));

    // A message still published to the group's chat reaches nobody on b, and is not shown as
    // sent.
    const auto sender = a->sender(kAlice);
    sender->setTimeout(3s);
    const auto lateSent = outcome();
    const auto late = sender->sendText(QStringLiteral("还在吗"),
                                       a->data(kAlice)->conversationMgr()->conversationForGroup(
                                           kept(*a, kAlice, id)),
                                       ok(lateSent), fail(lateSent));
    ASSERT_TRUE(late);
    EXPECT_FALSE(done(lateSent));
    sender->setTimeout(QBIMMessageSender::kDefaultTimeout);
    EXPECT_EQ(late->state(), QBIMMessageState::Failed);
    ASSERT_TRUE(marker(kBob));
    EXPECT_FALSE(b->row(kBob, late->messageId()));
    EXPECT_FALSE(b->row(kCarol, late->messageId()));
}

TEST_F(QBIMGroupOperationsTest, RemovalEndsDeliveryAndANewInvitationRestoresItAtOnce) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    const QString id = group->groupId();
    const auto removed = outcome();
    ops(*a, kAlice)
        ->removeMembers({QBContactModel::contactWithEmail(kBob, QString())}, kept(*a, kAlice, id),
                        ok(removed), fail(removed));
    ASSERT_TRUE(done(removed)) << removed->error.text().toStdString();
    ASSERT_TRUE(eventually([&] { return kept(*b, kBob, id)->state() == QBIMGroupState::Removed; }));
    // Carol still keeps the group on the same engine, so its topics stay.
    EXPECT_EQ(kept(*b, kCarol, id)->state(), QBIMGroupState::Normal);
    const QString whileOut = sendToGroup(*a, kAlice, group);
    ASSERT_TRUE(eventually([&] { return b->row(kCarol, whileOut) != nullptr; }));
    EXPECT_FALSE(b->row(kBob, whileOut));

    const auto invited = outcome();
    ops(*a, kAlice)
        ->inviteContacts({QBContactModel::contactWithEmail(kBob, QString())}, kept(*a, kAlice, id),
                         ok(invited), fail(invited));
    ASSERT_TRUE(done(invited)) << invited->error.text().toStdString();
    ASSERT_TRUE(eventually([&] { return kept(*b, kBob, id)->state() == QBIMGroupState::Normal; }));
    ASSERT_TRUE(flushB(kBob));
    const QString back = sendToGroup(*a, kAlice, group);
    EXPECT_TRUE(eventually([&] { return b->row(kBob, back) != nullptr; }));
}

TEST_F(QBIMGroupOperationsTest, ARemovalOfTheOnlyLocalMemberUnsubscribesAndAReinviteResubscribes) {
    // Engine b holds dave alone in this group.
    const auto o = outcome();
    ops(*a, kAlice)
        ->createGroupWithGroupName(QString(), {QBContactModel::contactWithEmail(kDave, QString())},
                                   ok(o), fail(o));
    ASSERT_TRUE(done(o));
    const GroupPtr group = o->value;
    const QString id = group->groupId();
    ASSERT_TRUE(eventually([&] {
        const GroupPtr g = kept(*b, kDave, id);
        return g && g->state() == QBIMGroupState::Normal && subscribed(*b, group);
    }));
    ASSERT_TRUE(flushB(kDave));
    const auto removed = outcome();
    ops(*a, kAlice)
        ->removeMembers({QBContactModel::contactWithEmail(kDave, QString())}, kept(*a, kAlice, id),
                        ok(removed), fail(removed));
    ASSERT_TRUE(done(removed));
    ASSERT_TRUE(eventually([&] { return !subscribed(*b, group); }));
    EXPECT_EQ(kept(*b, kDave, id)->state(), QBIMGroupState::Removed);

    const auto invited = outcome();
    ops(*a, kAlice)
        ->inviteContacts({QBContactModel::contactWithEmail(kDave, QString())}, kept(*a, kAlice, id),
                         ok(invited), fail(invited));
    ASSERT_TRUE(done(invited));
    ASSERT_TRUE(eventually([&] { return subscribed(*b, group); }));
    EXPECT_EQ(kept(*b, kDave, id)->state(), QBIMGroupState::Normal);
    ASSERT_TRUE(flushB(kDave));
    const QString back = sendToGroup(*a, kAlice, group);
    EXPECT_TRUE(eventually([&] { return b->row(kDave, back) != nullptr; }));
}

TEST_F(QBIMGroupOperationsTest, LeavingEndsTheGroupForTheLeaverOnly) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    const QString id = group->groupId();
    const auto out = outcome();
    ops(*b, kBob)->leaveGroup(kept(*b, kBob, id), ok(out), fail(out));
    ASSERT_TRUE(done(out)) << out->error.text().toStdString();
    EXPECT_EQ(kept(*b, kBob, id)->state(), QBIMGroupState::Removed);
    // Bob's own line, and carol's of his leaving.
    EXPECT_TRUE(eventually(
        [&] { return linesSaying(*b, group, QBIMGroupOperations::kLeavedGroupKey) == 2; }));
    // Carol on the same engine keeps it, and so does the owner.
    EXPECT_EQ(kept(*b, kCarol, id)->state(), QBIMGroupState::Normal);
    EXPECT_TRUE(subscribed(*b, group));
    ASSERT_TRUE(marker(kCarol));
    EXPECT_EQ(kept(*a, kAlice, id)->state(), QBIMGroupState::Normal);
}

TEST(QBIMGroupCommandHandlerRights, WhoMayCommand) {
    QBIMGroupModel group(QStringLiteral("g1"));
    group.setCreator(kAlice);
    QBIMGroupMember admin(kBob);
    admin.setIsAdmin(true);
    QBIMGroupMember plain(kCarol);
    group.setMembers(QList<QBIMGroupMember>{QBIMGroupMember(kAlice), admin, plain});
    struct Case {
        QString user;
        quint64 cmd;
        bool allowed;
    };
    const Case cases[] = {
        {kAlice, QBIMCommandType::Dismiss, true},    {kBob, QBIMCommandType::Dismiss, false},
        {kBob, QBIMCommandType::Remove, true},       {kBob, QBIMCommandType::Ban, true},
        {kBob, QBIMCommandType::Rename, true},       {kCarol, QBIMCommandType::Rename, false},
        {kCarol, QBIMCommandType::Ban, false},       {kDave, QBIMCommandType::Remove, false},
        {QString(), QBIMCommandType::Remove, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QBIMGroupCommandHandler::mayCommand(group, c.user, c.cmd), c.allowed)
            << c.user.toStdString() << " " << c.cmd;
    }
    QBIMGroupModel unknown(QStringLiteral("g2"));
    EXPECT_FALSE(QBIMGroupCommandHandler::knowsRoles(unknown));
    EXPECT_TRUE(QBIMGroupCommandHandler::knowsRoles(group));
}

TEST(QBIMGroupOperationsText, Formats) {
    EXPECT_EQ(QBIMGroupOperations::format(QStringLiteral("%@ 将 %@ 禁言"),
                                          {QStringLiteral("甲"), QStringLiteral("乙")}),
              QStringLiteral("甲 将 乙 禁言"));
    EXPECT_EQ(QBIMGroupOperations::format(QStringLiteral("%@ 等%ld个用户"),
                                          {QStringLiteral("甲、乙"), QStringLiteral("4")}),
              QStringLiteral("甲、乙 等4个用户"));
    EXPECT_EQ(QBIMGroupOperations::format(QStringLiteral("%@ %@"), {QStringLiteral("only")}),
              QStringLiteral("only "));
}

TEST_F(QBIMGroupOperationsTest, EveryClientOfAnInvitedAccountJoinsAndFollowsTheBans) {
    // Bob is signed in on a second machine as well.
    Engine* c = startEngine(QStringLiteral("device-c"), {kBob});
    ASSERT_TRUE(c);
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    const QString id = group->groupId();
    ASSERT_TRUE(eventually([&] {
        const GroupPtr g = kept(*c, kBob, id);
        return g && g->state() == QBIMGroupState::Normal && subscribed(*c, group);
    }));
    const QString hello = sendToGroup(*a, kAlice, group);
    EXPECT_TRUE(eventually([&] { return b->row(kBob, hello) && c->row(kBob, hello); }));

    const auto banned = outcome();
    ops(*a, kAlice)->groupBanPart(kept(*a, kAlice, id), {kBob}, {}, ok(banned), fail(banned));
    ASSERT_TRUE(done(banned)) << banned->error.text().toStdString();
    EXPECT_TRUE(eventually([&] { return bobBanned(*b, id) && bobBanned(*c, id); }));

    const auto unbanned = outcome();
    ops(*a, kAlice)->groupBanPart(kept(*a, kAlice, id), {}, {kBob}, ok(unbanned), fail(unbanned));
    ASSERT_TRUE(done(unbanned)) << unbanned->error.text().toStdString();
    EXPECT_TRUE(eventually([&] { return !bobBanned(*b, id) && !bobBanned(*c, id); }));
}

TEST_F(QBIMGroupOperationsTest, AClientThatDoesNotKnowTheRolesAsksTheServerBeforeApplying) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    const QString id = group->groupId();
    // Carol's kept group has lost who owns it (as after a list sync without details).
    const GroupPtr carols = kept(*b, kCarol, id);
    carols->setCreator(QString());
    carols->setMembers(std::nullopt);
    b->data(kCarol)->groupMgr()->updateGroup(carols);

    const auto renamed = outcome();
    ops(*a, kAlice)
        ->changeGroupName(kept(*a, kAlice, id), QStringLiteral("问过再改"), ok(renamed),
                          fail(renamed));
    ASSERT_TRUE(done(renamed)) << renamed->error.text().toStdString();
    // The owner's rename is applied once the server said who the owner is.
    EXPECT_TRUE(eventually([&] {
        const GroupPtr g = kept(*b, kCarol, id);
        return g->groupName() == QStringLiteral("问过再改") && g->creator() == kAlice;
    }));
}

TEST_F(QBIMGroupOperationsTest, TheNewOwnersCommandsReachEveryMemberAfterAHandOver) {
    // Erin is on a third machine.
    Engine* c = startEngine(QStringLiteral("device-c"), {kErin});
    ASSERT_TRUE(c);
    const auto created = outcome();
    ops(*a, kAlice)
        ->createGroupWithGroupName(QStringLiteral("交接"),
                                   {QBContactModel::contactWithEmail(kBob, QString()),
                                    QBContactModel::contactWithEmail(kCarol, QString()),
                                    QBContactModel::contactWithEmail(kErin, QString())},
                                   ok(created), fail(created));
    ASSERT_TRUE(done(created)) << created->error.text().toStdString();
    const GroupPtr group = created->value;
    const QString id = group->groupId();
    const std::pair<Engine*, QString> members[] = {{b, kBob}, {b, kCarol}, {c, kErin}};
    ASSERT_TRUE(eventually([&] {
        for (const auto& [engine, member] : members) {
            const GroupPtr g = kept(*engine, member, id);
            if (!g || g->state() != QBIMGroupState::Normal || !subscribed(*engine, group)) {
                return false;
            }
        }
        return true;
    }));
    ASSERT_TRUE(flush(*b, kBob));
    ASSERT_TRUE(flush(*c, kErin));

    // The hand-over itself reaches the members' clients.
    const auto handedOver = outcome();
    ops(*a, kAlice)->transferGroup(kept(*a, kAlice, id), kBob, ok(handedOver), fail(handedOver));
    ASSERT_TRUE(done(handedOver)) << handedOver->error.text().toStdString();
    ASSERT_TRUE(eventually([&] {
        return ownedBy(kept(*b, kBob, id), kBob) && ownedBy(kept(*b, kCarol, id), kBob) &&
               ownedBy(kept(*c, kErin, id), kBob);
    }));

    struct Case {
        const char* name;
        // The client that keeps the roles from before the hand-over, as if it missed it.
        Engine* stale;
        QString staleMember;
        std::function<void(QBIMGroupOperations&, const GroupPtr&, const OutcomePtr&)> run;
        std::function<bool()> applied;
    };
    const std::vector<Case> cases = {
        {"rename", nullptr, QString(),
         [](QBIMGroupOperations& o, const GroupPtr& g, const OutcomePtr& out) {
             o.changeGroupName(g, QStringLiteral("新群主的群"), ok(out), fail(out));
         },
         [&] {
             return kept(*c, kErin, id)->groupName() == QStringLiteral("新群主的群") &&
                    kept(*b, kCarol, id)->groupName() == QStringLiteral("新群主的群");
         }},
        {"ban on a client that missed the hand-over", c, kErin,
         [](QBIMGroupOperations& o, const GroupPtr& g, const OutcomePtr& out) {
             o.groupBanPart(g, {kErin}, {}, ok(out), fail(out));
         },
         // The server's roles were fetched and kept on the way.
         [&] { return banned(*c, kErin, id) && ownedBy(kept(*c, kErin, id), kBob); }},
        {"removal on a client that missed the hand-over", c, kErin,
         [](QBIMGroupOperations& o, const GroupPtr& g, const OutcomePtr& out) {
             o.removeMembers({QBContactModel::contactWithEmail(kErin, QString())}, g, ok(out),
                             fail(out));
         },
         [&] {
             return kept(*c, kErin, id)->state() == QBIMGroupState::Removed &&
                    !subscribed(*c, group);
         }},
        {"dismissal on a client that missed the hand-over", b, kCarol,
         [](QBIMGroupOperations& o, const GroupPtr& g, const OutcomePtr& out) {
             o.dismissGroup(g, ok(out), fail(out));
         },
         [&] {
             return kept(*b, kCarol, id)->state() == QBIMGroupState::Dismissed &&
                    !subscribed(*b, group);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.stale) {
            missHandOver(*test.stale, test.staleMember, id);
            ASSERT_FALSE(ownedBy(kept(*test.stale, test.staleMember, id), kBob));
        }
        const auto out = outcome();
        test.run(*ops(*b, kBob), kept(*b, kBob, id), out);
        ASSERT_TRUE(done(out)) << out->error.text().toStdString();
        EXPECT_TRUE(eventually(test.applied));
    }
}

// The log lines written while it lives.
class LogLines {
public:
    LogLines() : m_sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(20000)) {
        m_sink->set_level(spdlog::level::trace);
        QBLog::addSink(m_sink);
    }
    ~LogLines() { QBLog::removeSink(m_sink); }
    int count(const std::string& text) const {
        int found = 0;
        for (const std::string& line : m_sink->last_formatted()) {
            found += line.find(text) != std::string::npos ? 1 : 0;
        }
        return found;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_sink;
};

// Invitations that arrive together (a forged storm) cost one join request per group, not one
// each; every invitation still hears the answer.
TEST_F(QBIMGroupOperationsTest, InvitationsInAStormShareOneJoinPerGroup) {
    ASSERT_TRUE(stack->addDeviceUser(QStringLiteral("bobs-own-tool"), {kBob}));
    QBMqttTestPeer tool(stack->mqttEndpoint(), QStringLiteral("bobs-own-tool"),
                        stack->brokerPassword(QStringLiteral("bobs-own-tool")), QBUDID::newUUID());
    ASSERT_TRUE(tool.connect());
    const LogLines log;
    // The server answers slowly, so every invitation arrives while the first join is out.
    addBehavior(QJsonObject{{"path", "chat/join_group"}, {"mode", "delay"}, {"seconds", 3}});
    // Groups the server does not know.
    const QStringList groups = {QString(32, u'a'), QString(32, u'b')};
    constexpr int kInvitations = 200;
    for (int i = 0; i < kInvitations; ++i) {
        auto forged = command(QBIMCommandType::Invite, kBob, groups[i % groups.size()]);
        forged->setTo(kCarol);
        ASSERT_TRUE(tool.publish(QBIMTopicManager::accountSysTopic(kCarol),
                                 QJsonDocument(forged->toJson()).toJson(QJsonDocument::Compact)));
    }
    ASSERT_TRUE(eventually([&] { return log.count("not accepted") == kInvitations; }))
        << log.count("not accepted");
    EXPECT_EQ(requests(QStringLiteral("chat/join_group")).size(), groups.size());
    for (const QString& id : groups) {
        EXPECT_FALSE(kept(*b, kCarol, id));
    }
}

TEST_F(QBIMGroupOperationsTest, AForgedHandOverIsRefusedAndLoggedLikeEveryCommand) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    const QString id = group->groupId();
    const LogLines log;
    struct Case {
        quint64 cmd;
        QString from;
    };
    // Carol, a plain member, hands the group to herself, then dismisses it.
    for (const Case& c :
         {Case{QBIMCommandType::Transfer, kCarol}, Case{QBIMCommandType::Dismiss, kCarol}}) {
        SCOPED_TRACE(c.cmd);
        auto forged = command(c.cmd, c.from, id);
        forged->setGroupOwn(kCarol);
        const auto o = outcome();
        b->sender(kCarol)->sendCommand(forged, group->sysTopic(), ok(o), fail(o));
        ASSERT_TRUE(done(o));
        // Settled by the client of each member (alice on a, bob and carol on b) with the
        // server's group, which says alice still owns it.
        const std::string line = "group command " + std::to_string(c.cmd) + " from " +
                                 kCarol.toStdString() + " for " + id.toStdString() + ": ";
        EXPECT_TRUE(eventually([&] { return log.count(line) == 3; })) << line;
    }
    const std::pair<Engine*, QString> members[] = {{a, kAlice}, {b, kBob}, {b, kCarol}};
    for (const auto& [engine, member] : members) {
        const GroupPtr g = kept(*engine, member, id);
        EXPECT_EQ(g->creator(), kAlice) << member.toStdString();
        EXPECT_EQ(g->state(), QBIMGroupState::Normal) << member.toStdString();
    }
}

TEST_F(QBIMGroupOperationsTest, SendersAreRecognisedWhateverTheCaseOfTheirAddress) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    const QString id = group->groupId();
    struct Case {
        const char* name;
        Engine* from;
        QString sender;
        QString writtenAs;
        std::function<void(QBIMCommandModel&)> fill;
        std::function<bool()> applied;
    };
    const std::vector<Case> cases = {
        {"rename by the owner", a, kAlice, QStringLiteral("ALICE@Example.COM"),
         [&](QBIMCommandModel& m) {
             m.setCmd(QBIMCommandType::Rename);
             m.setGroupName(QStringLiteral("大小写无关"));
             // The server holds the change; the command only tells the others.
             const auto renamed = outcome();
             a->data(kAlice)->groupApi().renameGroup(id, kAlice, m.groupName(), ok(renamed),
                                                     fail(renamed));
             ASSERT_TRUE(done(renamed));
         },
         [&] {
             return kept(*b, kBob, id)->groupName() == QStringLiteral("大小写无关") &&
                    kept(*b, kCarol, id)->groupName() == QStringLiteral("大小写无关");
         }},
        {"ban by the owner", a, kAlice, QStringLiteral(" Alice@example.com"),
         [&](QBIMCommandModel& m) {
             m.setCmd(QBIMCommandType::Ban);
             m.setBanStatus(QBIMGroupBanStatus::SomeMembers);
             m.setBan({QStringLiteral("Carol@Example.com")});
             const auto banned = outcome();
             a->data(kAlice)->groupApi().groupBans(id, kAlice, m.ban(), {}, ok(banned),
                                                   fail(banned));
             ASSERT_TRUE(done(banned));
         },
         [&] { return bannedMembers(kept(*b, kBob, id)) == QStringList{kCarol}; }},
        {"leave of bob on another client", b, kBob, QStringLiteral("Bob@Example.com"),
         [&](QBIMCommandModel& m) {
             m.setCmd(QBIMCommandType::Leave);
             const auto left = outcome();
             b->data(kBob)->groupApi().leaveGroupWithEmail(kBob, id, ok(left), fail(left));
             ASSERT_TRUE(done(left));
         },
         [&] {
             return kept(*b, kBob, id)->state() == QBIMGroupState::Dismissed &&
                    kept(*b, kCarol, id)->state() == QBIMGroupState::Normal;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = command(0, c.writtenAs, id);
        c.fill(*model);
        const auto o = outcome();
        c.from->sender(c.sender)->sendCommand(model, group->sysTopic(), ok(o), fail(o));
        ASSERT_TRUE(done(o));
        EXPECT_TRUE(eventually(c.applied));
    }
}

TEST_F(QBIMGroupOperationsTest, ACreationAnsweredWithoutAGroupFails) {
    for (const char* body : {R"({"result": true})", R"({"result": true, "data": {}})",
                             R"({"result": true, "data": {"name": "x"}})"}) {
        SCOPED_TRACE(body);
        clearBehaviors();
        replyWith(QStringLiteral("chat/create_group"), body);
        const auto o = outcome();
        ops(*a, kAlice)
            ->createGroupWithGroupName(QStringLiteral("空"),
                                       {QBContactModel::contactWithEmail(kBob, QString())}, ok(o),
                                       fail(o));
        ASSERT_TRUE(QBTest::waitUntil([&] { return o->successes + o->failures > 0; }, kDeadline));
        EXPECT_EQ(o->successes, 0);
        ASSERT_EQ(o->failures, 1);
        EXPECT_EQ(o->error.domain(), QBIMGroupManager::kErrorDomain);
        EXPECT_EQ(o->error.code(), QBIMGroupManager::kNoGroupErrorCode);
        EXPECT_FALSE(o->error.text().isEmpty());
        EXPECT_TRUE(a->data(kAlice)->groupMgr()->getAllGroups().isEmpty());
    }
}

// Bob, a plain member, publishes commands on the group's topics in the owner's name with a
// client of his own. The broker lets him (he may write there), so each client asks the server:
// nothing the server does not hold is kept, and nobody writes a line about it.
TEST_F(QBIMGroupOperationsTest, AForgedCommandInTheOwnersNameChangesNothingTheServerDoesNotHold) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    const QString id = group->groupId();
    ASSERT_TRUE(stack->addDeviceUser(QStringLiteral("bobs-own-tool"), {kBob}));
    QBMqttTestPeer tool(stack->mqttEndpoint(), QStringLiteral("bobs-own-tool"),
                        stack->brokerPassword(QStringLiteral("bobs-own-tool")), QBUDID::newUUID());
    ASSERT_TRUE(tool.connect());
    const LogLines log;
    const QStringList linesBefore = tipsLines(*b, group);

    struct Case {
        const char* name;
        std::function<void(QBIMCommandModel&)> fill;
        // The topic it goes to: the group's, or carol's own for a removal.
        bool toCarol;
    };
    const std::vector<Case> cases = {
        {"rename",
         [](QBIMCommandModel& m) {
             m.setCmd(QBIMCommandType::Rename);
             m.setGroupName(QStringLiteral("bob 改的名"));
         },
         false},
        {"removal of carol",
         [](QBIMCommandModel& m) {
             m.setCmd(QBIMCommandType::Remove);
             m.setTo(kCarol);
             m.setGroupName(QStringLiteral("项目组"));
         },
         true},
        {"dismissal", [](QBIMCommandModel& m) { m.setCmd(QBIMCommandType::Dismiss); }, false},
        {"hand-over to bob",
         [](QBIMCommandModel& m) {
             m.setCmd(QBIMCommandType::Transfer);
             m.setGroupOwn(kBob);
         },
         false},
        {"ban of carol",
         [](QBIMCommandModel& m) {
             m.setCmd(QBIMCommandType::Ban);
             m.setBanStatus(QBIMGroupBanStatus::SomeMembers);
             m.setBan({kCarol});
         },
         false},
        {"ban of all",
         [](QBIMCommandModel& m) {
             m.setCmd(QBIMCommandType::Ban);
             m.setBanStatus(QBIMGroupBanStatus::AdminsOnly);
         },
         false},
        {"leave of carol",
         [](QBIMCommandModel& m) {
             m.setCmd(QBIMCommandType::Leave);
             m.setFrom(kCarol);
         },
         false},
        {"notice",
         [](QBIMCommandModel& m) {
             m.setCmd(QBIMCommandType::Notice);
             m.setGroupNotice(QStringLiteral("bob 的公告"));
         },
         false},
    };
    // The settled lines expected so far, by text.
    std::map<std::string, int> settled;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto forged = command(0, kAlice, id);
        c.fill(*forged);
        const QString topic =
            c.toCarol ? QBIMTopicManager::accountSysTopic(kCarol) : group->sysTopic();
        ASSERT_TRUE(
            tool.publish(topic, QJsonDocument(forged->toJson()).toJson(QJsonDocument::Compact)));
        // Each client that keeps the group settles it with the server's group: alice, bob and
        // carol, or carol alone for her removal.
        const std::string line = "group command " + std::to_string(forged->cmd()) + " from " +
                                 forged->from().toStdString() + " for " + id.toStdString() + ": ";
        settled[line] += c.toCarol ? 1 : 3;
        ASSERT_TRUE(eventually([&] { return log.count(line) == settled[line]; })) << line;
        const std::pair<Engine*, QString> members[] = {{a, kAlice}, {b, kBob}, {b, kCarol}};
        for (const auto& [engine, member] : members) {
            SCOPED_TRACE(member.toStdString());
            const GroupPtr g = kept(*engine, member, id);
            EXPECT_EQ(g->state(), QBIMGroupState::Normal);
            EXPECT_EQ(g->groupName(), QStringLiteral("项目组"));
            EXPECT_TRUE(ownedBy(g, kAlice));
            EXPECT_EQ(g->banStatus(), QBIMGroupBanStatus::None);
            EXPECT_TRUE(bannedMembers(g).isEmpty());
            EXPECT_TRUE(g->notice().isEmpty());
            QStringList listed;
            for (const auto& m : g->members().value_or(QList<QBIMGroupMember>())) {
                listed.append(m.userId());
            }
            listed.sort();
            EXPECT_EQ(listed, (QStringList{kAlice, kBob, kCarol}));
        }
        EXPECT_TRUE(subscribed(*a, group));
        EXPECT_TRUE(subscribed(*b, group));
        EXPECT_TRUE(b->storedConversation(kCarol, id));
        EXPECT_EQ(tipsLines(*b, group), linesBefore);
    }
}

// The removed member keeps her chat, read-only, with a line that says who removed her, and is
// no longer among the members her client lists.
TEST_F(QBIMGroupOperationsTest, TheRemovedMemberKeepsHerChatWithALineSayingWhoRemovedHer) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    const QString id = group->groupId();
    ASSERT_TRUE(eventually([&] { return b->storedConversation(kBob, id) != nullptr; }));
    const auto removed = outcome();
    ops(*a, kAlice)
        ->removeMembers({QBContactModel::contactWithEmail(kBob, QString())}, kept(*a, kAlice, id),
                        ok(removed), fail(removed));
    ASSERT_TRUE(done(removed)) << removed->error.text().toStdString();
    ASSERT_TRUE(eventually([&] { return kept(*b, kBob, id)->state() == QBIMGroupState::Removed; }));
    // The remover's name, then the rest of the line.
    const QString rest = QBLocalized(QBIMGroupOperations::kRemovedYouFormat).section("%@", 1);
    ASSERT_FALSE(rest.isEmpty());
    EXPECT_TRUE(eventually([&] {
        const QStringList lines = tipsLines(*b, group).filter(rest);
        return lines.size() == 1 && lines.first().startsWith("alice");
    })) << tipsLines(*b, group).join(" | ").toStdString();
    EXPECT_TRUE(b->storedConversation(kBob, id));
    const auto stored =
        b->data(kBob)->groupMgr()->groupMembersWithGroupuid(kept(*b, kBob, id)->uid());
    EXPECT_FALSE(std::any_of(stored.cbegin(), stored.cend(),
                             [](const QBIMGroupMember& m) { return m.userId() == kBob; }));
    EXPECT_FALSE(stored.isEmpty());
}

// Carol leaves and is invited again: her client keeps the group as joined, and a client started
// again over the same store still has it with its name and members.
TEST_F(QBIMGroupOperationsTest, AGroupJoinedAgainIsStillKeptWithItsNameAndMembersAfterARestart) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    const QString id = group->groupId();
    const auto left = outcome();
    ops(*b, kCarol)->leaveGroup(kept(*b, kCarol, id), ok(left), fail(left));
    ASSERT_TRUE(done(left)) << left->error.text().toStdString();
    const auto invited = outcome();
    ops(*a, kAlice)
        ->inviteContacts({QBContactModel::contactWithEmail(kCarol, QString())},
                         kept(*a, kAlice, id), ok(invited), fail(invited));
    ASSERT_TRUE(done(invited)) << invited->error.text().toStdString();
    ASSERT_TRUE(
        eventually([&] { return kept(*b, kCarol, id)->state() == QBIMGroupState::Normal; }));

    const QString serverId = QStringLiteral("device-b");
    auto again = std::make_unique<QBIMTestEngine>(
        serverId, stack->brokerPassword(serverId), stack->mqttEndpoint(), *api, nullptr,
        QDir(workDir).filePath(QStringLiteral("device-b-again")), b);
    ASSERT_TRUE(again->start({kCarol}));
    const GroupPtr restarted = kept(*again, kCarol, id);
    ASSERT_TRUE(restarted);
    EXPECT_EQ(restarted->state(), QBIMGroupState::Normal);
    EXPECT_EQ(restarted->groupName(), QStringLiteral("项目组"));
    // Its members are on disk with it; rights wait for this sign-in's fetch, which finds her.
    const auto isCarol = [](const QBIMGroupMember& m) { return m.userId() == kCarol; };
    const auto manager = again->data(kCarol)->groupMgr();
    ASSERT_GT(restarted->uid(), 0);
    const auto stored = manager->groupMembersWithGroupuid(restarted->uid());
    EXPECT_TRUE(std::any_of(stored.cbegin(), stored.cend(), isCarol));
    ASSERT_TRUE(refreshGroup(*again, kCarol, id));
    const auto members = manager->knownMembers(restarted);
    ASSERT_TRUE(members.has_value());
    EXPECT_TRUE(std::any_of(members->cbegin(), members->cend(), isCarol));
    // The restarted client goes before the engine whose store it opened, once its finished
    // requests have let go of it.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    again.reset();
}

// A client started again knows the members only as stored until its first fetch: a member
// leaving before that still gets her line, told against the stored rows.
TEST_F(QBIMGroupOperationsTest, AClientStartedAgainTellsALeaveBeforeItFetchedTheMembers) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    const QString id = group->groupId();
    // Carol's client as a restart leaves it: the member rows stored, none fetched yet.
    const GroupPtr carols = kept(*b, kCarol, id);
    ASSERT_TRUE(carols);
    ASSERT_FALSE(b->data(kCarol)->groupMgr()->groupMembersWithGroupuid(carols->uid()).isEmpty());
    carols->setMembers(std::nullopt);

    const auto left = outcome();
    ops(*b, kBob)->leaveGroup(kept(*b, kBob, id), ok(left), fail(left));
    ASSERT_TRUE(done(left)) << left->error.text().toStdString();
    // Bob's own line, and carol's.
    EXPECT_TRUE(eventually([&] {
        return linesSaying(*b, group, QBIMGroupOperations::kLeavedGroupKey) == 2;
    })) << tipsLines(*b, group).join(" | ").toStdString();
}

// A group that ended while bob's client was away (he was removed) is found at the next group
// sync; the client tells it once, with a line in the chat, and keeps the chat.
TEST_F(QBIMGroupOperationsTest, AGroupEndedWhileAwayIsToldOnceAtTheNextSync) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    const QString id = group->groupId();
    ASSERT_TRUE(eventually([&] { return b->storedConversation(kBob, id) != nullptr; }));
    b->sdk->stop();
    ASSERT_TRUE(eventually([&] { return b->client.state() != QBIMClient::Connected; }));
    const auto removed = outcome();
    ops(*a, kAlice)
        ->removeMembers({QBContactModel::contactWithEmail(kBob, QString())}, kept(*a, kAlice, id),
                        ok(removed), fail(removed));
    ASSERT_TRUE(done(removed)) << removed->error.text().toStdString();
    EXPECT_EQ(kept(*b, kBob, id)->state(), QBIMGroupState::Normal);

    const auto manager = b->data(kBob)->groupMgr();
    for (int sync = 0; sync < 2; ++sync) {
        const auto synced = QBIMServiceFixture::outcome<QBIMGroupManager::Groups>();
        manager->updateUserGroupsSuccess(ok(synced), fail(synced));
        ASSERT_TRUE(done(synced));
        const auto ended = manager->takeGroupsEndedAtSync();
        ASSERT_EQ(ended.size(), sync == 0 ? 1 : 0);
        for (const GroupPtr& g : ended) {
            ops(*b, kBob)->groupGone(g->groupId(), {}, {});
        }
    }
    EXPECT_EQ(kept(*b, kBob, id)->state(), QBIMGroupState::Removed);
    EXPECT_TRUE(b->storedConversation(kBob, id));
    EXPECT_TRUE(eventually(
        [&] { return linesSaying(*b, group, QBIMGroupOperations::kNoLongerMemberKey) == 1; }));
    // Carol, on the same engine, is still in it.
    EXPECT_EQ(kept(*b, kCarol, id)->state(), QBIMGroupState::Normal);
}

// A client that keeps a group without its name and members (an older client stored it so) gets
// them back once the chat list asks for the groups of its chats.
TEST_F(QBIMGroupOperationsTest, AGroupKeptWithoutItsNameIsFetchedWithItsNameAndMembers) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    const QString id = group->groupId();
    const auto manager = b->data(kCarol)->groupMgr();
    const GroupPtr carols = manager->getGroupWithGroupId(id);
    ASSERT_TRUE(carols);
    carols->setGroupName(QString());
    carols->setMembers(std::nullopt);
    manager->updateGroup(carols);
    manager->completeGroups({id, QStringLiteral("no-such-group")});
    ASSERT_TRUE(eventually([&] { return carols->groupName() == QStringLiteral("项目组"); }));
    const auto members = manager->knownMembers(carols);
    ASSERT_TRUE(members.has_value());
    EXPECT_EQ(members->size(), 3);
    EXPECT_EQ(carols->state(), QBIMGroupState::Normal);
}

}  // namespace

namespace {

// A member's group message is sent once it came back from the group's topic, and is then in
// the other members' chats and the server's history.
TEST_F(QBIMGroupOperationsTest, AGroupMessageIsSentOnceItCameBackFromTheGroup) {
    const GroupPtr group = createGroup();
    ASSERT_TRUE(group);
    const QString id = group->groupId();
    const auto conversation =
        b->data(kBob)->conversationMgr()->conversationForGroup(kept(*b, kBob, id));
    const auto sent = outcome();
    const auto message = b->sender(kBob)->sendText(QStringLiteral("大家好"), conversation,
                                                   ok(sent), fail(sent));
    ASSERT_TRUE(message);
    ASSERT_TRUE(done(sent)) << sent->error.text().toStdString();
    EXPECT_EQ(message->state(), QBIMMessageState::Sent);
    EXPECT_EQ(b->row(kBob, message->messageId())->state(), QBIMMessageState::Sent);
    EXPECT_EQ(b->rowCount(kBob, message->messageId()), 1);
    EXPECT_TRUE(eventually([&] { return a->row(kAlice, message->messageId()) != nullptr; }));
    EXPECT_TRUE(eventually([&] { return recorded(message->messageId()); }));
}

}  // namespace
