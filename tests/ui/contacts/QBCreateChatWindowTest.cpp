// The create-chat window against the local service: alice (engine a) makes a group of the people
// she picks, invites people into a group, and forwards marked messages to each person picked;
// bob, carol and dave live on engine b. Her own address never goes out.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QThreadPool>

#include <memory>

#include "contacts/QBContactManager.h"
#include "contacts/QBContactsSetup.h"
#include "contacts/QBEnterpriseAddressManager.h"
#include "foundation/QBLocalization.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMGroupOperations.h"
#include "im/QBIMMessageSender.h"
#include "im/QBIMNotifications.h"
#include "im/QBIMServiceFixture.h"
#include "model/accounts/QBAccount.h"
#include "model/accounts/QBPermissionService.h"
#include "model/accounts/QBPermissionServiceModel.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMGroupMember.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMMessageModel.h"
#include "server/QBGroupEndpoints.h"
#include "storage/QBIMConversationTable.h"
#include "support/QBTestSupport.h"
#include "ui/contacts/QBContactCreateChatContainerViewController.h"
#include "ui/contacts/QBContactCreateChatTopView.h"
#include "ui/contacts/QBContactListContainerViewController.h"
#include "ui/contacts/QBContactSelectedTopView.h"
#include "ui/contacts/QBContactSelectedViewController.h"
#include "ui/contacts/QBCreateChatWindow.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBSheet.h"
#include "ui/kit/ZRHudAlert.h"

namespace {

using Content = QBContactCreateChatContainerViewController;
using Contact = std::shared_ptr<QBContactModel>;
using GroupPtr = std::shared_ptr<QBIMGroupModel>;
using MessagePtr = std::shared_ptr<QBIMMessageModel>;

// The addresses are in alphabetical order, which lets the tests write expected member lists as
// alice, bob, carol, dave and compare them with the sorted list in membersBecome.
const QString kAlice = QStringLiteral("alice@example.com");
const QString kBob = QStringLiteral("bob@example.com");
const QString kCarol = QStringLiteral("carol@example.com");
const QString kDave = QStringLiteral("dave@example.com");

// The name is left empty, so a contact made here is told apart by its address alone.
Contact contact(const QString& email) {
    return QBContactModel::contactWithEmail(email, QString());
}

// Builds the request a test hands to open(). The defaults describe the plainest job: nobody picked
// in advance, no group, no messages. An invitation must pass its group, and a forward its messages
// together with kOneByOne or kMerged.
QBCreateChatRequest request(quint32 createType, QList<Contact> contacts = {},
                            GroupPtr group = nullptr, QList<MessagePtr> messages = {},
                            qint64 sourceFrom = QBCreateChatRequest::kNotForwarding) {
    QBCreateChatRequest made;
    made.createType = createType;
    made.contacts = std::move(contacts);
    made.group = std::move(group);
    made.messages = std::move(messages);
    made.sourceFrom = sourceFrom;
    // The messages forwarded in these tests belong to alice's chat with bob, so bob is the peer
    // whenever there are messages. Without messages peerId stays as the request was constructed.
    if (!made.messages.isEmpty()) {
        made.peerId = kBob;
    }
    return made;
}

// Runs one create-chat window at a time against two live engines. A test opens the window with a
// request, picks people through content(), clicks Confirm or Cancel, then reads the outcome from
// closedWith, opened and mergeSucceeded on alice's side and from the service state or engine b on
// the other side.
class QBCreateChatWindowTest : public QBIMServiceFixture {
protected:
    void SetUp() override {
        QBIMServiceFixture::SetUp();
        QBContactsSetup::installAvatarProvider();
        a = startEngine(QStringLiteral("device-a"), {kAlice});
        b = startEngine(QStringLiteral("device-b"), {kBob, kCarol, kDave});
        // Both engines are needed by the lines below. A fatal failure here ends SetUp and gtest
        // skips the test body, but TearDown still runs, which is why it checks a for null.
        ASSERT_TRUE(a && b);
        const auto data = a->data(kAlice);
        tree = std::make_unique<QBEnterpriseAddressManager>(
            [data](const QBAccount&) { return data->contactContext(); });
        // Each chat the window asks to open arrives as this notification. The tests read the new
        // group's id from the recorded conversation, and an empty list shows that nothing was
        // created.
        a->center.addObserver(
            QBIMNotifications::kCreateConversation, &observers,
            [this](const QBNotification& notification) {
                opened.append(notification.object.value<std::shared_ptr<QBIMConversationModel>>());
            });
        // Counted rather than flagged, so a test can tell one announcement from several when a
        // forward goes to more than one person.
        a->center.addObserver(Content::kMergeSucceededNotification, &observers,
                              [this](const QBNotification&) { ++mergeSucceeded; });
        // The window the summary HUD of a forward shows over once the dialog is gone.
        mainWindow.resize(400, 300);
        mainWindow.show();
    }

