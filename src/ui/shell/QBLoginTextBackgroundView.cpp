/*
 * Fills the whole widget with one rounded box in boxColor; the pen is off, so no outline is drawn
 * around it.
 */
#include "ui/shell/QBLoginTextBackgroundView.h"

#include <QPainter>

QColor QBLoginTextBackgroundView::boxColor() {
    return QColor(224, 229, 235);
}

QBLoginTextBackgroundView::QBLoginTextBackgroundView(QWidget* parent) : QBBaseView(parent) {}

void QBLoginTextBackgroundView::paintEvent(QPaintEvent* event) {
    (void)event;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(boxColor());
    painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
}
