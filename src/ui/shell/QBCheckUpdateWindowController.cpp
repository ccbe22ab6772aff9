/*
 * Builds the update status window around the page created in the constructor, and closes it
 * through the one route the window accepts.
 */
#include "ui/shell/QBCheckUpdateWindowController.h"

#include <QVBoxLayout>

#include "ui/shell/QBCheckUpdateViewController.h"
#include "ui/shell/QBCheckUpdateWindow.h"
#include "ui/shell/QBVersionManager.h"

QBCheckUpdateWindowController::QBCheckUpdateWindowController(QObject* parent)
    : QBBaseWindowController(parent), m_content(new QBCheckUpdateViewController(this)) {}

QWidget* QBCheckUpdateWindowController::loadWindow() {
    auto* window = new QBCheckUpdateWindow();
    window->setObjectName(windowNibName());
    window->setFixedSize(QBVersionManager::kStatusWidth, QBVersionManager::kStatusHeight);
    auto* layout = new QVBoxLayout(window);
    // The page keeps its own margins, so it fills the window from edge to edge.
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* contents = m_content->view();
    layout->addWidget(contents);
    // Keys reach the contents, where Return presses the button.
    window->setFocusProxy(contents);
    return window;
}

void QBCheckUpdateWindowController::closeWindow() {
    // Before the window is loaded there is nothing to close. The cast holds because loadWindow()
    // makes a window of this type.
    if (isWindowLoaded()) {
        static_cast<QBCheckUpdateWindow*>(window())->closeThroughButton();
    }
}

void QBCheckUpdateWindowController::windowDidLoad() {
    QBBaseWindowController::windowDidLoad();
}
