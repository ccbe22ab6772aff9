#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>

#include <chrono>

class QWidget;
class QWindow;

// The base of the application's view controllers: it makes its view on first use (loadView,
// then viewDidLoad) and can shake the view's window to draw the eye to it. The controller owns
// its view until the view is put into a parent. Main thread only.
class QBBaseViewController : public QObject {
    Q_OBJECT

public:
    // A shake asked for while the window is in the background waits until the window has come
    // to the front, and then this long.
    static constexpr std::chrono::milliseconds kDelayedShake{300};
    static constexpr std::chrono::milliseconds kShakeDuration{800};
    static constexpr int kShakeSwings = 10;
    // The first swing's reach, as a share of the window's width; each later one is smaller.
    static constexpr double kShakeReach = 0.02;

    explicit QBBaseViewController(QObject* parent = nullptr);
    ~QBBaseViewController() override;

    QWidget* view();
    bool isViewLoaded() const { return !m_view.isNull(); }

    bool isDelayShake() const { return m_isDelayShake; }

    // Shakes the view's window now when it is the active window; otherwise brings it to the
    // front and shakes it once it has become active.
    void shake();
    // Plays the shake at once; the window ends where it started.
    void shakeWindow();

    // The shake being played (or the last one), so callers can wait for its end; null before.
    QPropertyAnimation* shakeAnimation() const { return m_shakeAnimation; }

    // The positions a window at origin, of that width, passes through: out and back from the
    // left to the right ten times with shrinking swings, ending at origin.
    static QList<QPoint> shakePath(const QPoint& origin, int width);

Q_SIGNALS:
    void shakeFinished();

protected:
    // Makes the view (a plain panel unless a subclass builds its own).
    virtual QWidget* loadView();
    // After the view is made: prepares the shake.
    virtual void viewDidLoad();
    // After the view changed size (and when first sized): place the parts here. Nothing here.
    virtual void viewDidLayout();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void didBecomeKey(QWindow* window);
    QWidget* shakeTarget() const;

    QPointer<QWidget> m_view;
    bool m_isDelayShake = false;
    QTimer m_delayedShake;
    QPointer<QPropertyAnimation> m_shakeAnimation;
    QPoint m_shakeOrigin;
    QMetaObject::Connection m_becomeKeyConnection;
};
