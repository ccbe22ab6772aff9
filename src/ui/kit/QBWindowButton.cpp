#include "ui/kit/QBWindowButton.h"

#include <QPainter>

namespace {

QString accessibleTitle(QBWindowButton::Kind kind) {
    switch (kind) {
        case QBWindowButton::Kind::Close:
            return QStringLiteral("Close");
        case QBWindowButton::Kind::Minimize:
            return QStringLiteral("Minimize");
        case QBWindowButton::Kind::Maximize:
            return QStringLiteral("Maximize");
    }
    return QString();
}

}  // namespace

QBWindowButton::QBWindowButton(Kind kind, QWidget* parent) : QAbstractButton(parent), m_kind(kind) {
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kSize, kSize);
    setAccessibleName(accessibleTitle(kind));
    setToolTip(accessibleTitle(kind));
}

QColor QBWindowButton::markColor(Kind kind) {
    switch (kind) {
        case Kind::Close:
            return QColor(0xFF, 0x5F, 0x57);
        case Kind::Minimize:
            return QColor(0xFE, 0xBC, 0x2E);
        case Kind::Maximize:
            return QColor(0x28, 0xC8, 0x40);
    }
    return QColor(Qt::gray);
}

QSize QBWindowButton::sizeHint() const {
    return {kSize, kSize};
}

void QBWindowButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void QBWindowButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void QBWindowButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = markColor(m_kind);
    if (isDown()) {
        fill = fill.darker(125);
    }
    painter.setPen(QPen(fill.darker(115), 1.0));
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    // The symbol shows while the pointer is over the button, as the desktop's own buttons do.
    if (!m_hovered && !isDown()) {
        return;
    }
    const QPointF c = circle.center();
    const double r = circle.width() * 0.22;
    painter.setPen(QPen(QColor(0, 0, 0, 150), 1.3, Qt::SolidLine, Qt::RoundCap));
    switch (m_kind) {
        case Kind::Close:
            painter.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
            painter.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
            break;
        case Kind::Minimize:
            painter.drawLine(c + QPointF(-r * 1.2, 0), c + QPointF(r * 1.2, 0));
            break;
        case Kind::Maximize:
            painter.drawLine(c + QPointF(-r * 1.2, 0), c + QPointF(r * 1.2, 0));
            painter.drawLine(c + QPointF(0, -r * 1.2), c + QPointF(0, r * 1.2));
            break;
    }
}
