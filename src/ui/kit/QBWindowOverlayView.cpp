/*
 * Takes the window's size at construction and again at each resize, which it sees as an event
 * filter on its parent.
 */
#include "ui/kit/QBWindowOverlayView.h"

#include <QEvent>

QBWindowOverlayView::QBWindowOverlayView(QWidget* window) : QWidget(window) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(window->rect());
    window->installEventFilter(this);
}

bool QBWindowOverlayView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    // The base class gets the event too, so the window still handles its own resize.
    return QWidget::eventFilter(watched, event);
}
