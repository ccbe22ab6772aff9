#include "ui/cells/QBIMBubbleBackgroundView.h"

#include <QLinearGradient>
#include <QPainter>

QBIMBubbleBackgroundView::QBIMBubbleBackgroundView(QWidget* parent) : QWidget(parent) {}

void QBIMBubbleBackgroundView::paintEvent(QPaintEvent* /*event*/) {
    const auto [start, end] = gradientColors();
    QLinearGradient gradient(0, 0, width(), 0);
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
}
