/*
 * Waits for callbacks in a local event loop with a deadline, and produces directory replies by
 * running a Python generator and reading back the file it wrote. The bytes can then be passed to
 * decode().
 */
#include "QBBenchDirectory.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <cstdio>

namespace QBBenchDirectory {

void Awaited::finish() {
    // The flag covers a callback that fires before wait(): quitting a loop that isn't running has
    // no effect, so wait() must see the flag and not start it.
    m_finished = true;
    m_loop.quit();
}

bool Awaited::wait(const char* step) {
    if (!m_finished) {
        // The timer and finish() both end the loop; m_finished tells afterwards which it was.
        QTimer::singleShot(kStepDeadlineMs, &m_loop, &QEventLoop::quit);
        m_loop.exec();
    }
    if (!m_finished) {
        std::fprintf(stderr, "%s: no callback within %d s\n", step, kStepDeadlineMs / 1000);
    }
    return m_finished;
}

QByteArray generateReply(const QString& folder, const QString& name, int employees, int branches,
                         const QStringList& extra) {
    const QString path = QDir(folder).filePath(name);
    QProcess generator;
    generator.start(QStringLiteral("/usr/bin/python3"),
                    QStringList{QStringLiteral(QB_SOURCE_DIR "/tests/stack/gen_directory.py"),
                                QStringLiteral("--employees"), QString::number(employees),
                                QStringLiteral("--branches"), QString::number(branches),
                                QStringLiteral("--out"), path, QStringLiteral("--zlib")} +
                        extra);
    // A generator that can't start, runs past five minutes or exits with a nonzero code yields an
    // empty array.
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

}  // namespace QBBenchDirectory
