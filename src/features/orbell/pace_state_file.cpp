/*
 * Reads and writes the pace state file without ever overwriting contents it could not use. A load
 * leaves its verdict in two fields: unread_ when no read got through, damage_ when the text was
 * read but unusable. Each save checks both first, so an unreadable file blocks writing until
 * read_again gets an answer, and a damaged one until it has been renamed. The write itself runs in
 * the caller, or on the worker once save_in_background has been called.
 */
#include "features/orbell/pace_state_file.h"

#include "core/log.h"
#include "platform/clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <utility>

namespace tessal::features {

namespace {

const QString COMPONENT = QStringLiteral("orbell");
constexpr int MAX_DAMAGED_NAMES = 1000;
constexpr int READ_TRIES = 5;
constexpr std::chrono::milliseconds READ_RETRY_GAP{250};  // five tries over a second

bool rename_no_replace(const QString& from, const QString& to) {
    // QFile::rename refuses an existing target.
    return QFile::rename(from, to);
}

// The first failure of a run of failures is logged; true when written.
bool write_logged(const PaceStateFile::WriteFile& write, const QByteArray& bytes, const QString& path,
                  bool& failure_logged) {
    if (const auto error = write(bytes, path)) {
        if (!failure_logged) {
            core::log(COMPONENT, QStringLiteral("could not save pace state: ") + *error);
            failure_logged = true;
        }
        return false;
    }
    // Success rearms the log: two failures, a success and another failure give two log lines, not
    // three.
    failure_logged = false;
    return true;
}

}  // namespace

PaceStateFile::PaceStateFile(QString path, platform::Clock& clock, MoveFile move, ReadFile read)
    : path_(std::move(path)),
      clock_(clock),
      move_(move ? std::move(move) : MoveFile(rename_no_replace)),
      read_(read ? std::move(read) : ReadFile(read_file_bytes)),
      write_(write_pace_state_bytes) {}

// Nothing means only that the read failed, and then damage_ and unread_ keep their values. A
// missing file is an answer: the defaults, with both cleared.
std::optional<PaceState> PaceStateFile::read_once() {
    if (!QFileInfo::exists(path_)) {
        damage_.clear();
        unread_ = false;
        return PaceState{};
    }
    const std::optional<QByteArray> bytes = read_(path_);
    if (!bytes) {
        return std::nullopt;
    }
    unread_ = false;
    // Nothing in it: as good as no file.
    PaceStateRead read = bytes->isEmpty() ? PaceStateRead{} : pace_state_from_text(*bytes);
    // Damaged text still returns a state, so load does not retry it; the verdict kept here makes
    // the next save rename the file first.
    damage_ = read.damage;
    return std::move(read.state);
}

PaceState PaceStateFile::load() {
    // A file held open for a moment (an antivirus scan) is not a damaged one.
    for (int attempt = 1; attempt <= READ_TRIES; ++attempt) {
        if (auto state = read_once()) {
            return std::move(*state);
        }
        // Five reads have four gaps, 4 x 250 ms = 1 s; there is no wait after the last.
        if (attempt < READ_TRIES) {
            clock_.sleep_for(READ_RETRY_GAP);
        }
    }
    damage_.clear();
    unread_ = true;
    core::log(COMPONENT, QStringLiteral("pace state file could not be read; it is left as it is and the pace state "
                                        "is not saved until it can be read"));
    return {};
}

std::optional<PaceState> PaceStateFile::read_again() {
    if (!unread_) {
        return std::nullopt;
    }
    auto state = read_once();
    // A missing file also yields defaults from read_once, and they must not pass for recovered
    // blocks. Even when nothing is returned here, read_once may have cleared unread_, which lets
    // saving resume.
    if (!state || unread_ || !damage_.isEmpty() || !QFileInfo::exists(path_)) {
        return std::nullopt;
    }
    core::log(COMPONENT, QStringLiteral("pace state file readable again; its blocks are taken up"));
    return state;
}

// True means nothing damaged is left at path_, so it may be written.
bool PaceStateFile::keep_damaged_aside() {
    if (damage_.isEmpty()) {
        return true;
    }
    if (!QFileInfo::exists(path_)) {
        damage_.clear();  // gone meanwhile: nothing left to keep
        return true;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.wall().time_since_epoch()).count();
    const QString stamp = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QDir folder = QFileInfo(path_).absoluteDir();
    for (int n = 1; n <= MAX_DAMAGED_NAMES; ++n) {
        const QString name = QStringLiteral("state.damaged-") + stamp +
                             (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) + QStringLiteral(".json");
        const QString target = folder.filePath(name);
        if (QFileInfo::exists(target)) {
            continue;
        }
        if (move_(path_, target)) {
            core::log(COMPONENT, QStringLiteral("pace state file damaged (%1); kept as %2; counting starts afresh")
                                     .arg(damage_, name));
            damage_.clear();
            move_failure_logged_ = false;
            return true;
        }
        // Only a taken name moves on to the next number; a failed rename to a free name ends the
        // search, and the next save tries again.
        break;
    }
    if (!move_failure_logged_) {
        core::log(COMPONENT, QStringLiteral("pace state file damaged (%1); could not keep it aside, so the pace "
                                            "state is not saved until it can be")
                                 .arg(damage_));
        move_failure_logged_ = true;
    }
    return false;
}

bool PaceStateFile::save(const PaceState& state) {
    if (unread_ || !keep_damaged_aside()) {
        return false;
    }
    if (worker_) {
        // The text is made before the handover, so the caller may change the state at once. A
        // later write failure shows only in the log.
        worker_->post(pace_state_text(state));
        return true;
    }
    return write_logged(write_, pace_state_text(state), path_, save_failure_logged_);
}

// The job holds copies of the writer and path and its own failure flag, so it never refers back to
// this object. A given writer also replaces write_ for saves made after stop_background.
void PaceStateFile::save_in_background(WriteFile write) {
    if (write) {
        write_ = std::move(write);
    }
    // A write the disk holds past the join keeps what it uses.
    worker_ = std::make_unique<PaceSaveWorker>(
        [write = write_, path = path_, logged = std::make_shared<bool>(false)](const QByteArray& bytes) {
            (void)write_logged(write, bytes, path, *logged);
        });
}

}  // namespace tessal::features
