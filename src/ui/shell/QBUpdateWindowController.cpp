#include "ui/shell/QBUpdateWindowController.h"

#include "foundation/QBLocalization.h"
#include "ui/shell/QBUpdateViewController.h"
#include "ui/shell/QBUpdateWindow.h"

QBUpdateWindowController::QBUpdateWindowController(QObject* parent)
    : QBBaseWindowController(parent), m_content(new QBUpdateViewController(this)) {}

QWidget* QBUpdateWindowController::loadWindow() {
    auto* window = new QBUpdateWindow();
    window->setObjectName(windowNibName());
    window->setWindowTitle(QBLocalized(QStringLiteral("QuillBox")));
    window->setContentView(m_content->view());
    const QSizeF fitting = m_content->fetchFittingSize();
    window->setFixedSize(qRound(fitting.width()), qRound(fitting.height()));
    return window;
}

void QBUpdateWindowController::closeWindow() {
    if (isWindowLoaded()) {
        static_cast<QBUpdateWindow*>(window())->closeThroughButton();
    }
}

void QBUpdateWindowController::windowDidLoad() {
    QBBaseWindowController::windowDidLoad();
}
