#include "features/orbell/pace_tracker.h"

#include "core/crypto.h"
#include "core/log.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "features/orbell/pace_stamp.h"
#include "platform/clock.h"
#include "platform/os.h"
#include "platform/system.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

namespace tessal::features {

namespace {

using Int = std::int64_t;

const QString SETTINGS_ERROR = QStringLiteral("Cases must be 1\u2013999 and minutes must be 1\u2013240.");

void increment(Int& n) {
    if (n < std::numeric_limits<Int>::max()) {
        ++n;
    }
}

void decrement(Int& n) {
    n = std::max<Int>(0, n - 1);
}

// Minutes and seconds, two digits each at least ("240:00", "05:07").
QString minutes_seconds(long long seconds) {
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QChar(u'0')).arg(seconds % 60, 2, 10, QChar(u'0'));
}

// Whole seconds left, a started second counting whole.
long long seconds_until(double span) {
    return span > 0 ? static_cast<long long>(std::ceil(span)) : 0;
}

enum class Roll { none, overtime, ended_late, rolled };

double elapsed_of(const PaceState& s, double at) {
    const double end = s.paused ? s.paused_at : at;
    return std::max(0.0, end - s.block_started_at - s.total_paused_seconds);
}

void clear_block_counts(PaceState& s) {
    s.completed = 0;
    s.draft_count = 0;
    s.final_count = 0;
    s.manual_count = 0;
    s.unresolved_draft_count = 0;
}

// The block's end at `at`, on the state alone: no cue, no save.
Roll roll_state(PaceState& s, double at) {
    const double length = s.minutes * 60.0;
    const double el = elapsed_of(s, at);
    if (el < length) {
        return Roll::none;
    }
    const bool short_of_target = s.completed < s.target;
    if (short_of_target && (s.overtime || s.completed > 0)) {
        // The block stays open in overtime so the clock shows how long it took.
        const bool entered = !s.overtime;
        s.overtime = true;
        return entered ? Roll::overtime : Roll::none;
    }
    const double restart = s.paused ? s.paused_at : at;
    const bool ended_late = s.overtime;
    if (ended_late) {
        // The target was reached after the time: the block ends here, not met.
        increment(s.blocks_total);
        s.overtime = false;
        s.block_started_at = restart;
    } else {
        // Met, or idle: every whole block that passed counts once, and the
        // next block keeps the grid's phase.
        const double blocks = std::isfinite(el) ? std::floor(el / length) : 1.0;
        const Int passed = static_cast<Int>(std::clamp(blocks, 1.0, 1e15));
        const double overflow = std::isfinite(el) ? el - static_cast<double>(passed) * length : 0.0;
        const Int room = std::numeric_limits<Int>::max() - s.blocks_total;
        s.blocks_total += std::min(passed, room);
        if (!short_of_target) {
            increment(s.blocks_met);
        }
        s.block_started_at = restart - std::max(0.0, overflow);
    }
    s.total_paused_seconds = 0.0;
    clear_block_counts(s);
    return ended_late ? Roll::ended_late : Roll::rolled;
}

}  // namespace

PaceTracker::PaceTracker(platform::Os& os, QString path, RandomSource random, PaceStateFile::MoveFile move_file,
                         PaceStateFile::ReadFile read_file)
    : os_(os),
      file_(path.isEmpty() ? core::orbell_state_path(os.environment()) : std::move(path), os.clock(),
            std::move(move_file), std::move(read_file)),
      random_(std::move(random)) {
    state_ = file_.load();
    if (state_.block_started_at == 0.0) {
        state_.block_started_at = now();
    }
    repair_loaded_times(now());
    (void)follow_clock_back(now());  // saved with the next save
}

const QByteArray& PaceTracker::session_key() const {
    if (session_key_.isEmpty()) {
        session_key_ = random_ ? random_(SESSION_KEY_BYTES) : core::random_bytes(SESSION_KEY_BYTES);
    }
    return session_key_;
}

double PaceTracker::now() const {
    return std::chrono::duration<double>(os_.clock().wall().time_since_epoch()).count();
}

double PaceTracker::block_seconds() const {
    return state_.minutes * 60.0;
}

double PaceTracker::elapsed(double at) const {
    return elapsed_of(state_, at);
}

