#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace tessal::platform {
class Environment;
}

namespace tessal::core {
class Config;
}

namespace tessal::ps {

// When PowerScribe 360 loses its route to the server, the client stays up and
// keeps responding while saves, closes and opens hang without a word. Its error
// log is the one trace: an exception block for each failed call, about every 30 s.
inline constexpr char16_t ERROR_LOG[] = u"PS360Error.log";

inline constexpr std::array<std::u16string_view, 6> SERVER_ERROR_KINDS = {
    u"EndpointNotFoundException", u"ServerTooBusyException", u"CommunicationException",
    u"TimeoutException",          u"SocketException",        u"WebException",
};

inline constexpr double OFFLINE_WINDOW_S = 75.0;
inline constexpr qint64 ERROR_LOG_TAIL_BYTES = 96000;

// The newest server-communication error in the log's tail.
struct ServerError {
    double ts = 0.0;  // epoch seconds of its block header (local time)
    QString kind;     // one of SERVER_ERROR_KINDS
    friend bool operator==(const ServerError&, const ServerError&) = default;
};

// PS360Error.log one level above [PowerScribe] AppLogDir when that setting is not
// blank, else under Nuance\PowerScribe360\Logs in the local application data.
QString error_log_path(const platform::Environment& env, const QString& app_log_dir_setting);
QString error_log_path(const platform::Environment& env, const core::Config& settings);

// Only block header times and exception class names are read from the log.
std::optional<ServerError> last_server_error(const QString& path);

// "<class> <n>s ago" for a server error between 60 s in the future (a clock a
// little off) and OFFLINE_WINDOW_S old; nothing otherwise or without a log.
std::optional<QString> server_offline(const QString& error_log, double now);
// The same for the error log the settings point at.
std::optional<QString> server_offline(const platform::Environment& env, const core::Config& settings, double now);

}  // namespace tessal::ps
