// The chat input against the local service: bob writes from his engine (b) to alice and carol
// (engine a). What is typed, mentioned, quoted, pasted, dropped or shaken arrives as the right
// message; the one permission check stops what may not go; drafts and quotes stay with their
// own chat.

#include <gtest/gtest.h>

#include <QAbstractProxyModel>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>

#include "QBChatViewTestWorld.h"
#include "QBGatedPictureReader.h"
#include "contacts/QBContactManager.h"
#include "foundation/QBError.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBReachabilityManager.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMFileTransfer.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMGroupOperations.h"
#include "im/QBIMMessageSender.h"
#include "im/QBIMTopicManager.h"
#include "model/accounts/QBAccount.h"
#include "model/accounts/QBPermissionService.h"
#include "model/contacts/QBContactAllMember.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMFileModel.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMImageModel.h"
#include "model/im/QBIMMessageModel.h"
#include "support/QBEveryFontAndLanguage.h"
#include "support/QBTestSupport.h"
#include "ui/cells/IMMessageQuoteView.h"
#include "ui/cells/QBIMUtility.h"
#include "ui/chat/IMMessageMergeView.h"
#include "ui/chat/QBIMConversationInputViewController.h"
#include "ui/chat/QBIMEmojiColletionViewItem.h"
#include "ui/chat/QBIMEmojiViewController.h"
#include "ui/chat/QBIMInputToolView.h"
#include "ui/chat/QBIMMentionMenbersViewController.h"
#include "ui/chat/QBInputTextView.h"
#include "ui/kit/QBHoverImageButton.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBPlainText.h"
#include "ui/kit/QBSheet.h"
#include "ui/kit/QBTipAlert.h"
#include "ui/kit/ZRHudAlert.h"
#include "ui/shell/QBCreateChatRequest.h"

namespace {

using Input = QBIMConversationInputViewController;

}  // namespace

// Fixture that puts bob's input into a bare host widget and follows a message the whole way: keys,
// clipboard or file urls go into the input, bob's engine sends them through the service, and
// aliceGot() reads what alice's engine took in. SetUp chooses no chat, so a test calls
// setupConversation before it types. Bob's rights, the reachability state and the group models are
// changed directly on the engines, and a test then looks at what the input does with the change.
class QBIMConversationInputViewControllerTest : public QBChatViewTestWorld {
protected:
    void SetUp() override {
        // Has to be set before the base SetUp runs, because that is where the world is built. The
        // picture and file tests upload, so they need the store.
        withObjectStore = true;
        QBChatViewTestWorld::SetUp();
        // A fatal assertion inside the base SetUp only leaves that function. Without this check
        // the lines below would build an input on a half-made world.
        if (HasFatalFailure()) {
            return;
        }
        host.resize(520, 200);
        input = std::make_unique<Input>(bobsChatEnvironment());
        // The view has to hang under the host: answerSheet() and the tests look for sheets on the
        // host, and the snapshots are taken of it.
        input->view()->setParent(&host);
        input->view()->setGeometry(0, 0, 520, Input::kMinimumHeight + 20);
        host.show();
        // Drops what setup may have left on the HUD, so hudSays() answers for the test's own
        // actions.
        forgetHud();
    }

    // The input is built on bob's environment, so it has to go while that world still stands; the
    // base tears the world down last. If the base SetUp failed, input is still null and reset()
    // does nothing.
    void TearDown() override {
        QBTipAlert::dismiss();
        input.reset();
        QBChatViewTestWorld::TearDown();
    }

    QBInputTextView* text() const { return input->intputTextView(); }

    // Types the text key by key; a line break as Shift+Return, which does not send.
    void type(const QString& typed) {
        text()->setFocus();
        for (const QChar c : typed) {
            if (c == QLatin1Char('\n')) {
                QTest::keyClick(text(), Qt::Key_Return, Qt::ShiftModifier);
            } else if (c.unicode() < 0x80) {
                // QTest turns a plain ASCII character into its key by itself. The other characters
                // have no such key and take the branch below.
                QTest::keyClick(text(), c.toLatin1());
            } else {
                // The event carries the character as its text, with no real key behind it.
                // sendEvent delivers at once and does not take ownership, so an event on the stack
                // is right here. The loop goes by QChar, so a character outside the basic plane
                // would arrive as two halves; the typed texts in these tests have none.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QCoreApplication::sendEvent(text(), &press);
            }
        }
    }

    // What alice's engine received from bob, sent to `to` (alice herself, or a group id).
    QList<MessagePtr> aliceGot(const QString& to = kAlice) const {
        QList<MessagePtr> got;
        for (const MessagePtr& message : a->announced) {
            // Probes are left out because groupWithAlice() may need several of them before alice
            // listens, and their number would upset the message counts. The result keeps the order
            // of arrival, which for uploads can differ from the order the messages were made in.
            if (message && message->from() == kBob && message->to() == to &&
                message->content() != kProbe) {
                got.append(message);
            }
        }
        return got;
    }

    // A group on the service kept by bob's engine and by alice's, which listens to it.
    ConversationPtr groupWithAlice(const QString& id, int banned, const QJsonObject& bob) {
        // Alice is the admin and carol an ordinary member in every such group; only bob's entry
        // and the ban of the whole group differ by test. With banned 1 an ordinary bob may not
        // speak but an admin bob may; with banned 0 his own banned flag decides.
        const QJsonObject alice{
            {"email", kAlice}, {"is_admin", true}, {"name", "Alice 李"}, {"banned", false}};
        const QJsonObject carol{
            {"email", kCarol}, {"is_admin", false}, {"name", "Carol 王"}, {"banned", false}};
        const ConversationPtr conversation =
            seedGroup(id, QStringLiteral("输入 group"), banned, QJsonArray{alice, bob, carol});
        // A function that returns a value cannot use the ASSERT macros, so a failed step returns
        // null and the caller asserts on that.
        if (!conversation) {
            return nullptr;
        }
        // Alice's engine must hold its own model of the group before it can subscribe to it. The
        // fetch is waited for here, and without a value there is nothing to subscribe with.
        const auto o = outcome<std::shared_ptr<QBIMGroupModel>>();
        a->data(kAlice)->groupMgr()->updateGroupInfoWithGroupId(id, true, ok(o), fail(o));
        EXPECT_TRUE(done(o));
        if (!o->value) {
            return nullptr;
        }
        a->topics->subscribeGroup(o->value, kAlice);
        // Alice listens once a probe of bob's reaches her.
        const bool listening = QBTest::waitUntil(
            [&] {
                // Each round sends a fresh probe with its own outcome, since one sent before the
                // subscription took hold may never reach her. The inner wait is for this probe,
                // the outer one repeats the round until kDeadline.
                const auto probe = outcome();
                const MessagePtr sent =
                    b->sender(kBob)->sendText(kProbe, conversation, ok(probe), fail(probe));
                return done(probe) &&
                       eventually([&] { return a->announcedCount(sent->messageId()) > 0; });
            },
            kDeadline);
        // A deadline missed here marks the test as failed but still returns the conversation; the
        // caller's null check covers only the earlier steps.
        EXPECT_TRUE(listening);
        return conversation;
    }

    // Used by the probes in both directions. A test must not send this exact text as its own
    // message, because aliceGot() would drop it.
    static inline const QString kProbe = QStringLiteral("probe");
    // How long a picker that should stay shut is given to show up anyway.
    static constexpr std::chrono::milliseconds kShortWait{300};

    // The address doubles as the display name, which is enough where a test does not look at
    // names.
    static QJsonObject member(const QString& email, bool admin, bool banned) {
        return {{"email", email}, {"is_admin", admin}, {"name", email}, {"banned", banned}};
    }

    // Swaps the whole permission object on bob's account, so every flag has to be given again. A
    // test can do this while a panel is open or a picture is being read, to see whether the next
    // check notices.
    void setBobsPermissions(const QJsonObject& flags) {
        b->data(kBob)->account()->setPermission(std::make_shared<QBPermissionService>(flags));
    }

    // Builds all seven flags and sets to false only the one that is named: "image" gives six
    // rights and no picture right. A name that is not in the list denies nothing, so everything is
    // allowed.
    static QJsonObject allPermissionsBut(const QString& denied) {
        QJsonObject flags;
        for (const char* key : {"external", "file", "group", "image", "login", "notice", "send"}) {
            flags.insert(QLatin1String(key), QLatin1String(key) != denied);
        }
        return flags;
    }

