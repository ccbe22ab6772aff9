/*
 * Builds the named loggers and the outputs they share. Each logger writes to a single distributing
 * sink, so an output added later also reaches loggers that already exist. That sink starts with
 * the console, and setup adds the system log and the daily file. Each output filters by its own
 * level, after the logger's level has let the message through.
 */
#include "foundation/QBLog.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/syslog_sink.h>
#include <syslog.h>

#include <QDir>

#include <atomic>
#include <mutex>

#include "foundation/QBLogFormatter.h"

namespace {

constexpr uint16_t kKeptLogFiles = 7;

// Levels without a case of their own, trace among them, become verbose.
int flagForLevel(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::critical:
        case spdlog::level::err:
            return QBLogMessage::kError;
        case spdlog::level::warn:
            return QBLogMessage::kWarning;
        case spdlog::level::info:
            return QBLogMessage::kInfo;
        case spdlog::level::debug:
            return QBLogMessage::kDebug;
        default:
            return QBLogMessage::kVerbose;
    }
}

QString baseName(const char* path) {
    if (!path) {
        return QString();
    }
    const QString full = QString::fromUtf8(path);
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name; "net/a.cpp" gives 3
    // and mid(4) leaves "a.cpp".
    return full.mid(full.lastIndexOf(u'/') + 1);
}

// Bridges spdlog to QBLogFormatter. It must add the newline itself, since spdlog leaves the line
// ending to the formatter.
class LineFormatter final : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        QBLogMessage message;
        message.flag = flagForLevel(msg.level);
        message.file = baseName(msg.source.filename);
        // Messages logged without the macros carry no source location, so both the file and the
        // function name can be null here.
        message.function = QString::fromUtf8(msg.source.funcname ? msg.source.funcname : "");
        message.message =
            QString::fromUtf8(msg.payload.data(), static_cast<qsizetype>(msg.payload.size()));
        const QByteArray line = m_formatter.formatLogMessage(message).toUtf8() + '\n';
        dest.append(line.constData(), line.constData() + line.size());
    }
    // spdlog clones a formatter to give each sink its own; this one has no settings to copy.
    std::unique_ptr<spdlog::formatter> clone() const override {
        return std::make_unique<LineFormatter>();
    }

private:
    QBLogFormatter m_formatter;
};

struct Outputs {
    // Guards only setUp; the distributing sink has its own lock for its list of sinks.
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> all = [] {
        auto dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
        auto console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
        console->set_level(spdlog::level::trace);
        console->set_formatter(std::make_unique<LineFormatter>());
        dist->add_sink(console);
        return dist;
    }();
    bool setUp = false;
    // The level given to loggers created from now on; atomic because logger() reads it without the
    // mutex.
    std::atomic<spdlog::level::level_enum> level{spdlog::level::trace};
};

Outputs& outputs() {
    static Outputs instance;
    return instance;
}

}  // namespace

namespace QBLog {

void setup(const QString& logDir) {
    Outputs& out = outputs();
    std::lock_guard lock(out.mutex);
    if (out.setUp) {
        return;
    }
    // Set before the outputs are made, so a log file that fails to open is not tried again by a
    // later call.
    out.setUp = true;

    // The last argument turns spdlog's formatting off: the system log gets the bare message text,
    // without mark, file or function.
    auto system = std::make_shared<spdlog::sinks::syslog_sink_mt>("quillbox", LOG_PID, LOG_USER,
                                                                  false);
    system->set_level(spdlog::level::warn);
    out.all->add_sink(system);

    if (!logDir.isEmpty() && QDir().mkpath(logDir)) {
        try {
            const std::string path = QDir(logDir).filePath(QStringLiteral("quillbox.log"))
                                         .toStdString();
            // Starts a new file at midnight (0, 0), appends to an existing one (false) and keeps
            // seven files. The constructor throws when the file cannot be opened.
            auto daily = std::make_shared<spdlog::sinks::daily_file_sink_mt>(
                path, 0, 0, false, kKeptLogFiles);
            daily->set_level(spdlog::level::info);
            daily->set_formatter(std::make_unique<LineFormatter>());
            out.all->add_sink(daily);
        } catch (const spdlog::spdlog_ex& error) {
            // Reaches the console and the system log, which are already attached. Calling logger()
            // under the lock is fine because it never takes out.mutex.
            logger("app")->error("cannot open the log file: {}", error.what());
        }
    }
}

void setLevel(spdlog::level::level_enum level) {
    outputs().level = level;
    // The stored level covers only loggers created later, so registered ones are changed here.
    spdlog::apply_all([level](const std::shared_ptr<spdlog::logger>& each) { each->set_level(level); });
}

void addSink(const std::shared_ptr<spdlog::sinks::sink>& sink) { outputs().all->add_sink(sink); }

void removeSink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    outputs().all->remove_sink(sink);
}

std::unique_ptr<spdlog::formatter> makeFormatter() { return std::make_unique<LineFormatter>(); }

std::shared_ptr<spdlog::logger> logger(std::string_view area) {
    const std::string name(area);
    if (auto existing = spdlog::get(name)) {
        return existing;
    }
    static std::mutex creation;
    std::lock_guard lock(creation);
    // Another thread may have registered the name between the first look and the lock, and
    // registering a name twice throws.
    if (auto existing = spdlog::get(name)) {
        return existing;
    }
    auto created = std::make_shared<spdlog::logger>(name, outputs().all);
    created->set_level(outputs().level.load());
    // Warnings and errors are flushed at once; lower levels may stay buffered until a later flush.
    created->flush_on(spdlog::level::warn);
    spdlog::register_logger(created);
    return created;
}

}  // namespace QBLog
