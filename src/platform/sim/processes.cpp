/*
 * Simulates process listing, starting and ending on in-memory tables guarded by the desktop's
 * recursive mutex. A start adds a process with its main thread, records the launch and then runs
 * the handler registered for that file name; a termination removes the process with its threads
 * and then notifies the desktop. Both make that last call after giving up their own hold on the
 * lock. Threads that call in are given ids belonging to the program's own process, which the
 * constructor creates first.
 */
#include "platform/sim/processes.h"

#include "platform/command_line.h"
#include "platform/sim/desktop.h"
#include "platform/sim/trace.h"
#include "platform/text.h"

#include <algorithm>

namespace tessal::platform::sim {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Folds only A to Z; other letters keep their case, so they must match exactly in handler names.
std::u16string lower(std::u16string text) {
    for (auto& c : text) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return text;
}

// Accepts both separators; a path without one is returned whole, and one ending in a separator
// gives an empty name.
std::u16string file_name(const std::u16string& path) {
    const auto cut = path.find_last_of(u"\\/");
    return cut == std::u16string::npos ? path : path.substr(cut + 1);
}

}  // namespace

Processes::Processes(Desktop& desktop) : desktop_(desktop) {
    // As the first entry, this process gets pid 1000 and main thread 2000.
    self_pid_ = add(ProcessSpec{u"TessalHub.exe", u"C:\\Users\\reader\\AppData\\Local\\TessalHub\\app\\TessalHub.exe"});
}

Result<std::vector<ProcessEntry>> Processes::snapshot() {
    Lock lock(desktop_.mutex());
    // Counted before the fault check, so failed snapshots are included in snapshot_count().
    ++snapshots_;
    if (fail_snapshots_ > 0) {
        --fail_snapshots_;
        return OsError{kErrorAccessDenied, u"Access is denied."};
    }
    std::vector<ProcessEntry> out;
    for (const auto& [pid, record] : processes_) {
        // Only the listed name is cut to 260 UTF-16 units; the stored record keeps its full
        // length.
        out.push_back({pid, record.spec.exe_file.substr(0, 260), record.spec.session_id, record.spec.started});
    }
    return out;
}

std::optional<std::u16string> Processes::image_path(ProcessId pid) {
    Lock lock(desktop_.mutex());
    auto it = processes_.find(pid);
    if (it == processes_.end() || it->second.spec.image_unreadable) {
        return std::nullopt;
    }
    return it->second.spec.image_path;
}

ProcessId Processes::current_process_id() {
    // Needs no lock because self_pid_ is written only in the constructor.
    return self_pid_;
}

std::optional<bool> Processes::elevated(ProcessId pid) {
    Lock lock(desktop_.mutex());
    auto it = processes_.find(pid);
    if (pid == 0 || it == processes_.end()) {
        return std::nullopt;
    }
    return it->second.spec.elevated;
}

std::optional<std::uint32_t> Processes::integrity_level(ProcessId pid) {
    // Nothing comes back both for an unknown pid and for an unreadable token, so callers cannot
    // tell the two apart here.
    const auto admin = elevated(pid);
    if (!admin) {
        return std::nullopt;
    }
    return *admin ? kIntegrityHigh : kIntegrityMedium;
}

void Processes::set_elevated(ProcessId pid, std::optional<bool> elevated) {
    Lock lock(desktop_.mutex());
    auto it = processes_.find(pid);
    if (it != processes_.end()) {
        it->second.spec.elevated = elevated;
    }
}

TerminateResult Processes::terminate(ProcessId pid, std::uint32_t exit_code) {
    {
        Lock lock(desktop_.mutex());
        auto it = processes_.find(pid);
        if (it == processes_.end() || it->second.spec.protected_process) {
            return TerminateResult::cannot_open;
        }
        terminations_.emplace_back(pid, exit_code);
        processes_.erase(it);
        // erase() returns the following iterator, which keeps the walk valid while the process's
        // threads are dropped; process_of_thread() then answers 0 for them.
        for (auto t = threads_.begin(); t != threads_.end();) {
            t = t->second == pid ? threads_.erase(t) : std::next(t);
        }
    }
    // Runs after the table is updated, so running(pid) is already false for whatever this call
    // triggers.
    desktop_.process_ended(pid);
    return TerminateResult::terminated;
}

