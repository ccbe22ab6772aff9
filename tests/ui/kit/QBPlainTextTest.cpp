/*
 * Puts awkward texts through QBPlainText and checks what a person would read in the end. The
 * samples come from QBTest's hostile and huge texts or from small tables here. A tooltip or label
 * is given the text, then QBTest renders it and reports the plain words and how many images and
 * anchors came out, so QBPlainText may store markup as long as the rendering reads right. The
 * string that shown() returns is compared directly. The tests share no state, and the widgets are
 * made anew for each text.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QWidget>

#include "foundation/QBBoundedText.h"
#include "support/QBRenderedText.h"
#include "ui/kit/QBPlainText.h"

TEST(QBPlainTextTest, ATooltipReadsAsTheTextWhateverItHolds) {
    QStringList texts = QBTest::hostileTexts();
    texts << QStringLiteral("杨宇") << QStringLiteral("a < b && c > d")
          << QStringLiteral("sun.jingjing@example.com");
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        QWidget widget;
        QBPlainText::setToolTip(&widget, text);
        const QBTest::RenderedText rendered = QBTest::renderedToolTip(widget.toolTip());
        EXPECT_EQ(rendered.plain, text);
        EXPECT_EQ(rendered.images, 0);
        EXPECT_EQ(rendered.anchors, 0);
        // A screen reader hears it as its description: the words, no markup.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&widget);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Description), rendered.plain);
    }
    QWidget widget;
    // A null text must clear both places: markup wrapped around nothing would still pop up an
    // empty tooltip.
    QBPlainText::setToolTip(&widget, QString());
    EXPECT_TRUE(widget.toolTip().isEmpty());
    EXPECT_TRUE(widget.accessibleDescription().isEmpty());
}

// A file name or a reason of any length: the tooltip holds only its start, so a hover lays out
// no more than a few lines.
TEST(QBPlainTextTest, ATooltipHoldsOnlyTheStartOfAHugeText) {
    for (const QBTest::HugeText& huge : QBTest::hugeTexts()) {
        SCOPED_TRACE(huge.name);
        QWidget widget;
        QBPlainText::setToolTip(&widget, huge.text);
        const QBTest::RenderedText rendered = QBTest::renderedToolTip(widget.toolTip());
        // The image and anchor counts matter only if the tooltip renders as rich text; in a plain
        // one the same characters are just letters.
        EXPECT_FALSE(rendered.rich && (rendered.images > 0 || rendered.anchors > 0));
        // The closing ellipsis counts towards this limit, since it is part of the rendered text.
        EXPECT_LE(rendered.plain.size(), QBPlainText::kMaxShownLength);
        EXPECT_LE(rendered.plain.count(QLatin1Char('\n')), QBPlainText::kMaxShownLines);
        EXPECT_TRUE(rendered.plain.endsWith(QBBoundedText::kEllipsis));
        // chopped(1) takes off the ellipsis, which the source does not have at that place.
        // Comparing 20 characters is enough to show that the start was kept, not the middle or the
        // end.
        EXPECT_TRUE(huge.text.startsWith(rendered.plain.chopped(1).left(20)));
    }
}

// A word longer than a box is wide may break, never inside a character; the text reads the same.
TEST(QBPlainTextTest, ALongWordMayBreakButNoCharacterIsParted) {
    const QChar zeroWidthSpace(0x200B);
    const struct {
        const char* name;
        QString text;
        bool breaks;
    } cases[] = {
        {"words", QStringLiteral("a short reason, in words ").repeated(8), false},
        {"a long word", QStringLiteral("x").repeated(150), true},
        {"a long path", QStringLiteral("/home/me/").repeated(20), true},
        {"emoji with skin tones",
         QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD").repeated(40), false},
        {"letters with marks", QStringLiteral("e\u0301").repeated(80), true},
    };
    // The word sample is 200 characters long, yet no word in it has more than 7, so length alone
    // must not bring breaks. Each emoji is two surrogate pairs, 160 units in all, with no place to
    // break that does not touch a surrogate. The marked letters are 80 pairs of "e" and accent, so
    // a break may come only after an accent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = QBPlainText::shown(c.text);
        EXPECT_EQ(shown.contains(zeroWidthSpace), c.breaks);
        QString read = shown;
        read.remove(zeroWidthSpace);
        // With the break marks taken out the text must be the given one, so nothing else was
        // added, dropped or shortened.
        EXPECT_EQ(read, c.text);
        for (qsizetype i = shown.indexOf(zeroWidthSpace); i >= 0;
             i = shown.indexOf(zeroWidthSpace, i + 1)) {
            // These two stop the test before at(i - 1) or at(i + 1) could read outside the string;
            // they also rule out a break at either end.
            ASSERT_GT(i, 0);
            ASSERT_LT(i + 1, shown.size());
            EXPECT_FALSE(shown.at(i - 1).isSurrogate() || shown.at(i + 1).isSurrogate());
            EXPECT_FALSE(shown.at(i + 1).isMark());
        }
    }
}

TEST(QBPlainTextTest, APlainLabelShowsItsTextAsWrittenAndOpensNoLink) {
    for (const QString& text : QBTest::hostileTexts()) {
        SCOPED_TRACE(text.toStdString());
        QLabel label;
        // Links are switched on first, so the checks below can pass only if makePlain switches
        // them off. The text comes after makePlain, which shows that the setting holds for later
        // texts.
        label.setOpenExternalLinks(true);
        label.setTextInteractionFlags(Qt::TextBrowserInteraction);
        QBPlainText::makePlain(&label);
        label.setText(text);
        EXPECT_EQ(label.textFormat(), Qt::PlainText);
        EXPECT_FALSE(label.openExternalLinks());
        EXPECT_FALSE(label.textInteractionFlags() & Qt::LinksAccessibleByMouse);
        const QBTest::RenderedText rendered = QBTest::renderedLabel(label);
        EXPECT_EQ(rendered.plain, text);
        EXPECT_EQ(rendered.images, 0);
        EXPECT_EQ(rendered.anchors, 0);
    }
}

TEST(QBPlainTextTest, AMessageBoxsInformativeLineBecomesPlainToo) {
    const QString hostile = QBTest::hostileTexts().at(1);
    QMessageBox box;
    box.setText(QStringLiteral("Failed"));
    // QMessageBox makes the label for this line when the text is set, so it has to be set before
    // makePlain looks for labels.
    box.setInformativeText(hostile);
    QBPlainText::makePlain(&box);
    // Without this flag the test would pass if no label held the text, as the loop would check
    // nothing.
    bool found = false;
    for (const QLabel* label : box.findChildren<QLabel*>()) {
        if (label->text() == hostile) {
            found = true;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_FALSE(label->openExternalLinks());
            EXPECT_EQ(QBTest::renderedLabel(*label).plain, hostile);
        }
    }
    EXPECT_TRUE(found);
}

// A server's error or a peer's text in a sheet: direction controls and other hidden characters
// are left out, as in file names, its lines kept.
TEST(QBPlainTextTest, ASheetLeavesOutWhatWouldTurnItsWordsRound) {
    // Drawn with its override, the first text would seem to end in "exe.png"; without it the
    // letters stand in their stored order. The second drops three marks around the line break but
    // keeps the break itself.
    const struct {
        const char* name;
        QString given;
        QString shown;
    } cases[] = {
        {"an override", QStringLiteral("Cannot open \u202Egnp.exe"),
         QStringLiteral("Cannot open gnp.exe")},
        {"isolates and marks over lines", QStringLiteral("\u2067line one\u2069\n\u200Fline two"),
         QStringLiteral("line one\nline two")},
        {"a text without any stays", QStringLiteral("Server error 500\n请稍后再试"),
         QStringLiteral("Server error 500\n请稍后再试")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QBPlainText::shown(c.given), c.shown) << c.name;
    }
}
