#pragma once

#include "features/orbell/pace_save_worker.h"
#include "features/orbell/pace_state.h"

#include <QString>

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

namespace tessal::platform {
class Clock;
}

namespace tessal::features {

// The tracker's state.json: loads it, and saves over it only once a damaged
// file has been kept aside, so a bad file never costs the user their history
// without a trace. Failures are logged once per run of failures (component
// "orbell"), never with any of the file's content.
class PaceStateFile {
public:
    // Renames a file; false when it could not, or when `to` exists (a taken
    // name is never replaced).
    using MoveFile = std::function<bool(const QString& from, const QString& to)>;
    // Reads a file whole; nothing when it could not be read.
    using ReadFile = std::function<std::optional<QByteArray>(const QString& path)>;
    // Writes a file whole (its folder created); the failure's text, or nothing.
    using WriteFile = std::function<std::optional<QString>(const QByteArray& bytes, const QString& path)>;

    // The clock names a damaged file by the local time it was kept aside.
    PaceStateFile(QString path, platform::Clock& clock, MoveFile move = {}, ReadFile read = {});

    const QString& path() const { return path_; }

    // The state in the file, or the defaults; a damaged file (read, but not
    // usable) is remembered. A file that cannot be read is tried again over a
    // second; when it still cannot, it is left alone (unread()).
    PaceState load();
    // True while the file in place could not be read: nothing is saved over it.
    bool unread() const { return unread_; }
    // While unread(): one more read. The state when the file now reads
    // soundly (unread() is false then); nothing when it still cannot be read,
    // or when it is gone or damaged after all (then saving may go on).
    std::optional<PaceState> read_again();
    // Keeps a damaged file aside first (as state.damaged-YYYYMMDD-HHMMSS.json,
    // then -2, -3, ... when taken); while that fails, or while the file cannot
    // be read, nothing is written. True when the state is in the file, or
    // handed to the background writer.
    bool save(const PaceState& state);

    // From now on the state is captured here and written on a thread of its
    // own (PaceSaveWorker), in order; `write` defaults to write_pace_state_bytes.
    void save_in_background(WriteFile write = {});
    // Writes what the background writer still holds and joins it (within
    // PaceSaveWorker::JOIN_WAIT); later saves are written here again.
    void stop_background() { worker_.reset(); }

private:
    bool keep_damaged_aside();
    // One read: nothing when the file could not be read.
    std::optional<PaceState> read_once();

    QString path_;
    platform::Clock& clock_;
    MoveFile move_;
    ReadFile read_;
    QString damage_;  // the kind of the damaged file still in place; empty when none
    bool unread_ = false;  // the file in place could not be read
    bool move_failure_logged_ = false;
    WriteFile write_;
    bool save_failure_logged_ = false;
    std::unique_ptr<PaceSaveWorker> worker_;  // last: joined before what it writes with goes
};

}  // namespace tessal::features
