/*
 * Turns a log message into a line of text whose layout depends on its severity.
 */
#include "foundation/QBLogFormatter.h"

QString QBLogFormatter::levelMark(int flag) {
    switch (flag) {
        case QBLogMessage::kError:
            return QStringLiteral("\u274C");
        case QBLogMessage::kWarning:
            return QStringLiteral("\u26A0\uFE0F");
        case QBLogMessage::kInfo:
            return QStringLiteral("I");
        case QBLogMessage::kDebug:
            return QStringLiteral("D");
        default:
            return QStringLiteral("V");
    }
}

QString QBLogFormatter::formatLogMessage(const QBLogMessage& message) const {
    const QString mark = levelMark(message.flag);
    if (message.flag & (QBLogMessage::kError | QBLogMessage::kWarning)) {
        // The multi-argument arg() fills all places in one pass, so a "%1" inside the message text
        // stays as written. An info message "ready" takes the short form below: "I | ready".
        return QStringLiteral("%1 | %2 | %3 | %4")
            .arg(mark, message.file, message.function, message.message);
    }
    return QStringLiteral("%1 | %2").arg(mark, message.message);
}
