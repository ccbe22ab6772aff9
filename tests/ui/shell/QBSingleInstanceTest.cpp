/*
 * Starts single instances on a socket path inside a temporary folder and checks which role start()
 * returns. The first start becomes Primary; a later one hands over its arguments, which come out
 * of the first one's activated signal, and gets Secondary. The first must be started and spied on
 * before the second begins, and its event loop has to run while the second waits. The remaining
 * tests cover a leftover file at the socket's path and the socket names of profiles.
 */
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <future>

#include "foundation/QBProfile.h"
#include "support/QBTestSupport.h"
#include "ui/shell/QBSingleInstance.h"

namespace {

constexpr int kDeadlineMs = 10000;

QString socketIn(const QString& folder) {
    return folder + QStringLiteral("/quillbox.socket");
}

// The second start runs on its own thread: it blocks while the first answers on the main loop.
TEST(QBSingleInstanceTest, secondStartHandsItsArgumentsToTheFirstAndIsToldToLeave) {
    const QString name = socketIn(QBTest::makeTempDir(QStringLiteral("instance")));
    QBSingleInstance first(name);
    ASSERT_EQ(first.start({QStringLiteral("quillbox")}), QBSingleInstance::Role::Primary);
    QSignalSpy activated(&first, &QBSingleInstance::activated);

    const QStringList arguments{QStringLiteral("quillbox"), QStringLiteral("--profile"),
                                QStringLiteral("x")};
    // Both values are copied into the thread, and the second instance is created, used and
    // destroyed there, so it shares no object with the main thread.
    auto second = std::async(std::launch::async, [name, arguments] {
        QBSingleInstance instance(name);
        return instance.start(arguments);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return activated.size() == 1; }, kDeadlineMs));
    EXPECT_EQ(activated.first().first().toStringList(), arguments);
    // Polls with a zero wait, because calling get() right away would block the main loop the
    // second start may still need.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        kDeadlineMs));
    EXPECT_EQ(second.get(), QBSingleInstance::Role::Secondary);
}

TEST(QBSingleInstanceTest, staleSocketOfACrashedInstanceIsTakenOver) {
    const QString folder = QBTest::makeTempDir(QStringLiteral("instance-stale"));
    const QString name = socketIn(folder);
    QFile stale(name);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    QBSingleInstance instance(name);
    EXPECT_EQ(instance.start({QStringLiteral("quillbox")}, std::chrono::milliseconds(200)),
              QBSingleInstance::Role::Primary);
}

TEST(QBSingleInstanceTest, eachProfileHasItsOwnSocket) {
    const QString plain = QBSingleInstance::serverNameForProfile(QString());
    const QString work = QBSingleInstance::serverNameForProfile(QStringLiteral("work"));
    const QString other = QBSingleInstance::serverNameForProfile(QStringLiteral("other"));
    EXPECT_TRUE(plain.endsWith(QStringLiteral("/quillbox.socket"))) << plain.toStdString();
    EXPECT_TRUE(work.endsWith(QStringLiteral("/quillbox-work.socket"))) << work.toStdString();
    EXPECT_NE(work, other);
}

}  // namespace
