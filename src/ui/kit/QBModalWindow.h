#pragma once

class QDialog;
class QWidget;

// How every modal window of the application opens: application-modal, centred over the window
// it belongs to (kept on that window's screen), deleted when it finishes. open returns at once;
// the opener learns the end from the dialog's own finished or destroyed signal, never from
// other windows closing. It opens with the keys in its first text field, if it has one and
// chose no other.
class QBModalWindow {
public:
    QBModalWindow() = delete;

    // over may be null or any widget of the window to centre on; without one the dialog is
    // centred on the primary screen.
    static void open(QDialog* dialog, QWidget* over);
    // Centres the window over the window of over, moved inside that screen's free area.
    static void centreOver(QWidget* window, QWidget* over);

private:
    static void giveKeysToFirstField(QDialog* dialog);
};
