#pragma once

#include "platform/processes.h"
#include "platform/types.h"
#include "powerscribe/source.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace tessal::ps {

// The executable names of the running processes (the shared, briefly cached
// snapshot in the program). Throwing counts as "none running".
using ProcessNames = std::function<std::set<QString>()>;

// A fresh snapshot of the boundary's process table on every call, names lower-cased;
// a snapshot that cannot be taken gives no names.
ProcessNames process_table_names(platform::Processes& processes);

// One process of this Windows session, as the watcher tells PowerScribe by.
struct RunningProcess {
    QString name;  // executable file name, lower case
    platform::ProcessId pid = 0;
    std::optional<double> started;  // wall-clock epoch seconds; nothing: unreadable
    friend bool operator==(const RunningProcess&, const RunningProcess&) = default;
};
// The processes of this program's Windows session (the program passes the
// shared snapshot, shared_process_table). Throwing counts as "none running".
using ProcessTable = std::function<std::vector<RunningProcess>()>;

// A fresh snapshot of the boundary's process table on every call, this
// session's processes only.
ProcessTable process_table(platform::Processes& processes);
// The entries as a table, names lower-cased.
std::vector<RunningProcess> running_processes(const std::vector<platform::ProcessEntry>& entries);

// psone when nuance.psone.exe runs (it wins when both products do), else ps360
// when nuance.powerscribe360.exe runs, else none. Names in any case.
Product ps_product(const std::set<QString>& process_names);

// Which PowerScribe product runs, which process of it, and whether PowerScribe
// 360 just exited (it rewrites its ShutDownLog.txt while exiting). A process of
// the product that is not the one seen before (another id or start time) is a
// restart, however quickly it followed the old one's end.
class ProcessSource final : public Source {
public:
    static constexpr double INTERVAL_S = 2.0;

    struct Options {
        double interval_s = INTERVAL_S;
    };

    ProcessSource(ProcessTable table, std::optional<QString> shutdown_log, const platform::Clock& clock,
                  Options options);
    ProcessSource(ProcessTable table, std::optional<QString> shutdown_log, const platform::Clock& clock);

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
    // When the running product's process started (wall-clock epoch seconds):
    // nothing it logged lies before. Nothing when no product runs or its
    // start cannot be read.
    std::optional<double> started() const;
    // Restarts seen by poll so far: the same product back in another process.
    int restarts() const { return restarts_; }

private:
    struct Running {
        Product product = Product::none;
        std::optional<RunningProcess> process;  // the product's, the latest started
    };
    Running look() const;
    std::optional<std::int64_t> shutdown_mtime() const;
    void note_presence(Product detected);

    ProcessTable table_;
    std::optional<QString> shutdown_log_;
    double interval_s_;
    std::optional<double> last_poll_;
    std::optional<std::int64_t> shutdown_mtime_;
    bool seen_running_ = false;
    std::optional<double> last_seen_gone_;
    std::optional<RunningProcess> process_;
    std::optional<double> last_look_wall_;
    int restarts_ = 0;
};

}  // namespace tessal::ps
