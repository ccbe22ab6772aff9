// Test entry: a QApplication on the offscreen platform, so core and widget tests share one
// event loop on the main thread. Folders and time zone are pinned before anything reads them.
#include <QApplication>

#include <gtest/gtest.h>

#include "support/QBTestSupport.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString home = QBTest::makeTempDir(QStringLiteral("home"));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DOWNLOAD_DIR", (home + QStringLiteral("/Downloads")).toUtf8());
    QBTest::setTimeZone("Asia/Shanghai");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
