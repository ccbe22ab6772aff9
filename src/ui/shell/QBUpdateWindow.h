#pragma once

#include "ui/kit/QBBaseWindow.h"

// The update offer window: the base window's full-size contents without its window buttons,
// of a fixed size. It closes only through its own buttons, never from the window system.
class QBUpdateWindow : public QBBaseWindow {
    Q_OBJECT

public:
    explicit QBUpdateWindow(QWidget* parent = nullptr);

    // Closes the window on behalf of one of its buttons; every other close is refused.
    void closeThroughButton();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void QBUpdateWindow_commonInit();

    bool m_closingThroughButton = false;
};
