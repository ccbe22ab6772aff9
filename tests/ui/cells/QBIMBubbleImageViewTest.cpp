// The image bubble's content view: clicks, its context menu, copying, and where it draws.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>

#include <memory>

#include "QBCellsTestSupport.h"
#include "foundation/QBLocalization.h"
#include "model/im/QBIMImageModel.h"
#include "ui/cells/QBIMBubbleImageView.h"

namespace {

QImage filled(const QSize& size, const QColor& colour) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

QStringList actionTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions()) {
        texts.append(action->text());
    }
    return texts;
}

// Compares displayed text, so the key goes through the same localisation that the menu entries are
// checked against, whatever language is active. Gives null when no entry matches; the tests below
// call trigger() straight on the result and so rely on the entry being there.
QAction* actionNamed(QMenu* menu, const char* key) {
    for (QAction* action : menu->actions()) {
        if (action->text() == QBLocalized(QString::fromLatin1(key))) {
            return action;
        }
    }
    return nullptr;
}

class QBIMBubbleImageViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture keeps only a plain pointer to the view and owns the backdrop built around
        // it. The 160 by 120 passed here is the area that the rectangles in the drawing test are
        // worked out from.
        m_view = new QBIMBubbleImageView();
        m_backdrop = QBCellsTest::chatBackdrop(m_view, QSize(160, 120));
        m_view->setMessage(m_message);
    }

    std::shared_ptr<QBIMImageModel> m_message = std::make_shared<QBIMImageModel>();
    QBIMBubbleImageView* m_view = nullptr;
    std::unique_ptr<QWidget> m_backdrop;
};

}  // namespace

TEST_F(QBIMBubbleImageViewTest, ADoubleClickOpensOnceAndASingleClickDoesNothing) {
    int opened = 0;
    m_view->setDoubleClickBlock([&] { ++opened; });
    QTest::mouseClick(m_view, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(opened, 0);
    // Qt's simulated double click also sends ordinary presses and releases. A count of exactly one
    // shows that those do not open the picture a second time.
    QTest::mouseDClick(m_view, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(opened, 1);
    // Another button's double click is no request to open.
    QTest::mouseDClick(m_view, Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_EQ(opened, 1);
    // Without a block a double click is harmless.
    m_view->setDoubleClickBlock({});
    QTest::mouseDClick(m_view, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(m_view->accessibleName(), QBLocalized(QStringLiteral("Image")));
}

TEST_F(QBIMBubbleImageViewTest, TheMenuOffersQuoteAndSelectOnlyInTheChatItself) {
    struct Case {
        const char* name;
        bool mergePreview;
        bool select;
        QStringList keys;
    };
    const QStringList all = {QStringLiteral("Copy"), QStringLiteral("PM_IMChat_MessageQuote"),
                             QStringLiteral("PM_IMChat_MessageSelect")};
    const Case cases[] = {
        {"in the chat", false, false, all},
        {"multi-select mode", false, true, {QStringLiteral("Copy")}},
        {"merged-history preview", true, false, {QStringLiteral("Copy")}},
        {"both", true, true, {QStringLiteral("Copy")}},
    };
    // One's own fresh, sent picture: still no recall.
    m_message->setIsSender(true);
    m_message->setState(0);
    // Both flags are set before the menu is built, and each case builds its own. Either flag alone
    // is enough to leave just Copy.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_view->setIsMergePreview(c.mergePreview);
        m_view->setIsSelect(c.select);
        std::unique_ptr<QMenu> menu(m_view->makeContextMenu());
        QStringList expected;
        for (const QString& key : c.keys) {
            expected.append(QBLocalized(key));
        }
        EXPECT_EQ(actionTexts(menu.get()), expected);
    }
}

TEST_F(QBIMBubbleImageViewTest, QuoteAndSelectRunTheirBlocks) {
    int quoted = 0;
    int selected = 0;
    m_view->setQuoteBlock([&](const auto&) { ++quoted; });
    m_view->setSelectBlock([&](const auto&) { ++selected; });
    std::unique_ptr<QMenu> menu(m_view->makeContextMenu());
    actionNamed(menu.get(), "PM_IMChat_MessageQuote")->trigger();
    EXPECT_EQ(quoted, 1);
    EXPECT_EQ(selected, 0);
    actionNamed(menu.get(), "PM_IMChat_MessageSelect")->trigger();
    EXPECT_EQ(selected, 1);
}

TEST_F(QBIMBubbleImageViewTest, CopyPutsThePictureOnTheClipboardAndNothingWithoutOne) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The clipboard is shared by the whole process, so a known text is put there first. Finding it
    // unchanged proves that copying without a picture neither clears nor overwrites it.
    clipboard->setText(QStringLiteral("before"));
    std::unique_ptr<QMenu> menu(m_view->makeContextMenu());
    actionNamed(menu.get(), "Copy")->trigger();
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));

    const QImage picture = filled(QSize(30, 20), QColor(200, 30, 40));
    m_view->setImage(picture);
    // This is still the menu built before the view had a picture, so Copy must fetch the picture
    // when triggered, not when the menu is made.
    actionNamed(menu.get(), "Copy")->trigger();
    const QImage copied = clipboard->image();
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(copied.size(), picture.size());
    EXPECT_EQ(copied.pixelColor(5, 5), QColor(200, 30, 40));
}

TEST_F(QBIMBubbleImageViewTest, ThePictureIsScaledDownToFitNeverUpAndCentred) {
    struct Case {
        const char* name;
        QSize image;
        QSizeF pictureSize;
        QRectF drawn;
    };
    // The smaller of the two ratios decides. For 640 by 240 they are 160/640 = 0.25 and 120/240 =
    // 0.5, giving 160 by 60 with (120 - 60) / 2 = 30 above. A stated picture size replaces the
    // image's own in this sum: 800 by 600 shrinks to the full 160 by 120 although the thumbnail
    // has just 40 by 30 pixels.
    const Case cases[] = {
        {"larger: fits the width", {640, 240}, {}, {0, 30, 160, 60}},
        {"larger: fits the height", {300, 600}, {}, {50, 0, 60, 120}},
        {"smaller: own size, centred", {40, 30}, {}, {60, 45, 40, 30}},
        {"a thumbnail of a large picture fills its place", {40, 30}, {800, 600}, {0, 0, 160, 120}},
        {"a thumbnail of a small picture grows to that size only",
         {40, 30},
         {80, 60},
         {40, 30, 80, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, even to an empty size, because one view serves them all and an
        // earlier case's size would otherwise distort the next.
        m_view->setPictureSize(c.pictureSize);
        m_view->setImage(filled(c.image, Qt::darkCyan));
        EXPECT_EQ(m_view->imageRect(), c.drawn);
    }
    // The last case's 80 by 60 picture size is still set here. Without an image there must be no
    // rectangle all the same.
    m_view->setImage(QImage());
    EXPECT_TRUE(m_view->imageRect().isEmpty());
}
