/*
 * Accepts mouse presses, because Qt would otherwise pass them on to the parent widget.
 */
#include "ui/shell/QBSearchContentView.h"

#include <QMouseEvent>

QBSearchContentView::QBSearchContentView(QWidget* parent) : QBBaseView(parent) {
    setAttribute(Qt::WA_StyledBackground, true);
}

void QBSearchContentView::mousePressEvent(QMouseEvent* event) {
    event->accept();
}
