/*
 * Builds a strip of three tabs and looks at it through the accessibility interface: role, name and
 * selected state of the tabs. It then presses the third tab through its action, which must run
 * that tab's click block, move the selected state from tab 0 to tab 2, and announce the change on
 * both.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPixmap>

#include "support/QBAccessibleEventRecorder.h"
#include "ui/contacts/QBContactTabView.h"

// The contacts list's tabs are page tabs, the chosen one selected; choosing another, by a
// click or by a screen reader's press, moves the selected state and says so.
TEST(QBContactTabViewTest, TheChosenTabReadsAsTheSelectedPageTab) {
    QBTest::QBAccessibleEventRecorder recorder;
    QBContactTabView strip;
    strip.resize(240, QBContactTabView::kButtonSize);
    QPixmap image(QBContactTabView::kIconSize, QBContactTabView::kIconSize);
    image.fill(Qt::gray);
    QList<QBContactTabViewItem> items;
    // No tab has this value, so a 2 later on proves that the click block ran.
    int shown = -1;
    for (const char* name : {"Directory", "Contacts", "Groups"}) {
        QBContactTabViewItem item;
        item.vcType = static_cast<qint32>(items.size());
        item.normalImage = image;
        item.highlightImage = image;
        item.accessibleName = QString::fromLatin1(name);
        // The type is captured by value because item ends with each turn of the loop, while shown
        // outlives the strip's use of it.
        item.clickBlock = [&shown, type = item.vcType] { shown = type; };
        items.append(item);
    }
    strip.setupItems(items);
    strip.show();
    const auto node = [&](int index) {
        return QAccessible::queryAccessibleInterface(strip.tabButtons().at(index));
    };
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(node(index)->role(), QAccessible::PageTab) << index;
        EXPECT_EQ(node(index)->state().selected, index == 0) << index;
    }
    EXPECT_EQ(node(2)->text(QAccessible::Name), QStringLiteral("Groups"));

    // Drops what was recorded during setup and showing, so the events read below come from the
    // press.
    recorder.clear();
    ASSERT_NE(node(2)->actionInterface(), nullptr);
    node(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(node(2)->state().selected);
    EXPECT_FALSE(node(0)->state().selected);
    // Tab 1 is unselected before and after the press, so no change is expected of it.
    for (int index : {0, 2}) {
        const auto* told = recorder.last(QAccessible::StateChanged, strip.tabButtons().at(index));
        ASSERT_NE(told, nullptr) << index;
        EXPECT_TRUE(told->changed.selected) << index;
    }
}