bool PaceTracker::follow_clock_back(double at) {
    const bool pause_ahead = state_.paused && state_.paused_at > at + CLOCK_SLACK_S;
    if (pause_ahead) {
        // Set back during a pause: the block keeps the time it had run.
        state_.block_started_at -= state_.paused_at - at;
        state_.paused_at = at;
    }
    // The paused total counts too: a jump forward held in a pause, then
    // corrected, would hold elapsed at 0 for as long as the jump.
    if (state_.block_started_at + state_.total_paused_seconds > at + CLOCK_SLACK_S) {
        // The clock was set back: the block would show a frozen full time for
        // as long as the clock lags, so it starts again now with its cases.
        restart_keeping_counts(at);
        return true;
    }
    return pause_ahead;
}

void PaceTracker::restart_keeping_counts(double at) {
    state_.block_started_at = at;
    state_.total_paused_seconds = 0.0;
    if (state_.paused) {
        state_.paused_at = at;
    }
    state_.overtime = false;
    behind_bucket_ = -1;
    last_whole_second_ = -1;
}

void PaceTracker::repair_loaded_times(double at) {
    if (state_.paused && state_.paused_at == 0.0) {
        state_.paused_at = at;  // when the pause began is lost: it counts from now
    }
    const auto plausible = [at](double t) { return t >= EARLIEST_TIME && t <= at + LATEST_AHEAD_S; };
    const bool damaged = !plausible(state_.block_started_at) || (state_.paused && !plausible(state_.paused_at)) ||
                         !(state_.total_paused_seconds >= 0.0);
    if (!damaged) {
        return;
    }
    // Such a block would roll (or freeze) on every tick.
    core::log(QStringLiteral("orbell"),
              QStringLiteral("pace state file holds implausible block times; the block starts again, counts kept"));
    restart_keeping_counts(at);
}

void PaceTracker::take_up(PaceState found) {
    const double at = now();
    PaceState mine = std::exchange(state_, std::move(found));
    if (state_.block_started_at == 0.0) {
        state_.block_started_at = mine.block_started_at;
    }
    repair_loaded_times(at);
    (void)follow_clock_back(at);
    // The file's block may have ended hours ago: its blocks count as they
    // would have, and only then do this session's cases go in.
    (void)roll_state(state_, at);
    if (held_.block) {
        // A reset or new settings meanwhile began the block the user sees.
        state_.target = mine.target;
        state_.minutes = mine.minutes;
        state_.block_started_at = mine.block_started_at;
        state_.paused = mine.paused;
        state_.paused_at = mine.paused_at;
        state_.total_paused_seconds = mine.total_paused_seconds;
        state_.overtime = mine.overtime;
        clear_block_counts(state_);
    } else if (mine.paused && !state_.paused) {
        // The timer stays as the user left it.
        state_.paused = true;
        state_.paused_at = std::max(mine.paused_at, state_.block_started_at);
    } else if (!mine.paused && state_.paused) {
        resume(at);
    }
    state_.draft_count = sum_saturated(state_.draft_count, mine.draft_count);
    state_.final_count = sum_saturated(state_.final_count, mine.final_count);
    state_.manual_count = sum_saturated(state_.manual_count, mine.manual_count);
    state_.unresolved_draft_count = sum_saturated(state_.unresolved_draft_count, mine.unresolved_draft_count);
    recount();
    // The session's cases now count in this block, though the file's grid may
    // start it after some of them: a draft of them converts when signed, and
    // an undo gives back one that still does.
    const double start = state_.block_started_at;
    for (auto& [key, drafted_at] : session_drafts_) {
        drafted_at = std::max(drafted_at, start);
    }
    for (HistoryEntry& entry : history_) {
        entry.time = std::max(entry.time, start);
        if (entry.payload) {
            entry.payload->drafted_at = std::max(entry.payload->drafted_at, start);
        }
    }
    // The file's rollover counted the hold's blocks; the ones met are this session's news.
    state_.blocks_met = std::min(sum_saturated(state_.blocks_met, mine.blocks_met), state_.blocks_total);
    const Options& changed = held_.options;  // set where the user chose
    state_.always_on_top = changed.always_on_top ? mine.always_on_top : state_.always_on_top;
    state_.sound = changed.sound ? mine.sound : state_.sound;
    state_.auto_count_enabled = changed.auto_count ? mine.auto_count_enabled : state_.auto_count_enabled;
    state_.mini_mode = changed.mini_mode ? mine.mini_mode : state_.mini_mode;
    if (held_.position) {
        state_.x = mine.x;
        state_.y = mine.y;
    }
    // The duplicate filters hold this session's last events, when it saw any.
    if (!mine.last_draft_event_at.isEmpty()) {
        state_.last_draft_event_at = mine.last_draft_event_at;
    }
    if (!mine.last_final_event_at.isEmpty()) {
        state_.last_final_event_at = mine.last_final_event_at;
    }
    behind_bucket_ = -1;
    last_whole_second_ = -1;
    held_ = {};
}

