#include "ui/kit/QBAfterFirstFrame.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

void QBAfterFirstFrame::run(QWidget* window, QObject* context, std::function<void()> work,
                            int latestMs) {
    QWindow* handle = window ? window->windowHandle() : nullptr;
    if (handle == nullptr || handle->isExposed()) {
        QTimer::singleShot(0, context, std::move(work));
        return;
    }
    // Owned by the context: going with it drops the work.
    new QBAfterFirstFrame(handle, context, std::move(work), latestMs);
}

QBAfterFirstFrame::QBAfterFirstFrame(QWindow* window, QObject* context, std::function<void()> work,
                                     int latestMs)
    : QObject(context), m_window(window), m_work(std::move(work)) {
    window->installEventFilter(this);
    // A window closed or deleted before it showed does not keep the work back either.
    connect(window, &QObject::destroyed, this, &QBAfterFirstFrame::fire);
    m_latest.setSingleShot(true);
    connect(&m_latest, &QTimer::timeout, this, &QBAfterFirstFrame::fire);
    m_latest.start(latestMs);
}

bool QBAfterFirstFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed()) {
        fire();
    }
    return QObject::eventFilter(watched, event);
}

void QBAfterFirstFrame::fire() {
    if (m_fired) {
        return;
    }
    m_fired = true;
    m_latest.stop();
    if (m_window) {
        m_window->removeEventFilter(this);
    }
    // Queued: the window paints the expose it is being handed before the work starts.
    QTimer::singleShot(0, parent(), std::move(m_work));
    deleteLater();
}
