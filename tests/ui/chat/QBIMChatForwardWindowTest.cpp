// The forward window against the local service: bob (engine b) forwards messages alice wrote
// him to carol (engine a), one by one or as one merged record, by one press on carol's row; the
// picker refuses groups that silence him and hands the job to the create-chat window from its
// entry. Its list never notifies. Pictures go to QB_SNAPSHOT_DIR when it is set.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPalette>
#include <QPointer>
#include <QTest>

#include <memory>

#include "QBChatListTestWorld.h"
#include "contacts/QBContactsSetup.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBReachabilityManager.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMMessageManager.h"
#include "im/QBIMSendPermission.h"
#include "model/accounts/QBAccount.h"
#include "model/accounts/QBPermissionService.h"
#include "model/accounts/QBPermissionServiceModel.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMGroupMember.h"
#include "model/im/QBIMGroupModel.h"
#include "server/QBChatEndpoints.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/chat/QBIMChatForwardCellView.h"
#include "ui/chat/QBIMChatForwardViewController.h"
#include "ui/chat/QBIMChatForwardWindowController.h"
#include "ui/chat/QBIMConversationTopView.h"
#include "ui/chat/QBIMConversationViewModel.h"
#include "ui/kit/QBAvatarImageView.h"
#include "ui/kit/QBBaseTableRowView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/kit/ZRHudAlert.h"
#include "ui/shell/QBCreateChatOpener.h"
#include "ui/shell/QBCreateChatRequest.h"

namespace {

using Window = QBIMChatForwardWindowController;
using Content = QBIMChatForwardViewController;

// Each test follows one path: alicesMessages puts real messages in bob's store, open shows the
// picker over mainWindow, press clicks a row, and carolsFromBob reads what engine a announced.
// forwardStarted counts the notification the chat would hear. The window is held by a QPointer, so
// it reads as null once the picker deletes itself, and the code must treat null and hidden alike.
class QBIMChatForwardWindowTest : public QBChatListTestWorld {
protected:
    void SetUp() override {
        QBChatListTestWorld::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so this check keeps
        // the lines below from using an engine that was never built.
        if (HasFatalFailure()) {
            return;
        }
        QBContactsSetup::installAvatarProvider();
        reachability = std::make_unique<QBReachabilityManager>(false);
        // The observers object is only the key under which the callback is registered; TearDown
        // removes it by the same key, because the callback writes to this fixture.
        b->center.addObserver(QBCreateChatRequest::kForwardStartedNotification, &observers,
                              [this](const QBNotification&) { ++forwardStarted; });
        // The chat's window: the picker's parent, and where the outcome shows once it is gone.
        mainWindow.resize(500, 400);
        mainWindow.show();
    }

    void TearDown() override {
        // The picker goes first, since its environment holds a bare pointer to reachability.
        // Deleting null is harmless when a test has already closed it, and b is tested because
        // SetUp may have stopped before the engines existed.
        delete window.data();
        if (b != nullptr) {
            b->center.removeObserver(&observers);
        }
        // Work still queued by the picker runs here, while reachability and the engines are alive;
        // the two lines after this take them away.
        QCoreApplication::processEvents();
        reachability.reset();
        QBChatListTestWorld::TearDown();
    }

    // The environment borrows reachability as a raw pointer, so a window opened with it must be
    // gone before that member is reset.
    Content::Environment environment() {
        Content::Environment environment;
        environment.chat.data = b->data(kBob);
        environment.chat.reachability = reachability.get();
        environment.operatorDomains = QStringList();
        return environment;
    }

    // The picker over the main window, its list filled.
    void open(const QList<MessagePtr>& messages, qint64 source) {
        // This overwrites the pointer to an earlier picker without closing it, so a test that
        // opens several must close each one first. A failed ASSERT here leaves only this helper
        // and the calling test runs on.
        window = Window::open(messages, source, kAlice, environment(), &mainWindow);
        ASSERT_TRUE(window);
        ASSERT_TRUE(QBTest::waitUntil([&] { return window->isVisible(); }, kDeadline));
        QCoreApplication::processEvents();
    }

    Content* content() const { return window->contentViewController(); }

    // The row is the one the table shows now, which can differ from the model's index while the
    // picker is open. It is negative while the conversation is not listed, so tests poll for a
    // value of at least 0 before pressing.
    int rowOf(const ConversationPtr& conversation) const {
        return content()->rowOfConversation(conversation);
    }

    // A press on the conversation's row, as the user gives it.
    void press(const ConversationPtr& conversation) {
        const int row = rowOf(conversation);
        ASSERT_GE(row, 0);
        QBBaseTableView* table = content()->tableView();
        // Rows off screen have no view, so the row is scrolled in and laid out before its view is
        // asked for. The click then goes to the viewport at the row's centre, so the table itself
        // has to work out which row was hit.
        table->scrollRowToVisible(row);
        QCoreApplication::processEvents();
        QWidget* rowView = table->rowViewAtRow(row);
        ASSERT_TRUE(rowView);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          rowView->mapTo(table->viewport(), rowView->rect().center()));
    }

