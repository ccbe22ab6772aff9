// Directory benchmark: a 100k-employee directory download reply (written by the stand-in's
// generator, zlib-compressed as the server sends it) is decoded, merged into a fresh account
// database and built into the directory tree; then the same reply is merged again, as a
// re-sync where every employee is already known. Reports wall time and the process's peak
// resident size after each step.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "QBBenchDirectory.h"
#include "contacts/QBContactCacheManager.h"
#include "contacts/QBContactContext.h"
#include "contacts/QBContactManager.h"
#include "contacts/QBEnterpriseAddressManager.h"
#include "contacts/QBEnterpriseManager.h"
#include "foundation/QBLog.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "model/contacts/QBEnterpriseSyncResponse.h"
#include "server/QBContactEndpoints.h"
#include "storage/QBAccountDatabase.h"

namespace {

using QBBenchDirectory::Awaited;
using QBBenchDirectory::decode;
using QBBenchDirectory::kStepDeadlineMs;

// Both generated replies use these two sizes, so the first merge, the re-syncs and the baseline
// all work on directories of the same scale.
constexpr int kEmployees = 100000;
constexpr int kBranches = 800;
const QString kAccount = QStringLiteral("e000001@corp.example.com");
// Waits for the work queued on the pool, within the deadline.
bool poolDone(const char* step) {
    // waitForDone covers the whole global pool, not just the caller's tasks, and takes
    // milliseconds, which is why the message divides the same constant by 1000.
    if (QThreadPool::globalInstance()->waitForDone(kStepDeadlineMs)) {
        return true;
    }
    std::fprintf(stderr, "%s: the pool did not finish within %d s\n", step, kStepDeadlineMs / 1000);
    return false;
}

// A size line of /proc/self/status ("VmHWM:", "VmRSS:") in megabytes; negative when unreadable.
double statusMegabytes(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(field)) {
                // A line "VmHWM:   524288 kB" loses its field name and padding, leaving "524288
                // kB"; the part before the space is 524288, and dividing by 1024 turns kilobytes
                // into 512 MB.
                return line.mid(field.size()).trimmed().split(' ').first().toDouble() / 1024.0;
            }
        }
    }
    // Reached when the file can't be opened and also when no line starts with the field; callers
    // tell this from a real size by its sign.
    return -1;
}

