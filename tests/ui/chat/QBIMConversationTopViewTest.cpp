#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "foundation/QBBoundedName.h"
#include "foundation/QBLocalization.h"
#include "support/QBAccessibleTree.h"
#include "support/QBEveryFontAndLanguage.h"
#include "support/QBTestSupport.h"
#include "ui/chat/QBIMConversationTopView.h"
#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBBaseWindow.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/kit/QBWindowButton.h"
#include "ui/kit/QBWindowButtonLayout.h"

namespace {

// The bar alone in a window of its own, at a width pages give it.
std::unique_ptr<QBIMConversationTopView> shownBar(int width = 600) {
    auto bar = std::make_unique<QBIMConversationTopView>();
    bar->resize(width, QBIMConversationTopView::kHeight);
    bar->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
    return bar;
}

}  // namespace

TEST(QBIMConversationTopViewTest, StartsAsAnUntitledBarWithItsBackButtonAndALineBelow) {
    auto bar = shownBar();
    EXPECT_EQ(bar->height(), QBIMConversationTopView::kHeight);
    EXPECT_TRUE(bar->title().isEmpty());
    EXPECT_EQ(bar->titleLabel()->width(), QBIMConversationTopView::kInitialTitleWidth);
    EXPECT_EQ(bar->titleLabel()->fontSize(), QBIMConversationTopView::kTitleFontSize);
    EXPECT_TRUE(bar->backBtn()->isVisible());
    EXPECT_EQ(bar->backBtn()->geometry(), QRect(10, 10, 56, 28));
    EXPECT_EQ(bar->backBtn()->text(), QBLocalized(QStringLiteral("PublicNotice")));
    EXPECT_FALSE(bar->statusImageView()->isVisible());
    EXPECT_TRUE(QBViewExtension::hasBottomLine(bar.get()));
}

TEST(QBIMConversationTopViewTest, TitlesStayCentredWithTheIconsBesideThem) {
    auto bar = shownBar();
    const QString cases[] = {QStringLiteral("设置"), QStringLiteral("File sync log"),
                             QStringLiteral("张三（zhang.san@acme.com）")};
    for (const QString& title : cases) {
        SCOPED_TRACE(title.toStdString());
        bar->setTitle(title);
        const QRect label = bar->titleLabel()->geometry();
        EXPECT_EQ(bar->title(), title);
        EXPECT_EQ(bar->titleLabel()->displayedText(), title);  // nothing cut
        EXPECT_LE(std::abs(label.center().x() - bar->width() / 2), 1);
        EXPECT_LE(std::abs(label.center().y() - bar->height() / 2), 1);
        EXPECT_EQ(bar->statusImageView()->geometry().right() + 1 + 5, label.left());
        EXPECT_EQ(bar->dropdownImageView()->geometry().left(), label.right() + 1 + 5);
    }
    // A title wider than the bar keeps to what the back button and the icons leave of it.
    const int taken = QBIMConversationTopView::kBackLeft + QBIMConversationTopView::kBackWidth +
                      2 * (QBIMConversationTopView::kIconGap + QBIMConversationTopView::kIconSize);
    bar->setTitle(QString(200, QChar(u'长')));
    EXPECT_EQ(bar->titleLabel()->geometry().width(), bar->width() - taken);
    EXPECT_FALSE(bar->titleLabel()->geometry().intersects(bar->backBtn()->geometry()));
    bar->resize(300, QBIMConversationTopView::kHeight);
    EXPECT_EQ(bar->titleLabel()->geometry().width(), 300 - taken);
    // Without the back button the title has the whole bar but the icons.
    bar->backBtn()->hide();
    EXPECT_EQ(bar->titleLabel()->geometry().width(),
              300 - 2 * (QBIMConversationTopView::kIconGap + QBIMConversationTopView::kIconSize));
}

