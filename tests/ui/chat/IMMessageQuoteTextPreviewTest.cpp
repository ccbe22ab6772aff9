// The quoted-text popover: sized to the measured text within 350 x 300 points plus its margins,
// the text wrapped and never cut to fit (a peer's very long text only to its bounded start),
// scrolled when longer, plain, named for screen readers, light
// in both desktop palettes, and deleted once a popover made for one click closes.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>
#include <memory>

#include "QBQuotePreviewTestSupport.h"
#include "foundation/QBBoundedText.h"
#include "foundation/QBLocalization.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/chat/IMMessageQuoteTextPreview.h"
#include "ui/chat/QBIMQuoteTextPreviewVC.h"
#include "ui/kit/QBIMBubbleStyle.h"
#include "ui/kit/QBTextView.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"

namespace {

using TextPopover = IMMessageQuoteTextPreview;

// The margin counts twice, once for each side. With 10 a side this is 20, so 350 of text becomes
// 370 across and 300 becomes 320 down.
constexpr int kMargins = 2 * QBIMQuoteTextPreviewVC::kMargin;
constexpr int kMaxContentWidth = TextPopover::kMaxTextWidth + kMargins;    // 370
constexpr int kMaxContentHeight = TextPopover::kMaxTextHeight + kMargins;  // 320

QString repeated(const QString& piece, int times) {
    QStringList pieces;
    for (int i = 0; i < times; ++i) {
        pieces << piece;
    }
    return pieces.join(QString());
}

const QString kOneWord = QStringLiteral("Agreed");
// 38 characters repeated 80 times make 3040, far more than fits in 350 x 300, so this text reaches
// both limits and scrolls.
const QString kManyWords = repeated(QStringLiteral("the quarterly figures look fine to me "), 80);
// These 26 characters contain no spaces, so any wrapping has to happen between the characters
// themselves. Tests use the first 8 for a single line and three copies, 78 characters, for a few
// lines.
const QString kCjkShort = QStringLiteral("周五的会改到三点，请大家准时参加。会议室在三楼东侧。");
const QString kCjkLong =
    repeated(QStringLiteral("我们下周一上午十点在会议室讨论新项目的预算安排，"), 40);

// The number of lines the text view lays the text out in.
int lineCount(QTextDocument* document) {
    // Each block is one paragraph and its layout holds the lines it was wrapped into, so
    // "first\nsecond\n\nfourth" counts four blocks, the empty one included. Line counts exist only
    // once the document has been laid out, so ask after the view has its size.
    int lines = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        lines += block.layout()->lineCount();
    }
    return lines;
}

}  // namespace

TEST(IMMessageQuoteTextPreviewTest, MeasuresInTheBubbleFontOfTheTheme) {
    const double textSize =
        QBThemeManager::sharedManager().currentTheme()->imBubbleStyle()->textSize;
    // Guards the comparison below, which would mean little if the theme gave no size.
    ASSERT_GT(textSize, 0);
    EXPECT_DOUBLE_EQ(QBIMQuoteTextPreviewVC::quoteFont().pointSizeF(), textSize);
    // Empty text measures as nothing at all, not as one empty line; the margins are added
    // elsewhere.
    EXPECT_EQ(TextPopover::quoteWidthMessage(QString(), TextPopover::kMaxTextHeight), QSize(0, 0));
    // A word is as wide as its glyphs and one line high; the height is cut to the one given.
    const QSize word = TextPopover::quoteWidthMessage(kOneWord, TextPopover::kMaxTextHeight);
    // Measured independently with the same font, to check the popover's own measuring against Qt's
    // metrics.
    const QFontMetricsF metrics(QBIMQuoteTextPreviewVC::quoteFont());
    // Two points of slack allow for rounding to whole numbers in a QSize.
    EXPECT_NEAR(word.width(), metrics.horizontalAdvance(kOneWord), 2);
    EXPECT_GE(word.height(), std::floor(metrics.height()));
    EXPECT_LT(word.height(), 2 * metrics.height());
    // The text needs far more than 40, so the result is exactly the limit passed in.
    EXPECT_EQ(TextPopover::quoteWidthMessage(kManyWords, 40).height(), 40);
}

