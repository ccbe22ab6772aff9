#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

#include "support/QBTestSupport.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBHoverImageButton.h"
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

// The two buttons of a dialog's foot: the primary fills with the accent (faded while it cannot
// be pressed), the secondary is white with the accent as title and border; both under a dark
// desktop palette too.
TEST(QBHandCursorButtonTest, PrimaryAndSecondaryKeepTheirColours) {
    const QPalette saved = QApplication::palette();
    for (const bool dark : {false, true}) {
        if (dark) {
            QApplication::setPalette(QBTest::darkDesktopPalette());
        }
        auto window = std::make_unique<QWidget>();
        window->resize(220, 50);
        auto* primary = QBHandCursorButton::primaryButton(QStringLiteral("OK"), 14, window.get());
        auto* secondary =
            QBHandCursorButton::secondaryButton(QStringLiteral("Cancel"), 14, window.get());
        primary->setGeometry(10, 10, 80, 30);
        secondary->setGeometry(110, 10, 80, 30);
        ASSERT_TRUE(QBKitTest::showAndWait(window.get()));
        const auto colourAt = [&](QWidget* button, QPoint point) {
            return QColor(button->grab().toImage().pixel(point));
        };
        const QColor accent = QColor::fromRgb(QBHandCursorButton::kAccentColor);
        // Inside the rounded corners, away from the title.
        EXPECT_EQ(colourAt(primary, QPoint(6, 4)), accent);
        EXPECT_EQ(colourAt(secondary, QPoint(6, 4)), QColor(Qt::white));
        EXPECT_EQ(colourAt(secondary, QPoint(40, 0)), accent);
        primary->setEnabled(false);
        EXPECT_EQ(colourAt(primary, QPoint(6, 4)),
                  QColor::fromRgb(QBHandCursorButton::kAccentDisabledColor));
        QBTest::saveSnapshot(window.get(), dark ? QStringLiteral("foot-buttons-dark")
                                                : QStringLiteral("foot-buttons"));
    }
    QApplication::setPalette(saved);
}

// A person on the keyboard presses the button that has the keys with Return as with Space: the
// card's round buttons and the pages' text buttons alike.
TEST(QBHandCursorButtonTest, TheFocusedButtonIsPressedByReturnEnterAndSpace) {
    struct Key {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool presses;
    };
    const Key keys[] = {{"Return", Qt::Key_Return, Qt::NoModifier, true},
                        {"Enter", Qt::Key_Enter, Qt::KeypadModifier, true},
                        {"Space", Qt::Key_Space, Qt::NoModifier, true},
                        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, false},
                        {"Escape", Qt::Key_Escape, Qt::NoModifier, false}};
    QWidget window;
    window.resize(200, 100);
    auto* textButton = new QBHandCursorButton(QStringLiteral("Send message"), &window);
    textButton->setGeometry(10, 10, 120, 30);
    auto* imageButton = new QBHoverImageButton(QStringLiteral("contact_sendMessage"), QString(),
                                               QString(), QStringLiteral("Send message"), &window);
    imageButton->setGeometry(10, 50, 40, 40);
    ASSERT_TRUE(QBKitTest::showAndWait(&window));
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(textButton), static_cast<QAbstractButton*>(imageButton)}) {
        for (const Key& key : keys) {
            SCOPED_TRACE(std::string(button->metaObject()->className()) + " " + key.name);
            int clicks = 0;
            const QMetaObject::Connection counting =
                QObject::connect(button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
            button->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(QBTest::waitUntil([button] { return button->hasFocus(); }));
            QTest::keyClick(button, key.key, key.modifiers);
            if (key.presses) {
                EXPECT_TRUE(QBTest::waitUntil([&clicks] { return clicks == 1; }));
            } else {
                // A press (Space's or animateClick's) holds the button down at once.
                EXPECT_FALSE(button->isDown());
                EXPECT_EQ(clicks, 0);
            }
            QObject::disconnect(counting);
        }
    }
}
