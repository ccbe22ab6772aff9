#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <chrono>
#include <memory>

#include "foundation/QBMainThread.h"
#include "server/QBServerAPI.h"
#include "support/QBStackProcess.h"
#include "support/QBTestSupport.h"

// Contact and directory calls against the app-server stand-in: one stand-in per suite, a fresh
// state and fresh clients per test, and a device user whose password needs every escape.
class QBContactApiFixture : public ::testing::Test {
public:
    static inline const QString kDevice = QStringLiteral("iosu_00112233445566778899aabbccddeeff");
    static inline const QString kDevicePassword = QStringLiteral("p+w&d=ä 密码 %");
    static constexpr std::chrono::seconds kCallDeadline{40};

    // What one call reported: which callback ran, how often, on which thread, with what.
    template <typename Value>
    struct Outcome {
        bool done = false;
        bool succeeded = false;
        int calls = 0;
        bool onMainThread = false;
        Value value{};
        QBError error;
    };

    template <typename Value>
    static auto successInto(const std::shared_ptr<Outcome<Value>>& outcome) {
        return [outcome](Value value) {
            outcome->done = true;
            outcome->succeeded = true;
            ++outcome->calls;
            outcome->onMainThread = QBMainThread::isMainThread();
            outcome->value = std::move(value);
        };
    }

    template <typename Value>
    static QBServerTransport::Failure failureInto(const std::shared_ptr<Outcome<Value>>& outcome) {
        return [outcome](const QBError& error) {
            outcome->done = true;
            outcome->succeeded = false;
            ++outcome->calls;
            outcome->onMainThread = QBMainThread::isMainThread();
            outcome->error = error;
        };
    }

    template <typename Value>
    static bool wait(const std::shared_ptr<Outcome<Value>>& outcome) {
        return QBTest::waitUntil([outcome] { return outcome->done; }, kCallDeadline);
    }

protected:
    static void SetUpTestSuite() {
        stack = new QBStackProcess();
        QString error;
        ASSERT_TRUE(stack->start(&error)) << error.toStdString();
    }

    static void TearDownTestSuite() {
        delete stack;
        stack = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(stack);
        resetStack();
        api = makeClient();
        api->setCredentialsProvider([] { return QBDeviceCredentials{kDevice, kDevicePassword}; });
        // Directory clients trust the stand-in's CA, as the shared one does.
        api->setDirectoryClientFactory([this] { return makeClient(); });
    }

    void TearDown() override {
        // Lets the directory clients' deferred deletions run before the next test.
        api.reset();
    }

    std::unique_ptr<QBServerAPI> makeClient() const {
        auto client = std::make_unique<QBServerAPI>(QUrl(stack->appServerBaseUrl()));
        client->setExtraCaCertificates(QBServerAPI::certificatesFromFile(stack->caFile()));
        return client;
    }

    // Empty state with the device user, then the given seed.
    void resetStack(const QJsonObject& seed = {}) {
        ASSERT_TRUE(stack->control(QStringLiteral("reset"))[QStringLiteral("ok")].toBool());
        const QJsonObject users{
            {"device_users", QJsonArray{QJsonObject{{"device_id", kDevice},
                                                    {"password", kDevicePassword},
                                                    {"emails", QJsonArray{}}}}}};
        ASSERT_TRUE(stack->control(QStringLiteral("seed"), users)[QStringLiteral("ok")].toBool());
        if (!seed.isEmpty()) {
            seedStack(seed);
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

    // Makes the endpoint answer 200 with this body and content type.
    void replyWith(const QString& path, const QByteArray& body,
                   const QString& contentType = QStringLiteral("application/json")) {
        addBehavior(QJsonObject{{"path", path},
                                {"mode", "nonjson"},
                                {"body", QString::fromUtf8(body)},
                                {"content_type", contentType}});
    }

    QJsonArray requests(const QString& path) {
        return stack
            ->control(QStringLiteral("requests?path=") + path, {},
                      false)[QStringLiteral("requests")]
            .toArray();
    }

    QJsonObject lastRequest(const QString& path) {
        const QJsonArray all = requests(path);
        return all.isEmpty() ? QJsonObject() : all.last().toObject();
    }

    static inline QBStackProcess* stack = nullptr;
    std::unique_ptr<QBServerAPI> api;
};