TEST(IMMessageQuoteTextPreviewTest, ContentIsTheMeasuredTextPlusItsMargins) {
    struct Case {
        const char* name;
        QString text;
        bool atMost;  // the text needs more than the largest popover
    };
    const Case cases[] = {
        {"one word", kOneWord, false},
        {"several hundred words", kManyWords, true},
        {"CJK, one line", kCjkShort.left(8), false},
        {"CJK, a few lines", kCjkShort + kCjkShort + kCjkShort, false},
        {"CJK, long", kCjkLong, true},
        {"lines of their own", QStringLiteral("first\nsecond\n\nfourth"), false},
        {"one long unbroken word", repeated(QStringLiteral("x"), 200), false},
    };
    auto host = shownHost();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made on the stack and not through showText, so it belongs to this scope and is destroyed
        // at the end of each round. Closing it must not delete it.
        TextPopover popover;
        popover.setQuoteMessage(c.text);
        // The same static measurement is the reference for the content size here and for the text
        // view's geometry further down, so measuring and layout cannot drift apart unnoticed.
        const QSize measured = TextPopover::quoteWidthMessage(c.text, TextPopover::kMaxTextHeight);
        EXPECT_EQ(popover.quoteMessage(), c.text);
        EXPECT_EQ(popover.contentSize(), measured + QSize(kMargins, kMargins));
        if (c.atMost) {
            EXPECT_EQ(popover.contentSize(), QSize(kMaxContentWidth, kMaxContentHeight));
        } else {
            EXPECT_LE(popover.contentSize().width(), kMaxContentWidth);
            // Height must stay strictly below the limit, while width may equal it, because text
            // that wraps can use the full width and still need only a few lines.
            EXPECT_LT(popover.contentSize().height(), kMaxContentHeight);
        }

        // A rectangle of one point stands for the click, and the top edge puts the popover above
        // it.
        popover.showRelativeToRect(QRect(QPoint(400, 300), QSize(1, 1)), host.get(), Qt::TopEdge);
        ASSERT_TRUE(popover.isShown());
        // Above the point.
        EXPECT_LE(popover.window()->geometry().bottom(), host->mapToGlobal(QPoint(400, 300)).y());
        QBIMQuoteTextPreviewVC* content = popover.quotePreviewVC();
        EXPECT_EQ(popover.contentWidget(), content->view());
        EXPECT_EQ(content->view()->size(), popover.contentSize());
        QBTextView* text = content->quoteLab();
        EXPECT_EQ(text->geometry(),
                  QRect(QPoint(QBIMQuoteTextPreviewVC::kMargin, QBIMQuoteTextPreviewVC::kMargin),
                        measured));
        EXPECT_EQ(text->toPlainText(), c.text);

        // Laid out in the view as measured: nothing cut at the side or the bottom.
        QTextDocument* document = text->document();
        // The size Qt really laid the text out in, as opposed to the size predicted by the
        // measurement.
        const QSizeF laidOut = document->documentLayout()->documentSize();
        if (c.atMost) {
            // The rest is a scroll away.
            EXPECT_GT(laidOut.height(), text->viewport()->height());
            // A maximum above zero means there is something to scroll to, so the text beyond the
            // limit is reachable and not cut off.
            EXPECT_GT(text->verticalScrollBar()->maximum(), 0);
            EXPECT_TRUE(text->verticalScrollBar()->isVisible());
            // The text keeps clear of the bar.
            EXPECT_LT(text->viewport()->geometry().right(),
                      text->verticalScrollBar()->mapTo(text, QPoint(0, 0)).x() - 4);
            // Shows the text was wrapped into many lines at the narrower width left beside the
            // scroll bar.
            EXPECT_GT(lineCount(document), 10);
        } else {
            EXPECT_LE(laidOut.height(), text->viewport()->height());
            // The ideal width is what the laid out text actually uses. If it exceeded the
            // viewport, glyphs would be cut at the side even though the height fits.
            EXPECT_LE(document->idealWidth(), text->viewport()->width());
            // A measurement even slightly too small would leave a few points to scroll and bring
            // up a bar on a short quote.
            EXPECT_EQ(text->verticalScrollBar()->maximum(), 0);
            EXPECT_FALSE(text->verticalScrollBar()->isVisible());
        }
        popover.close();
    }
}