DisplayModel PaceTracker::tick() {
    const double at = now();
    if (follow_clock_back(at)) {
        save();
    }
    try {
        roll_blocks(at);
    } catch (...) {
        // A failing rollover waits for the next tick; the frame still paints.
    }
    autosave_tick(at);
    return display_at(at);
}

DisplayModel PaceTracker::display() {
    return display_at(now());
}

void PaceTracker::roll_blocks(double at) {
    const Roll roll = roll_state(state_, at);
    if (roll == Roll::none) {
        return;
    }
    if (roll != Roll::overtime) {
        clear_counts();
        behind_bucket_ = -1;
    }
    if (roll != Roll::ended_late) {
        cue(Cue::deadline);
    }
    save();
}

void PaceTracker::autosave_tick(double at) {
    const double el = elapsed(at);
    const long long second = std::isfinite(el) ? static_cast<long long>(std::min(el, 1e15)) : 0;
    if (second == last_whole_second_) {
        return;
    }
    last_whole_second_ = second;
    if (++autosave_count_ >= AUTOSAVE_SECONDS) {
        autosave_count_ = 0;
        save();
    }
}

DisplayModel PaceTracker::display_at(double at) {
    DisplayModel m;
    const double length = block_seconds();
    const double raw = elapsed(at);
    const double el = std::min(raw, length);
    const Int target = state_.target;
    const Int done = state_.completed;
    const double expected = el / length * static_cast<double>(target);
    const bool over = state_.overtime && done < target;

    if (over) {
        const double beyond = std::isfinite(raw) ? std::clamp(raw - length, 0.0, 1e15) : 0.0;
        m.time_label = u'+' + minutes_seconds(static_cast<long long>(beyond));
    } else {
        m.time_label = minutes_seconds(seconds_until(length - el));
    }

    if (state_.paused) {
        m.color_key = QStringLiteral("muted");
        m.pace_text = QStringLiteral("Paused");
        m.due_label = QStringLiteral("Timer stopped");
    } else if (over) {
        const Int left = target - done;
        m.color_key = QStringLiteral("red");
        m.pace_text = QStringLiteral("%1 %2 to finish").arg(left).arg(left == 1 ? u"case" : u"cases");
        m.due_label = QStringLiteral("Over time");
    } else if (done >= target) {
        m.color_key = QStringLiteral("green");
        m.pace_text = QStringLiteral("Target complete");
        m.due_label = QStringLiteral("Block secured");
    } else {
        // One reckoning for both lines: the next case falls due the moment
        // the pace line stops reading "On pace", so the due line never counts
        // down beside a case already called due, and "behind" counts the
        // whole cases behind the even pace, as the behind cue does.
        const double gap = static_cast<double>(done) - expected;
        const double due_at =
            std::min((static_cast<double>(done) + ON_PACE_SLACK) * length / static_cast<double>(target), length);
        const auto behind = static_cast<long long>(std::max(0.0, std::floor(expected - static_cast<double>(done))));
        if (gap >= -ON_PACE_SLACK) {
            m.color_key = QStringLiteral("green");
            m.pace_text = QStringLiteral("On pace");
            m.due_label = QStringLiteral("Next due in ") + minutes_seconds(seconds_until(due_at - el));
        } else {
            m.due_label = QStringLiteral("Log a case now");
            if (gap >= -1.0) {
                m.color_key = QStringLiteral("amber");
                m.pace_text = QStringLiteral("1 case due");
            } else {
                m.color_key = QStringLiteral("red");
                m.pace_text = QStringLiteral("%1 %2 behind").arg(behind).arg(behind == 1 ? u"case" : u"cases");
                // One cue per further whole case behind; catching up never lowers it.
                if (behind > behind_bucket_) {
                    behind_bucket_ = behind;
                    cue(Cue::behind);
                }
            }
        }
    }

    if (auto_status_ && !auto_status_->isEmpty()) {
        m.auto_badge = QStringLiteral("AUTO");
        m.auto_status = *auto_status_;
    } else {
        m.auto_badge = QStringLiteral("MANUAL");
        m.auto_status = QStringLiteral("Manual only");
    }
    m.count_label = QStringLiteral("%1 / %2").arg(done).arg(target);
    m.draft_label = QStringLiteral("DRAFT  %1").arg(state_.draft_count);
    m.final_label = QStringLiteral("FINAL  %1").arg(state_.final_count);
    m.total_label = QStringLiteral("TOTAL  %1").arg(done);
    m.block_label = QStringLiteral("\u00B7 %1 min block").arg(state_.minutes);
    m.stats_label = QStringLiteral("%1/%2 blocks met").arg(state_.blocks_met).arg(state_.blocks_total);
    m.paused = state_.paused;
    m.progress = {{state_.draft_count, QStringLiteral("amber")},
                  {state_.final_count, QStringLiteral("green")},
                  {state_.manual_count, QStringLiteral("cyan")}};
    m.time_progress = el / length;
    m.pause_button = state_.paused ? QStringLiteral("Resume") : QStringLiteral("Pause");
    m.mini_draft = QStringLiteral("D %1").arg(state_.draft_count);
    m.mini_final = QStringLiteral("F %1").arg(state_.final_count);
    m.mini_total = QStringLiteral("T %1").arg(done);
    return m;
}

