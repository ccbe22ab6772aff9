#pragma once

#include <QPointer>

#include "ui/kit/QBBaseViewController.h"

class QBDetailViewController;
class QBMasterViewController;
class QSplitter;

// Two panes with a draggable divider between them. The main window's split puts the list pane
// on the left and the detail pane on the right; other splits give their own two panes and
// orientation (the chat area: the chat above its input). The detail pane, or the chat, takes
// the room the window gains. A default position puts the divider back there each time the view is
// about to be shown again, whatever the user dragged. Tab and Backtab go through the panes in
// the order a person reads them (the list pane, then the detail pane, each top to bottom), however
// their pages were made or swapped.
class QBSplitViewController : public QBBaseViewController {
    Q_OBJECT

public:
    // The main window's split: a master and a detail pane side by side.
    explicit QBSplitViewController(QObject* parent = nullptr);

    double defaultPosition() const { return m_defaultPosition; }
    void setDefaultPosition(double position) { m_defaultPosition = position; }

    // The main window's panes; null in other splits.
    QBMasterViewController* masterViewController() const { return m_master; }
    QBDetailViewController* detailViewController() const { return m_detail; }
    QBBaseViewController* firstViewController() const { return m_first; }
    QBBaseViewController* lastViewController() const { return m_last; }
    QSplitter* splitView();

    // Moves the divider back to the default position (nothing when there is none).
    void viewWillAppear();

protected:
    // A split of these two panes (this controller becomes their parent).
    QBSplitViewController(Qt::Orientation orientation, QBBaseViewController* first,
                          QBBaseViewController* last, QObject* parent);

    QWidget* loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    double m_defaultPosition = 0;
    Qt::Orientation m_orientation = Qt::Horizontal;
    QBMasterViewController* m_master = nullptr;
    QBDetailViewController* m_detail = nullptr;
    QBBaseViewController* m_first = nullptr;
    QBBaseViewController* m_last = nullptr;
};