    // A picker that is hidden but not yet deleted counts as gone too, so this does not wait for
    // its deferred deletion.
    bool windowGone() {
        return QBTest::waitUntil([&] { return !window || !window->isVisible(); }, kDeadline);
    }

    // Alice's messages to bob as bob keeps them, a millisecond apart so times order them.
    QList<MessagePtr> alicesMessages(const QStringList& texts) {
        QList<MessagePtr> kept;
        // With 0 the first wait ends at once. Later rounds wait until the clock has passed the
        // previous message's time: after one stamped 1000 ms, the next is sent at 1001 ms or
        // later, so no two share a time and sorting by time has one answer.
        qint64 after = 0;
        for (const QString& text : texts) {
            EXPECT_TRUE(QBTest::waitUntil(
                [after] { return QDateTime::currentMSecsSinceEpoch() > after; }, kDeadline));
            const MessagePtr sent = sendToBob(kAlice, text);
            // A failed send gives an empty list instead of a short one, which is why callers
            // assert the size before they index into it.
            if (!sent) {
                return {};
            }
            after = qint64(sent->timeInMilliseconds());
            // The picker is given the row from bob's own store, as the chat would give it. Should
            // the row be missing, the expectation has already failed the test and the sent copy
            // only keeps the indexes right.
            const MessagePtr row = b->row(kBob, sent->messageId());
            EXPECT_TRUE(row);
            kept.append(row ? row : sent);
        }
        return kept;
    }

    // Bob's conversation with carol, listed in his engine.
    ConversationPtr bobsChatWithCarol() { return b->conversationWith(kBob, kCarol); }

    // What carol got from bob, in arrival order.
    QList<MessagePtr> carolsFromBob() const {
        // Engine a announces messages for alice as well as carol, so both ends are compared. The
        // marker from waitForMarker is bob's message to carol too and counts among the results.
        QList<MessagePtr> got;
        for (const MessagePtr& message : a->announced) {
            if (message && message->from() == kBob && message->to() == kCarol) {
                got.append(message);
            }
        }
        return got;
    }

    QStringList carolsTexts() const {
        QStringList texts;
        for (const MessagePtr& message : carolsFromBob()) {
            texts.append(message->content());
        }
        return texts;
    }

    // Bob writes carol a marker; once it is there, whatever was sent before it is too.
    void waitForMarker() {
        // A check that nothing arrived would pass at once if it ran too early. Waiting for a later
        // message on the same route first gives a stray earlier one time to show, so tests call
        // this before they assert on absence or on an exact list.
        const auto o = outcome();
        const MessagePtr marker = b->sender(kBob)->sendText(QStringLiteral("marker"),
                                                            bobsChatWithCarol(), ok(o), fail(o));
        ASSERT_TRUE(done(o));
        ASSERT_TRUE(eventually([&] { return a->announcedCount(marker->messageId()) > 0; }));
    }

    std::unique_ptr<QBReachabilityManager> reachability;
    QObject observers;
    QWidget mainWindow;
    QPointer<Window> window;
    int forwardStarted = 0;
};

// The messages are handed over as third, first, second, an order that is neither ascending nor
// descending, so the expected first, second, third cannot come from keeping or reversing the
// selection.
TEST_F(QBIMChatForwardWindowTest, OneByOneAPressSendsOldestFirstAndTheWindowCloses) {
    const QList<MessagePtr> chosen = alicesMessages(
        {QStringLiteral("一 first"), QStringLiteral("二 second"), QStringLiteral("三 third")});
    ASSERT_EQ(chosen.size(), 3);
    const ConversationPtr carol = bobsChatWithCarol();
    // Chosen newest, oldest, middle.
    open({chosen.at(2), chosen.at(0), chosen.at(1)}, QBCreateChatRequest::kOneByOne);
    ASSERT_TRUE(eventually([&] { return rowOf(carol) >= 0; }));
    EXPECT_EQ(window->size(), Window::mainWindowsDefaultSize());
    EXPECT_EQ(window->minimumSize(), Window::kMinimumSize);
    EXPECT_TRUE(window->isModal());
    press(carol);
    ASSERT_TRUE(windowGone());
    // The notification and the deliveries are polled, since the window may close before the sends
    // have finished.
    EXPECT_TRUE(eventually([&] { return forwardStarted == 1; }));
    const QStringList expected{QStringLiteral("一 first"), QStringLiteral("二 second"),
                               QStringLiteral("三 third")};
    EXPECT_TRUE(eventually([&] { return carolsTexts() == expected; }))
        << carolsTexts().join(QLatin1Char('|')).toStdString();
    // The success message is looked for after the picker has closed, so it has to outlive that
    // window.
    EXPECT_TRUE(eventually([] {
        return hudSays(ZRHudAlert::kTypeSuccess, QBLocalized(QStringLiteral("SentSuccessfully")));
    }));
}

