/*
 * Creates the window lazily and controls showing and closing it. The first call to window() runs
 * loadWindow(), then windowDidLoad(), and later calls return the same widget while it lives.
 * Because the pointer empties itself when the window is deleted elsewhere, the next call builds a
 * new one and runs both steps again.
 */
#include "ui/kit/QBBaseWindowController.h"

#include <QWidget>

#include "ui/kit/QBBaseWindow.h"
#include "ui/kit/QBViewUtility.h"

QBBaseWindowController::QBBaseWindowController(QObject* parent) : QObject(parent) {}

QBBaseWindowController::~QBBaseWindowController() {
    delete m_window.data();
}

QString QBBaseWindowController::windowNibName() const {
    // The meta-object lookup is virtual, so this gives the name of the most derived class that
    // declares Q_OBJECT.
    return QString::fromLatin1(metaObject()->className());
}

QWidget* QBBaseWindowController::window() {
    if (!m_window) {
        // Stored before the hook runs, so an override of windowDidLoad() can call window() without
        // loading again.
        m_window = loadWindow();
        windowDidLoad();
    }
    return m_window;
}

QWidget* QBBaseWindowController::loadWindow() {
    auto* window = new QBBaseWindow();
    window->setObjectName(windowNibName());
    if (QWidget* contents = QBViewUtility::loadViewWithNibName(windowNibName())) {
        window->setContentView(contents);
    }
    return window;
}

void QBBaseWindowController::windowDidLoad() {}

void QBBaseWindowController::showWindow() {
    QWidget* shown = window();
    if (shown == nullptr) {
        return;
    }
    // show() alone would leave a minimized window minimized.
    if (shown->isMinimized()) {
        shown->showNormal();
    } else {
        shown->show();
    }
    shown->raise();
    shown->activateWindow();
}

void QBBaseWindowController::close() {
    if (m_window) {
        m_window->close();
    }
}
