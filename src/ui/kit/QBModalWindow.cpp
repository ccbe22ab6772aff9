/*
 * Prepares a dialog while it is still hidden, then shows, raises and activates it. Position and
 * first focus are settled before the show, so the dialog appears in place with its field already
 * chosen. The centring step uses nothing of the dialog beyond its geometry and also serves other
 * windows.
 */
#include "ui/kit/QBModalWindow.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

void QBModalWindow::open(QDialog* dialog, QWidget* over) {
    if (dialog == nullptr) {
        return;
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    centreOver(dialog, over);
    giveKeysToFirstField(dialog);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void QBModalWindow::giveKeysToFirstField(QDialog* dialog) {
    // A focus widget chosen while the dialog was being built is already recorded before the show,
    // and it wins.
    if (dialog->focusWidget() != nullptr) {
        return;
    }
    // Qt would give them to the first control in the focus chain, often a button at the bottom.
    for (QWidget* widget = dialog->nextInFocusChain(); widget != nullptr && widget != dialog;
         widget = widget->nextInFocusChain()) {
        const auto* field = qobject_cast<const QLineEdit*>(widget);
        // Visibility is asked relative to the dialog: it is not shown yet, so plain isVisible
        // would be false for every field.
        if (field != nullptr && !field->isReadOnly() && widget->isEnabled() &&
            widget->isVisibleTo(dialog) && (widget->focusPolicy() & Qt::TabFocus) != 0) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void QBModalWindow::centreOver(QWidget* window, QWidget* over) {
    if (window == nullptr) {
        return;
    }
    const QWidget* host = over != nullptr ? over->window() : nullptr;
    const QScreen* screen = host != nullptr && host->screen() != nullptr
                                ? host->screen()
                                : QGuiApplication::primaryScreen();
    QRect frame = window->frameGeometry();
    if (host != nullptr && host->isVisible()) {
        frame.moveCenter(host->frameGeometry().center());
    } else if (screen != nullptr) {
        frame.moveCenter(screen->availableGeometry().center());
    }
    if (screen != nullptr) {
        // Keep the whole window, title bar first, on the host's screen.
        const QRect area = screen->availableGeometry();
        // With an area from 0 to 1919 and a frame 400 wide, left stays within 0 to 1520. A frame
        // 2000 wide would give an upper limit of -80; qMax lifts it to 0, so the left edge stays
        // on screen.
        frame.moveLeft(
            qBound(area.left(), frame.left(), qMax(area.left(), area.right() - frame.width() + 1)));
        frame.moveTop(
            qBound(area.top(), frame.top(), qMax(area.top(), area.bottom() - frame.height() + 1)));
    }
    window->move(frame.topLeft());
}
