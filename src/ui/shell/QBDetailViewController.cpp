/*
 * Builds the detail pane by passing its parent to the shared pane base.
 */
#include "ui/shell/QBDetailViewController.h"

QBDetailViewController::QBDetailViewController(QObject* parent) : QBPaneViewController(parent) {}
