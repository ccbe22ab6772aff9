#pragma once

class QWidget;

// Whether somebody can be looking at a widget: it is shown, and its own window is the one in
// front: the application's active window, shown and not minimized. Another window of the
// application in front (a picture preview, a dialog) means nobody looks at this one, even
// while the application is active. What is read, what is announced and what waits for the
// user's return all ask this one question. Main thread only.
class QBFrontWindow {
public:
    QBFrontWindow() = delete;

    static bool isInFront(const QWidget* widget);
};
