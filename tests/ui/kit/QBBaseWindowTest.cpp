#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>

#include "support/QBTestSupport.h"
#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBBaseWindow.h"
#include "ui/kit/QBKitTestSupport.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBWindowButton.h"

TEST(QBBaseWindowTest, HasNoTitleBarButKeepsItsButtons) {
    QBBaseWindow window;
    EXPECT_TRUE(window.isWindow());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    window.resize(400, 300);
    auto* contents = new QBBaseView();
    auto* layout = new QVBoxLayout(contents);
    auto* label = new QBLabel();
    label->setFontSize(14);
    label->setText(QStringLiteral("Contents at the very top · 顶部内容"));
    layout->addWidget(label);
    layout->addStretch();
    window.setContentView(contents);
    ASSERT_TRUE(QBKitTest::showAndWait(&window));
    // A page keeps the buttons' corner free.
    layout->setContentsMargins(12, 12, window.width() - window.buttonArea().left(), 12);
    layout->activate();

    // Contents reach the top edge; the buttons sit above them at the top right.
    EXPECT_EQ(window.contentView()->geometry(), window.rect());
    EXPECT_EQ(contents->mapTo(&window, QPoint(0, 0)), QPoint(0, 0));
    EXPECT_EQ(contents->size(), window.size());
    for (QBWindowButton* button :
         {window.closeButton(), window.minimizeButton(), window.maximizeButton()}) {
        EXPECT_TRUE(button->isVisible());
        EXPECT_TRUE(window.rect().contains(button->geometry()));
        EXPECT_GT(button->x(), window.width() / 2);
        EXPECT_EQ(window.childAt(button->geometry().center()), button);
    }
    EXPECT_TRUE(window.buttonArea().contains(window.minimizeButton()->geometry()));
    EXPECT_EQ(window.buttonArea().topRight(), QPoint(399, 0));
    EXPECT_FALSE(label->geometry().intersects(window.buttonArea()));
    EXPECT_GT(window.closeButton()->x(), window.maximizeButton()->x());
    EXPECT_GT(window.maximizeButton()->x(), window.minimizeButton()->x());
    QBTest::saveSnapshot(&window, QStringLiteral("base-window"));

    // They stay in the corner as the window grows.
    window.resize(500, 300);
    EXPECT_EQ(window.closeButton()->geometry().right(), 499 - QBBaseWindow::kButtonInset);
}

TEST(QBBaseWindowTest, CloseButtonClosesTheWindow) {
    QBBaseWindow window;
    window.resize(300, 200);
    ASSERT_TRUE(QBKitTest::showAndWait(&window));
    QTest::mouseClick(window.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
}

TEST(QBBaseWindowTest, ResizeEdges) {
    const QSize size(300, 200);
    struct Case {
        QPoint pos;
        Qt::Edges edges;
    };
    const Case cases[] = {
        {{150, 100}, {}},
        {{0, 100}, Qt::LeftEdge},
        {{299, 100}, Qt::RightEdge},
        {{150, 0}, Qt::TopEdge},
        {{150, 199}, Qt::BottomEdge},
        {{2, 2}, Qt::LeftEdge | Qt::TopEdge},
        {{297, 198}, Qt::RightEdge | Qt::BottomEdge},
        {{5, 100}, {}},
        {{-1, 100}, {}},
        {{300, 100}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QBBaseWindow::resizeEdgesAt(size, c.pos), c.edges)
            << c.pos.x() << "," << c.pos.y();
    }
}

// Where the window system cannot move a window for us, dragging the background moves it.
TEST(QBBaseWindowTest, DraggingTheBackgroundMovesTheWindow) {
    QBBaseWindow window;
    window.setGeometry(100, 100, 300, 200);
    ASSERT_TRUE(QBKitTest::showAndWait(&window));
    const QPoint start = window.pos();
    QWidget* background = window.contentView();
    const QPoint grab(150, 100);
    QTest::mousePress(background, Qt::LeftButton, {}, grab);
    QMouseEvent move(QEvent::MouseMove, QPointF(grab + QPoint(40, 25)),
                     QPointF(background->mapToGlobal(grab + QPoint(40, 25))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(background, &move);
    QTest::mouseRelease(background, Qt::LeftButton, {}, grab + QPoint(40, 25));
    EXPECT_TRUE(QBTest::waitUntil([&] { return window.pos() == start + QPoint(40, 25); }))
        << window.pos().x() << "," << window.pos().y();
}

TEST(QBBaseWindowTest, PressOnAChildThatTakesItDoesNotMove) {
    QBBaseWindow window;
    window.setGeometry(100, 100, 300, 200);
    ASSERT_TRUE(QBKitTest::showAndWait(&window));
    const QPoint start = window.pos();
    QTest::mousePress(window.minimizeButton(), Qt::LeftButton);
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 30),
                     QPointF(window.minimizeButton()->mapToGlobal(QPoint(30, 30))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.minimizeButton(), &move);
    QTest::mouseRelease(window.minimizeButton(), Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(window.pos(), start);
}
