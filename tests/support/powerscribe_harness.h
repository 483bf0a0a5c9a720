#pragma once

#include "platform/files.h"
#include "powerscribe/ps_event.h"

#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <string>
#include <vector>

namespace tessal::platform::sim {
class VirtualClock;
}
namespace tessal::ps {
class Source;
}

namespace tessal::ps::testing {

// Every PowerScribe test reads stamps in a zone with daylight saving, so that the
// changeover days are exercised and no result depends on the machine's zone.
void use_new_york_time();

// Epoch seconds of a local wall time in the current zone ("2026-03-08 12:00:00").
double local_epoch_of(const char* local_time);

// "kind[ status] [ACC1,ACC2] @yyyy-MM-dd HH:mm:ss.zzz[ origin=x]" in local time;
// "@wall" when the event carries the clock's wall time (an unstamped input); an
// empty status shows as ''.
std::string event_text(const PSEvent& event, double wall_now);
std::vector<std::string> event_texts(const std::vector<PSEvent>& events, double wall_now);
double wall_seconds(const platform::sim::VirtualClock& clock);

// Sets the modification time of a file or folder, exactly as given (the
// access time stays). std::filesystem cannot: on Windows it keeps whole
// seconds and opens no folder.
void set_modified_time(const QString& path, platform::FileTime time);
void set_modified_time(const QString& path, double epoch_seconds);

// A scratch log folder.
class LogFolder {
public:
    LogFolder();
    QString path() const;
    QString file(const QString& name) const;
    void write(const QString& name, const std::string& bytes) const;   // replaces
    void append(const QString& name, const std::string& bytes) const;
    // Sets a file's modification time (epoch seconds).
    void set_mtime(const QString& name, double epoch_seconds) const;

private:
    QTemporaryDir dir_;
};

// Points the program log at a scratch file for the test's lifetime.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;  // "component: message", time stamp removed
    std::size_t count_containing(const std::string& text) const;

private:
    QTemporaryDir dir_;
};

// Runs a fixture script against a line-based source whose files live in `folder`.
// Script lines:
//   ;; comment, blank                        ignored
//   <text>                                   appended with CR LF, then a poll
//   !write <text>                            appended as is (\r \n \\ escapes), then a poll
//   !file <name>                             later writes go to this file (a rotation)
//   !replace <text>                          the current file rewritten to <text> (escapes), then a poll
//   !advance <seconds>                       monotonic time advanced, then a poll
//   !seed                                    seed(); lines before it are existing content
//   !batch ... !poll                         the steps between are written with one poll at !poll
//   # <event text>                           an event the previous step must yield, in order
// Without !seed, the source is seeded before the first step. Each step must yield
// exactly its # lines; every event must carry the source's name and product.
void run_script(const QString& fixture_name, Source& source, const LogFolder& folder, const QString& first_file,
                platform::sim::VirtualClock& clock);

QString fixture_path(const QString& name);
std::string read_fixture(const QString& name);

}  // namespace tessal::ps::testing
