#pragma once

#include "platform/locks.h"

#include <memory>
#include <string_view>

namespace tessal::platform::sim {

// The simulated desktop's locks are the system's own on the real files
// (tests use temporary folders), with injectable faults by path. A lock
// opened before a fault meets it too.
class Locks final : public platform::Locks {
public:
    Locks();
    ~Locks() override;
    Locks(const Locks&) = delete;
    Locks& operator=(const Locks&) = delete;

    Result<std::unique_ptr<ByteRangeLock>> open(std::u16string_view path) override;

    // Faults, until release(path).
    // Another process holds every range of the file: a try answers false, a
    // wait runs to its deadline, or on release goes on for the time left.
    void hold(std::u16string_view path);
    // The system will not lock the file (a share without lock support): a try
    // or a wait answers `error`.
    void refuse(std::u16string_view path, OsError error);
    // Opening the file answers `error` (access denied, a folder gone).
    void fail_open(std::u16string_view path, OsError error);
    void release(std::u16string_view path);

    // Tries and waits a hold kept from the file so far.
    int held_off(std::u16string_view path) const;

    struct State;

private:
    std::shared_ptr<State> state_;  // shared with the locks it opened
};

}  // namespace tessal::platform::sim