TEST_F(QBIMChatForwardWindowTest, ARowKeepsItsPlaceWhileOpenAndThePressGoesToWhatItShowed) {
    const QList<MessagePtr> chosen = alicesMessages({QStringLiteral("aimed at carol")});
    ASSERT_EQ(chosen.size(), 1);
    const ConversationPtr carol = bobsChatWithCarol();
    // Alice's chat is the reference point: carol's position is compared with hers before and after
    // carol writes.
    const ConversationPtr alice = bobsConversationWith(kAlice);
    ASSERT_TRUE(alice);
    open(chosen, QBCreateChatRequest::kOneByOne);
    ASSERT_TRUE(eventually([&] { return rowOf(carol) >= 0 && rowOf(alice) >= 0; }));
    // Alice's chat has the newest message: carol's row is below it.
    const int carolsRow = rowOf(carol);
    // Carol has to start below alice, or her new message would not change the order and the test
    // would prove nothing.
    ASSERT_GT(carolsRow, rowOf(alice));
    QBBaseTableView* table = content()->tableView();
    QWidget* rowView = table->rowViewAtRow(carolsRow);
    ASSERT_TRUE(rowView);
    // The point is taken before anything moves and reused for the click, like a user who has
    // already aimed. Working it out again later would hide a row that had slipped away.
    const QPoint aimedAt = rowView->mapTo(table->viewport(), rowView->rect().center());

    // Carol writes while the pointer is on her row: the list's model puts her first, the rows
    // stay where they are.
    ASSERT_TRUE(sendToBob(kCarol, QStringLiteral("carol writes now")));
    // The model's order has to flip first; without this wait the unchanged row below could just
    // mean that the message had not arrived yet.
    ASSERT_TRUE(eventually([&] {
        return content()->viewModel()->indexOfConversation(carol) <
               content()->viewModel()->indexOfConversation(alice);
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(rowOf(carol), carolsRow);
    // The cell's own conversation is read as well, since a row could keep its number and yet have
    // been refilled with another chat.
    const auto* cell = dynamic_cast<QBIMChatForwardCellView*>(table->viewAtRow(carolsRow));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->conversation()->peerId(), kCarol);

    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, aimedAt);
    ASSERT_TRUE(windowGone());
    EXPECT_TRUE(eventually([&] {
        return carolsTexts() == QStringList{QStringLiteral("aimed at carol")};
    })) << carolsTexts().join(QLatin1Char('|')).toStdString();
}

// Two messages go in, newest first, and carol must get a single message of the Merge type. The
// total of two below is that record plus the marker, so the originals were not sent beside it.
TEST_F(QBIMChatForwardWindowTest, AMergedForwardSendsOneRecordCarolCanOpen) {
    const QList<MessagePtr> chosen =
        alicesMessages({QStringLiteral("合并 one"), QStringLiteral("合并 two")});
    ASSERT_EQ(chosen.size(), 2);
    const ConversationPtr carol = bobsChatWithCarol();
    open({chosen.at(1), chosen.at(0)}, QBCreateChatRequest::kMerged);
    ASSERT_TRUE(eventually([&] { return rowOf(carol) >= 0; }));
    press(carol);
    ASSERT_TRUE(windowGone());
    EXPECT_TRUE(eventually([&] { return forwardStarted == 1; }));
    waitForMarker();
    const QList<MessagePtr> got = carolsFromBob();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got.first()->type(), QBIMMessageType::Merge);
    ASSERT_FALSE(got.first()->history_id().isEmpty());
    const auto o = outcome<QJsonObject>();
    // The record is fetched through carol's own account, which shows that the receiver can open it
    // and not just that bob stored it. Its first entry must be the older message, although the
    // picker was given the newer one first.
    a->data(kCarol)->makeMessageManager().getChatHistory(got.first()->history_id(), kBob, ok(o),
                                                         fail(o));
    ASSERT_TRUE(done(o)) << o->error.text().toStdString();
    const QJsonArray messages = o->value.value(QBChatEndpoints::kMessagesKey).toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0).toObject().value(QStringLiteral("mid")).toString(),
              chosen.at(0)->messageId());
}