    // Takes things down in order of dependence: the window first, since its environment points at
    // engine a and the address tree, then the observers, then background work, then the tree, and
    // the engines' fixture last.
    void TearDown() override {
        // The pointer is null when a test has already deleted its window or never opened one, and
        // deleting null does nothing.
        delete window.data();
        if (a != nullptr) {
            a->center.removeObserver(&observers);
        }
        // Waits for pool tasks first and processes events second, so results the workers queued to
        // this thread are delivered while the fixture still stands. In the other order, a task
        // finishing late could leave events behind for the base TearDown.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        tree.reset();
        QBIMServiceFixture::TearDown();
    }

    // Alice's window on engine a; the directory is not synced here.
    QBCreateChatEnvironment environment() {
        const auto data = a->data(kAlice);
        QBCreateChatEnvironment env;
        env.contacts.search.account = data->account();
        env.contacts.search.contactManager = [data] {
            return QBContactManager(data->account(), data->contactContext());
        };
        env.contacts.search.notifications = &a->center;
        env.contacts.addressManager = tree.get();
        // Fails at once, inside the call, so the window has to work without a synced directory.
        // The people are therefore picked by calling didSelectContact directly rather than by
        // clicking rows.
        env.contacts.synchronizeDirectory = [](QBContactListEnvironment::Done,
                                               QBContactListEnvironment::Failure failure) {
            failure(QBError(QStringLiteral("test"), 1, QStringLiteral("no directory here")));
        };
        // Reports success at once without fetching or changing anything, so picking an address
        // does not depend on a contact lookup.
        env.contacts.fetchContactInfo = [](const QString&, QBContactListEnvironment::Done success,
                                           QBContactListEnvironment::Failure) { success(); };
        env.data = data;
        // A local copy of the pointer lets the factory below capture the engine itself rather than
        // the whole fixture.
        QBIMTestEngine* engine = a;
        env.groupOperations = [engine, data] {
            return std::make_shared<QBIMGroupOperations>(data->account(), *data, *engine->topics);
        };
        env.networkReachable = [] { return true; };
        env.operatorDomains = {QStringLiteral("example.com")};
        return env;
    }

