// The corrected clock measured against the app-server stand-in's clock.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>

#include "accounts/AccountTestDatabase.h"
#include "accounts/MemoryCredentialStore.h"
#include "foundation/QBClock.h"
#include "foundation/QBDate.h"
#include "foundation/QBDeployment.h"
#include "model/accounts/QBAccount.h"
#include "server/QBAppSetting.h"
#include "server/QBServerAPI.h"
#include "server/QBServerSetup.h"
#include "server/QBStackSuite.h"
#include "support/QBTestSupport.h"

namespace {

constexpr double kLocal = 1700000000.0;
// The half second shows that fractions survive the trip. Both constants and their difference,
// 300000000.5, are exact in a double, so tests may compare with equality.
constexpr double kServer = 2000000000.5;
const QString kClockDevice = QStringLiteral("iosu_fedcba9876543210fedcba9876543210");
// The space, plus and ampersand must be escaped in a request, so a login with this password also
// exercises the encoding.
const QString kClockDevicePassword = QStringLiteral("clock pw+&");

// Every read returns the same instant until resetSource(), so a sync under a pinned clock sees no
// time pass between request and reply.
void pinClock(double seconds) {
    const qint64 ms = static_cast<qint64>(seconds * 1000.0);
    QBClock::setSourceForTesting([ms] { return QDateTime::fromMSecsSinceEpoch(ms); });
}

// If done is set without succeeded, the failure callback ran and filled error; if neither is set,
// the wait timed out.
struct SyncOutcome {
    bool done = false;
    bool succeeded = false;
    QBError error;
};

class QBServerClockTest : public QBStackSuite {
protected:
    void SetUp() override {
        ASSERT_TRUE(stack);
        stack->control(QStringLiteral("reset"));
        QBDate::resetForTesting();
        api = std::make_unique<QBServerAPI>(QUrl(stack->appServerBaseUrl()));
        api->setExtraCaCertificates(QBServerAPI::certificatesFromFile(stack->caFile()));
    }
    void TearDown() override {
        QBClock::resetSource();
        QBDate::resetForTesting();
    }

    // A failed assertion here returns from this helper only; the calling test carries on, already
    // marked as failed.
    void seed(const QJsonObject& state) {
        const QJsonObject answer = stack->control(QStringLiteral("seed"), state);
        ASSERT_TRUE(answer.value("ok").toBool()) << QJsonDocument(answer).toJson().toStdString();
    }

    // Turns the callback style into a plain return value: start receives both callbacks, and the
    // wait ends as soon as either sets done. EXPECT is used because ASSERT cannot return from a
    // non-void function.
    SyncOutcome sync(const std::function<void(std::function<void()>,
                                              std::function<void(const QBError&)>)>& start) {
        SyncOutcome outcome;
        start([&] { outcome.done = outcome.succeeded = true; },
              [&](const QBError& e) {
                  outcome.done = true;
                  outcome.error = e;
              });
        EXPECT_TRUE(QBTest::waitUntil([&] { return outcome.done; }, std::chrono::seconds(20)));
        return outcome;
    }

    SyncOutcome syncWith(QBServerAPI& client) {
        return sync([&](auto success, auto failure) { client.syncServerTime(success, failure); });
    }

    // A first measurement against a fixed server clock with the local clock pinned: the offset
    // is known to the last digit.
    void establishKnownOffset() {
        seed({{"server_time", kServer}});
        pinClock(kLocal);
        ASSERT_TRUE(syncWith(*api).succeeded);
        // With the real clock back, the equality below shows that the offset is a stored value and
        // not recomputed from the current local time.
        QBClock::resetSource();
        ASSERT_EQ(QBDate::serverClockOffset(), kServer - kLocal);
        // Null lifts the fixed server time, so a server_time_offset seeded later takes effect.
        seed({{"server_time", QJsonValue::Null}});
    }

