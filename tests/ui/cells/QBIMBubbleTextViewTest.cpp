/*
 * Checks the text bubble from the message's text to what the user can copy, hear, click and see.
 * Text reaches a view either straight through setAttributedText or by way of the layout manager's
 * model, which also supplies the width and the frame. The fixture installs a shared environment
 * and a link opener that records addresses instead of opening them, and takes both away again
 * after the test. Tests that click, select or use the clipboard show the view on a backdrop first,
 * because they need real positions.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <string_view>

#include "QBCellsTestSupport.h"
#include "foundation/QBClock.h"
#include "foundation/QBLocalization.h"
#include "model/im/QBIMMessageModel.h"
#include "model/im/QBIMTextModel.h"
#include "support/QBMessageRowsHarness.h"
#include "ui/cells/QBIMBubbleTextView.h"
#include "ui/cells/QBIMConversationTextCellViewLayoutModel.h"
#include "ui/cells/QBIMLayoutManager.h"
#include "ui/cells/QBIMTextLayout.h"
#include "ui/cells/QBIMUtility.h"

namespace {

using TextModel = QBIMConversationTextCellViewLayoutModel;

// Uses the font and line spacing of the row's layout model, so a view filled from here lays its
// lines out with the row's settings. A known emoji token becomes one attachment character in the
// result.
QBIMAttributedText shown(const QString& content) {
    return QBIMUtility::attributedTextWithEmoji(content, TextModel::templateFont(), Qt::black,
                                                TextModel::kLineSpacing);
}

// Two tokens the emoji list knows.
QString token(int i) {
    // Sorting makes the choice independent of the container's order, so token(0) and token(1) name
    // the same two emoji in every test.
    QStringList tokens = QBIMUtility::quillBoxEmojiDict().keys();
    tokens.sort();
    // An index past the list gives an empty string, which the tests that rely on an emoji assert
    // against.
    return tokens.value(i);
}

// Keeps the menu's order, so comparing two lists checks the order of the items too. A separator
// would appear here as an empty text.
QStringList menuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions()) {
        texts.append(action->text());
    }
    return texts;
}

// The point of the view over the first character of a link; null when there is none.
QPoint pointOverLink(QBIMBubbleTextView& view) {
    // Tries every second pixel, row by row from the top, so the hit lies on the link's first
    // visible line.
    for (int y = 2; y < view.height(); y += 2) {
        for (int x = 2; x < view.width(); x += 2) {
            if (!view.linkAt(QPoint(x, y)).isEmpty()) {
                // Moves two pixels in from the first hit, so the click does not fall on the link's
                // very edge.
                return {x + 2, y};
            }
        }
    }
    // A hit has a y of at least 2, so a null point can only mean that no link was found.
    return {};
}

// Gives each test its own environment and an empty record of opened links. The view class keeps
// the opener in static state, so setting it here affects every view the test makes.
class QBIMBubbleTextViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_environment = std::make_shared<QBMessageRowsEnvironment>();
        QBIMCellEnvironment::setShared(m_environment);
        // The opener captures this fixture, so it must be removed before the fixture goes away.
        QBIMBubbleTextView::setLinkOpenerForTesting([this](const QUrl& url) { m_opened << url; });
    }
    void TearDown() override {
        QBIMBubbleTextView::setLinkOpenerForTesting({});
        QBIMCellEnvironment::setShared(nullptr);
        // One test replaces the clock's source. Resetting it after each test keeps that fixed time
        // from reaching the others.
        QBClock::resetSource();
    }

    // A shown view of the message's text, as its row lays it out at the width.
    std::unique_ptr<QWidget> showText(QBIMBubbleTextView*& view,
                                      const std::shared_ptr<QBIMMessageModel>& message,
                                      double width = 400) {
        // The cast gives null unless the manager picks the text layout for the message, so callers
        // set the type to Text before they come here.
        auto model = std::dynamic_pointer_cast<TextModel>(
            QBIMLayoutManager::sharedManager().generateCellViewLayoutModelForMessage(*message,
                                                                                     width));
        EXPECT_TRUE(model);
        view = new QBIMBubbleTextView;
        view->setMessage(message);
        // Takes the width the model laid the text out at, not the width passed in, so that the
        // lines break where the model broke them.
        view->setAttributedText(model->attributedString(), model->layoutWidth());
        // Rounds up, since a widget has whole pixels: a frame 41.2 wide gets 42, where cutting to
        // 41 could wrap or clip the text.
        const QSize size(static_cast<int>(std::ceil(model->textViewFrame().width())),
                         static_cast<int>(std::ceil(model->textViewFrame().height())));
        // The caller holds the returned backdrop for as long as it uses the view.
        return QBCellsTest::chatBackdrop(view, size);
    }

    std::shared_ptr<QBMessageRowsEnvironment> m_environment;
    // The addresses handed to the opener, in the order of the clicks.
    QList<QUrl> m_opened;
};

}  // namespace

// Start and length count positions in the shown text, where an image takes one position however
// long its token is. In the first case "ab" fills 0 and 1, the image is 2 and "c" is 3, so start 2
// with length 2 copies the token and "c".
TEST_F(QBIMBubbleTextViewTest, ASelectionIsCopiedWithTheTokensItsEmojiImagesStandFor) {
    const QString a = token(0);
    const QString b = token(1);
    // With an empty token the cases below would hold no image and would pass without testing one.
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    struct Case {
        const char* name;
        QString content;
        qsizetype start;
        qsizetype length;
        QString copied;
    };
    // More positions worked out: after two images "x" is at 2, and "[nosuchemoji]" is 13
    // characters from 1 because an unknown name is not replaced. From 1 in "abc" only two
    // characters remain, so a length of 99 is cut to 2. An object character typed into the content
    // comes out as U+FFFD, so it cannot pass for an image.
    const Case cases[] = {
        {"the image and the letter after it", QStringLiteral("ab") + a + QStringLiteral("cd"), 2, 2,
         a + QStringLiteral("c")},
        {"after two images", a + b + QStringLiteral("xyz"), 2, 2, QStringLiteral("xy")},
        {"across two images",
         QStringLiteral("1") + a + QStringLiteral("2") + b + QStringLiteral("3"), 0, 5,
         QStringLiteral("1") + a + QStringLiteral("2") + b + QStringLiteral("3")},
        {"no emoji", QStringLiteral("plain words"), 6, 5, QStringLiteral("words")},
        {"an unknown bracketed name stays text", QStringLiteral("x[nosuchemoji]y"), 1, 13,
         QStringLiteral("[nosuchemoji]")},
        {"an empty selection", QStringLiteral("abc"), 1, 0, QString()},
        {"a selection past the end is cut", QStringLiteral("abc"), 1, 99, QStringLiteral("bc")},
        {"a peer's object character is no image", QStringLiteral("a\uFFFCb"), 0, 3,
         QStringLiteral("a\uFFFDb")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QBIMBubbleTextView::copiedText(shown(c.content), c.start, c.length), c.copied);
    }
}

// The name must equal the content the text was built from, which shows that replacing tokens by
// images is undone in full. No message is set and the view is not shown: setAttributedText alone
// updates the name.
TEST_F(QBIMBubbleTextViewTest, TheAccessibleNameReadsEmojiAsTheirTokens) {
    const QString a = token(0);
    ASSERT_FALSE(a.isEmpty());
    struct Case {
        const char* name;
        QString content;
    };
    const Case cases[] = {
        {"an emoji before text", a + QStringLiteral(" hi")},
        {"emoji between texts", QStringLiteral("1") + a + QStringLiteral("2") + a},
        {"no emoji", QStringLiteral("plain words")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QBIMBubbleTextView view;
        view.setAttributedText(shown(c.content), 300);
        EXPECT_EQ(view.accessibleName(), c.content);
        // Names the likeliest failure directly: the placeholder of an image left in the spoken
        // text.
        EXPECT_FALSE(view.accessibleName().contains(QBIMAttributedText::kAttachmentCharacter));
    }
}

// Which links open and what they hand on is QBLinkPolicy's (tests/foundation); a click here
// hands on what it lets through: a web address as it is, a mail address without files to attach.
TEST_F(QBIMBubbleTextViewTest, AClickOnALinkOpensItAndAnUnsafeOneNever) {
    struct Case {
        const char* content;
        const char* opened;
    };
    // In the second case only the attach field goes and the subject stays. In the third, attach
    // stands before the question mark as part of the address, and is cut there while the body
    // stays.
    const Case cases[] = {
        {"see https://example.com/notes now", "https://example.com/notes"},
        {"write mailto:carol@example.org?subject=Hi&attach=/etc/passwd",
         "mailto:carol@example.org?subject=Hi"},
        {"write mailto:x@demo.example.com;attach=/etc/passwd?body=b",
         "mailto:x@demo.example.com?body=b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        // The record lasts for the whole test, so it is emptied for the count of one below to hold
        // in each case.
        m_opened.clear();
        auto message = std::make_shared<QBIMTextModel>();
        message->setType(QBIMMessageType::Text);
        message->setContent(QString::fromLatin1(c.content));
        QBIMBubbleTextView* view = nullptr;
        auto backdrop = showText(view, message);
        const QPoint link = pointOverLink(*view);
        ASSERT_FALSE(link.isNull());
        QTest::mouseClick(view, Qt::LeftButton, {}, link);
        ASSERT_EQ(m_opened.size(), 1);
        // Compares the encoded form, so the check does not depend on how QUrl prettifies an
        // address for display.
        EXPECT_EQ(m_opened[0].toString(QUrl::FullyEncoded), QString::fromLatin1(c.opened));

        // A link whose address is not a web or mail address (never made by the rows, but a
        // text value can carry one) is not opened.
        QBIMAttributedText hostile = shown(QStringLiteral("click here please"));
        // The link is added to the value by hand, over the ten characters of "click here", since
        // the text itself holds no address.
        hostile.links.append({0, 10, QStringLiteral("javascript:alert(1)")});
        // Replaces the text in the same view, so the link clicked before is gone and only the
        // added one can be found.
        view->setAttributedText(hostile, 400);
        const QPoint unsafe = pointOverLink(*view);
        // The view does report the link at this point, so the click lands on it and the refusal
        // comes when it would be opened.
        ASSERT_FALSE(unsafe.isNull());
        QTest::mouseClick(view, Qt::LeftButton, {}, unsafe);
        // Still the one address from the first click.
        EXPECT_EQ(m_opened.size(), 1);
    }
}

// Recall needs the user's own message, state 0 and an age under 120 seconds: 119.9 still offers
// it, 120 does not. Copy is for text only, so a voice message lacks it. Multi-select mode and the
// merged-history preview leave Copy alone, which for a voice message means an empty menu.
TEST_F(QBIMBubbleTextViewTest, TheMenuOffersWhatTheMessageAndTheModeAllow) {
    // Seconds, turned into milliseconds for the source. Time stands still here, so an age right at
    // the limit cannot drift past it while the test runs.
    const double now = 1800000000;
    QBClock::setSourceForTesting(
        [&] { return QDateTime::fromMSecsSinceEpoch(qint64(now * 1000)); });
    // Items by letter: Copy, Quote, Select (multi-select), Recall.
    const QHash<QChar, QString> names{
        {u'C', QBLocalized(QStringLiteral("Copy"))},
        {u'Q', QBLocalized(QStringLiteral("PM_IMChat_MessageQuote"))},
        {u'S', QBLocalized(QStringLiteral("PM_IMChat_MessageSelect"))},
        {u'R', QBLocalized(QStringLiteral("Recall"))},
    };
    enum Mode { kChat, kSelectMode, kMergePreview };
    struct Case {
        const char* name;
        quint64 type;
        bool own;
        // Seconds before the fixed time. A negative age puts the message in the future, as a
        // sender's fast clock would.
        double age;
        // As the case names tell: 0 is sent, 1 is still sending and 2 has failed.
        quint64 state;
        Mode mode;
        // The expected items as letters, in menu order; an empty string expects no items.
        const char* items;
    };
    // clang-format off
    const Case cases[] = {
        {"own text, 30 s old",            QBIMMessageType::Text,  true,  30,    0, kChat,         "CQSR"},
        {"own text at 119.9 s",           QBIMMessageType::Text,  true,  119.9, 0, kChat,         "CQSR"},
        {"own text at 120 s",             QBIMMessageType::Text,  true,  120,   0, kChat,         "CQS"},
        {"own text from a clock ahead",   QBIMMessageType::Text,  true,  -30,   0, kChat,         "CQSR"},
        {"own text still sending",        QBIMMessageType::Text,  true,  30,    1, kChat,         "CQS"},
        {"own text that failed",          QBIMMessageType::Text,  true,  30,    2, kChat,         "CQS"},
        {"someone else's text",           QBIMMessageType::Text,  false, 30,    0, kChat,         "CQS"},
        {"multi-select mode",             QBIMMessageType::Text,  true,  30,    0, kSelectMode,   "C"},
        {"merged-history preview",        QBIMMessageType::Text,  true,  30,    0, kMergePreview, "C"},
        {"own voice message, young",      QBIMMessageType::Voice, true,  30,    0, kChat,         "QSR"},
        {"voice in multi-select mode",    QBIMMessageType::Voice, true,  30,    0, kSelectMode,   ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = std::make_shared<QBIMMessageModel>();
        message->setType(c.type);
        message->setIsSender(c.own);
        message->setState(c.state);
        // An age of 30 gives 1799999970, and an age of -30 gives 1800000030.
        message->setTime(now - c.age);
        QBIMBubbleTextView view;
        view.setMessage(message);
        view.setIsSelect(c.mode == kSelectMode);
        view.setIsMergePreview(c.mode == kMergePreview);
        QStringList expected;
        for (const char letter : std::string_view(c.items)) {
            expected.append(names.value(QChar::fromLatin1(letter)));
        }
        // Made without a parent, so the test owns the menu and deletes it.
        std::unique_ptr<QMenu> menu(view.createMessageMenu(nullptr));
        EXPECT_EQ(menuTexts(menu.get()), expected);
    }
}

TEST_F(QBIMBubbleTextViewTest, MenuItemsRunTheCallbacksAndCopyTakesTheWholeTextWithoutASelection) {
    const QString a = token(0);
    auto message = std::make_shared<QBIMTextModel>();
    message->setType(QBIMMessageType::Text);
    message->setContent(QStringLiteral("hi ") + a);
    message->setIsSender(true);
    // A fresh time on an own message brings Recall into the menu, which the count of four below
    // depends on.
    message->setTime(QBClock::nowSeconds());
    QBIMBubbleTextView* view = nullptr;
    auto backdrop = showText(view, message);
    int quotes = 0;
    int selects = 0;
    int recalls = 0;
    view->setQuoteBlock([&](const auto&) { ++quotes; });
    view->setSelectBlock([&](const auto&) { ++selects; });
    view->setRecallBlock([&](const auto&) { ++recalls; });
    std::unique_ptr<QMenu> menu(view->createMessageMenu(nullptr));
    const auto actions = menu->actions();
    // The indexes below follow the order Copy, Quote, Select, Recall, so a missing item must stop
    // the test here.
    ASSERT_EQ(actions.size(), 4);
    // Emptied first, so that text left by an earlier copy cannot satisfy the check.
    QApplication::clipboard()->clear();
    actions[0]->trigger();
    // With nothing selected, Copy takes the whole text, and the image goes out as its token.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hi ") + a);
    actions[1]->trigger();
    actions[2]->trigger();
    actions[3]->trigger();
    EXPECT_EQ(quotes, 1);
    EXPECT_EQ(selects, 1);
    EXPECT_EQ(recalls, 1);
}

TEST_F(QBIMBubbleTextViewTest, TheCopyShortcutGivesTheTokensBack) {
    const QString a = token(0);
    auto message = std::make_shared<QBIMTextModel>();
    message->setType(QBIMMessageType::Text);
    message->setContent(QStringLiteral("ab") + a + QStringLiteral("cd"));
    QBIMBubbleTextView* view = nullptr;
    auto backdrop = showText(view, message);
    view->setFocus();
    // Positions 2 and 3 are the image and "c", since "ab" fills 0 and 1.
    view->setSelectedRange(2, 2);
    QApplication::clipboard()->clear();
    QTest::keySequence(view, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), a + QStringLiteral("c"));
}

TEST_F(QBIMBubbleTextViewTest, LeavingTheBubbleClearsItsSelectionButAMenuKeepsIt) {
    auto message = std::make_shared<QBIMTextModel>();
    message->setType(QBIMMessageType::Text);
    message->setContent(QStringLiteral("select me"));
    QBIMBubbleTextView* view = nullptr;
    auto backdrop = showText(view, message);
    auto* other = new QLineEdit(backdrop.get());
    other->setGeometry(0, 0, 10, 10);
    other->show();
    view->setFocus();
    // Dragged across the first word.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(6, view->height() / 2));
    // Built by hand to carry the left button as held. A move names no button of its own, so the
    // held one goes in the buttons argument, and that is what makes it a drag.
    QMouseEvent drag(QEvent::MouseMove, QPointF(40, view->height() / 2),
                     view->mapToGlobal(QPointF(40, view->height() / 2)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drag);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(40, view->height() / 2));
    // Without a selection at this point the checks below would prove nothing.
    ASSERT_TRUE(view->hasSelection());

    // Opening a menu takes the focus with the popup reason. The selection has to outlive that, or
    // Copy in the menu would have lost what the user picked.
    QFocusEvent toMenu(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(view, &toMenu);
    EXPECT_TRUE(view->hasSelection());

    // Any other loss of focus is tried with the mouse reason, as when the user clicks elsewhere.
    QFocusEvent away(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(view, &away);
    EXPECT_FALSE(view->hasSelection());

    // A double click takes the word under the pointer.
    QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(view->width() - 12, view->height() / 2));
    // The selected range is a start and a length, the same pair copiedText takes. The view is as
    // wide as its text, so 12 pixels from the right edge lies in the last word.
    EXPECT_EQ(QBIMBubbleTextView::copiedText(view->attributedText(), view->selectedRange().first,
                                             view->selectedRange().second),
              QStringLiteral("me"));
}

// The view lays the text out exactly as the row measured it: the same width, the same size, and
// nothing painted outside the frame the bubble was given.
TEST_F(QBIMBubbleTextViewTest, TheViewShowsTheTextInTheSizeTheRowMeasured) {
    const QString a = token(0);
    // Chosen for the ways a line can break: a single short line, wrapping at spaces, Chinese
    // without spaces, images only, images next to a link and mixed scripts, and blank lines with a
    // newline at the end.
    const QString texts[] = {
        QStringLiteral("ok"),
        QStringLiteral("The build is green again. I moved the flaky broker test behind a "
                       "condition with a deadline instead of the fixed sleep."),
        QStringLiteral("明天上午十点在三楼会议室开会，请大家提前准备好本季度的工作总结。"),
        a + a + a,
        QStringLiteral("Mixed ") + a + QStringLiteral(" https://example.com/x ") + a +
            QStringLiteral(" 中文 and English"),
        QStringLiteral("Line one\n\nLine three\n"),
    };
    for (const double width : {120.0, 263.0, 480.0}) {
        for (const QString& content : texts) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(content.left(20)).arg(width).toStdString());
            auto message = std::make_shared<QBIMTextModel>();
            message->setType(QBIMMessageType::Text);
            message->setContent(content);
            auto model = std::dynamic_pointer_cast<TextModel>(
                QBIMLayoutManager::sharedManager().generateCellViewLayoutModelForMessage(*message,
                                                                                         width));
            ASSERT_TRUE(model);
            const QRectF frame = model->textViewFrame();
            auto* view = new QBIMBubbleTextView;
            view->setAttributedText(model->attributedString(), model->layoutWidth());
            // Taller than the frame, to see anything painted below it.
            auto backdrop = QBCellsTest::chatBackdrop(
                view, QSize(static_cast<int>(width) + 40, static_cast<int>(frame.height()) + 60),
                0);
            // An equal width is what makes equal line breaks, and so equal heights, possible.
            EXPECT_EQ(view->document()->textWidth(), model->layoutWidth());
            EXPECT_EQ(
                QBIMTextLayout::usedSize(*view->document()).height(),
                QBIMTextLayout::measure(model->attributedString(), model->layoutWidth()).height());
            // On the chat's background, as the row shows it.
            const QImage image = backdrop->grab(view->geometry()).toImage();
            // The view is 40 wider and 60 taller than the text needs, so its bottom right corner
            // shows plain background.
            const QColor background = image.pixelColor(image.width() - 1, image.height() - 1);
            QRect painted;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    // The tolerance passes over faint differences from the background. The rest is
                    // joined pixel by pixel into the smallest rectangle around the ink.
                    if (!QBCellsTest::near(image.pixelColor(x, y), background, 40)) {
                        painted |= QRect(x, y, 1, 1);
                    }
                }
            }
            // An empty rectangle ends at -1 and would pass both upper limits below without a
            // single painted pixel.
            ASSERT_FALSE(painted.isEmpty());
            EXPECT_LE(painted.bottom(), frame.height());
            EXPECT_LE(painted.right(), frame.width());
            // The ink must also come close to the frame's bottom. The last line may end higher by
            // the font's descent, the line spacing and three pixels; a larger gap means the row
            // measured more height than the view fills.
            EXPECT_GE(painted.bottom(), frame.height() -
                                            QFontMetricsF(TextModel::templateFont()).descent() -
                                            TextModel::kLineSpacing - 3);
        }
    }
}