TEST_F(QBIMChatForwardWindowTest, AMergedForwardWithoutARecordSendsNothingAndStaysOpen) {
    const QList<MessagePtr> chosen = alicesMessages({QStringLiteral("never merged")});
    ASSERT_EQ(chosen.size(), 1);
    const ConversationPtr carol = bobsChatWithCarol();
    open(chosen, QBCreateChatRequest::kMerged);
    ASSERT_TRUE(eventually([&] { return rowOf(carol) >= 0; }));
    const QString path = QBChatEndpoints::kCreateHistoryPath;
    // Three ways to end up without a usable record: the request fails, the answer lacks
    // history_id, or the answer carries an empty chat_key. Each is set for one request, so every
    // press meets its own answer.
    const QList<QJsonObject> answers = {
        {{"path", path}, {"mode", "fail"}, {"once", true}},
        {{"path", path}, {"mode", "patch"}, {"drop", QJsonArray{"history_id"}}, {"once", true}},
        {{"path", path}, {"mode", "patch"}, {"set", QJsonObject{{"chat_key", ""}}}, {"once", true}},
    };
    for (const QJsonObject& answer : answers) {
        SCOPED_TRACE(QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString());
        addBehavior(answer);
        // Every round ends in the same error text, so the last one is cleared; otherwise the wait
        // below would be met by the previous round's message.
        forgetHud();
        // Counting before the press lets the check below show that one press makes exactly one
        // request, with no silent retry.
        const qsizetype asked = requests(path).size();
        press(carol);
        ASSERT_TRUE(eventually([&] {
            return hudSays(ZRHudAlert::kTypeError, QBLocalized(QStringLiteral("FailedToSend")));
        }));
        EXPECT_EQ(requests(path).size(), asked + 1);
        EXPECT_TRUE(window && window->isVisible());
        // The same window is pressed again in the next round, so a failure has to leave it idle as
        // well as open.
        EXPECT_FALSE(content()->isWorking());
    }
    EXPECT_EQ(forwardStarted, 0);
    // One marker after all three rounds covers them together: with carol holding only that text,
    // none of the failed forwards sent anything.
    waitForMarker();
    EXPECT_EQ(carolsTexts(), QStringList{QStringLiteral("marker")});
}

TEST_F(QBIMChatForwardWindowTest, AKindNotForwardedIsSkippedAndTheRestGoes) {
    const QList<MessagePtr> chosen = alicesMessages({QStringLiteral("the text")});
    ASSERT_EQ(chosen.size(), 1);
    // This message has only a type and two addresses and was never stored. It goes first in the
    // selection, so the text behind it arrives only if the skipped kind does not stop the run.
    auto jitter = std::make_shared<QBIMMessageModel>();
    jitter->setType(QBIMMessageType::Jitter);
    jitter->setFrom(kAlice);
    jitter->setTo(kBob);
    const ConversationPtr carol = bobsChatWithCarol();
    open({jitter, chosen.first()}, QBCreateChatRequest::kOneByOne);
    ASSERT_TRUE(eventually([&] { return rowOf(carol) >= 0; }));
    press(carol);
    ASSERT_TRUE(windowGone());
    // The window closes as after a full forward, so only carol's exact list, the text and then the
    // marker, shows that nothing was sent for the skipped message.
    waitForMarker();
    EXPECT_EQ(carolsTexts(), (QStringList{QStringLiteral("the text"), QStringLiteral("marker")}));
}

