/*
 * Switches the wheel off by accepting the event without scrolling, which keeps Qt from offering it
 * to the parent widget.
 */
#include "ui/kit/QBDisableScrollView.h"

#include <QWheelEvent>

#include "ui/kit/QBScrollAreaAccessible.h"

QBDisableScrollView::QBDisableScrollView(QWidget* parent) : QScrollArea(parent) {
    QBScrollAreaAccessible::install();
}

void QBDisableScrollView::wheelEvent(QWheelEvent* event) {
    if (m_disableScroll) {
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}
