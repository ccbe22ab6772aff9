/*
 * Builds the offer's dialog around a content controller that exists from construction, so the
 * model and blocks can be set before the window is built. Escape is turned into a click on the
 * cancel button, while closeWindow() finishes the dialog without passing through its overridden
 * reject().
 */
#include "ui/shell/QBUpdateWindowController.h"

#include <QPointer>
#include <QPushButton>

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
    // The keys start on the default button.
    m_content->confirmButton()->setFocus(Qt::OtherFocusReason);
    const QSizeF fitting = m_content->fetchFittingSize();
    window->setFixedSize(qRound(fitting.width()), qRound(fitting.height()));
    // Escape is Cancel, by the button's own path; a forced offer has none.
    const QPointer<QBUpdateViewController> content(m_content);
    // The model is read when Escape arrives, not when the block is set, so a model set later still
    // counts.
    window->setEscapeBlock([content] {
        if (content && !content->versionModel().forcedUpdate()) {
            content->cancelButton()->click();
        }
    });
    return window;
}

QBUpdateWindow* QBUpdateWindowController::updateWindow() {
    // The cast holds because loadWindow() makes nothing but a QBUpdateWindow.
    return static_cast<QBUpdateWindow*>(window());
}

void QBUpdateWindowController::closeWindow() {
    if (isWindowLoaded()) {
        updateWindow()->closeThroughButton();
    }
}

void QBUpdateWindowController::windowDidLoad() {
    QBBaseWindowController::windowDidLoad();
}
