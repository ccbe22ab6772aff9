/*
 * Adds nothing to the base window but its own type.
 */
#include "ui/shell/QBMainWindow.h"

QBMainWindow::QBMainWindow(QWidget* parent) : QBBaseWindow(parent) {}
