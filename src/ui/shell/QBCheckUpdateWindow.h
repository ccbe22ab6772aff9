#pragma once

#include <QWidget>

// The update status window: a small titled window without minimize, zoom or close buttons. It
// closes only through its own button, never from the window system (title bar, Alt+F4).
class QBCheckUpdateWindow : public QWidget {
    Q_OBJECT

public:
    explicit QBCheckUpdateWindow(QWidget* parent = nullptr);

    // Closes the window on behalf of one of its buttons; every other close is refused.
    void closeThroughButton();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void QBCheckUpdateWindow_commonInit();

    bool m_closingThroughButton = false;
};
