// A conversation row's last message shows emoji as the chat shows them: as pictures, not as
// their "[joy]" tokens; unknown bracketed names and what the width cuts off stay as text.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QTest>

#include "support/QBEveryFontAndLanguage.h"
#include "support/QBTestSupport.h"
#include "ui/chat/QBChatListCellView.h"
#include "ui/chat/QBChatListCellViewItem.h"
#include "ui/kit/QBLabel.h"

namespace {

// Pixels of strong colour in the label as the row draws it: an emoji picture has many, text in
// the list's grey none.
int colouredPixels(QBChatListCellView& cell) {
    const QImage image = cell.grab(cell.subTitleLabel()->geometry()).toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.hsvSaturation() > 120 && colour.value() > 120) {
                ++count;
            }
        }
    }
    return count;
}

TEST(QBChatListCellViewTest, TheLastMessageShowsEmojiAsPictures) {
    const struct {
        const char* what;
        QString text;
        bool pictures;
    } cases[] = {
        {"one emoji after text", QStringLiteral("Great news [joy]"), true},
        {"emoji only", QStringLiteral("[joy][thumbsup]"), true},
        {"not on the emoji list", QStringLiteral("see [section2] and [xyz]"), false},
        {"plain text", QStringLiteral("See you tomorrow"), false},
        {"emoji beyond the width", QString(200, QLatin1Char('x')) + QStringLiteral("[joy]"), false},
    };
    QBTest::inEveryFontAndLanguage([&](const QBTest::FontAndLanguage& run) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            QBChatListCellView cell;
            QBChatListCellViewItem item;
            item.title = QStringLiteral("Bob Lee");
            item.subTitle = c.text;
            item.time = QDateTime::currentDateTime();
            cell.setupWithModel(item);
            cell.resize(250, 60);
            cell.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&cell));
            EXPECT_EQ(colouredPixels(cell) > 20, c.pictures) << colouredPixels(cell);
            // The whole text stays the row's for a screen reader.
            EXPECT_EQ(cell.subTitleLabel()->text(), c.text);
            QBTest::saveSnapshot(&cell, QStringLiteral("chat-list-row-emoji-%1-%2")
                                            .arg(run.name())
                                            .arg(QString::fromUtf8(c.what).replace(' ', '-')));
        }
    });
}

}  // namespace
