/*
 * Keeps one process-wide factory for the create-chat window; open() has it build the dialog, then
 * sizes and shows the result. Until setWindowFactory() has stored a factory, canOpen() is false.
 */
#include "ui/shell/QBCreateChatOpener.h"

#include <QDialog>

#include "ui/kit/QBModalWindow.h"

namespace {

// Created on first use, so it is ready even for a caller that runs during static initialisation.
QBCreateChatOpener::WindowFactory& windowFactory() {
    static QBCreateChatOpener::WindowFactory factory;
    return factory;
}

}  // namespace

void QBCreateChatOpener::setWindowFactory(WindowFactory factory) {
    windowFactory() = std::move(factory);
}

bool QBCreateChatOpener::canOpen() {
    return static_cast<bool>(windowFactory());
}

QDialog* QBCreateChatOpener::open(const QBCreateChatRequest& request, QWidget* over) {
    const WindowFactory& factory = windowFactory();
    if (!factory) {
        return nullptr;
    }
    QDialog* dialog = factory(request);
    if (dialog == nullptr) {
        return nullptr;
    }
    dialog->resize(kWidth, kHeight);
    QBModalWindow::open(dialog, over);
    return dialog;
}
