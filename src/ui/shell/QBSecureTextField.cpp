#include "ui/shell/QBSecureTextField.h"

QBSecureTextField::QBSecureTextField(QWidget* parent) : QBTextField(parent) {
    commitInit();
}

void QBSecureTextField::commitInit() {
    // Password mode also turns off copy, cut and drag of the text.
    setEchoMode(QLineEdit::Password);
    setDragEnabled(false);
}
