#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace tessal::core {

// One formatted line ("YYYY-MM-DD HH:MM:SS component: message"), called on the
// logging thread outside every lock. Listeners never log themselves.
using LogListener = std::function<void(const QString& line)>;

// Appends one line: masked, line breaks folded, scrubbed in the distributed
// editions. Never throws; callable from any thread. Callers never pass report
// text, clipboard text, prompts, passwords or patient names.
void log(const QString& component, const QString& message);

QString mask_accessions(const QString& text);

QString current_log_path();
// Where the file goes; set once at start-up (and by tests) before lines are written.
void set_log_path(const QString& path);

void start_writer();
bool flush(double timeout_s = 2.0);
void stop_writer(double timeout_s = 2.0);

QStringList recent_lines(int n = 500);

// Returns a handle for remove_listener; adding the same handle twice is a no-op.
using ListenerId = int;
ListenerId add_listener(LogListener listener);
void remove_listener(ListenerId id);

}  // namespace tessal::core
