// The hints a frameless window gives an X11 window manager name exactly the functions it may
// offer, and ask for no decorations.

#include <gtest/gtest.h>

#include <QWidget>

#include "ui/kit/QBBaseWindow.h"
#include "ui/kit/QBWindowManagerHints.h"

namespace {

using Function = QBWindowManagerHints::Function;
using Functions = QBWindowManagerHints::Functions;

TEST(QBWindowManagerHintsTest, TheHintsNameTheFunctions) {
    const struct {
        Functions functions;
        std::uint32_t value;
    } cases[] = {
        {Function::Move | Function::Close, 0x24},
        {Function::Move | Function::Resize | Function::Minimize | Function::Close, 0x2E},
        {Function::Move | Function::Resize | Function::Minimize | Function::Maximize |
             Function::Close,
         0x3E},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto hints = QBWindowManagerHints::motifHints(c.functions);
        EXPECT_EQ(hints[0], 0x3U);  // functions and decorations are meant
        EXPECT_EQ(hints[1], c.value);
        EXPECT_EQ(hints[2], 0U);  // the window draws its own frame
        EXPECT_EQ(hints[3], 0U);
        EXPECT_EQ(hints[4], 0U);
    }
}

// A base window offers the window manager what its own buttons and edges offer.
TEST(QBWindowManagerHintsTest, ABaseWindowOffersWhatItsButtonsOffer) {
    QBBaseWindow resizable;
    resizable.setMinimumSize(200, 200);
    EXPECT_EQ(QBWindowManagerHints::functionsOf(resizable),
              Function::Move | Function::Resize | Function::Minimize | Function::Maximize |
                  Function::Close);
    QBBaseWindow oneSize;
    oneSize.setFixedSize(300, 200);
    EXPECT_EQ(QBWindowManagerHints::functionsOf(oneSize),
              Function::Move | Function::Minimize | Function::Close);
    QBBaseWindow withheld;
    withheld.setOffersButton(QBWindowButton::Kind::Maximize, false);
    EXPECT_EQ(QBWindowManagerHints::functionsOf(withheld),
              Function::Move | Function::Resize | Function::Minimize | Function::Close);
    // Offscreen there is no window manager to tell.
    withheld.show();
    EXPECT_FALSE(
        QBWindowManagerHints::setFunctions(&withheld, QBWindowManagerHints::functionsOf(withheld)));
}

}  // namespace
