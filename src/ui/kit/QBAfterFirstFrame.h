#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QWidget;
class QWindow;

// Start-up work that need not hold up a window's first picture: it runs once the window has
// been exposed (and so painted), or at the latest after a while when the window never shows
// (started hidden, a platform that exposes nothing). Without a window, or with one already on
// screen, it runs from the event loop. It never runs after the context object is gone. Main
// thread only.
class QBAfterFirstFrame : public QObject {
    Q_OBJECT

public:
    // How long work waits for a window that does not show.
    static constexpr int kLatestMs = 1000;

    static void run(QWidget* window, QObject* context, std::function<void()> work,
                    int latestMs = kLatestMs);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QBAfterFirstFrame(QWindow* window, QObject* context, std::function<void()> work, int latestMs);
    // Once: the work goes to the event loop, after the expose in hand has been painted.
    void fire();

    QPointer<QWindow> m_window;
    std::function<void()> m_work;
    QTimer m_latest;
    bool m_fired = false;
};