    // The text of the sheet open on the host, answered; empty when none is open.
    QString answerSheet() {
        QMessageBox* sheet = QBSheet::sheetOn(&host);
        // With no sheet open the empty answer makes the caller's comparison fail with a readable
        // message, where reading the text would crash.
        if (sheet == nullptr) {
            return {};
        }
        // The text is read before the answer, because answering closes the sheet and it may be
        // gone afterwards.
        const QString said = sheet->text();
        QBSheet::answer(sheet, 0);
        return said;
    }

    // This one-argument form hides the base class's function of the same name, which is why the
    // call is qualified. It fixes the type to an error, so a notice of another type with the same
    // words does not count.
    static bool hudSays(const QString& key) {
        return QBChatListTestWorld::hudSays(ZRHudAlert::kTypeError, QBLocalized(key));
    }

    QString writeFile(const QString& name, const QByteArray& data) {
        const QString path = QBTest::makeTempDir(QStringLiteral("input-files")) + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The QFile goes out of scope on return, which flushes and closes it. The bytes are on
        // disk before the caller uses the path.
        file.write(data);
        return path;
    }

    // Stands in for the window around the input. It is declared before input and so is destroyed
    // after it.
    QWidget host;
    std::unique_ptr<Input> input;
};

// ---- rules ----

TEST(QBIMConversationInputRulesTest, PicturesAreKnownByExtensionWhateverTheCase) {
    // Only the last extension counts: a.png.txt is a text file, and a file that is merely called
    // png has no extension at all. The list of picture types is closed, so a bmp goes as an
    // ordinary file.
    const struct {
        const char* url;
        bool image;
    } cases[] = {
        {"file:///tmp/a.png", true},
        {"file:///tmp/a.JPG", true},
        {"file:///tmp/a.Jpeg", true},
        {"file:///tmp/a.tiff", true},
        {"file:///tmp/a.gif", true},
        {"file:///tmp/a.bmp", false},
        {"file:///tmp/a.pdf", false},
        {"file:///tmp/png", false},
        {"file:///", false},
        {"file:///tmp/a.png.txt", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Input::localUrlIsImage(QUrl(QString::fromUtf8(c.url))), c.image) << c.url;
    }
}

// Trace of the second case: once the breaks are taken out of " \n\t \r\n ", only spaces and a tab
// are left, so it is blank. One letter or one Chinese character among the spaces is enough to make
// a text worth sending.
TEST(QBIMConversationInputRulesTest, BlankIsWhiteSpaceOnceLineBreaksAreGone) {
    EXPECT_TRUE(Input::contentIsBlank(QString()));
    EXPECT_TRUE(Input::contentIsBlank(QStringLiteral(" \n\t \r\n ")));
    EXPECT_FALSE(Input::contentIsBlank(QStringLiteral(" a ")));
    EXPECT_FALSE(Input::contentIsBlank(QStringLiteral("你好")));
}

// ---- sending ----

TEST_F(QBIMConversationInputViewControllerTest, ReturnSendsTheTextAndEmptiesTheInput) {
    input->setupConversation(conversation);
    // Mixes ASCII and Chinese on purpose, so both ways of typing in type() are used in one
    // message.
    type(QStringLiteral("hello 你好"));
    QTest::keyClick(text(), Qt::Key_Return);
    // The input is emptied by the key press itself, not by the delivery, so this is checked
    // without waiting.
    EXPECT_TRUE(text()->fetchAllText().isEmpty());
    ASSERT_TRUE(eventually([&] { return aliceGot().size() == 1; }));
    EXPECT_EQ(aliceGot().first()->content(), QStringLiteral("hello 你好"));
}

// A text that did not go stays in the chat with its resend mark; it does not also come back
// into the input, where a second send would make it twice.
TEST_F(QBIMConversationInputViewControllerTest, AFailedTextStaysInTheChatNotInTheInput) {
    input->setupConversation(conversation);
    type(QStringLiteral("lost on the way 丢了"));
    QTest::keyClick(text(), Qt::Key_Return);
    // The message is stored in bob's conversation as soon as Return is handled, before the broker
    // has answered. That is what lets the test take hold of it here and fail it.
    const MessagePtr sent = conversation->lastMessage();
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->content(), QStringLiteral("lost on the way 丢了"));
    // The broker drops it before any acknowledgement can come.
    b->sender(kBob)->imclientMessageFailed(
        b->client, static_cast<quint16>(sent->sendMsgId()),
        QBError(QStringLiteral("test"), 1, QStringLiteral("dropped")));
    ASSERT_EQ(sent->state(), QBIMMessageState::Failed);
    // Runs whatever the failure has queued, so a text put back a moment later would still be
    // caught by the next line.
    QCoreApplication::processEvents();
    EXPECT_TRUE(text()->fetchAllText().isEmpty()) << text()->fetchAllText().toStdString();
    // What is typed next is all that goes next.
    type(QStringLiteral("next"));
    QTest::keyClick(text(), Qt::Key_Return);
    const auto gotNext = [&] {
        for (const MessagePtr& message : aliceGot()) {
            // Looks for a message that contains the word, not one that equals it. Had the lost
            // text come back into the input, the message would read "lost on the way 丢了next"; it
            // would be found here and then fail the comparison below, which shows the wrong text
            // instead of a bare timeout.
            if (message->content().contains(QStringLiteral("next"))) {
                return message->content();
            }
        }
        return QString();
    };
    ASSERT_TRUE(eventually([&] { return !gotNext().isEmpty(); }));
    EXPECT_EQ(gotNext(), QStringLiteral("next"));
}

TEST_F(QBIMConversationInputViewControllerTest, ABlankTextIsNotSentButCleared) {
    input->setupConversation(conversation);
    type(QStringLiteral("   "));
    QTest::keyClick(text(), Qt::Key_Return, Qt::ShiftModifier);
    // The input holds three spaces and a line break. Sending drops them and leaves the input
    // empty, so the click on the Send button that follows tries the second case, an input with
    // nothing in it.
    input->sendMsg();
    EXPECT_TRUE(text()->fetchAllText().isEmpty());
    input->sendBtn()->click();
    // A marker proves nothing else went before it.
    type(QStringLiteral("marker"));
    input->sendMsg();
    ASSERT_TRUE(eventually([&] { return !aliceGot().isEmpty(); }));
    EXPECT_EQ(aliceGot().first()->content(), QStringLiteral("marker"));
}

TEST_F(QBIMConversationInputViewControllerTest, EmojiAndTwoMentionsReachTheGroup) {
    const ConversationPtr group =
        groupWithAlice(QStringLiteral("g-input-mentions"), 0, member(kBob, false, false));
    ASSERT_TRUE(group);
    input->setupConversation(group);
    // Reads as: the shake button is hidden in a group. isHidden() tells whether the button itself
    // was hidden, whatever the state of the widgets around it.
    EXPECT_FALSE(!input->toolView()->jitterBtn()->isHidden());
    QBContactManager contacts(b->data(kBob)->account(), b->data(kBob)->contactContext());
    type(QStringLiteral("hi @"));
    // Takes the place of a pick from the member list. The @ has already been typed and the name
    // goes in behind it, which is why the message is expected to start with "hi @".
    input->insertMentionContact(
        contacts.getOrCreateContactWithEmail(kAlice, QStringLiteral("Alice 李")));
    type(QStringLiteral("@"));
    input->insertMentionContact(std::make_shared<QBContactAllMember>());
    text()->insertEmoji(QStringLiteral("[smile]"));
    input->sendMsg();
    MessagePtr got;
    ASSERT_TRUE(eventually([&] {
        const QList<MessagePtr> all = aliceGot(group->peerId());
        // value(0) gives a null pointer while the list is still empty, so the poll can run before
        // anything has arrived.
        got = all.value(0);
        return got != nullptr;
    }));
    // The zero-width spaces only mark, inside the input, where a mention begins and ends. They
    // must not travel with the message.
    EXPECT_FALSE(got->content().contains(QBInputTextView::kZeroWidthSpace));
    EXPECT_TRUE(got->content().startsWith(QStringLiteral("hi @"))) << got->content().toStdString();
    EXPECT_TRUE(got->content().contains(QStringLiteral("[smile]")));
    // Fatal on purpose: the next line dereferences the optional, which is undefined when it is
    // empty. The addresses are the values of the dictionary; its keys are not looked at here.
    ASSERT_TRUE(got->mentionMembersDict().has_value());
    const QStringList mentioned = got->mentionMembersDict()->values();
    EXPECT_TRUE(mentioned.contains(kAlice));
    EXPECT_TRUE(mentioned.contains(QBContactAllMember::kAddress));
}

