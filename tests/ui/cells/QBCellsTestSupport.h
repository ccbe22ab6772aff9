#pragma once

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "support/QBTestSupport.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"

namespace QBCellsTest {

// A shown window painted in the chat's background, as rows sit on it; the piece under test,
// made on the heap, becomes its child (owned by it) at (margin, margin).
inline std::unique_ptr<QWidget> chatBackdrop(QWidget* piece, const QSize& pieceSize,
                                             int margin = 10) {
    auto backdrop = std::make_unique<QWidget>();
    QPalette palette = backdrop->palette();
    palette.setColor(QPalette::Window, QBThemeManager::sharedManager()
                                           .currentTheme()
                                           ->imConversationStyle()
                                           ->conversationBackground);
    backdrop->setPalette(palette);
    backdrop->setAutoFillBackground(true);
    piece->setParent(backdrop.get());
    piece->setGeometry(margin, margin, pieceSize.width(), pieceSize.height());
    backdrop->resize(pieceSize + QSize(2 * margin, 2 * margin));
    backdrop->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(backdrop.get()));
    return backdrop;
}

// The desktop's palette for a block, put back afterwards.
class DesktopPalette {
public:
    explicit DesktopPalette(const QPalette& palette) : m_saved(QApplication::palette()) {
        QApplication::setPalette(palette);
    }
    ~DesktopPalette() { QApplication::setPalette(m_saved); }
    DesktopPalette(const DesktopPalette&) = delete;
    DesktopPalette& operator=(const DesktopPalette&) = delete;

private:
    QPalette m_saved;
};

// The two desktops every picture is taken under.
struct Desktop {
    const char* suffix;
    bool dark;
};
inline constexpr Desktop kDesktops[] = {{"light", false}, {"dark", true}};

inline QPalette paletteOf(const Desktop& desktop) {
    return desktop.dark ? QBTest::darkDesktopPalette() : QApplication::palette();
}

// Colours a few units apart (antialiasing, gradient steps) count as one.
inline bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace QBCellsTest
