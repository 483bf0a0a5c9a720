#pragma once

#include "platform/processes.h"

#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace tessal::platform::sim {

class Desktop;

struct ProcessSpec {
    std::u16string exe_file;    // as the snapshot spells it, e.g. "PowerScribe360.exe"
    std::u16string image_path;  // blank: C:\Program Files\Sim\<exe_file>
    bool protected_process = false;  // cannot be opened to terminate it
    bool image_unreadable = false;   // its image path cannot be queried
    std::optional<bool> elevated = false;  // nothing: its token cannot be read
    // The Windows session it runs in (this program's is 1); nothing: unreadable.
    std::optional<std::uint32_t> session_id = 1;
    // When it started; nothing: unreadable (a process that was running long
    // before anything the test arranged).
    std::optional<std::chrono::system_clock::time_point> started{};
};

// A process start some code asked for, with the command line split back into
// arguments by the Windows rules (what the started program would see).
struct Launch {
    std::u16string application{};
    std::u16string command_line{};
    std::vector<std::u16string> argv{};
    std::u16string working_dir{};
    ProcessId pid = 0;
};

// The simulated process table and the threads of this program. Threads that
// call into the desktop are threads of the program's own process.
class Processes final : public platform::Processes {
public:
    explicit Processes(Desktop& desktop);

    // platform::Processes
    Result<std::vector<ProcessEntry>> snapshot() override;
    std::optional<std::u16string> image_path(ProcessId pid) override;
    ProcessId current_process_id() override;
    std::optional<bool> elevated(ProcessId pid) override;
    // High for an elevated process, medium otherwise, nothing when unreadable.
    std::optional<std::uint32_t> integrity_level(ProcessId pid) override;
    TerminateResult terminate(ProcessId pid, std::uint32_t exit_code) override;
    Result<ProcessId> start_detached(const StartRequest& request) override;

    // Arrange.
    ProcessId add(ProcessSpec spec);
    // Runs when a process of that executable file (any case) is started, after
    // its process exists: a test adds the window it opens.
    void when_started(std::u16string exe_file, std::function<void(const Launch&)> handler);

    // Runs as administrator (true), normally (false) or unreadable (nothing).
    void set_elevated(ProcessId pid, std::optional<bool> elevated);

    // Faults.
    void fail_snapshots(int count);
    void fail_starts(int count);

    // Inspect.
    std::vector<Launch> launches() const;
    bool running(ProcessId pid) const;
    int snapshot_count() const;
    std::vector<std::pair<ProcessId, std::uint32_t>> terminations() const;  // (pid, exit code)

    // For the other sim facets.
    ProcessId self_pid() const { return self_pid_; }
    ThreadId main_thread(ProcessId pid) const;
    ProcessId process_of_thread(ThreadId thread) const;
    // The calling std::thread as a thread of this program's process.
    ThreadId caller_thread();

private:
    struct Record {
        ProcessSpec spec;
        ThreadId main_thread = 0;
    };

    ThreadId new_thread(ProcessId pid);

    Desktop& desktop_;
    std::map<ProcessId, Record> processes_;
    std::map<ThreadId, ProcessId> threads_;
    std::map<std::thread::id, ThreadId> callers_;
    std::map<std::u16string, std::function<void(const Launch&)>> start_handlers_;
    std::vector<Launch> launches_;
    std::vector<std::pair<ProcessId, std::uint32_t>> terminations_;
    ProcessId next_pid_ = 1000;
    ThreadId next_thread_ = 2000;
    ProcessId self_pid_ = 0;
    int fail_snapshots_ = 0;
    int fail_starts_ = 0;
    int snapshots_ = 0;
};

}  // namespace tessal::platform::sim
