#include "ui/kit/QBKeyboardReach.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>

QBKeyboardReach::QBKeyboardReach(QObject* parent) : QObject(parent) {}

QBKeyboardReach* QBKeyboardReach::shared() {
    // Lives with the application; one filter serves every button.
    static QPointer<QBKeyboardReach> instance;
    if (instance == nullptr) {
        instance = new QBKeyboardReach(QCoreApplication::instance());
    }
    return instance;
}

void QBKeyboardReach::makeReachable(QAbstractButton* button) {
    if (button == nullptr) {
        return;
    }
    button->setFocusPolicy(Qt::TabFocus);
    button->installEventFilter(shared());
}

QString QBKeyboardReach::focusRingStyleSheet() {
    return QStringLiteral(" QPushButton:focus { border: %1px solid %2; }")
        .arg(kRingWidth)
        .arg(QColor::fromRgb(kRingOnAccentColor).name());
}

bool QBKeyboardReach::pressOnReturn(QAbstractButton* button, const QKeyEvent* key) {
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier ||
        (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)) {
        return false;
    }
    if (!key->isAutoRepeat()) {
        button->animateClick();
    }
    return true;
}

bool QBKeyboardReach::eventFilter(QObject* watched, QEvent* event) {
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (button == nullptr) {
        return false;
    }
    switch (event->type()) {
        case QEvent::KeyPress:
            return pressOnReturn(button, static_cast<QKeyEvent*>(event));
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            button->update();
            return false;
        case QEvent::Paint:
            if (!button->hasFocus() || m_painting == watched ||
                button->property(kPaintsOwnRing).toBool()) {
                return false;
            }
            // The button paints itself first; the ring goes over it.
            m_painting = watched;
            QCoreApplication::sendEvent(watched, event);
            m_painting = nullptr;
            paintRing(button);
            return true;
        default:
            return false;
    }
}

void QBKeyboardReach::paintRing(QWidget* widget) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor::fromRgb(kRingColor));
    pen.setWidth(kRingWidth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal inset = kRingWidth / 2.0;
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(inset, inset, -inset, -inset),
                            kRingWidth * 2, kRingWidth * 2);
}
