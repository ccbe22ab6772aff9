#pragma once

#include <QString>

// Writes a crash report when the process dies of a fatal signal (SIGSEGV, SIGABRT, SIGBUS,
// SIGFPE, SIGILL): a file "crash-<seconds since 1970>-<pid>.txt" in the log folder with the
// signal and the stack frames. The report stays on the machine; nothing is sent anywhere.
// After writing, the signal's default action runs, so the process still ends as it would have.
class QBCrashReporter {
public:
    static inline const QString kFilePrefix = QStringLiteral("crash-");
    static inline const QString kFileSuffix = QStringLiteral(".txt");
    static constexpr int kMaxFrames = 64;

    // Installs the handlers for the whole process, writing into directory (created when
    // missing). False (error set) when the folder cannot be made or the path is too long.
    // A second call moves later reports to the new folder.
    static bool install(const QString& directory, QString* error = nullptr);

    // The report itself, to an open file descriptor; async-signal-safe.
    static void writeReport(int fd, int signalNumber);
};
