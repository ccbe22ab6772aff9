/*
 * Checks a one-line label by comparing three readings of its text: what it was given, the bounded
 * part it is willing to show, and what is left after cutting to its width. Reading them apart
 * tells whether a change came from the bound or from the cut. Tests of text and size use a bare
 * label and give it a width first where cutting matters. The two that look at pixels put labels in
 * a window with a filled background and wait until it is exposed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <memory>

#include "foundation/QBBoundedText.h"
#include "support/QBTestSupport.h"
#include "ui/kit/QBKitTestSupport.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTheme.h"

TEST(QBLabelTest, ShowsAtMostTheBoundedStartOfAVeryLongText) {
    // 16 characters repeated 65,536 times make 1,048,576.
    const QString megabyte = QStringLiteral("0123456789abcdef").repeated(64 * 1024);
    // This emoji takes two QChars, so 20,000 of them make a string of 40,000.
    const QString emoji = QString::fromUtf8("😀").repeated(20'000);
    // Exactly as long as the bound allows: the edge where nothing may be cut or added.
    const QString fits = QStringLiteral("x").repeated(QBLabel::kMaxShownCharacters);
    struct Case {
        const char* name;
        QString given;
        QString shown;
    };
    // Emoji have a bound of their own. left() counts QChars, so keeping kMaxEmoji of them takes
    // twice that number, and the cut falls between two emoji rather than inside one.
    const Case cases[] = {
        {"a megabyte", megabyte,
         megabyte.left(QBLabel::kMaxShownCharacters) + QBBoundedText::kEllipsis},
        {"emoji beyond the count", emoji,
         emoji.left(2 * QBBoundedText::kMaxEmoji) + QBBoundedText::kEllipsis},
        {"a text of the bound is kept", fits, fits},
    };
    QBLabel label;
    // Too narrow for any of the texts, so even the one kept whole in shownText() ends in an
    // ellipsis once it is cut to the width.
    label.resize(200, 20);
    for (const Case& c : cases) {
        label.setText(c.given);
        EXPECT_EQ(label.text(), c.given) << c.name;
        EXPECT_EQ(label.shownText(), c.shown) << c.name;
        EXPECT_TRUE(label.displayedText().endsWith(QStringLiteral("…"))) << c.name;
    }
}

TEST(QBLabelTest, SetUpIsPlainOneLineAndReadOnly) {
    QBLabel label;
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_FALSE(label.wordWrap());
    EXPECT_FALSE(label.autoFillBackground());
    EXPECT_FALSE(label.isDrawsBackground());
    EXPECT_EQ(label.bgColor(), QColor(Qt::transparent));
    // Zero stands for no size set, and the label then keeps the application's font.
    EXPECT_EQ(label.fontSize(), 0.0);
    EXPECT_EQ(label.font(), QApplication::font());
}

TEST(QBLabelTest, BlankTextShowsNothingButIsKept) {
    struct Case {
        QString given;
        QString shown;
    };
    // White space alone counts as blank, but spaces around visible characters are kept, as the
    // last row shows.
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral(""), QString()},
        {QStringLiteral("   "), QString()},
        {QStringLiteral(" \t\n"), QString()},
        {QStringLiteral("Anna"), QStringLiteral("Anna")},
        {QStringLiteral(" 张伟 "), QStringLiteral(" 张伟 ")},
    };
    QBLabel label;
    for (const Case& c : cases) {
        label.setText(c.given);
        EXPECT_EQ(label.text(), c.given);
        // QString compares a null string equal to an empty one, so the line above cannot see the
        // difference and it is checked here.
        EXPECT_EQ(label.text().isNull(), c.given.isNull());
        EXPECT_EQ(label.shownText(), c.shown) << c.given.toStdString();
    }
}

// A peer's name full of markup shows as the characters it is.
TEST(QBLabelTest, MarkupIsNeverInterpreted) {
    const QString markup = QStringLiteral("<b>boss</b> <img src=\"x\"> &amp;");
    QBLabel label;
    label.setText(markup);
    // Wide enough for the whole markup, so a difference in the displayed text cannot come from
    // cutting.
    label.resize(1000, 30);
    EXPECT_EQ(label.displayedText(), markup);
    // Even through the base class, the text stays plain.
    static_cast<QLabel&>(label).setText(markup);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.displayedText(), markup);
}

TEST(QBLabelTest, LongTextIsCutAtTheEndOnOneLine) {
    QBLabel label;
    // The break tests the joining into one line, and the text is far longer than 80 pixels allow.
    label.setText(QStringLiteral("first line\nsecond line that goes on and on and on"));
    label.resize(80, 20);
    const QString shown = label.displayedText();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("first line"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(u'\n'));
    // The ellipsis counts towards the 80 pixels too.
    EXPECT_LE(label.fontMetrics().horizontalAdvance(shown), 80);
    // The hint stays one line high although the text contains a break.
    EXPECT_EQ(label.sizeHint().height(), label.fontMetrics().height());
}

TEST(QBLabelTest, ElideModeMiddleKeepsBothEnds) {
    QBLabel label;
    EXPECT_EQ(label.elideMode(), Qt::ElideRight);
    label.setElideMode(Qt::ElideMiddle);
    // The file ending is what a cut at the right would lose; cutting in the middle keeps it
    // readable.
    label.setText(QStringLiteral("a rather long quarterly report with many words in it.xlsx"));
    label.resize(120, 20);
    const QString shown = label.displayedText();
    EXPECT_TRUE(shown.contains(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("a "))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("xlsx"))) << shown.toStdString();
    EXPECT_LE(label.fontMetrics().horizontalAdvance(shown), 120);
}

TEST(QBLabelTest, FontSizeSetsSystemFontOfThatSize) {
    QBLabel label;
    label.setFontSize(17);
    EXPECT_EQ(label.fontSize(), 17.0);
    EXPECT_EQ(label.font().pointSizeF(), 17.0);
    EXPECT_EQ(label.font().family(), QApplication::font().family());
}

TEST(QBLabelTest, BackgroundShowsOnlyWhileDrawn) {
    auto window = std::make_unique<QWidget>();
    QBKitTest::fillBackground(window.get(), Qt::white);
    window->resize(120, 40);
    auto* label = new QBLabel(window.get());
    // The label has no text and covers the whole window, so the pixel at (5, 5) is either its
    // background or the white behind it.
    label->setGeometry(0, 0, 120, 40);
    ASSERT_TRUE(QBKitTest::showAndWait(window.get()));

    const QColor red(0xE0, 0x20, 0x20);
    label->setBgColor(red);
    // A colour alone paints nothing; the label fills its background after the flag is set as well.
    EXPECT_EQ(window->grab().toImage().pixelColor(5, 5), QColor(Qt::white));
    label->setIsDrawsBackground(true);
    EXPECT_TRUE(label->isDrawsBackground());
    EXPECT_EQ(window->grab().toImage().pixelColor(5, 5), red);
    label->setIsDrawsBackground(false);
    // Switching the drawing off keeps the colour for the next time it is switched on.
    EXPECT_EQ(label->bgColor(), red);
    EXPECT_EQ(window->grab().toImage().pixelColor(5, 5), QColor(Qt::white));
}

// Latin and CJK text both draw, in the label's height, with nothing spilling out; coloured and
// sized as the default theme's conversation list.
TEST(QBLabelTest, DrawsLatinAndCjkText) {
    QBTheme theme(QBTheme::kDefaultThemeName,
                  QBTheme::bundlePathForName(QBTheme::kDefaultThemeName));
    const auto style = theme.chatListStyle();
    auto window = std::make_unique<QWidget>();
    QBKitTest::fillBackground(window.get(), style->backgroundColor);
    auto* layout = new QVBoxLayout(window.get());
    struct Line {
        QString text;
        bool title;
    };
    // The third line is made longer than the 260 pixel window can show, and it is the one expected
    // to end in an ellipsis below.
    const Line lines[] = {
        {QStringLiteral("Anna Schmidt <anna@example.com>"), true},
        {QStringLiteral("项目组周会：请大家准时参加"), true},
        {QStringLiteral("混合 mixed テキスト 한국어 and a long tail that will not fit"), false},
    };
    // Plain pointers for the checks; the window owns the labels.
    std::vector<QBLabel*> labels;
    for (const Line& line : lines) {
        auto* label = new QBLabel(window.get());
        label->setFontSize(line.title ? style->titleSize : style->subtitleSize);
        label->setTextColor(line.title ? style->titleColor : style->subtitleColor);
        label->setText(line.text);
        layout->addWidget(label);
        labels.push_back(label);
    }
    window->resize(260, 110);
    ASSERT_TRUE(QBKitTest::showAndWait(window.get()));
    QBTest::saveSnapshot(window.get(), QStringLiteral("label-latin-cjk"));
    for (QBLabel* label : labels) {
        const QImage image = label->grab().toImage();
        // pixelsUnlike counts a pixel when its red, green and blue differ by more than 60 in
        // total, so faint edge smoothing is left out and more than 20 hits mean that glyphs were
        // drawn.
        EXPECT_GT(QBKitTest::pixelsUnlike(image, style->backgroundColor), 20)
            << label->text().toStdString();
    }
    EXPECT_TRUE(labels[2]->displayedText().endsWith(QStringLiteral("…")));
}

TEST(QBLabelTest, LabelSizedToItsHintShowsItsWholeText) {
    // Fractional glyph widths: a hint rounded to the nearest pixel can fall short of the text.
    for (const char* text :
         {"Design", "Research", "alice.walker@quill.test", "研发部", "iiiiilll"}) {
        for (const double size : {11.0, 12.0, 13.0}) {
            SCOPED_TRACE(std::string(text) + " at " + std::to_string(size));
            QBLabel label;
            label.setFontSize(size);
            label.setText(QString::fromUtf8(text));
            // Exactly the hint and no pixel more: a text 41.3 pixels wide needs a hint of 42, as
            // 41 would make the label cut it and show an ellipsis.
            label.resize(label.sizeHint());
            EXPECT_EQ(label.displayedText(), label.text());
        }
    }
}

// A one-line label shows breaks as spaces: a direction control a line of the text opens is closed
// before the next line and at the end, so it turns nothing after it round.
TEST(QBLabelTest, DirectionControlsOfATextAreClosedWhereItsLinesEnd) {
    // Each opening control has its own closing one: U+202C ends the override and U+2069 ends the
    // isolate, so the label has to close with the matching character.
    const QChar rlo(0x202E);
    const QChar pdf(0x202C);
    const QChar rli(0x2067);
    const QChar pdi(0x2069);
    struct Case {
        const char* name;
        QString given;
        QString shown;
    };
    // The override makes "gnp.exe" read as "exe.png". Its closing character is added at the end of
    // the text, while the isolate's goes before the break so that "two" is not affected.
    const Case cases[] = {
        {"plain text stays", QStringLiteral("hello"), QStringLiteral("hello")},
        {"an override is closed at the end",
         QStringLiteral("see ") + rlo + QStringLiteral("gnp.exe"),
         QStringLiteral("see ") + rlo + QStringLiteral("gnp.exe") + pdf},
        {"an isolate is closed before the next line", rli + QStringLiteral("one\ntwo"),
         rli + QStringLiteral("one") + pdi + QStringLiteral("\ntwo")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QBLabel label;
        label.setText(c.given);
        // The added characters belong to the shown text; text() returns what was set.
        EXPECT_EQ(label.text(), c.given);
        EXPECT_EQ(label.shownText(), c.shown);
    }
}
