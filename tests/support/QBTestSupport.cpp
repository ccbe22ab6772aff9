#include "support/QBTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <ctime>
#include <memory>
#include <vector>

namespace QBTest {

bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds deadline) {
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        if (timer.elapsed() > deadline.count()) {
            return predicate();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
        QThread::yieldCurrentThread();
    }
    return true;
}

void setTimeZone(const char* zone) {
    qputenv("TZ", zone);
    tzset();
}

QString makeTempDir(const QString& name) {
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qb-") + name +
                                               QStringLiteral("-XXXXXX"));
    QString path = dir->path();
    dirs.push_back(std::move(dir));
    return path;
}

}  // namespace QBTest