    // Shows a new window for the request and waits until it is on screen. The window is a bare new
    // held only by a QPointer, so a test that opens several must delete the previous one first.
    // closedWith is not reset here, and a result from an earlier window would stay in it.
    void open(const QBCreateChatRequest& request) {
        window = new QBCreateChatWindow(environment());
        window->setupWithRequest(request);
        QObject::connect(window, &QDialog::finished, [this](int result) { closedWith = result; });
        window->resize(600, 500);
        window->show();
        // A fatal failure here returns from open() only. The calling test goes on to its next
        // line.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    Content* content() { return window->contentViewController(); }

    // Clicks the real button. A click on a disabled button is silently ignored, so its state is
    // asserted first; otherwise the test would fail later, waiting for a result that cannot come.
    void confirm() {
        ASSERT_TRUE(content()->confirmButton()->isEnabled());
        QTest::mouseClick(content()->confirmButton(), Qt::LeftButton);
    }

    // Makes a group straight through the group operations, without the window, and waits for the
    // answer. Alice is not in the list passed but becomes a member as its creator. A test should
    // assert the returned pointer before using it.
    GroupPtr createGroupWith(const QList<Contact>& members) {
        const auto data = a->data(kAlice);
        const auto o = outcome<GroupPtr>();
        QBIMGroupOperations::initWithAccount(data->account(), *data, *a->topics)
            ->createGroupWithGroupName(QString(), members, ok(o), fail(o));
        // EXPECT is used because gtest's ASSERT macros cannot appear in a function that returns a
        // value.
        EXPECT_TRUE(done(o)) << o->error.text().toStdString();
        return o->value;
    }

    // The members of the group as the service keeps them, in its order.
    static QStringList serviceMembers(const QString& groupId) {
        // Walks state, groups, the group id and members in the service's control answer. Qt turns
        // a missing key into an empty object or array at each step, so an unknown group gives an
        // empty list rather than an error.
        const QJsonObject group = stack->control(QStringLiteral("state"), {}, false)
                                      .value(QStringLiteral("state"))
                                      .toObject()
                                      .value(QStringLiteral("groups"))
                                      .toObject()
                                      .value(groupId)
                                      .toObject();
        QStringList members;
        for (const auto& member : group.value(QStringLiteral("members")).toArray()) {
            // An entry may be an object holding an email or the bare address; both give the
            // address.
            members.append(member.isObject()
                               ? member.toObject().value(QStringLiteral("email")).toString()
                               : member.toString());
        }
        return members;
    }

    // Whether the service comes to keep exactly these members (it adds them one by one).
    static bool membersBecome(const QString& groupId, const QStringList& expected) {
        // Asks the service again on each attempt and sorts the answer, so joining order does not
        // matter, but expected must itself be sorted. The comparison is exact: alice, bob, bob,
        // carol does not match alice, bob, carol, so a member added twice fails as surely as one
        // missing.
        return eventually([&] {
            QStringList members = serviceMembers(groupId);
            members.sort();
            return members == expected;
        });
    }

    // The texts alice's forwards brought to the account, in arrival order.
    QStringList receivedFromAlice(const QString& email) const {
        // b->announced covers bob, carol and dave together, so the recipient has to be checked as
        // well as the sender. Duplicates are kept, which lets a comparison with an exact list
        // catch a message delivered twice.
        QStringList texts;
        for (const MessagePtr& message : b->announced) {
            if (message && message->from() == kAlice && message->to() == email) {
                texts.append(message->content());
            }
        }
        return texts;
    }

    // Both stay null until SetUp has started the engines.
    QBIMTestEngine* a = nullptr;
    QBIMTestEngine* b = nullptr;
    std::unique_ptr<QBEnterpriseAddressManager> tree;
    // Serves only as the identity under which the observers are registered, so that TearDown can
    // remove them with one call.
    QObject observers;
    QWidget mainWindow;
    // Does not own the window, but turns null when the window is destroyed, which keeps the
    // deletes in the loops and in TearDown from hitting the same window twice.
    QPointer<QBCreateChatWindow> window;
    QList<std::shared_ptr<QBIMConversationModel>> opened;
    int mergeSucceeded = 0;
    // Holds the dialog's result code. -1 means finished has not been emitted, and is distinct from
    // QDialog::Rejected (0) and QDialog::Accepted (1).
    int closedWith = -1;
};

TEST_F(QBCreateChatWindowTest, ANewGroupHoldsThePickedPeopleAndNeverTheUserTwice) {
    // Alice chose herself in advance (as a card of her own would): she stays out of the list
    // sent, and a click on her own row does nothing.
    open(request(QBCreateChatRequest::kNewGroup, {contact(kAlice)}));
    // Alice alone counts as one selected entry, as the check below shows, yet that is not enough
    // to enable Confirm.
    EXPECT_FALSE(content()->confirmButton()->isEnabled());
    content()->didSelectContact(contact(kAlice));
    EXPECT_EQ(content()->selection().count(), 1);
    content()->didSelectContact(contact(kBob));
    content()->didSelectContact(contact(kCarol));
    // The header counts alice's own entry too: alice, bob and carol make 3, although only bob and
    // carol are people to add.
    EXPECT_EQ(content()->contactSelected()->headerText(),
              QBLocalized(QStringLiteral("Selected")) + QStringLiteral("3/499"));
    confirm();
    ASSERT_TRUE(eventually([&] { return closedWith == QDialog::Accepted; }));
    // The new group's chat is opened.
    ASSERT_TRUE(eventually([&] { return opened.size() == 1; }));
    // For a group conversation the peer id is the group's id, which is the key for both the
    // service state and carol's local store.
    const QString groupId = opened.first()->peerId();
    EXPECT_TRUE(membersBecome(groupId, {kAlice, kBob, kCarol}))
        << serviceMembers(groupId).join(QLatin1Char(',')).toStdString();
    // The service knowing the group is not enough: carol's own engine must also have learned of it
    // and hold it in the normal state.
    EXPECT_TRUE(eventually([&] {
        const GroupPtr kept = b->data(kCarol)->groupMgr()->getGroupWithGroupId(groupId);
        return kept && kept->state() == QBIMGroupState::Normal;
    }));
}

// The window says what the picked people are for: a new chat, a forward or an invitation.
TEST_F(QBCreateChatWindowTest, EachJobSaysWhatItIsFor) {
    // The invitation cases need a group to open with. It is created once and shared by both
    // languages, since no case confirms anything.
    const GroupPtr group = createGroupWith({contact(kBob)});
    ASSERT_TRUE(group);
    struct Case {
        quint32 createType;
        const char* language;
        const char* title;
    };
    const Case cases[] = {
        {QBCreateChatRequest::kNewGroup, "en", "New chat or group chat"},
        {QBCreateChatRequest::kForward, "en", "Forward to"},
        {QBCreateChatRequest::kInvite, "en", "Add members"},
        {QBCreateChatRequest::kNewGroup, "zh_CN", "发起聊天或群聊"},
        {QBCreateChatRequest::kForward, "zh_CN", "转发到"},
        {QBCreateChatRequest::kInvite, "zh_CN", "添加成员"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.title);
        // The language must be in force before open() builds the window. The scope object lives to
        // the end of the iteration, so the texts are read under the same language.
        QBTest::LanguageScope language(QString::fromUtf8(c.language));
        open(request(c.createType, {},
                     c.createType == QBCreateChatRequest::kInvite ? group : GroupPtr()));
        const QString title = QString::fromUtf8(c.title);
        EXPECT_EQ(window->windowTitle(), title);
        EXPECT_EQ(content()->topView()->titleLabel()->text(), title);
        EXPECT_TRUE(content()->topView()->titleLabel()->isVisible());
        // The next iteration's open() overwrites the pointer, so this window has to go first or it
        // would leak and stay on screen.
        delete window.data();
    }
}

TEST_F(QBCreateChatWindowTest, AnInvitationGoesToNewPeopleOnly) {
    const GroupPtr group = createGroupWith({contact(kBob)});
    ASSERT_TRUE(group);
    open(request(QBCreateChatRequest::kInvite, {}, group));
    // Bob is a member: ticked in the picker, not picked, and his row cannot be unticked.
    EXPECT_TRUE(content()->contactListContainer()->selectedAccountDict().contains(kBob));
    EXPECT_TRUE(content()->contactListContainer()->lockedAccountDict().contains(kBob));
    EXPECT_FALSE(content()->selection().contains(kBob));
    // Selecting a member again must neither pick him nor enable Confirm, since he is the only
    // person touched so far.
    content()->didSelectContact(contact(kBob));
    EXPECT_FALSE(content()->selection().contains(kBob));
    EXPECT_FALSE(content()->confirmButton()->isEnabled());
    // A branch with bob in it adds the others only.
    content()->didSelectContacts({contact(kBob), contact(kCarol), contact(kAlice), contact(kDave)});
    // Of the four people given, bob is a member and alice is the user herself, which leaves carol
    // and dave.
    EXPECT_EQ(content()->contactSelected()->contacts().size(), 2);
    confirm();
    ASSERT_TRUE(eventually([&] { return closedWith == QDialog::Accepted; }));
    // The service's list is the two members from before plus the two invited, with bob still there
    // once.
    EXPECT_TRUE(membersBecome(group->groupId(), {kAlice, kBob, kCarol, kDave}))
        << serviceMembers(group->groupId()).join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(eventually([&] {
        const GroupPtr kept = b->data(kDave)->groupMgr()->getGroupWithGroupId(group->groupId());
        return kept && kept->state() == QBIMGroupState::Normal;
    }));
}

TEST_F(QBCreateChatWindowTest, APlainMemberCannotInviteWhereOnlyAdministratorsAdd) {
    // This group exists only in memory and the service has never heard of it. That is enough
    // because the refusal must come from the window's own check, before any request: bob is
    // creator and owner, alice is a plain member, and the add flag is set.
    auto group = std::make_shared<QBIMGroupModel>();
    group->setGroupId(QStringLiteral("00000000000000000000000000000abc"));
    group->setCreator(kBob);
    QBIMGroupMember owner(kBob);
    owner.setIsOwner(true);
    group->setMembers(QList<QBIMGroupMember>{owner, QBIMGroupMember(kAlice)});
    group->setAdd(true);
    open(request(QBCreateChatRequest::kInvite, {}, group));
    content()->didSelectContact(contact(kCarol));
    confirm();
    // Looked up without waiting, so the alert has to be up by the time the click returns.
    QMessageBox* sheet = QBSheet::sheetOn(window);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->text(), QBLocalized(Content::kOnlyAdminsAddKey));
    QBSheet::answer(sheet, 0);
    // A refusal leaves the window open with carol still picked, so the user loses nothing.
    EXPECT_EQ(closedWith, -1);
    EXPECT_TRUE(content()->selection().contains(kCarol));
}

TEST_F(QBCreateChatWindowTest, MarkedMessagesReachEveryPickedPersonOldestFirst) {
    QList<MessagePtr> sent;
    for (const QString& text :
         {QStringLiteral("一 first"), QStringLiteral("二 second"), QStringLiteral("三 third")}) {
        // Each a millisecond after the one before, so their times order them.
        const qint64 after = sent.isEmpty() ? 0 : qint64(sent.last()->timeInMilliseconds());
        ASSERT_TRUE(QBTest::waitUntil(
            [after] { return QDateTime::currentMSecsSinceEpoch() > after; }, kDeadline));
        const auto o = outcome();
        const MessagePtr message =
            a->sender(kAlice)->sendText(text, a->conversationWith(kAlice, kBob), ok(o), fail(o));
        ASSERT_TRUE(done(o)) << o->error.text().toStdString();
        sent.append(message);
    }
    // Guards the premise of the test: with equal times, the order the window should restore would
    // be undefined.
    ASSERT_LT(sent.at(0)->time(), sent.at(2)->time());
    // Marked out of order.
    open(request(QBCreateChatRequest::kForward, {}, nullptr, {sent.at(2), sent.at(0), sent.at(1)},
                 QBCreateChatRequest::kOneByOne));
    content()->didSelectContact(contact(kAlice));
    content()->didSelectContact(contact(kCarol));
    content()->didSelectContact(contact(kDave));
    confirm();
    // The window goes once the sends are started; the chat's multi-select bar is told once.
    ASSERT_TRUE(eventually([&] { return closedWith == QDialog::Accepted; }));
    // The notification is expected for one-by-one forwards as well as merged ones, and once for
    // the whole forward: three messages to two people still give 1.
    EXPECT_TRUE(eventually([&] { return mergeSucceeded == 1; }));
    const QStringList expected{QStringLiteral("一 first"), QStringLiteral("二 second"),
                               QStringLiteral("三 third")};
    // Whole lists are compared, so a message that is missing, repeated or out of order keeps this
    // from coming true for either person.
    EXPECT_TRUE(eventually([&] {
        return receivedFromAlice(kCarol) == expected && receivedFromAlice(kDave) == expected;
    })) << receivedFromAlice(kCarol).join(QLatin1Char('|')).toStdString();
    // One summary when every send has answered.
    EXPECT_TRUE(eventually([] {
        return ZRHudAlert::shared().alertType() == ZRHudAlert::kTypeSuccess &&
               ZRHudAlert::shared().messageField() &&
               ZRHudAlert::shared().messageField()->text() == QBLocalized(Content::kSentKey);
    }));
}

TEST_F(QBCreateChatWindowTest, AMergedRecordReachesEveryPickedPerson) {
    QList<MessagePtr> sent;
    for (const QString& text : {QStringLiteral("merged one"), QStringLiteral("merged two")}) {
        const auto o = outcome();
        // The message is appended before its send is confirmed; the wait below makes sure the
        // service has accepted it before it goes into a record.
        sent.append(
            a->sender(kAlice)->sendText(text, a->conversationWith(kAlice, kBob), ok(o), fail(o)));
        ASSERT_TRUE(done(o)) << o->error.text().toStdString();
    }
    open(request(QBCreateChatRequest::kForward, {}, nullptr, sent, QBCreateChatRequest::kMerged));
    content()->didSelectContact(contact(kCarol));
    content()->didSelectContact(contact(kDave));
    confirm();
    ASSERT_TRUE(eventually([&] { return closedWith == QDialog::Accepted; }));
    EXPECT_TRUE(eventually([&] { return mergeSucceeded == 1; }));
    // A merged forward arrives as one message of type Merge that refers to its record through
    // history_id. A merge message without that id would give the recipient nothing to open, so it
    // does not count.
    const auto mergedTo = [&](const QString& email) {
        for (const MessagePtr& message : b->announced) {
            if (message && message->from() == kAlice && message->to() == email &&
                message->type() == QBIMMessageType::Merge && !message->history_id().isEmpty()) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(eventually([&] { return mergedTo(kCarol) && mergedTo(kDave); }));
}

TEST_F(QBCreateChatWindowTest, AMergedRecordTheServerDoesNotNameIsNeverSent) {
    const auto o = outcome();
    const MessagePtr sent = a->sender(kAlice)->sendText(
        QStringLiteral("unnamed record"), a->conversationWith(kAlice, kBob), ok(o), fail(o));
    ASSERT_TRUE(done(o)) << o->error.text().toStdString();
    // One of the two records comes back without its id: neither person gets anything.
    addBehavior(QJsonObject{{"path", QStringLiteral("chat/create_history")},
                            {"mode", "patch"},
                            {"drop", QJsonArray{"history_id"}},
                            {"once", true}});
    open(request(QBCreateChatRequest::kForward, {}, nullptr, {sent}, QBCreateChatRequest::kMerged));
    content()->didSelectContact(contact(kCarol));
    content()->didSelectContact(contact(kDave));
    confirm();
    ASSERT_TRUE(eventually([] {
        return ZRHudAlert::shared().alertType() == ZRHudAlert::kTypeError &&
               ZRHudAlert::shared().messageField() &&
               ZRHudAlert::shared().messageField()->text() ==
                   QBLocalized(Content::kFailedToSendKey);
    }));
    // Two requests show that both records were asked for before the forward was given up, so the
    // good record did not lead to a message either.
    EXPECT_EQ(requests(QStringLiteral("chat/create_history")).size(), 2);
    EXPECT_EQ(closedWith, -1);
    EXPECT_EQ(mergeSucceeded, 0);
    // Nobody was written to: no conversation was left behind for them.
    EXPECT_FALSE(a->storedConversation(kAlice, kCarol));
    EXPECT_FALSE(a->storedConversation(kAlice, kDave));
    EXPECT_FALSE(QBIMConversationTable(a->databases.queueFor(kAlice)).getModelByPeerId(kDave));
    // After the failure the window must be usable again, with Confirm enabled for another try.
    EXPECT_FALSE(content()->isWorking());
    EXPECT_TRUE(content()->confirmButton()->isEnabled());
    // Alice's later message arrives alone.
    const auto marker = outcome();
    const MessagePtr last = a->sender(kAlice)->sendText(
        QStringLiteral("marker"), a->conversationWith(kAlice, kCarol), ok(marker), fail(marker));
    ASSERT_TRUE(done(marker));
    ASSERT_TRUE(eventually([&] { return b->announcedCount(last->messageId()) > 0; }));
    EXPECT_EQ(receivedFromAlice(kCarol), QStringList{QStringLiteral("marker")});
    EXPECT_TRUE(receivedFromAlice(kDave).isEmpty());
}

// Forwarding to people asks what the forward window asks: a picture without the image
// permission, a file without the file permission stop the whole forward.
TEST_F(QBCreateChatWindowTest, AForwardToPeopleAsksThePictureAndFileRights) {
    const auto o = outcome();
    // Sent while alice still has her default permissions, so that each case below has a real,
    // permitted message to put beside the forbidden one.
    const MessagePtr text = a->sender(kAlice)->sendText(
        QStringLiteral("with a picture"), a->conversationWith(kAlice, kBob), ok(o), fail(o));
    ASSERT_TRUE(done(o)) << o->error.text().toStdString();
    // Each case names the one permission to deny, the alert it should bring and the way of
    // forwarding, so the two checks are covered across both ways.
    struct Case {
        const char* name;
        quint64 type;
        QString deniedKey;
        QString alertKey;
        qint64 source;
    };
    const Case cases[] = {
        {"a picture one by one", QBIMMessageType::Image, QBPermissionServiceModel::kImageKey,
         QStringLiteral("PM_Login_SendImageDeniedInfo"), QBCreateChatRequest::kOneByOne},
        {"a file merged", QBIMMessageType::File, QBPermissionServiceModel::kFileKey,
         QStringLiteral("PM_Login_SendFileDeniedInfo"), QBCreateChatRequest::kMerged},
    };
    const auto account = a->data(kAlice)->account();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A bare message with only a type and its two ends, never sent anywhere. The type is what
        // the permission check looks at, and the forward must stop there.
        auto kind = std::make_shared<QBIMMessageModel>();
        kind->setType(c.type);
        kind->setFrom(kAlice);
        kind->setTo(kBob);
        // Sending and external contact stay allowed, so the alert can only come from the single
        // key set to false.
        QJsonObject flags{{QBPermissionServiceModel::kSendKey, true},
                          {QBPermissionServiceModel::kExternalKey, true},
                          {c.deniedKey, false}};
        account->setPermission(std::make_shared<QBPermissionService>(flags));
        // The requests of earlier cases remain in the log, so the count is taken before the
        // forward and compared afterwards. An unchanged count shows that no record was created.
        const qsizetype records = requests(QStringLiteral("chat/create_history")).size();
        // The permitted text comes first in the list, so a check made message by message while
        // sending would already have let it out.
        open(request(QBCreateChatRequest::kForward, {}, nullptr, {text, kind}, c.source));
        content()->didSelectContact(contact(kCarol));
        confirm();
        QMessageBox* sheet = QBSheet::sheetOn(window);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->text(), QBLocalized(c.alertKey));
        QBSheet::answer(sheet, 0);
        EXPECT_EQ(closedWith, -1);
        EXPECT_EQ(requests(QStringLiteral("chat/create_history")).size(), records);
        EXPECT_FALSE(a->storedConversation(kAlice, kCarol));
        delete window.data();
    }
    // Takes off the last case's restrictions, so the marker below is sent under the same
    // conditions as the first text.
    account->setPermission(nullptr);
    // Nothing reached carol: alice's later message arrives alone.
    const auto marker = outcome();
    const MessagePtr last = a->sender(kAlice)->sendText(
        QStringLiteral("marker"), a->conversationWith(kAlice, kCarol), ok(marker), fail(marker));
    ASSERT_TRUE(done(marker));
    ASSERT_TRUE(eventually([&] { return b->announcedCount(last->messageId()) > 0; }));
    EXPECT_EQ(receivedFromAlice(kCarol), QStringList{QStringLiteral("marker")});
}

TEST_F(QBCreateChatWindowTest, WithoutTheGroupPermissionNothingIsCreated) {
    // Only the group right is denied. With sending and external contact allowed, the alert checked
    // below must be the one about creating groups.
    QJsonObject flags{{QBPermissionServiceModel::kGroupKey, false},
                      {QBPermissionServiceModel::kSendKey, true},
                      {QBPermissionServiceModel::kExternalKey, true}};
    const auto account = a->data(kAlice)->account();
    account->setPermission(std::make_shared<QBPermissionService>(flags));
    open(request(QBCreateChatRequest::kNewGroup));
    // One picked person is enough here: a new chat with bob alone still goes through the group
    // permission.
    content()->didSelectContact(contact(kBob));
    confirm();
    QMessageBox* sheet = QBSheet::sheetOn(window);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->text(), QBLocalized(QStringLiteral("PM_Login_CreateGroupDeniedInfo")));
    QBSheet::answer(sheet, 0);
    EXPECT_EQ(closedWith, -1);
    EXPECT_TRUE(opened.isEmpty());
    // The refusal must come before the window enters its working state, or its buttons would stay
    // blocked with no answer on the way.
    EXPECT_FALSE(content()->isWorking());
}

