#pragma once

#include "ui/shell/QBPaneViewController.h"

// The split view's list pane: between 200 and 300 points wide, however the divider is dragged.
class QBMasterViewController : public QBPaneViewController {
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 200;
    static constexpr int kMaximumWidth = 300;

    explicit QBMasterViewController(QObject* parent = nullptr);

protected:
    void viewDidLoad() override;
};
