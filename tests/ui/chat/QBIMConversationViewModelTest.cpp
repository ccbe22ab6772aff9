// The conversation list's model against bob's conversation manager on a real engine: the order
// and the unread total after each kind of change, and the desktop notifications it owns.

#include <gtest/gtest.h>

#include <QDateTime>

#include <cmath>
#include <limits>
#include <optional>

#include "QBChatListTestWorld.h"
#include "model/accounts/QBPermissionService.h"
#include "model/accounts/QBPermissionServiceModel.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMPeerModelProtocol.h"
#include "server/QBChatEndpoints.h"
#include "server/QBGroupEndpoints.h"
#include "ui/chat/QBIMConversationViewModel.h"

namespace {

using Mode = QBIMConversationViewModel::Mode;

// ---- the order ----

struct OrderCase {
    // Labels the failure messages and also supplies the test's own name, through testNameFrom in
    // the instantiation below.
    const char* name;
    // A pin time above zero pins the conversation. The cases below treat 0 and -1 alike as
    // unpinned.
    double pinA;
    double timeA;
    double pinB;
    double timeB;
    // One expectation for each direction of the comparison. Both false means that the two rows are
    // equivalent. Both true would contradict a strict weak order, so no case asks for it.
    bool aFirst;
    bool bFirst;
};

// Carries no state of its own, because the comparison is a static function of two models. Each
// OrderCase becomes a separate test, so one wrong ordering doesn't hide the others.
class QBIMConversationOrderTest : public ::testing::TestWithParam<OrderCase> {};

// Asks the comparison in both directions, since one direction can't tell "after" from "equal". For
// equal times of 300 both answers must be false; a comparison using "not older" would say true
// twice and break sorting.
TEST_P(QBIMConversationOrderTest, PinnedFirstThenTheNewestAndAStrictWeakOrder) {
    const OrderCase& c = GetParam();
    QBIMConversationModel a;
    QBIMConversationModel b;
    a.setOnTopTime(c.pinA);
    a.setLastMsgTime(c.timeA);
    b.setOnTopTime(c.pinB);
    b.setLastMsgTime(c.timeB);
    EXPECT_EQ(QBIMConversationViewModel::conversationPrecedes(a, b), c.aFirst) << c.name;
    EXPECT_EQ(QBIMConversationViewModel::conversationPrecedes(b, a), c.bFirst) << c.name;
    // Irreflexive: nothing comes before itself.
    EXPECT_FALSE(QBIMConversationViewModel::conversationPrecedes(a, a)) << c.name;
}

// Each ordered comparison with NaN is false, so a plain "newer than" test would call such a row
// equivalent to all the others and the order would stop being transitive. The last case below
// expects NaN to rank as 0, behind a time of 1.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The second case separates the two keys: A was pinned later (900 against 5) but its last message
// is older (100 against 200), so B comes first. The pin time decides only whether a row is pinned,
// while the last message ranks rows within each group.
INSTANTIATE_TEST_SUITE_P(
    Cases, QBIMConversationOrderTest,
    ::testing::Values(
        OrderCase{"pinned before a newer unpinned", 5, 100, 0, 900, true, false},
        OrderCase{"two pinned: by last message, not pin time", 900, 100, 5, 200, false, true},
        OrderCase{"pinned without messages after pinned with", 5, 0, 6, 100, false, true},
        OrderCase{"unpinned: newer first", 0, 300, 0, 200, true, false},
        OrderCase{"equal times compare equal", 0, 300, 0, 300, false, false},
        // A negative pin time is no pin, in both places the order looks at it.
        OrderCase{"negative pin counts as unpinned", -1, 100, 0, 200, false, true},
        OrderCase{"negative pin after a real pin", -1, 900, 5, 100, false, true},
        OrderCase{"an unreadable time counts as none", 0, kNaN, 0, 1, false, true}),
    [](const auto& info) { return QBTest::testNameFrom(info.param.name); });

// ---- the model on an engine ----

class QBIMConversationViewModelTest : public QBChatListTestWorld {
protected:
    // Stands in for the list's window. It starts as not visible, so even the current conversation
    // counts as unseen until a test sets the flag.
    struct FakeDelegate : QBIMConversationViewModelDelegate {
        bool visible = false;
        bool currentViewIsVisible() override { return visible; }
    };

