#include "ui/shell/QBLoginWindow.h"

QBLoginWindow::QBLoginWindow(QWidget* parent) : QBBaseWindow(parent) {}
