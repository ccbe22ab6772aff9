/*
 * Times start-up through an application-wide event filter that waits for a window to be on screen.
 */
#include "ui/shell/QBFirstExposeProbe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <cstdio>

void QBFirstExposeProbe::installIfRequested() {
    if (qEnvironmentVariableIsSet(kEnvironmentVariable)) {
        qApp->installEventFilter(new QBFirstExposeProbe(qApp));
    }
}

QBFirstExposeProbe::QBFirstExposeProbe(QObject* parent) : QObject(parent) {
    m_sinceStart.start();
}

bool QBFirstExposeProbe::eventFilter(QObject* watched, QEvent* event) {
    if (!m_reported && event->type() == QEvent::Expose) {
        auto* window = qobject_cast<QWindow*>(watched);
        // Qt also sends Expose when a window stops being visible, hence the second check.
        if (window && window->isExposed()) {
            m_reported = true;
            std::printf("exposed %lld\n", static_cast<long long>(m_sinceStart.elapsed()));
            std::fflush(stdout);
            // Queued, so the event being filtered is still delivered before the application quits.
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}