TEST_F(QBIMConversationInputViewControllerTest, AQuoteGoesWithTheTextAndClosesOnlyInItsOwnChat) {
    const MessagePtr quoted = sendToBob(kAlice, QStringLiteral("quote me"));
    ASSERT_TRUE(quoted);
    input->setupConversation(conversation);
    input->showQuoteMessageView(quoted);
    ASSERT_TRUE(input->quote());
    // The quote line is the sender, then ": ", the text and a trailing space. Only the end is
    // compared, so the test does not depend on how alice is named.
    EXPECT_TRUE(input->quoteMessage().endsWith(QStringLiteral(": quote me ")))
        << input->quoteMessage().toStdString();
    EXPECT_TRUE(input->quoteView()->isVisible());
    type(QStringLiteral("answer"));
    input->sendMsg();
    // Still pending until the broker has the message.
    EXPECT_TRUE(input->quote());
    ASSERT_TRUE(eventually([&] { return !input->quote(); }));
    // Checked without a wait: the strip has to disappear together with the quote, not some time
    // after it.
    EXPECT_FALSE(input->quoteView()->isVisible());
    ASSERT_TRUE(eventually([&] { return aliceGot().size() == 1; }));
    EXPECT_EQ(aliceGot().first()->quoteId(), quoted->messageId());

    // A quote made in another chat before the first chat's answer comes stays.
    type(QStringLiteral("second"));
    input->showQuoteMessageView(quoted);
    input->sendMsg();
    const ConversationPtr carol = b->conversationWith(kBob, kCarol);
    // The chat is switched right after sendMsg(), without waiting for the answer. The answer for
    // alice's chat is thus meant to come while carol's chat shows a quote of its own, and it must
    // leave that quote alone.
    input->setupConversation(carol);
    input->showQuoteMessageView(quoted);
    ASSERT_TRUE(eventually([&] { return aliceGot().size() == 2; }));
    // Alice may have the message before bob's side has finished with its answer. Running the
    // queued events gives that answer its chance to close the wrong quote.
    QCoreApplication::processEvents();
    EXPECT_TRUE(input->quote());
}

TEST_F(QBIMConversationInputViewControllerTest, PastedPicturesGoAfterTheTextEvenWhenItIsBlank) {
    input->setupConversation(conversation);
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QGuiApplication::clipboard()->setImage(picture);
    text()->paste();
    text()->willFetchContent();
    ASSERT_EQ(text()->fetchAllImages().size(), 1) << "the picture waits in the input";
    input->sendMsg();
    ASSERT_TRUE(eventually([&] { return aliceGot().size() == 1; }));
    // The input held a picture and no text. Had a blank text been sent ahead of the picture, it
    // would be the first message here.
    EXPECT_EQ(aliceGot().first()->type(), QBIMMessageType::Image);
}

// Large pictures pasted and Return pressed at once: the text goes, then every picture, in the
// order the input shows them, each once it is read; a file that does not read as a picture is
// said. The input is empty at once, ready for the next message.
TEST_F(QBIMConversationInputViewControllerTest, ReturnRightAfterAPasteSendsEveryPictureInOrder) {
    input->setupConversation(conversation);
    // The widths differ so that each picture can be told apart after the journey; the height of 30
    // is the same for all.
    const int widths[] = {40, 50, 60};
    QList<QUrl> urls;
    for (const int width : widths) {
        urls.append(QUrl::fromLocalFile(writeFile(QStringLiteral("photo %1.png").arg(width),
                                                  QBTest::pngBytes(QSize(width, 30), Qt::red))));
    }
    // The order is now 40, broken, 50, 60. That makes four reads: the first allow() lets the 40
    // through, the second the broken file, the third the 50 and the fourth the 60.
    urls.insert(1, QUrl::fromLocalFile(writeFile(QStringLiteral("broken.png"), "not a png")));
    // Each read ends when the test lets it.
    QBGatedPictureReader reads(text());

    type(QStringLiteral("look"));
    auto* data = new QMimeData;
    data->setUrls(urls);
    // The clipboard takes ownership of the mime data, so it is neither deleted nor used again
    // here.
    QGuiApplication::clipboard()->setMimeData(data);
    text()->paste();
    QTest::keyClick(text(), Qt::Key_Return);
    // No read has been allowed yet, so the text and the waiting pictures must leave the input
    // without any picture having been read. The text reaches alice in that state too.
    EXPECT_TRUE(text()->fetchAllText().isEmpty());
    EXPECT_EQ(text()->pictureCount(), 0);
    ASSERT_TRUE(eventually([&] { return aliceGot().size() == 1; }));
    EXPECT_EQ(aliceGot().first()->content(), QStringLiteral("look"));

    const auto widthOf = [](const MessagePtr& message) {
        const auto picture = std::dynamic_pointer_cast<QBIMImageModel>(message);
        // A message that is no picture gives -1, which matches none of the widths; the comparison
        // fails instead of crashing.
        return picture ? picture->imageSize().toSize().width() : -1;
    };
    // One read at a time: each picture reaches alice before the next is read.
    reads.allow();
    ASSERT_TRUE(eventually([&] { return aliceGot().size() == 2; }));
    EXPECT_EQ(widthOf(aliceGot().last()), widths[0]);
    reads.allow();
    // The broken file takes its turn in the queue: its read ends in a sheet and adds no message.
    // The sheet is answered before the next read is allowed.
    ASSERT_TRUE(eventually([&] { return QBSheet::sheetOn(&host) != nullptr; }));
    EXPECT_EQ(answerSheet(), QBLocalized(Input::kPictureUnreadableKey));
    // Two messages are there already, the text and the first picture. With i = 1 alice must reach
    // three messages and the last is 50 wide; with i = 2 she must reach four and the last is 60
    // wide.
    for (int i = 1; i < 3; ++i) {
        reads.allow();
        ASSERT_TRUE(eventually([&] { return aliceGot().size() == 2 + i; })) << i;
        EXPECT_EQ(widthOf(aliceGot().last()), widths[i]) << i;
    }
    QList<MessagePtr> got = aliceGot();
    // Sorted by the time the messages were made, to check the order bob gave them and not only the
    // order of arrival. A stable sort keeps the arrival order for messages made in the same
    // millisecond.
    std::stable_sort(got.begin(), got.end(), [](const MessagePtr& x, const MessagePtr& y) {
        return x->timeInMilliseconds() < y->timeInMilliseconds();
    });
    ASSERT_EQ(got.size(), 4);
    EXPECT_EQ(got.at(0)->type(), QBIMMessageType::Text);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got.at(i + 1)->type(), QBIMMessageType::Image) << i;
        EXPECT_EQ(widthOf(got.at(i + 1)), widths[i]) << i;
    }
}

// A pasted file named like a picture that does not read as one is said in a sheet naming the
// file, in either language, however long its name.
TEST_F(QBIMConversationInputViewControllerTest, APastedFileThatIsNoPictureIsSaidByName) {
    input->setupConversation(conversation);
    host.resize(520, 360);
    // In UTF-8 the name is 7 + 1 + 12 + 1 + 120 + 4 = 145 bytes. That is long enough to strain the
    // sheet's layout and still below the usual limit of 255 bytes for a file name.
    const QString name = QStringLiteral("holiday 假期照片 ") + QString(120, QLatin1Char('x')) +
                         QStringLiteral(".png");
    const QString broken = writeFile(name, "not a png");
    QBTest::inEveryFontAndLanguage([&](const QBTest::FontAndLanguage& run) {
        // A new object for each run, because the clipboard owns the one from the run before and
        // replaces it.
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(broken)});
        QGuiApplication::clipboard()->setMimeData(data);
        text()->paste();
        ASSERT_TRUE(eventually([&] { return QBSheet::sheetOn(&host) != nullptr; }));
        QMessageBox* sheet = QBSheet::sheetOn(&host);
        EXPECT_EQ(sheet->informativeText(), QBPlainText::shown(name));
        // The long name has no place to break within its run of x, so it could stretch the sheet
        // beyond the screen.
        EXPECT_LE(sheet->width(), host.screen()->availableGeometry().width());
        QBTest::saveSnapshot(sheet, QStringLiteral("input-picture-unreadable-%1").arg(run.name()));
        EXPECT_EQ(answerSheet(), QBLocalized(Input::kPictureUnreadableKey));
        // The unreadable file must not leave an empty place in the input that would later count as
        // a picture to send.
        EXPECT_EQ(text()->pictureCount(), 0);
    });
}

