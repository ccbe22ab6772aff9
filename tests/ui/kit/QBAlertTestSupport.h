#pragma once

// Shared pieces of the alert tests: a scheduler the test fires by hand, a shown test window,
// and mouse presses at window points.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <memory>
#include <vector>

#include "support/QBTestSupport.h"
#include "ui/kit/QBAlertController.h"
#include "ui/kit/QBAlertWindow.h"

// Records every scheduled dismissal; the test fires the pending ones when it chooses.
class QBFakeAlertScheduler {
public:
    struct Entry {
        std::chrono::milliseconds delay{0};
        std::function<void()> fn;
        bool cancelled = false;
        bool fired = false;
        bool pending() const { return !cancelled && !fired; }
    };

    QBAlertController::Scheduler scheduler() {
        return [this](std::chrono::milliseconds delay, std::function<void()> fn) {
            auto entry = std::make_shared<Entry>();
            entry->delay = delay;
            entry->fn = std::move(fn);
            entries.push_back(entry);
            return QBAlertController::Cancel([entry] { entry->cancelled = true; });
        };
    }

    int pendingCount() const {
        int count = 0;
        for (const auto& e : entries) {
            count += e->pending() ? 1 : 0;
        }
        return count;
    }

    // Fires what is pending now, as the timers would when their time comes.
    void firePending() {
        const auto now = entries;
        for (const auto& e : now) {
            if (e->pending()) {
                e->fired = true;
                e->fn();
            }
        }
    }

    std::vector<std::shared_ptr<Entry>> entries;
};

namespace QBAlertTest {

inline std::unique_ptr<QWidget> makeWindow(const QRect& geometry = QRect(100, 100, 420, 300)) {
    auto window = std::make_unique<QWidget>();
    window->setGeometry(geometry);
    window->setStyleSheet(QStringLiteral("background: #f4f4f4;"));
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
}

// The panel has faded in completely.
inline bool waitShown(const QBAlertController& alert) {
    return QBTest::waitUntil([&] {
        return alert.panel() && alert.panel()->isVisible() &&
               qFuzzyCompare(alert.panel()->opacity(), QBAlertController::kShownOpacity);
    });
}

// The panel has faded out and left the screen.
inline bool waitGone(const QBAlertController& alert) {
    return QBTest::waitUntil([&] { return !alert.panel() || !alert.panel()->isVisible(); });
}

inline void press(QWidget* widget, const QPoint& at, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(widget, button, Qt::NoModifier, at);
    QCoreApplication::processEvents();
}

inline QRect globalFrame(const QWidget* widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

}  // namespace QBAlertTest
