// Test entry: a QApplication on the offscreen platform, so core and widget tests share one
// event loop on the main thread. Folders and time zone are pinned before anything reads them.
#include <QApplication>

#include <gtest/gtest.h>

#include "support/QBTestSupport.h"

// The sanitizers' settings are compiled into every test program, so that they hold however the
// program is started (ctest, by hand, a debugger). Variables in the environment still win.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=1:abort_on_error=0:strict_string_checks=1";
}
extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}
// vmime 0.9.2's IMAP response parser leaks parts of some parsed responses: the library's own
// allocations, which nothing we can reach frees. Its stripped frames have no names and the parser
// nests deeper than the stack LeakSanitizer keeps, so only the module can be named.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvmime.so\n";
}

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