    // Wires a model to the fixture's own fields. Two models made in one test therefore write the
    // same lastTotal, and only their rows can tell them apart.
    std::unique_ptr<QBIMConversationViewModel> makeModel(Mode mode = Mode::Main) {
        auto model = std::make_unique<QBIMConversationViewModel>(bobsEnvironment(), mode);
        model->setDelegate(&delegate);
        model->setDidChangeUnreadCountBlock([this](qint64 total) { lastTotal = total; });
        model->setDataNeedReloadBlock([this] { ++reloads; });
        return model;
    }

    // The peers in list order; the helper's conversation, which every account gets with its
    // first sync, is left out.
    static QStringList order(const QBIMConversationViewModel& model) {
        // Keeps the model's own sequence and does no sorting here, so that comparing the result
        // with a literal list really checks the model's order.
        QStringList peers;
        for (const auto& conversation : model.conversations()) {
            if (conversation->peerId() != QBIMConversationManager::kDefaultHelperAddress) {
                peers << conversation->peerId();
            }
        }
        return peers;
    }

    // Runs a sync chain to its end; true when it succeeded.
    bool sync(QBIMConversationViewModel& model) {
        // Both callbacks report into the same outcome object, which done() then judges.
        const auto o = outcome();
        model.syncConversationSuccess(ok(o), fail(o));
        return done(o);
    }

