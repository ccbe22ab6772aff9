#pragma once

#include "ui/kit/QBBaseWindowController.h"

class QBUpdateViewController;

// The update offer window (QBUpdateWindow) with its contents.
class QBUpdateWindowController : public QBBaseWindowController {
    Q_OBJECT

public:
    explicit QBUpdateWindowController(QObject* parent = nullptr);

    QBUpdateViewController* contentViewController() const { return m_content; }

    // Closes the window as its buttons do (the window refuses any other close).
    void closeWindow();

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;

private:
    QBUpdateViewController* m_content = nullptr;
};