TEST(IMMessageQuoteTextPreviewTest, LongCjkTextWrapsInsteadOfRunningOff) {
    // Three CJK sentences are wider than a short popover line: they wrap within the width.
    const QString text = kCjkShort + kCjkShort + kCjkShort;
    auto host = shownHost();
    TextPopover popover;
    popover.setQuoteMessage(text);
    popover.showRelativeToRect(QRect(QPoint(400, 300), QSize(1, 1)), host.get(), Qt::TopEdge);
    QBTextView* view = popover.quotePreviewVC()->quoteLab();
    // Text that has to wrap takes the full text width, so the content is 350 plus 20, that is 370.
    EXPECT_EQ(popover.contentSize().width(), kMaxContentWidth);
    EXPECT_GT(lineCount(view->document()), 1);
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            // Checks each wrapped line by itself, since a correct line count would not reveal a
            // single line that runs past the edge.
            EXPECT_LE(block.layout()->lineAt(i).naturalTextWidth(), view->viewport()->width());
        }
    }
}

TEST(IMMessageQuoteTextPreviewTest, AQuotedMegabyteIsLaidOutOnlyToItsBoundedStart) {
    // 16 characters repeated 65536 times are 1048576, plus the 7 of "Alice: ".
    const QString megabyte =
        QStringLiteral("Alice: ") + repeated(QStringLiteral("0123456789abcdef"), 64 * 1024);
    auto host = shownHost();
    TextPopover popover;
    popover.setQuoteMessage(megabyte);
    // Written as a plain truth check because EXPECT_EQ would print both strings, a megabyte each,
    // on failure. The popover keeps the whole message; only the view gets less.
    EXPECT_TRUE(popover.quoteMessage() == megabyte);
    QBTextView* view = popover.quotePreviewVC()->quoteLab();
    // The view holds just the bounded prefix, so the cost of layout does not grow with what a peer
    // sends.
    EXPECT_EQ(view->toPlainText(), QBBoundedText::prefix(megabyte));
    EXPECT_EQ(popover.contentSize(), QSize(kMaxContentWidth, kMaxContentHeight));
}

TEST(IMMessageQuoteTextPreviewTest, ShowsPeerTextAsPlainTextNamedForScreenReaders) {
    auto host = shownHost();
    // Tags and the entity must come back unchanged. Read as rich text, this would turn into "bold?
    // link &" and the comparison below would fail.
    const QString markup = QStringLiteral("<b>bold?</b> <a href=\"https://x\">link</a> &amp;");
    QPointer<TextPopover> popover = TextPopover::showText(markup, QPoint(200, 200), host.get());
    ASSERT_TRUE(popover);
    ASSERT_TRUE(popover->isShown());
    QBTextView* text = popover->quotePreviewVC()->quoteLab();
    EXPECT_EQ(text->toPlainText(), markup);
    EXPECT_TRUE(text->isReadOnly());
    // The name is the localized label for a quote and not the quoted text, which the view already
    // exposes as its content.
    EXPECT_EQ(text->accessibleName(), QBLocalized(QStringLiteral("PM_IMChat_MessageQuote")));
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(popover->window()));
    popover->close();
    ASSERT_TRUE(QBTest::waitDeleted(popover));
}

