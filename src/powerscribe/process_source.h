#pragma once

#include "powerscribe/source.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace tessal::platform {
class Processes;
}

namespace tessal::ps {

// The executable names of the running processes (the shared, briefly cached
// snapshot in the program). Throwing counts as "none running".
using ProcessNames = std::function<std::set<QString>()>;

// A fresh snapshot of the boundary's process table on every call, names lower-cased;
// a snapshot that cannot be taken gives no names.
ProcessNames process_table_names(platform::Processes& processes);

// psone when nuance.psone.exe runs (it wins when both products do), else ps360
// when nuance.powerscribe360.exe runs, else none. Names in any case.
Product ps_product(const std::set<QString>& process_names);

// Which PowerScribe product runs, and whether PowerScribe 360 just exited (it
// rewrites its ShutDownLog.txt while exiting).
class ProcessSource final : public Source {
public:
    static constexpr double INTERVAL_S = 2.0;

    struct Options {
        double interval_s = INTERVAL_S;
    };

    ProcessSource(ProcessNames names, std::optional<QString> shutdown_log, const platform::Clock& clock,
                  Options options);
    ProcessSource(ProcessNames names, std::optional<QString> shutdown_log, const platform::Clock& clock);

    // psone when PowerScribe One runs (it wins when both do), else ps360 when
    // PowerScribe 360 runs, else none.
    Product detect() const;

    std::vector<PSEvent> seed() override;
    // At most once per interval; earlier calls yield nothing.
    std::vector<PSEvent> poll() override;
    // The monotonic time (seconds) from which poll looks again; nothing before
    // the first poll (due at once).
    std::optional<double> next_poll_due() const;
    // The wall time (epoch seconds) of the last look that found PowerScribe
    // gone after it had been seen running; nothing until it was. One running
    // now started after it, so what its logs hold from before is the session
    // that ended (its exit closed the report).
    std::optional<double> last_seen_gone() const { return last_seen_gone_; }

private:
    std::optional<std::int64_t> shutdown_mtime() const;
    void note_presence(Product detected);

    ProcessNames names_;
    std::optional<QString> shutdown_log_;
    double interval_s_;
    std::optional<double> last_poll_;
    std::optional<std::int64_t> shutdown_mtime_;
    bool seen_running_ = false;
    std::optional<double> last_seen_gone_;
};

}  // namespace tessal::ps
