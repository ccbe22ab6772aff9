#pragma once

// What the quote-preview tests share: a shown window to anchor the popovers to.

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <memory>

inline std::unique_ptr<QWidget> shownHost() {
    auto host = std::make_unique<QWidget>();
    host->setAccessibleName(QStringLiteral("Chat"));
    host->resize(800, 600);
    host->move(100, 400);
    host->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    return host;
}
