#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <QJsonObject>

#include "server/QBObjectStoreSettings.h"
#include "server/QBServerAPI.h"
#include "support/QBStackProcess.h"

// One run of the local service per test suite: app server and object store, and with
// options.broker its mosquitto and chat recorder too (a suite asks for those in its own
// SetUpTestSuite through startStack).
class QBStackSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startStack(); }

    static void startStack(QBStackProcessOptions options = {}) {
        stack = new QBStackProcess(options);
        QString error;
        if (!stack->start(&error)) {
            // A failed assertion here would only mark the suite's cases skipped, which the
            // test run does not count as failing: the program fails instead.
            std::fprintf(stderr, "the local service did not start: %s\n", qPrintable(error));
            std::fflush(stderr);
            std::_Exit(1);
        }
    }

    static void TearDownTestSuite() {
        delete stack;
        stack = nullptr;
    }

    // The object-store stand-in's settings, as a deployment file would give them.
    static QBObjectStoreSettings objectStoreSettings() {
        const auto entry = [](const char* key) {
            return stack->objectStore().value(QLatin1String(key)).toString();
        };
        QBObjectStoreSettings s = QBObjectStoreSettings::fromJson(
            QJsonObject{{QBObjectStoreSettings::kEndpointKey, entry("endpoint")},
                        {QBObjectStoreSettings::kBucketKey, entry("bucket")},
                        {QBObjectStoreSettings::kPublicBaseUrlKey, entry("public_base_url")},
                        {QBObjectStoreSettings::kAccessKeyIdKey, entry("access_key_id")},
                        {QBObjectStoreSettings::kAccessKeySecretKey, entry("access_key_secret")}});
        s.extraCaCertificates = QBServerAPI::certificatesFromFile(stack->caFile());
        return s;
    }

    static inline QBStackProcess* stack = nullptr;
};
