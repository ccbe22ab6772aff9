// Chromium's settings for this test program, set before main so that they hold however it is
// started. Variables already in the environment win.
#include <QByteArray>
#include <QtGlobal>

namespace {

void setDefault(const char* name, const char* value) {
    if (!qEnvironmentVariableIsSet(name)) {
        qputenv(name, QByteArray(value));
    }
}

const bool kWebEngineEnvironment = [] {
    // Tests run as root in containers, where Chromium's sandbox cannot start.
    setDefault("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The offscreen platform has no GPU: draw in software.
    setDefault("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    setDefault("QT_QUICK_BACKEND", "software");
    return true;
}();

}  // namespace
