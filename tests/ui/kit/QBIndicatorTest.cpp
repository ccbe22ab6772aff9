/*
 * Takes one spinner through its states in a white window: still but drawn at first, stepping once
 * started, holding its step after a stop, and leaving no pixels when told to hide while stopped.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QWidget>
#include <QWindow>

#include <memory>

#include "support/QBTestSupport.h"
#include "ui/kit/QBIndicator.h"
#include "ui/kit/QBKitTestSupport.h"

TEST(QBIndicatorTest, SpinsWhileAnimatedAndStopsOnRequest) {
    auto window = std::make_unique<QWidget>();
    QBKitTest::fillBackground(window.get(), Qt::white);
    auto* indicator = new QBIndicator(window.get());
    indicator->setGeometry(10, 10, 32, 32);
    window->resize(52, 52);
    ASSERT_TRUE(QBKitTest::showAndWait(window.get()));

    EXPECT_FALSE(indicator->isAnimating());
    EXPECT_GT(QBKitTest::pixelsUnlike(window->grab().toImage(), Qt::white),
              0);  // shown, still, when stopped

    indicator->startAnimation();
    EXPECT_TRUE(indicator->isAnimating());
    const int first = indicator->step();
    // Any step other than the remembered one will do, so the test depends on no particular speed
    // or order.
    ASSERT_TRUE(QBTest::waitUntil([&] { return indicator->step() != first; }));
    QBTest::saveSnapshot(window.get(), QStringLiteral("indicator"));

    indicator->stopAnimation();
    EXPECT_FALSE(indicator->isAnimating());
    const int stopped = indicator->step();
    // A timer event still waiting gets its chance here to move the step wrongly.
    QCoreApplication::processEvents();
    EXPECT_EQ(indicator->step(), stopped);

    indicator->setDisplayedWhenStopped(false);
    EXPECT_EQ(QBKitTest::pixelsUnlike(window->grab().toImage(), Qt::white), 0);
}
