// The quote strip: the label's width for a text, where label and close button sit, which
// clicks reach the delegate, and how it looks with Latin and Chinese quotes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QTest>

#include <cmath>

#include "QBCellsTestSupport.h"
#include "foundation/QBBoundedText.h"
#include "foundation/QBLocalization.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/cells/IMMessageQuoteView.h"
#include "ui/kit/QBChatListStyle.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBIMBubbleStyle.h"
#include "ui/kit/QBLabel.h"

namespace {

using QBCellsTest::near;

// Fetched at each call, not kept, so the expected sizes and colours follow whichever theme is
// current when a test asks.
std::shared_ptr<QBTheme> theme() {
    return QBThemeManager::sharedManager().currentTheme();
}

// The exact width of one line of text in the strip's font.
double exactWidth(const QString& text) {
    // Must stay the font the strip gives its label (the application's font at timeSize), or the
    // width checks below compare two different fonts.
    QFont font = QApplication::font();
    font.setPointSizeF(theme()->chatListStyle()->timeSize);
    return QFontMetricsF(font).horizontalAdvance(text);
}

// Counts the calls it gets. The two flags are what it answers when the strip asks whether it
// handles a close or a preview, so a test can have a delegate that is set but declines either one.
class RecordingDelegate : public IMMessageQuoteViewDelegate {
public:
    RecordingDelegate(bool answersClose, bool answersPreview)
        : m_answersClose(answersClose), m_answersPreview(answersPreview) {}
    bool respondsToQuoteViewClose() const override { return m_answersClose; }
    bool respondsToQuoteViewPreview() const override { return m_answersPreview; }
    void imMessageQuoteViewClose() override { ++closes; }
    void imMessageQuoteViewPreview() override { ++previews; }

    int closes = 0;
    int previews = 0;

private:
    bool m_answersClose;
    bool m_answersPreview;
};

// A strip as an owner sets it up, shown on the chat's background.
struct ShownStrip {
    // Owns what is on show. strip is a plain pointer for the test's use and is meant to be used
    // only while backdrop lives.
    std::unique_ptr<QWidget> backdrop;
    IMMessageQuoteView* strip = nullptr;
};

ShownStrip shownStrip(const QString& text, bool showCloseButton,
                      IMMessageQuoteViewDelegate* delegate) {
    ShownStrip shown;
    shown.strip = new IMMessageQuoteView();
    // The flag has to be set before the text: the strip shows or hides the button when
    // setQuoteMessage runs, not when the flag changes.
    shown.strip->setShowCloseButton(showCloseButton);
    shown.strip->setDelegate(delegate);
    shown.strip->setQuoteMessage(text);
    // As the input area sizes it: label, gap, close button.
    const int width = static_cast<int>(std::ceil(shown.strip->quoteViewWidth())) + 10 + 13;
    // A label 60 points wide gives 60 + 10 + 13 = 83: 5 before the label, 5 between it and the
    // button, which starts at 70, and 13 for the button itself.
    shown.backdrop = QBCellsTest::chatBackdrop(
        shown.strip, QSize(width, static_cast<int>(IMMessageQuoteView::kHeight)));
    return shown;
}

}  // namespace

TEST(IMMessageQuoteViewTest, LabelWidthIsTheTextsOneLineWidthRoundedUpAndAtMost350) {
    // The trailing space is part of the quote text and counts towards the width on both sides of
    // the comparison. Rounding up, such as 120.3 to 121, keeps the last character from being cut.
    const QString shortText = QStringLiteral("Alice: See you at nine ");
    EXPECT_EQ(IMMessageQuoteView::quoteTextWidth(shortText), std::ceil(exactWidth(shortText)));
    const QString cjk = QStringLiteral("张三: [图片] ");
    EXPECT_EQ(IMMessageQuoteView::quoteTextWidth(cjk), std::ceil(exactWidth(cjk)));
    // Breaks count as spaces: the label shows one line.
    EXPECT_EQ(IMMessageQuoteView::quoteTextWidth(QStringLiteral("one\ntwo")),
              std::ceil(exactWidth(QStringLiteral("one two"))));
    const QString longText = QString(400, QChar(u'w'));
    // Guards the next check: if this text were narrower than 350 in the current font, the result
    // could not show that the cap works.
    ASSERT_GT(exactWidth(longText), 350);
    EXPECT_EQ(IMMessageQuoteView::quoteTextWidth(longText), 350);
    EXPECT_EQ(IMMessageQuoteView::quoteTextWidth(QString()), 0);

    // The instance's width follows its own text: 0 before a text is set, then the same capped
    // value as the static function.
    IMMessageQuoteView strip;
    EXPECT_EQ(strip.quoteViewWidth(), 0);
    strip.setQuoteMessage(longText);
    EXPECT_EQ(strip.quoteViewWidth(), 350);
}