void PaceTracker::clear_counts() {
    clear_block_counts(state_);
    history_.clear();
    session_drafts_.clear();
    recovery_.clear();
}

void PaceTracker::recount() {
    state_.completed = state_.counted();
}

void PaceTracker::remember(HistoryEntry entry) {
    history_.push_back(std::move(entry));
    while (history_.size() > HISTORY_MAX) {
        history_.pop_front();
    }
}

void PaceTracker::cue(Cue which) {
    if (!state_.sound) {
        return;
    }
    static constexpr platform::Beep SOUNDS[] = {platform::Beep::default_sound, platform::Beep::exclamation,
                                                platform::Beep::asterisk};
    try {
        (void)os_.system().beep(SOUNDS[static_cast<int>(which)]);
    } catch (...) {
        // A cue that cannot play is not worth a failed count.
    }
}

void PaceTracker::resume(double at) {
    state_.total_paused_seconds += std::max(0.0, at - state_.paused_at);
    state_.paused = false;
    state_.paused_at = 0.0;
}

void PaceTracker::add_case() {
    const double at = now();
    if (state_.paused) {
        resume(at);
    }
    increment(state_.manual_count);
    recount();
    remember({Step::manual, std::nullopt, at, std::nullopt});
    cue(Cue::add);
    save();
}

void PaceTracker::toggle_pause() {
    const double at = now();
    if (state_.paused) {
        resume(at);
    } else {
        state_.paused = true;
        state_.paused_at = at;
    }
    save();
}

void PaceTracker::reset_block() {
    held_.block = held_.block || file_.unread();
    clear_counts();
    state_.block_started_at = now();
    state_.overtime = false;
    state_.paused = false;
    state_.paused_at = 0.0;
    state_.total_paused_seconds = 0.0;
    behind_bucket_ = -1;
    save();
}

std::optional<QString> PaceTracker::apply_settings(const QString& target, const QString& minutes) {
    const auto t = core::parse_int(target);
    const auto m = core::parse_int(minutes);
    if (!t || !m) {
        return SETTINGS_ERROR;
    }
    return apply_settings(*t, *m);
}

std::optional<QString> PaceTracker::apply_settings(long long target, long long minutes) {
    if (target < 1 || target > 999 || minutes < 1 || minutes > 240) {
        return SETTINGS_ERROR;
    }
    state_.target = static_cast<int>(target);
    state_.minutes = static_cast<int>(minutes);
    reset_block();
    return std::nullopt;
}

