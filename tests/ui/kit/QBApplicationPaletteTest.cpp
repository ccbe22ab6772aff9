/*
 * Puts a dark style under the application, installs QBApplicationPalette and reads back the
 * colours a menu and a message box end up with, then inspects the palette itself for roles left
 * unset. Style and palette belong to the whole process, so the fixture saves both before a test
 * and restores them afterwards. Lightness is judged by range, which leaves the exact shades free
 * to vary.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QProxyStyle>
#include <QStyleFactory>

#include "ui/kit/QBApplicationPalette.h"

namespace {

// A style as a dark desktop gives it: its standard palette is dark.
class DarkDesktopStyle : public QProxyStyle {
public:
    DarkDesktopStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    QPalette standardPalette() const override {
        // The two colours are button and window, from which QPalette derives the other roles;
        // setColor without a group then overrides a role in all three groups.
        QPalette dark(QColor(0x3b, 0x3b, 0x3b), QColor(0x2a, 0x2a, 0x2a));
        dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
        dark.setColor(QPalette::Text, Qt::white);
        dark.setColor(QPalette::WindowText, Qt::white);
        return dark;
    }
};

class QBApplicationPaletteTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_styleName = QApplication::style()->name();
        m_palette = QApplication::palette();
    }
    void TearDown() override {
        // The style is recreated by name because setStyle may delete the one it replaces. The
        // palette goes back last, so the style change cannot alter it.
        QApplication::setStyle(QStyleFactory::create(m_styleName));
        QApplication::setPalette(m_palette);
    }

private:
    QString m_styleName;
    QPalette m_palette;
};

// Lightness runs from 0 to 255; values from 60 to 200 pass neither helper.
bool isLight(const QColor& color) {
    return color.lightness() > 200;
}

bool isDark(const QColor& color) {
    return color.lightness() < 60;
}

}  // namespace

TEST_F(QBApplicationPaletteTest, MenusAndDialogsStayLightOnADarkDesktop) {
    QApplication::setStyle(new DarkDesktopStyle);
    // Window is 0x2a, lightness 42, under the limit of 60. Without a dark style the light colours
    // below would prove nothing.
    ASSERT_TRUE(isDark(QApplication::style()->standardPalette().color(QPalette::Window)));

    QBApplicationPalette::install();

    QMenu menu;
    menu.addAction(QStringLiteral("Check for Updates…"));
    QMessageBox box;
    for (QWidget* widget : {static_cast<QWidget*>(&menu), static_cast<QWidget*>(&box)}) {
        SCOPED_TRACE(widget->metaObject()->className());
        widget->ensurePolished();
        for (const QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            EXPECT_TRUE(isLight(widget->palette().color(group, QPalette::Window)));
            EXPECT_TRUE(isLight(widget->palette().color(group, QPalette::Base)));
            EXPECT_TRUE(isLight(widget->palette().color(group, QPalette::Button)));
        }
        EXPECT_TRUE(isDark(widget->palette().color(QPalette::Active, QPalette::WindowText)));
        EXPECT_TRUE(isDark(widget->palette().color(QPalette::Active, QPalette::Text)));
    }
}

TEST_F(QBApplicationPaletteTest, EveryRoleOfEveryGroupIsSetSoTheDesktopShowsThroughNowhere) {
    const QPalette palette = QBApplicationPalette::palette();
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto colorRole = static_cast<QPalette::ColorRole>(role);
            if (colorRole != QPalette::NoRole) {
                // isBrushSet is true only for a brush set explicitly; an unset one could be filled
                // in from another palette.
                EXPECT_TRUE(palette.isBrushSet(group, colorRole)) << group << " " << role;
            }
        }
    }
    // Disabled text is greyed; the highlight is the blue the lists select with.
    EXPECT_NE(palette.color(QPalette::Disabled, QPalette::Text),
              palette.color(QPalette::Active, QPalette::Text));
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Highlight), QColor(0x30, 0x8c, 0xc6));
}
