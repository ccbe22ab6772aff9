#pragma once

#include "ui/kit/QBBaseWindow.h"

// The window of a signed-in user: the tab bar and the two panes.
class QBMainWindow : public QBBaseWindow {
    Q_OBJECT

public:
    explicit QBMainWindow(QWidget* parent = nullptr);
};
