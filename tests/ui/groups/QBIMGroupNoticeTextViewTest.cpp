// The group notice field with a member's notice of any length: it lays out no more than a message
// row does and gives the whole notice back, so nothing unshown is lost when it is saved.

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include "foundation/QBBoundedText.h"
#include "ui/groups/QBIMGroupNoticeTextView.h"

namespace {

int imageCount(const QTextDocument* document) {
    int count = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat()) {
                count += it.fragment().length();
            }
        }
    }
    return count;
}

struct Notice {
    const char* name;
    QString text;
};

// Notices far longer than a row shows: text, emoji tokens, lines and emoji characters.
QList<Notice> hugeNotices() {
    return {
        {"text", QStringLiteral("本周五开会 notice ").repeated(40'000)},
        {"emoji tokens", QStringLiteral("[smile]").repeated(20'000)},
        {"lines", QStringLiteral("第一行\n").repeated(20'000)},
        {"emoji characters", QString::fromUtf8("\xF0\x9F\x98\x80").repeated(50'000)},
    };
}

}  // namespace

TEST(QBIMGroupNoticeTextViewTest, AHugeNoticeLaysOutOnlyWhatARowDoes) {
    for (const bool editable : {false, true}) {
        for (const Notice& notice : hugeNotices()) {
            SCOPED_TRACE(testing::Message() << notice.name << (editable ? " editable" : ""));
            QBIMGroupNoticeTextView view;
            view.setEditable(editable);
            view.resize(292, 305);
            view.setNotice(notice.text);
            const QTextDocument* document = view.document();
            // The text handed to the layout: the row's bound and, when read-only, an ellipsis.
            EXPECT_LE(document->characterCount() - 1, QBBoundedText::kMaxCharacters + 1);
            EXPECT_LE(imageCount(document), QBBoundedText::kMaxEmoji);
            EXPECT_LE(document->blockCount(), QBBoundedText::kMaxLines);
            EXPECT_TRUE(view.isNoticeCut());
            EXPECT_EQ(document->toPlainText().endsWith(QBBoundedText::kEllipsis), !editable);
            // The whole comes back: what is shown, then what is not.
            EXPECT_EQ(view.noticeText(), notice.text);
            EXPECT_EQ(
                view.unshownText().size() + document->characterCount() - 1 - (editable ? 0 : 1),
                notice.text.size() - 6 * imageCount(document));
        }
    }
}

TEST(QBIMGroupNoticeTextViewTest, ANoticeWithinTheBoundShowsWhole) {
    const QString notice = QStringLiteral("本周五下午三点开会 [smile]\n地点：三楼");
    for (const bool editable : {false, true}) {
        QBIMGroupNoticeTextView view;
        view.setEditable(editable);
        view.setNotice(notice);
        EXPECT_FALSE(view.isNoticeCut());
        EXPECT_TRUE(view.unshownText().isEmpty());
        EXPECT_FALSE(view.document()->toPlainText().endsWith(QBBoundedText::kEllipsis));
        EXPECT_EQ(view.noticeText(), notice);
    }
}

// An owner who edits the start of a cut notice changes only that start: the rest follows it.
TEST(QBIMGroupNoticeTextViewTest, EditingTheStartOfACutNoticeKeepsTheRest) {
    const QString notice = QStringLiteral("旧的开头。") + QStringLiteral("后文 ").repeated(5000);
    QBIMGroupNoticeTextView view;
    view.setEditable(true);
    view.setNotice(notice);
    ASSERT_TRUE(view.isNoticeCut());
    const QString rest = view.unshownText();
    QTextCursor cursor(view.document());
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 5);
    cursor.insertText(QStringLiteral("新的开头！"));
    EXPECT_EQ(view.noticeText(), QStringLiteral("新的开头！") + notice.mid(5));
    EXPECT_TRUE(view.noticeText().endsWith(rest));
    // Turned read-only afterwards, it ends in an ellipsis that is no part of the notice.
    view.setEditable(false);
    EXPECT_TRUE(view.document()->toPlainText().endsWith(QBBoundedText::kEllipsis));
    EXPECT_EQ(view.noticeText(), QStringLiteral("新的开头！") + notice.mid(5));
}
