// A real client process that gets SIGTERM, as a desktop sends at logout or shutdown.
#include <QProcess>

#include <gtest/gtest.h>

#include "im/QBIMTopicManager.h"
#include "support/QBMosquittoBroker.h"
#include "support/QBMqttTestPeer.h"
#include "support/QBTestSupport.h"

using namespace std::chrono_literals;

namespace {

const QString kUser = QStringLiteral("srv-5d2c8e");
const QString kUserPassword = QStringLiteral("8c756b0c40ddc749caaac4198b5dd35a");
const QString kObserver = QStringLiteral("observer");
const QString kObserverPassword = QStringLiteral("0f09ce8994003c90a1db34e73a1a2eb1");
// The broker's log names clients by this id, which is how the test finds the child's DISCONNECT at
// the end.
const QString kClientId = QStringLiteral("7b0f3c2e-91d4-4a6b-8e5f-2c1d0a9b8e7f");
const QString kEmail = QStringLiteral("carol@demo.example.com");

TEST(AppDelegateSignalProcessTest, SigtermEndsTheClientInOrderWithItsOfflineReport) {
    // Declared first and so destroyed last, after the observer and the child process that connect
    // to it.
    QBMosquittoBroker broker;
    broker.addUser(kUser, kUserPassword);
    broker.addUser(kObserver, kObserverPassword);
    QString error;
    ASSERT_TRUE(broker.start(&error)) << error.toStdString();
    const QString topic = QBIMTopicManager::accountSysTopic(kEmail);
    QBMqttTestPeer observer(broker.endpoint(), kObserver, kObserverPassword,
                            QStringLiteral("observer-1"));
    ASSERT_TRUE(observer.connect());
    // Subscribed before the child starts, so that its report cannot be published before anyone
    // listens.
    ASSERT_TRUE(observer.subscribe(topic));

    QProcess client;
    // Standard output carries the markers the test waits for, and standard error is kept apart to
    // explain a failure.
    client.setProcessChannelMode(QProcess::SeparateChannels);
    client.start(QStringLiteral(QB_TERMINATION_CHILD),
                 {broker.host(), QString::number(broker.port()), broker.caFile(), kUser,
                  kUserPassword, kClientId, kEmail, topic});
    QByteArray out;
    QByteArray err;
    // Output arrives in pieces, so it is gathered here; a marker split between two reads is still
    // found.
    const auto collect = [&] {
        out += client.readAllStandardOutput();
        err += client.readAllStandardError();
    };
    ASSERT_TRUE(QBTest::waitUntil(
        [&] {
            collect();
            // A child that exits early or fails to start ends the wait at once, and the assertion
            // below then fails with its error output.
            return out.contains("ready\n") || client.state() == QProcess::NotRunning;
        },
        60s));
    ASSERT_TRUE(out.contains("ready\n")) << err.toStdString();
    // Nothing was reported before the signal, so the message counted later comes from the
    // shutdown.
    EXPECT_EQ(observer.messageCount(), 0);

    client.terminate();  // SIGTERM
    ASSERT_TRUE(QBTest::waitUntil(
        [&] {
            collect();
            return client.state() == QProcess::NotRunning;
        },
        60s));
    // Picks up what the child wrote between the last read and its exit.
    collect();
    // A process killed by an unhandled SIGTERM would count as CrashExit, so this shows that the
    // client caught the signal and ended by itself.
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(client.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(out.contains("databases closed\n")) << out.toStdString();

    // The offline report reached the broker, and the connection ended with a DISCONNECT rather
    // than a dropped socket.
    ASSERT_TRUE(observer.waitForMessages(1));
    EXPECT_EQ(observer.messages().first().payload, "offline:" + kEmail.toUtf8());
    EXPECT_TRUE(broker.waitForLog(QStringLiteral("Received DISCONNECT from %1").arg(kClientId)))
        << broker.log().toStdString();
}

}  // namespace
