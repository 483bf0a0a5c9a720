#pragma once

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tessal::platform {
class Environment;
class Locks;
}

namespace tessal::core {

inline constexpr char GENESIS[] = "genesis";
inline constexpr qsizetype MAX_STRING = 200;
// Caller fields that could carry patient data or secrets; never stored.
inline constexpr std::array<const char*, 12> FORBIDDEN_FIELDS = {
    "key", "mrn", "body", "text", "title", "report", "content", "patient", "password", "accession", "clipboard",
    "accessions",
};
// The fields every record starts with; a caller can neither forge nor overwrite them.
inline constexpr std::array<const char*, 9> HEAD_FIELDS = {
    "seq", "ts", "event", "outcome", "user", "host", "app", "version", "edition",
};
// A month file dated more than this many months after the clock's month is
// named by the check: the clock was set back (or once ran far ahead). Records
// go into the month file of their own time stamp all the same, never into one
// dated ahead of the clock; the chain goes on from its last record wherever
// that is.
inline constexpr int MAX_MONTHS_AHEAD = 2;
// How long an append waits for another writer of the same folder.
inline constexpr std::chrono::milliseconds AUDIT_LOCK_WAIT{2000};

// The outcome of checking a trail's hash chain.
struct VerifyResult {
    bool ok = true;
    std::int64_t records = 0;  // verified before the stop, or all of them
    std::optional<std::int64_t> first_bad_seq;
    QString reason;
    // Records cut off by a write that failed part way (a full disk, a crash):
    // a line that is no record and ends the trail without its line end, or
    // that the next record starts the chain again from. Missing, not tampered.
    std::int64_t lost = 0;
    QString lost_in;  // the month file of the first
    // The month file of the chain's last record; empty when there is none.
    QString last_in;
    // Records whose time stamp runs back from the one before: the clock was
    // set back (a clock change, not tampering; the chain holds them in place).
    std::int64_t clock_back = 0;
    std::optional<std::int64_t> clock_back_at;  // the seq of the first

    // "chain intact (3 records)", with "; " and lost_summary() when a record
    // was lost and "; " and clock_summary() when the clock went back, or
    // "chain BROKEN at record 4: <reason>".
    QString summary() const;
    // "the clock was set back at record 5 (a clock change, not tampering)";
    // empty when time never ran back.
    QString clock_summary() const;
    // "1 record lost to a failed write in <file>"; empty when none was.
    QString lost_summary() const;
};

// The hashed bytes of a record: canonical JSON of every member but hash.
std::string canonical(const nlohmann::ordered_json& record);
// The caller's extra fields as they are stored (names stripped and lower-cased,
// forbidden and reserved ones dropped, texts masked and cut, floats rounded).
nlohmann::ordered_json sanitize_fields(const nlohmann::ordered_json& fields);

// The month files of a folder, oldest first; empty when it cannot be listed.
// Where file names ignore case (Windows) a month file's name may be in any
// case; elsewhere only the exact lower-case name is a month file.
QStringList audit_files(const QString& directory);
// Month files are read and hashed side by side on up to this many threads.
inline constexpr int VERIFY_THREADS = 4;
// With the system's locks, a trail that ends in a line cut short is read
// again under the writers' folder lock, so a record being appended is never
// counted lost; without them such a line counts lost.
VerifyResult verify(const QString& directory, platform::Locks* locks = nullptr);

// The signed-in user's name (USERNAME, else USER) and the computer's (its host
// name, else COMPUTERNAME); "unknown" when there is none.
QString audit_user(const platform::Environment& env);
QString audit_host(const platform::Environment& env);

// One display line of a record: time, event, outcome and its extra fields.
QString format_record(const nlohmann::ordered_json& record);

// The workstation's tamper-evident record of what the program did with
// reports: one canonical JSON line per event in a month file, each carrying
// the SHA-256 of the one before. Never holds report or clipboard text,
// accessions, names, passwords or window titles.
//
// Writers in other processes (a console one-shot beside the tray, the same
// user signed in twice) may share the folder: each append holds the folder's
// lock (an OS lock on audit.lock, which a killed writer cannot leave held)
// and takes the chain from the tail of the newest month file.
class AuditTrail {
public:
    struct Setup {
        QString directory;
        bool enabled = true;
        // Epoch seconds; empty: the system's wall clock.
        std::function<std::int64_t()> clock;
        // Seconds east of UTC in local time at an epoch time; empty: the system's.
        std::function<int(std::int64_t)> utc_offset;
        QString user = QStringLiteral("unknown");
        QString host = QStringLiteral("unknown");
        QString version;  // empty: APP_VERSION
        QString edition;  // empty: the running edition
        std::chrono::milliseconds lock_wait = AUDIT_LOCK_WAIT;
        // The system's locks (os.locks()) for the folder's lock; without them
        // nothing can be written, only read.
        platform::Locks* locks = nullptr;
    };

    // Reads nothing from disk.
    explicit AuditTrail(Setup setup);
    virtual ~AuditTrail();
    AuditTrail(const AuditTrail&) = delete;
    AuditTrail& operator=(const AuditTrail&) = delete;

    const QString& directory() const { return directory_; }
    bool enabled() const { return enabled_.load(); }
    void set_enabled(bool on) { enabled_.store(on); }

    // The month file of an epoch time, and of now.
    QString path_for(std::int64_t ts) const;
    QString current_path() const;

    // Appends one event; the record as written (hash included), or nothing when
    // disabled or when the write failed (then last_error() says why). Never throws.
    std::optional<nlohmann::ordered_json> record(const QString& event, const QString& outcome = QStringLiteral("ok"),
                                                 const nlohmann::ordered_json& fields = nlohmann::ordered_json::object());

    // The last n records across the newest files, oldest first; a damaged line
    // shows as the placeholder record "unreadable line".
    std::vector<nlohmann::ordered_json> recent(int n = 20) const;
    // Non-blank lines in all month files, damaged ones included.
    std::int64_t count() const;
    // Virtual so the compliance checks can be shown a trail that fails to verify.
    virtual VerifyResult verify() const;

    // The names of the month files dated more than MAX_MONTHS_AHEAD months
    // after the clock's month, oldest first.
    QStringList files_ahead() const;

    // Whether a record could be appended now (folder, lock, month file),
    // writing nothing: empty when it could, else the reason.
    QString write_probe();

    // The representation of the last write failure; empty after a success.
    QString last_error() const;
    // The last failure of any write since construction, kept after later
    // successes: a record was lost. Empty when every record was written.
    QString lost_record_error() const;

private:
    nlohmann::ordered_json append(const QString& event, const QString& outcome, const nlohmann::ordered_json& fields);
    struct Links;


    const QString directory_;
    std::atomic<bool> enabled_;
    std::function<std::int64_t()> clock_;
    std::function<int(std::int64_t)> utc_offset_;
    const QString user_;
    const QString host_;
    const QString version_;
    const QString edition_;
    const std::chrono::milliseconds lock_wait_;
    platform::Locks* const locks_;
    mutable std::mutex mutex_;  // one record at a time in this process
    QString last_error_;
    QString lost_record_error_;
    // What each month file's records link back to, read once and then as the
    // files grow: the chain's end is the last line nothing links to.
    std::unique_ptr<Links> links_;
};

}  // namespace tessal::core
