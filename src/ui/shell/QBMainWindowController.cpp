#include "ui/shell/QBMainWindowController.h"

#include "foundation/QBLocalization.h"
#include "ui/shell/QBMainWindow.h"

QBMainWindowController::QBMainWindowController(QBTabBarViewController::Dependencies dependencies,
                                               QObject* parent)
    : QBBaseWindowController(parent),
      m_tabBar(new QBTabBarViewController(std::move(dependencies), this)) {
    // Signed out: the window is already hidden; the controller and its pages go with it, so
    // nothing of the old sign-in goes on observing.
    connect(m_tabBar, &QBTabBarViewController::didSignOut, this, &QObject::deleteLater,
            Qt::QueuedConnection);
}

QWidget* QBMainWindowController::loadWindow() {
    auto* window = new QBMainWindow();
    window->setObjectName(windowNibName());
    window->setWindowTitle(QBLocalized(QStringLiteral("QuillBox")));
    window->resize(mainWindowsDefaultSize());
    window->setContentView(m_tabBar->view());
    return window;
}

void QBMainWindowController::windowDidLoad() {
    QBBaseWindowController::windowDidLoad();
    window()->setMinimumSize(mainWindowsDefaultSize());
}
