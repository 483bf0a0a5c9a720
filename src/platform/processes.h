#pragma once

#include "platform/result.h"
#include "platform/types.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessal::platform {

// One entry of the system's process snapshot: the executable's file name as
// the system spells it (up to 260 characters) and its id; the Windows session
// it runs in and when it started, each nothing when it cannot be read (a
// process of another user may refuse to be queried). An id is reused once
// its process ended: with the start time it names one process.
struct ProcessEntry {
    ProcessId pid = 0;
    std::u16string exe_file{};
    std::optional<std::uint32_t> session_id{};
    std::optional<std::chrono::system_clock::time_point> started{};
    friend bool operator==(const ProcessEntry&, const ProcessEntry&) = default;
};

// Mandatory integrity levels (the RIDs of the integrity SIDs).
inline constexpr std::uint32_t kIntegrityLow = 0x1000;
inline constexpr std::uint32_t kIntegrityMedium = 0x2000;
inline constexpr std::uint32_t kIntegrityHigh = 0x3000;
inline constexpr std::uint32_t kIntegritySystem = 0x4000;

enum class TerminateResult {
    terminated,
    cannot_open,  // no terminate rights on it, or it is gone
    failed,
};

// A process to start detached: its own process group, no console window, no
// inherited handles, standard streams connected to nothing.
struct StartRequest {
    std::u16string application;   // full path of the executable
    std::u16string command_line;  // whole command line, argument 0 included, quoted by Windows rules
    std::u16string working_dir;   // blank: this process's current folder
};

class Processes {
public:
    virtual ~Processes() = default;

    virtual Result<std::vector<ProcessEntry>> snapshot() = 0;
    // Full image path, read with limited query rights; nothing when the
    // process cannot be opened.
    virtual std::optional<std::u16string> image_path(ProcessId pid) = 0;
    virtual ProcessId current_process_id() = 0;
    // Whether the process runs elevated (its token's elevation flag, read with
    // limited query rights); nothing when that cannot be read or the id is 0.
    virtual std::optional<bool> elevated(ProcessId pid) = 0;
    // The mandatory integrity level of the process's token (one of the
    // kIntegrity values, or a level between them), read with limited query
    // rights; nothing when that cannot be read or the id is 0. Windows drops
    // synthetic input sent to a window of a higher level than the sender's.
    virtual std::optional<std::uint32_t> integrity_level(ProcessId pid) = 0;
    // Terminated only once the process has ended (a bounded wait); failed
    // when it was still there after the wait.
    virtual TerminateResult terminate(ProcessId pid, std::uint32_t exit_code) = 0;
    // Starts and does not wait; the new process id.
    virtual Result<ProcessId> start_detached(const StartRequest& request) = 0;
};

}  // namespace tessal::platform
