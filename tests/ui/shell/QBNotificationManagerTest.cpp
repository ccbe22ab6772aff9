// The notification manager against a notification service of the tests' own on a private
// session bus (the ui/shell tests run under dbus-run-session).

#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QImage>
#include <QObject>

#include <memory>
#include <sstream>

#include "foundation/QBBoundedName.h"
#include "foundation/QBBoundedText.h"
#include "foundation/QBLog.h"
#include "model/im/QBIMNotificationItem.h"
#include "support/QBFakeNotificationServer.h"
#include "support/QBTestSupport.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/QBDBusNotificationTransport.h"
#include "ui/shell/QBNotificationManager.h"
#include "ui/shell/QBNotificationManagerObserver.h"

namespace {

using Shown = QBFakeNotificationServer::Shown;

// The two servers differ in body-markup and inline-reply. The first gets the body unchanged and no
// reply action, the second an escaped body and a reply action.
const QStringList kPlainServer{QStringLiteral("actions"), QStringLiteral("body")};
const QStringList kPlasma{QStringLiteral("actions"), QStringLiteral("body"),
                          QStringLiteral("body-markup"), QStringLiteral("inline-reply")};

// Keeps every call in order, so tests can check how often an observer was told as well as what it
// was told.
class RecordingObserver : public QObject, public QBNotificationManagerObserver {
public:
    void didActivateNotificationWithIdentifier(const QString& identifier) override {
        clicked << identifier;
    }
    void didActivateNotificationActivationTypeReplied(const QVariantMap& reply) override {
        replies << reply;
    }
    QStringList clicked;
    QList<QVariantMap> replies;
};

// The subtitle is what the server shows as the body. The default QImage is null, which stands for
// an item without an image.
QBIMNotificationItem item(const QString& identifier, const QString& body = QStringLiteral("hi"),
                          const QImage& image = QImage()) {
    QBIMNotificationItem item;
    item.setTitle(QStringLiteral("Alice"));
    item.setSubTitle(body);
    item.setIdentifier(identifier);
    item.setImage(image);
    return item;
}

// SetUp only checks the bus; a test picks its server by calling start() before it delivers
// anything, as server and manager are null until then.
class QBNotificationManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "no session bus: run under dbus-run-session";
    }

    // A server with these capabilities, and a manager over the session bus.
    void start(const QStringList& capabilities) {
        // Tests with a table of cases call start() once per case. The old manager and server go
        // first, so the new server's lists begin empty and each case can expect exactly one
        // notification.
        manager.reset();
        server.reset();
        server = QBFakeNotificationServer::make(capabilities);
        ASSERT_TRUE(server->start());
        manager = std::make_unique<QBNotificationManager>(
            std::make_unique<QBDBusNotificationTransport>());
        manager->setShowMainWindowHandler([this] { ++windowShown; });
        // The same observer is added to each new manager, and its records are not cleared by
        // start().
        manager->addObserver(&observer);
    }

    // Delivers and waits until the server shows it; its id.
    uint deliver(const QBIMNotificationItem& notification) {
        // The count is compared as soon as the send returns, with no wait in between, and must
        // have grown by exactly one. notification() then gives the id of the latest delivery, so
        // it has to be read before another item is sent.
        const qsizetype before = server->shown().size();
        manager->sendNotificationWithItem(notification);
        EXPECT_EQ(server->shown().size(), before + 1);
        return manager->notification();
    }

    // True once all the ids are among the closed ones; other closed ids go unnoticed. Tests that
    // need "these and no others" also compare server->closed() itself.
    bool closedByServer(const QList<uint>& ids) {
        return QBTest::waitUntil([&] {
            for (uint id : ids) {
                if (!server->closed().contains(id)) {
                    return false;
                }
            }
            return true;
        });
    }

    QBFakeNotificationServer::Ptr server;
    std::unique_ptr<QBNotificationManager> manager;
    RecordingObserver observer;
    int windowShown = 0;
};

