#pragma once

#include <functional>

#include "ui/kit/QBBaseWindowController.h"
#include "ui/shell/QBLoginContainerViewController.h"

// The login window: a QBLoginWindow whose contents are the login container. Once loaded it
// registers its window as the application's main window until a sign-in replaces it.
class QBLoginWindowController : public QBBaseWindowController {
    Q_OBJECT

public:
    static constexpr int kDefaultWidth = 320;
    static constexpr int kDefaultHeight = 460;
    static constexpr int kMinimumWidth = 280;
    static constexpr int kMinimumHeight = 400;

    // The installation's pages: the mailbox verification and directory sync pages over the
    // shared managers, with the given main-window hooks.
    static QBLoginContainerViewController::Dependencies standardDependencies(
        std::function<void(QWidget*)> setMainWindow, std::function<QWidget*()> makeMainWindow);

    explicit QBLoginWindowController(QBLoginContainerViewController::Dependencies dependencies = {},
                                     QObject* parent = nullptr);

    QBLoginContainerViewController* containerViewController() const { return m_container; }

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;

private:
    std::function<void(QWidget*)> m_setMainWindow;
    QBLoginContainerViewController* m_container = nullptr;
};
