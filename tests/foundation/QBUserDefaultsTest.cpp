/*
 * Checks that settings are in their file as soon as they are set or removed, and that the standard
 * file is kept inside the home directory of the test run.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>

#include "foundation/QBUserDefaults.h"
#include "support/QBTestSupport.h"

namespace {

TEST(QBUserDefaultsTest, ValuesReachTheFileAtOnceAndKeepTheirTypes) {
    const QString path =
        QDir(QBTest::makeTempDir(QStringLiteral("defaults"))).filePath(QStringLiteral("d.ini"));
    QBUserDefaults defaults(path);
    // An INI file holds text, so a number, a flag and an inner map would show at once if their
    // types were lost.
    const QVariantMap nested{{QStringLiteral("n"), qint64(7)},
                             {QStringLiteral("b"), true},
                             {QStringLiteral("m"), QVariantMap{{QStringLiteral("t"), "x"}}}};
    defaults.setValue(QStringLiteral("com.quillbox.key.one"), nested);
    EXPECT_FALSE(defaults.value(QStringLiteral("absent")).isValid());

    // A second reader of the same file sees the value without the first being destroyed.
    QBUserDefaults reader(path);
    const QVariant read = reader.value(QStringLiteral("com.quillbox.key.one"));
    EXPECT_EQ(read.typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(read.toMap(), nested);

    defaults.remove(QStringLiteral("com.quillbox.key.one"));
    // A new object has to read the file, so this shows that the removal reached it.
    EXPECT_FALSE(QBUserDefaults(path).value(QStringLiteral("com.quillbox.key.one")).isValid());
}

TEST(QBUserDefaultsTest, TheStandardFileLiesInTheTestHome) {
    EXPECT_TRUE(QBUserDefaults::standardPath().startsWith(QDir::homePath()));
    // Repeated calls give the same shared object.
    EXPECT_EQ(QBUserDefaults::standard(), QBUserDefaults::standard());
}

}  // namespace
