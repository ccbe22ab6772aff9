// The one rule for sending, as a table: network, outside contacts, the account's permissions,
// the group's state and its bans.

#include <gtest/gtest.h>

#include <QJsonObject>

#include <functional>
#include <memory>
#include <optional>

#include "im/QBIMSendPermission.h"
#include "model/accounts/QBAccount.h"
#include "model/accounts/QBPermissionService.h"
#include "model/accounts/QBPermissionServiceModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMGroupMember.h"
#include "model/im/QBIMGroupModel.h"
#include "support/QBTestSupport.h"

namespace {

using Verdict = QBIMSendPermission::Verdict;
using Content = QBIMSendPermission::Content;

// The account under test in both tables. Its domain is one of the operator domains below, so the
// account counts as one of their own people.
const QString kMe = QStringLiteral("me@corp.example");
const QStringList kOperatorDomains = {QStringLiteral("quillbox.im"),
                                      QStringLiteral("corp.example")};

// Every permission granted but the ones named false.
QJsonObject permissions(std::initializer_list<std::pair<QString, bool>> denied) {
    // The result holds every key listed here, so it is not empty even when nothing is denied. Both
    // tests below rely on that, because they read an empty object as an account with no permission
    // record.
    QJsonObject flags;
    for (const QString& key :
         {QBPermissionServiceModel::kExternalKey, QBPermissionServiceModel::kFileKey,
          QBPermissionServiceModel::kGroupKey, QBPermissionServiceModel::kImageKey,
          QBPermissionServiceModel::kLoginKey, QBPermissionServiceModel::kNoticeKey,
          QBPermissionServiceModel::kSendKey}) {
        flags.insert(key, true);
    }
    // Runs after the loop that grants everything, since inserting an existing key into a
    // QJsonObject replaces its value. With {kSendKey, false} the send key ends up false and the
    // other listed keys stay true; in the opposite order the grant would wipe out the denial.
    for (const auto& [key, value] : denied) {
        flags.insert(key, value);
    }
    return flags;
}

// The three flags are independent and none is derived from another: member(kMe, true, false,
// false) is an owner whose admin flag is false, so a row that lets the owner speak does not pass
// by way of the admin flag.
QBIMGroupMember member(const QString& address, bool owner, bool admin, bool banned) {
    QBIMGroupMember m;
    m.setUserId(address);
    m.setIsOwner(owner);
    m.setIsAdmin(admin);
    m.setIsBan(banned);
    return m;
}

// Each field has a default, so a row names just what differs from an allowed text in a one-to-one
// chat. Designated initializers have to follow the declaration order, which is why rows give
// expected before membersKnown; moving a field means reordering the rows. The first row is
// positional and relies on name and peer coming first.
struct Case {
    // Printed when a check fails and also turned into the test's name, so it has to differ from
    // row to row: googletest does not accept two parameterized tests of one name in a suite.
    const char* name = "";
    QString peer = {};
    bool group = false;
    // Empty means the account gets no permission record at all, which is not the same as a record
    // that denies everything.
    QJsonObject flags = {};
    // The group's ban status and state, and me as its member; no member: not in the list.
    qint64 banStatus = QBIMGroupBanStatus::None;
    quint64 state = QBIMGroupState::Normal;
    std::optional<QBIMGroupMember> me = std::nullopt;
    Content content = Content::Text;
    bool network = true;
    Verdict expected = Verdict::Allowed;
    // Whether the group is kept, and with its member list (a group kept from the store before
    // its members are read has none).
    bool groupKept = true;
    // When false the member list is not set on the group and me has no effect. The row that makes
    // the account an owner but leaves the list unknown therefore still expects MembersUnknown.
    bool membersKnown = true;
};

// Holds no state of its own; it only ties the row type to the test, which googletest runs once per
// row with a new fixture object.
class QBIMSendPermissionTest : public ::testing::TestWithParam<Case> {};

TEST_P(QBIMSendPermissionTest, OneRuleForEveryWayOfSending) {
    const Case& c = GetParam();
    auto account = std::make_shared<QBAccount>();
    account->setEmail(kMe);
    // An account without a record has to stay without one here. Setting a service built from an
    // empty object would test a different input, and the first row, an outsider reached with no
    // record, would no longer cover what its name says.
    if (!c.flags.isEmpty()) {
        account->setPermission(std::make_shared<QBPermissionService>(c.flags));
    }
    QBIMSendPermission::Subject subject;
    subject.account = account;
    // The peer is a person's address in a one-to-one chat and the group's id in a group chat,
    // where the same string is given to the group model below.
    subject.conversation = std::make_shared<QBIMConversationModel>(
        c.peer, c.group ? QBIMConversationType::Group : QBIMConversationType::Single);
    if (c.group) {
        auto group = std::make_shared<QBIMGroupModel>();
        group->setGroupId(c.peer);
        group->setBanStatus(c.banStatus);
        group->setState(c.state);
        // Somebody else owns the group in every group row, so a known list is not empty even if
        // the account is not on it. When me is an owner too, the list holds two owners and only
        // the address tells which entry is the account's.
        QList<QBIMGroupMember> members = {
            member(QStringLiteral("owner@corp.example"), true, false, false)};
        if (c.me) {
            members << *c.me;
        }
        if (c.membersKnown) {
            group->setMembers(members);
        }
        // The group is built either way but handed over only when kept. Otherwise subject.group
        // stays as the subject was created, and the check has to refuse with MembersUnknown
        // instead of taking a group it cannot see for an open one.
        if (c.groupKept) {
            subject.group = group;
        }
    }
    subject.networkReachable = c.network;
    subject.operatorDomains = kOperatorDomains;
    const Verdict verdict = QBIMSendPermission::check(subject, c.content);
    // Compared as integers so that a mismatch prints two plain numbers; the name added at the end
    // tells which row they belong to.
    EXPECT_EQ(static_cast<int>(verdict), static_cast<int>(c.expected)) << c.name;
    // Holds in both directions: a refusal has to have an alert text and an allowed send must have
    // none. For a row expecting SendDenied, an empty key makes the left side true and the right
    // side false, and the test fails.
    EXPECT_EQ(QBIMSendPermission::alertKey(verdict).isEmpty(), c.expected == Verdict::Allowed)
        << c.name;
}

const QString kColleague = QStringLiteral("ann@corp.example");
// Shares the part before the @ with the colleague, so nothing but the domain can make the two
// verdicts differ.
const QString kOutsider = QStringLiteral("ann@elsewhere.example");
const QString kGroupPeer = QStringLiteral("g-1");

// Rows without expected ask for Allowed. Several rows fix the order of the checks by breaking two
// rules at once: a dismissed group without the send permission gives SendDenied, so the account's
// permission is asked first; a dismissed group with unknown members gives GroupClosed, so the
// state is asked before the list. An owner in a dismissed group is refused as well, so the role
// does not outweigh the state. Reordering the checks changes which alert the user sees, and these
// rows catch it.
INSTANTIATE_TEST_SUITE_P(
    Cases, QBIMSendPermissionTest,
    ::testing::Values(Case{"no permission record allows all", kOutsider},
                      Case{.name = "no network",
                           .peer = kColleague,
                           .network = false,
                           .expected = Verdict::NoNetwork},
                      Case{.name = "outsider without the external permission",
                           .peer = kOutsider,
                           .flags = permissions({{QBPermissionServiceModel::kExternalKey, false}}),
                           .expected = Verdict::ExternalContactDenied},
                      Case{.name = "colleague on an operator domain without it",
                           .peer = kColleague,
                           .flags = permissions({{QBPermissionServiceModel::kExternalKey, false}})},
                      Case{.name = "a domain that only ends like the operator's is outside",
                           .peer = QStringLiteral("ann@xcorp.example"),
                           .flags = permissions({{QBPermissionServiceModel::kExternalKey, false}}),
                           .expected = Verdict::ExternalContactDenied},
                      Case{.name = "no send permission",
                           .peer = kColleague,
                           .flags = permissions({{QBPermissionServiceModel::kSendKey, false}}),
                           .expected = Verdict::SendDenied},
                      Case{.name = "picture without the image permission",
                           .peer = kColleague,
                           .flags = permissions({{QBPermissionServiceModel::kImageKey, false}}),
                           .content = Content::Image,
                           .expected = Verdict::ImageDenied},
                      Case{.name = "text without the image permission",
                           .peer = kColleague,
                           .flags = permissions({{QBPermissionServiceModel::kImageKey, false}})},
                      Case{.name = "file without the file permission",
                           .peer = kColleague,
                           .flags = permissions({{QBPermissionServiceModel::kFileKey, false}}),
                           .content = Content::File,
                           .expected = Verdict::FileDenied},
                      Case{.name = "ban all silences a member",
                           .peer = kGroupPeer,
                           .group = true,
                           .banStatus = QBIMGroupBanStatus::AdminsOnly,
                           .me = member(kMe, false, false, false),
                           .expected = Verdict::BannedByAll},
                      Case{.name = "ban all lets the owner speak",
                           .peer = kGroupPeer,
                           .group = true,
                           .banStatus = QBIMGroupBanStatus::AdminsOnly,
                           .me = member(kMe, true, false, false)},
                      Case{.name = "ban all lets an administrator speak",
                           .peer = kGroupPeer,
                           .group = true,
                           .banStatus = QBIMGroupBanStatus::AdminsOnly,
                           .me = member(kMe, false, true, false)},
                      Case{.name = "a member banned alone",
                           .peer = kGroupPeer,
                           .group = true,
                           .banStatus = QBIMGroupBanStatus::SomeMembers,
                           .me = member(QStringLiteral("Me@Corp.Example"), false, false, true),
                           .expected = Verdict::Banned},
                      Case{.name = "another member banned",
                           .peer = kGroupPeer,
                           .group = true,
                           .banStatus = QBIMGroupBanStatus::SomeMembers,
                           .me = member(kMe, false, false, false)},
                      Case{.name = "a dismissed group takes nothing",
                           .peer = kGroupPeer,
                           .group = true,
                           .state = QBIMGroupState::Dismissed,
                           .me = member(kMe, true, false, false),
                           .expected = Verdict::GroupClosed},
                      Case{.name = "a group the account was removed from says so",
                           .peer = kGroupPeer,
                           .group = true,
                           .state = QBIMGroupState::Removed,
                           .me = member(kMe, true, false, false),
                           .expected = Verdict::NotMember},
                      Case{.name = "members not known are no leave to speak",
                           .peer = kGroupPeer,
                           .group = true,
                           .me = member(kMe, true, false, false),
                           .expected = Verdict::MembersUnknown,
                           .membersKnown = false},
                      Case{.name = "members not known under ban all",
                           .peer = kGroupPeer,
                           .group = true,
                           .banStatus = QBIMGroupBanStatus::AdminsOnly,
                           .expected = Verdict::MembersUnknown,
                           .membersKnown = false},
                      Case{.name = "a group not kept is not known",
                           .peer = kGroupPeer,
                           .group = true,
                           .me = member(kMe, false, false, false),
                           .expected = Verdict::MembersUnknown,
                           .groupKept = false},
                      Case{.name = "a dismissed group is closed whoever is in it",
                           .peer = kGroupPeer,
                           .group = true,
                           .state = QBIMGroupState::Dismissed,
                           .expected = Verdict::GroupClosed,
                           .membersKnown = false},
                      Case{.name = "the send permission comes before the group",
                           .peer = kGroupPeer,
                           .group = true,
                           .flags = permissions({{QBPermissionServiceModel::kSendKey, false}}),
                           .state = QBIMGroupState::Dismissed,
                           .expected = Verdict::SendDenied}),
    [](const auto& info) { return QBTest::testNameFrom(info.param.name); });

// What each refusal of an ended group tells: a dismissal ended the group, a removal only
// ended the account's part in it.
TEST(QBIMSendPermissionTexts, AnEndedGroupSaysWhyItTakesNothing) {
    // Hides the namespace's Case inside this test. Each row ties a group state to the verdict it
    // leads to and to the text key of that verdict.
    struct Case {
        quint64 state;
        Verdict verdict;
        const char* key;
    };
    // The normal state is listed too, so that a check which closes every group would fail here.
    const Case cases[] = {
        {QBIMGroupState::Normal, Verdict::Allowed, ""},
        {QBIMGroupState::Dismissed, Verdict::GroupClosed, "PM_IMChat_GroupClosed"},
        {QBIMGroupState::Removed, Verdict::NotMember, "PM_IMChat_NotAMember"},
    };
    for (const Case& c : cases) {
        // Adds the key to any failure inside the loop, since the two expectations do not name
        // their row themselves.
        SCOPED_TRACE(c.key);
        // A new group for each row with nothing but its state set: no members, no ban and no
        // account. The verdict on an ended group therefore has to come from the state alone.
        QBIMGroupModel group(QStringLiteral("g"));
        group.setState(c.state);
        EXPECT_EQ(QBIMSendPermission::closedVerdict(group), c.verdict);
        // Asks for the key of the expected verdict, not of the one just returned, so a wrong
        // verdict above does not cause a second failure here, and each function is tested on its
        // own.
        EXPECT_EQ(QBIMSendPermission::alertKey(c.verdict), QString::fromLatin1(c.key));
    }
}

// The create-chat window's confirm: the group permission for new groups and invitations, the
// network and the send permission for forwards, whether each picked person may be reached for
// all three.
struct CreateCase {
    const char* name = "";
    // Decides which rules apply. The same lack of a group permission refuses NewGroup and Invite
    // but lets Forward through.
    QBIMSendPermission::CreateJob job = QBIMSendPermission::CreateJob::NewGroup;
    // The order counts when more than one person is refused: with a colleague, kOutsider and
    // kOutsider2 in that order, the row expects kOutsider, the first one who may not be reached.
    QStringList peers = {};
    QJsonObject flags = {};
    // Matters for forwards only: the row that creates a group with the network down still expects
    // Allowed.
    bool network = true;
    Verdict expected = Verdict::Allowed;
    // The address the check has to hand back. Rows set it only together with
    // ExternalContactDenied; for the other verdicts it stays empty, even where an outsider is
    // among the peers but the group permission was refused first.
    QString refused = {};
};

class QBIMCreateChatPermissionTest : public ::testing::TestWithParam<CreateCase> {};

TEST_P(QBIMCreateChatPermissionTest, OneRuleForTheCreateChatWindow) {
    const CreateCase& c = GetParam();
    auto account = std::make_shared<QBAccount>();
    account->setEmail(kMe);
    // As in the sending test, empty flags leave the account without a record, and the first row
    // expects that to allow even a group with an outsider.
    if (!c.flags.isEmpty()) {
        account->setPermission(std::make_shared<QBPermissionService>(c.flags));
    }
    QBIMSendPermission::CreateChatSubject subject;
    subject.account = account;
    subject.job = c.job;
    subject.peers = c.peers;
    subject.networkReachable = c.network;
    subject.operatorDomains = kOperatorDomains;
    // Starts out empty, so rows that expect nobody to be named can compare it directly.
    QString refused;
    const Verdict verdict = QBIMSendPermission::checkCreateChat(subject, &refused);
    EXPECT_EQ(static_cast<int>(verdict), static_cast<int>(c.expected)) << c.name;
    // Checked for every row, not just the refusals over a person, so an address reported along
    // with another verdict, or with Allowed, fails the test.
    EXPECT_EQ(refused, c.refused) << c.name;
    // The window's verdicts go through the same alertKey as sending does, so each refusal expected
    // here needs a text as well.
    EXPECT_EQ(QBIMSendPermission::alertKey(verdict).isEmpty(), c.expected == Verdict::Allowed)
        << c.name;
}

using Job = QBIMSendPermission::CreateJob;
// A second person on the same outside domain. It lets a row tell the first refused person from a
// later one, and gives the invitation row an address of its own to report.
const QString kOutsider2 = QStringLiteral("bo@elsewhere.example");

// Outsiders are placed after a colleague in the mixed lists, so a check that looked only at the
// first peer would let them through and fail. The row that denies both the group and the external
// permission expects CreateGroupDenied with nobody named, which fixes the order: first whether the
// account may do the job at all, then whom it may reach.
INSTANTIATE_TEST_SUITE_P(
    Cases, QBIMCreateChatPermissionTest,
    ::testing::Values(
        CreateCase{"no permission record allows a group of outsiders",
                   Job::NewGroup,
                   {kColleague, kOutsider}},
        CreateCase{.name = "a group without the group permission",
                   .job = Job::NewGroup,
                   .peers = {kColleague},
                   .flags = permissions({{QBPermissionServiceModel::kGroupKey, false}}),
                   .expected = Verdict::CreateGroupDenied},
        CreateCase{.name = "an invitation without the group permission",
                   .job = Job::Invite,
                   .peers = {kColleague},
                   .flags = permissions({{QBPermissionServiceModel::kGroupKey, false}}),
                   .expected = Verdict::CreateGroupDenied},
        CreateCase{.name = "the group permission comes before the people",
                   .job = Job::NewGroup,
                   .peers = {kOutsider},
                   .flags = permissions({{QBPermissionServiceModel::kGroupKey, false},
                                         {QBPermissionServiceModel::kExternalKey, false}}),
                   .expected = Verdict::CreateGroupDenied},
        CreateCase{.name = "a group with an outsider without the external permission",
                   .job = Job::NewGroup,
                   .peers = {kColleague, kOutsider, kOutsider2},
                   .flags = permissions({{QBPermissionServiceModel::kExternalKey, false}}),
                   .expected = Verdict::ExternalContactDenied,
                   .refused = kOutsider},
        CreateCase{.name = "an invitation of an outsider without the external permission",
                   .job = Job::Invite,
                   .peers = {kOutsider2},
                   .flags = permissions({{QBPermissionServiceModel::kExternalKey, false}}),
                   .expected = Verdict::ExternalContactDenied,
                   .refused = kOutsider2},
        CreateCase{.name = "colleagues only without the external permission",
                   .job = Job::Invite,
                   .peers = {kColleague},
                   .flags = permissions({{QBPermissionServiceModel::kExternalKey, false}})},
        CreateCase{.name = "a group needs no network to be checked",
                   .job = Job::NewGroup,
                   .peers = {kColleague},
                   .network = false},
        CreateCase{.name = "a forward without the network",
                   .job = Job::Forward,
                   .peers = {kColleague},
                   .network = false,
                   .expected = Verdict::NoNetwork},
        CreateCase{.name = "a forward needs no group permission",
                   .job = Job::Forward,
                   .peers = {kColleague},
                   .flags = permissions({{QBPermissionServiceModel::kGroupKey, false}})},
        CreateCase{.name = "a forward without the send permission",
                   .job = Job::Forward,
                   .peers = {kColleague},
                   .flags = permissions({{QBPermissionServiceModel::kSendKey, false}}),
                   .expected = Verdict::SendDenied},
        CreateCase{.name = "a forward to an outsider among colleagues",
                   .job = Job::Forward,
                   .peers = {kColleague, kOutsider},
                   .flags = permissions({{QBPermissionServiceModel::kExternalKey, false}}),
                   .expected = Verdict::ExternalContactDenied,
                   .refused = kOutsider}),
    [](const auto& info) { return QBTest::testNameFrom(info.param.name); });

}  // namespace
