#pragma once

#include <QWidget>

// Stands in for the login window until the application is given one (AppDelegate's login
// window factory): a plain window that says so, with the Quit item in its menu.
class QBPlaceholderLoginWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 300;

    explicit QBPlaceholderLoginWindow(QWidget* parent = nullptr);
};
