#pragma once

#include <QString>

// One log message as the formatter sees it. Flags: 1 error, 2 warning, 4 info, 8 debug,
// anything else verbose.
struct QBLogMessage {
    static constexpr int kError = 1;
    static constexpr int kWarning = 2;
    static constexpr int kInfo = 4;
    static constexpr int kDebug = 8;
    static constexpr int kVerbose = 16;

    int flag = kInfo;
    QString file;
    QString function;
    QString message;
};

// Turns a log message into one line: "mark | file | function | text" for errors and warnings,
// "mark | text" for the other levels. The outputs add time stamps of their own where they do.
class QBLogFormatter {
public:
    static QString levelMark(int flag);
    QString formatLogMessage(const QBLogMessage& message) const;
};
