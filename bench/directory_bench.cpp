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

#include <cstdio>
#include <memory>

#include "accounts/QBAccount.h"
#include "contacts/QBContactCacheManager.h"
#include "contacts/QBContactContext.h"
#include "contacts/QBEnterpriseAddressManager.h"
#include "contacts/QBEnterpriseManager.h"
#include "contacts/QBEnterpriseSyncResponse.h"
#include "foundation/QBLog.h"
#include "server/QBContactEndpoints.h"
#include "storage/QBAccountDatabase.h"

namespace {

constexpr int kEmployees = 100000;
constexpr int kBranches = 800;
const QString kAccount = QStringLiteral("e000001@corp.example.com");

// Peak resident size of this process image. ru_maxrss survives exec (the re-sync child would
// report its parent's peak), so the child reads its own high-water mark from /proc.
double peakMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:")) {
                return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
            }
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double currentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) {
                return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
            }
        }
    }
    return 0;
}

void report(const char* step, qint64 elapsedMs) {
    std::printf("%-34s %6.2f s   peak RSS %4.0f MB   now %4.0f MB\n", step,
                static_cast<double>(elapsedMs) / 1000.0, peakMegabytes(), currentMegabytes());
    std::fflush(stdout);
}

// Stores the reply as a sync does (on the pool, success on the main thread) and reports the
// time until success; then waits for what follows on the pool (memory handed back, the
// write-ahead log copied into the file) and reports that too.
bool merge(const std::shared_ptr<QBEnterpriseManager>& enterprise,
           QBContactEndpoints::DirectoryReply reply, const char* label) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    enterprise->mergeSyncResponse(std::move(reply.response),
                                  [&](QBEnterpriseManager::Response) { loop.quit(); });
    loop.exec();
    report(label, clock.elapsed());
    QThreadPool::globalInstance()->waitForDone();
    report("  then memory back, log in the file", clock.elapsed());
    return enterprise->lastSyncTimestamp() > 0;
}

// Writes the reply into folder/name and returns it.
QByteArray generateReply(const QString& folder, const QString& name,
                         const QStringList& extra = {}) {
    const QString path = QDir(folder).filePath(name);
    QProcess generator;
    generator.start(QStringLiteral("/usr/bin/python3"),
                    QStringList{QStringLiteral(QB_SOURCE_DIR "/tests/stack/gen_directory.py"),
                                QStringLiteral("--employees"), QString::number(kEmployees),
                                QStringLiteral("--branches"), QString::number(kBranches),
                                QStringLiteral("--out"), path, QStringLiteral("--zlib")} +
                        extra);
    if (!generator.waitForFinished(300000) || generator.exitCode() != 0) {
        std::fprintf(stderr, "gen_directory.py failed: %s\n",
                     generator.readAllStandardError().constData());
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

QBContactEndpoints::DirectoryReply decode(QByteArray body) {
    return QBContactEndpoints::readDirectoryReply(std::move(body),
                                                  QStringLiteral("application/octet-stream"));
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
    report("re-sync: start", 0);

    QElapsedTimer step;
    step.start();
    auto reply = decode(std::move(body));
    report("re-sync: decode", step.elapsed());
    if (!merge(QBEnterpriseManager::create(account, context), std::move(reply),
               "re-sync: merge")) {
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QBLog::setLevel(spdlog::level::warn);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 5 && arguments.at(1) == QStringLiteral("--resync")) {
        return resync(arguments.at(2), arguments.at(3), qPrintable(arguments.at(4)));
    }
    QTemporaryDir scratch;

    QByteArray body = generateReply(scratch.path(), QStringLiteral("directory.zlib"));
    // The same people under a new company name: every search row changes.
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
    const qint64 firstSync = total.elapsed();

    step.start();
    QBEnterpriseAddressManager tree([&](const QBAccount&) { return context; });
    tree.setAccount(account);
    qsizetype roots = 0;
    QEventLoop loop;
    tree.asyncFetchData([&](QBEnterpriseAddressManager::Nodes result) {
        roots = result.size();
        loop.quit();
    });
    loop.exec();
    report("tree build", step.elapsed());
    const qint64 firstWithTree = total.elapsed();
    std::printf("  %lld top-level branches, %lld addresses in the node map\n",
                static_cast<long long>(roots), static_cast<long long>(tree.nodeDict().size()));
    std::printf("first sync (decode + merge):        %.2f s (decode %.2f s)\n",
                static_cast<double>(firstSync) / 1000.0, static_cast<double>(decoded) / 1000.0);
    std::printf("first sync and tree build:          %.2f s, peak RSS %.0f MB\n",
                static_cast<double>(firstWithTree) / 1000.0, peakMegabytes());
    std::fflush(stdout);

    tree.setAccount(nullptr);
    database.reset();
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
        child.waitForFinished(600000);
        if (child.exitCode() != 0) {
            return child.exitCode();
        }
    }
    return 0;
}
