// Storage benchmarks: message inserts (one per transaction and in batches of 500) against a
// plain sqlite3 loop doing the same inserts, a page of 20 from a conversation of 1M messages,
// and (when available) a prefix search over 100k contacts.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <memory>

#include "foundation/QBLog.h"
#include "foundation/QBString.h"
#include "model/im/QBIMTextModel.h"
#include "storage/QBAccountDatabase.h"
#include "storage/QBIMMessageTable.h"
#include "storage/QBSearchContactTable.h"

namespace {

// With batches of 500, one pass over the messages makes 200 batches.
constexpr int kInsertCount = 100000;
constexpr int kBatchSize = 500;
constexpr int kHistorySize = 1000000;
constexpr int kPageSize = 20;

// One folder for the whole process, removed at exit. The shared databases call this while they are
// being built, so the folder is complete before them and is destroyed after them.
QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

// The counter is common to all names and grows on every call, so a repeated iteration gets a new,
// empty file: "single" then "plain-single" might give single-1.db and plain-single-2.db.
QString freshDatabasePath(const char* name) {
    static int counter = 0;
    return QDir(scratch().path())
        .filePath(QStringLiteral("%1-%2.db").arg(QLatin1String(name)).arg(++counter));
}

// A database built once and shared by the Quillbox and the plain sqlite3 variant of a benchmark.
struct SharedDatabase {
    // The path lets the plain variant open a connection of its own, while the Quillbox variant
    // goes through the queue.
    QString path;
    std::shared_ptr<QBDatabaseQueue> queue;
};

std::shared_ptr<QBDatabaseQueue> freshAccountDatabase(const char* name) {
    auto queue = QBDatabaseQueue::open(freshDatabasePath(name));
    QBAccountDatabase::createTables(*queue);
    return queue;
}

// Times ascend by one second per message, so message 5 has time 1700000005. The text carries the
// index and so differs from row to row.
QList<std::shared_ptr<QBIMMessageModel>> makeMessages(int count, qint64 conversationId) {
    QList<std::shared_ptr<QBIMMessageModel>> messages;
    messages.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto text = QBIMDataModel::create<QBIMTextModel>();
        text->setConversationId(conversationId);
        text->setFrom(QStringLiteral("li.lei@example.com"));
        text->setTo(QStringLiteral("han.meimei@example.com"));
        text->setContent(
            QStringLiteral("Message number %1 with some ordinary chat text in it").arg(i));
        text->setTime(1700000000.0 + i);
        messages.append(text);
    }
    return messages;
}

// Built on the first call and then reused by the four insert benchmarks. They call it ahead of
// their loops, so creating the 100,000 models is not timed.
const QList<std::shared_ptr<QBIMMessageModel>>& insertSet() {
    static const auto messages = makeMessages(kInsertCount, 1);
    return messages;
}

