#pragma once

#include <gtest/gtest.h>

#include "support/QBStackProcess.h"

// One run of the server stand-ins (app server and object store) per test suite.
class QBStackSuite : public ::testing::Test {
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

    static inline QBStackProcess* stack = nullptr;
};
