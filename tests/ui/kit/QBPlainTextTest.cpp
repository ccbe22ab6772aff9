#include <gtest/gtest.h>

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
    }
    QWidget widget;
    QBPlainText::setToolTip(&widget, QString());
    EXPECT_TRUE(widget.toolTip().isEmpty());
}

// A file name or a reason of any length: the tooltip holds only its start, so a hover lays out
// no more than a few lines.
TEST(QBPlainTextTest, ATooltipHoldsOnlyTheStartOfAHugeText) {
    for (const QBTest::HugeText& huge : QBTest::hugeTexts()) {
        SCOPED_TRACE(huge.name);
        QWidget widget;
        QBPlainText::setToolTip(&widget, huge.text);
        const QBTest::RenderedText rendered = QBTest::renderedToolTip(widget.toolTip());
        EXPECT_FALSE(rendered.rich && (rendered.images > 0 || rendered.anchors > 0));
        EXPECT_LE(rendered.plain.size(), QBPlainText::kMaxShownCharacters + 1);
        EXPECT_LE(rendered.plain.count(QLatin1Char('\n')), QBPlainText::kMaxShownLines);
        EXPECT_TRUE(rendered.plain.endsWith(QBBoundedText::kEllipsis));
        EXPECT_TRUE(huge.text.startsWith(rendered.plain.chopped(1).left(20)));
    }
}

TEST(QBPlainTextTest, APlainLabelShowsItsTextAsWrittenAndOpensNoLink) {
    for (const QString& text : QBTest::hostileTexts()) {
        SCOPED_TRACE(text.toStdString());
        QLabel label;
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
    box.setInformativeText(hostile);
    QBPlainText::makePlain(&box);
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
