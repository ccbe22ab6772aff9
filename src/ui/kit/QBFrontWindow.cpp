/*
 * Compares the widget's top-level window with the application's active one, after ruling out null
 * and unshown widgets.
 */
#include "ui/kit/QBFrontWindow.h"

#include <QApplication>
#include <QWidget>

bool QBFrontWindow::isInFront(const QWidget* widget) {
    if (widget == nullptr || !widget->isVisible()) {
        return false;
    }
    const QWidget* window = widget->window();
    return window == QApplication::activeWindow() && window->isVisible() && !window->isMinimized();
}
