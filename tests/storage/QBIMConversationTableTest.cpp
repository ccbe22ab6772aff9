/*
 * Checks that QBIMConversationTable stores a conversation unchanged, finds it by row id or by peer
 * id, lists it in display order and keeps one row per peer. Tests insert a model, whose uid is
 * filled in by the insert, and use that uid for later updates, lookups and deletes. A shared case
 * list supplies rows with awkward values, and a raw count query on the same queue confirms how
 * many rows exist without going through the table class. With a null queue, writes must fail and
 * reads must find nothing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <thread>
#include <vector>

#include "storage/QBIMConversationTable.h"
#include "storage/StorageTestDatabase.h"
#include "storage/QBStorageTestTime.h"

namespace {

using QBStorageTest::openAccountQueue;

// Holds one row's column values in a form that can be listed as a constant. There is no uid, since
// the table assigns it on insert or the test sets it before an update.
struct ConversationCase {
    const char* name;
    QString peerId;
    QString content;
    QString draft;
    double lastMsgTime;
    quint64 type;
    bool hasUnreadNotice;
    qint64 unreadCount;
    double onTopTime;
    quint64 state;
    bool isShield;

    QBIMConversationModel model() const {
        QBIMConversationModel conversation;
        conversation.setPeerId(peerId);
        conversation.setContent(content);
        conversation.setDraft(draft);
        conversation.setLastMsgTime(lastMsgTime);
        conversation.setType(type);
        conversation.setHasUnreadNotice(hasUnreadNotice);
        conversation.setUnreadCount(unreadCount);
        conversation.setOnTopTime(onTopTime);
        conversation.setState(state);
        conversation.setIsShield(isShield);
        return conversation;
    }
};

// Every column is checked with EXPECT, so one run reports all differing columns. The extra isNull
// checks are needed because Qt compares a null and an empty QString as equal, and the table must
// keep the two apart for content and draft.
void expectSameRow(const QBIMConversationModel& actual, const QBIMConversationModel& expected,
                   const std::string& label) {
    SCOPED_TRACE(label);
    EXPECT_EQ(actual.uid(), expected.uid());
    EXPECT_EQ(actual.peerId(), expected.peerId());
    EXPECT_EQ(actual.content(), expected.content());
    EXPECT_EQ(actual.content().isNull(), expected.content().isNull());
    EXPECT_EQ(actual.draft(), expected.draft());
    EXPECT_EQ(actual.draft().isNull(), expected.draft().isNull());
    EXPECT_EQ(actual.lastMsgTime(), expected.lastMsgTime());
    EXPECT_EQ(actual.type(), expected.type());
    EXPECT_EQ(actual.hasUnreadNotice(), expected.hasUnreadNotice());
    EXPECT_EQ(actual.unreadCount(), expected.unreadCount());
    EXPECT_EQ(actual.onTopTime(), expected.onTopTime());
    EXPECT_EQ(actual.state(), expected.state());
    EXPECT_EQ(actual.isShield(), expected.isShield());
}

// Starts at -1, so a query that yields no row cannot pass for an empty table. The result is
// captured by reference and therefore relies on inDatabase running the callback before it returns.
int conversationRowCount(QBDatabaseQueue& queue) {
    int count = -1;
    queue.inDatabase([&](QBDatabase& db) {
        QBResultSet rows =
            db.executeQuery(QStringLiteral("SELECT count(*) AS n FROM IMConversation"));
        if (rows.next()) {
            count = rows.intForColumn(QStringLiteral("n"));
        }
    });
    return count;
}

// Tests also pick cases by position: 0 and 1 serve as two differing conversations, 1 must have an
// unread notice, and 3 differs from it in most columns. Keep that when adding or reordering.
// Absent texts are null in case 1 and empty in case 2, and 5000000000 does not fit in 32 bits.
const ConversationCase kCases[] = {
    {"one-to-one", QStringLiteral("alice@example.com"), QStringLiteral("hello"),
     QStringLiteral("draft text"), kBaseTime + 0.25, QBIMConversationType::Single, false, 3, 0,
     QBIMConversationState::Shown, false},
    {"group with absent texts", QStringLiteral("0f3e9a"), QString(), QString(), kBaseTime,
     QBIMConversationType::Group, true, 0, 0, QBIMConversationState::Shown, true},
    {"pinned notices, removed", QStringLiteral("notice-channel"), QStringLiteral(""),
     QStringLiteral(""), 0, QBIMConversationType::PublicNotice, true, 1, kBaseTime + 100.5,
     QBIMConversationState::Removed, true},
    {"office application, count beyond 32 bits", QStringLiteral("oa@example.com"),
     QStringLiteral("x"), QStringLiteral("y"), kBaseTime, QBIMConversationType::App, false,
     qint64(5000000000), 0, QBIMConversationState::Shown, false},
    {"hostile peer id", QStringLiteral("a_b%c'd\"e@例え.jp"), QStringLiteral("it's 100%"),
     QStringLiteral("\\"), kBaseTime, QBIMConversationType::Single, false, 0, 0,
     QBIMConversationState::Shown, false},
};

TEST(QBIMConversationTableTest, EveryColumnRoundTripsThroughInsertAndBothLookups) {
    auto queue = openAccountQueue(QStringLiteral("roundtrip"));
    ASSERT_TRUE(queue);
    QBIMConversationTable table(queue);
    for (const ConversationCase& c : kCases) {
        QBIMConversationModel conversation = c.model();
        ASSERT_TRUE(table.insertModel(conversation)) << c.name;
        EXPECT_GT(conversation.uid(), 0) << c.name;
        auto byId = table.getModelById(conversation.uid());
        ASSERT_TRUE(byId) << c.name;
        expectSameRow(*byId, conversation, std::string(c.name) + " by id");
        auto byPeer = table.getModelByPeerId(c.peerId);
        ASSERT_TRUE(byPeer) << c.name;
        expectSameRow(*byPeer, conversation, std::string(c.name) + " by peer");
    }
    // One of the cases is in the Removed state, so listing does not filter by state; a caller that
    // wants to hide such rows has to check it.
    EXPECT_EQ(table.allModels().size(), static_cast<qsizetype>(std::size(kCases)));
}

TEST(QBIMConversationTableTest, UpdateWritesEveryColumnOfOneRowOnly) {
    auto queue = openAccountQueue(QStringLiteral("update"));
    ASSERT_TRUE(queue);
    QBIMConversationTable table(queue);
    QBIMConversationModel bystander(QStringLiteral("bystander@example.com"));
    ASSERT_TRUE(table.insertModel(bystander));
    QBIMConversationModel target(QStringLiteral("target@example.com"));
    ASSERT_TRUE(table.insertModel(target));

    // Each case in turn is written over the same row.
    for (const ConversationCase& c : kCases) {
        QBIMConversationModel changed = c.model();
        // The uid alone selects the row. Even the peer id is overwritten here, so the target goes
        // through the addresses of all the cases one after another.
        changed.setUid(target.uid());
        EXPECT_TRUE(table.updateModel(changed)) << c.name;
        expectSameRow(*table.getModelById(target.uid()), changed, c.name);
        // An update without a row condition would also change this second row.
        expectSameRow(*table.getModelById(bystander.uid()), bystander,
                      std::string(c.name) + " (bystander)");
    }
    QBIMConversationModel missing = kCases[0].model();
    missing.setUid(target.uid() + 100);
    EXPECT_FALSE(table.updateModel(missing));
}

struct OrderCase {
    const char* peerId;
    double onTopTime;
    double lastMsgTime;
};

TEST(QBIMConversationTableTest, ListingPutsPinnedFirstThenNewestMessages) {
    auto queue = openAccountQueue(QStringLiteral("order"));
    ASSERT_TRUE(queue);
    QBIMConversationTable table(queue);
    // Inserted in an order unrelated to the expected one.
    const OrderCase rows[] = {
        {"new-unpinned", 0, kBaseTime + 500},
        {"old-pinned-early", kBaseTime + 10, kBaseTime + 1},
        {"oldest-unpinned", 0, kBaseTime + 2},
        {"old-pinned-late", kBaseTime + 20, kBaseTime + 3},
        {"middle-unpinned", 0, kBaseTime + 100},
    };
    for (const OrderCase& row : rows) {
        QBIMConversationModel conversation(QString::fromUtf8(row.peerId));
        conversation.setOnTopTime(row.onTopTime);
        conversation.setLastMsgTime(row.lastMsgTime);
        ASSERT_TRUE(table.insertModel(conversation));
    }
    QStringList order;
    for (const auto& conversation : table.allModels()) {
        order.append(conversation->peerId());
    }
    EXPECT_EQ(order, (QStringList{"old-pinned-late", "old-pinned-early", "new-unpinned",
                                  "middle-unpinned", "oldest-unpinned"}));
}

TEST(QBIMConversationTableTest, InsertingAKnownPeerHandsBackItsRowAndWritesNothing) {
    auto queue = openAccountQueue(QStringLiteral("known"));
    ASSERT_TRUE(queue);
    QBIMConversationTable table(queue);
    QBIMConversationModel first = kCases[0].model();
    ASSERT_TRUE(table.insertModel(first));

    // The texts, type and unread count differ from the stored row, so an insert that overwrote it
    // would show up in the final comparison.
    QBIMConversationModel again = kCases[1].model();
    again.setPeerId(first.peerId());
    EXPECT_FALSE(table.insertModel(again)) << "no row was added";
    // The caller gets the existing row's uid even though the insert returns false, which is what
    // lets it update that row next.
    EXPECT_EQ(again.uid(), first.uid());
    EXPECT_EQ(conversationRowCount(*queue), 1);
    expectSameRow(*table.getModelById(first.uid()), first, "stored row");
}

TEST(QBIMConversationTableTest, ConcurrentInsertsForOnePeerAddOneRow) {
    auto queue = openAccountQueue(QStringLiteral("race"));
    ASSERT_TRUE(queue);
    QBIMConversationTable table(queue);
    constexpr int kThreads = 8;
    std::vector<QBIMConversationModel> models(kThreads,
                                              QBIMConversationModel(QStringLiteral("p@x")));
    // Ints, not bools: vector<bool> packs several elements into one byte, so threads writing
    // neighbouring elements would race.
    std::vector<int> added(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // i is captured by value because the loop changes it while earlier threads may still be
        // running; each thread then touches only its own model and its own flag.
        threads.emplace_back([&, i] { added[i] = table.insertModel(models[i]) ? 1 : 0; });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(std::accumulate(added.begin(), added.end(), 0), 1);
    EXPECT_EQ(conversationRowCount(*queue), 1);
    for (const auto& model : models) {
        EXPECT_EQ(model.uid(), models.front().uid());
        EXPECT_GT(model.uid(), 0);
    }
}

TEST(QBIMConversationTableTest, UnreadCountAndNoticeWritesTouchTheirColumnOnly) {
    auto queue = openAccountQueue(QStringLiteral("unread"));
    ASSERT_TRUE(queue);
    QBIMConversationTable table(queue);
    QBIMConversationModel stored = kCases[1].model();  // has an unread notice
    ASSERT_TRUE(table.insertModel(stored));

    // Carries a different conversation under the stored uid. Only the 77 may reach the row:
    // expected is case 1 with that single change, so a method that wrote the other columns too
    // would fail the comparison.
    QBIMConversationModel changed = kCases[3].model();
    changed.setUid(stored.uid());
    changed.setUnreadCount(77);
    EXPECT_TRUE(table.updateUnreadCount(changed));
    QBIMConversationModel expected = kCases[1].model();
    expected.setUid(stored.uid());
    expected.setUnreadCount(77);
    expectSameRow(*table.getModelById(stored.uid()), expected, "after unread count");

    EXPECT_TRUE(table.clearUnreadNotice(stored));
    EXPECT_TRUE(stored.hasUnreadNotice()) << "the model itself is not changed";
    expected.setHasUnreadNotice(false);
    expectSameRow(*table.getModelById(stored.uid()), expected, "after clearing the notice");

    QBIMConversationModel missing;
    missing.setUid(stored.uid() + 1);
    EXPECT_FALSE(table.updateUnreadCount(missing));
    EXPECT_FALSE(table.clearUnreadNotice(missing));
}

TEST(QBIMConversationTableTest, SoftDeleteKeepsTheRowAndAReturningPeerRevivesIt) {
    auto queue = openAccountQueue(QStringLiteral("revive"));
    ASSERT_TRUE(queue);
    QBIMConversationTable table(queue);
    QBIMConversationModel conversation = kCases[0].model();
    ASSERT_TRUE(table.insertModel(conversation));

    conversation.setState(QBIMConversationState::Removed);
    ASSERT_TRUE(table.updateModel(conversation));
    auto removed = table.getModelByPeerId(conversation.peerId());
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->state(), QBIMConversationState::Removed);
    EXPECT_EQ(table.allModels().size(), 1);

    // A new message for the peer finds the same row and shows it again.
    QBIMConversationModel returning(conversation.peerId());
    // False here means the peer is already known, not that the call failed; the uid is filled in,
    // and the caller has to update the row to make it visible.
    EXPECT_FALSE(table.insertModel(returning));
    EXPECT_EQ(returning.uid(), conversation.uid());
    returning.setState(QBIMConversationState::Shown);
    returning.setContent(QStringLiteral("back again"));
    ASSERT_TRUE(table.updateModel(returning));
    // The update writes every column, so the row takes on all of the fresh model's values, not
    // only its state and content.
    expectSameRow(*table.getModelById(conversation.uid()), returning, "revived");
    EXPECT_EQ(conversationRowCount(*queue), 1);
}

TEST(QBIMConversationTableTest, DeleteAndLookupsWithWildcardPeerIds) {
    auto queue = openAccountQueue(QStringLiteral("delete"));
    ASSERT_TRUE(queue);
    QBIMConversationTable table(queue);
    // Read as a LIKE pattern, "a_b%" also matches "axbyz": the underscore takes x and the percent
    // sign takes yz. Both are stored so that a pattern lookup could return the wrong row, and
    // "A_B%" catches a comparison that ignores letter case.
    QBIMConversationModel wild(QStringLiteral("a_b%"));
    QBIMConversationModel plain(QStringLiteral("axbyz"));
    ASSERT_TRUE(table.insertModel(wild));
    ASSERT_TRUE(table.insertModel(plain));

    const struct {
        QString asked;
        qint64 expectedUid;
    } lookups[] = {
        {QStringLiteral("a_b%"), wild.uid()},
        {QStringLiteral("axbyz"), plain.uid()},
        {QStringLiteral("a%"), 0},
        {QStringLiteral("A_B%"), 0},
        {QString(), 0},
    };
    for (const auto& lookup : lookups) {
        auto found = table.getModelByPeerId(lookup.asked);
        // Stored rows have uids above 0, so 0 can stand for "nothing found".
        EXPECT_EQ(found ? found->uid() : 0, lookup.expectedUid) << lookup.asked.toStdString();
    }

    EXPECT_TRUE(table.deleteById(wild.uid()));
    EXPECT_FALSE(table.deleteById(wild.uid())) << "already gone";
    EXPECT_FALSE(table.getModelById(wild.uid()));
    EXPECT_TRUE(table.getModelById(plain.uid()));
    EXPECT_FALSE(table.getModelById(999));
}

TEST(QBIMConversationTableTest, APeerlessConversationIsNotStored) {
    auto queue = openAccountQueue(QStringLiteral("peerless"));
    ASSERT_TRUE(queue);
    QBIMConversationTable table(queue);
    QBIMConversationModel conversation;
    EXPECT_FALSE(table.insertModel(conversation));
    EXPECT_EQ(conversation.uid(), 0);
    EXPECT_EQ(conversationRowCount(*queue), 0);
}

TEST(QBIMConversationTableTest, WithoutADatabaseWritesFailAndReadsAreEmpty) {
    QBIMConversationTable table(nullptr);
    QBIMConversationModel conversation = kCases[0].model();
    // A preset uid shows that a failed insert leaves the model's own uid alone.
    conversation.setUid(4);
    const struct {
        const char* name;
        std::function<bool()> write;
    } writes[] = {
        {"insertModel", [&] { return table.insertModel(conversation); }},
        {"updateModel", [&] { return table.updateModel(conversation); }},
        {"updateUnreadCount", [&] { return table.updateUnreadCount(conversation); }},
        {"clearUnreadNotice", [&] { return table.clearUnreadNotice(conversation); }},
        {"deleteById", [&] { return table.deleteById(4); }},
    };
    for (const auto& w : writes) {
        EXPECT_FALSE(w.write()) << w.name;
    }
    EXPECT_EQ(conversation.uid(), 4);
    EXPECT_TRUE(table.allModels().isEmpty());
    EXPECT_FALSE(table.getModelById(4));
    EXPECT_FALSE(table.getModelByPeerId(conversation.peerId()));
}

}  // namespace