TEST(IMMessageQuoteViewTest, SettingTheTextSizesTheLabelAndPlacesTheParts) {
    // Declared before the strip, so it is destroyed after it and the strip's delegate pointer does
    // not outlive its target.
    RecordingDelegate delegate(true, true);
    const QString text = QStringLiteral("Bob: Lunch? ");
    ShownStrip shown = shownStrip(text, true, &delegate);
    IMMessageQuoteView* strip = shown.strip;
    EXPECT_EQ(strip->quoteMessage(), text);
    EXPECT_EQ(strip->quoteLab()->text(), text);
    EXPECT_EQ(strip->quoteLab()->displayedText(), text);  // nothing cut
    // The 5 points before the label leave room for the background's rounded end. The expected
    // width is the rounded-up text width, without extra padding inside the label.
    EXPECT_EQ(strip->quoteLab()->geometry(),
              QRect(5, 0, static_cast<int>(std::ceil(exactWidth(text))), 18));
    EXPECT_EQ(strip->quoteLab()->alignment(), Qt::AlignCenter);
    EXPECT_EQ(strip->quoteLab()->textFormat(), Qt::PlainText);
    const auto listStyle = theme()->chatListStyle();
    EXPECT_EQ(strip->quoteLab()->fontSize(), listStyle->timeSize);
    EXPECT_EQ(strip->quoteLab()->palette().color(QPalette::WindowText), listStyle->timeColor);

    const QRect close = strip->closeBtn()->geometry();
    EXPECT_EQ(close.size(), QSize(13, 13));
    // QRect::right() is x + width - 1, so this puts the button flush with the strip's right edge.
    EXPECT_EQ(close.right(), strip->width() - 1);
    // An odd height of 13 cannot be centred exactly in an even one, and QRect::center() works in
    // whole pixels, so one pixel either way is accepted.
    EXPECT_LE(std::abs(close.center().y() - strip->rect().center().y()), 1);
    EXPECT_TRUE(strip->closeBtn()->isVisible());
    EXPECT_FALSE(strip->closeBtn()->accessibleName().isEmpty());
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(shown.backdrop.get()));

    // A quote longer than the cap is cut with an ellipsis inside 350 points.
    strip->setQuoteMessage(QString(200, QChar(u'引')));
    EXPECT_EQ(strip->quoteLab()->width(), 350);
    EXPECT_TRUE(strip->quoteLab()->displayedText().endsWith(QStringLiteral("…")));
}

