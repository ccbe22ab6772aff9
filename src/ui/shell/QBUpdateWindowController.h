#pragma once

#include "ui/kit/QBBaseWindowController.h"

class QBUpdateViewController;
class QBUpdateWindow;

// The update offer window (QBUpdateWindow, a dialog) with its contents.
class QBUpdateWindowController : public QBBaseWindowController {
    Q_OBJECT

public:
    explicit QBUpdateWindowController(QObject* parent = nullptr);

    QBUpdateViewController* contentViewController() const { return m_content; }
    // window(), as the dialog it is.
    QBUpdateWindow* updateWindow();

    // Finishes the window as its buttons do (any other close is the escape's).
    void closeWindow();

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;

private:
    QBUpdateViewController* m_content = nullptr;
};
