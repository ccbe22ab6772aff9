// The group notice field with a member's notice of any length: it lays out no more than a message
// row does and gives back only what it holds, so a text written over a cut notice is never
// followed by the part that was not shown.

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <functional>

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
            // What comes back is the start shown, tokens and all, never the ellipsis.
            const QString shown = view.noticeText();
            EXPECT_LT(shown.size(), notice.text.size());
            EXPECT_TRUE(notice.text.startsWith(shown));
            EXPECT_EQ(shown.size() + view.unshownLength(), notice.text.size());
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
        EXPECT_EQ(view.unshownLength(), 0);
        EXPECT_FALSE(view.document()->toPlainText().endsWith(QBBoundedText::kEllipsis));
        EXPECT_EQ(view.noticeText(), notice);
    }
}

// What an owner writes over a cut notice is the notice: whether he rewrote the start, the end
// or all of it, the part he was not shown never follows his text.
TEST(QBIMGroupNoticeTextViewTest, AnEditOfACutNoticeGivesBackOnlyWhatTheFieldHolds) {
    const QString notice = QStringLiteral("旧的开头。") + QStringLiteral("后文 ").repeated(5000);
    struct Case {
        const char* name;
        std::function<void(QTextCursor&)> edit;
        // What the field gives back, from the start it showed.
        std::function<QString(const QString& shown)> expected;
    };
    const QString written = QStringLiteral("新的公告");
    const QList<Case> cases = {
        {"the start rewritten",
         [](QTextCursor& cursor) {
             cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 5);
             cursor.insertText(QStringLiteral("新的开头！"));
         },
         [](const QString& shown) -> QString {
             return QStringLiteral("新的开头！") + shown.mid(5);
         }},
        {"all replaced",
         [&](QTextCursor& cursor) {
             cursor.select(QTextCursor::Document);
             cursor.insertText(written);
         },
         [&](const QString&) -> QString { return written; }},
        {"all cleared",
         [](QTextCursor& cursor) {
             cursor.select(QTextCursor::Document);
             cursor.removeSelectedText();
         },
         [](const QString&) -> QString { return QString(); }},
        {"text added at the end",
         [](QTextCursor& cursor) {
             cursor.movePosition(QTextCursor::End);
             cursor.insertText(QStringLiteral("完"));
         },
         [](const QString& shown) -> QString { return shown + QStringLiteral("完"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QBIMGroupNoticeTextView view;
        view.setEditable(true);
        view.setNotice(notice);
        ASSERT_TRUE(view.isNoticeCut());
        const QString shown = view.noticeText();
        ASSERT_TRUE(notice.startsWith(shown));
        QTextCursor cursor(view.document());
        c.edit(cursor);
        EXPECT_EQ(view.noticeText(), c.expected(shown));
        // Turned read-only afterwards, it ends in an ellipsis that is no part of the notice.
        view.setEditable(false);
        EXPECT_TRUE(view.document()->toPlainText().endsWith(QBBoundedText::kEllipsis));
        EXPECT_EQ(view.noticeText(), c.expected(shown));
    }
}
