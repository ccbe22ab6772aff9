#include "ui/kit/QBDisableScrollView.h"

#include <QWheelEvent>

QBDisableScrollView::QBDisableScrollView(QWidget* parent) : QScrollArea(parent) {}

void QBDisableScrollView::wheelEvent(QWheelEvent* event) {
    if (m_disableScroll) {
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}
