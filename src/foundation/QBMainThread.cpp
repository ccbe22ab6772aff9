#include "foundation/QBMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace QBMainThread {

bool isMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void runOnMain(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !fn) {
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void assertMainThread([[maybe_unused]] const char* where) {
#ifndef NDEBUG
    if (QCoreApplication::instance() && !isMainThread()) {
        std::fprintf(stderr, "%s must run on the main thread\n", where);
        std::abort();
    }
#endif
}

}  // namespace QBMainThread