TEST(IMMessageQuoteTextPreviewTest, APopoverMadeForOneClickIsDeletedWhenItCloses) {
    struct Case {
        const char* name;
        // Each case gets both the popover and its host, and uses whichever one its way of closing
        // acts on.
        std::function<void(TextPopover*, QWidget* host)> closeIt;
    };
    const Case cases[] = {
        {"closed by its owner", [](TextPopover* popover, QWidget*) { popover->close(); }},
        {"a press outside it",
         [](TextPopover*, QWidget* host) {
             QTest::mousePress(host, Qt::LeftButton, {}, {5, 5});
         }},
        {"Escape",
         [](TextPopover* popover, QWidget*) {
             // The key goes to the text view, not the window, so the view must let Escape through
             // to close the popover and not swallow it.
             QTest::keyClick(popover->quotePreviewVC()->quoteLab(), Qt::Key_Escape);
         }},
        {"its anchor hidden", [](TextPopover*, QWidget* host) { host->hide(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each case, because the last one hides it and a hidden window cannot
        // anchor a popover.
        auto host = shownHost();
        QPointer<TextPopover> popover =
            TextPopover::showText(kOneWord, QPoint(300, 300), host.get());
        ASSERT_TRUE(popover);
        ASSERT_TRUE(popover->isShown());
        // Fetched before closing, while the popover can still be asked. It becomes null only if
        // the window is deleted as well.
        QPointer<QWidget> window = popover->window();
        c.closeIt(popover, host.get());
        ASSERT_TRUE(QBTest::waitDeleted(popover));
        EXPECT_TRUE(window.isNull());
    }
    // The anchor deleted takes an open popover with it.
    auto host = shownHost();
    QPointer<TextPopover> popover = TextPopover::showText(kOneWord, QPoint(300, 300), host.get());
    ASSERT_TRUE(popover);
    // The popover is still open and nobody calls close: losing its anchor alone has to end it.
    host.reset();
    ASSERT_TRUE(QBTest::waitDeleted(popover));

    // An anchor not on screen gets no popover.
    QWidget hidden;
    // Refusal is a null result, for a window never shown as for no window at all, and nothing is
    // left behind under the hidden widget.
    EXPECT_EQ(TextPopover::showText(kOneWord, QPoint(1, 1), &hidden), nullptr);
    EXPECT_TRUE(hidden.findChildren<TextPopover*>().isEmpty());
    EXPECT_EQ(TextPopover::showText(kOneWord, QPoint(1, 1), nullptr), nullptr);
}

TEST(IMMessageQuoteTextPreviewTest, DarkTextOnALightPanelInBothPalettes) {
    // Kept so the application-wide palette can be restored after both rounds.
    const QPalette saved = QApplication::palette();
    const struct {
        const char* name;
        QString text;
    } texts[] = {
        {"short", kOneWord},
        {"long", kManyWords},
        {"cjk", kCjkShort + kCjkShort + kCjkShort},
        {"cjk-long", kCjkLong},
    };
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? QBTest::darkDesktopPalette() : saved);
        // Made after the palette is set, so host and popover are both built under the colours
        // being tested.
        auto host = shownHost();
        for (const auto& t : texts) {
            SCOPED_TRACE(std::string(t.name) + (dark ? " dark" : " light"));
            // Anchored at 500 down, lower than in the other tests: the tallest content is 320, so
            // it fits above the point within the host.
            QPointer<TextPopover> popover =
                TextPopover::showText(t.text, QPoint(400, 500), host.get());
            ASSERT_TRUE(popover);
            QWidget* window = popover->window();
            // Taken once and used for both the background and the ink checks. Row 4 lies inside
            // the 10 point margin, so no glyph can cover the pixel tested there.
            const QImage image = window->grab().toImage();
            // The panel is white inside its margin, whatever the desktop's colours.
            EXPECT_EQ(QColor(image.pixel(window->width() / 2, 4)), QColor(Qt::white));
            QBTextView* text = popover->quotePreviewVC()->quoteLab();
            // The colour is fixed by the view and not inherited, as a dark desktop's light text
            // would vanish on the white panel.
            EXPECT_EQ(text->palette().color(QPalette::Text), QColor(Qt::black));
            // Some of the text is dark ink.
            bool ink = false;
            // Scans a band near the top where the first line of text lies, starting 12 in from the
            // edges so that the border is not mistaken for ink. The search stops at the first
            // pixel with a grey value under 100, where white is 255.
            for (int y = 12; y < 30 && !ink; ++y) {
                for (int x = 12; x < window->width() - 12 && !ink; ++x) {
                    ink = qGray(image.pixel(x, y)) < 100;
                }
            }
            EXPECT_TRUE(ink);
            QBTest::saveSnapshot(window,
                                 QStringLiteral("quote-text-%1-%2")
                                     .arg(QString::fromLatin1(t.name),
                                          dark ? QStringLiteral("dark") : QStringLiteral("light")));
            popover->close();
            ASSERT_TRUE(QBTest::waitDeleted(popover));
        }
    }
    // Restores the colours that tests after this one expect.
    QApplication::setPalette(saved);
}