    // The models are given its address. They are locals of the test bodies, so they are destroyed
    // before the fixture and this member with it.
    FakeDelegate delegate;
    // No real total is -1, so a check that waits for 0 can't pass before the model has reported at
    // least once.
    qint64 lastTotal = -1;
    int reloads = 0;
};

// Runs one long history instead of separate cases: each step starts from the conversations, pins
// and mutes left by the one before. Inserting or moving a step changes the expected order and
// total of those after it.
TEST_F(QBIMConversationViewModelTest, EachChangeOfTheConversationsGivesTheListItsOrderAndTotal) {
    const auto model = makeModel();
    const auto manager = bobsConversations();
    // Each message from alice that a later step needs is stored here by reference, so the recall
    // step acts on "third", the last one sent.
    MessagePtr lastFromAlice;

    // One change, with the rows and the unread total expected once it has settled.
    struct Step {
        const char* what;
        // An ASSERT inside one of these lambdas returns from the lambda only. The loop still goes
        // on to check the order and the total for that step.
        std::function<void()> act;
        QStringList order;
        // Not looked at where the engine and the server may still be agreeing on the count.
        std::optional<qint64> total;
    };
    // The totals follow the unread counts of alice and carol: 1+0, 1+1, 2+1, then 3+1 after
    // "third". Muting carol takes her 1 away and leaves 3. Carol stays muted to the end, so hiding
    // alice's row brings the total to 0 although carol's row remains.
    const std::vector<Step> steps = {
        {"a message in a new conversation",
         [&] { lastFromAlice = sendToBob(kAlice, QStringLiteral("hello")); },
         {kAlice},
         1},
        {"a message in another new conversation comes first",
         [&] { sendToBob(kCarol, QStringLiteral("hi bob")); },
         {kCarol, kAlice},
         2},
        {"a message in a known conversation moves it up",
         [&] { lastFromAlice = sendToBob(kAlice, QStringLiteral("again")); },
         {kAlice, kCarol},
         3},
        {"pinning the older one puts it on top",
         [&] { model->setupTop(true, bobsConversationWith(kCarol)); },
         {kCarol, kAlice},
         3},
        {"a newer message stays under the pinned one",
         [&] { lastFromAlice = sendToBob(kAlice, QStringLiteral("third")); },
         {kCarol, kAlice},
         4},
        {"muting leaves the row and takes its count off the total",
         [&] { ASSERT_TRUE(manager->setDoNotRemind(true, bobsConversationWith(kCarol))); },
         {kCarol, kAlice},
         3},
        {"unpinning sorts by the last message again",
         [&] { model->setupTop(false, bobsConversationWith(kCarol)); },
         {kAlice, kCarol},
         3},
        {"recalling the last message keeps the place",
         [&] {
             // The recall is made by alice on her own engine, so this outcome covers her side and
             // says nothing yet about bob's.
             const auto o = outcome();
             a->sender(kAlice)->recallMessage(lastFromAlice, a->conversationWith(kAlice, kBob),
                                              ok(o), fail(o));
             ASSERT_TRUE(done(o));
             // The expected order is the same before and after the recall, so the order check
             // alone would pass at once. Waiting until the content is no longer "third" makes sure
             // that bob's engine has handled the recall first.
             ASSERT_TRUE(eventually([&] {
                 const auto conversation = bobsConversationWith(kAlice);
                 return conversation && conversation->content() != QStringLiteral("third");
             }));
         },
         {kAlice, kCarol},
         std::nullopt},
        {"a conversation merged from the server's list",
         [&] {
             auto merged = std::make_shared<QBIMConversationModel>();
             merged->setPeerId(QStringLiteral("dave@example.com"));
             merged->setType(QBIMConversationType::Single);
             // An hour ahead of now, so this row sorts above alice's, whose messages were sent
             // just before. Neither is pinned, so time alone decides.
             merged->setLastMsgTime(QDateTime::currentSecsSinceEpoch() + 3600);
             merged->setContent(QStringLiteral("from the server"));
             ASSERT_TRUE(manager->mergeServerConversation(merged));
             // A merge reports nothing: the sync chain reads the merged list back.
             ASSERT_TRUE(sync(*model));
         },
         {QStringLiteral("dave@example.com"), kAlice, kCarol},
         std::nullopt},
        {"removing hides the row",
         [&] { model->deleteConversation(bobsConversationWith(kAlice)); },
         {QStringLiteral("dave@example.com"), kCarol},
         0},
        {"deleting for good drops it",
         [&] { model->deleteConversationPermantelyWithPeerId(QStringLiteral("dave@example.com")); },
         {kCarol},
         0},
    };
    // SCOPED_TRACE adds the step's description to each failure below it, including those raised
    // inside act().
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // Changes reach the model through the engine some time after act() returns, so the order
        // is polled. A failure prints the actual rows beside the expected ones.
        EXPECT_TRUE(eventually([&] { return order(*model) == step.order; }))
            << order(*model).join(QStringLiteral(", ")).toStdString() << " instead of "
            << step.order.join(QStringLiteral(", ")).toStdString();
        // An empty optional skips the check. A total of 0 is a real expectation and is still
        // checked, because the optional tests for presence and not for the number.
        if (step.total) {
            EXPECT_TRUE(eventually([&] { return lastTotal == *step.total; })) << lastTotal;
        }
    }
    // What a sync reads back from the engine is the same list.
    ASSERT_TRUE(sync(*model));
    // Neither the removed row of alice nor the deleted one of dave may come back with the sync.
    EXPECT_EQ(order(*model), QStringList{kCarol});
}

// Opening a conversation and muting it both lower the total, but by different routes: opening sets
// the conversation's own count to 0, while muting leaves the count and excludes it from the sum.
TEST_F(QBIMConversationViewModelTest, TheOpenConversationCountsAsReadUnlessMuted) {
    const auto model = makeModel();
    // The list is in front of the user.
    delegate.visible = true;
    sendToBob(kAlice, QStringLiteral("one"));
    sendToBob(kCarol, QStringLiteral("two"));
    ASSERT_TRUE(eventually([&] { return lastTotal == 2; }));
    // This is the live object that the model works on and not a snapshot, which is why its count
    // can be read again after the update.
    const auto alice = bobsConversationWith(kAlice);
    // Choosing the current conversation comes first, since updateUnreadCount() looks at it to
    // decide what counts as read. The results are checked without waiting: of the total of 2,
    // alice's 1 goes and carol's 1 remains.
    model->setupCurrentConversationUid(alice->uid());
    model->updateUnreadCount();
    EXPECT_EQ(lastTotal, 1);
    EXPECT_EQ(alice->unreadCount(), 0);

    // Muted: it keeps its count and never reaches the total, open or not.
    const auto carol = bobsConversationWith(kCarol);
    // Carol's conversation is muted before it is opened. Its count of 1 must survive the opening,
    // unlike alice's above, and the total falls from 1 to 0.
    ASSERT_TRUE(bobsConversations()->setDoNotRemind(true, carol));
    model->setupCurrentConversationUid(carol->uid());
    model->updateUnreadCount();
    EXPECT_EQ(carol->unreadCount(), 1);
    EXPECT_EQ(lastTotal, 0);
}

