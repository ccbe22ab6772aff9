#include "ui/kit/QBKeyboardReach.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>

namespace {

// Where the keys went when the button that had them was disabled (compared, never followed).
constexpr char kKeysWentTo[] = "qbKeysWentTo";

}  // namespace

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
            button->update();
            return false;
        case QEvent::FocusOut:
            // Disabled while it had the keys (a switch waiting for its change): Qt hands them to
            // the next control. They come back when the button is enabled again, unless the
            // person moved them on meanwhile, so Space pressed twice flips one switch twice.
            if (!button->isEnabled()) {
                button->setProperty(kKeysWentTo, QVariant::fromValue(static_cast<QObject*>(
                                                     QApplication::focusWidget())));
            }
            button->update();
            return false;
        case QEvent::EnabledChange: {
            const QVariant wentTo = button->property(kKeysWentTo);
            if (button->isEnabled() && wentTo.isValid()) {
                button->setProperty(kKeysWentTo, QVariant());
                if (wentTo.value<QObject*>() == QApplication::focusWidget() &&
                    button->isActiveWindow()) {
                    button->setFocus(Qt::OtherFocusReason);
                }
            }
            return false;
        }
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
