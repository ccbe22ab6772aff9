// The group notice window against the local service: the owner saves a notice of CJK text and
// emoji that comes back with the same tokens and reaches the other members' engines; a failed
// save says so and keeps the owner's text; a plain member only reads; and how it looks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <algorithm>
#include <memory>

#include "foundation/QBBoundedText.h"
#include "foundation/QBLocalization.h"
#include "im/QBIMGroupManager.h"
#include "model/im/QBIMGroupModel.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/cells/QBIMEmojiText.h"
#include "ui/chat/QBChatViewTestWorld.h"
#include "ui/groups/GroupNoticeWindowController.h"
#include "ui/groups/QBIMGroupNoticeTextView.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/ZRHudAlert.h"

namespace {

// Shared by the request count in noticeRequests() and the refusal scripted in the failed-save
// test, so both look at the same request.
const QString kNoticePath = QStringLiteral("chat/set_notice");

// The tokens the emoji images of the document stand for, in text order.
QStringList shownEmoji(const QTextDocument* document) {
    // One entry for each image character, repeats included, so a test can compare both the order
    // and the number of emoji with a plain list.
    QStringList tokens;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat()) {
                // Neighbouring characters of the same format share one fragment, so two equal
                // emoji side by side can be a single fragment of length 2. Adding the token once
                // per character keeps both; once per fragment would lose one.
                for (int i = 0; i < it.fragment().length(); ++i) {
                    // The image character itself is the same placeholder for all pictures, so
                    // which emoji it is can be read from the format alone.
                    tokens << format.stringProperty(QBIMEmojiText::kEmojiTokenProperty);
                }
            }
        }
    }
    return tokens;
}

}  // namespace

// A test seeds a group with bobsGroup(), opens the window on it with openWindow(), acts on the
// page and then watches two signs: handedBack, filled by the window's callback after a save, and
// the window pointer, which turns null once the dialog is deleted. Bob acts through engine b;
// engine a stands for alice, who receives.
class GroupNoticeWindowControllerTest : public QBChatViewTestWorld {
protected:
    using GroupPtr = std::shared_ptr<QBIMGroupModel>;

    void SetUp() override {
        QBChatViewTestWorld::SetUp();
        // An ASSERT that fails in the base set-up returns from that function alone, so without
        // this check the rest would run on a half-built world.
        if (HasFatalFailure()) {
            return;
        }
        // The window is opened over this widget, and the first test compares the two centres, so
        // it needs a size and has to be on screen.
        host = std::make_unique<QWidget>();
        host->resize(640, 480);
        host->show();
        forgetHud();
    }

    void TearDown() override {
        // Still set when a test leaves its window open, as the palette-free first test does with
        // the member's view. The window goes before its host and before the engines whose data its
        // environment refers to.
        if (window) {
            delete window.data();
        }
        host.reset();
        QBChatViewTestWorld::TearDown();
    }

    // A group bob owns with alice as a member, kept by both engines; alice's engine listens to
    // the group's commands once a probe of bob's reaches it.
    GroupPtr bobsGroup(const QString& id, const QString& notice = {}) {
        QJsonObject group{{"name", QStringLiteral("公告 group")},
                          {"creator", kBob},
                          {"banned", 0},
                          {"members", QJsonArray{member(kBob, true), member(kAlice, false)}}};
        // Without a notice both keys are left out instead of being seeded empty, so the group
        // starts as one that has had no notice.
        if (!notice.isEmpty()) {
            group.insert(QStringLiteral("notice"), notice);
            group.insert(QStringLiteral("notice_email"), kBob);
        }
        seedStack(QJsonObject{{"groups", QJsonObject{{id, group}}}});
        // Each engine loads the seeded group for itself and ends up with its own model. Bob's is
        // the one returned, so a change seen on alice's side must have travelled through the
        // service.
        const auto bobs = outcome<GroupPtr>();
        b->data(kBob)->groupMgr()->updateGroupInfoWithGroupId(id, true, ok(bobs), fail(bobs));
        EXPECT_TRUE(done(bobs)) << bobs->error.text().toStdString();
        const auto alices = outcome<GroupPtr>();
        a->data(kAlice)->groupMgr()->updateGroupInfoWithGroupId(id, true, ok(alices), fail(alices));
        EXPECT_TRUE(done(alices)) << alices->error.text().toStdString();
        // The EXPECTs above record a failure but carry on, so the null models are caught here.
        // Callers must check the returned pointer with ASSERT before using it.
        if (!bobs->value || !alices->value) {
            return nullptr;
        }
        a->topics->subscribeGroup(alices->value, kAlice);
        const auto conversation = bobsConversations()->conversationForGroup(bobs->value);
        EXPECT_TRUE(conversation);
        // Subscribing takes effect some time after the call, and a probe sent too early may never
        // arrive. So each round sends a new probe until alice's engine announces one; otherwise a
        // test could save a notice before she listens and wait for it in vain.
        const bool listening = QBTest::waitUntil(
            [&] {
                const auto probe = outcome();
                const MessagePtr sent = b->sender(kBob)->sendText(
                    QStringLiteral("probe"), conversation, ok(probe), fail(probe));
                // The wait for alice starts only if the probe was sent; a failed one ends the
                // round at once and leaves the next round to try again.
                return done(probe) &&
                       eventually([&] { return a->announcedCount(sent->messageId()) > 0; });
            },
            kDeadline);
        EXPECT_TRUE(listening);
        return bobs->value;
    }

