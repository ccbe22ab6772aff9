/*
 * Runs the crash reporter in a forked child that dies of a real signal, while the parent waits for
 * that death and then reads the report from a temporary folder. The file's name and text are
 * checked against the child's process id and signal. A second test covers an install that has to
 * fail and explain itself.
 */
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

#include "support/QBTestSupport.h"
#include "ui/shell/QBCrashReporter.h"

namespace {

struct CrashCase {
    int signalNumber;
    const char* name;
};

// A child installs the reporter and dies of the signal; the parent reads the report.
TEST(QBCrashReporterTest, childDyingOfSignalLeavesReportWithSignalAndFrames) {
    const CrashCase cases[] = {{SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGFPE, "SIGFPE"}};
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QBTest::makeTempDir(QStringLiteral("crash"));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The exit codes tell a failed install (3) from a signal that did not kill the child
            // (4). _exit skips the exit handlers and stream buffers copied from the parent, so the
            // child cannot run or flush them a second time.
            if (!QBCrashReporter::install(folder)) {
                ::_exit(3);
            }
            ::raise(c.signalNumber);
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // True only if the signal itself ended the child. Otherwise the raw wait status is
        // printed, on Linux the exit code shifted left by eight: 768 for exit code 3, 1024 for 4.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signalNumber);

        const QStringList reports = QDir(folder).entryList(
            {QBCrashReporter::kFilePrefix + QStringLiteral("*") + QBCrashReporter::kFileSuffix},
            QDir::Files);
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports.first().contains(QString::number(child)));
        QFile file(QDir(folder).filePath(reports.first()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.contains(
            QStringLiteral("signal: %1 (%2)").arg(c.signalNumber).arg(QLatin1String(c.name))))
            << text.toStdString();
        // The text from the heading on splits into the heading and its frames, and mid(1) drops
        // the heading. Every non-empty line after it must therefore be a frame with an address, up
        // to the end of the report.
        const qsizetype backtraceAt = text.indexOf(QStringLiteral("backtrace:\n"));
        ASSERT_GE(backtraceAt, 0);
        const QStringList frames =
            text.mid(backtraceAt).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
        EXPECT_GE(frames.size(), 3) << text.toStdString();
        for (const QString& frame : frames) {
            EXPECT_TRUE(frame.contains(QStringLiteral("[0x"))) << frame.toStdString();
        }
    }
}

TEST(QBCrashReporterTest, folderThatCannotBeMadeIsAnError) {
    const QString folder = QBTest::makeTempDir(QStringLiteral("crash-file"));
    // A plain file in the place of a parent folder makes creation fail for any user, root
    // included, which a permission bit would not.
    QFile blocker(folder + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_FALSE(QBCrashReporter::install(folder + QStringLiteral("/blocker/logs"), &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
