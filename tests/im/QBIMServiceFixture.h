#pragma once

// IM engines in one process against one run of the local service per suite: its app server,
// its mosquitto with the access rules (a device user writes only as its own addresses and into
// its groups) and its chat recorder. Each engine is a device user of the service.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QJsonArray>

#include <chrono>
#include <memory>
#include <type_traits>
#include <vector>

#include "foundation/QBError.h"
#include "server/QBStackFixture.h"
#include "support/QBIMTestEngine.h"
#include "support/QBTestSupport.h"

class QBIMServiceFixture : public QBStackFixture {
public:
    static constexpr std::chrono::seconds kDeadline{20};

    // What an asynchronous call reported; value keeps what its success callback got, when that
    // is one thing of a type that fits.
    template <typename Value>
    struct Outcome {
        int successes = 0;
        int failures = 0;
        QBError error;
        Value value{};
    };
    template <typename Value>
    using OutcomePtr = std::shared_ptr<Outcome<Value>>;

    template <typename Value = bool>
    static OutcomePtr<Value> outcome() {
        return std::make_shared<Outcome<Value>>();
    }
    template <typename Value>
    static auto ok(const OutcomePtr<Value>& o) {
        return [o](auto&&... values) {
            ++o->successes;
            if constexpr (sizeof...(values) == 1) {
                auto&& value = (values, ...);
                if constexpr (std::is_assignable_v<Value&, decltype(value)>) {
                    o->value = value;
                }
            }
        };
    }
    template <typename Value>
    static auto fail(const OutcomePtr<Value>& o) {
        return [o](const QBError& error) {
            ++o->failures;
            o->error = error;
        };
    }
    // Waits for the call to end; true when it succeeded, once.
    template <typename Value>
    static bool done(const OutcomePtr<Value>& o) {
        return QBTest::waitUntil([o] { return o->successes + o->failures > 0; }, kDeadline) &&
               o->successes == 1;
    }
    static bool eventually(const std::function<bool()>& condition) {
        return QBTest::waitUntil(condition, kDeadline);
    }

protected:
    static void SetUpTestSuite() { startStack({.broker = true}); }

    void SetUp() override {
        QBStackFixture::SetUp();
        workDir = QBTest::makeTempDir(QStringLiteral("engines"));
    }

    void TearDown() override {
        // Finished requests let go of their operations (and so of the engines' senders) when
        // their replies are deleted: before the engines go.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        engines.clear();
        QBStackFixture::TearDown();
    }

    // A client of the service: a device user with this server id signed in with the
    // addresses, connected. Lives until the test ends.
    // aliyun: the object store its files go to; null: none (no uploads).
    QBIMTestEngine* startEngine(const QString& serverId, const QStringList& emails,
                                std::shared_ptr<QBFAliyunClient> aliyun = nullptr) {
        if (!stack->addDeviceUser(serverId, emails)) {
            ADD_FAILURE() << "the service did not take " << serverId.toStdString();
            return nullptr;
        }
        auto engine = std::make_unique<QBIMTestEngine>(
            serverId, stack->brokerPassword(serverId), stack->mqttEndpoint(), *api,
            std::move(aliyun), QDir(workDir).filePath(serverId));
        if (!engine->start(emails)) {
            ADD_FAILURE() << serverId.toStdString() << " did not connect";
            return nullptr;
        }
        engines.push_back(std::move(engine));
        return engines.back().get();
    }

    // Whether the service's chat log holds the message (the recorder took it from the broker).
    static bool recorded(const QString& messageId) {
        const QJsonArray messages = stack->control(QStringLiteral("state"), {}, false)
                                        .value(QStringLiteral("state"))
                                        .toObject()
                                        .value(QStringLiteral("messages"))
                                        .toArray();
        for (const auto& message : messages) {
            if (message.toObject().value(QStringLiteral("mid")).toString() == messageId) {
                return true;
            }
        }
        return false;
    }

    QString workDir;
    std::vector<std::unique_ptr<QBIMTestEngine>> engines;
};
