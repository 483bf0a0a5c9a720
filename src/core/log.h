#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace tessal::core {

// One formatted line ("YYYY-MM-DD HH:MM:SS component: message"), called on the
// logging thread outside every lock. Listeners never log themselves.
using LogListener = std::function<void(const QString& line)>;

// A formatted line with its place in this process's log: the first line is 1,
// each later one the next number, in the order they entered the ring.
struct LogLine {
    std::uint64_t seq = 0;
    QString text;
};
using SequencedLogListener = std::function<void(const LogLine& line)>;

inline constexpr std::size_t RECENT_MAX = 1000;
inline constexpr std::size_t LOG_BATCH_LINES = 64;

// Appends one line: masked, line breaks folded, scrubbed in the distributed
// editions. Never throws; callable from any thread. Callers never pass report
// text, clipboard text, prompts, passwords or patient names.
void log(const QString& component, const QString& message);

// Hides accession-shaped tokens: labelled values after "accession(s):" or "=",
// a letter with 5+ digits and 4 more characters, 2-3 letters with 6+ digits,
// and free-standing runs of 7+ digits.
QString mask_accessions(const QString& text);

QString current_log_path();
// Where the file goes; set once at start-up (and by tests) before lines are
// written. Until then lines reach only the ring and the listeners.
void set_log_path(const QString& path);

// Starts the writer thread (tessalhub-log-writer); from then on a log call only
// queues its line. Nothing while a writer is alive. Without it every line is
// written on its caller's thread (the console modes).
void start_writer();
// Waits up to the timeout until the writer has written what was queued before;
// true at once when there is no live writer.
bool flush(double timeout_s = 2.0);
// Flushes, detaches the writer (later lines are written synchronously) and
// waits, within the same timeout, for its thread to end.
void stop_writer(double timeout_s = 2.0);
bool writer_running();

// The last n lines of this process (at most RECENT_MAX); before the first line,
// the tail of the file the previous run left.
QStringList recent_lines(int n = 500);
// The same lines and the number of the newest line logged when they were read,
// taken together: a listener's line with a number up to `through` is one of
// them (or older).
struct RecentLines {
    QStringList lines;
    std::uint64_t through = 0;
};
RecentLines recent_lines_through(int n = 500);

// Returns a handle for remove_listener. The keyed form adds nothing when a
// listener with that key is already there and returns its handle.
using ListenerId = int;
ListenerId add_listener(LogListener listener);
ListenerId add_listener(const void* key, LogListener listener);
ListenerId add_sequenced_listener(const void* key, SequencedLogListener listener);
void remove_listener(ListenerId id);

// The time limits of the writer and of the synchronous path. Tests shorten them
// (a writer started afterwards takes them); the program keeps the defaults.
struct LogTimings {
    // Writes failing this long make the writer hand over to synchronous writing.
    std::chrono::milliseconds stall_timeout{5000};
    std::chrono::milliseconds write_lock_wait{2000};
    std::chrono::milliseconds retry_sleep{200};
    std::chrono::milliseconds retry_wait{500};
    std::chrono::milliseconds recent_flush_wait{500};
    // The most lines held back, by a failing writer or in the queue of a stuck one.
    std::size_t pending_cap = 100'000;
    // Runs on the writer thread, file lock held, before each append.
    std::function<void()> before_writer_append;
};
void set_log_timings(const LogTimings& timings);

// Back to the state of a fresh process: writer stopped, ring, listeners, path
// and timings cleared. For tests.
void reset_log(double timeout_s = 2.0);

}  // namespace tessal::core