    // The address doubles as the member's name.
    static QJsonObject member(const QString& email, bool admin) {
        return {{"email", email}, {"is_admin", admin}, {"name", email}, {"banned", false}};
    }

    // Built anew for each window. The operations work on bob's data and engine b's topics, so
    // whatever a page saves goes out as bob's, also when the test opens it in the member's role.
    GroupNoticeViewController::Environment bobsEnvironment() {
        GroupNoticeViewController::Environment environment;
        environment.data = b->data(kBob);
        environment.groupOp = std::make_shared<QBIMGroupOperations>(environment.data->account(),
                                                                    *environment.data, *b->topics);
        return environment;
    }

    // The role is taken from the flag and not from the group, so bob's own group can be shown as a
    // plain member would see it. Opening does not empty handedBack: groups saved through an
    // earlier window stay in it. Returns null if no window came up, so callers ASSERT on the page.
    GroupNoticeViewController* openWindow(const GroupPtr& group, bool isOwner) {
        window = GroupNoticeWindowController::open(
            group, isOwner, bobsEnvironment(), host.get(),
            [this](const GroupPtr& saved) { handedBack << saved; });
        EXPECT_TRUE(window);
        return window ? window->contentViewController() : nullptr;
    }

    // A running total, so tests take it before an action and compare the difference.
    int noticeRequests() { return static_cast<int>(requests(kNoticePath).size()); }

    std::unique_ptr<QWidget> host;
    // Watches the dialog without owning it. Null means closed and deleted, whereas a window that
    // is merely hidden still counts as there.
    QPointer<GroupNoticeWindowController> window;
    // The groups the window's callback delivered, in order. Empty means no save was completed,
    // which is how the tests tell a cancel or a failure from a success.
    QList<GroupPtr> handedBack;
};

