#pragma once

#include "ui/kit/QBBaseWindow.h"

// The window of the login pages; nothing of its own beyond the base window.
class QBLoginWindow : public QBBaseWindow {
    Q_OBJECT

public:
    explicit QBLoginWindow(QWidget* parent = nullptr);
};
