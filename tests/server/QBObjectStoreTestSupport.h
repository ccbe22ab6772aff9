/*
 * Prepares a shared stack and its object store so that tests can stage state, run a client and
 * look at what the store received. SetUpTestSuite requires a running stack with a filled
 * objectStore() map, and SetUp then resets the store and makes a work directory. A test stages the
 * store with seedObject, addBehavior or setStoreClockOffset, drives a client from makeClient,
 * waits with waitFor, and checks the result through requests or objectWithKey. The static helpers
 * all go through the shared stack, so they work only after suite set-up.
 */
#pragma once

// A fixture base for tests against the object-store stand-in of tests/stack: one stack per
// test suite, a clean store before every test, and helpers for its control calls.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <chrono>
#include <memory>

#include "server/QBFAliyunClient.h"
#include "server/QBFTask.h"
#include "server/QBObjectStoreSettings.h"
#include "server/QBServerAPI.h"
#include "server/QBStackSuite.h"
#include "support/QBTestSupport.h"

class QBObjectStoreTestBase : public QBStackSuite {
protected:
    static constexpr std::chrono::seconds kTransferDeadline{60};

    static void SetUpTestSuite() {
        // GoogleTest calls just the most derived SetUpTestSuite, so the base's has to be called by
        // hand; a subclass with its own must call this one.
        QBStackSuite::SetUpTestSuite();
        ASSERT_TRUE(stack);
        ASSERT_FALSE(stack->objectStore().isEmpty());
    }

    void SetUp() override {
        // An ASSERT leaves only the function it stands in, so the pointer is checked again before
        // use. A fatal failure in SetUp also keeps the test body from running.
        ASSERT_TRUE(stack);
        ASSERT_TRUE(stack->objectStoreControl(QStringLiteral("reset"))
                        .value(QStringLiteral("ok"))
                        .toBool());
        workDir = QBTest::makeTempDir(QStringLiteral("oss"));
    }

    static QString entry(const char* key) {
        return stack->objectStore().value(QLatin1String(key)).toString();
    }

    // The stand-in's settings, as a deployment file would give them.
    static QBObjectStoreSettings settings() { return objectStoreSettings(); }

    // Short retry delays keep the retry tests quick; the counts are the real ones.
    static QBOSSClientConfiguration fastConfiguration() {
        QBOSSClientConfiguration configuration;
        configuration.retryDelayMs = 10;
        return configuration;
    }

    // Default arguments are evaluated at each call, so the settings come from the stack as it is
    // then.
    static std::shared_ptr<QBFAliyunClient> makeClient(
        QBOSSClientConfiguration configuration = fastConfiguration(),
        const QBObjectStoreSettings& s = settings()) {
        return std::make_shared<QBFAliyunClient>(s, configuration);
    }

    // An empty op returns the whole log; otherwise only exact matches are kept, in log order.
    static QJsonArray requests(const QString& op = QString()) {
        const QJsonArray all = stack->objectStoreControl(QStringLiteral("requests"), {}, false)
                                   .value(QStringLiteral("requests"))
                                   .toArray();
        if (op.isEmpty()) {
            return all;
        }
        QJsonArray matching;
        for (const auto& r : all) {
            if (r.toObject().value(QStringLiteral("op")).toString() == op) {
                matching.append(r);
            }
        }
        return matching;
    }

    // The same control name lists objects here and stores one in seedObject.
    static QJsonArray objects() {
        return stack->objectStoreControl(QStringLiteral("objects"), {}, false)
            .value(QStringLiteral("objects"))
            .toArray();
    }

    // Fetches the list anew at each call; an empty object means that no key matched.
    static QJsonObject objectWithKey(const QString& key) {
        for (const auto& o : objects()) {
            if (o.toObject().value(QStringLiteral("key")).toString() == key) {
                return o.toObject();
            }
        }
        return {};
    }

    // Returns void because ASSERT needs it. A failure ends only this helper, not the calling test.
    static void addBehavior(const QJsonObject& behavior) {
        ASSERT_TRUE(stack->objectStoreControl(QStringLiteral("behavior"), behavior)
                        .value(QStringLiteral("ok"))
                        .toBool())
            << QJsonDocument(behavior).toJson().toStdString();
    }

    static void setStoreClockOffset(double seconds) {
        ASSERT_TRUE(
            stack
                ->objectStoreControl(QStringLiteral("clock"), {{QStringLiteral("offset"), seconds}})
                .value(QStringLiteral("ok"))
                .toBool());
    }

    // Seeds an object directly into the store.
    static void seedObject(const QString& key, const QByteArray& data) {
        // Base64 lets any bytes travel in a JSON string: 00 FF becomes "AP8=".
        ASSERT_TRUE(stack
                        ->objectStoreControl(
                            QStringLiteral("objects"),
                            {{QStringLiteral("key"), key},
                             {QStringLiteral("data_base64"), QString::fromLatin1(data.toBase64())}})
                        .value(QStringLiteral("ok"))
                        .toBool());
    }

    // The same seed gives the same bytes, and a shorter size gives a prefix of a longer one, so
    // use different seeds where contents must differ.
    static QByteArray randomBytes(qsizetype size, quint32 seed) {
        QRandomGenerator generator(seed);
        QByteArray data(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i) {
            data[i] = static_cast<char>(generator.generate() & 0xFF);
        }
        return data;
    }

    // Replaces an existing file of that name. The QFile closes on return, so the caller can open
    // the path at once.
    QString writeFile(const QString& name, const QByteArray& data) const {
        const QString path = QDir(workDir).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path;
    }

    // A file that can't be opened gives the same empty array as an empty one.
    static QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // True says only that the task completed in time; its outcome needs its own check.
    template <typename T>
    static bool waitFor(const QBFTask<T>& task,
                        std::chrono::milliseconds deadline = kTransferDeadline) {
        return QBTest::waitUntil([&] { return task.isCompleted(); }, deadline);
    }

    QString workDir;
};
