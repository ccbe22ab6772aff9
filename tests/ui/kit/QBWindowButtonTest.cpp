#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>

#include "foundation/QBLocalization.h"
#include "ui/kit/QBWindowButton.h"

namespace {

// A pixel of the plate clear of the glyph: left of the centre, halfway to the edge.
QColor platePixel(QBWindowButton& button) {
    const QImage image = button.grab().toImage();
    return image.pixelColor(QBWindowButton::kSize / 5, QBWindowButton::kSize / 2);
}

void hover(QBWindowButton& button, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&button, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
    }
}

// How far a colour is from another, summed over the channels.
int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

}  // namespace

// On a light and on a dark backdrop the plate stands out a little at rest, more under the
// pointer and most while pressed; the glyph stands out clearly in every state.
TEST(QBWindowButtonTest, HoverAndPressDeepenThePlateOnLightAndDarkBackdrops) {
    for (const QColor backdrop : {QColor(Qt::white), QColor(0x2B, 0x2F, 0x36)}) {
        SCOPED_TRACE(qPrintable(backdrop.name()));
        const bool light = backdrop.lightnessF() > 0.5;
        QBWindowButton button(QBWindowButton::Kind::Close);
        button.setAutoFillBackground(true);
        QPalette palette = button.palette();
        palette.setColor(button.backgroundRole(), backdrop);
        button.setPalette(palette);
        button.setBackdrop(backdrop);

        EXPECT_EQ(button.state(), QBWindowButton::State::Normal);
        const QColor normal = platePixel(button);
        hover(button, true);
        EXPECT_EQ(button.state(), QBWindowButton::State::Hovered);
        const QColor hovered = platePixel(button);
        button.setDown(true);
        EXPECT_EQ(button.state(), QBWindowButton::State::Pressed);
        const QColor pressed = platePixel(button);
        button.setDown(false);
        hover(button, false);
        EXPECT_EQ(button.state(), QBWindowButton::State::Normal);
        EXPECT_EQ(platePixel(button), normal);

        EXPECT_GT(distance(normal, backdrop), 10);
        EXPECT_GT(distance(hovered, backdrop), distance(normal, backdrop) + 10);
        EXPECT_GT(distance(pressed, backdrop), distance(hovered, backdrop) + 10);
        // Darker on light backdrops, lighter on dark ones.
        for (const QColor& plate : {normal, hovered, pressed}) {
            EXPECT_EQ(plate.lightness() < backdrop.lightness(), light);
        }
        const QColor glyph = QBWindowButton::glyphColor(backdrop);
        EXPECT_GT(distance(glyph, backdrop), 3 * 150);
        // The glyph is drawn: the centre of the cross has its colour.
        const QImage image = button.grab().toImage();
        EXPECT_LT(
            distance(image.pixelColor(QBWindowButton::kSize / 2, QBWindowButton::kSize / 2), glyph),
            120);
    }
}

TEST(QBWindowButtonTest, NamesAndTooltipsComeFromTheStringTables) {
    struct Case {
        const char* language;
        QBWindowButton::Kind kind;
        bool restores;
        const char* name;
    };
    const Case cases[] = {
        {"en", QBWindowButton::Kind::Close, false, "Close"},
        {"en", QBWindowButton::Kind::Minimize, false, "Minimize"},
        {"en", QBWindowButton::Kind::Maximize, false, "Maximize"},
        {"en", QBWindowButton::Kind::Maximize, true, "Restore"},
        {"zh_CN", QBWindowButton::Kind::Close, false, "关闭"},
        {"zh_CN", QBWindowButton::Kind::Minimize, false, "最小化"},
        {"zh_CN", QBWindowButton::Kind::Maximize, false, "最大化"},
        {"zh_CN", QBWindowButton::Kind::Maximize, true, "还原"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QBLocalization::shared().setLanguage(QString::fromLatin1(c.language));
        QBWindowButton button(c.kind);
        button.setRestores(c.restores);
        EXPECT_EQ(button.accessibleName(), QString::fromUtf8(c.name));
        EXPECT_EQ(button.toolTip(), QString::fromUtf8(c.name));
    }
    QBLocalization::shared().setLanguage(QStringLiteral("en"));
}
