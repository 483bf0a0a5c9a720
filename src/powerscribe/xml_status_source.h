#pragma once

#include "powerscribe/file_stamp.h"
#include "powerscribe/local_epoch.h"
#include "powerscribe/log_tailer.h"
#include "powerscribe/loggable_word.h"
#include "powerscribe/source.h"
#include "powerscribe/status_file.h"

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace tessal::ps {

// PowerScribe 360's XML PACS integration: the status file it rewrites on every
// close (the only close input that always carries the accessions) and its day log,
// which tells when the integration shut down.
class XmlStatusSource final : public Source {
public:
    // PowerScribe writes the file about three times within 100 ms for one close.
    static constexpr double DEDUPE_S = 2.0;
    static constexpr double SHUTDOWN_REPEAT_S = 5.0;
    static constexpr std::int64_t DAY_LOG_SEED_SIZE = 64000;

    // Status word to meaning; any other word means "unknown". "opened" is an open
    // (PowerScribe does not write it in practice).
    static constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 4> WORDS = {{
        {u"signed", u"final"},
        {u"dictated", u"draft"},
        {u"deleted", u"discarded"},
        {u"opened", u"opened"},
    }};

    XmlStatusSource(QString status_path, std::optional<QString> day_log_folder, const platform::Clock& clock);

    std::vector<PSEvent> seed() override;
    std::vector<PSEvent> poll() override;
    QString describe() const override;
    bool behind() const override { return day_log_ && day_log_->behind(); }

    // One line of the integration's day log; `file` names the day.
    void handle_day_line(std::string_view line, QStringView file, std::vector<PSEvent>& out);

private:
    std::optional<StatusRecord> read(std::vector<PSEvent>& out);
    void announce_unknown(const QString& word);

    FileStamp stamp_;
    std::unique_ptr<LogTailer> day_log_;
    LocalEpoch epoch_;
    DayLogDate day_dates_;
    std::optional<StatusRecord> last_;
    double last_seen_ = 0.0;
    WordsLogged unknown_words_;
    bool missing_reported_ = false;
    bool malformed_reported_ = false;  // in the current spell of reads that were not well-formed XML
    std::optional<double> last_shutdown_;
};

}  // namespace tessal::ps
