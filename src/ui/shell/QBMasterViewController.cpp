/*
 * Fixes the width range of the list pane once the base class has loaded its view.
 */
#include "ui/shell/QBMasterViewController.h"

#include <QWidget>

QBMasterViewController::QBMasterViewController(QObject* parent) : QBPaneViewController(parent) {}

void QBMasterViewController::viewDidLoad() {
    QBPaneViewController::viewDidLoad();
    view()->setMinimumWidth(kMinimumWidth);
    view()->setMaximumWidth(kMaximumWidth);
}