TEST_F(QBCreateChatWindowTest, CancelAsksOnlyWhenSomebodyIsPicked) {
    open(request(QBCreateChatRequest::kNewGroup));
    content()->didSelectContact(contact(kBob));
    QTest::mouseClick(content()->cancelButton(), Qt::LeftButton);
    QMessageBox* sheet = QBSheet::sheetOn(window);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->text(), QBLocalized(Content::kConfirmCancelKey));
    // "Cancel" keeps everything.
    QBSheet::answer(sheet, 1);
    EXPECT_EQ(closedWith, -1);
    EXPECT_TRUE(content()->selection().contains(kBob));
    // Emptied in the panel, the window closes without asking.
    content()->contactSelected()->deleteContactAtRow(0);
    EXPECT_EQ(content()->selection().count(), 0);
    EXPECT_FALSE(content()->contactListContainer()->selectedAccountDict().contains(kBob));
    QTest::mouseClick(content()->cancelButton(), Qt::LeftButton);
    // With nobody picked there is nothing to lose, so the same button that asked before now closes
    // the window as rejected.
    EXPECT_EQ(QBSheet::sheetOn(window), nullptr);
    EXPECT_EQ(closedWith, QDialog::Rejected);
}

TEST_F(QBCreateChatWindowTest, WhileTheRequestRunsNeitherCancelNorEscapeCloses) {
    struct Case {
        const char* name;
        quint32 createType;
        QString path;
    };
    const Case cases[] = {
        {"create group", QBCreateChatRequest::kNewGroup, QBGroupEndpoints::kCreateGroupPath},
        {"invite", QBCreateChatRequest::kInvite, QBGroupEndpoints::kAddMemberPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The invitation's group is made before the slow behavior is added, so the delay meets the
        // window's request and not this preparation.
        const GroupPtr group = c.createType == QBCreateChatRequest::kInvite
                                   ? createGroupWith({contact(kBob)})
                                   : nullptr;
        // open() does not reset the result, so it is cleared here to keep the cases independent.
        closedWith = -1;
        open(request(c.createType, {}, group));
        content()->didSelectContact(contact(kCarol));
        // The service answers late, with a refusal: the window waits for it and says so.
        addBehavior(QJsonObject{{"path", c.path},
                                {"mode", "code"},
                                {"code", 9},
                                {"error", "slow refusal"},
                                {"seconds", 3},
                                {"once", true}});
        confirm();
        // Checked right after the click: the window must be marked as working before control
        // returns, leaving no moment in which it could be closed.
        ASSERT_TRUE(content()->isWorking());
        EXPECT_FALSE(content()->cancelButton()->isEnabled());
        // Tries three ways out: the disabled button, Escape and the window's own close. Events are
        // then processed so that a close that was only queued would show up in the checks below.
        QTest::mouseClick(content()->cancelButton(), Qt::LeftButton);
        QTest::keyClick(window, Qt::Key_Escape);
        window->close();
        QCoreApplication::processEvents();
        EXPECT_EQ(QBSheet::sheetOn(window), nullptr);
        EXPECT_EQ(closedWith, -1);
        EXPECT_TRUE(window->isVisible());
        // The refusal comes after 3 seconds, and the wait ends when the window leaves its working
        // state.
        ASSERT_TRUE(eventually([&] { return !content()->isWorking(); }));
        // The two jobs report failure differently: creating a group shows a sheet carrying the
        // service's own words, while an invitation uses the shared HUD, where only some text is
        // required.
        if (c.createType == QBCreateChatRequest::kNewGroup) {
            QMessageBox* failed = QBSheet::sheetOn(window);
            ASSERT_NE(failed, nullptr);
            EXPECT_EQ(failed->informativeText(), QStringLiteral("slow refusal"));
            QBSheet::answer(failed, 0);
        } else {
            EXPECT_TRUE(eventually([] {
                return ZRHudAlert::shared().alertType() == ZRHudAlert::kTypeError &&
                       ZRHudAlert::shared().messageField() &&
                       !ZRHudAlert::shared().messageField()->text().isEmpty();
            }));
        }
        // Then Cancel works again, and the selection is as it was.
        EXPECT_TRUE(content()->cancelButton()->isEnabled());
        EXPECT_TRUE(content()->selection().contains(kCarol));
        EXPECT_EQ(closedWith, -1);
        EXPECT_TRUE(opened.isEmpty());
        delete window.data();
    }
}

TEST_F(QBCreateChatWindowTest, PreselectedPeopleAreTickedAndListedAndTheLimitIsAlerted) {
    QList<Contact> many;
    // Addresses p0 to p498 fill the limit of 499 exactly, so the window opens full without an
    // alert.
    for (int n = 0; n < 499; ++n) {
        many.append(contact(QStringLiteral("p%1@example.com").arg(n)));
    }
    open(request(QBCreateChatRequest::kNewGroup, many));
    EXPECT_EQ(content()->contactListContainer()->selectedAccountDict().size(), 499);
    EXPECT_EQ(content()->contactSelected()->contacts().size(), 499);
    EXPECT_EQ(content()->contactSelected()->headerText(),
              QBLocalized(QStringLiteral("Selected")) + QStringLiteral("499/499"));
    // The 500th is refused with the alert; a branch of 20,000 new people is refused from its
    // count alone.
    content()->didSelectContact(contact(kBob));
    QMessageBox* sheet = QBSheet::sheetOn(window);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->text(), QBLocalized(Content::kLimitKey));
    QBSheet::answer(sheet, 0);
    // Takes only a number, so a large branch can be turned down before its contacts are gathered.
    // The call returns false and also raises the alert itself.
    EXPECT_FALSE(content()->shouldSelectPeople(20000));
    // The first alert has been answered, so the sheet is looked up afresh to show that the second
    // refusal brought its own.
    sheet = QBSheet::sheetOn(window);
    ASSERT_NE(sheet, nullptr);
    QBSheet::answer(sheet, 0);
    // Neither refusal may change the selection: it stays at 499, and no earlier pick makes room
    // for bob.
    EXPECT_EQ(content()->selection().count(), 499);
    EXPECT_FALSE(content()->selection().contains(kBob));
}

}  // namespace
