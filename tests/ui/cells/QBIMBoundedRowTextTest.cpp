// A peer's very long text in a chat: its row lays out only the bounded start of it (and of a
// long quote), while the message keeps the whole for copying, quoting and forwarding.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextDocument>

#include "foundation/QBBoundedText.h"
#include "model/im/QBIMMessageModel.h"
#include "support/QBMessageRowsHarness.h"
#include "support/QBTestSupport.h"
#include "ui/cells/IMMessageQuoteView.h"
#include "ui/cells/QBIMBubbleTextView.h"
#include "ui/cells/QBIMConversationTextCellView.h"
#include "ui/cells/QBIMConversationTextCellViewLayoutModel.h"
#include "ui/cells/QBIMUtility.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBLabel.h"

namespace {

constexpr qsizetype kMegabyte = 1024 * 1024;

QString filled(const QString& piece, qsizetype size) {
    return piece.repeated(size / piece.size());
}

class QBIMBoundedRowTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_harness = std::make_unique<QBMessageRowsHarness>();
        m_harness->resize(640, 700);
        m_harness->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_harness.get()));
    }

    std::unique_ptr<QBMessageRowsHarness> m_harness;
};

}  // namespace

TEST_F(QBIMBoundedRowTextTest, ARowLaysOutTheBoundedStartAndTheMessageKeepsTheWhole) {
    const QString token = QBIMUtility::quillBoxEmojiDict().keys().value(0);
    ASSERT_FALSE(token.isEmpty());
    struct Case {
        const char* name;
        QString text;
        // What the row shows: the start of the text as the rows' limits keep it.
        qsizetype keptUnits;
    };
    const Case cases[] = {
        {"a megabyte of words", filled(QStringLiteral("long words "), kMegabyte), 8000},
        {"a megabyte without a space", filled(QStringLiteral("x"), kMegabyte), 8000},
        {"a text full of emoji", filled(QString::fromUtf8("😀"), kMegabyte),
         2 * QBBoundedText::kMaxEmoji},
        {"a text full of emoji tokens", filled(token, kMegabyte),
         QBBoundedText::kMaxEmoji * token.size()},
        // Cut before the 400th break: 399 lines of "ok\n" and the "ok" of the last.
        {"a megabyte of short lines", filled(QStringLiteral("ok\n"), kMegabyte),
         3 * (QBBoundedText::kMaxLines - 1) + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = QBMessageRowsHarness::textMessage(
            c.text, QBMessageRowsHarness::kAliceAddress, QStringLiteral("long"));
        message->setQuoteId(QStringLiteral("quoted"));
        message->setQuoteMessage(QStringLiteral("Bob: ") + c.text);
        m_harness->setMessages({message});
        auto* cell = dynamic_cast<QBIMConversationTextCellView*>(m_harness->table()->viewAtRow(0));
        ASSERT_NE(cell, nullptr);

        // The row's layout holds the kept start and an ellipsis, emoji images at most the bound.
        auto model =
            std::dynamic_pointer_cast<QBIMConversationTextCellViewLayoutModel>(cell->layoutModel());
        ASSERT_TRUE(model);
        const QBIMAttributedText& shown = model->attributedString();
        const QBIMAttributedText expected = QBIMUtility::attributedTextWithEmoji(
            c.text.left(c.keptUnits) + QBBoundedText::kEllipsis, shown.font, QColor(), 0);
        EXPECT_EQ(shown.text, expected.text);
        EXPECT_LE(shown.emoji.size(), QBBoundedText::kMaxEmoji);
        EXPECT_EQ(shown.wholeText, c.text);
        // The bubble lays out that text and no more.
        QBIMBubbleTextView* view = cell->textView();
        ASSERT_NE(view->document(), nullptr);
        EXPECT_EQ(view->document()->characterCount() - 1, shown.text.size());
        // The quote strip under the bubble shows the start of the quote.
        EXPECT_LE(cell->quoteView()->quoteLab()->shownText().size(),
                  QBLabel::kMaxShownCharacters + 1);

        QBTest::saveSnapshot(m_harness.get(),
                             QStringLiteral("bounded-row-") + QString::number(&c - cases));

        // Copying gives the whole text, with nothing or everything selected.
        QApplication::clipboard()->clear();
        view->copy();
        EXPECT_TRUE(QApplication::clipboard()->text() == c.text);
        view->setSelectedRange(0, shown.text.size());
        QApplication::clipboard()->clear();
        view->copy();
        EXPECT_TRUE(QApplication::clipboard()->text() == c.text);
        // A part selected is that part.
        view->setSelectedRange(0, 4);
        view->copy();
        EXPECT_EQ(QApplication::clipboard()->text(), QBIMBubbleTextView::copiedText(shown, 0, 4));

        // Quoting and forwarding act on the row's message, which keeps the whole text.
        ASSERT_TRUE(cell->messageModel());
        EXPECT_TRUE(cell->messageModel()->content() == c.text);
        EXPECT_TRUE(m_harness->dataSource()->messages().first()->content() == c.text);
    }
}

TEST_F(QBIMBoundedRowTextTest, ATextWithinTheBoundIsShownWholeAndCopiedAsShown) {
    const QString text = QStringLiteral("short and sweet");
    m_harness->setMessages({QBMessageRowsHarness::textMessage(
        text, QBMessageRowsHarness::kAliceAddress, QStringLiteral("short"))});
    auto* cell = dynamic_cast<QBIMConversationTextCellView*>(m_harness->table()->viewAtRow(0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textView()->attributedText().text, text);
    EXPECT_TRUE(cell->textView()->attributedText().wholeText.isNull());
    cell->textView()->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), text);
}