TEST_F(GroupNoticeWindowControllerTest, SavesCjkTextWithEmojiThatComesBackWithTheSameTokens) {
    const GroupPtr group = bobsGroup(QStringLiteral("00000000000000000000000000000a01"));
    ASSERT_TRUE(group);
    GroupNoticeViewController* page = openWindow(group, true);
    ASSERT_TRUE(page);
    EXPECT_TRUE(window->isModal());
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(window->size(), GroupNoticeWindowController::mainWindowsDefaultSize());
    // The distance is the sum of both axes: a centre 2 pixels off each way gives 2 + 2 = 4 and
    // passes, 3 and 2 gives 5 and fails. That leaves room for rounding and window frames.
    EXPECT_LE((window->geometry().center() - host->geometry().center()).manhattanLength(), 4);
    // No notice yet: the owner writes into an empty editor under the placeholder, which is
    // never part of the notice.
    QBIMGroupNoticeTextView* text = page->groupNoticeContentView();
    EXPECT_TRUE(text->noticeText().isEmpty());
    EXPECT_EQ(text->placeholderText(), QBLocalized(GroupNoticeViewController::kNoGroupNoticeKey));
    EXPECT_TRUE(text->isEditable());

    // Typed text, then pasted text with emoji (and rich text that is not taken).
    const QString typed = QStringLiteral("本周五下午三点开会");
    text->setNotice(QString());
    text->setFocus();
    for (const QChar c : typed) {
        // These characters have no key code of their own, hence 0; the editor inserts the text the
        // event carries. One event per QChar is enough because each of these characters is a
        // single UTF-16 unit.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(text, &press);
    }
    // The bracketed word in the middle names no emoji and has to stay plain text. The leading
    // space, the line break and the repeated [smile] check that nothing is trimmed, joined or
    // dropped on the way.
    const QString pasted = QStringLiteral(" [smile]请准时[未知名] [angry][smile]\n地点：三楼");
    // The clipboard takes the data.
    auto* clip = new QMimeData;
    clip->setText(pasted);
    // The rich form holds a word the plain form lacks, so the check on the document below can tell
    // which of the two was pasted.
    clip->setHtml(QStringLiteral("<img src=\"file:///etc/passwd\"><b>粗体</b>"));
    QApplication::clipboard()->setMimeData(clip, QClipboard::Clipboard);
    text->paste();
    // The clipboard belongs to the whole application, so it is emptied before it can reach another
    // test.
    QApplication::clipboard()->clear();
    const QString notice = typed + pasted;
    // noticeText() puts the tokens back where the document has pictures, so typed and pasted text
    // must come out character for character.
    EXPECT_EQ(text->noticeText(), notice);
    EXPECT_EQ(shownEmoji(text->document()), (QStringList{"[smile]", "[angry]", "[smile]"}));
    EXPECT_FALSE(text->document()->toPlainText().contains(QStringLiteral("粗体")));

    // Taken just before the click so that the check after it proves exactly one request, not
    // merely that there was one.
    const int asked = noticeRequests();
    page->confirmButton()->click();
    ASSERT_TRUE(eventually([&] { return !handedBack.isEmpty(); }));
    EXPECT_EQ(noticeRequests(), asked + 1);
    ASSERT_EQ(handedBack.size(), 1);
    // Compares pointers: what comes back is the very model bob's engine keeps, not a copy with the
    // same notice.
    EXPECT_EQ(handedBack.first(), b->data(kBob)->groupMgr()->getGroupWithGroupId(group->groupId()));
    EXPECT_EQ(handedBack.first()->notice(), notice);
    // The window closed and is gone.
    EXPECT_TRUE(eventually([&] { return window.isNull(); }));

    // Alice's engine gets the notice line with the notice, tokens and all.
    EXPECT_TRUE(eventually([&] {
        // The line sent to the group may have words around the notice, so it is searched for and
        // not compared as a whole.
        return std::any_of(a->announced.begin(), a->announced.end(),
                           [&](const MessagePtr& m) { return m && m->content().contains(notice); });
    }));

    // Shown back: the same emoji, read-only for a member.
    page = openWindow(handedBack.first(), false);
    // The earlier page went with its window, so the pointer had to be taken anew from the second
    // window before any use.
    ASSERT_TRUE(page);
    EXPECT_EQ(page->groupNoticeContentView()->noticeText(), notice);
    EXPECT_EQ(shownEmoji(page->groupNoticeContentView()->document()),
              (QStringList{"[smile]", "[angry]", "[smile]"}));
}

TEST_F(GroupNoticeWindowControllerTest, AFailedSaveSaysSoAndKeepsTheOwnersText) {
    const QString stored = QStringLiteral("旧公告 [beer]");
    const GroupPtr group = bobsGroup(QStringLiteral("00000000000000000000000000000a02"), stored);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->notice(), stored);
    GroupNoticeViewController* page = openWindow(group, true);
    ASSERT_TRUE(page);
    EXPECT_EQ(shownEmoji(page->groupNoticeContentView()->document()), QStringList{"[beer]"});

    // Scripted for one request, so the second try further down gets the service's ordinary answer.
    addBehavior(QJsonObject{{"path", kNoticePath},
                            {"mode", "code"},
                            {"code", 1004},
                            {"error", "refused"},
                            {"once", true}});
    const QString written = QStringLiteral("新公告 [smile]");
    page->groupNoticeContentView()->setNotice(written);
    page->confirmButton()->click();
    // Read straight after the click, before waiting for the answer: the page is already saving and
    // its button is off, so a second click cannot send the notice twice.
    EXPECT_TRUE(page->isSaving());
    EXPECT_FALSE(page->confirmButton()->isEnabled());
    const QString failed = QBLocalized(GroupNoticeViewController::kSaveFailedKey);
    ASSERT_TRUE(eventually([&] { return hudSays(ZRHudAlert::kTypeError, failed); }));
    EXPECT_FALSE(page->isSaving());
    EXPECT_TRUE(page->confirmButton()->isEnabled());
    EXPECT_TRUE(handedBack.isEmpty());
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    // The edit stays, emoji and all, and the group keeps its stored notice.
    EXPECT_EQ(page->groupNoticeContentView()->noticeText(), written);
    EXPECT_EQ(shownEmoji(page->groupNoticeContentView()->document()), QStringList{"[smile]"});
    EXPECT_TRUE(page->groupNoticeContentView()->isEditable());
    // The engine's model takes the new text only after the service has accepted it.
    EXPECT_EQ(group->notice(), stored);

    // The next try is stored, though fetching the group afterwards fails: the window closes
    // and hands back the group as kept, with the new notice.
    addBehavior(QJsonObject{
        {"path", QStringLiteral("chat/group")}, {"mode", "fail"}, {"status", 500}, {"once", true}});
    // A save is followed by a fetch of the group on another path. With just that fetch failing,
    // the notice is already stored, so the outcome has to count as a success.
    page->groupNoticeContentView()->setNotice(QStringLiteral("第二次 [smile]"));
    page->confirm();
    ASSERT_TRUE(eventually([&] { return !handedBack.isEmpty(); }));
    EXPECT_EQ(handedBack.first(), group);
    EXPECT_EQ(group->notice(), QStringLiteral("第二次 [smile]"));
    EXPECT_TRUE(eventually([&] { return window.isNull(); }));
}