void PaceTracker::set_options(const Options& options) {
    if (file_.unread()) {
        // Only the options given are the user's; an unset one stays the file's.
        Options& held = held_.options;
        for (auto [mark, given] : {std::pair{&held.always_on_top, &options.always_on_top},
                                   std::pair{&held.sound, &options.sound}, std::pair{&held.auto_count, &options.auto_count},
                                   std::pair{&held.mini_mode, &options.mini_mode}}) {
            if (given->has_value()) {
                *mark = true;
            }
        }
    }
    state_.always_on_top = options.always_on_top.value_or(state_.always_on_top);
    state_.sound = options.sound.value_or(state_.sound);
    state_.auto_count_enabled = options.auto_count.value_or(state_.auto_count_enabled);
    state_.mini_mode = options.mini_mode.value_or(state_.mini_mode);
    save();
}

void PaceTracker::set_position(long long x, long long y) {
    held_.position = held_.position || file_.unread();
    state_.x = x;
    state_.y = y;
    save();
}

bool PaceTracker::on_ps_event(const QString& kind, const EventTime& ts, const std::optional<QByteArray>& report_key,
                              const QString& origin) {
    const bool counted = kind == u"draft" || kind == u"final";
    if (kind == u"discarded" || kind == u"discard") {
        discard(report_key);
        return true;
    }
    if (!counted) {
        return false;
    }
    const double wall = now();
    QString stamp;
    double at = 0.0;
    if (const double* seconds = std::get_if<double>(&ts)) {
        // The number itself is the event's time: its local text is ambiguous
        // in the hour that repeats when the clocks go back.
        at = std::isfinite(*seconds) ? *seconds : wall;
        stamp = stamp_text(at);
    } else {
        stamp = std::get<QString>(ts);
        if (const auto fields = read_stamp(stamp)) {
            at = local_epoch_.seconds(fields->date, fields->time, fields->milliseconds);
        }
    }
    if (at == 0.0) {
        at = wall;
    }
    if (kind == u"draft") {
        count_draft(stamp, at, report_key);
    } else {
        count_final(stamp, at, report_key, origin);
    }
    return true;
}

void PaceTracker::count_draft(const QString& stamp, double at, const std::optional<QByteArray>& key) {
    // The same log line seen twice.
    if (stamp == state_.last_draft_event_at) {
        return;
    }
    state_.last_draft_event_at = stamp;
    if (key && session_drafts_.count(*key) != 0) {
        // A report saved as a draft again counts once.
        save();
        return;
    }
    if (key) {
        session_drafts_[*key] = at;
        recovery_.insert_or_assign(*key, RecoveryRecord(QStringLiteral("ps360"), stamp));
    }
    increment(state_.draft_count);
    increment(state_.unresolved_draft_count);
    recount();
    remember({Step::draft, key, at, std::nullopt});
    cue(Cue::add);
    save();
}

void PaceTracker::count_final(const QString& stamp, double at, const std::optional<QByteArray>& key,
                              const QString& origin) {
    if (stamp == state_.last_final_event_at) {
        return;
    }
    state_.last_final_event_at = stamp;
    std::optional<double> drafted_at;
    std::optional<RecoveryRecord> recovery;
    bool took_draft = false;
    if (key) {
        if (const auto it = session_drafts_.find(*key); it != session_drafts_.end()) {
            drafted_at = it->second;
            session_drafts_.erase(it);
            took_draft = true;
            if (const auto r = recovery_.find(*key); r != recovery_.end()) {
                recovery = r->second;
                recovery_.erase(r);
            }
        }
    }
    // A report opened as an existing one is taken to be a draft from before a
    // restart, whose fingerprint no longer matches.
    const bool resolves = took_draft || (origin == u"open" && state_.unresolved_draft_count > 0);
    bool converted = false;
    if (resolves) {
        decrement(state_.unresolved_draft_count);
        if (state_.draft_count > 0 && (!drafted_at || *drafted_at >= state_.block_started_at)) {
            decrement(state_.draft_count);
            increment(state_.final_count);
            remember({Step::conversion, key, drafted_at.value_or(at), std::nullopt});
            converted = true;
        }
    } else {
        increment(state_.final_count);
        remember({Step::final, key, at, std::nullopt});
    }
    recount();
    if (took_draft && converted) {
        // Undo can give this draft back whole, recovery record and all.
        HistoryEntry& entry = history_.back();
        entry.kind = Step::conversion_v2;
        entry.payload = ActionPayload{entry.time, recovery};
    }
    cue(Cue::add);
    save();
}

