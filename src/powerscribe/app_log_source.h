#pragma once

#include "powerscribe/local_epoch.h"
#include "powerscribe/log_tailer.h"
#include "powerscribe/source.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace tessal::ps {

// PowerScribe 360's running App log: study requests, editor opens and closes, the
// report-server calls that tell how a report was closed, logins, logouts and
// speech activity. Only a few fixed line shapes are matched, and nothing of any
// line is ever written anywhere (one logger it reads also carries report text).
class AppLogSource final : public Source {
public:
    // How far apart a close line and its report-server call may lie to be paired.
    static constexpr double ASSOC_S = 1.5;

    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> RAS_CLOSE = {{
        {"ReportAuthoring.SaveReport", "draft"},
        {"ReportAuthoring.DraftReport", "draft"},
        {"ReportAuthoring.SignReport", "final"},
        {"ReportManagement.DeleteReport", "discarded"},
        {"ReportAuthoring.CloseReport", "unchanged"},
    }};

    static constexpr std::array<std::string_view, 5> LOGGERS = {
        "IRadWhere", "CursorMoves", "ReportWorkflow", "FieldNavigation", "Commissure.RASXmlLogging",
    };

    struct Options {
        std::int64_t seed_size = LogTailer::DEFAULT_SEED_SIZE;
        // Whether PowerScribe 360 runs; empty means always. A failing test counts as running.
        std::function<bool()> ps360_running;
    };

    AppLogSource(QString folder, const platform::Clock& clock, Options options);
    AppLogSource(QString folder, const platform::Clock& clock);

    std::vector<PSEvent> seed() override;
    std::vector<PSEvent> poll() override;
    QString describe() const override;

    // Handles one log line (bytes, no terminator) as seed and poll do.
    void handle_line(std::string_view line, std::vector<PSEvent>& out);

    bool behind() const override { return tailer_.behind(); }

    const LogTailer& tailer() const { return tailer_; }

private:
    struct PendingClose {
        double log_time;
        double mono_time;
        QStringList accessions;
    };
    struct PendingStatus {
        QString status;
        double log_time;
        double mono_time;
    };

    void handle_iradwhere(std::string_view message, double t, std::vector<PSEvent>& out);
    void handle_report_server(std::string_view message, double t, std::vector<PSEvent>& out);
    void close_line(double t, std::vector<PSEvent>& out);
    void pair_close(const QStringList& accessions, double t, std::vector<PSEvent>& out);
    void pair_status(const QString& status, double t, std::vector<PSEvent>& out);
    void expire(std::optional<double> line_time, bool forced, std::vector<PSEvent>& out);
    void expire_close(std::vector<PSEvent>& out);
    void expire_status(std::vector<PSEvent>& out);
    void add_class_event(EventKind kind, const QStringList& accessions, const QString& status, double t,
                         std::vector<PSEvent>& out);
    void emit_close(const QStringList& accessions, const QString& status, double t, std::vector<PSEvent>& out);
    void dictation(double t, std::vector<PSEvent>& out);
    void log_out(double t, std::vector<PSEvent>& out);
    void session_ended(std::vector<PSEvent>& out);
    void note_post_login(double t);
    bool ps360_running() const;
    void announce();

    LogTailer tailer_;
    LocalEpoch epoch_;
    std::function<bool()> ps360_running_;

    QStringList current_;
    QStringList requested_;
    QStringList last_closed_;
    bool report_open_ = false;
    bool close_suppressed_ = false;
    bool addendum_ = false;
    QString origin_;
    bool logged_in_ = false;
    std::optional<double> last_dictating_;
    std::optional<double> last_get_report_;
    std::optional<double> last_accepted_close_;
    std::optional<double> first_activity_;
    std::optional<double> post_login_;
    std::optional<PendingClose> pending_close_;
    std::optional<PendingStatus> pending_status_;
    std::optional<QString> announced_;
    std::optional<QString> reading_;   // the file of the line being handled
    bool line_cut_ = false;            // it may be cut short (TailedLine::cut)
    std::optional<QString> open_in_;   // the file that told of the open report's open
};

}  // namespace tessal::ps