TEST_F(GroupNoticeWindowControllerTest, OnlyTheOwnerEditsAndOnlyAWrittenTextIsSent) {
    const QString stored = QStringLiteral("只读 [smile]");
    const GroupPtr group = bobsGroup(QStringLiteral("00000000000000000000000000000a03"), stored);
    ASSERT_TRUE(group);
    struct Case {
        const char* name;
        bool isOwner;
        QString written;  // set through the field before confirming, when not null
    };
    // Two reasons for confirm() to send nothing: the reader may not edit, or the text has no
    // visible character.
    const QList<Case> cases = {
        {"a plain member", false, QString()},
        {"the owner with white space", true, QStringLiteral(" \n\t ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GroupNoticeViewController* page = openWindow(group, c.isOwner);
        ASSERT_TRUE(page);
        QBIMGroupNoticeTextView* text = page->groupNoticeContentView();
        EXPECT_EQ(text->isEditable(), c.isOwner);
        EXPECT_EQ(page->confirmButton()->isVisible(), c.isOwner);
        EXPECT_EQ(page->cancelButton()->isVisible(), c.isOwner);
        EXPECT_EQ(page->noLimitView()->isVisible(), !c.isOwner);
        // Checked in both roles, since the label has its text even while the owner's view hides
        // it.
        EXPECT_EQ(page->noLimitLabel()->text(),
                  QBLocalized(GroupNoticeViewController::kModifyGroupNoticesKey));
        EXPECT_EQ(text->noticeText(), stored);
        if (!c.isOwner) {
            // Neither typing nor a paste gets in.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QCoreApplication::sendEvent(text, &press);
            QApplication::clipboard()->setText(QStringLiteral("[angry]"));
            text->paste();
            EXPECT_EQ(text->noticeText(), stored);
        } else {
            // Typing after an emoji writes text, not another picture.
            text->setNotice(QStringLiteral("[smile]"));
            // Typed text normally takes the format of the character before it. After an emoji that
            // is an image format, which would turn the new character into a second [smile] and
            // lose what was typed.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("好"));
            QCoreApplication::sendEvent(text, &press);
            EXPECT_EQ(text->noticeText(), QStringLiteral("[smile]好"));
            EXPECT_EQ(shownEmoji(text->document()), QStringList{"[smile]"});
            text->setNotice(c.written);
        }
        const int asked = noticeRequests();
        // Called directly because a member has no visible button to click; the refusal must
        // therefore sit in confirm() itself and not in the button's state.
        page->confirm();
        // Gives a request that was wrongly queued the chance to go out before the count is
        // compared.
        QCoreApplication::processEvents();
        EXPECT_FALSE(page->isSaving());
        EXPECT_EQ(noticeRequests(), asked);
        EXPECT_FALSE(window.isNull());
        // Cancel (or the window's own close) ends it without handing anything back.
        QSignalSpy finished(window.data(), &QDialog::finished);
        if (c.isOwner) {
            page->cancelButton()->click();
        } else {
            window->close();
        }
        EXPECT_EQ(finished.count(), 1);
        EXPECT_TRUE(eventually([&] { return window.isNull(); }));
        EXPECT_TRUE(handedBack.isEmpty());
    }
}

// A member posted a notice far longer than a row shows: every reader sees its start, and the
// owner who rewrites that start saves it followed by the rest he was not shown.
TEST_F(GroupNoticeWindowControllerTest, AnOwnerRewritingTheStartOfAHugeNoticeKeepsTheRest) {
    const QString start = QStringLiteral("旧的开头 [smile]。");
    // Each repeat is 10 characters (2 + 1 + 6 + 1), so 6000 of them add 60000 to the 13 of the
    // start.
    const QString stored = start + QStringLiteral("后文 [beer] ").repeated(6000);
    const GroupPtr group = bobsGroup(QStringLiteral("00000000000000000000000000000a05"), stored);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->notice(), stored);

    GroupNoticeViewController* page = openWindow(group, false);
    ASSERT_TRUE(page);
    QBIMGroupNoticeTextView* text = page->groupNoticeContentView();
    // characterCount() includes the closing paragraph separator, and a member's text also ends in
    // an ellipsis: hence 2 above the limit. The owner's bound below is 1 above it, with no room
    // for an ellipsis that could be saved as part of the notice.
    EXPECT_LE(text->document()->characterCount(), QBBoundedText::kMaxCharacters + 2);
    EXPECT_TRUE(text->document()->toPlainText().endsWith(QBBoundedText::kEllipsis));
    EXPECT_FALSE(page->restKeptLabel()->isVisible());
    QBTest::saveSnapshot(window, QStringLiteral("group-notice-huge-member"));
    window->close();
    ASSERT_TRUE(eventually([&] { return window.isNull(); }));

    page = openWindow(group, true);
    ASSERT_TRUE(page);
    text = page->groupNoticeContentView();
    EXPECT_LE(text->document()->characterCount(), QBBoundedText::kMaxCharacters + 1);
    EXPECT_TRUE(page->restKeptLabel()->isVisible());
    EXPECT_EQ(page->restKeptLabel()->text(), QBLocalized(GroupNoticeViewController::kRestKeptKey));
    QBTest::saveSnapshot(window, QStringLiteral("group-notice-huge-owner"));
    // The owner replaces the start he reads (the emoji image is one character).
    QTextCursor cursor(text->document());
    // Six characters on screen are the four of the old heading, the space and the picture. The
    // full stop after them stays.
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 6);
    cursor.insertText(QStringLiteral("新的开头"));
    // In the stored text the picture is the 7 characters of [smile], so the same cut lies at 4 + 1
    // + 7 = 12, which is start.size() - 1. From there on, the full stop and all the repeats must
    // survive, including those beyond what the editor held.
    const QString saved = QStringLiteral("新的开头") + stored.mid(start.size() - 1);
    page->confirmButton()->click();
    ASSERT_TRUE(eventually([&] { return !handedBack.isEmpty(); }));
    EXPECT_EQ(handedBack.first()->notice(), saved);
    EXPECT_EQ(group->notice(), saved);
}