TEST_F(QBIMConversationInputViewControllerTest, DroppedFilesGoInOrderPicturesAsPictures) {
    input->setupConversation(conversation);
    // The name says JPG while the bytes are a PNG. The extension, in whatever case, decides that
    // it goes as a picture.
    const QString upper =
        writeFile(QStringLiteral("photo.JPG"), QBTest::pngBytes(QSize(40, 30), Qt::red));
    const QString notes = writeFile(QStringLiteral("notes.pdf"), QByteArrayLiteral("%PDF-1.4"));
    // Only the directory is made; the file itself is never written. It and the folder below are
    // the two entries that must be passed over.
    const QString gone = QBTest::makeTempDir(QStringLiteral("gone")) + "/missing.txt";
    const QString folder = QBTest::makeTempDir(QStringLiteral("a-folder"));
    input->sendFiles({QUrl::fromLocalFile(upper), QUrl::fromLocalFile(notes),
                      QUrl::fromLocalFile(gone), QUrl::fromLocalFile(folder)});
    ASSERT_TRUE(eventually([&] { return aliceGot().size() >= 2; }));
    type(QStringLiteral("marker"));
    input->sendMsg();
    // Waiting for at least three, and counting exactly three further down, lets a message too many
    // show up as a wrong count instead of a timeout. The three are the picture, the pdf and the
    // marker.
    ASSERT_TRUE(eventually([&] { return aliceGot().size() >= 3; }));
    // Uploads take their own time: the order is the order the messages were made in.
    QList<MessagePtr> got = aliceGot();
    std::stable_sort(got.begin(), got.end(), [](const MessagePtr& x, const MessagePtr& y) {
        return x->timeInMilliseconds() < y->timeInMilliseconds();
    });
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got.at(0)->type(), QBIMMessageType::Image);
    EXPECT_EQ(got.at(1)->type(), QBIMMessageType::File);
    EXPECT_EQ(got.at(2)->content(), QStringLiteral("marker"));
}

namespace {

// Hears bob's conversations and, the first time one of his own pictures is stored, runs a step:
// what that step changes shows whether later pictures were read before or after it.
class FirstPictureWatch : public QBIMConversationProtocol {
public:
    // The step is kept until the first picture of bob's own shows up; nothing runs at
    // construction.
    explicit FirstPictureWatch(std::function<void()> step) : m_step(std::move(step)) {}

    void conversationDidUpdated(
        const std::shared_ptr<QBIMConversationModel>& conversation) override {
        // Only calls on the application's main thread are taken. The lists are unguarded and the
        // tests read them on that thread.
        if (QThread::currentThread() != QCoreApplication::instance()->thread() || !conversation) {
            return;
        }
        const auto picture = std::dynamic_pointer_cast<QBIMImageModel>(conversation->lastMessage());
        // lastMessage() may be a text, a file or a picture from someone else. Only a picture bob
        // sends himself counts.
        if (!picture || !picture->isSender()) {
            return;
        }
        // The same picture can be announced more than once, for example when its state changes. It
        // is listed once, with the size it had when first seen.
        if (!sizes.contains(picture->messageId())) {
            order.append(picture->messageId());
            sizes.insert(picture->messageId(), picture->imageSize().toSize());
        }
        if (m_step) {
            // The member is emptied before the step runs. An update raised from within the step
            // then finds nothing to run, so the step happens once. The picture has been recorded
            // by now, so the step cannot change its entry.
            std::exchange(m_step, nullptr)();
        }
    }

    // Message ids in the order the pictures were first seen. sizes holds the size of each under
    // the same id.
    QStringList order;
    QHash<QString, QSize> sizes;

private:
    std::function<void()> m_step;
};

}  // namespace

