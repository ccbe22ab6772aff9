#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "server/QBServerAPI.h"
#include "server/QBStackFixture.h"
#include "support/QBTestSupport.h"

namespace {

class QBServerAPISharedTest : public QBStackFixture {};

// The process's one client reads its replies on a thread of its own, so copying in a 10 MB reply
// never holds up the windows; every caller still gets its answer on the main thread, small
// replies and large ones alike, successes and failures.
TEST_F(QBServerAPISharedTest, ReadsOnAThreadOfItsOwnAndAnswersOnTheMainThread) {
    const QString baseUrl = stack->appServerBaseUrl();
    const QString caFile = stack->caFile();
    QBServerAPI::setSharedFactory([baseUrl, caFile] {
        auto client = std::make_unique<QBServerAPI>(QUrl(baseUrl));
        client->setExtraCaCertificates(QBServerAPI::certificatesFromFile(caFile));
        client->setCredentialsProvider([] {
            return QBDeviceCredentials{kDevice, kDevicePassword};
        });
        return client;
    });
    QBServerAPI& shared = QBServerAPI::shared();
    EXPECT_NE(shared.thread(), QCoreApplication::instance()->thread());

    struct Case {
        const char* name;
        QJsonObject behavior;
        bool succeeds;
    };
    const Case cases[] = {
        {"small", {}, true},
        {"ten MiB",
         QJsonObject{{"path", "user/emails"}, {"mode", "huge"}, {"bytes", qint64(10) << 20}}, true},
        {"server error", QJsonObject{{"path", "user/emails"}, {"mode", "fail"}, {"status", 500}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearBehaviors();
        if (!c.behavior.isEmpty()) {
            addBehavior(c.behavior);
        }
        auto outcome = std::make_shared<ValueProbe<QJsonObject>>();
        shared.request(QBServerTransport::Method::Post, QStringLiteral("user/emails"),
                       shared.authParameters(), QBServerTransport::ResultTest::True,
                       successInto(outcome), failInto(outcome));
        ASSERT_TRUE(wait(outcome));
        EXPECT_EQ(outcome->succeeded, c.succeeds) << outcome->error.description().toStdString();
        EXPECT_TRUE(outcome->onMainThread);
    }
}

}  // namespace