// Peak resident size of this process image. ru_maxrss survives exec (the re-sync child would
// report its parent's peak), so the child reads its own high-water mark from /proc.
double peakMegabytes() {
    const double peak = statusMegabytes("VmHWM:");
    if (peak >= 0) {
        return peak;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss counts kilobytes too, so the divisor matches the one used for /proc.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double currentMegabytes() {
    // The clamp turns the "unreadable" value of -1 into 0, so the printed column never shows a
    // negative size.
    return std::max(0.0, statusMegabytes("VmRSS:"));
}

// The caller reads its clock before this call, so the time spent here reading /proc is not part of
// the figure printed: 1234 ms comes out as 1.23 s.
void report(const char* step, qint64 elapsedMs) {
    std::printf("%-34s %6.2f s   peak RSS %4.0f MB   now %4.0f MB\n", step,
                static_cast<double>(elapsedMs) / 1000.0, peakMegabytes(), currentMegabytes());
    // Parent and child processes write to the same output; flushing after each line keeps their
    // lines in order even when stdout is a pipe or a file.
    std::fflush(stdout);
}

// Stores the reply as a sync does (on the pool, success on the main thread) and reports the
// time until success; then waits for what follows on the pool (memory handed back, the
// write-ahead log copied into the file) and reports that too. False when the merge failed or
// did not report back in time.
bool merge(const std::shared_ptr<QBEnterpriseManager>& enterprise,
           QBContactEndpoints::DirectoryReply reply, const char* label) {
    QElapsedTimer clock;
    clock.start();
    // Both flags are shared and captured by value, because this function can return on a timeout
    // while a callback is still to come; the callback then writes to memory it still owns.
    auto merged = std::make_shared<Awaited>();
    auto stored = std::make_shared<bool>(false);
    enterprise->mergeSyncResponse(
        std::move(reply.response),
        [merged, stored](QBEnterpriseManager::Response) {
            *stored = true;
            merged->finish();
        },
        [merged, label](const QBError& error) {
            std::fprintf(stderr, "%s failed: %s\n", label, qPrintable(error.description()));
            merged->finish();
        });
    // Both callbacks call finish(), so a completed wait alone does not mean success; only the
    // success callback sets the stored flag.
    if (!merged->wait(label) || !*stored) {
        return false;
    }
    report(label, clock.elapsed());
    if (!poolDone(label)) {
        return false;
    }
    // The clock is not restarted, so this figure includes the previous one: a merge of 4.0 s
    // followed by 0.5 s of pool work is reported as 4.5 s.
    report("  then memory back, log in the file", clock.elapsed());
    // Success also requires a sync timestamp above zero, so a merge that reported success without
    // leaving one still counts as failed.
    return enterprise->lastSyncTimestamp() > 0;
}

// Writes the reply into folder/name and returns it.
QByteArray generateReply(const QString& folder, const QString& name,
                         const QStringList& extra = {}) {
    return QBBenchDirectory::generateReply(folder, name, kEmployees, kBranches, extra);
}

// The baseline: the rows a first merge writes (contacts, their search rows, branch links),
// written by a plain sqlite3 loop into a fresh file of the same schema, in batches of 1,000
// people with automatic checkpoints off, like the merge. Values are prepared beforehand; only
// the writes are timed.
qint64 plainWrites(const QString& folder, const QBEnterpriseSyncResponse& response) {
    struct Person {
        QByteArray email, name, nick, pinyin, initial, phone, avatar;
        qint64 sort = 0;
        QList<QBSearchContactItem> items;
    };
    std::vector<Person> people;
    const QString company = response.companyName();
    for (const auto& employee : response.emplyoeeInfo().models()) {
        // The company name comes from the reply as a whole, so it is put on each model before the
        // search items are made from that model. The change is made in place, on the decoded
        // reply's own employees.
        employee->setEnterpriseCompany(company);
        const QString name = employee->displayName();
        people.push_back(
            {employee->account().toUtf8(), employee->enterpriseUserName().toUtf8(),
             employee->quillaNickName().toUtf8(), QBContactModel::getPinyin(name).toUtf8(),
             QBContactModel::getPinYinFirstCharWith(name).toUtf8(),
             employee->enterpriseWork_phone().toUtf8(), employee->headChecksum().toUtf8(),
             employee->enterpriseSortId(), QBContactManager::searchItemsWithModel(*employee)});
    }
    const QByteArray companyText = company.toUtf8();
    const QList<QBBranchEmplyoeeInfo>& links = response.branchEmplyoeeInfo().models();
    {
        // The inner scope ends this object before the plain connection below opens the same file.
        QBAccountDatabase schema(kAccount, folder);  // creates the file with every table
    }
    sqlite3* db = nullptr;
    sqlite3_open(QDir(folder).filePath(QBAccountDatabase::kFileName).toUtf8().constData(), &db);
    // In WAL mode with synchronous NORMAL, commits append to the log without a sync for each one,
    // and with automatic checkpoints off the log is not copied into the file during the timed
    // loop.
    sqlite3_exec(db,
                 "pragma journal_mode=WAL; pragma synchronous=NORMAL; "
                 "pragma wal_autocheckpoint=0;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* contact = nullptr;
    // The statements are compiled once, before the clock starts, and reused for each row. Nine
    // values are bound here; isCompanyUser is the literal 1.
    sqlite3_prepare_v2(db,
                       "INSERT INTO Contact (email, enterpriseUserName, quillaNickName, pinYin, "
                       "firstChar, enterpriseWork_phone, headChecksum, enterpriseCompany, "
                       "enterprise_sortId, isCompanyUser) VALUES (?,?,?,?,?,?,?,?,?,1)",
                       -1, &contact, nullptr);
    sqlite3_stmt* search = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO VCTSearch (id, type, data) VALUES (?,0,?)", -1, &search,
                       nullptr);
    sqlite3_stmt* link = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT OR REPLACE INTO EnterpriseBranchEmployeesInfo (branch_id, email, "
                       "is_leader) VALUES (?,?,?)",
                       -1, &link, nullptr);
    // SQLITE_STATIC tells SQLite not to copy the bytes, so the array passed in must stay alive and
    // unchanged until the statement has been stepped. The length is given in bytes, and an empty
    // array is bound as empty text, not as NULL.
    const auto text = [](sqlite3_stmt* statement, int position, const QByteArray& value) {
        sqlite3_bind_text(statement, position, value.constData(), static_cast<int>(value.size()),
                          SQLITE_STATIC);
    };
    QElapsedTimer clock;
    clock.start();
    for (size_t start = 0; start < people.size(); start += 1000) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        // The upper bound is cut to the list's end for a short last batch: 2,500 people would give
        // batches starting at 0, 1000 and 2000, the last one stopping at 2500.
        for (size_t i = start; i < std::min(people.size(), start + 1000); ++i) {
            const Person& p = people[i];
            text(contact, 1, p.email);
            text(contact, 2, p.name);
            text(contact, 3, p.nick);
            text(contact, 4, p.pinyin);
            text(contact, 5, p.initial);
            text(contact, 6, p.phone);
            text(contact, 7, p.avatar);
            text(contact, 8, companyText);
            sqlite3_bind_int64(contact, 9, p.sort);
            sqlite3_step(contact);
            // A stepped statement must be reset before new values can be bound to it. The old
            // bindings survive the reset, so each round binds all of its parameters again.
            sqlite3_reset(contact);
            for (const QBSearchContactItem& item : p.items) {
                // size() counts 16-bit units while SQLite expects bytes, hence the doubling: a
                // three-unit id is passed as 6 bytes.
                sqlite3_bind_text16(search, 1, item.cid().utf16(),
                                    static_cast<int>(item.cid().size() * 2), SQLITE_STATIC);
                sqlite3_bind_text16(search, 2, item.data().utf16(),
                                    static_cast<int>(item.data().size() * 2), SQLITE_STATIC);
                sqlite3_step(search);
                sqlite3_reset(search);
            }
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const QBBranchEmplyoeeInfo& l : links) {
        // These need names because text() keeps only a pointer; a temporary would be gone before
        // sqlite3_step reads it.
        const QByteArray branch = l.branch_id().toUtf8();
        const QByteArray email = l.email().toUtf8();
        text(link, 1, branch);
        text(link, 2, email);
        sqlite3_bind_int(link, 3, l.isLeader() ? 1 : 0);
        sqlite3_step(link);
        sqlite3_reset(link);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Read before the connection closes, since closing the last connection to a WAL database runs
    // a checkpoint, which would otherwise add to the time.
    const qint64 elapsed = clock.elapsed();
    // Statements go before the connection: sqlite3_close refuses to close while prepared
    // statements remain.
    sqlite3_finalize(contact);
    sqlite3_finalize(search);
    sqlite3_finalize(link);
    sqlite3_close(db);
    return elapsed;
}

}  // namespace

// The re-sync runs in a process of its own, so its peak size is its own.
int resync(const QString& folder, const QString& replyPath, const char* label) {
    QFile file(replyPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return 1;
    }
    QByteArray body = file.readAll();
    auto account = std::make_shared<QBAccount>();
    account->setEmail(kAccount);
    QBAccountDatabase database(kAccount, folder);
    QBContactCacheManager caches;
    QBContactContext context;
    context.database = database.dbQueue();
    context.caches = &caches;
    std::printf("%s\n", label);
    // Taken once the compressed reply is in memory and the database is open, so the later lines
    // show what decoding and merging add to that.
    report("re-sync: start", 0);

    QElapsedTimer step;
    step.start();
    auto reply = decode(std::move(body));
    report("re-sync: decode", step.elapsed());
    if (!merge(QBEnterpriseManager::create(account, context), std::move(reply), "re-sync: merge")) {
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QBLog::setLevel(spdlog::level::warn);
    const QStringList arguments = QCoreApplication::arguments();
    // Five arguments are the program, the flag, the account folder, the reply's path and the
    // label. The text behind qPrintable lives until the return statement is complete, so the label
    // stays valid throughout resync().
    if (arguments.size() == 5 && arguments.at(1) == QStringLiteral("--resync")) {
        return resync(arguments.at(2), arguments.at(3), qPrintable(arguments.at(4)));
    }
    QTemporaryDir scratch;

    QByteArray body = generateReply(scratch.path(), QStringLiteral("directory.zlib"));
    // The same people under a new company name: each person's company search row changes.
    const bool renamed =
        !generateReply(scratch.path(), QStringLiteral("renamed.zlib"),
                       {QStringLiteral("--company"), QStringLiteral("羽函新名有限公司")})
             .isEmpty();
    if (body.isEmpty() || !renamed) {
        return 1;
    }
    std::printf("reply: %d employees, %d branches, %.1f MB compressed\n", kEmployees, kBranches,
                static_cast<double>(body.size()) / (1024.0 * 1024.0));
    report("start", 0);

    const QString folder = QDir(scratch.path()).filePath(QStringLiteral("account"));
    auto account = std::make_shared<QBAccount>();
    account->setEmail(kAccount);
    // Held by pointer so it can be dropped before the child processes open the same folder, well
    // before main ends.
    auto database = std::make_unique<QBAccountDatabase>(kAccount, folder);
    QBContactCacheManager caches;
    QBContactContext context;
    context.database = database->dbQueue();
    context.caches = &caches;

    QElapsedTimer total;
    total.start();
    QElapsedTimer step;
    step.start();
    auto reply = decode(body);
    // Lets go of the compressed bytes before the memory figures for decoding are taken.
    body = QByteArray();
    if (!reply.ok()) {
        std::fprintf(stderr, "decode failed: %s\n", qPrintable(reply.error.text()));
        return 1;
    }
    report("decode (inflate, JSON, models)", step.elapsed());
    const qint64 decoded = total.elapsed();
    if (!merge(QBEnterpriseManager::create(account, context), std::move(reply),
               "merge into an empty account")) {
        std::fprintf(stderr, "merge failed\n");
        return 1;
    }
    // merge() returns only after the pool is idle, so this includes the work that follows the
    // success callback.
    const qint64 firstSync = total.elapsed();

    step.start();
    // The lambda ignores the account it is asked about and captures the context by reference; the
    // context is declared earlier, so it outlives the tree.
    QBEnterpriseAddressManager tree([&](const QBAccount&) { return context; });
    tree.setAccount(account);
    auto roots = std::make_shared<qsizetype>(0);
    auto built = std::make_shared<Awaited>();
    tree.asyncFetchData([roots, built](QBEnterpriseAddressManager::Nodes result) {
        *roots = result.size();
        built->finish();
    });
    if (!built->wait("tree build")) {
        return 1;
    }
    report("tree build", step.elapsed());
    const qint64 firstWithTree = total.elapsed();
    std::printf("  %lld top-level branches, %lld addresses in the node map\n",
                static_cast<long long>(*roots), static_cast<long long>(tree.nodeDict().size()));
    std::printf("first sync (decode + merge):        %.2f s (decode %.2f s)\n",
                static_cast<double>(firstSync) / 1000.0, static_cast<double>(decoded) / 1000.0);
    std::printf("first sync and tree build:          %.2f s, peak RSS %.0f MB\n",
                static_cast<double>(firstWithTree) / 1000.0, peakMegabytes());
    std::fflush(stdout);

    // The tree is detached from the account first, while the database object still exists.
    tree.setAccount(nullptr);
    database.reset();

    {
        QFile saved(QDir(scratch.path()).filePath(QStringLiteral("directory.zlib")));
        if (!saved.open(QIODevice::ReadOnly)) {
            return 1;
        }
        // The first reply was moved into the merge, so the baseline decodes the saved file anew.
        // The enclosing block frees this second reply before the children start.
        auto again = decode(saved.readAll());
        if (!again.ok()) {
            return 1;
        }
        const qint64 plain =
            plainWrites(QDir(scratch.path()).filePath(QStringLiteral("baseline")), *again.response);
        std::printf("baseline: the same rows by a plain sqlite3 loop: %.2f s\n",
                    static_cast<double>(plain) / 1000.0);
        std::fflush(stdout);
    }
    // The order matters, as both runs change the same account folder: after the renamed reply, the
    // original one would itself be a change of company name.
    const struct {
        const char* file;
        const char* label;
    } resyncs[] = {
        {"directory.zlib", "== re-sync, same directory (every employee known, nothing changed)"},
        {"renamed.zlib", "== re-sync, company renamed (every employee changed and re-indexed)"},
    };
    for (const auto& run : resyncs) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--resync"), folder,
             QDir(scratch.path()).filePath(QLatin1String(run.file)), QLatin1String(run.label)});
        // One deadline covers the whole child, start-up included. A child that could not be
        // started also gives false here.
        if (!child.waitForFinished(kStepDeadlineMs)) {
            std::fprintf(stderr, "%s: not done within %d s\n", run.label, kStepDeadlineMs / 1000);
            child.kill();
            // Waits for the killed process to end before returning, which removes the scratch
            // folder it was using.
            child.waitForFinished();
            return 1;
        }
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            // A child's own nonzero code is passed on, so 3 stays 3; a crash that leaves the code
            // at 0 becomes 1.
            return child.exitCode() != 0 ? child.exitCode() : 1;
        }
    }
    return 0;
}
