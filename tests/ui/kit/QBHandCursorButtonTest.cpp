#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

#include "support/QBTestSupport.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBKitTestSupport.h"

TEST(QBHandCursorButtonTest, FlatWithHandCursorOverItOnly) {
    auto window = std::make_unique<QWidget>();
    auto* button = new QBHandCursorButton(QStringLiteral("Re-edit"), window.get());
    EXPECT_TRUE(button->isFlat());
    EXPECT_TRUE(button->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    // The cursor belongs to the button: its window and siblings keep the arrow.
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
    auto* sibling = new QWidget(window.get());
    EXPECT_EQ(sibling->cursor().shape(), Qt::ArrowCursor);

    // Hidden and shown again, it still has its cursor.
    ASSERT_TRUE(QBKitTest::showAndWait(window.get()));
    button->hide();
    button->show();
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
}

TEST(QBHandCursorButtonTest, TitleIsPlainTextAndClicksReport) {
    auto window = std::make_unique<QWidget>();
    auto* button = new QBHandCursorButton(window.get());
    button->setText(QStringLiteral("R&D <b>team</b>"));
    EXPECT_EQ(button->title(), QStringLiteral("R&D <b>team</b>"));
    // Doubled, the "&" shows as itself instead of marking a shortcut.
    EXPECT_EQ(button->QPushButton::text(), QStringLiteral("R&&D <b>team</b>"));
    button->adjustSize();
    window->resize(200, 50);
    ASSERT_TRUE(QBKitTest::showAndWait(window.get()));
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    QBTest::saveSnapshot(window.get(), QStringLiteral("hand-cursor-button"));
}
