#pragma once

#include <spdlog/spdlog.h>

#include <QString>

#include <memory>
#include <string_view>

// Named loggers per area ("db", "net", "mqtt", "im", "ui", "app"), all writing to the same
// outputs: the console (every level), the system log (errors and warnings) and a daily log
// file (errors, warnings and info; seven files kept). Never log passwords, tokens, signed
// URLs or request bodies.
namespace QBLog {

// Adds the system log and the daily file in logDir to the outputs; safe to call once.
// Before it runs, messages go to the console only.
void setup(const QString& logDir);

// Adds or removes an extra output (tests use one to read lines back).
void addSink(const std::shared_ptr<spdlog::sinks::sink>& sink);
void removeSink(const std::shared_ptr<spdlog::sinks::sink>& sink);

// A formatter that writes lines in the project's format (see QBLogFormatter).
std::unique_ptr<spdlog::formatter> makeFormatter();

std::shared_ptr<spdlog::logger> logger(std::string_view area);

// The lowest level every logger passes on (benchmarks quiet the info lines).
void setLevel(spdlog::level::level_enum level);

}  // namespace QBLog

#define QB_LOG_ERROR(area, ...) SPDLOG_LOGGER_ERROR(::QBLog::logger(area), __VA_ARGS__)
#define QB_LOG_WARN(area, ...) SPDLOG_LOGGER_WARN(::QBLog::logger(area), __VA_ARGS__)
#define QB_LOG_INFO(area, ...) SPDLOG_LOGGER_INFO(::QBLog::logger(area), __VA_ARGS__)
#define QB_LOG_DEBUG(area, ...) SPDLOG_LOGGER_DEBUG(::QBLog::logger(area), __VA_ARGS__)
#define QB_LOG_VERBOSE(area, ...) SPDLOG_LOGGER_TRACE(::QBLog::logger(area), __VA_ARGS__)

// Lets QString values be logged with {} placeholders.
template <>
struct fmt::formatter<QString> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const QString& text, FormatContext& ctx) const {
        const QByteArray utf8 = text.toUtf8();
        return fmt::formatter<std::string_view>::format(
            std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), ctx);
    }
};
