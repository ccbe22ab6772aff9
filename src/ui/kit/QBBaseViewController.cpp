/*
 * Builds a controller's view on demand and shakes the window the view sits in. A shake plays at
 * once in an active window; otherwise m_isDelayShake records it, didBecomeKey starts the timer
 * when that window gets the focus, and the timeout plays it. Nothing shakes before view() has been
 * called, because the view and the focus connection are both made there.
 */
#include "ui/kit/QBBaseViewController.h"

#include <QEvent>

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QWidget>
#include <QWindow>

#include <cmath>

#include "ui/kit/QBBaseView.h"

QBBaseViewController::QBBaseViewController(QObject* parent) : QObject(parent) {
    m_delayedShake.setSingleShot(true);
    m_delayedShake.setInterval(kDelayedShake);
    connect(&m_delayedShake, &QTimer::timeout, this, [this] {
        shakeWindow();
        m_isDelayShake = false;
    });
}

QBBaseViewController::~QBBaseViewController() {
    disconnect(m_becomeKeyConnection);
    if (m_view && m_view->parent() == nullptr) {
        delete m_view.data();
    }
}

QWidget* QBBaseViewController::view() {
    if (!m_view) {
        // m_view is set before viewDidLoad runs, so an override may call view() without making a
        // second one. If the view is deleted elsewhere, the QPointer turns null and the next call
        // builds a new one.
        m_view = loadView();
        m_view->installEventFilter(this);
        viewDidLoad();
    }
    return m_view;
}

void QBBaseViewController::viewDidLayout() {}

// The base call returns false, so the view still handles the resize itself, after viewDidLayout
// has run.
bool QBBaseViewController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && m_view && watched == m_view.data()) {
        viewDidLayout();
    }
    return QObject::eventFilter(watched, event);
}

QWidget* QBBaseViewController::loadView() {
    return new QBBaseView();
}

void QBBaseViewController::viewDidLoad() {
    m_isDelayShake = false;
    // A view that is made again comes through here again, and without the disconnect didBecomeKey
    // would be connected twice. An override must call this version, or delayed shakes never start.
    disconnect(m_becomeKeyConnection);
    m_becomeKeyConnection = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
                                    &QBBaseViewController::didBecomeKey);
}

QWidget* QBBaseViewController::shakeTarget() const {
    if (!m_view) {
        return nullptr;
    }
    QWidget* window = m_view->window();
    return window->isVisible() ? window : nullptr;
}

void QBBaseViewController::shake() {
    QWidget* window = shakeTarget();
    if (window == nullptr) {
        return;  // nothing on screen to shake
    }
    m_isDelayShake = !window->isActiveWindow();
    if (!m_isDelayShake) {
        shakeWindow();
        return;
    }
    window->showNormal();
    window->raise();
    window->activateWindow();
}

void QBBaseViewController::didBecomeKey(QWindow* focusWindow) {
    if (!m_isDelayShake || focusWindow == nullptr) {
        return;
    }
    QWidget* window = shakeTarget();
    if (window == nullptr || window->windowHandle() != focusWindow) {
        return;
    }
    // Several activations while waiting still make one shake.
    if (!m_delayedShake.isActive()) {
        m_delayedShake.start();
    }
}

// For a width of 500 the first reach is 500 * 0.02 = 10 pixels, the second 9 and the tenth 1. With
// the origin at both ends that makes 22 points.
QList<QPoint> QBBaseViewController::shakePath(const QPoint& origin, int width) {
    QList<QPoint> path{origin};
    for (int i = 0; i < kShakeSwings; ++i) {
        const double reach = width * kShakeReach * (1.0 - static_cast<double>(i) / kShakeSwings);
        const int d = static_cast<int>(std::lround(reach));
        path.append(origin - QPoint(d, 0));
        path.append(origin + QPoint(d, 0));
    }
    path.append(origin);
    return path;
}

void QBBaseViewController::shakeWindow() {
    QWidget* window = shakeTarget();
    if (window == nullptr) {
        return;
    }
    if (m_shakeAnimation && m_shakeAnimation->state() == QAbstractAnimation::Running) {
        // A new shake starts from where the window rests, not from mid-swing.
        m_shakeAnimation->stop();
        window->move(m_shakeOrigin);
    }
    delete m_shakeAnimation.data();
    m_shakeOrigin = window->pos();
    const QList<QPoint> path = shakePath(m_shakeOrigin, window->frameGeometry().width());
    auto* animation = new QPropertyAnimation(window, "pos", this);
    animation->setDuration(static_cast<int>(kShakeDuration.count()));
    for (int i = 0; i < path.size(); ++i) {
        // Spreads the points evenly over 0 to 1: 22 points make 21 steps of about 38 ms each.
        animation->setKeyValueAt(static_cast<double>(i) / (path.size() - 1), path[i]);
    }
    QPointer<QWidget> target(window);
    const QPoint origin = m_shakeOrigin;
    connect(animation, &QAbstractAnimation::finished, this, [this, target, origin] {
        if (target) {
            target->move(origin);
        }
        Q_EMIT shakeFinished();
    });
    m_shakeAnimation = animation;
    animation->start();
}
