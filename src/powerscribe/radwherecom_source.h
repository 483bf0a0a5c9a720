#pragma once

#include "powerscribe/local_epoch.h"
#include "powerscribe/log_names.h"
#include "powerscribe/log_tailer.h"
#include "powerscribe/loggable_word.h"
#include "powerscribe/source.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tessal::ps {

// The day log of PowerScribe's RadWhereCOM PACS connector: written by PowerScribe
// One, and by PowerScribe 360 where the PACS drives it. The only input with true
// microphone edges.
class RadWhereComSource final : public Source {
public:
    // Every sign logs a pending close about a second before its final one.
    static constexpr double PENDING_HOLD_S = 3.0;
    // The connector's close statuses (compared in lower case); others mean "unknown".
    static constexpr std::array<std::string_view, 4> STATUS = {"draft", "final", "discarded", "pending"};

    struct Options {
        std::int64_t seed_size = LogTailer::DEFAULT_SEED_SIZE;
    };

    RadWhereComSource(QString folder, Product product, const platform::Clock& clock, Options options);
    RadWhereComSource(QString folder, Product product, const platform::Clock& clock);

    std::vector<PSEvent> seed() override;
    std::vector<PSEvent> poll() override;
    QString describe() const override;

    // Handles one line (bytes, no terminator) read from `file`, whose name gives the
    // date of PowerScribe 360's time-only lines.
    void handle_line(std::string_view line, QStringView file, std::vector<PSEvent>& out);

    // A pending close held back is read but not yet told: until it is, the
    // state cannot say whether the report is still open.
    bool behind() const override { return tailer_.behind() || !held_.empty(); }

    const LogTailer& tailer() const { return tailer_; }

private:
    struct Held {
        QStringList key;
        double log_time;
        double mono_time;
        PSEvent event;
    };

    double line_time(std::string_view line, QStringView file);
    void closed_line(std::string_view rest, double t, std::vector<PSEvent>& out);
    void release(std::optional<double> line_time, bool forced, std::vector<PSEvent>& out);
    void announce_unknown(std::string_view status);
    void announce();
    // `value`, a piece of the line `line` (or of its end), is not maybe cut short.
    bool whole(std::string_view line, std::string_view value) const;

    LogTailer tailer_;
    LocalEpoch epoch_;
    DayLogDate day_dates_;
    QStringList current_;
    bool logged_in_ = false;
    bool report_open_ = false;  // an open line came after the last close line
    std::vector<Held> held_;
    WordsLogged unknown_statuses_;
    std::optional<QString> announced_;
    bool line_cut_ = false;  // the line being handled may be cut short (TailedLine::cut)
};

}  // namespace tessal::ps
