#pragma once

#include "ui/kit/QBBaseWindow.h"

// The window of the login pages: the base window, never maximized.
class QBLoginWindow : public QBBaseWindow {
    Q_OBJECT

public:
    explicit QBLoginWindow(QWidget* parent = nullptr);
};
