/*
 * Checks how the text of a message becomes a laid-out row: emoji tokens turn into images,
 * addresses into links, and the measured size has to match the pixels painted. Some tests call the
 * emoji and link steps directly; the others send a message through the shared layout manager and
 * examine the attributed text and frames of the model it returns. An image takes up one U+FFFC
 * character in the text, and a separate entry records its position, so any step that removes
 * characters must keep the two in agreement. Painting goes to an off-screen image, which needs no
 * window.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <cmath>

#include "foundation/QBBoundedText.h"
#include "model/im/QBIMTextModel.h"
#include "support/QBMessageRowsHarness.h"
#include "ui/cells/QBIMConversationNoticeCellViewLayoutModel.h"
#include "ui/cells/QBIMConversationTextCellViewLayoutModel.h"
#include "ui/cells/QBIMLayoutManager.h"
#include "ui/cells/QBIMTextLayout.h"
#include "ui/cells/QBIMUtility.h"

namespace {

using TextModel = QBIMConversationTextCellViewLayoutModel;

// The text row of a message of that content, laid out at the width.
std::shared_ptr<TextModel> textRow(const QString& content, double width = 400) {
    auto message = std::make_shared<QBIMTextModel>();
    message->setType(QBIMMessageType::Text);
    message->setContent(content);
    // Null when the manager returns a model of another kind, so callers assert the result before
    // using it.
    return std::dynamic_pointer_cast<TextModel>(
        QBIMLayoutManager::sharedManager().generateCellViewLayoutModelForMessage(*message, width));
}

// Keeps the order of the link list, so comparing the result checks the order of the links as well
// as their addresses.
QStringList linkUrls(const QBIMAttributedText& text) {
    QStringList urls;
    for (const auto& link : text.links) {
        urls.append(link.url);
    }
    return urls;
}

// The rectangle of every pixel the text paints, in an image well taller than the text.
QRect paintedRect(const QBIMAttributedText& text, double width, const QSize& canvas) {
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    // A new image holds undefined pixels; clearing it makes any alpha above zero count as painted.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        auto document = QBIMTextLayout::document(text, width);
        QBIMTextLayout::paint(&painter, *document, QPointF(0, 0), Qt::black);
    }
    QRect painted;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) > 0) {
                // Uniting with a null rectangle yields the other one, so the first painted pixel
                // sets the bounds, and text that paints nothing leaves the result empty.
                painted |= QRect(x, y, 1, 1);
            }
        }
    }
    return painted;
}

// Stands for any known token: which one comes first depends on the dictionary, so tests must not
// rely on its name. It is empty if the dictionary is, which callers rule out first.
QString firstToken() {
    const auto& dict = QBIMUtility::quillBoxEmojiDict();
    return dict.isEmpty() ? QString() : dict.keys().first();
}

}  // namespace

TEST(QBIMTextLayoutTest, TheEmojiListHasItsSeventySixImages) {
    const auto& dict = QBIMUtility::quillBoxEmojiDict();
    // Asserted before the loop, which would pass without checking anything on an empty dictionary.
    ASSERT_EQ(dict.size(), 76);
    for (auto it = dict.begin(); it != dict.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        // Each key has to be recognised as exactly one token, or typing it would never lead to its
        // image, which the next check loads.
        EXPECT_EQ(QBIMUtility::fetchEmojiResultWithText(it.key()).size(), 1);
        EXPECT_FALSE(QBIMUtility::emojiPixmap(it.value()).isNull());
    }
}

TEST(QBIMTextLayoutTest, KnownTokensBecomeImagesAndEverythingElseStaysText) {
    const QString token = firstToken();
    ASSERT_FALSE(token.isEmpty());
    struct Case {
        QString text;
        int images;
        QString plain;  // with U+FFFC for each image
    };
    const QString object(QBIMAttributedText::kAttachmentCharacter);
    // A bracketed word that is not in the dictionary stays as typed, and a stray "[" does not
    // swallow the token after it. A typed U+FFFC turns into U+FFFD, so that in the result this
    // character stands for real images only.
    const Case cases[] = {
        {token + token, 2, object + object},
        {QStringLiteral("a") + token + QStringLiteral("b"), 1, QStringLiteral("a") + object + "b"},
        {QStringLiteral("[nosuchemoji]"), 0, QStringLiteral("[nosuchemoji]")},
        {QStringLiteral("[two words]"), 0, QStringLiteral("[two words]")},
        {QStringLiteral("[") + token, 1, QStringLiteral("[") + object},
        {QStringLiteral("typed \uFFFC object"), 0, QStringLiteral("typed \uFFFD object")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto text = QBIMUtility::attributedTextWithEmoji(c.text, QFont(), Qt::black, 5);
        EXPECT_EQ(text.emoji.size(), c.images);
        EXPECT_EQ(text.text, c.plain);
        // Counts known tokens only, so it agrees with the number of images: "[nosuchemoji]" gives
        // 0.
        EXPECT_EQ(QBIMUtility::fetchAllEmojiNamesWithText(c.text).size(), c.images);
        for (const auto& emoji : text.emoji) {
            EXPECT_EQ(emoji.token, token);
            EXPECT_EQ(text.text.at(emoji.position), QBIMAttributedText::kAttachmentCharacter);
        }
    }
    // Two of the four: the empty brackets and the pair with a space inside do not have the shape
    // of a token.
    EXPECT_EQ(QBIMUtility::fetchEmojiResultWithText(QStringLiteral("[微笑] [a1] [] [b c]")).size(),
              2);
}

TEST(QBIMTextLayoutTest, OnlyWebAndMailAddressesBecomeLinks) {
    const QString object(QBIMAttributedText::kAttachmentCharacter);
    struct Case {
        QString text;
        QStringList urls;
    };
    const Case cases[] = {
        {QStringLiteral("see https://example.com/a?b=1."),
         {QStringLiteral("https://example.com/a?b=1")}},
        {QStringLiteral("http://x.org"), {QStringLiteral("http://x.org")}},
        {object + QStringLiteral("https://after.image.net"),
         {QStringLiteral("https://after.image.net")}},
        {QStringLiteral("看https://example.cn/路径，好吗"),
         {QStringLiteral("https://example.cn/")}},
        {QStringLiteral("www.example.net, then"), {QStringLiteral("http://www.example.net")}},
        {QStringLiteral("write to carol@example.org!"),
         {QStringLiteral("mailto:carol@example.org")}},
        {QStringLiteral("mailto:dave@example.org"), {QStringLiteral("mailto:dave@example.org")}},
        {QStringLiteral("(https://example.com/wiki)"),
         {QStringLiteral("https://example.com/wiki")}},
        {QStringLiteral("javascript:alert(1)"), {}},
        {QStringLiteral("file:///etc/passwd"), {}},
        {QStringLiteral("data:text/html,hi"), {}},
        {QStringLiteral("ftp://example.com/x"), {}},
        {QStringLiteral("quillbox://open"), {}},
        {QStringLiteral("https://"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Filled in directly, without the emoji step, which would have replaced the object
        // character in the third case.
        QBIMAttributedText text;
        text.text = c.text;
        EXPECT_EQ(linkUrls(TextModel::linkRecognize(text)), c.urls);
    }
}

// Follows whole messages through the layout manager. If the text has a link, the invisible
// direction and zero-width characters are dropped from all of it, even outside the link, as with
// the override after "see ". If it has none, they stay, and an override left open gets a closing
// U+202C at the end, so that it cannot reach past the text.
TEST(QBIMTextLayoutTest, DirectionControlsCannotDisguiseWhereALinkGoes) {
    const QString token = firstToken();
    ASSERT_FALSE(token.isEmpty());
    const QString object(QBIMAttributedText::kAttachmentCharacter);
    const QChar rlo(0x202E);  // right-to-left override
    // Pop directional formatting: ends an override.
    const QChar pdf(0x202C);
    const QChar rli(0x2067);  // right-to-left isolate
    // Pop directional isolate: ends an isolate.
    const QChar pdi(0x2069);
    // Right-to-left mark, invisible like the zero-width space below; either could split an address
    // without showing.
    const QChar rlm(0x200F);
    const QChar zwsp(0x200B);
    struct Case {
        const char* name;
        QString content;
        QString shown;  // with U+FFFC for each image
        QStringList urls;
    };
    const Case cases[] = {
        {"an override inside a web address",
         QStringLiteral("https://example.com/") + rlo + QStringLiteral("fdp.exe"),
         QStringLiteral("https://example.com/fdp.exe"),
         {QStringLiteral("https://example.com/fdp.exe")}},
        {"an override before a web address",
         QStringLiteral("see ") + rlo + QStringLiteral("https://evil.example/moc.elgoog//:sptth"),
         QStringLiteral("see https://evil.example/moc.elgoog//:sptth"),
         {QStringLiteral("https://evil.example/moc.elgoog//:sptth")}},
        {"an override before a mail address",
         rlo + QStringLiteral("moc.elgoog@evil.example") + pdf,
         QStringLiteral("moc.elgoog@evil.example"),
         {QStringLiteral("mailto:moc.elgoog@evil.example")}},
        {"an isolate around a link, then an image",
         rli + QStringLiteral("www.example.net") + pdi + QStringLiteral(" ") + token,
         QStringLiteral("www.example.net ") + object,
         {QStringLiteral("http://www.example.net")}},
        {"marks and zero-width spaces inside an address",
         QStringLiteral("go https://exa") + zwsp + QStringLiteral("mple.org/a") + rlm +
             QStringLiteral("b now"),
         QStringLiteral("go https://example.org/ab now"),
         {QStringLiteral("https://example.org/ab")}},
        {"two links with an image between",
         QStringLiteral("http://a.example/") + rlo + QStringLiteral("x ") + token +
             QStringLiteral(" http://b.example/") + pdi,
         QStringLiteral("http://a.example/x ") + object + QStringLiteral(" http://b.example/"),
         {QStringLiteral("http://a.example/x"), QStringLiteral("http://b.example/")}},
        {"no link: the text keeps its override, closed where the text ends",
         QStringLiteral("plain ") + rlo + QStringLiteral("txet"),
         QStringLiteral("plain ") + rlo + QStringLiteral("txet") + pdf,
         {}},
        {"no link: an override closed by the text itself stays as written",
         QStringLiteral("plain ") + rlo + QStringLiteral("txet") + pdf + QStringLiteral(" end"),
         QStringLiteral("plain ") + rlo + QStringLiteral("txet") + pdf + QStringLiteral(" end"),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = textRow(c.content);
        ASSERT_TRUE(model);
        const QBIMAttributedText& text = model->attributedString();
        EXPECT_EQ(text.text, c.shown);
        QStringList urls;
        for (const auto& link : text.links) {
            urls.append(link.url);
            // What the link reads is where it goes.
            EXPECT_TRUE(link.url.endsWith(text.text.mid(link.start, link.length)))
                << link.url.toStdString();
        }
        EXPECT_EQ(urls, c.urls);
        for (const auto& emoji : text.emoji) {
            // Dropping characters moves the images after them. In the isolate case the image would
            // be at index 18 with both controls kept, and is at 16 without them.
            EXPECT_EQ(text.text.at(emoji.position), QBIMAttributedText::kAttachmentCharacter);
        }
        // The row is measured as it is shown.
        EXPECT_EQ(QBIMTextLayout::measure(text, model->layoutWidth()).height(),
                  model->textViewFrame().height());
    }
}

// Of a text too long for a row, only the start is shown: an address that runs into the cut
// could go on somewhere the person cannot see, so it is no link; one wholly before it is.
TEST(QBIMTextLayoutTest, AnAddressRunningIntoTheCutIsNoLink) {
    // The paddings below are worked out from this limit, so the cases keep hitting the cut exactly
    // if the limit changes.
    const qsizetype shown = QBBoundedText::kMaxCharacters;
    const QString url = QStringLiteral("https://example.com/");
    const QString mail = QStringLiteral("carol@example.org");
    struct Case {
        const char* name;
        QString content;
        QStringList urls;
    };
    // The web address has 20 characters. In the path case the padding, a space and the address
    // fill all but 4 characters of the limit, so "path" is the last thing shown. In the case
    // ending at the cut they fill it exactly and "more" is lost, so the address may go on and is
    // no link. The last case has the same padding with nothing after the address: the text is
    // whole, and the link stays.
    const Case cases[] = {
        {"a 100 KB address", QStringLiteral("see ") + url + QString(100'000, u'a'), {}},
        {"an address cut in its path",
         QString(shown - url.size() - 5, u'x') + QStringLiteral(" ") + url +
             QStringLiteral("path/more"),
         {}},
        // Cut after "carol@example.or": still the shape of an address, but not this one.
        {"a mail address cut in its domain",
         QString(shown - mail.size(), u'x') + QStringLiteral(" ") + mail + QStringLiteral(" hi"),
         {}},
        {"an address ending at the cut",
         QString(shown - url.size() - 1, u'x') + QStringLiteral(" ") + url + QStringLiteral("more"),
         {}},
        {"an address before the cut", url + QStringLiteral(" ") + QString(100'000, u'x'), {url}},
        {"an address just within a text that is not cut",
         QString(shown - url.size() - 1, u'x') + QStringLiteral(" ") + url,
         {url}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = textRow(c.content);
        ASSERT_TRUE(model);
        EXPECT_EQ(linkUrls(model->attributedString()), c.urls);
    }
}

TEST(QBIMTextLayoutTest, TheMeasuredHeightIsTheHeightTheTextPaints) {
    QBMessageRowsHarness harness;
    const QString token = firstToken();
    // The last text ends in a line break, which must not add an empty line to the frame; the lower
    // bound on the painted height below would catch it.
    const QStringList texts{
        QStringLiteral("Hi"),
        QStringLiteral("A longer message that wraps over several lines at the narrower widths, "
                       "with a word that is far too long to fit: "
                       "Donaudampfschifffahrtsgesellschaftskapitänswitwe."),
        QStringLiteral("明天上午十点在三楼会议室开会，请大家提前准备好本季度的工作总结。"),
        token + token + token,
        QStringLiteral("Mixed ") + token + QStringLiteral(" https://example.com/x ") + token +
            QStringLiteral(" 中文 and English"),
        QStringLiteral("Line one\n\nLine three\n"),
    };
    // Each text is laid out at every width, both as received and as one's own message, since the
    // checks must hold for either side of the chat.
    for (const double width : {120.0, 260.0, 480.0, 900.0}) {
        for (const QString& content : texts) {
            for (const bool own : {false, true}) {
                SCOPED_TRACE(
                    QStringLiteral("%1 at %2").arg(content.left(20)).arg(width).toStdString());
                auto message = std::make_shared<QBIMTextModel>();
                message->setType(QBIMMessageType::Text);
                message->setContent(content);
                message->setIsSender(own);
                auto model = std::dynamic_pointer_cast<TextModel>(
                    QBIMLayoutManager::sharedManager().generateCellViewLayoutModelForMessage(
                        *message, width));
                ASSERT_TRUE(model);
                const QRectF frame = model->textViewFrame();
                // The image is 50 pixels wider than the row and 80 taller than the frame, so text
                // running over the frame is painted and noticed instead of being clipped away.
                const QRect painted = paintedRect(
                    model->attributedString(), model->layoutWidth(),
                    QSize(static_cast<int>(width) + 50, static_cast<int>(frame.height()) + 80));
                ASSERT_FALSE(painted.isEmpty());
                // Nothing is painted outside the measured frame...
                EXPECT_LE(painted.bottom(), frame.height());
                EXPECT_LE(painted.right(), frame.width());
                // ...and the frame has no line to spare: below the last glyphs lie only the
                // descent, the line spacing and rounding.
                const double slack = QFontMetricsF(TextModel::templateFont()).descent() +
                                     TextModel::kLineSpacing + 3;
                // The slack is less than a full line, so a frame with one line too many fails
                // here.
                EXPECT_GE(painted.bottom(), frame.height() - slack);
                // Colour and links do not change the size the bubble was given.
                const double measured =
                    QBIMTextLayout::measure(model->attributedString(), model->layoutWidth())
                        .height();
                // Text lower than 25 is given 25, then 16 is added and the sum rounded up: a
                // measured 18 gives 41, and 60.4 gives 77.
                EXPECT_EQ(model->bubbleHeight(), std::ceil(16 + std::max(measured, 25.0)));
            }
        }
    }
}

TEST(QBIMTextLayoutTest, AnEmptyTextMeasuresNothingAndAOneLinerStillGetsTheMinimumBubble) {
    QBIMAttributedText empty;
    // Not even the height of one blank line.
    EXPECT_EQ(QBIMTextLayout::measure(empty, 300), QSizeF(0, 0));
    auto message = std::make_shared<QBIMTextModel>();
    message->setIsSender(true);
    auto model = std::dynamic_pointer_cast<TextModel>(
        QBIMLayoutManager::sharedManager().generateCellViewLayoutModelForMessage(*message, 300));
    ASSERT_TRUE(model);
    // Without content the frame is null, yet the bubble keeps its minimum height of 41.
    EXPECT_EQ(model->textViewFrame(), QRectF());
    EXPECT_EQ(model->bubbleHeight(), 16 + 25);
    message->setContent(QStringLiteral("ok"));
    // Generated again, because the first model was laid out while the message had no content.
    model = std::dynamic_pointer_cast<TextModel>(
        QBIMLayoutManager::sharedManager().generateCellViewLayoutModelForMessage(*message, 300));
    // One line is lower than 25, so the minimum still decides and the bubble is as high as the
    // empty one.
    EXPECT_LT(model->textViewFrame().height(), 25);
    EXPECT_EQ(model->bubbleHeight(), 16 + 25);
}
