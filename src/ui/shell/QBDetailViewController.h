#pragma once

#include "ui/shell/QBPaneViewController.h"

// The split view's detail pane; it takes whatever width the list pane leaves.
class QBDetailViewController : public QBPaneViewController {
    Q_OBJECT

public:
    explicit QBDetailViewController(QObject* parent = nullptr);
};
