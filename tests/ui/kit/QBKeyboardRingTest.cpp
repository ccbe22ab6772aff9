// A button the keys can reach shows it while they are on it: the image buttons draw the accent
// ring over themselves, the style-sheet buttons (the pages' OK and Cancel) a darker ring that
// shows on the accent's fill as on white.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

#include "foundation/QBLocalization.h"
#include "support/QBTestSupport.h"
#include "ui/kit/QBContactMarkImportantButton.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBKeyboardReach.h"
#include "ui/kit/QBKitTestSupport.h"

namespace {

// A fixed size keeps the ring in the same place whatever the width of the words in either
// language.
constexpr QSize kTextButtonSize{80, 30};

struct RingCase {
    const char* name;
    // Builds the button under the given parent, which then owns it. It runs once per language, so
    // captions are looked up in the language set at that moment.
    std::function<QAbstractButton*(QWidget* parent)> make;
    QRgb ring;
};

}  // namespace

TEST(QBKeyboardRingTest, AButtonShowsTheRingOnlyWhileItHasTheKeys) {
    const RingCase cases[] = {
        {"star",
         [](QWidget* parent) -> QAbstractButton* {
             return new QBContactMarkImportantButton(parent);
         },
         QBKeyboardReach::kRingColor},
        {"image button given a focus policy",
         [](QWidget* parent) -> QAbstractButton* {
             auto* button = new QBHighlightButton(parent);
             button->useSwitchImages();
             button->setFixedSize(QBHighlightButton::kSwitchImageSize);
             // Tab focus is set here so that the Tab key can land on this image button.
             button->setFocusPolicy(Qt::TabFocus);
             return button;
         },
         QBKeyboardReach::kRingColor},
        {"primary (OK)",
         [](QWidget* parent) -> QAbstractButton* {
             auto* button =
                 QBHandCursorButton::primaryButton(QBLocalized(QStringLiteral("OK")), 13, parent);
             button->setFixedSize(kTextButtonSize);
             return button;
         },
         QBKeyboardReach::kRingOnAccentColor},
        {"secondary (Cancel)",
         [](QWidget* parent) -> QAbstractButton* {
             auto* button = QBHandCursorButton::secondaryButton(
                 QBLocalized(QStringLiteral("Cancel")), 13, parent);
             button->setFixedSize(kTextButtonSize);
             return button;
         },
         QBKeyboardReach::kRingOnAccentColor},
    };
    for (const char* language : {"en", "zh_CN"}) {
        // Must come before make runs, because the OK and Cancel captions are looked up there.
        QBLocalization::shared().setLanguage(QString::fromLatin1(language));
        for (const RingCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + language);
            auto window = std::make_unique<QWidget>();
            window->setStyleSheet(QStringLiteral("background: white;"));
            auto* layout = new QVBoxLayout(window.get());
            // Made before the button under test, so it comes just ahead of it in the tab order. It
            // also holds the focus while the picture without the ring is taken.
            auto* before = new QBHandCursorButton(QStringLiteral("-"), window.get());
            layout->addWidget(before);
            QAbstractButton* button = c.make(window.get());
            layout->addWidget(button, 0, Qt::AlignCenter);
            window->resize(160, 120);
            ASSERT_TRUE(QBKitTest::showAndWait(window.get()));
            window->activateWindow();
            // Qt reports a focus widget only in an active window, so the Tab check depends on this
            // wait.
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
            before->setFocus(Qt::OtherFocusReason);
            // The case's first word goes into the name: "primary (OK)" in English gives
            // "keyboard-ring-primary-en-" before the state is added.
            const QString stem = QStringLiteral("keyboard-ring-%1-%2-")
                                     .arg(QString::fromLatin1(c.name).section(QLatin1Char(' '), 0, 0),
                                          QString::fromLatin1(language));
            QBTest::saveSnapshot(window.get(), stem + QStringLiteral("unfocused"));
            const QImage without = button->grab().toImage();

            // Tab brings the keys onto it.
            QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), button);
            QBTest::saveSnapshot(window.get(), stem + QStringLiteral("focused"));
            const QImage with = button->grab().toImage();

            // The middle of the left edge lies on the ring.
            const QPoint edge(1, with.height() / 2);
            // The grab may hold several device pixels per unit: x = 1 becomes 2 when the image is
            // twice as wide as the button. The y value comes from the image's height and needs no
            // scaling. The mask drops the alpha byte, so just red, green and blue are compared.
            EXPECT_EQ(with.pixelColor(with.width() * edge.x() / button->width(), edge.y()).rgb() &
                          0xFFFFFF,
                      c.ring & 0xFFFFFF);
            // The same pixel without focus must differ, or a border that is there all the time
            // would pass for the ring.
            EXPECT_NE(without.pixelColor(without.width() * edge.x() / button->width(), edge.y())
                              .rgb() &
                          0xFFFFFF,
                      c.ring & 0xFFFFFF);
        }
    }
    // The loop ends with Chinese set for the whole process, so English is set for the tests that
    // follow.
    QBLocalization::shared().setLanguage(QStringLiteral("en"));
}
