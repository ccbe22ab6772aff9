#include "ui/shell/QBTabBarBadgeView.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "ui/shell/QBTabBarBadgeAccessible.h"

namespace {

constexpr int kSidePadding = 6;

}  // namespace

QBTabBarBadgeView::QBTabBarBadgeView(QWidget* parent) : QWidget(parent) {
    QBTabBarBadgeAccessible::install();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(kHeight, kHeight);
}

QColor QBTabBarBadgeView::defaultColor() {
    return QColor(0xF0, 0x3E, 0x3E);
}

QString QBTabBarBadgeView::textForCount(qint64 count) {
    if (count <= 0) {
        return {};
    }
    return count < kCountCap ? QString::number(count) : QStringLiteral("99+");
}

void QBTabBarBadgeView::setColor(const QColor& color) {
    if (m_color != color) {
        m_color = color;
        update();
    }
}

void QBTabBarBadgeView::setText(const QString& text) {
    if (m_text != text) {
        m_text = text;
        // The count is only painted; screen readers read it as text ("3 unread").
        QAccessibleEvent renamed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
        updateGeometry();
        update();
    }
}

QFont QBTabBarBadgeView::textFont() const {
    QFont font = this->font();
    font.setPixelSize(static_cast<int>(12 * kScale + 0.5));
    font.setBold(true);
    return font;
}

QSize QBTabBarBadgeView::sizeHint() const {
    const int textWidth = QFontMetrics(textFont()).horizontalAdvance(m_text);
    return {std::max(kHeight, textWidth + 2 * kSidePadding), kHeight};
}

void QBTabBarBadgeView::sizeToFit() {
    const QPoint centre = geometry().center();
    const QSize size = sizeHint();
    setGeometry(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(),
                size.height());
}

void QBTabBarBadgeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = pill.height() / 2;
    painter.setPen(QPen(m_color, 1));
    painter.setBrush(m_color);
    painter.drawRoundedRect(pill, radius, radius);
    painter.setPen(Qt::white);
    painter.setFont(textFont());
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}
