#include "ui/shell/QBLoginWindow.h"

QBLoginWindow::QBLoginWindow(QWidget* parent) : QBBaseWindow(parent) {
    // The login pages have one size: no maximize button, no maximizing from the title area,
    // and none offered by the window manager.
    setOffersButton(QBWindowButton::Kind::Maximize, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
}