TEST(IMMessageQuoteViewTest, AQuotedMegabyteShowsOnlyItsBoundedStartAndKeepsTheWhole) {
    // 16 characters repeated 65,536 times make 1,048,576, plus the 7 of the sender's prefix.
    const QString megabyte =
        QStringLiteral("Alice: ") + QStringLiteral("0123456789abcdef").repeated(64 * 1024);
    // Each emoji takes two UTF-16 units, so this is 7 + 40,000 units. The odd prefix puts the
    // first half of each pair at an odd index, so a cut after an even number of units, above 7,
    // would split an emoji in two.
    const QString emoji = QStringLiteral("Alice: ") + QString::fromUtf8("😀").repeated(20'000);
    for (const QString& text : {megabyte, emoji}) {
        RecordingDelegate delegate(true, true);
        ShownStrip shown = shownStrip(text, true, &delegate);
        IMMessageQuoteView* strip = shown.strip;
        // Three views of one text are told apart here: quoteMessage() keeps the whole, shownText()
        // is the bounded start the label was given, and displayedText() is what fits the width,
        // ending in an ellipsis.
        EXPECT_EQ(strip->quoteMessage(), text);
        EXPECT_EQ(strip->quoteLab()->shownText(),
                  QBBoundedText::prefix(text, QBBoundedText::upTo(QBLabel::kMaxShownCharacters)));
        EXPECT_EQ(strip->quoteViewWidth(), IMMessageQuoteView::kMaximumTextWidth);
        EXPECT_TRUE(strip->quoteLab()->displayedText().endsWith(QStringLiteral("…")));
    }
}

TEST(IMMessageQuoteViewTest, TheCloseButtonFollowsTheFlagOnlyWhenTheTextIsSetAgain) {
    // The strip has no window here, so the test asks isHidden(), which reflects the button's own
    // state; isVisible() would be false throughout because the parent is not shown.
    IMMessageQuoteView strip;
    EXPECT_FALSE(strip.showCloseButton());
    strip.setQuoteMessage(QStringLiteral("a"));
    EXPECT_TRUE(strip.closeBtn()->isHidden());
    strip.setShowCloseButton(true);
    EXPECT_TRUE(strip.showCloseButton());
    // The getter already reports the new flag while the button still has its old state. The next
    // setQuoteMessage brings the two together, and the same holds below when the flag is turned
    // off.
    EXPECT_TRUE(strip.closeBtn()->isHidden());
    strip.setQuoteMessage(QStringLiteral("b"));
    EXPECT_FALSE(strip.closeBtn()->isHidden());
    strip.setShowCloseButton(false);
    EXPECT_FALSE(strip.closeBtn()->isHidden());
    strip.setQuoteMessage(QStringLiteral("c"));
    EXPECT_TRUE(strip.closeBtn()->isHidden());
}

enum class Click { Single, Double, Secondary, CloseButton };

// One row of the click table: how the strip and delegate are set up, which click is made, and how
// many calls of each kind the delegate must have had afterwards.
struct ClickCase {
    const char* name;
    bool showCloseButton;
    Click click;
    bool answersClose;
    bool answersPreview;
    int previews;
    int closes;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ClickCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const ClickCase& c, std::ostream* out) {
    *out << c.name;
}

class IMMessageQuoteViewClickTest : public ::testing::TestWithParam<ClickCase> {};

TEST_P(IMMessageQuoteViewClickTest, OnlyTheRightClicksReachTheDelegate) {
    const ClickCase& c = GetParam();
    RecordingDelegate delegate(c.answersClose, c.answersPreview);
    ShownStrip shown =
        shownStrip(QStringLiteral("Carol: the report "), c.showCloseButton, &delegate);
    IMMessageQuoteView* strip = shown.strip;
    // The label's geometry is in its parent's coordinates, which suits the clicks below: they are
    // sent to the strip itself, not to the label.
    const QPoint onLabel = strip->quoteLab()->geometry().center();
    switch (c.click) {
        case Click::Single:
            QTest::mouseClick(strip, Qt::LeftButton, {}, onLabel);
            break;
        case Click::Double:
            // Qt's sequence for a double click: press, release, double-click press, release.
            QTest::mouseClick(strip, Qt::LeftButton, {}, onLabel);
            QTest::mouseDClick(strip, Qt::LeftButton, {}, onLabel);
            break;
        case Click::Secondary:
            QTest::mouseClick(strip, Qt::RightButton, {}, onLabel);
            break;
        case Click::CloseButton:
            QTest::mouseClick(strip->closeBtn(), Qt::LeftButton);
            break;
    }
    // Both counters are compared in each case, so a click that reaches the wrong callback fails as
    // well as one that gets lost.
    EXPECT_EQ(delegate.previews, c.previews);
    EXPECT_EQ(delegate.closes, c.closes);
}

// After the name, a row reads: close button shown, click, delegate answers close, delegate answers
// preview, expected previews, expected closes. In CloseNotAnswered the button is shown and
// clicked, but the delegate declines closes, so both counts stay 0. The names become part of the
// test names and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Clicks, IMMessageQuoteViewClickTest,
    ::testing::Values(ClickCase{"SingleClickPreviews", false, Click::Single, true, true, 1, 0},
                      // Only the first press of a double click counts as a single click.
                      ClickCase{"DoubleClickAddsNothing", false, Click::Double, true, true, 1, 0},
                      ClickCase{"SecondaryClickIgnored", false, Click::Secondary, true, true, 0, 0},
                      ClickCase{"NoPreviewWhileCloseShows", true, Click::Single, true, true, 0, 0},
                      ClickCase{"CloseButtonCloses", true, Click::CloseButton, true, true, 0, 1},
                      ClickCase{"PreviewNotAnswered", false, Click::Single, true, false, 0, 0},
                      ClickCase{"CloseNotAnswered", true, Click::CloseButton, false, true, 0, 0},
                      ClickCase{"InertDelegateSingle", false, Click::Single, false, false, 0, 0},
                      ClickCase{"InertDelegateClose", true, Click::CloseButton, false, false, 0,
                                0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IMMessageQuoteViewTest, WithoutADelegateClicksDoNothing) {
    // Covers both paths that would call a delegate: first the close button, then, with the button
    // hidden by setting the text again, a click on the strip. Getting through them without a crash
    // is the real check.
    ShownStrip shown = shownStrip(QStringLiteral("x"), true, nullptr);
    QTest::mouseClick(shown.strip->closeBtn(), Qt::LeftButton);
    shown.strip->setShowCloseButton(false);
    shown.strip->setQuoteMessage(QStringLiteral("y"));
    // 3 points into the label, which starts at x = 5, and halfway down its height of 18, so that
    // even a one-letter label is hit.
    QTest::mouseClick(shown.strip, Qt::LeftButton, {}, QPoint(8, 9));
    EXPECT_EQ(shown.strip->delegate(), nullptr);
}

TEST(IMMessageQuoteViewTest, TheLabelSitsOnARoundedBubbleColouredBackground) {
    ShownStrip shown = shownStrip(QStringLiteral("Dave: ok "), false, nullptr);
    const QImage image = shown.strip->grab().toImage();
    const QRect label = shown.strip->quoteLab()->geometry();
    const QColor fill = theme()->imBubbleStyle()->incomingBackgroundColorStart;
    // The background reaches past the label's ends, so the text clears the rounded ends;
    // its corners are rounded away.
    EXPECT_TRUE(near(image.pixelColor(label.left() - 3, label.center().y()), fill));
    // There is background to the right of the label even without a close button, because
    // shownStrip adds the button's room to the width in either case.
    EXPECT_TRUE(near(image.pixelColor(label.right() + 3, label.center().y()), fill));
    EXPECT_TRUE(near(image.pixelColor(label.left(), label.top() + 3), fill));
    // With the label at x = 5 and y = 0 this is pixel (0, 0), the strip's top left corner, which
    // lies outside the rounded shape.
    EXPECT_FALSE(near(image.pixelColor(label.left() - 5, label.top()), fill));
}

TEST(IMMessageQuoteViewTest, PicturesOfLatinAndChineseQuotesUnderBothDesktops) {
    for (const auto& desktop : QBCellsTest::kDesktops) {
        SCOPED_TRACE(desktop.suffix);
        QBCellsTest::DesktopPalette palette(QBCellsTest::paletteOf(desktop));
        // Each desktop gets the same three quotes: Latin and long Chinese text with the close
        // button, and a Chinese sentence without it.
        struct Shot {
            const char* name;
            QString text;
            bool close;
        } shots[] = {
            {"quote-latin", QStringLiteral("Alice: Are we still on for Friday? "), true},
            {"quote-cjk", QStringLiteral("张三: 明天上午十点开会，记得带上报告 "), false},
            {"quote-long", QString(60, QChar(u'长')), true},
        };
        for (const Shot& shot : shots) {
            SCOPED_TRACE(shot.name);
            ShownStrip shown = shownStrip(shot.text, shot.close, nullptr);
            EXPECT_TRUE(QBTest::accessibleTreeIsUsable(shown.backdrop.get()));
            // The result is ignored because an empty path is normal when QB_SNAPSHOT_DIR is not
            // set. The picture is for a person to look at and is not compared; what can fail here
            // is the accessibility check above. The desktop's suffix in the name keeps one
            // desktop's files from replacing the other's.
            QBTest::saveSnapshot(shown.backdrop.get(), QString::fromLatin1(shot.name) + u'-' +
                                                           QString::fromLatin1(desktop.suffix));
        }
    }
}
