// The create-chat window's selection rules as tables: a click toggles, the limit of 499 counts
// only the people a pick would add, the user is never picked by a click or a branch, the
// group's members stay out, preselected people are kept in order without the limit.

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

#include "model/contacts/QBContactModel.h"
#include "support/QBTestSupport.h"
#include "ui/contacts/QBCreateChatSelection.h"

namespace {

using Outcome = QBCreateChatSelection::Outcome;
using Contacts = QBCreateChatSelection::Contacts;

const QString kMe = QStringLiteral("me@corp.example");

QString person(int n) {
    return QStringLiteral("p%1@corp.example").arg(n);
}

// Order and repeats are kept, so a branch argument that names p1 twice reaches selectMany as two
// entries and the selection itself has to drop the second.
Contacts contacts(const QStringList& addresses) {
    Contacts out;
    for (const QString& address : addresses) {
        out.append(QBContactModel::contactWithEmail(address, QString()));
    }
    return out;
}

// People p<from>..p<to-1>.
QStringList people(int from, int to) {
    // The upper bound is left out: people(490, 499) is the nine addresses p490 to p498, and
    // people(0, 499) is exactly as many as the limit allows. With from equal to to, the list is
    // empty.
    QStringList out;
    for (int n = from; n < to; ++n) {
        out.append(person(n));
    }
    return out;
}

// Turns picked contacts back into text for a comparison that is strict about both order and
// spelling.
QStringList addresses(const Contacts& picked) {
    QStringList out;
    for (const auto& contact : picked) {
        out.append(contact->account());
    }
    return out;
}

// Toggle and Remove use only the first address of a case's argument; the two branch operations
// take the whole list.
enum class Op { Toggle, SelectMany, UnselectMany, Remove };

// The cases fill this by field name, and C++ wants those names in declaration order, so moving a
// field here breaks the table. A field left out takes its default: a plain click that is expected
// to change the selection.
struct Case {
    const char* name = "";
    // Picked by clicks before the step (in order).
    QStringList before = {};
    // Goes in through preselect, ahead of the clicks. It may hold the user's own address, which
    // then stays among the contacts, unlike one that is clicked.
    QStringList preselected = {};
    // The group's members, who can be neither picked nor preselected.
    QStringList locked = {};
    Op op = Op::Toggle;
    QStringList argument = {};
    Outcome expected = Outcome::Changed;
    // The picked people after the step, in order; empty with `count` set: only the count.
    QStringList after = {};
    // Zero or more means only the number of picked people is compared, which spares the limit
    // cases a list of 499 addresses; `after` is then ignored.
    qsizetype count = -1;
};

class QBCreateChatSelectionTest : public ::testing::TestWithParam<Case> {};

TEST_P(QBCreateChatSelectionTest, FollowsTheRules) {
    const Case& c = GetParam();
    QBCreateChatSelection selection;
    selection.setOwnAddress(kMe);
    // Set before preselect, so that preselected members can be dropped: with p1 locked,
    // preselecting p1 and p2 leaves p2 alone.
    selection.setLockedAddresses(c.locked);
    selection.preselect(contacts(c.preselected));
    // These clicks only set the scene, so one that fails ends the case. An address repeated in
    // `before` would be unpicked by its second click and still report Changed, so the lists must
    // not repeat anyone.
    for (const auto& contact : contacts(c.before)) {
        ASSERT_EQ(selection.toggle(contact), Outcome::Changed) << c.name;
    }
    Outcome outcome = Outcome::Unchanged;
    switch (c.op) {
        case Op::Toggle:
            outcome = selection.toggle(contacts(c.argument).value(0));
            break;
        case Op::SelectMany:
            outcome = selection.selectMany(contacts(c.argument));
            break;
        case Op::UnselectMany:
            outcome = selection.unselectMany(contacts(c.argument));
            break;
        case Op::Remove:
            // remove answers with a bool; it is mapped to an Outcome so that one check below
            // serves all four operations.
            outcome = selection.remove(c.argument.value(0)) ? Outcome::Changed : Outcome::Unchanged;
            break;
    }
    // Compared as integers, so a failure prints plain numbers.
    EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(c.expected)) << c.name;
    if (c.count >= 0) {
        EXPECT_EQ(selection.count(), c.count) << c.name;
    } else {
        EXPECT_EQ(addresses(selection.contacts()), c.after) << c.name;
    }
    // The dictionary and the order always hold the same people, once each.
    EXPECT_EQ(selection.selectedContactDict().size(), selection.count()) << c.name;
    // Equal sizes alone would not notice a person in the order whom the dictionary lacks, so each
    // one is looked up as well.
    for (const auto& contact : selection.contacts()) {
        EXPECT_TRUE(selection.contains(contact->account())) << c.name;
    }
    // The picker marks the members too; the user's own address never reaches a confirm.
    for (const QString& member : c.locked) {
        // A locked member has to be in the picker's dictionary, which is asked by key, and yet not
        // count as picked, which the next check asks by address.
        EXPECT_TRUE(selection.pickerDict().contains(QBCreateChatSelection::keyOf(member)))
            << c.name;
        EXPECT_FALSE(selection.contains(member)) << c.name;
    }
    // Asks recipients rather than contacts, because a preselected own address does stay in
    // contacts: one case ends with kMe and p1 there.
    EXPECT_FALSE(addresses(selection.recipients()).contains(kMe)) << c.name;
}

