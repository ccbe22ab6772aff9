/*
 * Lets the window close only while closeThroughButton() is running: that method raises a flag
 * around close(), and closeEvent() refuses the event when the flag is down.
 */
#include "ui/shell/QBCheckUpdateWindow.h"

#include <QCloseEvent>

QBCheckUpdateWindow::QBCheckUpdateWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    QBCheckUpdateWindow_commonInit();
}

void QBCheckUpdateWindow::QBCheckUpdateWindow_commonInit() {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
}

void QBCheckUpdateWindow::closeThroughButton() {
    m_closingThroughButton = true;
    // close() delivers the close event before it returns, so the flag can drop right after.
    close();
    m_closingThroughButton = false;
}

void QBCheckUpdateWindow::closeEvent(QCloseEvent* event) {
    // Title bar, Alt+F4, Escape or anyone else: refused.
    if (!m_closingThroughButton) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