TEST_F(QBIMConversationInputViewControllerTest, ADropReadsEachPictureOnlyAfterTheOneBeforeIsSent) {
    input->setupConversation(conversation);
    const QString first =
        writeFile(QStringLiteral("first.png"), QBTest::pngBytes(QSize(40, 30), Qt::red));
    const QString second =
        writeFile(QStringLiteral("second.png"), QBTest::pngBytes(QSize(40, 30), Qt::blue));
    // Once the first picture is on its way, the second file changes: read later, it is the new one.
    const auto watch = std::make_shared<FirstPictureWatch>([second] {
        // The path is captured by value, so the step does not depend on the test's local variable.
        // The file is closed at the end of the step, so the new bytes are on disk before the
        // notification returns.
        QFile file(second);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QBTest::pngBytes(QSize(64, 48), Qt::green));
    });
    // The watch has to be in place before the files are sent, or the first picture could be stored
    // unseen and the second file would not change in time.
    b->data(kBob)->conversationMgr()->addObserver(watch);
    input->sendFiles({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    ASSERT_TRUE(eventually([&] { return watch->order.size() == 2; }));
    b->data(kBob)->conversationMgr()->removeObserver(watch.get());
    EXPECT_EQ(watch->sizes.value(watch->order.at(0)), QSize(40, 30));
    // Both files began as 40 by 30. A size of 64 by 48 shows that the second was read after the
    // first had been stored; had both been read at the start it would still be 40 by 30.
    EXPECT_EQ(watch->sizes.value(watch->order.at(1)), QSize(64, 48));
    ASSERT_TRUE(eventually([&] { return aliceGot().size() == 2; }));
}

// The file button differs from a drop: the extension is not looked at, so shot.JPG arrives as a
// file under its own name. In the second case the picture right is missing and both still go,
// because only the file right is asked for.
TEST_F(QBIMConversationInputViewControllerTest,
       TheFileButtonSendsPicturesAsFilesUnderTheFileRight) {
    input->setupConversation(conversation);
    const QString folder = QBTest::makeTempDir(QStringLiteral("file-button"));
    QFile picture(folder + QStringLiteral("/shot.JPG"));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write(QBTest::pngBytes(QSize(20, 20), Qt::magenta));
    picture.close();
    QFile notes(folder + QStringLiteral("/notes.pdf"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write(QByteArrayLiteral("%PDF-1.4"));
    notes.close();
    const struct {
        const char* name;
        QJsonObject permissions;
    } cases[] = {
        {"every right", allPermissionsBut(QString())},
        {"no picture right", allPermissionsBut(QStringLiteral("image"))},
    };
    // Running total over the cases, since alice keeps what she got before: 2 after the first case,
    // 4 after the second.
    qsizetype sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setBobsPermissions(c.permissions);
        input->fileClick();
        QFileDialog* panel = input->openPanel();
        ASSERT_NE(panel, nullptr);
        // Raising the dialog's own signal stands in for a user's choice. The reject() after it
        // only closes the panel; the choice has been handed over by then.
        Q_EMIT panel->filesSelected(
            {folder + QStringLiteral("/shot.JPG"), folder + QStringLiteral("/notes.pdf")});
        panel->reject();
        sent += 2;
        ASSERT_TRUE(eventually([&] { return aliceGot().size() == sent; }));
        // Takes only the two messages of this case. They are then sorted by the time they were
        // made, so the first is shot.JPG, the first one chosen, even if its upload ended later.
        QList<MessagePtr> got = aliceGot().mid(sent - 2);
        std::stable_sort(got.begin(), got.end(), [](const MessagePtr& x, const MessagePtr& y) {
            return x->timeInMilliseconds() < y->timeInMilliseconds();
        });
        for (const MessagePtr& message : got) {
            EXPECT_EQ(message->type(), QBIMMessageType::File);
        }
        const auto named = std::dynamic_pointer_cast<QBIMFileModel>(got.first());
        ASSERT_TRUE(named);
        EXPECT_EQ(named->name(), QStringLiteral("shot.JPG"));
    }
}

// What is chosen in the open-file panel leaves only after the panel closes: a right taken or a
// ban that arrives while it is open refuses it then, and nothing goes.
TEST_F(QBIMConversationInputViewControllerTest, WhatIsChosenInThePanelIsAskedForAgainWhenItLeaves) {
    const QString folder = QBTest::makeTempDir(QStringLiteral("panel-wait"));
    const QString shot = folder + QStringLiteral("/shot.png");
    const QString notes = folder + QStringLiteral("/notes.pdf");
    QFile picture(shot);
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write(QBTest::pngBytes(QSize(20, 20), Qt::magenta));
    picture.close();
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArrayLiteral("%PDF-1.4"));
    file.close();
    const struct {
        const char* name;
        // Empty: the chat with alice; else a group with her where bob may speak at first.
        const char* groupId;
        bool imageButton;
        std::function<void(const ConversationPtr&)> meanwhile;
        // The sheet's key, else the HUD's.
        const char* sheet;
        const char* hud;
    } cases[] = {
        {"picture right taken", "", true,
         [this](const ConversationPtr&) {
             setBobsPermissions(allPermissionsBut(QStringLiteral("image")));
         },
         "PM_Login_SendImageDeniedInfo", nullptr},
        {"file right taken", "", false,
         [this](const ConversationPtr&) {
             setBobsPermissions(allPermissionsBut(QStringLiteral("file")));
         },
         "PM_Login_SendFileDeniedInfo", nullptr},
        {"ban all arrives", "g-panel-ban-all", false,
         [this](const ConversationPtr& chat) {
             // Changes the group model bob's engine holds, without a word to the service. The
             // input has to look at this model again when the files leave.
             b->data(kBob)
                 ->groupMgr()
                 ->getGroupWithGroupId(chat->peerId())
                 ->setBanStatus(QBIMGroupBanStatus::AdminsOnly);
         },
         nullptr, "PM_IMChat_AdminBanAll"},
        {"bob muted", "g-panel-muted", true,
         [this](const ConversationPtr& chat) {
             const auto group = b->data(kBob)->groupMgr()->getGroupWithGroupId(chat->peerId());
             // members() may hold no list yet, and what it gives is worked on as a copy. The
             // changed list has to be set back on the group for the ban to count. Bob is the only
             // one marked, and the group's status is set to match.
             auto members = group->members().value_or(QList<QBIMGroupMember>());
             for (QBIMGroupMember& member : members) {
                 member.setIsBan(member.userId() == kBob);
             }
             group->setMembers(members);
             group->setBanStatus(QBIMGroupBanStatus::SomeMembers);
         },
         nullptr, "PM_IMChat_AdminBanYou"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives every right back first, because the case before may have taken one away.
        setBobsPermissions(allPermissionsBut(QString()));
        const QString groupId = QString::fromUtf8(c.groupId);
        const ConversationPtr chat = groupId.isEmpty()
                                         ? conversation
                                         : groupWithAlice(groupId, 0, member(kBob, false, false));
        ASSERT_TRUE(chat);
        const QString to = groupId.isEmpty() ? kAlice : groupId;
        // The first two cases share the chat with alice. The first leaves its marker there, so the
        // second starts from 1 and must end at 2.
        const qsizetype before = aliceGot(to).size();
        input->setupConversation(chat);
        forgetHud();
        if (c.imageButton) {
            input->imageClick();
        } else {
            input->fileClick();
        }
        QFileDialog* panel = input->openPanel();
        ASSERT_NE(panel, nullptr);
        // The order is the point of the test: the panel was opened while everything was allowed,
        // the change comes now, and the choice is made after it.
        c.meanwhile(chat);
        Q_EMIT panel->filesSelected({c.imageButton ? shot : notes});
        panel->reject();
        if (c.sheet != nullptr) {
            // A missing right is told in a sheet that has to be answered, a ban in the HUD. Each
            // case fills in exactly one of the two keys.
            ASSERT_TRUE(eventually([&] { return QBSheet::sheetOn(&host) != nullptr; }));
            EXPECT_EQ(answerSheet(), QBLocalized(QString::fromUtf8(c.sheet)));
        } else {
            EXPECT_TRUE(eventually([&] { return hudSays(QString::fromUtf8(c.hud)); }));
        }
        // Nothing went: a marker sent after it arrives alone.
        const QString marker = QStringLiteral("marker after ") + QString::fromUtf8(c.name);
        const auto o = outcome();
        // Sent through bob's sender and not through the input, because the input would now refuse
        // the marker as well in the cases with a ban.
        b->sender(kBob)->sendText(marker, chat, ok(o), fail(o));
        ASSERT_TRUE(done(o));
        ASSERT_TRUE(eventually([&] {
            const QList<MessagePtr> got = aliceGot(to);
            return !got.isEmpty() && got.last()->content() == marker;
        }));
        EXPECT_EQ(aliceGot(to).size(), before + 1);
    }
    setBobsPermissions(allPermissionsBut(QString()));
}

// Pictures read one after another: one queued behind the picture being read asks again once it
// is read. The picture right taken meanwhile keeps it back, not the file after it.
TEST_F(QBIMConversationInputViewControllerTest, APictureQueuedBehindOneBeingReadIsAskedForAgain) {
    input->setupConversation(conversation);
    setBobsPermissions(allPermissionsBut(QString()));
    const QString first =
        writeFile(QStringLiteral("first.png"), QBTest::pngBytes(QSize(40, 30), Qt::red));
    const QString second =
        writeFile(QStringLiteral("second.png"), QBTest::pngBytes(QSize(40, 30), Qt::blue));
    const QString notes = writeFile(QStringLiteral("after.pdf"), QByteArrayLiteral("%PDF-1.4"));
    // The picture right is taken away at the moment the first picture is stored, while the second
    // still waits in the queue. The first goes as a picture, the second ends in the sheet, and the
    // pdf, which needs another right, still goes.
    const auto watch = std::make_shared<FirstPictureWatch>(
        [this] { setBobsPermissions(allPermissionsBut(QStringLiteral("image"))); });
    b->data(kBob)->conversationMgr()->addObserver(watch);
    input->sendFiles(
        {QUrl::fromLocalFile(first), QUrl::fromLocalFile(second), QUrl::fromLocalFile(notes)});
    ASSERT_TRUE(eventually([&] { return QBSheet::sheetOn(&host) != nullptr; }));
    b->data(kBob)->conversationMgr()->removeObserver(watch.get());
    EXPECT_EQ(answerSheet(), QBLocalized(QStringLiteral("PM_Login_SendImageDeniedInfo")));
    // Text needs the send right only, so the marker goes through although the picture right is
    // gone.
    type(QStringLiteral("marker"));
    input->sendMsg();
    // Uploads take their own time: the file may come after the marker. Wait for both, then
    // count.
    ASSERT_TRUE(eventually([&] {
        const QList<MessagePtr> got = aliceGot();
        return std::any_of(got.begin(), got.end(), [](const MessagePtr& message) {
            return message->content() == QStringLiteral("marker");
        });
    }));
    ASSERT_TRUE(eventually([&] { return aliceGot().size() >= 3; }));
    QList<quint64> types;
    for (const MessagePtr& message : aliceGot()) {
        types << message->type();
    }
    // The file and the marker may arrive in either order, so both lists are sorted and only their
    // contents are compared: one text, one picture, one file.
    std::sort(types.begin(), types.end());
    QList<quint64> expected{QBIMMessageType::Text, QBIMMessageType::Image, QBIMMessageType::File};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(types, expected);
    // Up to the time it was taken off, which is after the sheet appeared, the watch saw the first
    // picture and no other. The refused one had not been made into a message.
    EXPECT_EQ(watch->order.size(), 1);
    setBobsPermissions(allPermissionsBut(QString()));
}

TEST_F(QBIMConversationInputViewControllerTest, AShakeAtMostEveryTenSecondsPerChat) {
    input->setupConversation(conversation);
    EXPECT_TRUE(!input->toolView()->jitterBtn()->isHidden());
    input->jitterClick();
    // Comes right after the first shake, well within the ten seconds, so it is answered with a tip
    // and sends nothing.
    input->jitterClick();
    ASSERT_NE(QBTipAlert::shared().tipLabel(), nullptr);
    EXPECT_EQ(QBTipAlert::shared().tipLabel()->text(), QBLocalized(Input::kJitterTooFrequentlyKey));
    // Another chat may shake at once.
    const ConversationPtr carol = b->conversationWith(kBob, kCarol);
    // The pause is counted for each chat on its own, so carol's chat is not held back by the shake
    // just sent to alice. That shake goes to carol, so aliceGot() does not count it.
    input->setupConversation(carol);
    input->jitterClick();
    input->setupConversation(conversation);
    type(QStringLiteral("marker"));
    input->sendMsg();
    ASSERT_TRUE(eventually([&] { return aliceGot().size() >= 2; }));
    const QList<MessagePtr> got = aliceGot();
    // One shake and the marker. A second shake that had slipped through would have come before the
    // marker and made three.
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got.at(0)->type(), QBIMMessageType::Jitter);
    EXPECT_EQ(got.at(1)->content(), QStringLiteral("marker"));
    QBTipAlert::dismiss();
}

TEST_F(QBIMConversationInputViewControllerTest, TheImagePanelOffersPicturesAndFoldersOnly) {
    input->setupConversation(conversation);
    const QString folder = QBTest::makeTempDir(QStringLiteral("panel"));
    QFile picture(folder + QStringLiteral("/shot.JPG"));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write(QBTest::pngBytes(QSize(20, 20), Qt::magenta));
    picture.close();
    QFile notes(folder + QStringLiteral("/notes.pdf"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("sub")));

    input->imageClick();
    QFileDialog* panel = input->openPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(eventually([&] { return panel->isVisible(); }));
    EXPECT_TRUE(panel->isModal());
    panel->setDirectory(folder);
    // These are the parts of Qt's own file dialog: the model lists the folder, and the proxy in
    // front of it decides which rows the user gets to see.
    auto* files = panel->findChild<QFileSystemModel*>();
    QAbstractProxyModel* shown = panel->proxyModel();
    ASSERT_NE(files, nullptr);
    ASSERT_NE(shown, nullptr);
    const auto listed = [&] {
        QStringList names;
        // The folder's index belongs to the file model and has to be translated before the proxy
        // can count the rows under it.
        const QModelIndex parent = shown->mapFromSource(files->index(folder));
        for (int row = 0; row < shown->rowCount(parent); ++row) {
            names << shown->index(row, 0, parent).data().toString();
        }
        names.sort();
        return names;
    };
    // QFileSystemModel reads a folder in the background, so the rows appear after a while. Of the
    // three entries only the picture and the sub folder may be left; notes.pdf is filtered out.
    // The sort in listed() makes the comparison independent of the panel's own order.
    EXPECT_TRUE(eventually([&] {
        return listed() == QStringList({"shot.JPG", "sub"});
    })) << listed().join(QLatin1Char(',')).toStdString();

    // What is chosen is sent, a picture as a picture.
    Q_EMIT panel->filesSelected({folder + QStringLiteral("/shot.JPG")});
    panel->reject();
    ASSERT_TRUE(eventually([&] { return aliceGot().size() == 1; }));
    EXPECT_EQ(aliceGot().first()->type(), QBIMMessageType::Image);

    // The file button's panel offers every file.
    input->fileClick();
    ASSERT_NE(input->openPanel(), nullptr);
    // Without a proxy nothing is filtered, and the pdf could be chosen as well.
    EXPECT_EQ(input->openPanel()->proxyModel(), nullptr);
    input->openPanel()->reject();
}

// ---- the permission check ----

TEST_F(QBIMConversationInputViewControllerTest, RefusalsKeepTheTextAndSayWhy) {
    input->setupConversation(conversation);
    const struct {
        const char* denied;
        std::function<void()> act;
        const char* key;
    } cases[] = {
        {"send", [&] { input->sendMsg(); }, "PM_Login_SendMessageDeniedInfo"},
        {"image", [&] { input->imageClick(); }, "PM_Login_SendImageDeniedInfo"},
        {"image", [&] { input->screenshotClick(); }, "PM_Login_SendImageDeniedInfo"},
        {"file", [&] { input->fileClick(); }, "PM_Login_SendFileDeniedInfo"},
        {"send", [&] { input->emojiClick(); }, "PM_Login_SendMessageDeniedInfo"},
    };
    // Typed once for all cases: each refusal has to leave the text in place, or the next case
    // would no longer find it.
    type(QStringLiteral("kept"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        setBobsPermissions(allPermissionsBut(QLatin1String(c.denied)));
        c.act();
        // Read without waiting, because the refusal comes up within the action itself. The answer
        // also closes the sheet, so the next case starts without one.
        EXPECT_EQ(answerSheet(), QBLocalized(QLatin1String(c.key)));
        EXPECT_EQ(text()->fetchAllText(), QStringLiteral("kept"));
        EXPECT_EQ(input->openPanel(), nullptr);
    }
    // A picture dropped or pasted asks the same.
    setBobsPermissions(allPermissionsBut(QStringLiteral("image")));
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QGuiApplication::clipboard()->setImage(picture);
    text()->paste();
    EXPECT_EQ(answerSheet(), QBLocalized(QStringLiteral("PM_Login_SendImageDeniedInfo")));
    // The paste is refused before the picture gets into the input, not only when it would be sent.
    EXPECT_TRUE(text()->fetchAllImages().isEmpty());
}

TEST_F(QBIMConversationInputViewControllerTest, NoNetworkKeepsTheTextButTheEmojiStillOpen) {
    input->setupConversation(conversation);
    // Sending needs the network and is refused with the text kept. Picking an emoji only edits the
    // text, so the picker may still open.
    reachability->setCurrentReachabilityStatus(QBReachabilityManager::kNotReachable);
    type(QStringLiteral("offline"));
    input->sendBtn()->click();
    EXPECT_TRUE(hudSays(Input::kNetworkErrorKey));
    EXPECT_EQ(text()->fetchAllText(), QStringLiteral("offline"));
    input->emojiClick();
    ASSERT_NE(input->emojiVC(), nullptr);
    EXPECT_TRUE(eventually([&] { return input->emojiVC()->isShown(); }));
    input->emojiVC()->close();
}

TEST_F(QBIMConversationInputViewControllerTest, TypingWhileThePickerIsOpenGoesIntoTheInput) {
    input->setupConversation(conversation);
    type(QStringLiteral("x"));
    input->emojiClick();
    ASSERT_NE(input->emojiVC(), nullptr);
    ASSERT_TRUE(eventually([&] { return input->emojiVC()->isShown(); }));
    QWidget* popup = input->emojiVC()->popupWindow();
    QTest::mouseClick(input->emojiVC()->items().at(0), Qt::LeftButton, {}, QPoint(15, 15));
    // The picker stays open and keeps the keyboard; what is typed still lands in the text.
    ASSERT_TRUE(input->emojiVC()->isShown());
    // The keys are sent to the popup, not to the input, because the popup is what holds the
    // keyboard while it is open.
    QTest::keyClicks(popup, QStringLiteral("abc"));
    QTest::keyClick(popup, Qt::Key_Space);
    // The d is typed and taken back at once, which shows that Backspace is passed on too. Then
    // Escape closes the picker and leaves no character. From "x", the emoji and "abc ", nothing
    // else is added.
    QTest::keyClick(popup, Qt::Key_D);
    QTest::keyClick(popup, Qt::Key_Backspace);
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_FALSE(input->emojiVC()->isShown());
    // The picker lists its emoji by key, and the dictionary gives the token that stands for it in
    // the text. The first entry is the one clicked above.
    const QString token = QBIMUtility::chatEmojiDict().value(input->emojiVC()->emojiArray().at(0));
    EXPECT_EQ(text()->fetchAllText(), QStringLiteral("x") + token + QStringLiteral("abc "));
}

TEST_F(QBIMConversationInputViewControllerTest, BansFollowTheGroupOwnersAndAdminsSpeakUnderBanAll) {
    const struct {
        const char* id;
        int banned;
        bool admin;
        bool bobBanned;
        // The second and third case have the same ban on the group and differ only in bob being an
        // admin, which is what lets the third one through.
        const char* refusal;  // null: sent
    } cases[] = {
        {"g-ban-you", 0, false, true, "PM_IMChat_AdminBanYou"},
        {"g-ban-all", 1, false, false, "PM_IMChat_AdminBanAll"},
        {"g-ban-all-admin", 1, true, false, nullptr},
        {"g-free", 0, false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const ConversationPtr group =
            groupWithAlice(QString::fromUtf8(c.id), c.banned, member(kBob, c.admin, c.bobBanned));
        ASSERT_TRUE(group);
        input->setupConversation(group);
        forgetHud();
        type(QStringLiteral("speak"));
        input->sendMsg();
        if (c.refusal != nullptr) {
            EXPECT_TRUE(hudSays(QString::fromUtf8(c.refusal)));
            EXPECT_EQ(text()->fetchAllText(), QStringLiteral("speak"));
            // A refused text stays in the input. It is cleared so that it does not turn into a
            // draft of this chat at the next switch.
            text()->clearAllContent();
        } else {
            EXPECT_TRUE(eventually([&] {
                const QList<MessagePtr> got = aliceGot(group->peerId());
                return !got.isEmpty() && got.last()->content() == QStringLiteral("speak");
            }));
        }
    }
}

// ---- switching ----

TEST_F(QBIMConversationInputViewControllerTest, DraftsStayWithTheirChatAndBlankOnesAreDropped) {
    const ConversationPtr carol = b->conversationWith(kBob, kCarol);
    input->setupConversation(conversation);
    type(QStringLiteral("for alice 草稿"));
    input->setupConversation(carol);
    EXPECT_TRUE(text()->fetchAllText().isEmpty());
    // White space and a line break only, which counts as blank. Leaving carol's chat has to drop
    // it, not store it.
    type(QStringLiteral("  \n "));
    input->setupConversation(conversation);
    EXPECT_EQ(text()->fetchAllText(), QStringLiteral("for alice 草稿"));
    // Asked while alice's chat is open, so it shows that nothing was stored on leaving. Returning
    // to carol's chat then shows an empty input as well.
    EXPECT_TRUE(input->draftFor(carol).isEmpty());
    input->setupConversation(carol);
    EXPECT_TRUE(text()->fetchAllText().isEmpty());
}

TEST_F(QBIMConversationInputViewControllerTest, ADismissedGroupIsReadOnlyAndTheNextChatIsNot) {
    const ConversationPtr group =
        groupWithAlice(QStringLiteral("g-dismissed"), 0, member(kBob, false, false));
    ASSERT_TRUE(group);
    const auto kept = b->data(kBob)->groupMgr()->getGroupWithGroupId(QStringLiteral("g-dismissed"));
    ASSERT_TRUE(kept);
    // Set on the model before the chat is opened, so here the input has to find out while
    // switching. The end of a group whose chat is already open is tested separately below.
    kept->setState(QBIMGroupState::Dismissed);
    input->setupConversation(group);
    EXPECT_TRUE(text()->isReadOnly());
    input->setupConversation(conversation);
    // The same text view serves both chats, so the read-only state has to be lifted again by the
    // switch.
    EXPECT_FALSE(text()->isReadOnly());
    type(QStringLiteral("ok"));
    input->sendMsg();
    EXPECT_TRUE(eventually([&] { return aliceGot().size() == 1; }));
}

// The owner dismisses the group, or removes bob from it, while bob has its chat open: the input
// takes nothing more and says why (a removal does not end the group for the others).
TEST_F(QBIMConversationInputViewControllerTest, AnEndWhileTheChatIsOpenClosesTheInputAndSaysWhy) {
    struct Case {
        const char* id;
        // Ends bob's part in the group, called with alice's operations, her model of the group and
        // the outcome to wait for.
        std::function<void(QBIMGroupOperations&, const std::shared_ptr<QBIMGroupModel>&,
                           const OutcomePtr<bool>&)>
            end;
        const char* why;
    };
    const Case cases[] = {
        {"g-dismissed-live",
         [](QBIMGroupOperations& ops, const std::shared_ptr<QBIMGroupModel>& g,
            const OutcomePtr<bool>& out) { ops.dismissGroup(g, ok(out), fail(out)); },
         "PM_IMChat_GroupClosed"},
        {"g-removed-live",
         [](QBIMGroupOperations& ops, const std::shared_ptr<QBIMGroupModel>& g,
            const OutcomePtr<bool>& out) {
             ops.removeMembers({QBContactModel::contactWithEmail(kBob, QString())}, g, ok(out),
                               fail(out));
         },
         "PM_IMChat_NotAMember"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromLatin1(c.id);
        const ConversationPtr group = groupWithAlice(id, 0, member(kBob, false, false));
        ASSERT_TRUE(group);
        const auto bobs = b->data(kBob)->groupMgr()->getGroupWithGroupId(id);
        ASSERT_TRUE(bobs);
        // groupWithAlice() subscribes only alice. Here bob has to hear the news from the service
        // himself, so he subscribes with his own model.
        b->topics->subscribeGroup(bobs, kBob);
        // Bob listens once a probe of alice's reaches him.
        const auto alices = a->data(kAlice)->groupMgr()->getGroupWithGroupId(id);
        ASSERT_TRUE(alices);
        const auto alicesChat = a->data(kAlice)->conversationMgr()->conversationForGroup(alices);
        ASSERT_TRUE(QBTest::waitUntil(
            [&] {
                // The same probing as in groupWithAlice(), in the other direction. Without it
                // alice could end the group before bob listens, and the news would pass him by.
                const auto probe = outcome();
                const MessagePtr sent =
                    a->sender(kAlice)->sendText(kProbe, alicesChat, ok(probe), fail(probe));
                return done(probe) &&
                       eventually([&] { return b->announcedCount(sent->messageId()) > 0; });
            },
            kDeadline));

        input->setupConversation(group);
        type(QStringLiteral("still here"));
        // Makes sure the input was open before the end, so the read-only state found later is the
        // work of the news.
        ASSERT_FALSE(text()->isReadOnly());
        EXPECT_TRUE(input->tipLabel()->text().isEmpty());

        const auto ended = outcome();
        c.end(*QBIMGroupOperations::initWithAccount(a->data(kAlice)->account(), *a->data(kAlice),
                                                    *a->topics),
              alices, ended);
        ASSERT_TRUE(done(ended)) << ended->error.text().toStdString();
        // Alice's operation being done says nothing yet about bob. His input closes only when the
        // news has reached his engine, so this is waited for.
        ASSERT_TRUE(eventually([&] { return text()->isReadOnly(); }));
        EXPECT_EQ(input->tipLabel()->text(), QBLocalized(QString::fromLatin1(c.why)));
        EXPECT_TRUE(input->tipLabel()->isVisible());
        EXPECT_FALSE(input->sendBtn()->isEnabled());
        // The chat stays in bob's list.
        EXPECT_TRUE(b->storedConversation(kBob, id));

        // The next chat takes text again.
        input->setupConversation(conversation);
        // The read-only state, the tip and the Send button were all changed by the end, so all
        // three have to be set back by the switch.
        EXPECT_FALSE(text()->isReadOnly());
        EXPECT_TRUE(input->tipLabel()->text().isEmpty());
        EXPECT_TRUE(input->sendBtn()->isEnabled());
    }
}

TEST_F(QBIMConversationInputViewControllerTest,
       TheMultiSelectBarCoversTheInputAndPassesItsButtons) {
    input->setupConversation(conversation);
    int one = 0;
    int merged = 0;
    int dismissed = 0;
    input->setOneForwardBlock([&] { ++one; });
    input->setMergeForwardBlock([&] { ++merged; });
    input->setDismissViewBlock([&] { ++dismissed; });
    const MessagePtr quoted = sendToBob(kAlice, QStringLiteral("q"));
    input->showQuoteMessageView(quoted);
    // A quote is pending at this point. Opening the bar gives it up, as the check of quote() below
    // shows.
    input->showMergeView();
    EXPECT_TRUE(input->isMergeViewShown());
    EXPECT_EQ(input->mergeView()->geometry(), input->view()->rect());
    EXPECT_FALSE(input->quote());
    input->mergeView()->oneForwardAction();
    input->mergeView()->mergeForwardAction();
    EXPECT_EQ(one, 1);
    EXPECT_EQ(merged, 1);
    // A started forward is announced through the notification center. The bar hears it, closes
    // itself and calls the dismiss block once.
    b->center.post(QBCreateChatRequest::kForwardStartedNotification);
    EXPECT_TRUE(eventually([&] { return !input->isMergeViewShown(); }));
    EXPECT_EQ(dismissed, 1);
}

// ---- mentions ----

TEST_F(QBIMConversationInputViewControllerTest,
       TheMemberListOpensAfterSpacesAndNotInsideAddresses) {
    const ConversationPtr group =
        groupWithAlice(QStringLiteral("g-mention-list"), 0, member(kBob, false, false));
    ASSERT_TRUE(group);
    input->setupConversation(group);
    // The character right before the @ decides. A letter or digit as in "mail" or "x1" looks like
    // the start of an address and keeps the list shut; nothing, a space or a Chinese character
    // opens it.
    const struct {
        const char* before;
        bool opens;
    } cases[] = {{"", true}, {"hi ", true}, {"你", true}, {"mail", false}, {"x1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        text()->clearAllContent();
        input->setupConversation(group);
        type(QString::fromUtf8(c.before));
        type(QStringLiteral("@"));
        QBIMMentionMenbersViewController* picker = input->mentionVC();
        // The picker may not exist, so that is tested first. When it should open, the wait lasts
        // up to kDeadline; when it should not, 300 ms without a list are taken as the answer.
        const bool shown = picker != nullptr && QBTest::waitUntil([&] { return picker->isShown(); },
                                                                  c.opens ? kDeadline : kShortWait);
        EXPECT_EQ(shown, c.opens);
        if (shown) {
            // Everyone first, then the owner, then the others; never bob himself.
            const auto& members = input->members();
            // The group has alice, bob and carol. Bob is left out and the entry for everyone is
            // added, which gives three again.
            ASSERT_EQ(members.size(), 3);
            EXPECT_EQ(members.at(0)->account(), QBContactAllMember::kAddress);
            EXPECT_EQ(members.at(1)->account(), kAlice);
            EXPECT_EQ(members.at(2)->account(), kCarol);
            EXPECT_EQ(picker->members(), members);
            // The owner is named to the list; the roles stay off the shared cached contacts
            // (alice may be an ordinary member of bob's next group).
            EXPECT_EQ(picker->ownerAddress(), kAlice);
            // Compared with a freshly made contact, so the test asks for the untouched default and
            // does not name a role.
            EXPECT_EQ(members.at(1)->groupMemberType(), QBContactModel().groupMemberType());
            EXPECT_EQ(members.at(2)->groupMemberType(), QBContactModel().groupMemberType());
        }
        if (picker != nullptr) {
            // Closed before the next case, or isShown() would still be true from this one.
            picker->close();
        }
    }
    // The keys of the input move through the open list and pick: the same member twice. The
    // list opens on its first row (everyone); Down goes on to the owner.
    for (int round = 0; round < 2; ++round) {
        type(QStringLiteral(" @"));
        ASSERT_TRUE(eventually([&] { return input->mentionVC()->isShown(); }));
        EXPECT_EQ(input->mentionVC()->selectedRow(), 0);
        QTest::keyClick(text(), Qt::Key_Down);
        // While the list is open, Return picks the selected row and does not send. Down has moved
        // from row 0, everyone, to row 1, alice.
        QTest::keyClick(text(), Qt::Key_Return);
        EXPECT_FALSE(input->mentionVC()->isShown());
    }
    // Alice stands in the text twice but is listed as mentioned only once.
    EXPECT_EQ(text()->mentionedUserArray(), QStringList{kAlice});
    // Two runs, each a name between two zero-width spaces.
    EXPECT_EQ(text()->fetchAllText().count(QBInputTextView::kZeroWidthSpace), 4);
    // A one-to-one chat never opens it.
    input->setupConversation(conversation);
    type(QStringLiteral(" @"));
    EXPECT_FALSE(input->mentionVC()->isShown());
}

TEST_F(QBIMConversationInputViewControllerTest, TheMemberListMakesNoContactsOfPeopleNotKnown) {
    const QString dora = QStringLiteral("dora@stranger.example.org");
    // Alice's engine has no part in this test, so the group is seeded directly and nobody has to
    // listen.
    const ConversationPtr group = seedGroup(
        QStringLiteral("g-mention-strangers"), QStringLiteral("大群"), 0,
        QJsonArray{
            member(kAlice, true, false), member(kBob, false, false),
            QJsonObject{
                {"email", dora}, {"is_admin", false}, {"name", "Dora 陌"}, {"banned", false}}});
    ASSERT_TRUE(group);
    QBContactManager contacts(b->data(kBob)->account(), b->data(kBob)->contactContext());
    // Without this the later check would prove nothing: dora must be unknown to bob at the start.
    ASSERT_FALSE(contacts.getContactWithEmail(dora));
    input->setupConversation(group);
    type(QStringLiteral("@"));
    ASSERT_TRUE(eventually([&] { return input->mentionVC() && input->mentionVC()->isShown(); }));
    // The return type is written out because the lambda returns a shared pointer in one place and
    // nullptr in the other, from which no common type can be deduced.
    const auto listed = [&]() -> std::shared_ptr<QBContactModel> {
        for (const auto& entry : input->members()) {
            if (entry->account() == dora) {
                return entry;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(listed());
    EXPECT_FALSE(listed()->displayName().isEmpty());
    // Neither the stored members nor the server's list make her a contact of bob's.
    EXPECT_FALSE(QBTest::waitUntil([&] { return contacts.getContactWithEmail(dora) != nullptr; },
                                   kShortWait));
    // Picked, she is mentioned like anyone.
    input->mentionVC()->close();
    input->insertMentionContact(listed());
    EXPECT_EQ(text()->mentionedUserArray(), QStringList{dora});
}

TEST_F(QBIMConversationInputViewControllerTest, DeletingInsideAMentionDropsItFromTheNextSend) {
    const ConversationPtr group =
        groupWithAlice(QStringLiteral("g-mention-edit"), 0, member(kBob, false, false));
    ASSERT_TRUE(group);
    input->setupConversation(group);
    QBContactManager contacts(b->data(kBob)->account(), b->data(kBob)->contactContext());
    input->insertMentionContact(
        contacts.getOrCreateContactWithEmail(kCarol, QStringLiteral("Carol 王")));
    ASSERT_EQ(text()->mentionedUserArray(), QStringList{kCarol});
    // Back into the name.
    QTest::keyClick(text(), Qt::Key_Backspace);
    QTest::keyClick(text(), Qt::Key_Backspace);
    // A name that has been cut into is no longer a mention: nobody is addressed, but the letters
    // that are left stay in the input as plain text.
    EXPECT_TRUE(text()->mentionedUserArray().isEmpty());
    EXPECT_FALSE(text()->fetchAllText().isEmpty());
}

// ---- look ----

TEST_F(QBIMConversationInputViewControllerTest, LooksRightWithAQuoteMentionsEmojiAndAPicture) {
    const MessagePtr quoted =
        sendToBob(kAlice, QStringLiteral("明天上午十点开会，记得带上季度报告"));
    ASSERT_TRUE(quoted);
    const QPalette saved = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The palette belongs to the whole application. The saved one serves the light round and
        // is set again after the loop.
        QApplication::setPalette(dark ? QBTest::darkDesktopPalette() : saved);
        input->setupConversation(conversation);
        input->showQuoteMessageView(quoted);
        type(QStringLiteral("好的 @"));
        QBContactManager contacts(b->data(kBob)->account(), b->data(kBob)->contactContext());
        // Inserted directly, because the typed @ does not open the member list in a one-to-one
        // chat.
        input->insertMentionContact(
            contacts.getOrCreateContactWithEmail(kCarol, QStringLiteral("王小明")));
        type(QStringLiteral("see you there "));
        text()->insertEmoji(QStringLiteral("[smile]"));
        QImage picture(90, 60, QImage::Format_RGB32);
        picture.fill(QColor(80, 140, 210));
        QGuiApplication::clipboard()->setImage(picture);
        text()->paste();
        host.resize(560, 200);
        input->view()->setGeometry(0, 0, 560, 200);
        QCoreApplication::processEvents();

        // The parts sit where the layout puts them, inside the view.
        const QRect area = input->view()->rect();
        EXPECT_EQ(input->toolView()->geometry(), QRect(0, 0, 560, Input::kToolBarHeight));
        // The Send button keeps 10 pixels from the right edge and 15 from the bottom of the 560 by
        // 200 view, so its left edge is at 550 minus its width and its top at 185 minus its
        // height.
        EXPECT_EQ(input->sendBtn()->geometry(),
                  QRect(560 - 10 - Input::kSendButtonWidth, 200 - 15 - Input::kSendButtonHeight,
                        Input::kSendButtonWidth, Input::kSendButtonHeight));
        EXPECT_TRUE(area.contains(input->quoteView()->geometry()));
        EXPECT_LE(input->quoteView()->geometry().right(), input->sendBtn()->geometry().left());
        EXPECT_LE(text()->geometry().bottom(), input->sendBtn()->geometry().top());
        QBTest::saveSnapshot(
            &host, dark ? QStringLiteral("chat-input-dark") : QStringLiteral("chat-input-light"));

        // Narrow and wide: the strip never runs under the Send button.
        for (const int width : {320, 900}) {
            host.resize(width, 200);
            input->view()->setGeometry(0, 0, width, 200);
            QCoreApplication::processEvents();
            EXPECT_LE(input->quoteView()->geometry().right(), input->sendBtn()->geometry().left());
            QBTest::saveSnapshot(&host,
                                 QStringLiteral("chat-input-%1-%2")
                                     .arg(width)
                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
        // Back from 900 to the first width, so the multi-select snapshot has the same size as the
        // first one.
        host.resize(560, 200);
        input->view()->setGeometry(0, 0, 560, 200);
        input->showMergeView();
        QCoreApplication::processEvents();
        QBTest::saveSnapshot(&host, dark ? QStringLiteral("chat-input-multiselect-dark")
                                         : QStringLiteral("chat-input-multiselect-light"));
        // Closes the bar and empties the input, so the dark round starts from the same state as
        // the light one.
        input->dismissView();
        text()->clearAllContent();
    }
    QApplication::setPalette(saved);
}
