/*
 * Checks the group calls of QBServerAPI against a local server: what each call sends, what its
 * callbacks receive, and how replies become group and invitation models. The table from
 * groupCalls() drives both the request test and the failure test, so an entry added there is
 * covered by both. Every fixture test starts from the groups in kGroupSeed, and tests that change
 * groups reload them between calls. Probes record the outcome of a call, while callFor() hands
 * back the arguments of its success callback. The reading tests pass JSON straight to
 * QBGroupEndpoints and need no server.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "model/im/QBIMGroupModel.h"
#include "server/QBEndpointTestOwner.h"
#include "server/QBStackFixture.h"

namespace {

// Addresses and ids as callers may hold them, and their normal forms.
const QString kBobGiven = QStringLiteral(" Bob+1@例子.中国");
// The normal form drops the outer space and the capital. The plus sign has to reach the server as
// a plus; in form encoding an unescaped one would be read as a space.
const QString kBob = QStringLiteral("bob+1@例子.中国");
// Contains an ampersand and a space, which would split or alter a form field if they were not
// escaped.
const QString kCarol = QStringLiteral("carol&x y@例子.中国");
// Carries leading spaces, a capital, and a trailing space and newline, all of which are absent
// from the id the server should see.
const QString kGroupGiven = QStringLiteral("  Grp-1 \n");
const QString kGroup = QStringLiteral("grp-1");
// Mixes non-ASCII text with the characters that separate form fields, so a missing escape would
// cut the name short or create an extra key.
const QString kGroupName = QStringLiteral("项目 A+B & C = 1");

// The owner belongs to grp-1, is invited to grp-2 and grp-3, and has left grp-gone. The highest
// mts, 1700000003004, belongs to grp-gone and is the sync time expected later. Changing
// memberships or times here affects the expectations in several tests.
const char* const kGroupSeed = R"({
  "server_time": 1700000000.5,
  "groups": {
    "grp-1": {"name": "老群 + & = 1", "avatar": "av-1", "creator": "a+b&c d@例子.中国", "banned": -1,
              "add": false, "internal": true,
              "notice": "公告 + &", "notice_email": "a+b&c d@例子.中国", "notice_ts": 1700000000123,
              "members": [{"email": "a+b&c d@例子.中国", "is_admin": true, "name": "甲"},
                          {"email": "bob+1@例子.中国", "name": "乙", "banned": true}],
              "invite": [{"email": "carol&x y@例子.中国", "name": "丙"}], "mts": 1700000003001},
    "grp-2": {"name": "二群", "creator": "bob+1@例子.中国", "members": ["bob+1@例子.中国"],
              "invite": ["a+b&c d@例子.中国"], "mts": 1700000003002},
    "grp-3": {"name": "三群", "creator": "bob+1@例子.中国", "members": ["bob+1@例子.中国"],
              "invite": ["a+b&c d@例子.中国"], "mts": 1700000003003},
    "grp-gone": {"name": "走了", "creator": "bob+1@例子.中国", "members": ["bob+1@例子.中国"],
                 "gone": {"a+b&c d@例子.中国": 1700000003004}, "mts": 1700000003004}},
  "invitations": {"a+b&c d@例子.中国": [
    {"gid": "grp-2", "by": "bob+1@例子.中国", "ts": 1700000000123},
    {"gid": "grp-3", "by": "bob+1@例子.中国", "ts": 1700000000456.5}]}
})";

using GroupPtr = QBGroupEndpoints::GroupPtr;
using P = QBStackFixture::ProbePtr;

// One API call with the request it should produce. The path has a second use: the failure test
// attaches its faulty replies to it.
struct GroupCall {
    const char* name;
    const char* path;
    // Keys besides the common ones.
    QJsonObject keys;
    // Takes the API and the probe as arguments, so the table can be built without a fixture and
    // each run can pass a fresh probe.
    std::function<void(QBServerAPI&, const P&)> call;
};

// Lists the calls with deliberately untidy arguments beside the tidy values expected on the wire.
// The order matters little, because the request test reloads the seed before each entry.
QList<GroupCall> groupCalls() {
    // One probe serves success callbacks with different argument lists, so the entries need no
    // callback of their own.
    const auto ok = [](const P& p) { return QBStackFixture::succeed(p); };
    const auto fail = [](const P& p) { return QBStackFixture::failInto(p); };
    return {
        {"create", "chat/create_group",
         QJsonObject{{"e", kOwner},
                     {"id", "NewG-1"},
                     {"name", kGroupName},
                     {"members", "Bob+1@例子.中国,carol&x y@例子.中国"}},
         [=](QBServerAPI& api, const P& p) {
             // A new group's id goes out as given, capitals included, unlike the ids of existing
             // groups below. The member list is joined with a comma and also keeps its capitals.
             api.createGroupWithEmail(kOwnerGiven, QStringLiteral("NewG-1"),
                                      {QStringLiteral("Bob+1@例子.中国"), kCarol}, kGroupName,
                                      ok(p), fail(p));
         }},
        {"create alone", "chat/create_group",
         QJsonObject{{"e", kOwner}, {"id", "newg-2"}, {"name", ""}, {"members", ""}},
         [=](QBServerAPI& api, const P& p) {
             // Without members or a name both keys are still sent, with empty text, and are not
             // left out.
             api.createGroupWithEmail(kOwnerGiven, QStringLiteral("newg-2"), {}, QStringLiteral(""),
                                      ok(p), fail(p));
         }},
        {"invitations", "user/invitations", QJsonObject{{"e", kOwner}},
         [=](QBServerAPI& api, const P& p) {
             api.getInvitationsWithEmail(kOwnerGiven, ok(p), fail(p));
         }},
        {"changed groups with members", "chat/groups",
         QJsonObject{{"e", kOwner}, {"m", "1"}, {"ts", "1700000000999"}},
         [=](QBServerAPI& api, const P& p) {
             // The time is a double but must be sent as plain digits; exponent notation such as
             // 1.7e+12 would lose the last ones. Asking for members sets m to 1.
             api.getGroupsWithEmail(kOwnerGiven, 1700000000999.0, true, ok(p), fail(p));
         }},
        {"changed groups without members", "chat/groups",
         QJsonObject{{"e", kOwner}, {"m", "3"}, {"ts", "0"}},
         [=](QBServerAPI& api, const P& p) {
             // Leaving out members sets m to 3, not 0, and a zero time is sent as "0" and not
             // omitted.
             api.getGroupsWithEmail(kOwnerGiven, 0, false, ok(p), fail(p));
         }},
        {"group with details", "chat/group", QJsonObject{{"e", kOwner}, {"id", kGroup}, {"m", "2"}},
         [=](QBServerAPI& api, const P& p) {
             // The key m has its own values on this path: 2 with details and 0 without, unlike the
             // 1 and 3 of chat/groups.
             api.getGroupWithGroupId(kGroupGiven, kOwnerGiven, true, ok(p), fail(p));
         }},
        {"group without details", "chat/group",
         QJsonObject{{"e", kOwner}, {"id", kGroup}, {"m", "0"}},
         [=](QBServerAPI& api, const P& p) {
             api.getGroupWithGroupId(kGroupGiven, kOwnerGiven, false, ok(p), fail(p));
         }},
        {"join", "chat/join_group", QJsonObject{{"e", kOwner}, {"id", "grp-2"}},
         [=](QBServerAPI& api, const P& p) {
             // The id is trimmed and lower-cased here too, so " GRP-2 " finds grp-2.
             api.joinGroupWithEmail(kOwnerGiven, QStringLiteral(" GRP-2 "), ok(p), fail(p));
         }},
        {"join several", "chat/join_groups", QJsonObject{{"e", kOwner}, {"ids", "grp-2,grp-3"}},
         [=](QBServerAPI& api, const P& p) {
             api.josinGroupsWithEmail(
                 kOwnerGiven, {QStringLiteral("grp-2"), QStringLiteral("grp-3")}, ok(p), fail(p));
         }},
        {"add members", "chat/add_member",
         QJsonObject{
             {"e", kOwner}, {"id", kGroup}, {"members", "Dan+1@例子.中国,eve&1 x@例子.中国"}},
         [=](QBServerAPI& api, const P& p) {
             // The group id and the caller's address are normalised, but the added addresses are
             // not: "Dan+1" keeps its capital.
             api.userAddMembers(
                 kOwnerGiven,
                 {QStringLiteral("Dan+1@例子.中国"), QStringLiteral("eve&1 x@例子.中国")},
                 kGroupGiven, ok(p), fail(p));
         }},
        {"remove members", "chat/remove_member",
         QJsonObject{{"e", kOwner}, {"id", kGroup}, {"members", kBob}},
         [=](QBServerAPI& api, const P& p) {
             api.userRemoveMembers(kOwnerGiven, {kBob}, kGroupGiven, ok(p), fail(p));
         }},
        {"leave", "chat/leave_group", QJsonObject{{"e", kBob}, {"id", kGroup}},
         [=](QBServerAPI& api, const P& p) {
             // Bob is the one leaving, so his address is the caller's e, and the untidy form is
             // normalised because of that role. Compare the hand-over entry, where the same text
             // is sent unchanged.
             api.leaveGroupWithEmail(kBobGiven, kGroupGiven, ok(p), fail(p));
         }},
        {"dissolve", "chat/delete_group", QJsonObject{{"e", kOwner}, {"id", kGroup}},
         [=](QBServerAPI& api, const P& p) {
             api.deleteGroupWithEmail(kOwnerGiven, kGroupGiven, ok(p), fail(p));
         }},
        {"rename", "chat/rename_group",
         QJsonObject{{"id", kGroup}, {"name", "新名 + & = 2"}, {"e", kOwner}},
         [=](QBServerAPI& api, const P& p) {
             api.renameGroup(kGroupGiven, kOwnerGiven, QStringLiteral("新名 + & = 2"), ok(p),
                             fail(p));
         }},
        {"notice", "chat/set_notice",
         QJsonObject{{"id", kGroup}, {"notice", "新公告 + & = 3"}, {"e", kOwner}},
         [=](QBServerAPI& api, const P& p) {
             api.setGroupNotice(kGroupGiven, kOwnerGiven, QStringLiteral("新公告 + & = 3"), ok(p),
                                fail(p));
         }},
        {"ban all", "chat/group_ban",
         QJsonObject{{"gid", kGroup}, {"e", kOwner}, {"opt", "0"}, {"val", "1"}},
         [=](QBServerAPI& api, const P& p) {
             // opt "0" addresses the whole group and val switches the ban on or off. The entries
             // for single members use the same path with opt "1" and two address lists in place of
             // val.
             api.groupBanAll(kGroupGiven, kOwnerGiven, true, ok(p), fail(p));
         }},
        {"lift ban", "chat/group_ban",
         QJsonObject{{"gid", kGroup}, {"e", kOwner}, {"opt", "0"}, {"val", "0"}},
         [=](QBServerAPI& api, const P& p) {
             api.groupBanAll(kGroupGiven, kOwnerGiven, false, ok(p), fail(p));
         }},
        {"only admins add", "chat/group_setting",
         QJsonObject{{"gid", kGroup}, {"e", kOwner}, {"opt", "add"}, {"val", "1"}},
         [=](QBServerAPI& api, const P& p) {
             // On this path opt is a word and not a number, and the flag is sent as "1" or "0",
             // not as true or false.
             api.groupAdd(kGroupGiven, kOwnerGiven, true, ok(p), fail(p));
         }},
        {"not internal", "chat/group_setting",
         QJsonObject{{"gid", kGroup}, {"e", kOwner}, {"opt", "internal"}, {"val", "0"}},
         [=](QBServerAPI& api, const P& p) {
             api.groupInternal(kGroupGiven, kOwnerGiven, false, ok(p), fail(p));
         }},
        {"ban members", "chat/group_ban",
         QJsonObject{
             {"gid", kGroup}, {"e", kOwner}, {"opt", "1"}, {"ban", kBob}, {"unban", kCarol}},
         [=](QBServerAPI& api, const P& p) {
             api.groupBans(kGroupGiven, kOwnerGiven, {kBob}, {kCarol}, ok(p), fail(p));
         }},
        {"ban nobody", "chat/group_ban",
         QJsonObject{{"gid", kGroup}, {"e", kOwner}, {"opt", "1"}, {"ban", ""}, {"unban", ""}},
         [=](QBServerAPI& api, const P& p) {
             // Empty lists are still sent as empty keys, so the server sees both lists even when
             // there is nobody to change.
             api.groupBans(kGroupGiven, kOwnerGiven, {}, {}, ok(p), fail(p));
         }},
        {"hand over", "chat/transfer_group",
         QJsonObject{{"gid", kGroup}, {"to", kBobGiven}, {"e", kOwner}},
         [=](QBServerAPI& api, const P& p) {
             // The new owner's address goes out exactly as given, with its leading space and
             // capital, while the caller's own is normalised.
             api.transferGroup(kGroupGiven, kOwnerGiven, kBobGiven, ok(p), fail(p));
         }},
    };
}

class QBGroupEndpointsTest : public QBStackFixture {
protected:
    // The base has to run first, since it prepares the server and the API object that the seed and
    // the tests depend on.
    void SetUp() override {
        QBStackFixture::SetUp();
        resetStack(json(kGroupSeed));
    }
};

TEST_F(QBGroupEndpointsTest, RequestsCarryTheirKeys) {
    for (const GroupCall& c : groupCalls()) {
        // Earlier entries change the groups. After "dissolve", for example, grp-1 is gone, and the
        // "rename" entry that follows would be refused without a fresh seed.
        resetStack(json(kGroupSeed));
        const P p = probe();
        c.call(*api, p);
        // Has to be fatal: until the callback has run, the probe's fields say nothing about the
        // call.
        ASSERT_TRUE(wait(p)) << c.name;
        EXPECT_TRUE(p->succeeded) << c.name << ": " << p->error.description().toStdString();
        EXPECT_TRUE(p->onMainThread) << c.name;
        // Looks at the most recent request, so it has to follow the completed call and come before
        // the next entry sends its own.
        expectLastRequest(c.name, "POST", c.path, c.keys, true);
    }
}

TEST_F(QBGroupEndpointsTest, CallsWithoutCallbacksStillSend) {
    api->getGroupsWithEmail(kOwner, 0, true, {}, {});
    api->setGroupNotice(kGroup, kOwner, QStringLiteral("n"), {}, {});
    // With empty callbacks nothing reports completion, so the test watches the server's record
    // instead. Either request may arrive first; only the number is checked.
    EXPECT_TRUE(QBTest::waitUntil([&] { return requests().size() == 2; }));
}

// What one member of a parsed group should look like. isOwner has no field of its own in the JSON;
// it follows from comparing the member's address with the group's creator.
struct ExpectedMember {
    const char* email;
    const char* name;
    bool isAdmin;
    bool isBan;
    bool isOwner;
    quint64 joinState;
};

// Compares in order: joined members first, then invited ones, both as the reply lists them. A
// fatal check in here ends this helper only, and the calling test goes on.
void expectMembers(const QBIMGroupModel& group, std::initializer_list<ExpectedMember> expected,
                   const char* name) {
    ASSERT_TRUE(group.members().has_value()) << name;
    const QList<QBIMGroupMember> members = *group.members();
    // Has to be fatal, because the loop indexes the actual list by the number of expected entries
    // and would otherwise run past its end.
    ASSERT_EQ(members.size(), static_cast<qsizetype>(expected.size())) << name;
    qsizetype i = 0;
    for (const ExpectedMember& e : expected) {
        const QBIMGroupMember& m = members[i++];
        EXPECT_EQ(m.userId(), QString::fromUtf8(e.email)) << name;
        EXPECT_EQ(m.nickName(), QString::fromUtf8(e.name)) << name << " " << e.email;
        EXPECT_EQ(m.isAdmin(), e.isAdmin) << name << " " << e.email;
        EXPECT_EQ(m.isBan(), e.isBan) << name << " " << e.email;
        EXPECT_EQ(m.isOwner(), e.isOwner) << name << " " << e.email;
        EXPECT_EQ(m.joinState(), e.joinState) << name << " " << e.email;
        // A reply carries neither number, so both keep their initial zero.
        EXPECT_EQ(m.uid(), 0) << name;
        EXPECT_EQ(m.groupId(), 0) << name;
    }
}

// grp-1 as the seed has it.
void expectFirstGroup(const QBIMGroupModel& group, bool withMembers, const char* name) {
    EXPECT_EQ(group.groupId(), kGroup) << name;
    EXPECT_EQ(group.state(), QBIMGroupState::Normal) << name;
    EXPECT_EQ(group.groupName(), QStringLiteral("老群 + & = 1")) << name;
    EXPECT_EQ(group.avatar(), QStringLiteral("av-1")) << name;
    EXPECT_EQ(group.creator(), kOwner) << name;
    // The seed holds -1 for this group, which is read as a ban on some members and not on
    // everyone.
    EXPECT_EQ(group.banStatus(), QBIMGroupBanStatus::SomeMembers) << name;
    EXPECT_FALSE(group.add()) << name;
    EXPECT_TRUE(group.internal()) << name;
    EXPECT_EQ(group.notice(), QStringLiteral("公告 + &")) << name;
    EXPECT_EQ(group.noticeEmail(), kOwner) << name;
    EXPECT_EQ(group.noticeCreateTime(), 1700000000123.0) << name;
    EXPECT_EQ(group.uid(), 0) << name;
    if (withMembers) {
        // The first member is the owner because his address equals the creator. The last one comes
        // from the separate invite list, which is why his state is Invited.
        expectMembers(
            group,
            {{"a+b&c d@例子.中国", "甲", true, false, true, QBIMGroupMemberJoinState::Joined},
             {"bob+1@例子.中国", "乙", false, true, false, QBIMGroupMemberJoinState::Joined},
             {"carol&x y@例子.中国", "丙", false, false, false, QBIMGroupMemberJoinState::Invited}},
            name);
    } else {
        // Without members the list is present but empty. That differs from a removed group, which
        // has no list at all, and code that tests has_value() depends on the distinction.
        ASSERT_TRUE(group.members().has_value()) << name;
        EXPECT_TRUE(group.members()->isEmpty()) << name;
    }
}

TEST_F(QBGroupEndpointsTest, CreateGivesTheServersGroup) {
    const auto result = callFor<std::tuple<GroupPtr>>([&](auto success, auto failure) {
        api->createGroupWithEmail(kOwnerGiven, QStringLiteral("NewG-1"), {kBobGiven, kCarol},
                                  kGroupName, success, failure);
    });
    const GroupPtr& group = std::get<0>(result);
    ASSERT_TRUE(group);
    // The request sent "NewG-1"; the model shows the id as the server returned it, in lower case,
    // so callers should continue with this one.
    EXPECT_EQ(group->groupId(), QStringLiteral("newg-1"));
    EXPECT_EQ(group->groupName(), kGroupName);
    EXPECT_EQ(group->creator(), kOwner);
    EXPECT_TRUE(group->notice().isEmpty());
    // The creator joins at once as an admin, whereas the others start as invited even though they
    // were passed as members.
    expectMembers(
        *group,
        {{"a+b&c d@例子.中国", "", true, false, true, QBIMGroupMemberJoinState::Joined},
         {"bob+1@例子.中国", "", false, false, false, QBIMGroupMemberJoinState::Invited},
         {"carol&x y@例子.中国", "", false, false, false, QBIMGroupMemberJoinState::Invited}},
        "created");
}

TEST_F(QBGroupEndpointsTest, InvitationsInReplyOrder) {
    const auto result =
        callFor<std::tuple<QList<QBIMInvitationModel>>>([&](auto success, auto failure) {
            api->getInvitationsWithEmail(kOwnerGiven, success, failure);
        });
    const QList<QBIMInvitationModel>& invitations = std::get<0>(result);
    ASSERT_EQ(invitations.size(), 2);
    EXPECT_EQ(invitations[0].groupId(), QStringLiteral("grp-2"));
    EXPECT_EQ(invitations[0].by(), kBob);
    EXPECT_EQ(invitations[0].timeStamp(), 1700000000123.0);
    EXPECT_EQ(invitations[1].groupId(), QStringLiteral("grp-3"));
    // The half millisecond survives, so the stamp is read as a double and not cut to an integer.
    EXPECT_EQ(invitations[1].timeStamp(), 1700000000456.5);
}

struct SyncCase {
    const char* name;
    bool includeMembers;
};

// Asks from time zero, so every change the seed holds for the owner is reported, once with members
// and once without.
TEST_F(QBGroupEndpointsTest, ChangedGroupsAreReadOffTheMainThreadAndDeliveredOnIt) {
    const SyncCase cases[] = {{"with members", true}, {"without members", false}};
    for (const SyncCase& c : cases) {
        const auto result =
            callFor<std::tuple<QBIMGroupSyncResponse>>([&](auto success, auto failure) {
                api->getGroupsWithEmail(kOwnerGiven, 0, c.includeMembers, success, failure);
            });
        const QBIMGroupSyncResponse& sync = std::get<0>(result);
        // This is the highest mts among the groups. The seed's server_time would give
        // 1700000000500 in milliseconds, so the stamp does not come from the server's clock.
        EXPECT_EQ(sync.syncTime(), 1700000003004.0) << c.name;
        // The owner belongs to grp-1 only and has left grp-gone; grp-2 and grp-3 are invitations.
        ASSERT_EQ(sync.changeGroups().size(), 2) << c.name;
        expectFirstGroup(*sync.changeGroups()[0], c.includeMembers, c.name);
        const QBIMGroupModel& gone = *sync.changeGroups()[1];
        EXPECT_EQ(gone.groupId(), QStringLiteral("grp-gone")) << c.name;
        // A removed group carries its id and state only: the name stays empty and the member list
        // is absent, although the seed has both.
        EXPECT_EQ(gone.state(), QBIMGroupState::Removed) << c.name;
        EXPECT_TRUE(gone.groupName().isEmpty()) << c.name;
        EXPECT_FALSE(gone.members().has_value()) << c.name;
        for (const GroupPtr& group : sync.changeGroups()) {
            // The models are QObjects and belong to a thread. Replies are read on a worker thread,
            // so each model has to be moved over before delivery, or its queued events would be
            // handled on the wrong thread.
            EXPECT_EQ(group->thread(), QCoreApplication::instance()->thread()) << c.name;
        }
    }
}

struct OddSyncCase {
    const char* name;
    const char* reply;
    double syncTime;
    qsizetype groups;
};

// Each call passes 1700000000999 as the old stamp. If the reply has no usable one, that value must
// come back, because a zero would make the next sync fetch everything again.
TEST_F(QBGroupEndpointsTest, ChangedGroupsWithOddRepliesKeepTheOldStamp) {
    // A number written as text is accepted as a stamp, but true is not. In the last case the data
    // holds an object, a string and a number, and only the object becomes a group, so the count is
    // 1.
    const OddSyncCase cases[] = {
        {"no stamp, no data", R"({"result": true})", 1700000000999.0, 0},
        {"stamp as text, data not a list",
         R"({"result": true, "ts": "1700000003005", "data": {"gid": "g"}})", 1700000003005.0, 0},
        {"stamp of the wrong type", R"({"result": 1, "ts": true, "data": [{"gid": "g"}, "x", 5]})",
         1700000000999.0, 1},
    };
    for (const OddSyncCase& c : cases) {
        // Removes the previous case's canned reply, which could otherwise answer this call too.
        clearBehaviors();
        replyWith(QStringLiteral("chat/groups"), c.reply);
        const auto result =
            callFor<std::tuple<QBIMGroupSyncResponse>>([&](auto success, auto failure) {
                api->getGroupsWithEmail(kOwner, 1700000000999.0, true, success, failure);
            });
        // An exact comparison is fine here: the stamps are whole numbers far below 2^53, so a
        // double holds them without rounding.
        EXPECT_EQ(std::get<0>(result).syncTime(), c.syncTime) << c.name;
        EXPECT_EQ(std::get<0>(result).changeGroups().size(), c.groups) << c.name;
    }
}

struct OneGroupCase {
    const char* name;
    bool details;
};

TEST_F(QBGroupEndpointsTest, OneGroupWithAndWithoutDetails) {
    const OneGroupCase cases[] = {{"details", true}, {"no details", false}};
    for (const OneGroupCase& c : cases) {
        const auto result = callFor<std::tuple<GroupPtr>>([&](auto success, auto failure) {
            api->getGroupWithGroupId(kGroupGiven, kOwnerGiven, c.details, success, failure);
        });
        ASSERT_TRUE(std::get<0>(result)) << c.name;
        // The details flag doubles as the helper's withMembers: without details the other fields
        // are still filled in and the member list is empty.
        expectFirstGroup(*std::get<0>(result), c.details, c.name);
    }
}

TEST_F(QBGroupEndpointsTest, JoiningGivesTheJoinedGroups) {
    const auto one = callFor<std::tuple<GroupPtr>>([&](auto success, auto failure) {
        api->joinGroupWithEmail(kOwnerGiven, QStringLiteral("grp-2"), success, failure);
    });
    ASSERT_TRUE(std::get<0>(one));
    EXPECT_EQ(std::get<0>(one)->groupId(), QStringLiteral("grp-2"));
    // The owner moves from the invite list to the end of the members, now as Joined. Bob is the
    // owner through the creator field but not an admin, since the two flags are read separately.
    expectMembers(
        *std::get<0>(one),
        {{"bob+1@例子.中国", "", false, false, true, QBIMGroupMemberJoinState::Joined},
         {"a+b&c d@例子.中国", "", false, false, false, QBIMGroupMemberJoinState::Joined}},
        "joined");

    // The first half has already joined grp-2. Reloading the seed brings the invitation back, so
    // joining it again is a real join.
    resetStack(json(kGroupSeed));
    // The unknown group's own entry fails; the call as a whole succeeds.
    const auto several = callFor<std::tuple<QList<GroupPtr>>>([&](auto success, auto failure) {
        api->josinGroupsWithEmail(
            kOwnerGiven,
            {QStringLiteral("grp-3"), QStringLiteral("grp-unknown"), QStringLiteral("grp-2")},
            success, failure);
    });
    const QList<GroupPtr>& groups = std::get<0>(several);
    // Three ids were asked for and two groups come back, in the order of the request with the
    // unknown one left out. Callers therefore cannot match results to ids by position.
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0]->groupId(), QStringLiteral("grp-3"));
    EXPECT_EQ(groups[1]->groupId(), QStringLiteral("grp-2"));
    EXPECT_EQ(groups[1]->groupName(), QStringLiteral("二群"));
}

// A JSON group object and the values each getter should give. The state is written as a number: 0
// for a normal group and 2 for a removed one.
struct GroupObjectCase {
    const char* name;
    const char* object;
    const char* groupId;
    quint64 state;
    const char* groupName;
    const char* notice;
    const char* noticeEmail;
    double noticeTime;
    qint64 banStatus;
    bool add;
    bool internal;
    // -1: no member list at all.
    int members;
};

TEST(QBGroupEndpointsReadingTest, GroupObjects) {
    // The key "remove" counts by its presence, so even null marks a removal. Notice author and
    // time are ignored without notice text. For wrong types, the number 5 gives an empty id, "yes"
    // reads as true, "abc" as 0 and "12.5" as 12.5, and of the invite list [1, object] one member
    // remains.
    const GroupObjectCase cases[] = {
        {"removed", R"({"gid": "g1", "remove": 1, "name": "x", "members": [{"email": "a"}]})", "g1",
         2, "", "", "", 0, 0, false, false, -1},
        {"removed by null", R"({"gid": "g1", "remove": null})", "g1", 2, "", "", "", 0, 0, false,
         false, -1},
        {"empty", R"({})", "", 0, "", "", "", 0, 0, false, false, 0},
        {"notice author without notice", R"({"gid": "g", "notice_email": "a@b", "notice_ts": 5})",
         "g", 0, "", "", "", 0, 0, false, false, 0},
        {"notice",
         R"({"gid": "g", "notice": "n", "notice_email": "a@b", "notice_ts": 1700000000123.5, "banned": 1,
                      "add": true, "internal": true})",
         "g", 0, "", "n", "a@b", 1700000000123.5, 1, true, true, 0},
        {"wrong types", R"({"gid": 5, "name": ["x"], "banned": "abc", "add": "yes", "internal": 0,
                           "members": "x", "invite": [1, {"email": "z"}], "notice": "n", "notice_ts": "12.5"})",
         "", 0, "", "n", "", 12.5, 0, true, false, 1},
    };
    for (const GroupObjectCase& c : cases) {
        const GroupPtr group = QBGroupEndpoints::groupWithObj(QBStackFixture::json(c.object));
        ASSERT_TRUE(group) << c.name;
        EXPECT_EQ(group->groupId(), QString::fromUtf8(c.groupId)) << c.name;
        EXPECT_EQ(group->state(), c.state) << c.name;
        EXPECT_EQ(group->groupName(), QString::fromUtf8(c.groupName)) << c.name;
        EXPECT_EQ(group->notice(), QString::fromUtf8(c.notice)) << c.name;
        EXPECT_EQ(group->noticeEmail(), QString::fromUtf8(c.noticeEmail)) << c.name;
        EXPECT_EQ(group->noticeCreateTime(), c.noticeTime) << c.name;
        EXPECT_EQ(group->banStatus(), c.banStatus) << c.name;
        EXPECT_EQ(group->add(), c.add) << c.name;
        EXPECT_EQ(group->internal(), c.internal) << c.name;
        // A negative count stands for a missing list, which has to be kept apart from an empty one
        // with count 0.
        if (c.members < 0) {
            EXPECT_FALSE(group->members().has_value()) << c.name;
        } else {
            ASSERT_TRUE(group->members().has_value()) << c.name;
            EXPECT_EQ(group->members()->size(), c.members) << c.name;
        }
    }
}

// The three addresses differ only in a capital and a trailing space. The comparison with the
// creator does not normalise, so just the first is the owner, and at most one member is marked
// when addresses are unique.
TEST(QBGroupEndpointsReadingTest, OwnerIsTheMemberNamedCreatorExactly) {
    const GroupPtr group = QBGroupEndpoints::groupWithObj(QBStackFixture::json(R"({
        "gid": "g", "creator": "a@x",
        "members": [{"email": "a@x", "is_admin": true, "name": "A"}, {"email": "A@x", "banned": 1}],
        "invite": [{"email": "a@x "}]})"));
    ASSERT_TRUE(group->members().has_value());
    const QList<QBIMGroupMember> members = *group->members();
    ASSERT_EQ(members.size(), 3);
    EXPECT_TRUE(members[0].isOwner());
    EXPECT_TRUE(members[0].isAdmin());
    EXPECT_EQ(members[0].joinState(), QBIMGroupMemberJoinState::Joined);
    EXPECT_FALSE(members[1].isOwner());
    // The ban is given as the number 1 and not as true, and has to be read as set all the same.
    EXPECT_TRUE(members[1].isBan());
    EXPECT_EQ(members[1].joinState(), QBIMGroupMemberJoinState::Joined);
    EXPECT_FALSE(members[2].isOwner());
    // A member's state comes from the list it stood in, not from a field of its own.
    EXPECT_EQ(members[2].joinState(), QBIMGroupMemberJoinState::Invited);
}

struct InvitationListCase {
    const char* name;
    const char* reply;
    qsizetype count;
};

TEST(QBGroupEndpointsReadingTest, InvitationLists) {
    // A missing or wrongly typed list gives no invitations and no failure. In the last case the
    // number and the null are skipped, so one of three elements remains.
    const InvitationListCase cases[] = {
        {"none", R"({"result": true})", 0},
        {"not a list", R"({"invitations": {"gid": "g"}})", 0},
        {"odd elements skipped",
         R"({"invitations": [1, {"gid": "g", "by": 3, "ts": "7.5"}, null]})", 1},
    };
    for (const InvitationListCase& c : cases) {
        const QList<QBIMInvitationModel> list =
            QBGroupEndpoints::invitationsWithResponseObj(QBStackFixture::json(c.reply));
        ASSERT_EQ(list.size(), c.count) << c.name;
        if (c.count == 1) {
            EXPECT_EQ(list[0].groupId(), QStringLiteral("g"));
            // The inviter was given as the number 3, which is not turned into text; the stamp
            // "7.5" is text and is converted. The invitation is kept despite the unusable field.
            EXPECT_TRUE(list[0].by().isEmpty());
            EXPECT_EQ(list[0].timeStamp(), 7.5);
        }
    }
}

struct JoinCase {
    QStringList list;
    const char* text;
};

TEST(QBGroupEndpointsReadingTest, ListsAreJoinedWithCommas) {
    const JoinCase cases[] = {
        {{}, ""},
        {{QStringLiteral("a@x")}, "a@x"},
        {{QStringLiteral("a+b@例子.中国"), QStringLiteral("c d&e@x")}, "a+b@例子.中国,c d&e@x"},
    };
    for (const JoinCase& c : cases) {
        // Joins without any escaping, so ampersands and spaces pass through as they are; encoding
        // happens later, when the request is built.
        const QString joined = QBGroupEndpoints::stringParameterWithArray(c.list);
        EXPECT_EQ(joined, QString::fromUtf8(c.text));
        // Needs its own check because QString treats a null and an empty string as equal, so the
        // comparison above would pass for both.
        EXPECT_FALSE(joined.isNull()) << "an empty list is still sent";
    }
}

struct GroupFailureMode {
    const char* name;
    const char* behavior;
    const char* domain;
    int code;
};

TEST_F(QBGroupEndpointsTest, FailuresAlwaysCarryAnError) {
    // The domain tells who failed: the http one covers bad statuses and unreadable bodies, the
    // mail-api one covers refusals by the server itself. The last reply is labelled text/html but
    // holds valid JSON, so it is judged by its body and counts as a refusal with code 0.
    const GroupFailureMode modes[] = {
        {"HTTP 500", R"({"mode": "fail"})", "com.quillbox.error.http", 500},
        {"HTTP 403", R"({"mode": "fail", "status": 403})", "com.quillbox.error.http", 403},
        {"not JSON", R"({"mode": "nonjson"})", "com.quillbox.error.http", -2},
        {"server error code", R"({"mode": "code", "code": 4242, "error": "拒绝 + &"})",
         "com.quillbox.error.mail-api", 4242},
        {"refused without a reason",
         R"({"mode": "nonjson", "body": "{\"result\": 0}", "content_type": "text/html"})",
         "com.quillbox.error.mail-api", 0},
    };
    // Runs 22 calls against 5 modes, 110 combinations, so a new call that forgets to pass on one
    // kind of failure is caught here.
    for (const GroupCall& c : groupCalls()) {
        for (const GroupFailureMode& mode : modes) {
            // Without this the previous mode would still be active for the same path and could
            // answer first.
            clearBehaviors();
            QJsonObject behavior = json(mode.behavior);
            behavior["path"] = QString::fromUtf8(c.path);
            addBehavior(behavior);
            const P p = probe();
            c.call(*api, p);
            ASSERT_TRUE(wait(p)) << c.name << " / " << mode.name;
            EXPECT_FALSE(p->succeeded) << c.name << " / " << mode.name;
            EXPECT_TRUE(p->onMainThread) << c.name << " / " << mode.name;
            // Checked apart from the code, because a refusal without a reason has code 0 and must
            // still count as an error.
            EXPECT_FALSE(p->error.isNull()) << c.name << " / " << mode.name;
            EXPECT_EQ(p->error.domain().toStdString(), mode.domain) << c.name << " / " << mode.name;
            EXPECT_EQ(p->error.code(), mode.code) << c.name << " / " << mode.name;
            // Even a refusal that gives no reason has to yield some text, so the user can be shown
            // a message.
            EXPECT_FALSE(p->error.text().isEmpty()) << c.name << " / " << mode.name;
        }
    }
}

TEST_F(QBGroupEndpointsTest, ServerRefusalsReachTheFailureCallback) {
    // The stand-in's own role check: only the owner dissolves a group.
    const P p = probe();
    // Bob is a member of grp-1 but not its creator. The success callback of this call takes no
    // arguments, so a plain lambda marks the probe.
    api->deleteGroupWithEmail(
        kBob, kGroup, [p] { markSuccess(p); }, failInto(p));
    ASSERT_TRUE(wait(p));
    ASSERT_FALSE(p->succeeded);
    EXPECT_EQ(p->error.domain(), QBServerTransport::kErrorDomain);
    EXPECT_EQ(p->error.code(), 1005);
    // The server's own wording is kept in the error's details, so callers can show the reason and
    // not just the code.
    EXPECT_FALSE(p->error.userInfo().value(QStringLiteral("error")).toString().isEmpty());
}

TEST_F(QBGroupEndpointsTest, TimeOutIsAFailureOnTheMainThread) {
    // 300 ms against a reply delayed by 2 seconds, so the client gives up well before the answer
    // comes.
    api->setTimeoutMs(300);
    addBehavior(QJsonObject{{"path", "chat/groups"}, {"mode", "delay"}, {"seconds", 2}});
    const P p = probe();
    api->getGroupsWithEmail(kOwner, 0, true, succeed(p), failInto(p));
    ASSERT_TRUE(wait(p));
    EXPECT_FALSE(p->succeeded);
    EXPECT_TRUE(p->onMainThread);
    // A time-out is reported in the http domain, like a bad status, since no answer from the
    // server's own logic was received.
    EXPECT_EQ(p->error.domain(), QBServerAPI::kHttpErrorDomain);
}

}  // namespace
