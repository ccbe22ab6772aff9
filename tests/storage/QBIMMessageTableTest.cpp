/*
 * Exercises QBIMMessageTable against the IMMessage table: inserts, lookups, paging, column
 * updates, deletes, and the behaviour with no database at all. A typical test opens a queue under
 * a name of its own, builds models with makeMessage or text, writes them through the table and
 * reads them back. expectSameRow compares models as the table returns them, while rawColumn and
 * messageRowCount query SQLite directly, which matters where a read differs from the stored row,
 * as with the sending state. Cases sit in local arrays whose name field labels a failure.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <typeinfo>

#include "model/im/QBIMFileModel.h"
#include "model/im/QBIMImageModel.h"
#include "model/im/QBIMMergeModel.h"
#include "model/im/QBIMTextModel.h"
#include "model/im/QBIMUnknownMessageModel.h"
#include "model/im/QBIMVoiceModel.h"
#include "model/im/QBMessageParser.h"
#include "storage/QBIMMessageTable.h"
#include "storage/StorageTestDatabase.h"
#include "storage/QBStorageTestTime.h"
#include "support/QBTestSupport.h"

namespace {

using QBStorageTest::openAccountQueue;

// Compact output has no indentation or line breaks, and QJsonObject keeps its keys sorted, so the
// same object gives the same text whatever order the caller lists the keys in.
QString json(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A message of the given type with every stored field set from the index, so that no two
// messages share a value.
std::shared_ptr<QBIMMessageModel> makeMessage(quint64 type, int index, qint64 conversationId,
                                              double time) {
    // The parser picks the concrete model class from the type, which later lets tests cast the
    // result to the file model and compare dynamic types after a read.
    auto message = QBMessageParser::newMessageWithType(type);
    message->setType(type);
    // The id is built from conversation and index alone. Two calls with the same pair therefore
    // collide on purpose in the duplicate tests, while text(0, 1, t) and text(0, 2, t) give
    // msg-1-0 and msg-2-0 and can be stored together.
    message->setMessageId(QStringLiteral("msg-%1-%2").arg(conversationId).arg(index));
    message->setConversationId(conversationId);
    message->setConversationType(index % 2);
    message->setFrom(QStringLiteral("from%1@example.com").arg(index));
    message->setTo(QStringLiteral("to%1@example.com").arg(index));
    message->setContent(QStringLiteral("text %1").arg(index));
    message->setTime(time);
    message->setState(QBIMMessageState::Sent);
    // Read and sender flags follow different divisors so that their combinations vary: index 1
    // gives false and false, 2 gives true and false, 3 gives false and true, 6 gives true and
    // true.
    message->setIsRead(index % 2 == 0);
    message->setIsSender(index % 3 == 0);
    message->setSendMsgId(1000 + index);
    message->setSyncId(0);
    return message;
}

std::shared_ptr<QBIMMessageModel> text(int index, qint64 conversationId, double time) {
    return makeMessage(QBIMMessageType::Text, index, conversationId, time);
}

// Every stored field, compared one by one so that a failure names the field.
void expectSameRow(const QBIMMessageModel& actual, const QBIMMessageModel& expected,
                   const std::string& label) {
    // SCOPED_TRACE adds the label to each failure raised below, so one helper can serve many
    // cases. The state is left out of the comparison, because a message stored as sending reads
    // back as failed; tests that care about it look at state() or the raw column.
    SCOPED_TRACE(label);
    EXPECT_EQ(actual.uid(), expected.uid());
    EXPECT_EQ(actual.messageId(), expected.messageId());
    EXPECT_EQ(actual.conversationId(), expected.conversationId());
    EXPECT_EQ(actual.conversationType(), expected.conversationType());
    EXPECT_EQ(actual.type(), expected.type());
    EXPECT_EQ(actual.from(), expected.from());
    EXPECT_EQ(actual.to(), expected.to());
    EXPECT_EQ(actual.content(), expected.content());
    // QString compares a null string equal to an empty one, so the equality above cannot tell an
    // absent text from an empty one. The separate isNull check does.
    EXPECT_EQ(actual.content().isNull(), expected.content().isNull());
    // Exact comparison of doubles is intended here: SQLite keeps a REAL as an eight-byte float, so
    // a time has to come back bit for bit.
    EXPECT_EQ(actual.time(), expected.time());
    EXPECT_EQ(actual.isRead(), expected.isRead());
    EXPECT_EQ(actual.isSender(), expected.isSender());
    EXPECT_EQ(actual.sendMsgId(), expected.sendMsgId());
    EXPECT_EQ(actual.syncId(), expected.syncId());
    EXPECT_EQ(actual.recall(), expected.recall());
    EXPECT_EQ(actual.quoteId(), expected.quoteId());
    EXPECT_EQ(actual.quoteId().isNull(), expected.quoteId().isNull());
    EXPECT_EQ(actual.quoteMessage(), expected.quoteMessage());
    EXPECT_EQ(actual.chat_key(), expected.chat_key());
    EXPECT_EQ(actual.history_id(), expected.history_id());
    EXPECT_EQ(actual.expire(), expected.expire());
    EXPECT_EQ(actual.usersJosn(), expected.usersJosn());
    EXPECT_EQ(actual.messagesJson(), expected.messagesJson());
    EXPECT_EQ(actual.summary(), expected.summary());
    EXPECT_EQ(actual.summary().isNull(), expected.summary().isNull());
    // Applied to references to polymorphic objects, typeid gives the dynamic type, so this fails
    // if a row is read back as a different model class even when all its fields agree.
    EXPECT_EQ(typeid(actual), typeid(expected));
}

// One column of one row, as stored.
QVariant rawColumn(QBDatabaseQueue& queue, qint64 uid, const QString& column) {
    // Stays invalid both when no row has the uid and when the column is NULL. Callers that expect
    // NULL must first make sure that the row was inserted.
    QVariant value;
    queue.inDatabase([&](QBDatabase& db) {
        // The result set lives inside the lambda, so it is gone before the queue's turn with the
        // database ends. Only the copied value leaves.
        QBResultSet rows =
            db.executeQuery(QStringLiteral("SELECT * FROM IMMessage WHERE id = ?"), {uid});
        if (rows.next()) {
            // A NULL has to be caught before the conversion to text, since a QVariant holding a
            // QString is valid even if that string is empty. Numbers arrive as text too, hence the
            // toULongLong calls in the state tests.
            value = rows.columnIsNull(column) ? QVariant() : QVariant(rows.stringForColumn(column));
        }
    });
    return value;
}

int messageRowCount(QBDatabaseQueue& queue) {
    // A real count is never negative, so -1 left in place by a failed query cannot pass for an
    // empty table.
    int count = -1;
    queue.inDatabase([&](QBDatabase& db) {
        QBResultSet rows = db.executeQuery(QStringLiteral("SELECT count(*) AS n FROM IMMessage"));
        if (rows.next()) {
            count = rows.intForColumn(QStringLiteral("n"));
        }
    });
    return count;
}

QStringList messageIds(const QBIMMessageTable::Messages& messages) {
    // Keeps the order of the messages, so comparing two such lists checks the sort order as well
    // as the selection.
    QStringList ids;
    for (const auto& message : messages) {
        ids.append(message->messageId());
    }
    return ids;
}

// One message to store and read back. fill runs after makeMessage and may overwrite any of its
// values; an empty fill stores the defaults for that type.
struct RoundTripCase {
    const char* name;
    quint64 type;
    std::function<void(QBIMMessageModel&)> fill;
};

// Stores one message per case and reads it back along two paths, by row id and by message id, so
// both lookups must restore all the compared fields and the right model class.
TEST(QBIMMessageTableTest, EveryColumnOfEveryMessageTypeRoundTrips) {
    auto queue = openAccountQueue(QStringLiteral("roundtrip"));
    ASSERT_TRUE(queue);
    QBIMMessageTable table(queue);

    const RoundTripCase cases[] = {
        {"text with hostile characters", QBIMMessageType::Text,
         [](QBIMMessageModel& m) {
             // Each character tests a different layer: the single quote would end an SQL string
             // literal, percent and underscore are LIKE wildcards, the backslash is a common
             // escape, and the emoji takes two UTF-16 units in a QString.
             m.setContent(QStringLiteral("it's 100% \"fine\" _ \\ 张三 😀"));
             m.setQuoteId(QStringLiteral("quoted-id"));
             m.setQuoteMessage(QStringLiteral("the quoted text"));
             m.setRecall(true);
         }},
        {"text with absent texts", QBIMMessageType::Text,
         [](QBIMMessageModel& m) {
             // These are null strings, not empty ones. For the content, expectSameRow also checks
             // that the null survives; for sender and receiver it compares by value only.
             m.setContent(QString());
             m.setFrom(QString());
             m.setTo(QString());
         }},
        {"image", QBIMMessageType::Image,
         [](QBIMMessageModel& m) {
             // An image keeps its details as a JSON object in the content column, so this text has
             // to survive storage for the model to be rebuilt from it.
             m.setContent(json({{QBIMImageModel::kStoredNameKey, QStringLiteral("a.png")},
                                {QBIMImageModel::kStoredChecksumKey, QStringLiteral("c0ffee")},
                                {QBIMImageModel::kStoredSizeKey, 1234},
                                {QBIMImageModel::kStoredWidthKey, 640},
                                {QBIMImageModel::kStoredHeightKey, 480},
                                {QBIMImageModel::kStoredUrlKey, QStringLiteral("im/c0ffee.png")}}));
         }},
        {"voice", QBIMMessageType::Voice,
         [](QBIMMessageModel& m) {
             m.setContent(
                 json({{QBIMVoiceModel::kStoredSecondsKey, 7},
                       {QBIMVoiceModel::kStoredLocalPathKey, QStringLiteral("/v/x.amr")}}));
         }},
        {"file", QBIMMessageType::File,
         [](QBIMMessageModel& m) {
             m.setContent(json({{QBIMFileModel::kStoredNameKey, QStringLiteral("report.pdf")},
                                {QBIMFileModel::kStoredUrlKey, QStringLiteral("im/f/abc.pdf")},
                                {QBIMFileModel::kStoredSizeKey, 99},
                                {QBIMFileModel::kStoredTransferStateKey, 2}}));
         }},
        {"tips", QBIMMessageType::Tips, [](QBIMMessageModel&) {}},
        {"bulletin", QBIMMessageType::Bulletin, [](QBIMMessageModel&) {}},
        {"merged record with every merge column", QBIMMessageType::Merge,
         [](QBIMMessageModel& m) {
             // These six columns belong to merged records. Other cases leave them unset, so this
             // is the one that shows them being written and read with real values.
             m.setChat_key(QStringLiteral("key-1"));
             m.setHistory_id(QStringLiteral("history-1"));
             m.setExpire(qint64(1) << 40);  // beyond 32 bits
             m.setUsersJosn(QStringLiteral("[{\"email\":\"a@b.c\"}]"));
             m.setMessagesJson(QStringLiteral("[]"));
             m.setSummary(QStringLiteral("a: hi\nb: hello"));
         }},
        {"large ids and stamps", QBIMMessageType::Text,
         [](QBIMMessageModel& m) {
             // 1 << 33 is 8589934592 and, like 1 << 50 below, does not fit in 32 bits, so a
             // narrowing anywhere between model and column would show. The message id was built
             // before this call and keeps the 7 of the original conversation.
             m.setConversationId(qint64(1) << 33);
             m.setSendMsgId(65535);
             m.setSyncId(qint64(1) << 50);
             // 0.125 is a power of two and has an exact binary form, so the fraction tests that
             // times are not cut to whole seconds without adding a rounding question.
             m.setTime(kBaseTime + 0.125);
         }},
    };

    int index = 0;
    for (const RoundTripCase& c : cases) {
        // Counting starts at 1 and goes up once per case, so after the loop index equals the
        // number of stored rows, which the last check compares with allModels.
        ++index;
        auto message = makeMessage(c.type, index, 7, kBaseTime + index);
        c.fill(*message);
        // A successful insert puts the new row id into the model. The lookup by id below depends
        // on it, and so does the uid comparison in expectSameRow.
        ASSERT_TRUE(table.insertModel(*message)) << c.name;
        EXPECT_GT(message->uid(), 0) << c.name;

        auto byId = table.getModelById(message->uid());
        // Stops the test before the dereference below if the lookup found nothing.
        ASSERT_TRUE(byId) << c.name;
        expectSameRow(*byId, *message, std::string(c.name) + " by id");
        auto byMessageId = table.getMessageWithMessageId(message->messageId());
        ASSERT_TRUE(byMessageId) << c.name;
        expectSameRow(*byMessageId, *message, std::string(c.name) + " by message id");
        EXPECT_TRUE(table.messageExists(message->messageId())) << c.name;
    }
    EXPECT_EQ(table.allModels().size(), index);
}

// Looks at the raw columns, because a model read back could show a null text whether the row held
// NULL or something else that the reader turned into null.
TEST(QBIMMessageTableTest, AbsentTextsAreStoredAsNull) {
    auto queue = openAccountQueue(QStringLiteral("nulls"));
    ASSERT_TRUE(queue);
    QBIMMessageTable table(queue);
    auto message = text(1, 1, kBaseTime);
    // Content is the one column of the list that makeMessage fills, so it is cleared by hand. The
    // others were never set on this message.
    message->setContent(QString());
    ASSERT_TRUE(table.insertModel(*message));
    for (const QString& column :
         {QStringLiteral("content"), QStringLiteral("quoteId"), QStringLiteral("quoteMessage"),
          QStringLiteral("chat_key"), QStringLiteral("history_id"), QStringLiteral("usersJosn"),
          QStringLiteral("messagesJson"), QStringLiteral("summary")}) {
        // An empty string in the column would give a valid QVariant and fail here; only NULL
        // passes, given that the insert above succeeded and the row exists.
        EXPECT_FALSE(rawColumn(*queue, message->uid(), column).isValid()) << column.toStdString();
    }
}

// A row whose type has no model of its own must still be readable, so a lookup returns the unknown
// model for it and not a null pointer.
TEST(QBIMMessageTableTest, UnknownStoredTypesReadAsTheUnknownModel) {
    auto queue = openAccountQueue(QStringLiteral("unknown"));
    ASSERT_TRUE(queue);
    QBIMMessageTable table(queue);
    for (quint64 type : {quint64(0), quint64(7), quint64(13), quint64(99)}) {
        queue->inDatabase([&](QBDatabase& db) {
            // The row is written with plain SQL and only two columns, so the rest take the
            // defaults of the schema and the read has to cope with them. A failing ASSERT inside a
            // lambda leaves the lambda only; the ASSERT on the read result below is what stops the
            // test itself.
            ASSERT_TRUE(db.executeUpdate(
                QStringLiteral("INSERT INTO IMMessage (messageId, type) VALUES (?, ?)"),
                {QStringLiteral("unknown-%1").arg(type), type}));
        });
        auto read = table.getMessageWithMessageId(QStringLiteral("unknown-%1").arg(type));
        ASSERT_TRUE(read) << type;
        EXPECT_NE(dynamic_cast<QBIMUnknownMessageModel*>(read.get()), nullptr) << type;
    }
}

// stored is the state given to the insert and expected in the raw column afterwards; read is what
// the lookup methods must report for the same row.
struct StateCase {
    quint64 stored;
    quint64 read;
};

// The change from sending to failed belongs to reading. All four read paths must apply it, while
// the row itself keeps sending, which updateState relies on to find messages awaiting an
// acknowledgement.
TEST(QBIMMessageTableTest, AMessageStillSendingReadsBackAsFailedWhileTheRowKeepsItsState) {
    auto queue = openAccountQueue(QStringLiteral("state"));
    ASSERT_TRUE(queue);
    QBIMMessageTable table(queue);
    const StateCase cases[] = {
        {QBIMMessageState::Sent, QBIMMessageState::Sent},
        {QBIMMessageState::Sending, QBIMMessageState::Failed},
        {QBIMMessageState::Failed, QBIMMessageState::Failed},
    };
    int index = 0;
    for (const StateCase& c : cases) {
        ++index;
        // Index and time rise together, so the message just inserted is the last one both in
        // allModels and in the latest page of size 1 checked below.
        auto message = text(index, 1, kBaseTime + index);
        message->setState(c.stored);
        ASSERT_TRUE(table.insertModel(*message));
        EXPECT_EQ(table.getModelById(message->uid())->state(), c.read) << c.stored;
        EXPECT_EQ(table.getMessageWithMessageId(message->messageId())->state(), c.read) << c.stored;
        EXPECT_EQ(table.allModels().last()->state(), c.read) << c.stored;
        EXPECT_EQ(table.getLatestMessagesWithConversationId(1, 1).last()->state(), c.read)
            << c.stored;
        // Goes around the table class, since its reads would report failed for a row stored as
        // sending.
        EXPECT_EQ(rawColumn(*queue, message->uid(), QStringLiteral("state")).toULongLong(),
                  c.stored);
    }
}

// Both messages use index 1 in conversation 1 and so share the id msg-1-1, while their time and
// content differ. The second insert must be refused and must not replace the stored row.
TEST(QBIMMessageTableTest, ADuplicateMessageIdFailsAndLeavesRowAndModelAlone) {
    auto queue = openAccountQueue(QStringLiteral("duplicate"));
    ASSERT_TRUE(queue);
    QBIMMessageTable table(queue);
    auto first = text(1, 1, kBaseTime);
    ASSERT_TRUE(table.insertModel(*first));

    auto second = text(1, 1, kBaseTime + 50);
    second->setContent(QStringLiteral("other text"));
    // A value no insert would assign. Finding it unchanged shows that a refused insert does not
    // write to the model's uid.
    second->setUid(-42);
    EXPECT_FALSE(table.insertModel(*second));
    EXPECT_EQ(second->uid(), -42);
    EXPECT_EQ(messageRowCount(*queue), 1);
    expectSameRow(*table.getModelById(first->uid()), *first, "stored row");
}

// A batch is stored whole or not at all. On success each model gets its row id; on failure neither
// the row count nor the uids may change, even for messages placed before the bad one.
TEST(QBIMMessageTableTest, BatchInsertsAreOneTransactionAllOrNothing) {
    auto queue = openAccountQueue(QStringLiteral("batch"));
    ASSERT_TRUE(queue);
    QBIMMessageTable table(queue);

    QBIMMessageTable::Messages batch;
    for (int i = 0; i < 50; ++i) {
        batch.append(text(i, 3, kBaseTime + i));
    }
    ASSERT_TRUE(table.insertModels(batch));
    QList<qint64> uids;
    for (const auto& message : batch) {
        EXPECT_GT(message->uid(), 0);
        // Looking each message up by its own uid shows that the ids were handed back to the right
        // models and not merely that fifty were assigned.
        EXPECT_EQ(table.getModelById(message->uid())->messageId(), message->messageId());
        uids.append(message->uid());
    }
    EXPECT_EQ(messageRowCount(*queue), 50);

    struct FailingBatch {
        const char* name;
        QBIMMessageTable::Messages messages;
    };
    // Conversation 4 gives ids such as msg-4-100, which cannot clash with the msg-3-0 to msg-3-49
    // already stored. Any failure below therefore comes from the clash or the null that the case
    // sets up.
    auto fresh = [](int index) { return text(index, 4, kBaseTime + index); };
    // The bad entry never comes first, so valid messages precede it and have to be rolled back.
    // text(10, 3, ...) repeats the stored id msg-3-10, the two fresh(200) are separate objects
    // with the same id msg-4-200, and the last batch holds a null pointer.
    const FailingBatch failing[] = {
        {"one id already stored", {fresh(100), fresh(101), text(10, 3, kBaseTime), fresh(102)}},
        {"one id twice in the batch", {fresh(200), fresh(201), fresh(200)}},
        {"a missing model", {fresh(300), nullptr}},
    };
    for (const FailingBatch& c : failing) {
        EXPECT_FALSE(table.insertModels(c.messages)) << c.name;
        for (const auto& message : c.messages) {
            // The batch with the missing model contains a null pointer, which must be skipped
            // here.
            if (message) {
                // A new model has uid 0, so 0 means that the failed batch left no id behind
                // pointing to a row that was rolled back.
                EXPECT_EQ(message->uid(), 0) << c.name;
            }
        }
        EXPECT_EQ(messageRowCount(*queue), 50) << c.name;
    }
    // With a database an empty batch counts as success and adds nothing. Without one the same call
    // reports failure, as the last test shows.
    EXPECT_TRUE(table.insertModels({}));
    EXPECT_EQ(messageRowCount(*queue), 50);
}

// kind chooses the read method and with it the fields that count: syncId is used only by
// BeforeInRun, and Latest ignores before.
struct PageCase {
    const char* name;
    enum Kind { Before, BeforeInRun, Latest } kind;
    qint64 conversationId;
    qint64 syncId;
    double before;
    int number;
    QStringList expected;  // oldest first
};

// A page is chosen from the newest end but returned oldest first, so a reader that only sorted
// upwards and cut off the list would return the wrong messages.
TEST(QBIMMessageTableTest, PagesReturnTheNewestMessagesOldestFirst) {
    auto queue = openAccountQueue(QStringLiteral("pages"));
    ASSERT_TRUE(queue);
    QBIMMessageTable table(queue);

    // Conversation 1: 30 messages, one per second, inserted newest first so that table order
    // and time order differ; messages 10..19 belong to sync run 5. Conversation 2: 5 messages.
    QBIMMessageTable::Messages stored;
    for (int i = 29; i >= 0; --i) {
        auto message = text(i, 1, kBaseTime + i);
        // Gives messages 10 to 19 a stamp of their own so that the pages limited to a run have
        // neighbours on both sides to leave out.
        message->setSyncId(i >= 10 && i < 20 ? 5 : 0);
        stored.append(message);
    }
    for (int i = 0; i < 5; ++i) {
        stored.append(text(i, 2, kBaseTime + i));
    }
    ASSERT_TRUE(table.insertModels(stored));

    // Both ends are included: ids(1, 9, 28) lists the 20 ids from msg-1-9 to msg-1-28, and ids(1,
    // 0, 0) lists one.
    auto ids = [](qint64 conversation, int from, int to) {
        QStringList result;
        for (int i = from; i <= to; ++i) {
            result.append(QStringLiteral("msg-%1-%2").arg(conversation).arg(i));
        }
        return result;
    };
    // In the first case the bound at second 29 excludes message 29 and leaves 0 to 28, whose
    // newest 20 are 9 to 28. For the run older than second 12, stamp 5 starts at 10, so only 10
    // and 11 remain. The negative count needs its own case because SQLite takes a negative LIMIT
    // as no limit, whereas the page must be empty.
    const PageCase cases[] = {
        {"20 older than the newest", PageCase::Before, 1, 0, kBaseTime + 29, 20, ids(1, 9, 28)},
        {"count 20 with 5 older", PageCase::Before, 1, 0, kBaseTime + 5, 20, ids(1, 0, 4)},
        {"the bound itself is excluded", PageCase::Before, 1, 0, kBaseTime + 1, 20, ids(1, 0, 0)},
        {"a date before every message", PageCase::Before, 1, 0, kBaseTime - 1, 20, {}},
        {"another conversation", PageCase::Before, 2, 0, kBaseTime + 100, 20, ids(2, 0, 4)},
        {"an unknown conversation", PageCase::Before, 9, 0, kBaseTime + 100, 20, {}},
        {"count 0", PageCase::Before, 1, 0, kBaseTime + 100, 0, {}},
        {"negative count", PageCase::Before, 1, 0, kBaseTime + 100, -1, {}},
        {"newest 3 of a run", PageCase::BeforeInRun, 1, 5, kBaseTime + 100, 3, ids(1, 17, 19)},
        {"run older than a date", PageCase::BeforeInRun, 1, 5, kBaseTime + 12, 20, ids(1, 10, 11)},
        {"run of another stamp", PageCase::BeforeInRun, 1, 6, kBaseTime + 100, 20, {}},
        {"latest 4", PageCase::Latest, 1, 0, 0, 4, ids(1, 26, 29)},
        {"latest 1", PageCase::Latest, 2, 0, 0, 1, ids(2, 4, 4)},
        {"latest more than stored", PageCase::Latest, 2, 0, 0, 20, ids(2, 0, 4)},
    };
    for (const PageCase& c : cases) {
        QBIMMessageTable::Messages page;
        // The two bounded reads are overloads of one name, told apart by the extra stamp between
        // conversation and time.
        switch (c.kind) {
            case PageCase::Before:
                page = table.getMessagesWithConversationId(c.conversationId, c.before, c.number);
                break;
            case PageCase::BeforeInRun:
                page = table.getMessagesWithConversationId(c.conversationId, c.syncId, c.before,
                                                           c.number);
                break;
            case PageCase::Latest:
                page = table.getLatestMessagesWithConversationId(c.conversationId, c.number);
                break;
        }
        EXPECT_EQ(messageIds(page), c.expected) << c.name;
    }
}

// Guards the speed of paging: the page statements must be served by the index in its own order, so
// that SQLite can stop after the requested number of rows without collecting and sorting a whole
// conversation.
TEST(QBIMMessageTableTest, PageReadsUseTheConversationTimeIndexWithoutSorting) {
    auto queue = openAccountQueue(QStringLiteral("plan"));
    ASSERT_TRUE(queue);
    for (const QString& statement : QBIMMessageTable::pageStatements()) {
        QStringList plan;
        queue->inDatabase([&](QBDatabase& db) {
            // Takes each question mark as a placeholder, which holds as long as a page statement
            // has none inside a literal. The number of bound values then follows the statement
            // without being repeated here.
            const int values = static_cast<int>(statement.count(QLatin1Char('?')));
            QVariantList bound;
            for (int i = 0; i < values; ++i) {
                // The value is arbitrary. EXPLAIN QUERY PLAN describes how the statement would run
                // and does not fetch its rows, so the bindings only have to be complete.
                bound.append(1);
            }
            QBResultSet rows =
                db.executeQuery(QStringLiteral("EXPLAIN QUERY PLAN ") + statement, bound);
            while (rows.next()) {
                plan.append(rows.stringForColumn(QStringLiteral("detail")));
            }
        });
        const QString joined = plan.join(QLatin1Char('|'));
        // Also catches a statement that failed to run, because an empty plan cannot contain the
        // index name.
        EXPECT_TRUE(joined.contains(QStringLiteral("idx_msg_conversation_time")))
            << joined.toStdString();
        // SQLite reports a temporary B-tree in the plan when it has to sort rows itself, which
        // means that the index does not deliver the requested order.
        EXPECT_FALSE(joined.contains(QStringLiteral("TEMP B-TREE"))) << joined.toStdString();
    }
}

// One message followed through two writes in a row. The last field depends on the one before it,
// since the second write selects rows by the stamp that the first one left.
struct StampCase {
    const char* name;
    qint64 conversationId;
    double time;
    qint64 syncIdBefore;
    qint64 syncIdAfterRange;    // after stamping [B, E] with 9
    qint64 syncIdAfterRestamp;  // then after moving 3 -> 4 in conversation 1
};

// First stamps a time range in conversation 1 with 9, then changes stamp 3 to 4 in the same
// conversation. The message just before B goes 3, 3, 4; the one exactly at B goes 3, 9, 9, as it
// no longer carries 3 when the second write runs.
TEST(QBIMMessageTableTest, StampingCoversBothEndsOfTheRangeAndNothingOutside) {
    auto queue = openAccountQueue(QStringLiteral("stamps"));
    ASSERT_TRUE(queue);
    QBIMMessageTable table(queue);
    const double begin = kBaseTime + 10;
    const double end = kBaseTime + 20;
    const StampCase cases[] = {
        {"just before B", 1, begin - 0.001, 3, 3, 4},
        {"exactly B", 1, begin, 3, 9, 9},
        {"inside", 1, begin + 5, 0, 9, 9},
        {"exactly E", 1, end, 3, 9, 9},
        {"just after E", 1, end + 0.001, 3, 3, 4},
        {"other conversation inside", 2, begin + 5, 3, 3, 3},
    };
    QList<qint64> uids;
    int index = 0;
    for (const StampCase& c : cases) {
        auto message = text(index, c.conversationId, c.time);
        ++index;
        message->setSyncId(c.syncIdBefore);
        ASSERT_TRUE(table.insertModel(*message));
        // Filled in case order, so uids[i] belongs to cases[i] in the loops below.
        uids.append(message->uid());
    }
    // Sets the stamp whatever it was before: the case inside the range starts at 0 and the ones on
    // the bounds at 3, and all of them end at 9.
    EXPECT_TRUE(table.updateMessageSyncIdWithConversationId(1, 9, begin, end));
    for (qsizetype i = 0; i < uids.size(); ++i) {
        EXPECT_EQ(table.getModelById(uids[i])->syncId(), cases[i].syncIdAfterRange)
            << cases[i].name;
    }
    // This overload takes an old and a new stamp and no times. The message of conversation 2 also
    // carries 3 and has to keep it.
    EXPECT_TRUE(table.updateMessageSyncIdWithConversationId(qint64(1), qint64(3), qint64(4)));
    for (qsizetype i = 0; i < uids.size(); ++i) {
        EXPECT_EQ(table.getModelById(uids[i])->syncId(), cases[i].syncIdAfterRestamp)
            << cases[i].name;
    }
    // An update that matches no row reports false. No message carries stamp 77, and conversation 5
    // has no messages.
    EXPECT_FALSE(table.updateMessageSyncIdWithConversationId(qint64(1), qint64(77), qint64(4)));
    EXPECT_FALSE(table.updateMessageSyncIdWithConversationId(5, 9, begin, end));
}

// The states here are those in the column, not those a lookup reports, since a lookup would show
// sending as failed.
struct PacketCase {
    const char* name;
    qint64 sendMsgId;
    quint64 storedState;
    quint64 rawStateAfter;  // after an acknowledgement of packet 7 (state 0)
};

// Packet ids are not unique among stored messages, so an acknowledgement must match the packet and
// the sending state together. Otherwise it would mark an old failed message with the same number
// as sent.
TEST(QBIMMessageTableTest, PacketIdUpdatesTouchOnlyRowsStillSending) {
    auto queue = openAccountQueue(QStringLiteral("packets"));
    ASSERT_TRUE(queue);
    QBIMMessageTable table(queue);
    const PacketCase cases[] = {
        {"sending under the packet", 7, QBIMMessageState::Sending, QBIMMessageState::Sent},
        {"second sending under the packet", 7, QBIMMessageState::Sending, QBIMMessageState::Sent},
        {"older failed message reusing the packet", 7, QBIMMessageState::Failed,
         QBIMMessageState::Failed},
        {"older sent message reusing the packet", 7, QBIMMessageState::Sent,
         QBIMMessageState::Sent},
        {"sending under another packet", 8, QBIMMessageState::Sending, QBIMMessageState::Sending},
    };
    QList<qint64> uids;
    int index = 0;
    for (const PacketCase& c : cases) {
        ++index;
        auto message = text(index, 1, kBaseTime + index);
        message->setSendMsgId(c.sendMsgId);
        message->setState(c.storedState);
        ASSERT_TRUE(table.insertModel(*message));
        uids.append(message->uid());
    }
    // Tried first, while all rows still have their stored states, so the loop below can compare
    // them with the case values directly.
    EXPECT_FALSE(table.updateState(QBIMMessageState::Sent, 12345)) << "no row has this packet";
    for (qsizetype i = 0; i < uids.size(); ++i) {
        EXPECT_EQ(rawColumn(*queue, uids[i], QStringLiteral("state")).toULongLong(),
                  cases[i].storedState)
            << cases[i].name;
    }
    // Two rows are sending under packet 7 and both become sent. The failed and the sent row with
    // that number stay as they are, and so does the row sending under packet 8.
    EXPECT_TRUE(table.updateState(QBIMMessageState::Sent, 7));
    for (qsizetype i = 0; i < uids.size(); ++i) {
        EXPECT_EQ(rawColumn(*queue, uids[i], QStringLiteral("state")).toULongLong(),
                  cases[i].rawStateAfter)
            << cases[i].name;
    }
    // Repeating the same call finds no row still sending under packet 7, so a second
    // acknowledgement reports false.
    EXPECT_FALSE(table.updateState(QBIMMessageState::Sent, 7)) << "nothing is sending any more";
}

// write performs the update and returns the table's answer; expect then makes the same change to
// the in-memory model, which serves as the expected row.
struct UpdateCase {
    const char* name;
    std::function<bool(QBIMMessageTable&, QBIMMessageModel&)> write;
    std::function<void(QBIMMessageModel& expected)> expect;
};

// Each update runs with a second message stored beside its target. The target must show exactly
// the expected change, the other message must stay as it was, and the same update on an absent row
// must return false.
TEST(QBIMMessageTableTest, EveryUpdateWritesItsColumnsOnlyAndReportsMissingRows) {
    auto queue = openAccountQueue(QStringLiteral("updates"));
    ASSERT_TRUE(queue);
    QBIMMessageTable table(queue);

    const UpdateCase cases[] = {
        {"updateModel writes every column",
         [](QBIMMessageTable& t, QBIMMessageModel& m) {
             // updateModel finds its row by uid, so even the message id can be changed. As this
             // case edits the model before writing it, its expect step has nothing left to do.
             m.setMessageId(m.messageId() + QStringLiteral("-renamed"));
             m.setConversationId(44);
             m.setConversationType(1);
             m.setFrom(QStringLiteral("new-from@example.com"));
             m.setTo(QStringLiteral("group-1"));
             m.setContent(QStringLiteral("edited"));
             m.setTime(kBaseTime + 0.5);
             m.setState(QBIMMessageState::Failed);
             m.setIsRead(!m.isRead());
             m.setIsSender(!m.isSender());
             m.setSendMsgId(9);
             m.setSyncId(10);
             m.setRecall(true);
             m.setQuoteId(QStringLiteral("q"));
             m.setQuoteMessage(QStringLiteral("qm"));
             m.setChat_key(QStringLiteral("ck"));
             m.setHistory_id(QStringLiteral("h"));
             m.setExpire(11);
             m.setUsersJosn(QStringLiteral("[1]"));
             m.setMessagesJson(QStringLiteral("[2]"));
             m.setSummary(QStringLiteral("s"));
             return t.updateModel(m);
         },
         [](QBIMMessageModel&) {}},
        {"updateMessageState writes packet, state and stamp",
         [](QBIMMessageTable& t, QBIMMessageModel& m) {
             // A separate model that carries only the uid and the three fields to write. Were
             // other columns written as well, the content of the stored row would be lost and the
             // comparison would fail.
             auto changed = QBMessageParser::newMessageWithType(QBIMMessageType::Text);
             changed->setUid(m.uid());
             changed->setSendMsgId(321);
             changed->setState(QBIMMessageState::Failed);
             changed->setSyncId(654);
             return t.updateMessageState(*changed);
         },
         [](QBIMMessageModel& e) {
             e.setSendMsgId(321);
             e.setState(QBIMMessageState::Failed);
             e.setSyncId(654);
         }},
        {"updateRecall",
         [](QBIMMessageTable& t, QBIMMessageModel& m) {
             // This update and the ones after it find their row by message id, unlike the two
             // above, which go by uid.
             return t.updateRecall(true, m.messageId());
         },
         [](QBIMMessageModel& e) { e.setRecall(true); }},
        {"updateQuoteMessage",
         [](QBIMMessageTable& t, QBIMMessageModel& m) {
             // The single quotes in the text would break a statement that was put together by
             // pasting values into it.
             return t.updateQuoteMessage(QStringLiteral("quoted 'text'"), m.messageId());
         },
         [](QBIMMessageModel& e) { e.setQuoteMessage(QStringLiteral("quoted 'text'")); }},
        {"updateMergeChat_key",
         [](QBIMMessageTable& t, QBIMMessageModel& m) {
             // The expiry is again larger than 32 bits, and all five values differ, so two swapped
             // arguments would show up in the comparison.
             return t.updateMergeChat_key(QStringLiteral("key"), QStringLiteral("hist"),
                                          qint64(1) << 40, QStringLiteral("[\"u\"]"),
                                          QStringLiteral("[\"m\"]"), m.messageId());
         },
         [](QBIMMessageModel& e) {
             e.setChat_key(QStringLiteral("key"));
             e.setHistory_id(QStringLiteral("hist"));
             e.setExpire(qint64(1) << 40);
             e.setUsersJosn(QStringLiteral("[\"u\"]"));
             e.setMessagesJson(QStringLiteral("[\"m\"]"));
         }},
        {"updateMergeChat_keySummary",
         [](QBIMMessageTable& t, QBIMMessageModel& m) {
             return t.updateMergeChat_keySummary(QStringLiteral("sum"), m.messageId());
         },
         [](QBIMMessageModel& e) { e.setSummary(QStringLiteral("sum")); }},
    };

    int index = 0;
    for (const UpdateCase& c : cases) {
        ++index;
        auto message = text(index, 1, kBaseTime + index);
        ASSERT_TRUE(table.insertModel(*message)) << c.name;
        // Each case uses two indexes, 1 and 2, then 3 and 4, so that messages left in the table by
        // earlier cases do not clash with new ones.
        ++index;
        auto bystander = text(index, 1, kBaseTime + index);
        ASSERT_TRUE(table.insertModel(*bystander)) << c.name;

        EXPECT_TRUE(c.write(table, *message)) << c.name;
        // Must follow the write: write gets the message as it was stored, and only afterwards does
        // the model take on the expected values.
        c.expect(*message);
        expectSameRow(*table.getModelById(message->uid()), *message, c.name);
        expectSameRow(*table.getModelById(bystander->uid()), *bystander,
                      std::string(c.name) + " (bystander)");

        // The same write aimed at a row that does not exist writes nothing.
        auto missing = text(999, 1, kBaseTime);
        // Neither this uid nor the message id msg-1-999 is stored, so the missing row is missed
        // both by updates that go by uid and by those that go by message id.
        missing->setUid(987654);
        EXPECT_FALSE(c.write(table, *missing)) << c.name << " on a missing row";
    }
}

// Follows one pair of conversations through single and whole deletions, checking after each step
// that the other conversation keeps its count.
TEST(QBIMMessageTableTest, DeletesCountsAndExistence) {
    auto queue = openAccountQueue(QStringLiteral("deletes"));
    ASSERT_TRUE(queue);
    QBIMMessageTable table(queue);
    QBIMMessageTable::Messages batch;
    for (int i = 0; i < 4; ++i) {
        // The two conversations alternate, so batch[0] is msg-1-0 and batch[1] is msg-2-0.
        batch.append(text(i, 1, kBaseTime + i));
        batch.append(text(i, 2, kBaseTime + i));
    }
    ASSERT_TRUE(table.insertModels(batch));

    struct CountCase {
        qint64 conversationId;
        int expected;
    };
    auto counts = [&](const std::initializer_list<CountCase>& cases) {
        // getChatCountsWithChatter is static and works on an open database passed to it, so the
        // call is made inside the queue's block. The default of -1 would stand out from a real
        // count if the query failed.
        queue->inDatabase([&](QBDatabase& db) {
            for (const CountCase& c : cases) {
                EXPECT_EQ(QBIMMessageTable::getChatCountsWithChatter(c.conversationId, db, -1),
                          c.expected)
                    << c.conversationId;
            }
        });
    };
    counts({{1, 4}, {2, 4}, {3, 0}});

    EXPECT_TRUE(table.deleteMessage(*batch[0]));
    // A delete reports whether a row was removed, so a second one for the same message is false.
    EXPECT_FALSE(table.deleteMessage(*batch[0])) << "already gone";
    EXPECT_FALSE(table.messageExists(batch[0]->messageId()));
    EXPECT_TRUE(table.messageExists(batch[1]->messageId()));
    // The id is matched literally. Were it used as a LIKE pattern, msg-% would match the remaining
    // messages.
    EXPECT_FALSE(table.messageExists(QStringLiteral("msg-%")));
    counts({{1, 3}, {2, 4}});

    EXPECT_TRUE(table.deleteMessagesWithConversationId(2));
    EXPECT_FALSE(table.deleteMessagesWithConversationId(2));
    counts({{1, 3}, {2, 0}});
    EXPECT_EQ(messageRowCount(*queue), 3);

    // Without the table the count cannot be read: the given default comes back.
    auto bare = QBDatabaseQueue::open(QDir(QBTest::makeTempDir(QStringLiteral("msgtable-bare")))
                                          .filePath(QStringLiteral("x.db")));
    ASSERT_TRUE(bare);
    bare->inDatabase([](QBDatabase& db) {
        // 17 differs both from 0 and from the -1 used above, so the result can only be the
        // caller's own default.
        EXPECT_EQ(QBIMMessageTable::getChatCountsWithChatter(1, db, 17), 17);
    });
}

// Mixes types and conversations so that both filters are needed. The voice messages of
// conversation 1 have indexes 1, 3 and 6, so the expected order is msg-1-6, msg-1-3, msg-1-1.
TEST(QBIMMessageTableTest, VoiceMessagesComeNewestRowFirst) {
    auto queue = openAccountQueue(QStringLiteral("voices"));
    ASSERT_TRUE(queue);
    QBIMMessageTable table(queue);
    const struct {
        quint64 type;
        qint64 conversationId;
    } rows[] = {
        {QBIMMessageType::Voice, 1}, {QBIMMessageType::Text, 1}, {QBIMMessageType::Voice, 1},
        {QBIMMessageType::Voice, 2}, {QBIMMessageType::File, 1}, {QBIMMessageType::Voice, 1},
    };
    QStringList expected;
    int index = 0;
    for (const auto& row : rows) {
        ++index;
        auto message = makeMessage(row.type, index, row.conversationId, kBaseTime + index);
        ASSERT_TRUE(table.insertModel(*message));
        if (row.type == QBIMMessageType::Voice && row.conversationId == 1) {
            // Prepending while inserting in order builds the list with the newest row first.
            expected.prepend(message->messageId());
        }
    }
    const auto voices = table.getVoiceNameWithConversationId(1);
    EXPECT_EQ(messageIds(voices), expected);
    for (const auto& voice : voices) {
        EXPECT_NE(dynamic_cast<QBIMVoiceModel*>(voice.get()), nullptr);
    }
    EXPECT_TRUE(table.getVoiceNameWithConversationId(3).isEmpty());
}

// asked is searched for in the stored message and need not be the whole id: asking for abc finds
// xxabcxx.
struct FileIdCase {
    const char* name;
    QString storedId;  // the id inside the stored file message's url
    QString asked;
    bool matches;
};

// Checks both the search and the write of updateFileMessageWithFileId: which ids count as a match,
// that only the newer of two matching file messages is reset to idle, and that nothing else in it
// changes.
TEST(QBIMMessageTableTest, FileMessagesAreFoundByTheirIdTakenLiterallyEvenWithWildcardsAndQuotes) {
    // Wildcards come in pairs of cases. 50%off must find itself but not 50xxoff, which it would
    // match as a LIKE pattern, and likewise %_ must find x%_y but not xaby. Quotes and backslashes
    // matter twice, since file content is JSON and there they are stored with a backslash in
    // front.
    const FileIdCase cases[] = {
        {"plain", QStringLiteral("abc123"), QStringLiteral("abc123"), true},
        {"single quote", QStringLiteral("it's"), QStringLiteral("it's"), true},
        {"double quote", QStringLiteral("say \"hi\""), QStringLiteral("say \"hi\""), true},
        {"backslash", QStringLiteral("a\\b"), QStringLiteral("a\\b"), true},
        {"percent literal", QStringLiteral("50%off"), QStringLiteral("50%off"), true},
        {"percent is no wildcard", QStringLiteral("50xxoff"), QStringLiteral("50%off"), false},
        {"underscore literal", QStringLiteral("a_c"), QStringLiteral("a_c"), true},
        {"underscore is no wildcard", QStringLiteral("abc"), QStringLiteral("a_c"), false},
        // LIKE ignores the letter case of ASCII letters.
        {"ASCII letter case", QStringLiteral("abcdef"), QStringLiteral("ABCDEF"), true},
        {"percent and underscore together", QStringLiteral("x%_y"), QStringLiteral("%_"), true},
        {"escape character is literal", QStringLiteral("a\\%b"), QStringLiteral("\\%"), true},
        {"wildcards match nothing else", QStringLiteral("xaby"), QStringLiteral("%_"), false},
        {"part of a longer id", QStringLiteral("xxabcxx"), QStringLiteral("abc"), true},
        {"not there", QStringLiteral("abc"), QStringLiteral("zzz"), false},
    };
    int caseIndex = 0;
    for (const FileIdCase& c : cases) {
        // Each case gets its own queue, as the same three message ids are stored every time and
        // would be refused as duplicates in a shared table.
        auto queue = openAccountQueue(QStringLiteral("fileid%1").arg(caseIndex++));
        ASSERT_TRUE(queue);
        QBIMMessageTable table(queue);
        auto storedFile = [&](int index, quint64 state) {
            auto file = std::dynamic_pointer_cast<QBIMFileModel>(
                makeMessage(QBIMMessageType::File, index, 1, kBaseTime + index));
            file->setName(QStringLiteral("report.pdf"));
            file->setUrl(QStringLiteral("im/file/") + c.storedId);
            file->setTransferState(QBIMFileTransferState::Done);
            file->setState(state);
            // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
            // lambda has to return the file.
            EXPECT_TRUE(table.insertModel(*file));
            return file;
        };
        // Both files carry the same id, and the second has the later time and the larger row id.
        // Only the second may be reset.
        auto older = storedFile(1, QBIMMessageState::Sent);
        auto newer = storedFile(2, QBIMMessageState::Sending);
        // A text that mentions the id is no file message and keeps its content.
        auto mention = text(3, 1, kBaseTime + 3);
        // This is the newest row of all, so a search that did not restrict itself to file messages
        // would choose it before either file.
        mention->setContent(QStringLiteral("see im/file/") + c.storedId);
        ASSERT_TRUE(table.insertModel(*mention));

        EXPECT_EQ(table.updateFileMessageWithFileId(c.asked), c.matches) << c.name;
        auto readOlder = std::dynamic_pointer_cast<QBIMFileModel>(table.getModelById(older->uid()));
        auto readNewer = std::dynamic_pointer_cast<QBIMFileModel>(table.getModelById(newer->uid()));
        // The casts give null if a row is missing or comes back as another model class, so this
        // has to hold before the fields are read.
        ASSERT_TRUE(readOlder && readNewer) << c.name;
        // The older file stays done even when its id matches.
        EXPECT_EQ(readOlder->transferState(), QBIMFileTransferState::Done) << c.name;
        EXPECT_EQ(readNewer->transferState(),
                  c.matches ? QBIMFileTransferState::Idle : QBIMFileTransferState::Done)
            << c.name;
        EXPECT_EQ(readNewer->url(), newer->url()) << c.name;
        // The reset does not turn a message still sending into a failed one.
        EXPECT_EQ(rawColumn(*queue, newer->uid(), QStringLiteral("state")).toULongLong(),
                  QBIMMessageState::Sending)
            << c.name;
        EXPECT_EQ(table.getModelById(mention->uid())->content(), mention->content()) << c.name;
    }
}

// A table built on a null queue must stay usable: its writes report false and its reads return
// nothing, without a crash.
TEST(QBIMMessageTableTest, WithoutADatabaseWritesFailAndReadsAreEmpty) {
    QBIMMessageTable table(nullptr);
    auto message = text(1, 1, kBaseTime);
    // A uid set beforehand shows, at the check after the loop, that neither failed insert changed
    // the model.
    message->setUid(5);

    const struct {
        const char* name;
        std::function<bool()> write;
    } writes[] = {
        {"insertModel", [&] { return table.insertModel(*message); }},
        {"insertModels", [&] { return table.insertModels({message}); }},
        {"insertModels empty", [&] { return table.insertModels({}); }},
        {"deleteMessage", [&] { return table.deleteMessage(*message); }},
        {"updateModel", [&] { return table.updateModel(*message); }},
        {"updateMessageState", [&] { return table.updateMessageState(*message); }},
        {"stamp range",
         [&] { return table.updateMessageSyncIdWithConversationId(1, 2, 0.0, 9.0); }},
        {"restamp",
         [&] {
             return table.updateMessageSyncIdWithConversationId(qint64(1), qint64(2), qint64(3));
         }},
        {"deleteMessagesWithConversationId",
         [&] { return table.deleteMessagesWithConversationId(1); }},
        {"updateFileMessageWithFileId",
         [&] { return table.updateFileMessageWithFileId(QStringLiteral("a")); }},
        {"messageExists", [&] { return table.messageExists(message->messageId()); }},
        {"updateRecall", [&] { return table.updateRecall(true, message->messageId()); }},
        {"updateQuoteMessage",
         [&] { return table.updateQuoteMessage(QStringLiteral("q"), message->messageId()); }},
        {"updateMergeChat_key",
         [&] {
             return table.updateMergeChat_key(QStringLiteral("k"), QStringLiteral("h"), 1,
                                              QStringLiteral("u"), QStringLiteral("m"),
                                              message->messageId());
         }},
        {"updateMergeChat_keySummary",
         [&] {
             return table.updateMergeChat_keySummary(QStringLiteral("s"), message->messageId());
         }},
        {"updateState", [&] { return table.updateState(0, 1); }},
    };
    // messageExists runs along with the writes because its answer without a database is false as
    // well.
    for (const auto& w : writes) {
        EXPECT_FALSE(w.write()) << w.name;
    }
    EXPECT_EQ(message->uid(), 5);

    EXPECT_TRUE(table.allModels().isEmpty());
    // Lookups of a single message return a null pointer when there is nothing to read, so callers
    // have to test the result before using it. The list reads return an empty list.
    EXPECT_FALSE(table.getModelById(1));
    EXPECT_FALSE(table.getMessageWithMessageId(message->messageId()));
    EXPECT_TRUE(table.getMessagesWithConversationId(1, 2, kBaseTime, 20).isEmpty());
    EXPECT_TRUE(table.getMessagesWithConversationId(1, kBaseTime, 20).isEmpty());
    EXPECT_TRUE(table.getLatestMessagesWithConversationId(1, 20).isEmpty());
    EXPECT_TRUE(table.getVoiceNameWithConversationId(1).isEmpty());
}

}  // namespace
