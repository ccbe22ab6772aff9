/*
 * Fills the view's rectangle with a smooth white ellipse, a circle only while the view is square,
 * and lets mouse events pass.
 */
#include "ui/kit/QBAvatarRingView.h"

#include <QPainter>

QBAvatarRingView::QBAvatarRingView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QBAvatarRingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(rect()));
}
