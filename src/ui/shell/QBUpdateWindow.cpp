#include "ui/shell/QBUpdateWindow.h"

#include <QCloseEvent>

QBUpdateWindow::QBUpdateWindow(QWidget* parent) : QBBaseWindow(parent) {
    QBUpdateWindow_commonInit();
}

void QBUpdateWindow::QBUpdateWindow_commonInit() {
    setOffersButton(QBWindowButton::Kind::Minimize, false);
    setOffersButton(QBWindowButton::Kind::Maximize, false);
    setOffersButton(QBWindowButton::Kind::Close, false);
}

void QBUpdateWindow::closeThroughButton() {
    m_closingThroughButton = true;
    close();
    m_closingThroughButton = false;
}

void QBUpdateWindow::closeEvent(QCloseEvent* event) {
    // Title bar, Alt+F4, Escape or anyone else: refused.
    if (!m_closingThroughButton) {
        event->ignore();
        return;
    }
    QBBaseWindow::closeEvent(event);
}