TEST_F(GroupNoticeWindowControllerTest, LooksRightInBothPalettes) {
    const QString stored = QStringLiteral(
        "各位同事：本周五下午三点在三楼会议室开季度总结会 [smile]，请准时参加。"
        "Please bring your laptop [beer][angry]\n会后聚餐 [未知]");
    const GroupPtr group = bobsGroup(QStringLiteral("00000000000000000000000000000a04"), stored);
    ASSERT_TRUE(group);
    // The palette is application-wide, so the original is kept to serve as the light case and to
    // be put back after each role.
    const QPalette saved = QApplication::palette();
    for (const bool owner : {true, false}) {
        GroupNoticeViewController* page = openWindow(group, owner);
        ASSERT_TRUE(page);
        for (const bool dark : {false, true}) {
            QApplication::setPalette(dark ? QBTest::darkDesktopPalette() : saved);
            // Lets the open window take in the new palette and repaint before the picture is made;
            // the palette changes under a live window here.
            QCoreApplication::processEvents();
            QBTest::saveSnapshot(
                window, QStringLiteral("group-notice-%1-%2")
                            .arg(owner ? QStringLiteral("owner") : QStringLiteral("member"),
                                 dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
        QApplication::setPalette(saved);
        EXPECT_TRUE(QBTest::accessibleTreeIsUsable(window.data()));
        window->close();
        EXPECT_TRUE(eventually([&] { return window.isNull(); }));
    }
}
