#pragma once

// The bytes of one file of the mail fixtures.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

inline QByteArray mailFixture(const char* name) {
    QFile file(QDir(QStringLiteral(QB_FIXTURES_DIR "/mail")).filePath(QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}
