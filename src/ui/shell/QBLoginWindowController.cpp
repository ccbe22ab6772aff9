#include "ui/shell/QBLoginWindowController.h"

#include "foundation/QBLocalization.h"
#include "ui/shell/QBLoginWindow.h"

QBLoginWindowController::QBLoginWindowController(
    QBLoginContainerViewController::Dependencies dependencies, QObject* parent)
    : QBBaseWindowController(parent), m_setMainWindow(dependencies.setMainWindow) {
    m_container = new QBLoginContainerViewController(std::move(dependencies), this);
}

QWidget* QBLoginWindowController::loadWindow() {
    auto* window = new QBLoginWindow();
    window->setObjectName(windowNibName());
    window->setWindowTitle(QBLocalized(QStringLiteral("QuillBox")));
    window->setMinimumSize(kMinimumWidth, kMinimumHeight);
    window->resize(kDefaultWidth, kDefaultHeight);
    window->setContentView(m_container->view());
    return window;
}

void QBLoginWindowController::windowDidLoad() {
    QBBaseWindowController::windowDidLoad();
    if (m_setMainWindow) {
        m_setMainWindow(window());
    }
}
