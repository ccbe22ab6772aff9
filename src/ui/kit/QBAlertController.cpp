/*
 * Shows a short message on a panel laid over a window, fading it in and out. attachToWindowOf
 * comes first, as it makes the panel and picks the host window; present then lays it out, centres
 * it and may start the timed dismissal. That timer, a press on the panel and a click elsewhere in
 * the application all end in dismissAlert, which fades out, while hiding the host takes the panel
 * away at once. m_showing tells a panel that is up from one already fading out.
 */
#include "ui/kit/QBAlertController.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QTimer>

#include <algorithm>

#include "foundation/QBMainThread.h"
#include "ui/kit/QBAlertWindow.h"
#include "ui/kit/QBPlainText.h"

// The timer has no parent and frees itself after firing or being cancelled. The cancel function
// holds it by QPointer, so calling it after the timer has gone does nothing.
QBAlertController::Scheduler QBAlertController::timerScheduler() {
    return [](std::chrono::milliseconds delay, std::function<void()> fn) -> Cancel {
        auto* timer = new QTimer();
        timer->setSingleShot(true);
        timer->setInterval(delay);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, fn = std::move(fn)] {
            timer->deleteLater();
            fn();
        });
        timer->start();
        return [guard = QPointer<QTimer>(timer)] {
            if (guard) {
                guard->stop();
                guard->deleteLater();
            }
        };
    };
}

QBAlertController::QBAlertController(Scheduler scheduler, double cornerRadius)
    : m_scheduler(scheduler ? std::move(scheduler) : timerScheduler()),
      m_cornerRadius(cornerRadius) {}

// The pending dismissal captures this, so it is cancelled first. The panel is a child of the host
// window and may have been deleted with it; the pointer is then null and the delete does nothing.
QBAlertController::~QBAlertController() {
    cancelDismissal();
    setWatchingClicks(false);
    if (m_host) {
        m_host->removeEventFilter(this);
    }
    delete m_panel.data();
}

QBAlertWindow* QBAlertController::attachToWindowOf(QWidget* widget) {
    QBMainThread::assertMainThread("QBAlertController::attachToWindowOf");
    QWidget* window = widget ? widget->window() : nullptr;
    if (!window) {
        return nullptr;
    }
    if (!m_panel) {
        m_panel = new QBAlertWindow(m_cornerRadius, window);
        m_panel->hide();
        connect(m_panel, &QBAlertWindow::pressed, this, &QBAlertController::panelPressed);
        buildPanel(m_panel);
    }
    // Moving to another window takes the event filter along, so that only the present host's
    // resizing and hiding count. Qt hides a widget when its parent changes, so the panel stays out
    // of sight until present shows it.
    if (m_host != window) {
        if (m_host) {
            m_host->removeEventFilter(this);
        }
        m_host = window;
        m_panel->setParent(window);
        window->installEventFilter(this);
    }
    return m_panel;
}

void QBAlertController::present(bool autoDismiss) {
    if (!m_panel) {
        return;
    }
    // Layout comes before centring, which works from the panel's size.
    layoutPanel();
    centrePanel();
    m_panel->setOpacity(0.0);
    m_panel->raise();
    // Screen readers read a notification when it starts showing (Qt tells them as the panel is
    // shown), so a panel still up for the alert before, or still fading out, goes first.
    if (m_panel->isVisible()) {
        m_panel->hide();
    }
    m_panel->show();
    m_showing = true;
    fadeTo(kShownOpacity);

    // The timer of the alert before would otherwise close this one early.
    cancelDismissal();
    setWatchingClicks(false);
    if (!autoDismiss) {
        return;
    }
    m_cancelDismissal = m_scheduler(kDismissDelay, [this, panel = m_panel] {
        // Cleared first, as this timer has already fired and dismissAlert would otherwise cancel
        // it. The panel is compared because it may have been replaced since the timer was set.
        m_cancelDismissal = nullptr;
        if (panel.data() == m_panel.data()) {
            dismissAlert();
        }
    });
    setWatchingClicks(true);
}

void QBAlertController::dismissAlert() {
    cancelDismissal();
    setWatchingClicks(false);
    // A second call during the fade-out must not start the fade again.
    if (!m_showing) {
        return;
    }
    m_showing = false;
    if (m_panel) {
        fadeTo(0.0);
    }
}

// A 200 by 100 panel in an 800 by 600 host has its centre moved to (399, 299), which puts its top
// left corner at (300, 250).
void QBAlertController::centrePanel() {
    if (!m_panel || !m_host) {
        return;
    }
    const QRect area = m_host->rect();
    QRect frame(QPoint(0, 0), m_panel->size());
    frame.moveCenter(area.center());
    m_panel->move(frame.topLeft());
}

