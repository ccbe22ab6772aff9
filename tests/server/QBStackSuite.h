#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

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

    static inline QBStackProcess* stack = nullptr;
};