    std::unique_ptr<QBServerAPI> api;
};

TEST_F(QBServerClockTest, OffsetFollowsTheServerClock) {
    struct Case {
        const char* name;
        QJsonObject seed;
        std::optional<double> pinnedLocal;
        double expectedOffset;
        double tolerance;
    };
    // Only the pinned row can demand an exact offset. The others run on the real clock, where the
    // round trip adds a little, hence one second of tolerance.
    const Case cases[] = {
        {"fixed server time, pinned local clock",
         {{"server_time", kServer}},
         kLocal,
         kServer - kLocal,
         0.0},
        {"server an hour ahead",
         {{"server_time", QJsonValue::Null}, {"server_time_offset", 3600.0}},
         std::nullopt,
         3600.0,
         1.0},
        {"server a day behind",
         {{"server_time", QJsonValue::Null}, {"server_time_offset", -86400.0}},
         std::nullopt,
         -86400.0,
         1.0},
        {"clocks agree",
         {{"server_time", QJsonValue::Null}, {"server_time_offset", 0.0}},
         std::nullopt,
         0.0,
         1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, an offset left by the previous row could stand in for a measurement.
        QBDate::resetForTesting();
        seed(c.seed);
        if (c.pinnedLocal) {
            pinClock(*c.pinnedLocal);
        }
        const SyncOutcome outcome = syncWith(*api);
        ASSERT_TRUE(outcome.succeeded) << outcome.error.description().toStdString();
        EXPECT_NEAR(QBDate::serverClockOffset(), c.expectedOffset, c.tolerance);
        if (c.pinnedLocal) {
            // Must run while the clock is still pinned: 1700000000 + 300000000.5 gives
            // 2000000000.5.
            EXPECT_EQ(QBDate::now(), kServer);
        }
        QBClock::resetSource();
        const QJsonObject request =
            stack->control(QStringLiteral("requests"), {}, false)["requests"]
                .toArray()
                .last()
                .toObject();
        EXPECT_EQ(request["path"].toString(), QStringLiteral("app/sys_time"));
        EXPECT_EQ(request["method"].toString(), QStringLiteral("GET"));
        // The time request carries no parameters, not even the device's credentials.
        EXPECT_TRUE(request["keys"].toObject().isEmpty());
        EXPECT_TRUE(request["problems"].toArray().isEmpty());
    }
}

TEST_F(QBServerClockTest, FailedMeasurementsKeepTheOldOffset) {
    struct Case {
        const char* name;
        QJsonObject behavior;  // on app/sys_time; empty for none
        bool steppingClock;    // every read of the local clock is 2.5 s later
        const char* domain;
        int code;
    };
    // The two slow rows pass the two-second limit in different ways: a real 2.2 s delay, and a
    // prompt reply during which the local clock jumps. The last two rows send well-formed JSON
    // through the nonjson mode, so parsing succeeds and the time field itself is rejected.
    const Case cases[] = {
        {"slow reply (the server took its time)",
         {{"mode", "delay"}, {"seconds", 2.2}},
         false,
         "com.quillbox.error.mail-api",
         0},
        {"slow reply (the local clock moved on)", {}, true, "com.quillbox.error.mail-api", 0},
        {"HTTP 500", {{"mode", "fail"}}, false, "com.quillbox.error.http", 500},
        {"not JSON", {{"mode", "nonjson"}}, false, "com.quillbox.error.http", -2},
        {"time not a number",
         {{"mode", "nonjson"},
          {"body", R"({"result":true,"time":"soon"})"},
          {"content_type", "application/json"}},
         false,
         "com.quillbox.error.mail-api",
         QBUserEndpoints::kUnexpectedReplyCode},
        {"no time",
         {{"mode", "nonjson"},
          {"body", R"({"result":true})"},
          {"content_type", "application/json"}},
         false,
         "com.quillbox.error.mail-api",
         QBUserEndpoints::kUnexpectedReplyCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row's behavior would otherwise also break the successful sync that
        // establishKnownOffset() needs.
        stack->control(QStringLiteral("behavior/clear"));
        establishKnownOffset();
        // A wrongly accepted reply would now move the offset from 300000000.5 to something far
        // away, which the last check would catch.
        seed({{"server_time_offset", 12345.0}});
        if (!c.behavior.isEmpty()) {
            QJsonObject behavior = c.behavior;
            behavior["path"] = QStringLiteral("app/sys_time");
            ASSERT_TRUE(stack->control(QStringLiteral("behavior"), behavior).value("ok").toBool());
        }
        // Shared ownership keeps one counter across copies of the lambda and for as long as the
        // clock source holds it.
        auto reads = std::make_shared<std::atomic<int>>(0);
        if (c.steppingClock) {
            QBClock::setSourceForTesting([reads] {
                // Reads return kLocal plus 0, 2.5, 5 seconds and so on, so any two reads are more
                // than two seconds apart.
                return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(kLocal * 1000) +
                                                      2500LL * (*reads)++);
            });
        }
        const SyncOutcome outcome = syncWith(*api);
        QBClock::resetSource();
        ASSERT_FALSE(outcome.succeeded);
        EXPECT_EQ(outcome.error.domain().toStdString(), c.domain);
        EXPECT_EQ(outcome.error.code(), c.code);
        EXPECT_FALSE(outcome.error.text().isEmpty());
        // Selects rows by the start of their name, so renaming a slow row would silently drop this
        // check.
        if (QByteArray(c.name).startsWith("slow")) {
            EXPECT_EQ(outcome.error.userInfo().value("msg").toString(),
                      QStringLiteral("Api response more than 2 seconds"));
        }
        EXPECT_EQ(QBDate::serverClockOffset(), kServer - kLocal);
    }
}

TEST_F(QBServerClockTest, ClientsMadeFromTheSettingsUseTheDeployment) {
    const QUrl base(stack->appServerBaseUrl());
    const QString host = QStringLiteral("%1:%2").arg(base.host()).arg(base.port());
    // The production host can never resolve, so the calls below succeed only if the client picks
    // the test host.
    const auto deployment = std::make_shared<const QBDeployment>(QJsonObject{
        {"apiHost", QJsonObject{{"production", "api.invalid"}, {"test", host}}},
        {"caFile", stack->caFile()},
    });
    seed({{"server_time", kServer},
          {"device_users", QJsonArray{QJsonObject{{"device_id", kClockDevice},
                                                  {"password", kClockDevicePassword},
                                                  {"emails", QJsonArray{"a@b.example"}}}}}});
    const auto database = QBAccountTestDatabase::open(QStringLiteral("clock-settings"));
    auto credentials = std::make_shared<MemoryCredentialStore>();
    QBAppSetting settings(database.queue, credentials);
    settings.setDeployment(deployment);
    // Selects the "test" entry of apiHost.
    settings.setIsTestServer(true);
    QBUserInfo user;
    user.setServerId(QStringLiteral("s1"));
    // The user id doubles as the device id, so it and the password must match the device user
    // seeded above.
    user.setUserId(kClockDevice);
    user.setPassword(kClockDevicePassword);
    ASSERT_TRUE(settings.setUser(user));

    auto client = QBServerSetup::makeClient(settings, *deployment);
    EXPECT_EQ(client->baseUrl().toString(),
              QStringLiteral("https://") + host + QStringLiteral("/"));
    // The device user's credentials authenticate the call.
    bool listed = false;
    QBUserEndpoints::AccountList accounts;
    client->getAllEmailAccountsSuccess(
        [&](const QBUserEndpoints::AccountList& list) {
            accounts = list;
            listed = true;
        },
        [&](const QBError& e) {
            ADD_FAILURE() << e.description().toStdString();
            // Set on failure too, so the wait ends at once instead of running to its deadline.
            listed = true;
        });
    ASSERT_TRUE(QBTest::waitUntil([&] { return listed; }));
    ASSERT_EQ(accounts.size(), 1);
    EXPECT_EQ(accounts.first()->email(), QStringLiteral("a@b.example"));

    pinClock(kLocal);
    ASSERT_TRUE(syncWith(*client).succeeded);
    EXPECT_EQ(QBDate::serverClockOffset(), kServer - kLocal);
}

TEST_F(QBServerClockTest, TheSharedClientMeasuresTheClock) {
    const QUrl base(stack->appServerBaseUrl());
    QBDeployment::setShared(QBDeployment(QJsonObject{
        {"apiHost",
         QJsonObject{{"production", QStringLiteral("%1:%2").arg(base.host()).arg(base.port())}}},
        {"caFile", stack->caFile()},
    }));
    seed({{"server_time", kServer}});
    QBServerSetup::installSharedClient();
    pinClock(kLocal);
    const SyncOutcome outcome =
        sync([](auto success, auto failure) { QBServerSetup::syncServerTime(success, failure); });
    ASSERT_TRUE(outcome.succeeded) << outcome.error.description().toStdString();
    EXPECT_EQ(QBDate::now(), kServer);
}

}  // namespace
