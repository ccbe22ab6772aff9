/*
 * Sends badge updates over a private D-Bus daemon and checks what a second client hears. The
 * fixture starts the daemon, reads its address and opens two named connections to it; the badge is
 * given the sender's name, and the listener is subscribed on the receiver. Each case sets a label,
 * waits for one more recorded update and compares its properties.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QVariantMap>

#include "support/QBTestSupport.h"
#include "ui/shell/QBLauncherBadge.h"

namespace {

// Keeps the launcher-entry signals it hears.
class LauncherListener : public QObject {
    Q_OBJECT

public:
    // Filled in step with uris, so the last entries of both lists belong to the same signal.
    QList<QVariantMap> updates;
    QStringList uris;

public Q_SLOTS:
    void update(const QString& uri, const QVariantMap& properties) {
        uris.append(uri);
        updates.append(properties);
    }
};

// A bus of the test's own, so nothing depends on the machine's session bus.
class QBLauncherBadgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Descriptor 1 is standard output, where the process object can read the address. With
        // --nofork the daemon stays the direct child, so ending the process ends the bus.
        process->start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")});
        ASSERT_TRUE(process->waitForStarted());
        // Waits for a whole line, since a partial read would give a cut-off address.
        ASSERT_TRUE(QBTest::waitUntil([&] { return process->canReadLine(); }));
        const QString address = QString::fromUtf8(process->readLine()).trimmed();
        sender = QDBusConnection::connectToBus(address, QStringLiteral("launcher-sender"));
        receiver = QDBusConnection::connectToBus(address, QStringLiteral("launcher-receiver"));
        ASSERT_TRUE(sender.isConnected());
        ASSERT_TRUE(receiver.isConnected());
        // With no service name the match takes the signal from whichever client sends it. The
        // subscription has to stand before a test sends, because D-Bus does not keep signals for
        // late listeners.
        ASSERT_TRUE(receiver.connect(QString(), QBLauncherBadge::kPath, QBLauncherBadge::kInterface,
                                     QStringLiteral("Update"), &listener,
                                     SLOT(update(QString, QVariantMap))));
    }
    void TearDown() override {
        // Qt keeps connections by name and returns an existing one for a known name, so a later
        // SetUp would get this dead bus if the names stayed registered.
        QDBusConnection::disconnectFromBus(QStringLiteral("launcher-sender"));
        QDBusConnection::disconnectFromBus(QStringLiteral("launcher-receiver"));
        QBTest::endProcess(process);
    }

    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QDBusConnection sender{QString()};
    QDBusConnection receiver{QString()};
    LauncherListener listener;
};

TEST_F(QBLauncherBadgeTest, SendsTheExactCountAndHidesTheBadgeAtZero) {
    QBLauncherBadge badge(QStringLiteral("launcher-sender"));
    const struct {
        const char* label;
        qint64 count;
        bool visible;
    } cases[] = {{"150", 150, true}, {"1", 1, true}, {"", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Taken before the call, so the wait ends on this case's signal and not on one left from
        // the case before.
        const qsizetype before = listener.updates.size();
        ASSERT_TRUE(badge.setBadgeLabel(QString::fromLatin1(c.label)));
        ASSERT_TRUE(QBTest::waitUntil([&] { return listener.updates.size() > before; }));
        const QVariantMap& update = listener.updates.last();
        EXPECT_EQ(update.value(QStringLiteral("count")).toLongLong(), c.count);
        EXPECT_EQ(update.value(QStringLiteral("count-visible")).toBool(), c.visible);
        EXPECT_EQ(listener.uris.last(), QBLauncherBadge::kAppUri);
    }
}

}  // namespace

#include "QBLauncherBadgeTest.moc"
