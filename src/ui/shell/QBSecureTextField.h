#pragma once

#include "ui/kit/QBTextField.h"

// A masked one-line field (passwords): the look of QBTextField, the text shown as dots, and
// neither copy nor drag takes the text out.
class QBSecureTextField : public QBTextField {
    Q_OBJECT

public:
    explicit QBSecureTextField(QWidget* parent = nullptr);

private:
    void commitInit();
};