TEST_F(QBIMChatForwardWindowTest, UnderBanAllOnlyTheOwnerAndAdministratorsForward) {
    const QList<MessagePtr> chosen = alicesMessages({QStringLiteral("to the groups")});
    ASSERT_EQ(chosen.size(), 1);
    const QJsonObject alice{{"email", kAlice}};
    struct Case {
        const char* name;
        QString id;
        int banned;
        QJsonObject bob;
        QBIMSendPermission::Verdict verdict;
    };
    // The first two cases differ only in is_admin, which turns BannedByAll into Allowed. The third
    // has no ban on the group, so its refusal comes from bob's own banned flag. In the fourth bob
    // is not among the members, and the ban does not refuse him.
    const QList<Case> cases = {
        {"administrator under ban-all", QStringLiteral("0000000000000000000000000000ba01"), 1,
         QJsonObject{{"email", kBob}, {"is_admin", true}}, QBIMSendPermission::Verdict::Allowed},
        {"member under ban-all", QStringLiteral("0000000000000000000000000000ba02"), 1,
         QJsonObject{{"email", kBob}}, QBIMSendPermission::Verdict::BannedByAll},
        {"muted member", QStringLiteral("0000000000000000000000000000ba03"), -1,
         QJsonObject{{"email", kBob}, {"banned", true}}, QBIMSendPermission::Verdict::Banned},
        {"not a member under ban-all", QStringLiteral("0000000000000000000000000000ba04"), 1,
         QJsonObject(), QBIMSendPermission::Verdict::Allowed},
    };
    QList<ConversationPtr> groups;
    for (const Case& c : cases) {
        QJsonArray members{alice};
        QJsonArray invited;
        // An empty bob object stands for the case where he is not a member; it decides both who is
        // seeded here and whether the kept members are rewritten below.
        if (c.bob.isEmpty()) {
            // Asked in, not a member.
            invited.append(QJsonObject{{"email", kBob}});
        } else {
            members.append(c.bob);
        }
        groups.append(seedGroup(c.id, QString::fromUtf8(c.name), c.banned, members, invited));
        ASSERT_TRUE(groups.last()) << c.name;
        if (c.bob.isEmpty()) {
            // The engine lists an invitee among the members; this group's kept members are
            // the others only.
            const auto kept = b->data(kBob)->groupMgr()->getGroupWithGroupId(c.id);
            ASSERT_TRUE(kept);
            // The members are replaced in the group object the manager hands out, before the
            // picker opens, so the verdict is taken from a list without bob.
            kept->setMembers(QList<QBIMGroupMember>{QBIMGroupMember(kAlice)});
        }
    }
    open(chosen, QBCreateChatRequest::kOneByOne);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case& c = cases.at(i);
        SCOPED_TRACE(c.name);
        // The verdict is asked of the content directly and needs no row, so allowed groups are
        // checked here too. They are not pressed in this loop, because a successful press would
        // close the window the later cases need.
        EXPECT_EQ(content()->verdictFor(groups.at(i)), c.verdict);
        if (c.verdict == QBIMSendPermission::Verdict::Allowed) {
            continue;
        }
        ASSERT_TRUE(eventually([&] { return rowOf(groups.at(i)) >= 0; }));
        forgetHud();
        press(groups.at(i));
        // There is no waiting here: the refusal has to be shown by the time the click returns,
        // before any request is made.
        EXPECT_TRUE(
            hudSays(ZRHudAlert::kTypeError, QBLocalized(QBIMSendPermission::alertKey(c.verdict))));
        EXPECT_TRUE(window && window->isVisible());
    }
    EXPECT_EQ(QBIMSendPermission::alertKey(QBIMSendPermission::Verdict::BannedByAll),
              QStringLiteral("PM_IMChat_AdminBanAll"));
    EXPECT_EQ(QBIMSendPermission::alertKey(QBIMSendPermission::Verdict::Banned),
              QStringLiteral("PM_IMChat_AdminBanYou"));
    // This must be checked before the allowed press below, which raises the count to 1.
    EXPECT_EQ(forwardStarted, 0);
    // The administrator's forward goes ahead.
    ASSERT_TRUE(eventually([&] { return rowOf(groups.first()) >= 0; }));
    // The first group is the one where bob is an administrator. It is pressed last because success
    // ends the picker.
    press(groups.first());
    ASSERT_TRUE(windowGone());
    EXPECT_TRUE(eventually([&] { return forwardStarted == 1; }));
}

TEST_F(QBIMChatForwardWindowTest, AKindTheAccountMayNotSendRefusesTheWholeForward) {
    const QList<MessagePtr> chosen = alicesMessages({QStringLiteral("with a picture")});
    ASSERT_EQ(chosen.size(), 1);
    auto picture = std::make_shared<QBIMMessageModel>();
    picture->setType(QBIMMessageType::Image);
    picture->setFrom(kAlice);
    picture->setTo(kBob);
    // Sending in general and sending outside are allowed and only pictures are denied, so the
    // verdict can only come from the picture in the selection.
    QJsonObject flags{{QBPermissionServiceModel::kSendKey, true},
                      {QBPermissionServiceModel::kExternalKey, true},
                      {QBPermissionServiceModel::kImageKey, false}};
    const auto account = b->data(kBob)->account();
    account->setPermission(std::make_shared<QBPermissionService>(flags));
    const ConversationPtr carol = bobsChatWithCarol();
    // The picture comes second, behind a text that may be sent. Unlike a kind that is not
    // forwarded and gets skipped, a kind the account is denied stops everything, the text
    // included.
    open({chosen.first(), picture}, QBCreateChatRequest::kOneByOne);
    ASSERT_TRUE(eventually([&] { return rowOf(carol) >= 0; }));
    EXPECT_EQ(content()->verdictFor(carol), QBIMSendPermission::Verdict::ImageDenied);
    forgetHud();
    press(carol);
    EXPECT_TRUE(hudSays(ZRHudAlert::kTypeError, QBLocalized(QBIMSendPermission::alertKey(
                                                    QBIMSendPermission::Verdict::ImageDenied))));
    EXPECT_TRUE(window && window->isVisible());
    EXPECT_EQ(forwardStarted, 0);
    // Without the picture the text goes.
    content()->initWithObject({chosen.first()}, QBCreateChatRequest::kOneByOne, kAlice);
    // The same open picker now holds the text alone, and the verdict changes while the account's
    // flags stay as they were, so it is worked out from the current selection.
    EXPECT_EQ(content()->verdictFor(carol), QBIMSendPermission::Verdict::Allowed);
    press(carol);
    ASSERT_TRUE(windowGone());
    // The flags are lifted only after the window has gone, so the press was judged while pictures
    // were still denied.
    account->setPermission(nullptr);
    EXPECT_TRUE(
        eventually([&] { return carolsTexts() == QStringList{QStringLiteral("with a picture")}; }));
}