// A chat's bar at the top right of a window under its own minimize, maximize and close buttons
// (the sidebar folded): a name of thousands of marks or an override is drawn clear of them.
TEST(QBIMConversationTopViewTest, ALongNameKeepsClearOfTheWindowsButtons) {
    const QString hostile[] = {
        QString(30'000, QChar(0x0301)),
        QStringLiteral("Ops") + QString(10'000, QChar(0x0301)),
        QStringLiteral("Quarterly planning for the whole department of ") + QString(300, u'x'),
        QStringLiteral("invoice\u202Egnp.exe 张三的群 ") + QString(200, QChar(u'长')),
    };
    for (const char* layout : {":minimize,maximize,close", "close,minimize,maximize:"}) {
        SCOPED_TRACE(layout);
        QBBaseWindow window;
        window.setButtonLayout(*QBWindowButtonLayout::parse(QString::fromLatin1(layout)));
        window.resize(560, 320);
        auto* contents = new QBBaseView();
        auto* bar = new QBIMConversationTopView(contents);
        bar->backBtn()->hide();
        window.setContentView(contents);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        bar->setGeometry(0, 0, contents->width(), QBIMConversationTopView::kHeight);
        for (const QString& title : hostile) {
            bar->setTitle(title);
            const QRect label(bar->titleLabel()->mapTo(&window, QPoint(0, 0)),
                              bar->titleLabel()->size());
            EXPECT_TRUE(QRect(bar->mapTo(&window, QPoint(0, 0)), bar->size()).contains(label));
            for (QBWindowButton* button :
                 {window.closeButton(), window.minimizeButton(), window.maximizeButton()}) {
                ASSERT_TRUE(button->isVisible());
                EXPECT_FALSE(label.intersects(button->geometry()));
            }
            // The shown name reads as it was given, without its override.
            EXPECT_FALSE(bar->titleLabel()->shownText().contains(QChar(0x202E)));
        }
        QBTest::saveSnapshot(&window, QStringLiteral("chat-title-beside-window-buttons-%1")
                                          .arg(QString::fromLatin1(layout).startsWith(u':')
                                                   ? QStringLiteral("right")
                                                   : QStringLiteral("left")));
    }
}

TEST(QBIMConversationTopViewTest, BackButtonRunsTheBackHandlerWhenOneIsSet) {
    auto bar = shownBar();
    bar->backBtn()->click();  // no handler: nothing happens
    int backs = 0;
    bar->setBack([&backs] { ++backs; });
    QTest::mouseClick(bar->backBtn(), Qt::LeftButton);
    EXPECT_EQ(backs, 1);
    bar->backBtn()->hide();
    EXPECT_FALSE(bar->backBtn()->isVisible());
    bar->backBtn()->show();
    EXPECT_TRUE(bar->backBtn()->isVisible());
    bar->setTitle(QStringLiteral("公告详情"));
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(bar.get()));
    QBTest::saveSnapshot(bar.get(), QStringLiteral("top-bar"));
}

// With the platform's font and with a CJK one, in both languages: the title's label is as high as
// its font's line, so descenders ("gjpqy") and tall CJK glyphs stay whole, and it stays centred.
TEST(QBIMConversationTopViewTest, TheTitleKeepsItsWholeLineInEveryFont) {
    QBTest::inEveryFontAndLanguage([&](const QBTest::FontAndLanguage& run) {
        auto bar = shownBar();
        bar->setTitle(QStringLiteral("Jiggly group 张三的群（zhang.san@acme.com）"));
        const QBLabel* title = bar->titleLabel();
        EXPECT_GE(title->height(), QFontMetrics(title->font()).height());
        EXPECT_LE(std::abs(title->geometry().center().y() - bar->height() / 2), 1);
        EXPECT_TRUE(bar->rect().contains(title->geometry()));
        QBTest::saveSnapshot(bar.get(), QStringLiteral("chat-title-%1").arg(run.name()));
    });
}
