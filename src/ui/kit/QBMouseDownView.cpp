#include "ui/kit/QBMouseDownView.h"

#include <QMouseEvent>

QBMouseDownView::QBMouseDownView(QWidget* parent) : QWidget(parent) {}

void QBMouseDownView::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !m_mouseDownBlock) {
        return;
    }
    // A copy: the block may replace itself or close the view.
    const Block block = m_mouseDownBlock;
    block();
}