TEST_F(QBIMChatForwardWindowTest, ItsListNeverNotifiesOfWhatArrives) {
    const QList<MessagePtr> chosen = alicesMessages({QStringLiteral("chosen")});
    ASSERT_EQ(chosen.size(), 1);
    open(chosen, QBCreateChatRequest::kOneByOne);
    const auto carol = sendToBob(kCarol, QStringLiteral("while the picker is open"));
    ASSERT_TRUE(carol);
    // The row comes (the list hears the engine's conversations) but nobody is told.
    EXPECT_TRUE(eventually([&] { return rowOf(bobsConversationWith(kCarol)) >= 0; }));
    // Anything the arrival has queued gets its chance to run before the checks that nothing was
    // shown; without this they could pass too early.
    QCoreApplication::processEvents();
    EXPECT_TRUE(server->shown().isEmpty());
    EXPECT_TRUE(notifications->deliveredIdentifiers().isEmpty());
    EXPECT_EQ(content()->viewModel()->mode(), QBIMConversationViewModel::Mode::ListOnly);
    EXPECT_EQ(forwardStarted, 0);
    // It goes with its window.
    const QPointer<QBIMConversationViewModel> model = content()->viewModel();
    // Closing has to take the view model along. If it lived on, it would keep listening to the
    // engine's conversations with no window to show them.
    window->close();
    EXPECT_TRUE(QBTest::waitUntil(
        [&] {
            // Qt holds back deferred deletions until control returns to an event loop, which a
            // test body does not do by itself, so they are delivered by hand in each round of the
            // wait.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !model;
        },
        kDeadline));
}

// "Forward to contacts" hands the job to the create-chat window, pressed with the mouse, through
// a screen reader's action or with Tab and Return.
TEST_F(QBIMChatForwardWindowTest, TheEntryHandsTheJobToTheCreateChatWindow) {
    const QList<MessagePtr> chosen = alicesMessages({QStringLiteral("to a contact")});
    ASSERT_EQ(chosen.size(), 1);
    enum class Press { Mouse, ScreenReader, Keys };
    for (const Press how : {Press::Mouse, Press::ScreenReader, Press::Keys}) {
        SCOPED_TRACE(static_cast<int>(how));
        QList<QBCreateChatRequest> asked;
        QPointer<QDialog> made;
        bool pickerHidden = false;
        // The factory stands in for the real create-chat window and records the request. It
        // captures this round's locals by reference, so it is unset as soon as the request has
        // come and before they go out of scope.
        QBCreateChatOpener::setWindowFactory([&](const QBCreateChatRequest& request) {
            asked.append(request);
            // Visibility is noted at the moment the new window is asked for, which shows that the
            // picker hides first and the two are never up together.
            pickerHidden = !window || !window->isVisible();
            // The dialog gets no parent and no modality here. The test therefore deletes it at the
            // end of the round, and the modality checked later must have been set by the opener.
            made = new QDialog();
            made->setAccessibleName(QStringLiteral("create chat"));
            return made.data();
        });
        open(chosen, QBCreateChatRequest::kMerged);
        EXPECT_EQ(content()->createChatLabel()->text(),
                  QBLocalized(QStringLiteral("PM_Main_ForwardContact")));
        QAbstractButton* entry = content()->createChatButton();
        switch (how) {
            case Press::Mouse:
                QTest::mouseClick(entry, Qt::LeftButton);
                break;
            case Press::ScreenReader:
                ASSERT_TRUE(QBTest::pressAccessibly(entry));
                break;
            case Press::Keys:
                // Key focus needs an active window, so activation is awaited before the entry is
                // focused.
                window->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(window));
                // Setting the focus from code would work even if Tab skipped the button, so the
                // policy is checked separately.
                EXPECT_TRUE(entry->focusPolicy() & Qt::TabFocus);
                entry->setFocus(Qt::TabFocusReason);
                QTest::keyClick(entry, Qt::Key_Return);
                break;
        }
        ASSERT_TRUE(QBTest::waitUntil([&] { return !asked.isEmpty(); }, kDeadline));
        QBCreateChatOpener::setWindowFactory({});
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(pickerHidden);
        EXPECT_EQ(asked.first().createType, QBCreateChatRequest::kForward);
        EXPECT_EQ(asked.first().sourceFrom, QBCreateChatRequest::kMerged);
        EXPECT_EQ(asked.first().peerId, kAlice);
        // The lists are compared by pointer, so the create-chat window has to receive the very
        // messages the picker was given.
        EXPECT_EQ(asked.first().messages, chosen);
        EXPECT_TRUE(asked.first().contacts.isEmpty());
        ASSERT_TRUE(made);
        EXPECT_TRUE(made->isVisible());
        EXPECT_EQ(made->windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(windowGone());
        made->close();
        delete made.data();
        QCoreApplication::processEvents();
        // The picker does not come back.
        EXPECT_TRUE(!window || !window->isVisible());
        EXPECT_EQ(forwardStarted, 0);
    }
}