TEST_F(QBNotificationManagerTest, DeliversTitleBodyActionsAndImageAsTheServerReadsThem) {
    struct Case {
        const char* name;
        QStringList capabilities;
        QString body;
        QString shownBody;
        bool inlineReply;
    };
    // Includes double quotes, which become &quot; for a server that reads markup, next to the
    // brackets and the ampersand.
    const QString markup = QStringLiteral("<b>bold</b> & <a href=\"x\">link</a>");
    const Case cases[] = {
        {"plain server", kPlainServer, markup, markup, false},
        {"markup and inline reply", kPlasma, markup,
         QStringLiteral("&lt;b&gt;bold&lt;/b&gt; &amp; &lt;a href=&quot;x&quot;&gt;link&lt;/a&gt;"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start(c.capabilities));
        // Larger than the limit and not square, to show that the ratio is kept: 300 x 200 scaled
        // by 128/300 gives 128 x 85.33, which is expected as 128 x 85.
        QImage avatar(300, 200, QImage::Format_ARGB32);
        avatar.fill(Qt::red);
        deliver(item(QStringLiteral("7_m1"), c.body, avatar));
        ASSERT_EQ(server->shown().size(), 1);
        const Shown shown = server->shown().first();
        EXPECT_EQ(shown.summary, QStringLiteral("Alice"));
        EXPECT_EQ(shown.body, c.shownBody);
        // Actions are a flat list of key and label in turn, so index 0 is the first key and index
        // 1 its label, which must not be empty.
        EXPECT_EQ(shown.actions.value(0), QBNotificationManager::kDefaultAction);
        EXPECT_FALSE(shown.actions.value(1).isEmpty());
        EXPECT_EQ(shown.actions.contains(QBNotificationManager::kInlineReplyAction), c.inlineReply);
        // Scaled to fit 128 x 128, RGBA.
        EXPECT_EQ(shown.imageSize, QSize(128, 85));
        // 128 * 85 * 4 is 43,520 bytes for four bytes a pixel. The check is a lower bound, as
        // image rows may carry padding.
        EXPECT_GE(shown.imageBytes, 128 * 85 * 4);
        EXPECT_EQ(manager->notification(), shown.id);
        EXPECT_EQ(manager->deliveredIdentifiers(), QStringList{QStringLiteral("7_m1")});
    }
}

TEST_F(QBNotificationManagerTest, APeersLongTextOrNameGoesOutAsItsBoundedStartOnly) {
    struct Case {
        const char* name;
        QString title;
        QString body;
        // What goes out: the name as every name is shown, the text's start with its direction
        // controls closed.
        QString summary;
        QString shownBody;
    };
    // 16 characters repeated 65,536 times make 1,048,576 characters.
    const QString megabyte = QStringLiteral("0123456789abcdef").repeated(64 * 1024);
    // Each emoji takes two UTF-16 units, so this is 40,000 units long, and a cut at an arbitrary
    // unit could split a pair.
    const QString emoji = QString::fromUtf8("😀").repeated(20'000);
    // Combining accents with no base letter, which take up length in the string but hardly any
    // width on screen.
    const QString marks(30'000, QChar(0x0301));
    const QString alice = QStringLiteral("Alice");
    const QString hi = QStringLiteral("hi");
    // The long cases take their expected values from the same helpers, so they prove that the
    // manager applies the bounds, not how the helpers cut. The override case is written out:
    // U+202E is dropped from the name but kept in the text, where U+202C is added to end its
    // effect.
    const Case cases[] = {
        {"a megabyte of text", alice, megabyte, alice, QBBoundedText::prefix(megabyte)},
        {"a text full of emoji", alice, emoji, alice, QBBoundedText::prefix(emoji)},
        {"a megabyte of name", megabyte, hi, QBBoundedName::shown(megabyte), hi},
        {"a name of 30,000 marks", marks, hi, QBBoundedName::shown(marks), hi},
        {"an override in the name and in the text", QStringLiteral("Eve \u202Egnp.exe"),
         QStringLiteral("see \u202Egnp.exe"), QStringLiteral("Eve gnp.exe"),
         QStringLiteral("see \u202Egnp.exe\u202C")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start(kPlainServer));
        QBIMNotificationItem notification = item(QStringLiteral("7_m1"), c.body);
        notification.setTitle(c.title);
        deliver(notification);
        ASSERT_EQ(server->shown().size(), 1);
        const Shown shown = server->shown().first();
        EXPECT_EQ(shown.summary, c.summary);
        EXPECT_EQ(shown.body, c.shownBody);
        // One unit above the limit is allowed, as a bounded text can gain a closing control: the
        // override case ends with an added U+202C.
        EXPECT_LE(shown.body.size(), QBBoundedText::kMaxCharacters + 1);
        EXPECT_LE(shown.summary.size(), QBBoundedName::kMaxCharacters);
    }
}

TEST_F(QBNotificationManagerTest, AnItemWithoutImageSendsNoImage) {
    ASSERT_NO_FATAL_FAILURE(start(kPlainServer));
    deliver(item(QStringLiteral("7_m1")));
    ASSERT_EQ(server->shown().size(), 1);
    // The hint has to be absent altogether; an empty image under that key would fail.
    EXPECT_FALSE(server->shown().first().hintKeys.contains(QStringLiteral("image-data")));
}

TEST_F(QBNotificationManagerTest, AClickClosesAllBringsTheWindowUpAndTellsTheClickedOne) {
    ASSERT_NO_FATAL_FAILURE(start(kPlainServer));
    const uint first = deliver(item(QStringLiteral("1_a")));
    const uint second = deliver(item(QStringLiteral("1_b")));
    const uint third = deliver(item(QStringLiteral("2_c")));

    // Another application's notification and a non-default action change nothing.
    server->invokeAction(third + 100, QBNotificationManager::kDefaultAction);
    server->invokeAction(second, QStringLiteral("other"));
    // Sent after the two that must be ignored. Signals arrive in order, so once this click is
    // recorded the others have been handled, and the exact list and the window count of 1 cover
    // them too.
    server->invokeAction(second, QBNotificationManager::kDefaultAction);

    ASSERT_TRUE(QBTest::waitUntil([&] { return !observer.clicked.isEmpty(); }));
    EXPECT_EQ(observer.clicked, QStringList{QStringLiteral("1_b")});
    EXPECT_EQ(windowShown, 1);
    // A click on the second closes the first and the third as well, so the manager's own list ends
    // up empty.
    EXPECT_TRUE(closedByServer({first, second, third}));
    EXPECT_TRUE(manager->deliveredIdentifiers().isEmpty());
}

TEST_F(QBNotificationManagerTest, AClickWithoutObserverStillClosesAndBringsTheWindowUp) {
    ASSERT_NO_FATAL_FAILURE(start(kPlainServer));
    // start() has added the observer, so it is taken out again to show that closing and raising
    // the window do not depend on one.
    manager->removeObserver(&observer);
    const uint id = deliver(item(QStringLiteral("1_a")));
    server->invokeAction(id, QBNotificationManager::kDefaultAction);
    ASSERT_TRUE(QBTest::waitUntil([&] { return windowShown == 1; }));
    EXPECT_TRUE(closedByServer({id}));
}

TEST_F(QBNotificationManagerTest, AnInlineReplyReachesObserversWithItsIdentifierOnly) {
    ASSERT_NO_FATAL_FAILURE(start(kPlasma));
    const uint first = deliver(item(QStringLiteral("3_x")));
    // A later delivery follows the one that is answered, so the identifier in the reply must come
    // from the notification's id and not from the latest item.
    deliver(item(QStringLiteral("3_y")));
    server->reply(first, QStringLiteral("<i>on my way</i>"));
    ASSERT_TRUE(QBTest::waitUntil([&] { return !observer.replies.isEmpty(); }));
    ASSERT_EQ(observer.replies.size(), 1);
    // The reply keeps its tags as typed, even though this server gets its bodies escaped.
    EXPECT_EQ(observer.replies.first().value(QBNotificationManager::kReplyContentKey).toString(),
              QStringLiteral("<i>on my way</i>"));
    EXPECT_EQ(observer.replies.first().value(QBNotificationManager::kReplyIdentifierKey).toString(),
              QStringLiteral("3_x"));
    // Unlike a click, a reply leaves the window alone and both notifications in place.
    EXPECT_EQ(windowShown, 0);
    EXPECT_TRUE(server->closed().isEmpty());
    EXPECT_EQ(manager->deliveredIdentifiers().size(), 2);
}

TEST_F(QBNotificationManagerTest, ABlankIdentifierDoesNothingWhenClickedOrAnswered) {
    ASSERT_NO_FATAL_FAILURE(start(kPlasma));
    // Blank and empty identifiers are still delivered, since deliver() expects the server to show
    // them; only their clicks and replies have no effect.
    const uint blank = deliver(item(QStringLiteral(" \t")));
    const uint empty = deliver(item(QString()));
    const uint marker = deliver(item(QStringLiteral("9_z")));
    server->invokeAction(blank, QBNotificationManager::kDefaultAction);
    server->reply(empty, QStringLiteral("hello"));
    server->reply(marker, QStringLiteral("marker"));
    // Signals arrive in order: once the marker's reply is in, the others were handled.
    ASSERT_TRUE(QBTest::waitUntil([&] { return !observer.replies.isEmpty(); }));
    // Exactly one reply, the marker's, means that the one to the empty identifier was dropped and
    // not passed on with an empty key.
    EXPECT_EQ(observer.replies.size(), 1);
    EXPECT_TRUE(observer.clicked.isEmpty());
    EXPECT_EQ(windowShown, 0);
    EXPECT_TRUE(server->closed().isEmpty());
}

TEST_F(QBNotificationManagerTest, ARecallWithdrawsTheFirstNotificationOfThatIdentifierOnly) {
    ASSERT_NO_FATAL_FAILURE(start(kPlainServer));
    // Equal identifiers do not replace each other: both are shown and listed. The recall turns
    // 4_m, 4_m, 4_n into 4_m, 4_n by withdrawing the older match, and the unknown identifier
    // changes nothing.
    const uint first = deliver(item(QStringLiteral("4_m")));
    const uint second = deliver(item(QStringLiteral("4_m")));
    const uint other = deliver(item(QStringLiteral("4_n")));
    manager->recallNotificationWithIdentifier(QStringLiteral("4_m"));
    manager->recallNotificationWithIdentifier(QStringLiteral("4_unknown"));
    ASSERT_TRUE(closedByServer({first}));
    // The whole list is compared, because closedByServer() would not notice that the second or the
    // other one was closed as well.
    EXPECT_EQ(server->closed(), QList<uint>{first});
    EXPECT_EQ(manager->deliveredIdentifiers(),
              (QStringList{QStringLiteral("4_m"), QStringLiteral("4_n")}));
    // These ids are kept by name only to tell the three deliveries apart; the deliveries
    // themselves are needed.
    Q_UNUSED(second)
    Q_UNUSED(other)
}

TEST_F(QBNotificationManagerTest, ANotificationClosedByTheServerIsForgotten) {
    ASSERT_NO_FATAL_FAILURE(start(kPlainServer));
    const uint id = deliver(item(QStringLiteral("5_a")));
    manager->removeLastDeliveredNotification();
    ASSERT_TRUE(closedByServer({id}));
    EXPECT_TRUE(manager->deliveredIdentifiers().isEmpty());
    // Withdrawn already: nothing more goes to the server.
    manager->removeLastDeliveredNotification();
    // Neither call has anything left to act on: the list is empty, so there is no last item and no
    // match for 5_a.
    manager->recallNotificationWithIdentifier(QStringLiteral("5_a"));
    QBTest::waitUntil([] { return false; }, std::chrono::milliseconds(0));
    // A second close of the same notification would appear here as a repeated id.
    EXPECT_EQ(server->closed(), QList<uint>{id});
}

TEST_F(QBNotificationManagerTest, WithoutANotificationServiceNothingIsShownAndItIsLoggedOnce) {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // start() is not called in this test, so no service of the fixture's is on the bus. If one
    // were registered, the sends below would succeed and the test would check nothing.
    ASSERT_FALSE(bus->isServiceRegistered(QBDBusNotificationTransport::kService).value());
    std::ostringstream lines;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
    sink->set_level(spdlog::level::trace);
    // The sink writes into the local stream, so it must be removed before the stream goes out of
    // scope. An ASSERT between adding and removing it would return early and leave it registered.
    QBLog::addSink(sink);

    QBNotificationManager bare(std::make_unique<QBDBusNotificationTransport>());
    int shown = 0;
    bare.setShowMainWindowHandler([&] { ++shown; });
    bare.sendNotificationWithItem(item(QStringLiteral("1_a")));
    bare.sendNotificationWithItem(item(QStringLiteral("1_b")));
    bare.recallNotificationWithIdentifier(QStringLiteral("1_a"));
    bare.removeLastDeliveredNotification();
    QBLog::removeSink(sink);

    // An id of 0 stands for nothing delivered.
    EXPECT_EQ(bare.notification(), 0u);
    EXPECT_TRUE(bare.deliveredIdentifiers().isEmpty());
    EXPECT_EQ(shown, 0);
    const std::string log = lines.str();
    const std::string line = "no desktop notification service";
    const auto at = log.find(line);
    EXPECT_NE(at, std::string::npos) << log;
    // Searches again from just after the first hit, so two failed sends must yield one line. If
    // the first search found nothing, npos + 1 wraps to 0 and this check passes, leaving the
    // failure to the one above.
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
}

TEST_F(QBNotificationManagerTest, TheApplicationDelegateWithdrawsTheLastDeliveredNotification) {
    // Only the server is set up here, not the fixture's manager, because the delegate works on the
    // shared manager. That one lives beyond the test and still lists 6_a afterwards.
    server = QBFakeNotificationServer::make(kPlainServer);
    ASSERT_TRUE(server->start());
    QBNotificationManager::sharedManager().sendNotificationWithItem(item(QStringLiteral("6_a")));
    QBNotificationManager::sharedManager().sendNotificationWithItem(item(QStringLiteral("6_b")));
    const uint last = QBNotificationManager::sharedManager().notification();
    // Guards the checks below: with 0 there would be no delivered notification to withdraw.
    ASSERT_NE(last, 0u);
    AppDelegate::defaultDependencies().removeLastDeliveredNotification();
    ASSERT_TRUE(closedByServer({last}));
    // Only 6_b is closed; the earlier 6_a stays.
    EXPECT_EQ(server->closed(), QList<uint>{last});
}

}  // namespace
