#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QUrl>

#include <chrono>
#include <memory>
#include <string>

#include "foundation/QBMainThread.h"
#include "server/QBServerAPI.h"
#include "server/QBStackSuite.h"
#include "support/QBTestSupport.h"

// Endpoint tests against the app-server stand-in: one stand-in per test suite, a fresh state
// and a fresh client per test, a device user whose password needs every kind of escaping.
class QBStackFixture : public QBStackSuite {
public:
    static inline const QString kDevice = QStringLiteral("iosu_0123456789abcdef0123456789abcdef");
    static inline const QString kDevicePassword = QStringLiteral("p+w&d=ä 密码 %");
    // A whole directory download may take this long under the sanitizers.
    static constexpr std::chrono::seconds kCallDeadline{40};

    // What one call reported: which callback ran, on which thread, and the error it got.
    struct Probe {
        bool done = false;
        bool succeeded = false;
        int calls = 0;
        bool onMainThread = false;
        QBError error;
    };
    using ProbePtr = std::shared_ptr<Probe>;
    // A probe that also keeps the value the success callback received.
    template <typename Value>
    struct ValueProbe : Probe {
        Value value{};
    };

    static ProbePtr probe() { return std::make_shared<Probe>(); }

    static void markSuccess(const ProbePtr& p) {
        p->done = true;
        p->succeeded = true;
        ++p->calls;
        p->onMainThread = QBMainThread::isMainThread();
    }

    // A failure callback that records the error.
    static QBServerTransport::Failure failInto(const ProbePtr& p) {
        return [p](const QBError& error) {
            p->done = true;
            p->succeeded = false;
            ++p->calls;
            p->onMainThread = QBMainThread::isMainThread();
            p->error = error;
        };
    }

    // A success callback of any signature that records success.
    static auto succeed(const ProbePtr& p) {
        return [p](auto&&...) { markSuccess(p); };
    }

    // A success callback that records success and the value.
    template <typename Value>
    static auto successInto(const std::shared_ptr<ValueProbe<Value>>& outcome) {
        return [outcome](Value value) {
            outcome->value = std::move(value);
            markSuccess(outcome);
        };
    }

    static bool wait(const ProbePtr& p) {
        return QBTest::waitUntil([p] { return p->done; }, kCallDeadline);
    }

    static QJsonObject json(const char* text) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError)
            << error.errorString().toStdString() << "\n"
            << text;
        return document.object();
    }

    static std::string compact(const QJsonObject& object) {
        return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    }

    // Runs call(success, failure) and returns the values its success callback received, as a
    // tuple. The call must succeed.
    template <typename Result, typename Call>
    static Result callFor(Call call) {
        const ProbePtr p = probe();
        auto result = std::make_shared<Result>();
        call(
            [p, result](const auto&... values) {
                *result = Result{values...};
                markSuccess(p);
            },
            failInto(p));
        EXPECT_TRUE(wait(p));
        EXPECT_TRUE(p->succeeded) << p->error.description().toStdString();
        EXPECT_TRUE(p->onMainThread);
        return *result;
    }

protected:
    void SetUp() override {
        ASSERT_TRUE(stack);
        resetStack();
        api = makeClient();
        api->setCredentialsProvider([] { return QBDeviceCredentials{kDevice, kDevicePassword}; });
    }

    void TearDown() override {
        // Work the test left on the global pool ends while the fixture's objects still live: a
        // task may hold the last reference to a manager whose dependencies the fixture owns.
        EXPECT_TRUE(QBTest::waitUntil([] { return QThreadPool::globalInstance()->waitForDone(10); },
                                      kCallDeadline))
            << "work on the global pool did not end";
        // Lets the directory clients' deferred deletions run before the next test.
        api.reset();
    }

    // A client of the stand-in that trusts its CA.
    std::unique_ptr<QBServerAPI> makeClient() const {
        auto client = std::make_unique<QBServerAPI>(QUrl(stack->appServerBaseUrl()));
        client->setExtraCaCertificates(QBServerAPI::certificatesFromFile(stack->caFile()));
        return client;
    }

    // Empty state with the device user, then the given seed.
    void resetStack(const QJsonObject& seed = {}) {
        ASSERT_TRUE(stack->control(QStringLiteral("reset"))[QStringLiteral("ok")].toBool());
        QJsonObject users{{"device_users", QJsonArray{QJsonObject{{"device_id", kDevice},
                                                                  {"password", kDevicePassword},
                                                                  {"emails", QJsonArray{}}}}}};
        ASSERT_TRUE(stack->control(QStringLiteral("seed"), users)[QStringLiteral("ok")].toBool());
        // The clock first: change stamps made while seeding are taken from it.
        QJsonObject clock;
        QJsonObject rest = seed;
        for (const char* key : {"server_time", "server_time_offset"}) {
            if (rest.contains(QLatin1String(key))) {
                clock.insert(QLatin1String(key), rest.take(QLatin1String(key)));
            }
        }
        for (const QJsonObject& part : {clock, rest}) {
            if (!part.isEmpty()) {
                seedStack(part);
            }
        }
    }

    void seedStack(const QJsonObject& seed) {
        const QJsonObject answer = stack->control(QStringLiteral("seed"), seed);
        ASSERT_TRUE(answer[QStringLiteral("ok")].toBool())
            << answer[QStringLiteral("error")].toString().toStdString();
    }

    void addBehavior(const QJsonObject& behavior) {
        const QJsonObject answer = stack->control(QStringLiteral("behavior"), behavior);
        ASSERT_TRUE(answer[QStringLiteral("ok")].toBool())
            << answer[QStringLiteral("error")].toString().toStdString();
    }

    void clearBehaviors() { stack->control(QStringLiteral("behavior/clear")); }

    // Makes the endpoint answer 200 with this body (any shape the test needs) and content type.
    void replyWith(const QString& path, const QByteArray& body,
                   const QString& contentType = QStringLiteral("application/json")) {
        addBehavior(QJsonObject{{"path", path},
                                {"mode", "nonjson"},
                                {"body", QString::fromUtf8(body)},
                                {"content_type", contentType}});
    }

    QJsonArray requests(const QString& path = {}) {
        const QString call =
            path.isEmpty() ? QStringLiteral("requests") : QStringLiteral("requests?path=") + path;
        return stack->control(call, {}, false)[QStringLiteral("requests")].toArray();
    }

    QJsonObject lastRequest(const QString& path = {}) {
        const QJsonArray all = requests(path);
        return all.isEmpty() ? QJsonObject() : all.last().toObject();
    }

    // The last request was method path with exactly these keys besides the device keys ("d",
    // "p", and "_LOCALE_" when common), and the stand-in found nothing to complain about.
    void expectLastRequest(const char* name, const char* method, const char* path, QJsonObject keys,
                           bool common) {
        const QJsonObject recorded = lastRequest();
        EXPECT_EQ(recorded["method"].toString().toStdString(), method) << name;
        EXPECT_EQ(recorded["path"].toString().toStdString(), path) << name;
        keys["d"] = kDevice;
        keys["p"] = kDevicePassword;
        if (common) {
            keys["_LOCALE_"] = QStringLiteral("zh_CN");
        }
        EXPECT_EQ(compact(recorded["keys"].toObject()), compact(keys)) << name;
        EXPECT_TRUE(recorded["problems"].toArray().isEmpty()) << name << ": " << compact(recorded);
        EXPECT_EQ(recorded["status"].toInt(), 200) << name;
    }

    std::unique_ptr<QBServerAPI> api;
};
