#pragma once

#include "features/orbell/display_model.h"
#include "features/orbell/pace_state.h"
#include "features/orbell/pace_state_file.h"
#include "features/orbell/recovery_record.h"
#include "powerscribe/local_epoch.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <variant>

namespace tessal::platform {
class Os;
}

namespace tessal::features {

// The counting and timing core of the reading-pace timer: the block clock, the
// cases against the even pace the target implies, the cues, the rollover to
// the next block and the state file. It knows a report only by its
// fingerprint under session_key(), which lives as long as the tracker.
//
// GUI thread only, no locks: the timer window ticks it every 250 ms, and the
// actions and PowerScribe events reach it on that thread. No operation
// throws; every change is saved at once (the tick on its own cadence).
class PaceTracker {
public:
    static constexpr std::size_t HISTORY_MAX = 256;
    static constexpr int SESSION_KEY_BYTES = 32;
    static constexpr int AUTOSAVE_SECONDS = 10;
    // Cases behind the even pace that still read "On pace".
    static constexpr double ON_PACE_SLACK = 0.25;
    // A block or pause start this far ahead of the clock means the clock was set back.
    static constexpr double CLOCK_SLACK_S = 5.0;
    // Block and pause times outside these bounds are damage, not a clock
    // change: before 2000-01-01, or more than a day after now.
    static constexpr double EARLIEST_TIME = 946684800.0;
    static constexpr double LATEST_AHEAD_S = 86400.0;

    using RandomSource = std::function<QByteArray(int count)>;
    // Epoch seconds, or a timestamp text (the log form or ISO, local time).
    using EventTime = std::variant<double, QString>;

    // Loads the state (a zero block start means a block starting now). The
    // path defaults to core::orbell_state_path, the random source of the
    // session key to core::random_bytes; `move_file` is the state file's way
    // of keeping a damaged file aside (a rename by default), `read_file` its way
    // of reading it.
    explicit PaceTracker(platform::Os& os, QString path = {}, RandomSource random = {},
                         PaceStateFile::MoveFile move_file = {}, PaceStateFile::ReadFile read_file = {});

    const PaceState& state() const { return state_; }
    const QString& path() const { return file_.path(); }
    // Drawn on first use: the secure random source's start-up costs memory
    // a pace timer that never sees a PowerScribe event does not need. A failed
    // draw throws and is tried again on the next call.
    const QByteArray& session_key() const;

    // The status line beside the AUTO badge; nothing or empty: MANUAL.
    void set_auto_status(std::optional<QString> status) { auto_status_ = std::move(status); }
    const std::optional<QString>& auto_status() const { return auto_status_; }

    // Rollover, autosave cadence, then display().
    DisplayModel tick();
    // The frame for this instant; may play the behind cue.
    DisplayModel display();

    void add_case();
    void remove_case();
    void toggle_pause();
    void reset_block();

    // Whole decimal numbers, blanks around them allowed; the error text when
    // either is unusable or out of range (nothing changes then), else both are
    // stored and the block is reset.
    std::optional<QString> apply_settings(const QString& target, const QString& minutes);
    std::optional<QString> apply_settings(long long target, long long minutes);

    struct Options {
        std::optional<bool> always_on_top{};
        std::optional<bool> sound{};
        std::optional<bool> auto_count{};
        std::optional<bool> mini_mode{};
    };
    void set_options(const Options& options);
    void set_position(long long x, long long y);

    // A PowerScribe class event: draft, final, discarded (or discard). True
    // when the kind is one of them, whether or not it changed anything.
    // `report_key` is the fingerprint of its accessions under session_key();
    // `origin` is "open", "new" or empty.
    bool on_ps_event(const QString& kind, const EventTime& ts, const std::optional<QByteArray>& report_key,
                     const QString& origin);

    void save();
    // Saves, and lets the background writer (if any) finish and end.
    void close();
    // From now on saves capture the state here and write it on a thread of
    // their own, in order, so a slow disk never holds the caller; the last
    // one still lands when the tracker goes. `write` is for tests.
    void save_in_background(PaceStateFile::WriteFile write = {}) { file_.save_in_background(std::move(write)); }

private:
    enum class Step { manual, draft, final, conversion, conversion_v2, discard };
    enum class Cue { add, deadline, behind };
    struct HistoryEntry {
        Step kind;
        std::optional<QByteArray> key;
        double time = 0.0;                     // manual, draft, final, conversion
        std::optional<ActionPayload> payload;  // conversion_v2, discard
    };

    double now() const;
    // A pause ahead of the clock moves back to `at` with its block start; a
    // block start (plus its paused total) still ahead restarts the block at
    // `at`, counts kept. True when it changed the state.
    bool follow_clock_back(double at);
    // The block starts again at `at`, counts kept.
    void restart_keeping_counts(double at);
    // At load: a pause without its time counts from `at`; times no running
    // clock could have written restart the block (logged).
    void repair_loaded_times(double at);
    // The state of a file that could be read only now: its block ended as a
    // tick at load would have ended it, this session's cases added, and what
    // the user changed meanwhile kept.
    void take_up(PaceState found);
    double elapsed(double at) const;
    double block_seconds() const;
    void roll_blocks(double at);
    void autosave_tick(double at);
    DisplayModel display_at(double at);
    void clear_counts();
    void resume(double at);
    void remember(HistoryEntry entry);
    void recount();
    void cue(Cue which);
    void count_draft(const QString& stamp, double at, const std::optional<QByteArray>& key);
    void count_final(const QString& stamp, double at, const std::optional<QByteArray>& key, const QString& origin);
    void discard(const std::optional<QByteArray>& key);
    void reopen_draft(const std::optional<QByteArray>& key, double drafted_at,
                      const std::optional<RecoveryRecord>& recovery);
    void drop_draft(const std::optional<QByteArray>& key);

    // What the user changed while the state file could not be read: the
    // take-up keeps it over the file's values.
    struct HeldChanges {
        bool block = false;  // a reset or new settings began the user's own block
        Options options;
        bool position = false;
    };

    platform::Os& os_;
    PaceStateFile file_;
    PaceState state_;
    RandomSource random_;
    mutable QByteArray session_key_;
    std::optional<QString> auto_status_;
    std::deque<HistoryEntry> history_;
    std::map<QByteArray, double> session_drafts_;
    std::map<QByteArray, RecoveryRecord> recovery_;
    long long behind_bucket_ = -1;
    int autosave_count_ = 0;
    long long last_whole_second_ = -1;
    HeldChanges held_;
    ps::LocalEpoch local_epoch_;
};

}  // namespace tessal::features
