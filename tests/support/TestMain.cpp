// Test entry: a QApplication on the offscreen platform, so core and widget tests share one
// event loop on the main thread. Folders and time zone are pinned before anything reads them.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>

#include "foundation/QBOpenSSLLifetime.h"
#include "support/QBTestSupport.h"
#include "ui/kit/QBButtonAccessible.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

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

namespace {

#ifdef __SANITIZE_ADDRESS__
// The cases of a suite share a process, so a leak is reported when the process ends. With
// QB_LEAK_CHECK_EACH_CASE=1 the leak check also runs after every case and names the first case
// after which memory had leaked (later checks would report the same leaks again).
class LeakCheckEachCase : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (!m_leaked && __lsan_do_recoverable_leak_check() != 0) {
            m_leaked = true;
            std::fprintf(stderr, "[  LEAKED  ] %s.%s\n", info.test_suite_name(), info.name());
        }
    }

private:
    bool m_leaked = false;
};
#endif

}  // namespace

int main(int argc, char** argv) {
    QBOpenSSLLifetime::startWithoutExitCleanup();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString home = QBTest::makeTempDir(QStringLiteral("home"));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DOWNLOAD_DIR", (home + QStringLiteral("/Downloads")).toUtf8());
    QBTest::setTimeZone("Asia/Shanghai");
    QApplication app(argc, argv);
    // As the app at launch: buttons answer a screen reader with the kit's interface.
    QBButtonAccessible::install();
    ::testing::InitGoogleTest(&argc, argv);
#ifdef __SANITIZE_ADDRESS__
    if (qEnvironmentVariableIntValue("QB_LEAK_CHECK_EACH_CASE") == 1) {
        ::testing::UnitTest::GetInstance()->listeners().Append(new LeakCheckEachCase);
    }
#endif
    return RUN_ALL_TESTS();
}