// The same statement and values the message table writes, through the bare C API.
class PlainInserter {
public:
    // The tables must exist by now, because the statement is prepared against them here; callers
    // run createTables() on the same path first.
    explicit PlainInserter(const QString& path) {
        sqlite3_open(path.toUtf8().constData(), &m_db);
        // The synchronous setting belongs to a connection and is not stored in the file, so it has
        // to be set on this one.
        sqlite3_exec(m_db, "pragma journal_mode=WAL; pragma synchronous=NORMAL;", nullptr, nullptr,
                     nullptr);
        // Compiled once and reused for each row. The 22 placeholders follow the column list in
        // order, and insert() binds by those positions, so a change to the columns has to be made
        // in both places.
        sqlite3_prepare_v2(
            m_db,
            "INSERT INTO IMMessage (messageId,conversationId,conversationType,type,fromUserId,toId,"
            "content,time,state,isRead,isSender,sendMsgId,syncId,recall,quoteId,quoteMessage,chat_"
            "key,"
            "history_id,expire,usersJosn,messagesJson,summary) VALUES "
            "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
            -1, &m_insert, nullptr);
    }
    // The statement goes first: sqlite3_close() refuses to close a connection that still has
    // unfinalized statements.
    ~PlainInserter() {
        sqlite3_finalize(m_insert);
        sqlite3_close(m_db);
    }
    // Optional around insert(): without an open transaction SQLite commits each statement by
    // itself, which the one-per-transaction benchmark relies on.
    void begin() { sqlite3_exec(m_db, "begin exclusive transaction", nullptr, nullptr, nullptr); }
    void commit() { sqlite3_exec(m_db, "commit transaction", nullptr, nullptr, nullptr); }
    // Binds, steps and resets the one prepared statement. The UTF-8 conversions happen here,
    // inside the timed part, and SQLITE_TRANSIENT makes SQLite copy the bytes, so the local arrays
    // only have to last through the binds. Parameter numbers start at 1.
    void insert(const QBIMMessageModel& m) {
        const QByteArray id = m.messageId().toUtf8();
        const QByteArray from = m.from().toUtf8();
        const QByteArray to = m.to().toUtf8();
        const QByteArray content = m.content().toUtf8();
        sqlite3_bind_text(m_insert, 1, id.constData(), static_cast<int>(id.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_int64(m_insert, 2, m.conversationId());
        sqlite3_bind_int64(m_insert, 3, static_cast<sqlite3_int64>(m.conversationType()));
        sqlite3_bind_int64(m_insert, 4, static_cast<sqlite3_int64>(m.type()));
        sqlite3_bind_text(m_insert, 5, from.constData(), static_cast<int>(from.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(m_insert, 6, to.constData(), static_cast<int>(to.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(m_insert, 7, content.constData(), static_cast<int>(content.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_double(m_insert, 8, m.time());
        sqlite3_bind_int64(m_insert, 9, static_cast<sqlite3_int64>(m.state()));
        sqlite3_bind_int64(m_insert, 10, m.isRead());
        sqlite3_bind_int64(m_insert, 11, m.isSender());
        sqlite3_bind_int64(m_insert, 12, m.sendMsgId());
        sqlite3_bind_int64(m_insert, 13, m.syncId());
        sqlite3_bind_int64(m_insert, 14, m.recall());
        // The eight columns from quoteId to summary are written as null for every message.
        for (int column = 15; column <= 22; ++column) {
            sqlite3_bind_null(m_insert, column);
        }
        sqlite3_step(m_insert);
        // Needed before the next row: SQLite rejects new bindings on a statement that has been
        // stepped and not reset.
        sqlite3_reset(m_insert);
    }
    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
};

// Each iteration writes to a new database, created with the clock paused, so no pass inserts into
// a table filled by an earlier one. Slicing the list with mid() is timed, and so is destroying the
// table at the end of the body.
void BM_InsertBatchesOf500_Quillbox(benchmark::State& state) {
    const auto& messages = insertSet();
    for (auto _ : state) {
        state.PauseTiming();
        QBIMMessageTable table(freshAccountDatabase("batched"));
        state.ResumeTiming();
        for (qsizetype start = 0; start < messages.size(); start += kBatchSize) {
            table.insertModels(messages.mid(start, kBatchSize));
        }
    }
    // Lets the library report inserts per second instead of only the time for a whole pass.
    state.SetItemsProcessed(state.iterations() * kInsertCount);
}

void BM_InsertBatchesOf500_PlainSqlite(benchmark::State& state) {
    const auto& messages = insertSet();
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshDatabasePath("plain-batched");
        // The queue is a temporary that is released at the end of this statement, before the plain
        // connection is opened on the same file.
        QBAccountDatabase::createTables(*QBDatabaseQueue::open(path));
        PlainInserter plain(path);
        state.ResumeTiming();
        for (qsizetype start = 0; start < messages.size(); start += kBatchSize) {
            plain.begin();
            // The bound is clamped to the list, so a count that is not a multiple of 500 would end
            // in a shorter batch.
            for (qsizetype i = start; i < std::min<qsizetype>(start + kBatchSize, messages.size());
                 ++i) {
                plain.insert(*messages.at(i));
            }
            plain.commit();
        }
    }
    state.SetItemsProcessed(state.iterations() * kInsertCount);
}

// Calls insertModel() once per message, so the table's cost per call is paid 100,000 times in a
// pass, where the batched benchmark pays for 200 calls.
void BM_InsertOnePerTransaction_Quillbox(benchmark::State& state) {
    const auto& messages = insertSet();
    for (auto _ : state) {
        state.PauseTiming();
        QBIMMessageTable table(freshAccountDatabase("single"));
        state.ResumeTiming();
        for (const auto& message : messages) {
            table.insertModel(*message);
        }
    }
    state.SetItemsProcessed(state.iterations() * kInsertCount);
}

void BM_InsertOnePerTransaction_PlainSqlite(benchmark::State& state) {
    const auto& messages = insertSet();
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshDatabasePath("plain-single");
        QBAccountDatabase::createTables(*QBDatabaseQueue::open(path));
        PlainInserter plain(path);
        state.ResumeTiming();
        for (const auto& message : messages) {
            // No begin() or commit() here: each insert runs in its own implicit transaction.
            plain.insert(*message);
        }
    }
    state.SetItemsProcessed(state.iterations() * kInsertCount);
}

// One conversation of a million messages, built once through the plain loop.
const SharedDatabase& historyDatabase() {
    // The library may call a benchmark function several times while it settles on an iteration
    // count; the static keeps the million rows from being rebuilt. Both page benchmarks reach this
    // before their loops, so the build is not timed.
    static const SharedDatabase built = [] {
        const QString path = freshDatabasePath("history");
        QBAccountDatabase::createTables(*QBDatabaseQueue::open(path));
        {
            // The inner scope closes this connection before the queue opens the file.
            PlainInserter plain(path);
            // A single transaction around all the rows spares a million separate commits.
            plain.begin();
            // One model is refilled for each row, which works because insert() leaves SQLite with
            // its own copy. The id therefore has to be set anew each time.
            auto text = QBIMDataModel::create<QBIMTextModel>();
            text->setConversationId(7);
            text->setFrom(QStringLiteral("li.lei@example.com"));
            text->setTo(QStringLiteral("han.meimei@example.com"));
            for (int i = 0; i < kHistorySize; ++i) {
                text->setMessageId(QStringLiteral("m%1").arg(i));
                text->setContent(QStringLiteral("History message %1").arg(i));
                text->setTime(1600000000.0 + i);
                plain.insert(*text);
            }
            plain.commit();
        }
        return SharedDatabase{path, QBDatabaseQueue::open(path)};
    }();
    return built;
}

// Conversation 7 is the one historyDatabase() fills. The table is created once, outside the loop,
// so the loop measures repeated pages on an open database.
void BM_PageOf20FromAMillion_Quillbox(benchmark::State& state) {
    QBIMMessageTable table(historyDatabase().queue);
    // One second past the newest message, whose time is 1600999999, so the first page can include
    // it.
    double before = 1600000000.0 + kHistorySize;
    for (auto _ : state) {
        const auto page = table.getMessagesWithConversationId(7, before, kPageSize);
        benchmark::DoNotOptimize(page.size());
        before -= kPageSize;  // page backwards through the history
        // Messages are a second apart, so stepping back 20 seconds moves by exactly one page. The
        // last full page is asked for with before at 1600000020 and covers messages 0 to 19; the
        // next step gives 1600000000, which is below the limit, and paging starts again from the
        // newest end.
        if (before < 1600000000.0 + kPageSize) {
            before = 1600000000.0 + kHistorySize;
        }
    }
}

// The same page through the bare C API, reading every column as text or number.
void BM_PageOf20FromAMillion_PlainSqlite(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(historyDatabase().path.toUtf8().constData(), &db);
    sqlite3_stmt* page = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT * FROM IMMessage WHERE conversationId = ? AND time < ? ORDER BY time desc limit ?",
        -1, &page, nullptr);
    // Starts and wraps exactly as in the Quillbox variant, so both walk the same pages.
    double before = 1600000000.0 + kHistorySize;
    for (auto _ : state) {
        sqlite3_bind_int64(page, 1, 7);
        sqlite3_bind_double(page, 2, before);
        sqlite3_bind_int(page, 3, kPageSize);
        int rows = 0;
        while (sqlite3_step(page) == SQLITE_ROW) {
            for (int column = 0; column < sqlite3_column_count(page); ++column) {
                // Text is turned into a QString so that the conversion is part of the cost. Every
                // other type is read as an integer, which gives 0 for null and drops the fraction
                // of a real.
                if (sqlite3_column_type(page, column) == SQLITE_TEXT) {
                    const auto* text =
                        reinterpret_cast<const char*>(sqlite3_column_text(page, column));
                    benchmark::DoNotOptimize(
                        QString::fromUtf8(text, sqlite3_column_bytes(page, column)));
                } else {
                    benchmark::DoNotOptimize(sqlite3_column_int64(page, column));
                }
            }
            ++rows;
        }
        // Ends the read and makes the statement ready for the next page's bindings.
        sqlite3_reset(page);
        benchmark::DoNotOptimize(rows);
        before -= kPageSize;
        if (before < 1600000000.0 + kPageSize) {
            before = 1600000000.0 + kHistorySize;
        }
    }
    sqlite3_finalize(page);
    sqlite3_close(db);
}

constexpr int kContactCount = 100000;

// A directory's search rows: for each of 100k people the name, its pinyin, its initials and the
// address, as the contact manager writes them.
const SharedDatabase& contactSearchDatabase() {
    static const SharedDatabase built = [] {
        static const QStringList surnames{"张", "王", "李", "赵", "刘", "陈", "杨",
                                          "黄", "周", "吴", "徐", "孙", "马", "朱",
                                          "胡", "郭", "何", "高", "林", "罗"};
        static const QStringList given{"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋",
                                       "勇", "艳", "杰", "娟", "涛", "明", "超", "秀", "霞", "平"};
        const QString path = freshDatabasePath("contacts");
        // Stays open while a second connection fills the table, and is then handed out as the
        // shared queue.
        auto created = QBDatabaseQueue::open(path);
        QBAccountDatabase::createTables(*created);
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO VCTSearch (id, type, data) VALUES (?,0,?)", -1, &insert,
                           nullptr);
        // Groups the 400,000 inserts, four for each person, into one transaction.
        sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
        for (int i = 0; i < kContactCount; ++i) {
            // The three indexes advance like digits in base 20, so names repeat after 20 * 20 * 20
            // = 8,000 people, and each is shared by 12 or 13. For i = 4242 they are 2, 212 % 20 =
            // 12 and 10, giving 李杰勇.
            const QString name = surnames.at(i % surnames.size()) +
                                 given.at((i / 20) % given.size()) +
                                 given.at((i / 400) % given.size());
            const QByteArray email = QStringLiteral("user%1@corp.example.com").arg(i).toUtf8();
            // All four rows carry the address as their id, so one person can match through several
            // rows.
            for (const QString& text : {name, QBString::qb_pinyin(name),
                                        QBString::qb_pinyinShort(name), QString::fromUtf8(email)}) {
                const QByteArray data = text.toUtf8();
                sqlite3_bind_text(insert, 1, email.constData(), static_cast<int>(email.size()),
                                  SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 2, data.constData(), static_cast<int>(data.size()),
                                  SQLITE_TRANSIENT);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
        }
        sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
        sqlite3_finalize(insert);
        sqlite3_close(db);
        return SharedDatabase{path, created};
    }();
    return built;
}

// The typed text is converted before the loop, so only the search is timed. The found counter
// holds the last search's result size, for comparison with the plain variant.
void BM_ContactPrefixSearch_Quillbox(benchmark::State& state, const char* typed) {
    QBSearchContactTable table(contactSearchDatabase().queue);
    const QString text = QString::fromUtf8(typed);
    size_t found = 0;
    for (auto _ : state) {
        found = static_cast<size_t>(table.searchContactsWithText(text).size());
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
}

void BM_ContactPrefixSearch_PlainSqlite(benchmark::State& state, const char* typed) {
    sqlite3* db = nullptr;
    sqlite3_open(contactSearchDatabase().path.toUtf8().constData(), &db);
    sqlite3_stmt* search = nullptr;
    // DISTINCT folds a person's matching rows into one id.
    sqlite3_prepare_v2(db, "SELECT DISTINCT id FROM VCTSearch WHERE data MATCH ?", -1, &search,
                       nullptr);
    // The trailing star makes the full-text query a prefix match: "zhao" becomes "zhao*".
    const QByteArray pattern = QByteArray(typed) + '*';
    size_t found = 0;
    for (auto _ : state) {
        sqlite3_bind_text(search, 1, pattern.constData(), static_cast<int>(pattern.size()),
                          SQLITE_TRANSIENT);
        // Restarted for each search, so the counter reports one search and not the sum.
        found = 0;
        while (sqlite3_step(search) == SQLITE_ROW) {
            ++found;
        }
        sqlite3_reset(search);
    }
    state.counters["found"] = static_cast<double>(found);
    sqlite3_finalize(search);
    sqlite3_close(db);
}

}  // namespace

// The second argument only becomes part of the benchmark's name; the third is passed on as typed.
// Each pair must use the same text for its two results to be comparable.
BENCHMARK_CAPTURE(BM_ContactPrefixSearch_Quillbox, full_name_pinyin, "zhangweiqiang")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ContactPrefixSearch_PlainSqlite, full_name_pinyin, "zhangweiqiang")
    ->Unit(benchmark::kMicrosecond);
// Eleven of the generated addresses begin this way: user4242 itself and user42420 to user42429.
BENCHMARK_CAPTURE(BM_ContactPrefixSearch_Quillbox, address_prefix, "user4242")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ContactPrefixSearch_PlainSqlite, address_prefix, "user4242")
    ->Unit(benchmark::kMicrosecond);
// The broad case: one surname in 20 is 赵, which makes 5,000 people.
BENCHMARK_CAPTURE(BM_ContactPrefixSearch_Quillbox, surname_pinyin, "zhao")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ContactPrefixSearch_PlainSqlite, surname_pinyin, "zhao")
    ->Unit(benchmark::kMicrosecond);
// The count is fixed because a single pass already makes 100,000 separate inserts; the batched
// variants get three passes, and the page and search benchmarks leave the number to the library.
BENCHMARK(BM_InsertOnePerTransaction_Quillbox)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_InsertOnePerTransaction_PlainSqlite)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_InsertBatchesOf500_Quillbox)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertBatchesOf500_PlainSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PageOf20FromAMillion_Quillbox)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageOf20FromAMillion_PlainSqlite)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QBLog::setLevel(spdlog::level::warn);
    // Takes the library's own options out of argv, and has to come before the run so that filters
    // and output settings apply.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
