#pragma once

#include <QPointer>

#include "ui/kit/QBBaseViewController.h"

// A pane of the main window's split view that shows one controller at a time, its view filling
// the pane. Swapping controllers takes the old one's view out without destroying it: the
// controllers belong to whoever made them, so each keeps its state until it is shown again.
class QBPaneViewController : public QBBaseViewController {
    Q_OBJECT

public:
    explicit QBPaneViewController(QObject* parent = nullptr);

    QBBaseViewController* currentViewController() const { return m_currentViewController; }
    void setCurrentViewController(QBBaseViewController* controller);

protected:
    QWidget* loadView() override;

private:
    QPointer<QBBaseViewController> m_currentViewController;
};
