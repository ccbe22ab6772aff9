#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

#include "support/QBTestSupport.h"
#include "ui/kit/QBKitTestSupport.h"
#include "ui/kit/QBMouseDownView.h"

namespace {

// Counts the presses that reach it, as a page behind the view would.
class PressCounter : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        event->accept();
    }
};

}  // namespace

TEST(QBMouseDownViewTest, LeftPressRunsBlockAfterNormalHandling) {
    auto window = std::make_unique<PressCounter>();
    auto* view = new QBMouseDownView(window.get());
    view->setGeometry(10, 10, 50, 50);
    window->resize(80, 80);
    ASSERT_TRUE(QBKitTest::showAndWait(window.get()));

    // Without a block it is a plain view: the press goes on to its parent.
    QTest::mousePress(view, Qt::LeftButton);
    QTest::mouseRelease(view, Qt::LeftButton);
    EXPECT_EQ(window->presses, 1);

    int downs = 0;
    view->setMouseDownBlock([&] { ++downs; });
    QTest::mousePress(view, Qt::LeftButton);
    QTest::mouseRelease(view, Qt::LeftButton);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(window->presses, 2);

    QTest::mousePress(view, Qt::RightButton);
    QTest::mouseRelease(view, Qt::RightButton);
    EXPECT_EQ(downs, 1);

    // A block may clear itself while it runs.
    view->setMouseDownBlock([&] {
        ++downs;
        view->setMouseDownBlock(nullptr);
    });
    QTest::mouseClick(view, Qt::LeftButton);
    QTest::mouseClick(view, Qt::LeftButton);
    EXPECT_EQ(downs, 2);
}
