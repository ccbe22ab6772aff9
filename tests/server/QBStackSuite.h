#pragma once

#include <gtest/gtest.h>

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
        ASSERT_TRUE(stack->start(&error)) << error.toStdString();
    }

    static void TearDownTestSuite() {
        delete stack;
        stack = nullptr;
    }

    static inline QBStackProcess* stack = nullptr;
};