// The open conversation shows as read; whenever its count comes back (a sync that crossed the
// last clear brings the server's older count), the server is told again, or the stored count
// would bring the badge back after a restart.
TEST_F(QBIMConversationViewModelTest, TheOpenConversationsCountBroughtBackIsClearedAgain) {
    // Plays the sequence by hand: open and clear, merge an older count from the server, update,
    // then expect a second clear.
    const auto model = makeModel();
    // The list is in front of the user.
    delegate.visible = true;
    sendToBob(kAlice, QStringLiteral("one"));
    ASSERT_TRUE(eventually([&] { return lastTotal == 1; }));
    const auto alice = bobsConversationWith(kAlice);
    model->setupCurrentConversationUid(alice->uid());
    model->updateUnreadCount();
    // The first clear has to be on record before the merge. Otherwise the count of two further
    // down could not be put down to the returned badge.
    ASSERT_TRUE(clearedOnServer(kAlice));

    // Carries the same last message as the local conversation, so nothing newer explains the
    // unread count of 1 that it brings.
    auto server = std::make_shared<QBIMConversationModel>(kAlice, QBIMConversationType::Single);
    server->setUnreadCount(1);
    server->setLastMessage(alice->lastMessage());
    ASSERT_TRUE(bobsConversations()->mergeServerConversation(server));
    // Proves that the merge wrote the old count into the live conversation. Without that, the next
    // update would have nothing to clear and the test would show nothing.
    ASSERT_EQ(alice->unreadCount(), 1);
    // As the list does after a sync has merged the server's list.
    model->updateUnreadCount();
    // One clear came from opening the conversation and the second must come from this update. The
    // local count then returns to 0 as well.
    EXPECT_TRUE(eventually([&] { return clearedPeers.count(kAlice) == 2; }))
        << clearedPeers.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(eventually([&] { return alice->unreadCount() == 0; }));
    EXPECT_EQ(lastTotal, 0);
}

// Both models listen to the same conversation manager, so a handler that held a single listener
// would leave one of them without rows. The rows are compared because lastTotal is shared and
// wouldn't show which model had heard.
TEST_F(QBIMConversationViewModelTest, TwoListsBothHearEveryChange) {
    const auto main = makeModel();
    // The picker's list, made later, does not take the chat tab's place.
    const auto picker = makeModel(Mode::ListOnly);
    sendToBob(kAlice, QStringLiteral("for both"));
    EXPECT_TRUE(eventually([&] { return order(*main) == QStringList{kAlice}; }));
    EXPECT_TRUE(eventually([&] { return order(*picker) == QStringList{kAlice}; }));
}

// A sync is a chain of requests. When one of them fails, the whole sync must report failure once
// and leave the rows that were there before.
TEST_F(QBIMConversationViewModelTest, AFailedSyncKeepsTheRowsAndSaysWhy) {
    const auto model = makeModel();
    sendToBob(kAlice, QStringLiteral("kept"));
    ASSERT_TRUE(eventually([&] { return order(*model) == QStringList{kAlice}; }));
    // Makes the test server answer the group invitations request with an error code, which breaks
    // the chain at that request.
    addBehavior(QJsonObject{{"path", QBGroupEndpoints::kInvitationsPath},
                            {"mode", "code"},
                            {"code", 1003},
                            {"error", "bad"}});
    const auto o = outcome();
    model->syncConversationSuccess(ok(o), fail(o));
    // Waits for either callback, so an unexpected success ends the wait too and is then caught by
    // the failure count.
    ASSERT_TRUE(eventually([&] { return o->failures + o->successes > 0; }));
    EXPECT_EQ(o->failures, 1);
    EXPECT_EQ(order(*model), QStringList{kAlice});
}

// ---- desktop notifications ----