TEST_F(QBIMChatForwardWindowTest, ThousandsOfConversationsListFast) {
    constexpr int kCount = 2000;
    // The conversations are created before the clock starts, so the limit covers opening and
    // filling the list but not the seeding.
    for (int i = 0; i < kCount; ++i) {
        const QString address = QStringLiteral("p%1@example.com").arg(i);
        const auto contact =
            QBContactModel::contactWithEmail(address, QStringLiteral("同事 %1").arg(i));
        const auto conversation = bobsConversations()->conversationForContact(contact);
        ASSERT_TRUE(conversation);
    }
    const QList<MessagePtr> chosen = alicesMessages({QStringLiteral("fast")});
    ASSERT_EQ(chosen.size(), 1);
    QElapsedTimer clock;
    clock.start();
    open(chosen, QBCreateChatRequest::kOneByOne);
    // The count must exceed 2000, because alice's chat is listed beside the seeded ones. Rows
    // therefore run to at least 2000, which makes kCount a valid row to scroll to.
    ASSERT_TRUE(
        eventually([&] { return content()->viewModel()->conversations().size() > kCount; }));
    QCoreApplication::processEvents();
    EXPECT_LT(clock.elapsed(), 5000);
    // Only the rows on screen have views.
    EXPECT_LT(content()->tableView()->rowViewCount(), 40);
    content()->tableView()->scrollRowToVisible(kCount);
    QCoreApplication::processEvents();
    // Checked again after the jump to the far end: views of rows that have left the screen must
    // not pile up as the list scrolls.
    EXPECT_LT(content()->tableView()->rowViewCount(), 40);
}

