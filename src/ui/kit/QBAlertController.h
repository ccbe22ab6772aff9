#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <chrono>
#include <functional>

#include "ui/kit/QBAlertWindow.h"

class QLabel;
class QPropertyAnimation;
class QWidget;

// What the two transient alerts (the HUD and the tip) share: one panel over one window at a
// time, a fade in to 86 % opacity, dismissal after 2 s or at a mouse press anywhere outside the
// panel, and a fade out. The panel is made on first use and again when its window took it
// down with it. Main thread only.
class QBAlertController : public QObject {
    Q_OBJECT

public:
    static constexpr double kShownOpacity = 0.86;
    static constexpr std::chrono::milliseconds kDismissDelay{2000};
    static constexpr std::chrono::milliseconds kFadeDuration{250};
    // Space kept between a panel and its window's edges when a long text wraps.
    static constexpr int kWindowMargin = 20;

    // Runs a function once after a delay; the returned function cancels it (a no-op once it
    // ran). Tests pass one of their own to fire the dismissal when they choose.
    using Cancel = std::function<void()>;
    using Scheduler = std::function<Cancel(std::chrono::milliseconds, std::function<void()>)>;
    // The event loop's timers.
    static Scheduler timerScheduler();

    ~QBAlertController() override;

    // True from the moment an alert is shown until it is dismissed.
    bool isShowing() const { return m_showing && m_panel; }
    // True while a dismissal is scheduled.
    bool hasPendingDismissal() const { return static_cast<bool>(m_cancelDismissal); }
    // True while a press outside the panel would dismiss it.
    bool watchesOutsideClicks() const { return m_watchingClicks; }
    // Null before the first alert and after its window was deleted.
    QBAlertWindow* panel() const { return m_panel; }
    // The window the panel was last put over.
    QWidget* hostWindow() const { return m_host; }

    // Fades the panel out; nothing when no alert is showing.
    void dismissAlert();

protected:
    QBAlertController(Scheduler scheduler, double cornerRadius);

    // Puts the panel (made on first use, through buildPanel) over the window of widget; null
    // when there is no widget.
    QBAlertWindow* attachToWindowOf(QWidget* widget);
    // Fades the panel in, centred, and has screen readers read it: each alert comes on screen
    // anew, also one that replaces an alert still shown. With autoDismiss, the 2-second dismissal
    // and the outside-click watch start afresh; without it, any left from an earlier alert end, so
    // the alert stays until dismissAlert.
    void present(bool autoDismiss);
    // Centres the panel over its window; subclasses size the panel first.
    void centrePanel();
    // The widest a panel may be over its window.
    int maxPanelWidth() const;
    // The size of the label's text on one line when it is at most widest wide, else wrapped
    // at widest; the label wraps accordingly.
    static QSize fitText(QLabel* label, int widest);
    // A centred plain-text label in the given pixel size and colour.
    static QLabel* makeLabel(QWidget* parent, int fontPixelSize, const QColor& colour);
    // Puts an alert's text on its label, the start only of a long one (a server's error or a
    // peer's name may be of any length), and names the panel with it for screen readers.
    void setMessage(QLabel* label, const QString& text);

    // Fills a newly made panel with the alert's contents.
    virtual void buildPanel(QBAlertWindow* panel) = 0;
    // Sizes the panel for its contents and the window's width.
    virtual void layoutPanel() = 0;
    // A press on the panel itself.
    virtual void panelPressed();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fadeTo(double opacity);
    void cancelDismissal();
    void setWatchingClicks(bool watching);
    // The panel goes at once, without a fade (its window closed).
    void hideNow();

    Scheduler m_scheduler;
    const double m_cornerRadius;
    QPointer<QBAlertWindow> m_panel;
    QPointer<QWidget> m_host;
    QPointer<QPropertyAnimation> m_fade;
    Cancel m_cancelDismissal;
    bool m_showing = false;
    bool m_watchingClicks = false;
};