// The branch cases turn on who is new. With p0 to p494 picked, people(490, 499) brings four new
// people, 495 + 4 = 499, and is taken; people(490, 500) brings five, which makes 500, so nobody is
// added and the count stays 495. In the case with members, 497 picked plus p497 and p498 gives
// 499, since the user and both locked people count for nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, QBCreateChatSelectionTest,
    ::testing::Values(
        Case{.name = "a click picks",
             .before = {person(1)},
             .argument = {person(2)},
             .after = {person(1), person(2)}},
        Case{.name = "a click on a picked person unpicks, order kept",
             .before = {person(1), person(2), person(3)},
             .argument = {QStringLiteral("P2@Corp.Example")},
             .after = {person(1), person(3)}},
        Case{.name = "the 499th is picked",
             .before = people(0, 498),
             .argument = {person(1000)},
             .count = 499},
        Case{.name = "the 500th is refused",
             .before = people(0, 499),
             .argument = {person(1000)},
             .expected = Outcome::OverLimit,
             .count = 499},
        Case{.name = "at the limit a click still unpicks",
             .before = people(0, 499),
             .argument = {person(7)},
             .count = 498},
        Case{.name = "the own row does nothing",
             .argument = {kMe},
             .expected = Outcome::Unchanged,
             .after = {}},
        Case{.name = "the own row does nothing when preselected",
             .preselected = {kMe, person(1)},
             .argument = {QStringLiteral("ME@corp.example")},
             .expected = Outcome::Unchanged,
             .after = {kMe, person(1)}},
        Case{.name = "a member of the group is not picked",
             .locked = {person(5)},
             .argument = {person(5)},
             .expected = Outcome::Unchanged,
             .after = {}},
        Case{.name = "a branch adds its people not picked yet, the user left out",
             .before = {person(2)},
             .op = Op::SelectMany,
             .argument = {person(1), person(2), kMe, person(3), person(1)},
             .after = {person(2), person(1), person(3)}},
        Case{.name = "a branch counts only new people against the limit",
             .before = people(0, 495),
             .op = Op::SelectMany,
             .argument = people(490, 499),
             .count = 499},
        Case{.name = "a branch one past the limit is refused whole",
             .before = people(0, 495),
             .op = Op::SelectMany,
             .argument = people(490, 500),
             .expected = Outcome::OverLimit,
             .count = 495},
        Case{.name = "the user and the members do not count for a branch",
             .before = people(0, 497),
             .locked = {person(900), person(901)},
             .op = Op::SelectMany,
             .argument = {kMe, person(900), person(901), person(497), person(498)},
             .count = 499},
        Case{.name = "a branch of people all picked changes nothing",
             .before = {person(1), person(2)},
             .op = Op::SelectMany,
             .argument = {person(2), person(1)},
             .expected = Outcome::Unchanged,
             .after = {person(1), person(2)}},
        Case{.name = "preselected people are kept past the limit and in order",
             .preselected = people(0, 499),
             .op = Op::SelectMany,
             .argument = {person(1)},
             .expected = Outcome::Unchanged,
             .count = 499},
        Case{.name = "preselected people count for the next click",
             .preselected = people(0, 499),
             .argument = {person(1000)},
             .expected = Outcome::OverLimit,
             .count = 499},
        Case{.name = "a preselected member is not invited",
             .preselected = {person(1), person(2)},
             .locked = {person(1)},
             .argument = {person(3)},
             .after = {person(2), person(3)}},
        Case{.name = "unticking a branch unpicks its picked people, others kept in order",
             .before = {person(1), person(2), person(3), person(4)},
             .op = Op::UnselectMany,
             .argument = {person(3), person(1), person(9)},
             .after = {person(2), person(4)}},
        Case{.name = "unticking a branch of nobody picked changes nothing",
             .before = {person(1)},
             .op = Op::UnselectMany,
             .argument = {person(3)},
             .expected = Outcome::Unchanged,
             .after = {person(1)}},
        Case{.name = "a delete in the panel removes the one person",
             .before = {person(1), person(2), person(3)},
             .op = Op::Remove,
             .argument = {person(2)},
             .after = {person(1), person(3)}},
        Case{.name = "a delete of someone not picked changes nothing",
             .before = {person(1)},
             .op = Op::Remove,
             .argument = {person(2)},
             .expected = Outcome::Unchanged,
             .after = {person(1)}}),
    [](const auto& info) { return QBTest::testNameFrom(info.param.name); });

// A branch is judged by its count before its people are gathered.
TEST(QBCreateChatSelectionLimitTest, ABranchIsJudgedByTheCountOfPeopleItWouldAdd) {
    // No own address and no members are set, so the 490 picks are all that weighs on the limit and
    // nine places are left.
    QBCreateChatSelection selection;
    for (const auto& contact : contacts(people(0, 490))) {
        selection.toggle(contact);
    }
    // 490 + 9 = 499 still fits, while 490 + 10 = 500 does not. Only a number is passed, so no
    // contact has to be built for the answer.
    EXPECT_TRUE(selection.canAdd(9));
    EXPECT_FALSE(selection.canAdd(10));
    EXPECT_FALSE(selection.canAdd(20000));
    EXPECT_TRUE(selection.canAdd(0));
}

}  // namespace
