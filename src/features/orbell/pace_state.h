#pragma once

#include "features/orbell/recovery_record.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tessal::features {

// The pace timer's persistent state: the fields are the keys of its
// state.json, in the file's order. After every load and counting step
// completed == draft_count + final_count + manual_count.
struct PaceState {
    int target = 10;   // cases per block, 1 to 999
    int minutes = 20;  // block length, 1 to 240
    std::int64_t completed = 0;
    std::int64_t draft_count = 0;
    std::int64_t final_count = 0;
    std::int64_t manual_count = 0;
    std::int64_t unresolved_draft_count = 0;  // drafts not yet followed by their final
    double block_started_at = 0.0;            // epoch seconds; 0 until the tracker starts a block
    bool paused = false;
    double paused_at = 0.0;
    double total_paused_seconds = 0.0;
    bool always_on_top = true;
    bool sound = true;
    bool auto_count_enabled = true;
    QString last_draft_event_at;  // timestamp text of the last draft taken (duplicate filter)
    QString last_final_event_at;
    std::optional<std::int64_t> x;  // top-left corner of the floating window
    std::optional<std::int64_t> y;
    std::int64_t blocks_met = 0;
    std::int64_t blocks_total = 0;
    std::vector<RecoveryRecord> unresolved_draft_events;
    bool mini_mode = false;
    bool overtime = false;  // time is up, cases logged, target not met, block still open

    friend bool operator==(const PaceState&, const PaceState&) = default;

    // draft_count + final_count + manual_count, at most the largest count (a
    // hand-edited file may hold anything).
    std::int64_t counted() const;

    // Never fails: a missing, damaged or unconvertible file gives the default
    // state; see read_pace_state for telling damage apart.
    static PaceState load(const QString& path);
    // Writes the file whole (folder created); a failure leaves the old file
    // and is retried by the next save. True when the new file is in place.
    bool save(const QString& path) const;
};

// What a load found.
struct PaceStateRead {
    PaceState state;
    // Empty for a sound, missing or empty file; else why it was not used:
    // "unreadable", "not JSON at line L", "not an object" or "<key> has an
    // unusable value". Never any of the file's content.
    QString damage;
};
PaceStateRead read_pace_state(const QString& path);
// a + b, at most the largest count.
std::int64_t sum_saturated(std::int64_t a, std::int64_t b);

// A file's bytes; nothing when it could not be opened or read.
std::optional<QByteArray> read_file_bytes(const QString& path);

// The file's bytes: Python's json.dumps(indent=2) of the fields in order,
// without a final line feed.
QByteArray pace_state_text(const PaceState& state);
// The loader's half: repairs and clamps the parsed text. Never throws.
PaceStateRead pace_state_from_text(const QByteArray& bytes);

// Writes the file, creating its folder; the error text when it failed.
std::optional<QString> write_pace_state(const PaceState& state, const QString& path);
// The same for the file's bytes already made (pace_state_text).
std::optional<QString> write_pace_state_bytes(const QByteArray& bytes, const QString& path);

}  // namespace tessal::features
