#pragma once

#include <QSize>

#include "ui/kit/QBBaseWindowController.h"
#include "ui/shell/QBTabBarViewController.h"

// The main window of one sign-in: a QBMainWindow whose contents are the tab bar controller.
// Every sign-in makes a new one; after a sign-out it hides its window and goes.
class QBMainWindowController : public QBBaseWindowController {
    Q_OBJECT

public:
    static QSize mainWindowsDefaultSize() { return {1070, 590}; }

    explicit QBMainWindowController(QBTabBarViewController::Dependencies dependencies = {},
                                    QObject* parent = nullptr);

    QBTabBarViewController* tabBarViewController() const { return m_tabBar; }

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;

private:
    QBTabBarViewController* m_tabBar = nullptr;
};
