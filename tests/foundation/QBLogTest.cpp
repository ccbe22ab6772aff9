/*
 * Checks how a log message becomes a line of text and where that line goes. The formatter is first
 * tried alone on hand-made messages, then through the logging macros with a stream sink, and last
 * through the file that setup() opens in a directory. Sinks are added to QBLog as a whole, not to
 * one test, so a sink on local data has to be removed again.
 */
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <QDir>
#include <QFile>

#include <sstream>

#include "foundation/QBLog.h"
#include "foundation/QBLogFormatter.h"
#include "support/QBTestSupport.h"

namespace {

struct FormatCase {
    int flag;
    const char* expected;
};

TEST(QBLogFormatterTest, LinePerLevel) {
    // Only errors and warnings carry the file and function. A flag of 0 is expected to read like a
    // verbose message.
    const FormatCase cases[] = {
        {QBLogMessage::kError, "\u274C | QBIMClient.cpp | connect | refused"},
        {QBLogMessage::kWarning, "\u26A0\uFE0F | QBIMClient.cpp | connect | refused"},
        {QBLogMessage::kInfo, "I | refused"},
        {QBLogMessage::kDebug, "D | refused"},
        {QBLogMessage::kVerbose, "V | refused"},
        {0, "V | refused"},
    };
    QBLogFormatter formatter;
    for (const FormatCase& c : cases) {
        const QBLogMessage message{c.flag, QStringLiteral("QBIMClient.cpp"), QStringLiteral("connect"),
                                   QStringLiteral("refused")};
        EXPECT_EQ(formatter.formatLogMessage(message), QString::fromUtf8(c.expected)) << c.flag;
    }
}

TEST(QBLogTest, LoggerWritesFormattedLinesWithSourceAndFunction) {
    std::ostringstream stream;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream);
    sink->set_formatter(QBLog::makeFormatter());
    QBLog::addSink(sink);
    QB_LOG_WARN("db", "cannot open {}", QStringLiteral("qbaccount.db"));
    QB_LOG_INFO("db", "opened {}", 2);
    QB_LOG_VERBOSE("db", "detail");
    // The sink refers to the local stream, so it must be taken out before the stream is destroyed.
    // The line logged next shows that removal took effect.
    QBLog::removeSink(sink);
    QB_LOG_INFO("db", "not captured");

    // TEST puts its body into a method called TestBody, which is the function name the macro
    // records.
    const std::string expectedWarning =
        std::string("\u26A0\uFE0F | QBLogTest.cpp | ") + "TestBody" + " | cannot open qbaccount.db\n";
    EXPECT_EQ(stream.str(), expectedWarning + "I | opened 2\nV | detail\n");
}

TEST(QBLogTest, SetupWritesInfoAndAboveToTheDailyFile) {
    const QString dir = QBTest::makeTempDir(QStringLiteral("logs"));
    QBLog::setup(dir);
    QB_LOG_INFO("app", "file line");
    QB_LOG_DEBUG("app", "console only");
    // The file is read back while the logger is still alive, so buffered lines must be written out
    // first.
    QBLog::logger("app")->flush();
    const QStringList files = QDir(dir).entryList({QStringLiteral("quillbox*.log")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(QDir(dir).filePath(files.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("I | file line\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("console only")));
}

}  // namespace
