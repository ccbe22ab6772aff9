/*
 * Sets up signal handlers that write a short text report just before the process dies. install()
 * does the work that needs Qt or may allocate: it makes the folder, stores its path in a static
 * buffer, warms up backtrace() and registers handleSignal(). When a signal arrives, handleSignal()
 * builds the file name from that buffer, passes the open descriptor to writeReport() and raises
 * the signal again. The local helpers work on fixed buffers, and code that runs inside the handler
 * must stay with them and avoid QString and the heap.
 */
#include "ui/shell/QBCrashReporter.h"

#include <QDir>
#include <QFile>

#include <array>
#include <csignal>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

namespace {

constexpr std::array kSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
// The handler must run even when the stack overflowed.
constexpr size_t kAlternateStackSize = 64 * 1024;

// Everything the handler reads is prepared here beforehand: no allocation in the handler.
char g_directory[PATH_MAX];
char g_alternateStack[kAlternateStackSize];

// Returns string literals because strsignal() is not async-signal-safe.
const char* signalName(int signalNumber) {
    switch (signalNumber) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGABRT:
            return "SIGABRT";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        default:
            return "signal";
    }
}

void writeText(int fd, const char* text) {
    size_t left = std::strlen(text);
    // write() may take fewer bytes than asked, so the loop goes on from the first unwritten one.
    // An error or a zero result drops the rest, which keeps a dying process from looping here.
    while (left > 0) {
        const ssize_t written = ::write(fd, text, left);
        if (written <= 0) {
            return;
        }
        text += written;
        left -= static_cast<size_t>(written);
    }
}

// Decimal digits of a non-negative number into buffer (at least 24 bytes); returns buffer.
char* formatNumber(long long value, char* buffer) {
    // Digits come out lowest first and are reversed below: 1203 is collected as 3, 0, 2, 1. The
    // do-while makes zero print as "0", and the limit of 23 leaves a byte for the terminator.
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 23);
    for (int i = 0; i < count; ++i) {
        buffer[i] = digits[count - 1 - i];
    }
    buffer[count] = '\0';
    return buffer;
}

void appendText(char* path, size_t capacity, const char* text) {
    const size_t used = std::strlen(path);
    const size_t length = std::strlen(text);
    // Appends the whole text or nothing; the extra 1 is the terminating null, so path stays a
    // valid string either way.
    if (used + length + 1 <= capacity) {
        std::memcpy(path + used, text, length + 1);
    }
}

void handleSignal(int signalNumber, siginfo_t*, void*) {
    char number[24];
    // The 64 extra bytes hold the file name: "/crash-" (7), two numbers of at most 23 digits, "-"
    // (1), ".txt" (4) and the null make 59. A longer name pattern needs more room.
    char path[PATH_MAX + 64];
    path[0] = '\0';
    appendText(path, sizeof(path), g_directory);
    appendText(path, sizeof(path), "/crash-");
    appendText(path, sizeof(path),
               formatNumber(static_cast<long long>(std::time(nullptr)), number));
    appendText(path, sizeof(path), "-");
    appendText(path, sizeof(path), formatNumber(static_cast<long long>(::getpid()), number));
    appendText(path, sizeof(path), ".txt");
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // If the file cannot be created the report is skipped, but the signal is still raised below.
    if (fd >= 0) {
        QBCrashReporter::writeReport(fd, signalNumber);
        ::close(fd);
        writeText(STDERR_FILENO, "Quillbox crashed; report written to ");
        writeText(STDERR_FILENO, path);
        writeText(STDERR_FILENO, "\n");
    }
    // The handler was reset on entry: the signal, pending until we return, now ends the
    // process with its default action (a fault re-raises by itself, raise() covers the rest).
    ::raise(signalNumber);
}

}  // namespace

void QBCrashReporter::writeReport(int fd, int signalNumber) {
    char number[24];
    writeText(fd, "Quillbox crash report\nsignal: ");
    writeText(fd, formatNumber(signalNumber, number));
    writeText(fd, " (");
    writeText(fd, signalName(signalNumber));
    writeText(fd, ")\npid: ");
    writeText(fd, formatNumber(static_cast<long long>(::getpid()), number));
    writeText(fd, "\ntime: ");
    writeText(fd, formatNumber(static_cast<long long>(std::time(nullptr)), number));
    writeText(fd, "\nbacktrace:\n");
    void* frames[kMaxFrames];
    // The trace starts with the reporter's own calls; the code that failed comes after them.
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
}

bool QBCrashReporter::install(const QString& directory, QString* error) {
    if (!QDir().mkpath(directory)) {
        if (error) {
            *error = QStringLiteral("cannot create the crash report folder %1").arg(directory);
        }
        return false;
    }
    // The path is made absolute so that a later change of working directory does not move the
    // reports, and encoded here because the handler needs plain bytes.
    const QByteArray encoded = QFile::encodeName(QDir(directory).absolutePath());
    // Equality is refused too, since the copy below adds a terminating null.
    if (encoded.size() >= static_cast<qsizetype>(sizeof(g_directory))) {
        if (error) {
            *error = QStringLiteral("crash report folder path too long");
        }
        return false;
    }
    std::memcpy(g_directory, encoded.constData(), static_cast<size_t>(encoded.size()) + 1);

    // backtrace() loads its unwinder on first use, which is not safe inside a handler.
    void* warmUp[1];
    ::backtrace(warmUp, 1);

    stack_t alternate{};
    alternate.ss_sp = g_alternateStack;
    alternate.ss_size = sizeof(g_alternateStack);
    ::sigaltstack(&alternate, nullptr);

    struct sigaction action {};
    action.sa_sigaction = handleSignal;
    // SA_ONSTACK runs the handler on the stack registered above. SA_RESETHAND restores the default
    // action on entry, so the same fault inside the handler ends the process and does not start
    // the handler again.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
    return true;
}
