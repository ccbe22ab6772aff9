/*
 * Reads the tab bar the way a screen reader does, through QAccessible interfaces. The first test
 * selects another tab and then looks at both the states of the buttons and the events the recorder
 * caught; the second gives a tab an unread count and reads the badge's role and name. Both build
 * their tabs from plain grey images, since only titles and states matter here.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPixmap>

#include "foundation/QBLocalization.h"
#include "support/QBAccessibleEventRecorder.h"
#include "support/QBTestSupport.h"
#include "ui/shell/QBTabBarBadgeView.h"
#include "ui/shell/QBTabBarButton.h"
#include "ui/shell/QBTabBarItemContainerView.h"
#include "ui/shell/QBTabBarView.h"

namespace {

QBTabBarButtonItem tabItem(const char* title) {
    QPixmap image(QBTabBarButtonItem::kImageSize, QBTabBarButtonItem::kImageSize);
    image.fill(Qt::gray);
    QBTabBarButtonItem item(image, image);
    item.setTitle(QString::fromLatin1(title));
    return item;
}

}  // namespace

// The tab bar's tabs are page tabs and the one shown is selected; a screen reader is told
// when another one becomes the current tab.
TEST(QBTabBarAccessibleTest, TheCurrentTabReadsAsTheSelectedPageTab) {
    QBTest::QBAccessibleEventRecorder recorder;
    QBTabBarView bar;
    bar.resize(70, 500);
    bar.setupTabBarItems({tabItem("Chats"), tabItem("Contacts"), tabItem("Disk")});
    bar.selectIndex(0);
    bar.show();
    const auto node = [&](int index) {
        return QAccessible::queryAccessibleInterface(bar.tabBarButtons().at(index));
    };
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(node(index)->role(), QAccessible::PageTab) << index;
        EXPECT_TRUE(node(index)->state().selectable) << index;
        EXPECT_EQ(node(index)->state().selected, index == 0) << index;
    }
    EXPECT_EQ(node(1)->text(QAccessible::Name), QStringLiteral("Contacts"));

    // Drops the events of the setup, so whatever is found below was sent by selectIndex(1) and not
    // by the first selection.
    recorder.clear();
    bar.selectIndex(1);
    EXPECT_FALSE(node(0)->state().selected);
    EXPECT_TRUE(node(1)->state().selected);
    // The tab that loses the selection has to report as well as the one that gains it. The changed
    // flags say which state changed, not its new value, so selected is expected to be true for
    // both.
    for (int index : {0, 1}) {
        const auto* told = recorder.last(QAccessible::StateChanged, bar.tabBarButtons().at(index));
        ASSERT_NE(told, nullptr) << index;
        EXPECT_TRUE(told->changed.selected) << index;
    }
    EXPECT_EQ(recorder.last(QAccessible::StateChanged, bar.tabBarButtons().at(2)), nullptr);
}

// A count badge reads as text saying how many are unread, in either language; an empty one
// says nothing.
TEST(QBTabBarAccessibleTest, ABadgeReadsAsItsUnreadCount) {
    struct Case {
        const char* language;
        qint64 count;
        const char* name;
    };
    const Case cases[] = {
        {"en", 3, "3 unread"},
        {"en", 250, "99+ unread"},
        {"zh_CN", 3, "3 条未读"},
        {"en", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        SCOPED_TRACE(c.count);
        // The language is shared by the whole process, so it is set before the bar is built and
        // put back to English after the loop for the tests that follow.
        QBLocalization::shared().setLanguage(QString::fromLatin1(c.language));
        QBTabBarView bar;
        bar.setupTabBarItems({tabItem("Chats")});
        bar.setupIndex(0, c.count);
        QAccessibleInterface* badge =
            QAccessible::queryAccessibleInterface(bar.tabBarItemContainerViews().at(0)->badge());
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->role(), QAccessible::StaticText);
        EXPECT_EQ(badge->text(QAccessible::Name), QString::fromUtf8(c.name));
    }
    QBLocalization::shared().setLanguage(QStringLiteral("en"));
}
