#pragma once

#include <QPointer>

#include "ui/kit/QBBaseViewController.h"

class QBDetailViewController;
class QBMasterViewController;
class QSplitter;

// The main window's two panes side by side: the list pane on the left, the detail pane on the
// right, with a draggable divider. A default position puts the divider back there each time
// the view is about to be shown again, whatever the user dragged.
class QBSplitViewController : public QBBaseViewController {
    Q_OBJECT

public:
    explicit QBSplitViewController(QObject* parent = nullptr);

    double defaultPosition() const { return m_defaultPosition; }
    void setDefaultPosition(double position) { m_defaultPosition = position; }

    QBMasterViewController* masterViewController() const { return m_master; }
    QBDetailViewController* detailViewController() const { return m_detail; }
    QSplitter* splitView();

    // Moves the divider back to the default position (nothing when there is none).
    void viewWillAppear();

protected:
    QWidget* loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    double m_defaultPosition = 0;
    QBMasterViewController* m_master = nullptr;
    QBDetailViewController* m_detail = nullptr;
};
