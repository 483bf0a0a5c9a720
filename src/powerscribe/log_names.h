#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessal::ps {

// Shell-style name pattern with * and ?, compared without regard to ASCII case on
// every platform (PowerScribe's file names vary in case between versions).
bool name_matches(QStringView pattern, QStringView name);

// The last component of a path written with / or \.
QStringView file_name_of(QStringView path);

// Keys that order the files of one log family; greater is newer. Never the lexical
// order of names: App log names put the month first.
using LogKey = std::int64_t;

// PS360 then APP, PERF or RAS, twelve digits MMDDYYhhmmss, a workstation name,
// .log: the (year, month, day, hour, minute, second) tuple packed as the decimal
// YYYYMMDDhhmmss (so it orders like the tuple), the year being 2000 + YY.
std::optional<LogKey> app_log_key(QStringView path);

// How far past the clock a log's name may lie: PowerScribe names a log when it
// starts it, so only a clock set back since (by a few seconds of time
// service) leaves a name ahead of it.
inline constexpr double NAME_AHEAD_S = 300.0;

// The greatest App log key a file may carry at wall time `epoch_seconds`:
// NAME_AHEAD_S past the local time then. A name beyond it was written while
// the clock ran ahead, and would outrank every log written after the clock
// was set right.
LogKey app_log_key_limit(double epoch_seconds);

// RadWhereCOM_, RadWhereAx_ or PowerScribeXML_ then YYYYMMDD and .log: YYYYMMDD.
std::optional<LogKey> day_log_key(QStringView path);
// The same limit for the day logs: the local date NAME_AHEAD_S past `epoch_seconds`.
LogKey day_log_key_limit(double epoch_seconds);
// "YYYY-MM-DD" from the same names (their lines carry only the time of day).
std::optional<QString> day_log_date(QStringView path);

// day_log_date as bytes for the line parsers, remembered for the last file asked
// about (a poll's lines mostly come from one file).
class DayLogDate {
public:
    std::optional<std::string_view> of(QStringView path);

private:
    QString path_;
    std::optional<std::string> date_;
    bool known_ = false;
};

}  // namespace tessal::ps