TEST_F(QBIMChatForwardWindowTest, HowItLooks) {
    // A very long Chinese name and a long Latin one test the cut-off at the row's edge, and the
    // short ones the ordinary case.
    const QStringList names = {QStringLiteral("欧阳志远（产品设计与用户研究中心高级总监）"),
                               QStringLiteral("研发中心"), QStringLiteral("李雷"),
                               QStringLiteral("Alexandria Montgomery-Wellington")};
    for (const QString& name : names) {
        // The address is made from a hash, since the names hold characters that do not belong in
        // one; each name still gets its own contact.
        const auto contact = QBContactModel::contactWithEmail(
            QStringLiteral("%1@example.com").arg(qHash(name)), name);
        contact->setEnterpriseUserName(name);
        ASSERT_TRUE(bobsConversations()->conversationForContact(contact));
    }
    const QList<MessagePtr> chosen = alicesMessages({QStringLiteral("look")});
    ASSERT_EQ(chosen.size(), 1);
    // The palette belongs to the whole application, so it is saved here and put back at the end,
    // or later tests would run dark.
    const QPalette saved = QApplication::palette();
    for (const bool dark : {false, true}) {
        if (dark) {
            // The light round comes first and the palette changes before the picker is opened, so
            // the dark round builds its window under the dark palette.
            QApplication::setPalette(QBTest::darkDesktopPalette());
        }
        open(chosen, QBCreateChatRequest::kOneByOne);
        ASSERT_TRUE(eventually(
            [&] { return content()->viewModel()->conversations().size() >= names.size(); }));
        for (const QSize size : {Window::mainWindowsDefaultSize(), QSize(520, 640)}) {
            window->resize(size);
            QCoreApplication::processEvents();
            const QString name = QStringLiteral("forward-window-%1-%2x%3")
                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                     .arg(size.width())
                                     .arg(size.height());
            QBTest::saveSnapshot(window, name);
            // The entry sits under the bar, its text beside the picture and inside it.
            const QRect entry = content()->createChatView()->geometry();
            EXPECT_EQ(content()->topView()->geometry(),
                      QRect(0, 0, size.width(), Content::kTopHeight));
            EXPECT_EQ(entry.top(), Content::kTopHeight + Content::kEntryTop);
            EXPECT_EQ(entry.width(), size.width() - 2 * Content::kEntryInset);
            const QRect label = content()->createChatLabel()->geometry();
            EXPECT_GE(label.left(), Content::kEntryImageSize);
            EXPECT_LE(label.right(), entry.width());
            // Every shown row: the picture at 8, the name after it, within the row.
            const auto [first, last] = content()->tableView()->rowsInViewport();
            // Without any row in the viewport the loop below would check nothing and still pass,
            // so the range has to start at a real row.
            ASSERT_GE(first, 0);
            for (int row = first; row <= last; ++row) {
                auto* cell =
                    qobject_cast<QBIMChatForwardCellView*>(content()->tableView()->viewAtRow(row));
                ASSERT_TRUE(cell);
                EXPECT_EQ(cell->height(), Content::kRowHeight);
                EXPECT_EQ(cell->avatarImageView()->geometry(),
                          QRect(8, 5, QBIMChatForwardCellView::kAvatarSize,
                                QBIMChatForwardCellView::kAvatarSize));
                EXPECT_FALSE(cell->accessibleName().isEmpty());
                EXPECT_EQ(cell->accessibleName(), cell->item().title);
                EXPECT_LE(cell->nameLabel()->geometry().right(), cell->width());
            }
            // The list stays the theme's white under any desktop palette.
            const QImage image = window->grab().toImage();
            // A spot 3 pixels in from the bottom right corner, clear of the rows' content. The
            // grabbed image is in device pixels, so the point is scaled: in the 520 by 640 window
            // at a ratio of 2, (517, 637) is read at (1034, 1274).
            const QPoint blank(size.width() - 3, size.height() - 3);
            EXPECT_EQ(image.pixelColor(blank * image.devicePixelRatio()), QColor(Qt::white))
                << name.toStdString();
        }
        // Under the pointer the entry turns light grey.
        QBBaseView* entry = content()->createChatView();
        // The hover handler is called directly, so the result does not depend on where the real
        // pointer is.
        QBViewExtension::mouseEntered(entry)();
        QCoreApplication::processEvents();
        QBTest::saveSnapshot(window,
                             QStringLiteral("forward-window-%1-entry-hovered")
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        const QImage hovered = entry->grab().toImage();
        // Sampled 4 pixels from the right edge at half height, where the background shows, not the
        // picture or the text.
        EXPECT_EQ(hovered.pixelColor(QPoint(entry->width() - 4, entry->height() / 2) *
                                     hovered.devicePixelRatio()),
                  QColor::fromRgb(Content::kEntryHoverColor));
        QBViewExtension::mouseExited(entry)();
        QCoreApplication::processEvents();
        // The row the keys are on shows the keyboard's bar over its grey; a row under the
        // pointer only the grey, so the two never look alike.
        QBBaseTableView* table = content()->tableView();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        table->setFocus(Qt::TabFocusReason);
        // Two presses must end on row 1: the first enters the list at row 0 and the second moves
        // down. That leaves row 0 free to be the hovered row in the same picture.
        QTest::keyClick(table, Qt::Key_Down);
        QTest::keyClick(table, Qt::Key_Down);
        ASSERT_EQ(table->selectedRow(), 1);
        EXPECT_TRUE(table->rowViewAtRow(1)->isKeyboardMarked());
        QBViewExtension::mouseEntered(table->rowViewAtRow(0))();
        QCoreApplication::processEvents();
        QBTest::saveSnapshot(window,
                             QStringLiteral("forward-window-%1-keyboard-mark")
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        const QImage rows = table->viewport()->grab().toImage();
        const auto onBar = [&](int row) {
            // The bar is at the row's left edge, so column 1 is where a marked row and a hovered
            // one must differ; further in, both are grey.
            const QPoint at(1, table->rowViewAtRow(row)->geometry().center().y());
            return rows.pixelColor(at * rows.devicePixelRatio());
        };
        EXPECT_NE(onBar(0), onBar(1));
        QBViewExtension::mouseExited(table->rowViewAtRow(0))();
        // Taken after the pointer has left the entry, this shows that the grey goes away again and
        // is not left behind.
        const QImage left = entry->grab().toImage();
        EXPECT_EQ(left.pixelColor(QPoint(entry->width() - 4, entry->height() / 2) *
                                  left.devicePixelRatio()),
                  QColor(Qt::white));
        EXPECT_TRUE(QBTest::accessibleTreeIsUsable(window));
        EXPECT_EQ(window->accessibleName(), QBLocalized(QStringLiteral("PM_FORWARD_ForwardTo")));
        EXPECT_EQ(content()->topView()->title(),
                  QBLocalized(QStringLiteral("PM_FORWARD_ForwardTo")));
        EXPECT_FALSE(content()->topView()->backBtn()->isVisible());
        // The picker is closed and its deletion delivered before the next round, because open
        // would otherwise overwrite the only pointer to it.
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QApplication::setPalette(saved);
}

}  // namespace
