/*
 * Leaves the background unfilled and has the current style draw the slider part alone, through a
 * painter set to the knob's opacity.
 */
#include "ui/kit/QBClearBackgroundScroller.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

QBClearBackgroundScroller::QBClearBackgroundScroller(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {
    setAutoFillBackground(false);
    // Not opaque, so Qt repaints what lies beneath first and no trace of the knob's former
    // position stays.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void QBClearBackgroundScroller::setKnobAlpha(double alpha) {
    // Clamped: 1.5 becomes 1.0 and -0.2 becomes 0.0.
    m_knobAlpha = qBound(0.0, alpha, 1.0);
    update();
}

void QBClearBackgroundScroller::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(m_knobAlpha);
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_ScrollBarSlider;
    style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
}
