/*
 * Checks the group model and the small types around it: members, invitations and the sync
 * response. Topics are derived from the group id on first request and then kept, so the order of
 * setting the id and asking for a topic matters. Groups, members and invitations each compare and
 * hash by a single identifying field. The group is also read and written from two threads at once,
 * and every read must give a complete value.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QSignalSpy>

#include <atomic>
#include <thread>

#include "model/im/QBIMGroupMember.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMGroupSyncResponse.h"
#include "model/im/QBIMInvitationModel.h"

namespace {

// The path holds the first character of the id, then the whole id: "ab12" gives
// quillbox/group/a/ab12/chat. An id of one character appears twice, as in 7/7.
TEST(QBIMGroupModelTest, TopicsAreBuiltFromTheFirstCharacterAndTheId) {
    struct Case {
        const char* groupId;
        const char* topic;
        const char* sysTopic;
    };
    const Case cases[] = {
        {"0f3e", "quillbox/group/0/0f3e/chat", "quillbox/group/0/0f3e/sys"},
        {"ab12", "quillbox/group/a/ab12/chat", "quillbox/group/a/ab12/sys"},
        {"0f3e8c1a2b3c4d5e6f708192a3b4c5d6",
         "quillbox/group/0/0f3e8c1a2b3c4d5e6f708192a3b4c5d6/chat",
         "quillbox/group/0/0f3e8c1a2b3c4d5e6f708192a3b4c5d6/sys"},
        {"7", "quillbox/group/7/7/chat", "quillbox/group/7/7/sys"},
        // Placeholders in an id are not expanded again.
        {"%1%2", "quillbox/group/%/%1%2/chat", "quillbox/group/%/%1%2/sys"},
    };
    for (const Case& c : cases) {
        // A new group for each row, because a group keeps its first topic. For the id "%1%2",
        // chained calls of QString::arg would replace the markers that the id itself brought in;
        // the expected topic keeps them as they are.
        QBIMGroupModel group(QString::fromUtf8(c.groupId));
        EXPECT_EQ(group.topic(), QString::fromUtf8(c.topic)) << c.groupId;
        EXPECT_EQ(group.sysTopic(), QString::fromUtf8(c.sysTopic)) << c.groupId;
    }
}

// The two topics are kept separately. After the id changes from 0f3e to ab12, the chat topic still
// names the old id while the system topic names the new one, so the id has to be final before
// either is first asked for.
TEST(QBIMGroupModelTest, TopicsAreKeptAfterFirstUse) {
    QBIMGroupModel group(QStringLiteral("0f3e"));
    EXPECT_EQ(group.topic(), QStringLiteral("quillbox/group/0/0f3e/chat"));
    group.setGroupId(QStringLiteral("ab12"));
    EXPECT_EQ(group.topic(), QStringLiteral("quillbox/group/0/0f3e/chat"));
    // The system topic had not been asked for yet, so it is built from the current id.
    EXPECT_EQ(group.sysTopic(), QStringLiteral("quillbox/group/a/ab12/sys"));
}

TEST(QBIMGroupModelTest, AGroupWithoutIdHasNoTopicUntilItGetsOne) {
    QBIMGroupModel group;
    // The null result must not be kept as the first answer, or the group would stay without a
    // topic after receiving its id.
    EXPECT_TRUE(group.topic().isNull());
    EXPECT_TRUE(group.sysTopic().isNull());
    group.setGroupId(QStringLiteral("0f3e"));
    EXPECT_EQ(group.topic(), QStringLiteral("quillbox/group/0/0f3e/chat"));
    EXPECT_EQ(group.sysTopic(), QStringLiteral("quillbox/group/0/0f3e/sys"));
}

TEST(QBIMGroupModelTest, PeerNameIsTheGroupNameAndIsObservable) {
    QBIMGroupModel group(QStringLiteral("0f3e"));
    QSignalSpy spy(&group, &QBIMGroupModel::groupNameChanged);
    group.setGroupName(QStringLiteral("项目组"));
    EXPECT_EQ(group.peerName(), QStringLiteral("项目组"));
    // Read through the meta-object as well, the way a property binding does.
    EXPECT_EQ(group.property("peerName").toString(), QStringLiteral("项目组"));
    group.setPeerName(QStringLiteral("Project"));
    EXPECT_EQ(group.groupName(), QStringLiteral("Project"));
    group.setGroupName(QStringLiteral("Project"));  // unchanged: no signal
    // Three calls, two signals: the first name, then "Project" set through setPeerName. Setting
    // "Project" again changes nothing.
    EXPECT_EQ(spy.count(), 2);

    // Observers of the peer name hear about group name changes.
    const QMetaProperty peerName =
        group.metaObject()->property(group.metaObject()->indexOfProperty("peerName"));
    // If the property were not found, the result would be an invalid QMetaProperty without a
    // notify signal, so this assertion covers that case too.
    ASSERT_TRUE(peerName.hasNotifySignal());
    EXPECT_EQ(peerName.notifySignal().name(), QByteArray("groupNameChanged"));
}

TEST(QBIMGroupModelTest, HasNoAvatarAddressAndAPlaceholderImage) {
    const QBIMGroupModel group(QStringLiteral("0f3e"));
    EXPECT_TRUE(group.avatarUrl().isNull());
    const QImage image = group.avatarPlaceHolder();
    ASSERT_FALSE(image.isNull());
    // The size is known only for the image generated when the resource is not available; the size
    // of a bundled image is not checked.
    if (!QFile::exists(QBIMGroupModel::kPlaceHolderResource)) {
        EXPECT_EQ(image.size(), QSize(QBIMGroupModel::kGeneratedPlaceHolderSize,
                                      QBIMGroupModel::kGeneratedPlaceHolderSize));
    }
    // The same image for every group.
    EXPECT_EQ(QBIMGroupModel(QStringLiteral("ab12")).avatarPlaceHolder().cacheKey(),
              image.cacheKey());
}

// No value and an empty list are different states: the first says that members were never set, the
// second that the group is known to have none.
TEST(QBIMGroupModelTest, MembersAreUnsetUntilSomethingSetsThem) {
    QBIMGroupModel group(QStringLiteral("0f3e"));
    EXPECT_FALSE(group.members().has_value());
    // The list type is spelled out because a bare {} for a std::optional means no value, the
    // opposite of what is tested here.
    group.setMembers(QList<QBIMGroupMember>{});
    ASSERT_TRUE(group.members().has_value());
    EXPECT_TRUE(group.members()->isEmpty());

    QBIMGroupMember owner(QStringLiteral("li.lei@example.com"));
    owner.setIsOwner(true);
    owner.setJoinState(QBIMGroupMemberJoinState::Joined);
    group.setMembers(
        QList<QBIMGroupMember>{owner, QBIMGroupMember(QStringLiteral("han.meimei@example.com"))});
    // This takes a copy of the list, which is edited below without touching the group.
    auto members = *group.members();
    ASSERT_EQ(members.size(), 2);
    EXPECT_TRUE(members.at(0).isOwner());
    // The second member was given no join state, so Invited is the default.
    EXPECT_EQ(members.at(1).joinState(), QBIMGroupMemberJoinState::Invited);

    // Members are values: editing a read list changes the group only when set back.
    members[1].setIsBan(true);
    EXPECT_FALSE(group.members()->at(1).isBan());
    group.setMembers(members);
    EXPECT_TRUE(group.members()->at(1).isBan());

    group.setMembers(std::nullopt);
    EXPECT_FALSE(group.members().has_value());
}

// A new group is in the normal state with no ban and no flag set, and times that are not known are
// 0.
TEST(QBIMGroupModelTest, NewGroupDefaults) {
    const QBIMGroupModel group;
    EXPECT_EQ(group.uid(), 0);
    EXPECT_EQ(group.state(), QBIMGroupState::Normal);
    EXPECT_EQ(group.banStatus(), QBIMGroupBanStatus::None);
    EXPECT_FALSE(group.isSaved());
    EXPECT_FALSE(group.add());
    EXPECT_FALSE(group.internal());
    EXPECT_DOUBLE_EQ(group.joinTime(), 0.0);
    EXPECT_DOUBLE_EQ(group.noticeCreateTime(), 0.0);
}

TEST(QBIMGroupModelTest, EqualityAndHashFollowTheGroupId) {
    QBIMGroupModel a(QStringLiteral("0f3e"));
    a.setGroupName(QStringLiteral("A"));
    a.setUid(1);
    QBIMGroupModel sameId(QStringLiteral("0f3e"));
    sameId.setGroupName(QStringLiteral("B"));
    sameId.setState(QBIMGroupState::Removed);
    QBIMGroupModel otherId(QStringLiteral("ab12"));
    otherId.setGroupName(QStringLiteral("A"));
    otherId.setUid(1);

    EXPECT_TRUE(a == a);
    EXPECT_TRUE(a == sameId);
    EXPECT_TRUE(sameId == a);
    EXPECT_EQ(qHash(a), qHash(sameId));
    // Name and uid match here, so only the differing id can make the groups unequal.
    EXPECT_FALSE(a == otherId);

    QBIMGroupModel blank;
    EXPECT_TRUE(blank == blank);
    EXPECT_FALSE(blank == a);
}

TEST(QBIMGroupModelTest, ConcurrentReadsAndWritesSeeWholeValues) {
    QBIMGroupModel group(QStringLiteral("0f3e"));
    // Long enough to live on the heap, so a read that overlaps a write without protection has a
    // buffer to get wrong. The two names also differ in length.
    const QString first = QStringLiteral("first name of the group, long enough to be allocated");
    const QString second = QStringLiteral("second name");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            group.setGroupName(i % 2 ? first : second);
            // i % 5 gives lists of 0 to 4 members, hence the limit of 5 in the reading loop.
            group.setMembers(QList<QBIMGroupMember>(i % 5, QBIMGroupMember(QStringLiteral("x"))));
        }
        done = true;
    });
    int reads = 0;
    while (!done) {
        const QString name = group.groupName();
        // Null is allowed because the first read may come before the first write. The same goes
        // for members without a value below.
        EXPECT_TRUE(name.isNull() || name == first || name == second);
        const auto members = group.members();
        EXPECT_TRUE(!members || members->size() < 5);
        EXPECT_EQ(group.topic(), QStringLiteral("quillbox/group/0/0f3e/chat"));
        ++reads;
    }
    // The thread uses the group and both names by reference, so it has to end before they go out
    // of scope.
    writer.join();
    // If the writer had finished before the loop first looked at done, nothing would have been
    // read and the checks above would have shown nothing.
    EXPECT_GT(reads, 0);
}

TEST(QBIMGroupMemberTest, EqualityAndHashFollowTheAddress) {
    QBIMGroupMember a(QStringLiteral("li.lei@example.com"));
    a.setUid(1);
    a.setGroupId(10);
    a.setNickName(QStringLiteral("李雷"));
    a.setIsOwner(true);

    struct Case {
        const char* name;
        QBIMGroupMember other;
        bool equal;
    };
    // Shares only the address with the first member; uid, group, roles and join state differ.
    QBIMGroupMember otherFields(a.userId());
    otherFields.setUid(2);
    otherFields.setGroupId(11);
    otherFields.setIsAdmin(true);
    otherFields.setIsBan(true);
    otherFields.setJoinState(QBIMGroupMemberJoinState::Joined);
    const Case cases[] = {
        {"same address, other fields", otherFields, true},
        {"same address only", QBIMGroupMember(a.userId()), true},
        {"other address", QBIMGroupMember(QStringLiteral("han.meimei@example.com")), false},
        {"no address", QBIMGroupMember(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(a == c.other, c.equal) << c.name;
        if (c.equal) {
            EXPECT_EQ(qHash(a), qHash(c.other)) << c.name;
        }
    }
    const QList<QBIMGroupMember> members{QBIMGroupMember(QStringLiteral("han.meimei@example.com")),
                                         otherFields};
    // contains() uses ==, so it finds the entry with the same address although its other fields
    // differ. Looking up a member therefore needs no more than the address.
    EXPECT_TRUE(members.contains(a));
    EXPECT_EQ(QSet<QBIMGroupMember>({a, otherFields}).size(), 1);
}

// The group id alone identifies an invitation, so a second one to the same group from another
// inviter counts as equal to the first.
TEST(QBIMInvitationModelTest, EqualityAndHashFollowTheGroupId) {
    const QBIMInvitationModel a(QStringLiteral("0f3e"), QStringLiteral("li.lei@example.com"),
                                1700000000);
    struct Case {
        const char* name;
        QBIMInvitationModel other;
        bool equal;
    };
    const Case cases[] = {
        {"same group, other inviter and time",
         QBIMInvitationModel(QStringLiteral("0f3e"), QStringLiteral("han.meimei@example.com"), 5),
         true},
        {"other group, same inviter",
         QBIMInvitationModel(QStringLiteral("ab12"), QStringLiteral("li.lei@example.com"),
                             1700000000),
         false},
        {"no group", QBIMInvitationModel(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(a == c.other, c.equal) << c.name;
        if (c.equal) {
            EXPECT_EQ(qHash(a), qHash(c.other)) << c.name;
        }
    }
    // Equality ignores inviter and time, so they are checked here by themselves.
    EXPECT_EQ(a.by(), QStringLiteral("li.lei@example.com"));
    EXPECT_DOUBLE_EQ(a.timeStamp(), 1700000000.0);
}

TEST(QBIMGroupSyncResponseTest, HoldsTheSyncTimeAndTheChangedGroups) {
    QBIMGroupSyncResponse response;
    EXPECT_DOUBLE_EQ(response.syncTime(), 0.0);
    EXPECT_TRUE(response.changeGroups().isEmpty());
    const auto group = std::make_shared<QBIMGroupModel>(QStringLiteral("0f3e"));
    response.setSyncTime(1700000000.5);
    response.setChangeGroups({group});
    EXPECT_DOUBLE_EQ(response.syncTime(), 1700000000.5);
    ASSERT_EQ(response.changeGroups().size(), 1);
    // The response holds the same shared group object that was put in, not a copy.
    EXPECT_EQ(response.changeGroups().first(), group);
}

}  // namespace