Result<ProcessId> Processes::start_detached(const StartRequest& request) {
    Launch launch;
    std::function<void(const Launch&)> handler;
    {
        Lock lock(desktop_.mutex());
        // A simulated failure returns before anything is stored: no process, launch record or
        // trace entry.
        if (fail_starts_ > 0) {
            --fail_starts_;
            return OsError{kErrorFileNotFound, u"The system cannot find the file specified."};
        }
        launch.application = request.application;
        launch.command_line = request.command_line;
        launch.argv = split_command_line(request.command_line);
        launch.working_dir = request.working_dir;
        // The pid must be set before the launch is copied into launches_. add() locks again, which
        // the recursive mutex permits.
        launch.pid = add(ProcessSpec{file_name(request.application), request.application});
        launches_.push_back(launch);
        desktop_.trace().record(kActorProgram, TraceKind::start, 0, utf16_to_utf8(file_name(request.application)));
        // Keys are lower-case file names, so C:\Tools\App.EXE finds the handler registered as
        // app.exe.
        auto it = start_handlers_.find(lower(file_name(request.application)));
        if (it != start_handlers_.end()) {
            // Copied so that the handler stays valid after the lock is released, even if it is
            // replaced meanwhile.
            handler = it->second;
        }
    }
    if (handler) {
        handler(launch);
    }
    return launch.pid;
}

ProcessId Processes::add(ProcessSpec spec) {
    Lock lock(desktop_.mutex());
    if (spec.image_path.empty()) {
        spec.image_path = u"C:\\Program Files\\Sim\\" + spec.exe_file;
    }
    // Pids and thread ids both advance by 4: the second process added gets pid 1004.
    const ProcessId pid = next_pid_;
    next_pid_ += 4;
    processes_[pid] = Record{std::move(spec)};
    processes_[pid].main_thread = new_thread(pid);
    return pid;
}

// Does not lock; the caller must already hold the desktop's mutex, as add() and caller_thread()
// do.
ThreadId Processes::new_thread(ProcessId pid) {
    const ThreadId thread = next_thread_;
    next_thread_ += 4;
    threads_[thread] = pid;
    return thread;
}

void Processes::when_started(std::u16string exe_file, std::function<void(const Launch&)> handler) {
    Lock lock(desktop_.mutex());
    // A second registration for the same name replaces the first, and an empty function is skipped
    // at start.
    start_handlers_[lower(std::move(exe_file))] = std::move(handler);
}

void Processes::fail_snapshots(int count) {
    Lock lock(desktop_.mutex());
    // Sets the number of coming calls that fail, replacing any remainder: 2 makes the next two
    // snapshots fail, 0 ends the fault.
    fail_snapshots_ = count;
}

void Processes::fail_starts(int count) {
    Lock lock(desktop_.mutex());
    fail_starts_ = count;
}

std::vector<Launch> Processes::launches() const {
    Lock lock(desktop_.mutex());
    return launches_;
}

bool Processes::running(ProcessId pid) const {
    Lock lock(desktop_.mutex());
    return processes_.count(pid) != 0;
}

int Processes::snapshot_count() const {
    Lock lock(desktop_.mutex());
    return snapshots_;
}

std::vector<std::pair<ProcessId, std::uint32_t>> Processes::terminations() const {
    Lock lock(desktop_.mutex());
    return terminations_;
}

ThreadId Processes::main_thread(ProcessId pid) const {
    Lock lock(desktop_.mutex());
    auto it = processes_.find(pid);
    return it == processes_.end() ? 0 : it->second.main_thread;
}

ProcessId Processes::process_of_thread(ThreadId thread) const {
    Lock lock(desktop_.mutex());
    auto it = threads_.find(thread);
    return it == threads_.end() ? 0 : it->second;
}

ThreadId Processes::caller_thread() {
    Lock lock(desktop_.mutex());
    const auto me = std::this_thread::get_id();
    auto it = callers_.find(me);
    if (it != callers_.end()) {
        return it->second;
    }
    // The first call from a thread assigns a fresh id, distinct from the process's main_thread;
    // later calls find it in callers_.
    const ThreadId thread = new_thread(self_pid_);
    callers_[me] = thread;
    return thread;
}

}  // namespace tessal::platform::sim