TEST_F(QBIMConversationViewModelTest, EachReceivedMessageOfAConversationNotShownIsAnnounced) {
    // The delegate says that the list isn't visible and no conversation is open, so both messages
    // must be announced, each with a notification of its own.
    const auto model = makeModel();
    // The markup in the text must reach the user as typed characters. The recorded body is
    // compared with the literal string, so tags that were stripped or escaped twice would fail.
    const MessagePtr first = sendToBob(kAlice, QStringLiteral("<b>lunch</b>?"));
    const MessagePtr second = sendToBob(kAlice, QStringLiteral("\u202Eevil"));
    ASSERT_TRUE(first && second);
    const auto shown = shownNumber(2);
    const auto conversation = bobsConversationWith(kAlice);
    ASSERT_TRUE(conversation);
    // The second notification has already been seen, so a size of exactly 2 rules out duplicates
    // up to this point.
    EXPECT_EQ(server->shown().size(), 2);
    EXPECT_EQ(shown.summary, conversation->peer()->peerName());
    // The body is plain text, escaped on the way when the service reads markup.
    EXPECT_EQ(server->shown().value(0).body, QStringLiteral("<b>lunch</b>?"));
    // An identifier joins the conversation's uid with the message's id. Two messages in one
    // conversation thus get different identifiers, and a recall can later withdraw one without the
    // other.
    EXPECT_EQ(
        notifications->deliveredIdentifiers(),
        (QStringList{
            QBIMConversationViewModel::identifierFor(conversation->uid(), first->messageId()),
            QBIMConversationViewModel::identifierFor(conversation->uid(), second->messageId())}));
}

// The silent cases are run one after another, and a last message that must be announced closes the
// sequence. If one of the earlier messages had been announced, it would have taken the second
// place that the last one is expected in.
TEST_F(QBIMConversationViewModelTest, NothingIsAnnouncedForTheOpenMutedOrOwnConversation) {
    const auto model = makeModel();
    sendToBob(kAlice, QStringLiteral("first"));
    ASSERT_EQ(shownNumber(1).body, QStringLiteral("first"));
    const auto alice = bobsConversationWith(kAlice);

    // Open in front of the user: no notification, and the server hears it was read.
    delegate.visible = true;
    // Silence needs both conditions: the conversation is the current one and the delegate reports
    // the view as visible. The end of this test keeps the first and drops the second.
    model->setupCurrentConversationUid(alice->uid());
    sendToBob(kAlice, QStringLiteral("while reading"));
    EXPECT_TRUE(clearedOnServer(kAlice));
    EXPECT_TRUE(eventually([&] { return alice->unreadCount() == 0; }));

    // Muted.
    delegate.visible = false;
    // Closes the conversation before muting it, so that the mute alone has to account for the
    // silence.
    model->setupCurrentConversationUid(QBIMConversationViewModel::kNoConversation);
    ASSERT_TRUE(bobsConversations()->setDoNotRemind(true, alice));
    sendToBob(kAlice, QStringLiteral("muted"));

    // Bob's own message, sent from this device.
    const auto o = outcome();
    const auto own = b->sender(kBob)->sendText(QStringLiteral("mine"),
                                               b->conversationWith(kBob, kCarol), ok(o), fail(o));
    ASSERT_TRUE(done(o));
    // Waits until bob's own engine has announced the sent message, the moment at which a wrong
    // notification for it would arise.
    ASSERT_TRUE(eventually([&] { return b->announcedCount(own->messageId()) > 0; }));

    // The open conversation while another application is active is announced.
    model->setupCurrentConversationUid(bobsConversationWith(kCarol)->uid());
    // The delegate has reported not visible since the muted part, so being the current
    // conversation isn't enough to suppress this one.
    sendToBob(kCarol, QStringLiteral("in the background"));
    EXPECT_EQ(shownNumber(2).body, QStringLiteral("in the background"));
    EXPECT_EQ(server->shown().size(), 2);
}