void PaceTracker::discard(const std::optional<QByteArray>& key) {
    if (!key) {
        return;
    }
    const auto it = session_drafts_.find(*key);
    if (it == session_drafts_.end()) {
        return;
    }
    ActionPayload payload{it->second, std::nullopt};
    session_drafts_.erase(it);
    if (const auto r = recovery_.find(*key); r != recovery_.end()) {
        payload.recovery = r->second;
        recovery_.erase(r);
    }
    decrement(state_.draft_count);
    decrement(state_.unresolved_draft_count);
    recount();
    remember({Step::discard, key, payload.drafted_at, payload});
    cue(Cue::add);
    save();
}

void PaceTracker::reopen_draft(const std::optional<QByteArray>& key, double drafted_at,
                               const std::optional<RecoveryRecord>& recovery) {
    if (!key) {
        return;
    }
    session_drafts_[*key] = drafted_at;
    if (recovery) {
        recovery_.insert_or_assign(*key, *recovery);
    }
}

void PaceTracker::drop_draft(const std::optional<QByteArray>& key) {
    if (key) {
        session_drafts_.erase(*key);
        recovery_.erase(*key);
    }
}

void PaceTracker::remove_case() {
    if (!history_.empty() && (history_.back().kind == Step::discard || history_.back().kind == Step::conversion_v2)) {
        const HistoryEntry entry = std::move(history_.back());
        history_.pop_back();
        if (entry.kind == Step::conversion_v2) {
            decrement(state_.final_count);
        }
        increment(state_.draft_count);
        increment(state_.unresolved_draft_count);
        reopen_draft(entry.key, entry.payload->drafted_at, entry.payload->recovery);
        recount();
        save();
        return;
    }
    if (state_.completed <= 0) {
        return;
    }
    const auto undoable = [this](const HistoryEntry& e) {
        switch (e.kind) {
        case Step::manual: return state_.manual_count > 0;
        case Step::draft: return state_.draft_count > 0;
        case Step::final:
        case Step::conversion: return state_.final_count > 0;
        default: return false;
        }
    };
    // No history left (a restart, or older steps fell off): undo by count.
    HistoryEntry chosen{state_.manual_count > 0  ? Step::manual
                        : state_.final_count > 0 ? Step::final
                                                 : Step::draft,
                        std::nullopt, 0.0, std::nullopt};
    while (!history_.empty()) {
        const bool usable = undoable(history_.back());
        if (usable) {
            chosen = std::move(history_.back());
        }
        history_.pop_back();
        if (usable) {
            break;
        }
    }
    switch (chosen.kind) {
    case Step::manual: decrement(state_.manual_count); break;
    case Step::draft:
        decrement(state_.draft_count);
        decrement(state_.unresolved_draft_count);
        drop_draft(chosen.key);
        break;
    case Step::final: decrement(state_.final_count); break;
    case Step::conversion:
        decrement(state_.final_count);
        increment(state_.draft_count);
        increment(state_.unresolved_draft_count);
        reopen_draft(chosen.key, chosen.time, std::nullopt);
        break;
    default: break;
    }
    recount();
    save();
}

void PaceTracker::save() {
    if (file_.unread()) {
        if (auto found = file_.read_again()) {
            take_up(std::move(*found));
        }
        if (file_.unread()) {
            return;  // the file in place holds the user's blocks: never over it unread
        }
    }
    std::vector<RecoveryRecord> records;
    records.reserve(recovery_.size());
    for (const auto& [key, record] : recovery_) {
        records.push_back(record);
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const RecoveryRecord& a, const RecoveryRecord& b) { return a.timestamp() < b.timestamp(); });
    state_.unresolved_draft_events = std::move(records);
    file_.save(state_);
}

void PaceTracker::close() {
    save();
    file_.stop_background();
}

}  // namespace tessal::features