int QBAlertController::maxPanelWidth() const {
    return m_host ? std::max(0, m_host->width() - 2 * kWindowMargin) : 0;
}

// Measures the text the label already holds, so set that first; it also switches the label's
// wrapping. With 300 as the widest, a 250 wide text stays on one line and gives 250, while a 420
// wide one wraps and gives the full 300 with the height of its lines.
QSize QBAlertController::fitText(QLabel* label, int widest) {
    const QFontMetrics metrics(label->font());
    const QString text = label->text();
    const int oneLine = metrics.horizontalAdvance(text);
    const bool wraps = oneLine > widest;
    label->setWordWrap(wraps);
    if (!wraps) {
        return {oneLine, metrics.height()};
    }
    const QRect block =
        metrics.boundingRect(QRect(0, 0, widest, QWIDGETSIZE_MAX), Qt::TextWordWrap, text);
    return {widest, block.height()};
}

QLabel* QBAlertController::makeLabel(QWidget* parent, int fontPixelSize, const QColor& colour) {
    auto* label = new QLabel(parent);
    // Keeps markup in a message from being interpreted: it shows as typed.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(fontPixelSize);
    label->setFont(font);
    // Its own style sheet wins over one its window may pass down.
    label->setStyleSheet(
        QStringLiteral("background: transparent; color: %1;").arg(colour.name(QColor::HexRgb)));
    return label;
}

void QBAlertController::setMessage(QLabel* label, const QString& text) {
    label->setText(QBPlainText::shown(text));
    if (m_panel) {
        m_panel->setAccessibleName(label->text());
    }
}

void QBAlertController::panelPressed() {
    dismissAlert();
}

// Needs a panel. It starts from the present opacity, so turning round halfway through a fade does
// not make the panel jump.
void QBAlertController::fadeTo(double opacity) {
    if (m_fade) {
        m_fade->stop();  // deletes it; a stopped fade-out does not hide the panel
    }
    auto* fade = new QPropertyAnimation(m_panel, "opacity", m_panel);
    fade->setDuration(static_cast<int>(kFadeDuration.count()));
    fade->setStartValue(m_panel->opacity());
    fade->setEndValue(opacity);
    if (opacity == 0.0) {
        // An invisible panel must not take the clicks meant for the window under it.
        connect(fade, &QPropertyAnimation::finished, m_panel, &QWidget::hide);
    }
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void QBAlertController::cancelDismissal() {
    if (m_cancelDismissal) {
        // Moved out and cleared before the call, so a cancel function that came back here would
        // find nothing left to cancel.
        Cancel cancel = std::move(m_cancelDismissal);
        m_cancelDismissal = nullptr;
        cancel();
    }
}

void QBAlertController::setWatchingClicks(bool watching) {
    if (watching == m_watchingClicks) {
        return;
    }
    m_watchingClicks = watching;
    if (watching) {
        // A filter on the application sees the events of its other objects too, so it is installed
        // just while an alert waits for a click.
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
    }
}

// Without a fade, as the host is going out of sight. Stopping a fade-out does not hide the panel,
// so it is hidden here; Qt then leaves it hidden when the host is shown again.
void QBAlertController::hideNow() {
    cancelDismissal();
    setWatchingClicks(false);
    m_showing = false;
    if (m_fade) {
        m_fade->stop();
    }
    if (m_panel) {
        m_panel->setOpacity(0.0);
        m_panel->hide();
    }
}

bool QBAlertController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && m_host) {
        switch (event->type()) {
            case QEvent::Resize:
                if (m_showing) {
                    layoutPanel();
                    centrePanel();
                }
                break;
            case QEvent::Hide:
                hideNow();
                break;
            default:
                break;
        }
    }
    // The event type first: while the panel is being destroyed with its window, its children's
    // events still pass here and the panel must not be touched.
    if (event->type() == QEvent::MouseButtonPress && m_watchingClicks && m_panel) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton || press->button() == Qt::RightButton) {
            // Compared in global coordinates, since the press may be meant for any widget or
            // another window. A press inside the frame is left to panelPressed, and a middle click
            // does not dismiss.
            const QRect frame(m_panel->mapToGlobal(QPoint(0, 0)), m_panel->size());
            if (!frame.contains(press->globalPosition().toPoint())) {
                dismissAlert();
            }
        }
    }
    // The event always goes on to where it was going.
    return false;
}
