#include "core/file_lock.h"

#include "platform/locks.h"

#include <array>
#include <thread>
#include <utility>

namespace tessal::core {

namespace {

using namespace std::chrono_literals;
using platform::ByteRange;
using platform::ByteRangeLock;
using platform::Result;
using platform::Status;

// Where the system queues no lock wait: the pace of the tries instead (no
// back-off, so a waiter never sleeps long past the holder letting go).
constexpr auto kRetryPace = 1ms;

// The lock itself: the first byte, as every copy of the program has locked
// it, so a copy that does not queue still keeps out of a record being written.
constexpr ByteRange kHeld{0, 1};
// The next ticket, read and raised under a lock on its own bytes (on Windows
// a locked range cannot be read through another handle, so it lies apart
// from the held byte).
constexpr ByteRange kTicket{8, 8};
// A writer's place in the line: one byte per ticket, far past any content
// (both systems lock ranges beyond the end of a file), held from drawing the
// ticket until the writer lets the lock go or gives up.
constexpr std::uint64_t kPlacesStart = std::uint64_t{1} << 32;
constexpr std::uint64_t kPlaces = std::uint64_t{1} << 40;

ByteRange place_of(std::uint64_t ticket) {
    return {kPlacesStart + ticket % kPlaces, 1};
}

}  // namespace

Result<std::unique_ptr<FileLock>> FileLock::open(platform::Locks& locks, std::u16string_view path) {
    auto ranges = locks.open(path);
    if (!ranges) {
        return ranges.error();
    }
    return std::make_unique<FileLock>(std::move(ranges.value()));
}

std::atomic<bool>& FileLock::process_waits_unqueued() {
    static std::atomic<bool> seen{false};
    return seen;
}

FileLock::FileLock(std::unique_ptr<ByteRangeLock> ranges, std::atomic<bool>& waits_unqueued)
    : ranges_(std::move(ranges)), waits_unqueued_(waits_unqueued) {}

Result<bool> FileLock::try_lock() { return ranges_->try_lock(kHeld); }

Result<bool> FileLock::lock_until(ByteRange range, Clock::time_point deadline) {
    if (!waits_unqueued_.load()) {
        const Result<ByteRangeLock::Wait> waited = ranges_->wait_lock(range, deadline);
        if (!waited) {
            return waited.error();
        }
        if (waited.value() != ByteRangeLock::Wait::not_queued) {
            return waited.value() == ByteRangeLock::Wait::held;
        }
        waits_unqueued_.store(true);
    }
    for (;;) {
        const Result<bool> held = ranges_->try_lock(range);
        if (!held || held.value() || Clock::now() >= deadline) {
            return held;
        }
        std::this_thread::sleep_for(kRetryPace);
    }
}

Result<bool> FileLock::lock_for(std::chrono::milliseconds timeout) {
    if (timeout <= 0ms) {
        return try_lock();
    }
    const auto deadline = Clock::now() + timeout;
    const Result<bool> ticket_range = lock_until(kTicket, deadline);
    if (!ticket_range || !ticket_range.value()) {
        return ticket_range;
    }
    const Result<std::optional<std::uint64_t>> ticket = take_place();
    ranges_->unlock(kTicket);
    if (!ticket) {
        return ticket.error();
    }
    std::optional<ByteRange> place;
    Result<bool> turn = true;
    if (ticket.value()) {
        place = place_of(*ticket.value());
        // The writer ahead lets its place go when it lets the lock go, gives
        // up, or ends; its place is only looked at, never kept.
        const ByteRange before = place_of(*ticket.value() - 1);
        turn = lock_until(before, deadline);
        if (turn && turn.value()) {
            ranges_->unlock(before);
        }
    }
    if (turn && turn.value()) {
        turn = lock_until(kHeld, deadline);
    }
    if (turn && turn.value()) {
        place_ = place;
    } else if (place) {
        ranges_->unlock(*place);
    }
    return turn;
}

void FileLock::unlock() {
    ranges_->unlock(kHeld);
    // The held byte first: the writer behind, woken by the place, finds
    // the lock free.
    if (place_) {
        ranges_->unlock(*std::exchange(place_, std::nullopt));
    }
}

// Draws the next ticket (the ticket range is locked) and holds its place;
// the ticket, or nothing when another handle holds that place already,
// which only a file replaced under the line brings about: this writer
// then waits outside the line, on the held byte alone, which still keeps
// writers apart.
Result<std::optional<std::uint64_t>> FileLock::take_place() {
    // Eight bytes, least significant first; a file too short for them (a
    // new one) is at ticket 0.
    std::array<unsigned char, 8> bytes = {};
    const Result<std::size_t> read = ranges_->read_at(kTicket.start, bytes.data(), bytes.size());
    if (!read) {
        return read.error();
    }
    std::uint64_t next = 0;
    if (read.value() == bytes.size()) {
        for (auto byte = bytes.rbegin(); byte != bytes.rend(); ++byte) {
            next = next << 8 | *byte;
        }
    }
    std::uint64_t raised = next + 1;
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(raised & 0xff);
        raised >>= 8;
    }
    const Status written = ranges_->write_at(kTicket.start, bytes.data(), bytes.size());
    if (!written) {
        return written.error();
    }
    const Result<bool> own = ranges_->try_lock(place_of(next));
    if (!own) {
        return own.error();
    }
    return own.value() ? std::optional<std::uint64_t>(next) : std::nullopt;
}

}  // namespace tessal::core
