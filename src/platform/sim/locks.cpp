/*
 * Wraps the system's file locks so that tests can make them fail or appear taken. Faults are kept
 * by normalized path in a state that the Locks object shares with each lock it opens, so a fault
 * set later also reaches locks opened earlier. A try or wait looks at the faults first and goes on
 * to the real lock only when none applies. The state's mutex is let go before the real lock is
 * called, so a long real wait doesn't block the setting or release of faults.
 */
#include "platform/sim/locks.h"

#include "platform/local_locks.h"

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tessal::platform::sim {

namespace {

// Normalized by text alone, without touching the disk: "dir/./a" and "dir/x/../a" both become
// "dir/a". Links are not resolved and letter case counts, so a fault must name the file as open()
// does.
std::u16string key_of(std::u16string_view path) {
    return std::filesystem::path(std::u16string(path)).lexically_normal().generic_u16string();
}

struct Fault {
    bool held = false;
    std::optional<OsError> refusal;
    std::optional<OsError> open_failure;
    // Survives release(), so a test can read it afterwards.
    int held_off = 0;
};

}  // namespace

// Held by shared_ptr, so a lock that outlives its Locks object still finds its mutex and faults.
struct Locks::State {
    std::mutex mutex;
    std::condition_variable released;
    std::map<std::u16string, Fault> faults;
};

namespace {

// The system's lock of one file, asked about its file's faults first.
class FaultedLock final : public ByteRangeLock {
public:
    FaultedLock(std::unique_ptr<ByteRangeLock> real, std::shared_ptr<Locks::State> state, std::u16string key)
        : real_(std::move(real)), state_(std::move(state)), key_(std::move(key)) {}

    Result<bool> try_lock(ByteRange range) override {
        {
            std::lock_guard lock(state_->mutex);
            Fault& fault = state_->faults[key_];
            // A refusal wins over a hold and is not counted in held_off.
            if (fault.refusal) {
                return *fault.refusal;
            }
            if (fault.held) {
                ++fault.held_off;
                return false;
            }
        }
        return real_->try_lock(range);
    }

    Result<Wait> wait_lock(ByteRange range, Clock::time_point deadline) override {
        {
            std::unique_lock lock(state_->mutex);
            Fault* fault = &state_->faults[key_];
            if (fault->refusal) {
                return *fault->refusal;
            }
            if (fault->held) {
                // Counted once per wait, however long it lasts and whether or not it ends in a
                // release.
                ++fault->held_off;
                // The map keeps its nodes: the fault stays where it is.
                state_->released.wait_until(lock, deadline, [&] { return !fault->held; });
                // The wait ends on release or at the deadline; only the flag tells which.
                if (fault->held) {
                    return Wait::timed_out;
                }
            }
        }
        // The deadline is a point in time, so time spent on the hold is used up: with 500 ms to go
        // and a release after 200 ms, the real wait has 300 ms left.
        return real_->wait_lock(range, deadline);
    }

    // Unlocking, reading and writing skip the faults: a hold or refusal affects only the taking of
    // locks.
    void unlock(ByteRange range) override { real_->unlock(range); }

    Result<std::size_t> read_at(std::uint64_t offset, unsigned char* bytes, std::size_t size) override {
        return real_->read_at(offset, bytes, size);
    }

    Status write_at(std::uint64_t offset, const unsigned char* bytes, std::size_t size) override {
        return real_->write_at(offset, bytes, size);
    }

private:
    std::unique_ptr<ByteRangeLock> real_;
    std::shared_ptr<Locks::State> state_;
    std::u16string key_;
};

}  // namespace

Locks::Locks() : state_(std::make_shared<State>()) {}

Locks::~Locks() = default;

Result<std::unique_ptr<ByteRangeLock>> Locks::open(std::u16string_view path) {
    std::u16string key = key_of(path);
    {
        std::lock_guard lock(state_->mutex);
        // Looked up with find, so opening a file adds no entry. A hold or refusal doesn't stop the
        // opening; the lock meets it on its first try or wait.
        const auto fault = state_->faults.find(key);
        if (fault != state_->faults.end() && fault->second.open_failure) {
            return *fault->second.open_failure;
        }
    }
    auto real = open_local_lock(path);
    if (!real) {
        return real.error();
    }
    return std::unique_ptr<ByteRangeLock>(
        std::make_unique<FaultedLock>(std::move(real.value()), state_, std::move(key)));
}

// A range already locked stays locked; only later tries and waits meet the hold.
void Locks::hold(std::u16string_view path) {
    std::lock_guard lock(state_->mutex);
    state_->faults[key_of(path)].held = true;
}

void Locks::refuse(std::u16string_view path, OsError error) {
    std::lock_guard lock(state_->mutex);
    state_->faults[key_of(path)].refusal = std::move(error);
}

void Locks::fail_open(std::u16string_view path, OsError error) {
    std::lock_guard lock(state_->mutex);
    state_->faults[key_of(path)].open_failure = std::move(error);
}

void Locks::release(std::u16string_view path) {
    {
        std::lock_guard lock(state_->mutex);
        Fault& fault = state_->faults[key_of(path)];
        fault.held = false;
        fault.refusal.reset();
        fault.open_failure.reset();
    }
    // All paths share one condition variable, so everyone is woken and each waiter checks its own
    // fault again.
    state_->released.notify_all();
}

int Locks::held_off(std::u16string_view path) const {
    std::lock_guard lock(state_->mutex);
    const auto fault = state_->faults.find(key_of(path));
    return fault == state_->faults.end() ? 0 : fault->second.held_off;
}

}  // namespace tessal::platform::sim
