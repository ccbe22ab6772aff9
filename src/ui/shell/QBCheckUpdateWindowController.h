#pragma once

#include "ui/kit/QBBaseWindowController.h"

class QBCheckUpdateViewController;

// The update status window (QBCheckUpdateWindow) with its contents.
class QBCheckUpdateWindowController : public QBBaseWindowController {
    Q_OBJECT

public:
    explicit QBCheckUpdateWindowController(QObject* parent = nullptr);

    QBCheckUpdateViewController* contentViewController() const { return m_content; }

    // Closes the window as its buttons do (the window refuses any other close).
    void closeWindow();

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;

private:
    QBCheckUpdateViewController* m_content = nullptr;
};