// A picker shows the same rows but leaves notifications and the fetching of the chat list to the
// main model. Its sync must still finish with success.
TEST_F(QBIMConversationViewModelTest, AListOnlyModelNeverAnnouncesNorAsksTheServer) {
    const auto picker = makeModel(Mode::ListOnly);
    // Requests may already have been made by this point, so the test compares with this number and
    // not with zero.
    const int conversationCalls = requests(QBChatEndpoints::kGetChatsPath).size();
    sendToBob(kAlice, QStringLiteral("quiet"));
    EXPECT_TRUE(eventually([&] { return order(*picker) == QStringList{kAlice}; }));
    const auto o = outcome();
    picker->syncConversationSuccess(ok(o), fail(o));
    EXPECT_TRUE(done(o));
    EXPECT_TRUE(server->shown().isEmpty());
    EXPECT_EQ(requests(QBChatEndpoints::kGetChatsPath).size(), conversationCalls);
}

// The notification opens the chat as a click on its row does (the list makes it the current
// one), and that one path tells the server: once, not also from the notification.
TEST_F(QBIMConversationViewModelTest, AClickOpensTheConversationAndClearsItsUnreadCount) {
    const auto model = makeModel();
    QList<ConversationPtr> opened;
    // Does what the real list does on activation. Making the conversation current is what leads to
    // the clear, so the notification must not send another.
    model->setDidActivateNotificationBlock([&](const ConversationPtr& conversation) {
        opened << conversation;
        model->setupCurrentConversationUid(conversation->uid());
    });
    // The notification brought the list's window to the front.
    delegate.visible = true;
    // The view is visible but no conversation is current yet, so the message is still announced
    // and counted as unread.
    sendToBob(kAlice, QStringLiteral("click me"));
    const auto shown = shownNumber(1);
    const auto alice = bobsConversationWith(kAlice);
    ASSERT_EQ(alice->unreadCount(), 1);

    server->invokeAction(shown.id, QBNotificationManager::kDefaultAction);
    ASSERT_TRUE(eventually([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.first(), alice);
    EXPECT_TRUE(clearedOnServer(kAlice));
    // A count of 1 right after the first clear would also pass if a second one were still on its
    // way. This wait gives such a second clear time to arrive before the count is checked.
    waitForAClearAfterAllBefore();
    EXPECT_EQ(clearedPeers.count(kAlice), 1) << clearedPeers.join(QLatin1Char(' ')).toStdString();
}

TEST_F(QBIMConversationViewModelTest, IdentifiersThatDoNotSplitInTwoDoNothing) {
    const auto model = makeModel();
    int opened = 0;
    model->setDidActivateNotificationBlock([&](const ConversationPtr&) { ++opened; });
    sendToBob(kAlice, QStringLiteral("x"));
    ASSERT_TRUE(eventually([&] { return !model->conversationDict().isEmpty(); }));
    const QString uid = model->conversationDict().keys().value(0);
    // The four fail in different ways: a uid with no message part, three parts instead of two, a
    // separator with nothing around it, and a well-formed identifier whose uid is expected to
    // match no conversation.
    const QStringList ignored = {uid, uid + QStringLiteral("_a_b"), QStringLiteral("_"),
                                 QStringLiteral("999999_x")};
    for (const QString& identifier : ignored) {
        model->didActivateNotificationWithIdentifier(identifier);
    }
    EXPECT_EQ(opened, 0);
    // No message has the id "m", yet the conversation opens: the uid alone decides. This also
    // shows that the block works, so the zero above isn't due to missing wiring.
    model->didActivateNotificationWithIdentifier(uid + QStringLiteral("_m"));
    EXPECT_EQ(opened, 1);
}

// Both models live on the same notifications, and a reply handled by each of them would reach
// alice twice. Only one may send it.
TEST_F(QBIMConversationViewModelTest, AnInlineReplyIsSentOnceWithAPickerListOpenToo) {
    const auto model = makeModel();
    const auto picker = makeModel(Mode::ListOnly);
    sendToBob(kAlice, QStringLiteral("answer me"));
    const auto shown = shownNumber(1);

    server->reply(shown.id, QStringLiteral("on my way"));
    // Counts what alice's engine has announced, so it measures copies that were delivered and not
    // attempts to send.
    const auto repliesAtAlice = [&] {
        int count = 0;
        for (const auto& message : a->announced) {
            if (message->content() == QStringLiteral("on my way")) {
                ++count;
            }
        }
        return count;
    };
    // At least one, not exactly one: if two copies arrived between polls, an exact test would time
    // out here instead of failing on the count below.
    ASSERT_TRUE(eventually([&] { return repliesAtAlice() >= 1; }));
    // A later message of bob's arrives after any second copy would have.
    const auto o = outcome();
    const auto marker = b->sender(kBob)->sendText(QStringLiteral("marker"),
                                                  bobsConversationWith(kAlice), ok(o), fail(o));
    ASSERT_TRUE(done(o));
    ASSERT_TRUE(eventually([&] { return a->announcedCount(marker->messageId()) > 0; }));
    EXPECT_EQ(repliesAtAlice(), 1);
    EXPECT_TRUE(clearedOnServer(kAlice));
}

TEST_F(QBIMConversationViewModelTest, AReplyWithoutTheRightToSendIsRefusedAndSaysWhy) {
    const auto model = makeModel();
    sendToBob(kAlice, QStringLiteral("answer if you may"));
    const auto shown = shownNumber(1);
    // Only the right to send is withheld while the other flag is granted, so the refusal can come
    // from that flag alone.
    QJsonObject flags{{QBPermissionServiceModel::kSendKey, false},
                      {QBPermissionServiceModel::kExternalKey, true}};
    b->data(kBob)->account()->setPermission(std::make_shared<QBPermissionService>(flags));

    server->reply(shown.id, QStringLiteral("sneaking past"));
    // The refusal is itself a notification, the second after the one for alice's message.
    const auto explained = shownNumber(2);
    EXPECT_EQ(explained.body, QStringLiteral("You are not allowed to send messages."));
    // Nothing reached alice: a message of bob's sent after it arrives alone.
    b->data(kBob)->account()->setPermission(nullptr);
    // Sending is possible again once the permission has been reset. The marker's arrival shows
    // that the route to alice works, so the absence of the refused text means something.
    const auto o = outcome();
    const auto marker = b->sender(kBob)->sendText(QStringLiteral("marker"),
                                                  bobsConversationWith(kAlice), ok(o), fail(o));
    ASSERT_TRUE(done(o));
    ASSERT_TRUE(eventually([&] { return a->announcedCount(marker->messageId()) > 0; }));
    for (const auto& message : a->announced) {
        EXPECT_NE(message->content(), QStringLiteral("sneaking past"));
    }
}

TEST_F(QBIMConversationViewModelTest, ARecallWithdrawsExactlyItsMessagesNotification) {
    const auto model = makeModel();
    const MessagePtr first = sendToBob(kAlice, QStringLiteral("oops"));
    sendToBob(kAlice, QStringLiteral("fine"));
    // Kept now because the service's numeric id is what the closed list reports later. Waiting for
    // the second notification as well makes sure that both are up before the recall.
    const uint firstId = shownNumber(1).id;
    shownNumber(2);

    const auto o = outcome();
    a->sender(kAlice)->recallMessage(first, a->conversationWith(kAlice, kBob), ok(o), fail(o));
    ASSERT_TRUE(done(o));
    ASSERT_TRUE(eventually([&] { return server->closed().size() == 1; }));
    // Only the recalled message's notification is closed, and the shown count staying at 2 means
    // that the recall itself raised no new one.
    EXPECT_EQ(server->closed(), QList<uint>{firstId});
    EXPECT_EQ(server->shown().size(), 2);
}

TEST_F(QBIMConversationViewModelTest, ANudgeShakesWhoeverSentIt) {
    // The counter must reach 1 for a nudge received from alice and 2 after bob's own to carol, so
    // the block runs for both directions and once for each.
    const auto model = makeModel();
    int shakes = 0;
    model->setJitterBlock([&] { ++shakes; });
    const auto o = outcome();
    a->sender(kAlice)->sendJitterToConversation(a->conversationWith(kAlice, kBob), ok(o), fail(o));
    ASSERT_TRUE(done(o));
    EXPECT_TRUE(eventually([&] { return shakes == 1; }));
    // One's own nudge, to someone else, shakes too.
    const auto own = outcome();
    b->sender(kBob)->sendJitterToConversation(b->conversationWith(kBob, kCarol), ok(own),
                                              fail(own));
    ASSERT_TRUE(done(own));
    EXPECT_TRUE(eventually([&] { return shakes == 2; }));
}

}  // namespace
