#include "platform/file_lock_queue.h"

#include <array>
#include <optional>
#include <utility>

namespace tessal::platform::detail {

namespace {

using namespace std::chrono_literals;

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

class QueuedFileLock final : public FileLock {
public:
    explicit QueuedFileLock(std::unique_ptr<LockRanges> ranges) : ranges_(std::move(ranges)) {}
    // Closing the handle drops every range it holds.
    ~QueuedFileLock() override = default;
    QueuedFileLock(const QueuedFileLock&) = delete;
    QueuedFileLock& operator=(const QueuedFileLock&) = delete;

    Result<bool> try_lock() override { return ranges_->try_lock(kHeld); }

    Result<bool> lock_for(std::chrono::milliseconds timeout) override {
        if (timeout <= 0ms) {
            return try_lock();
        }
        const auto deadline = LockClock::now() + timeout;
        const Result<bool> ticket_range = ranges_->lock_until(kTicket, deadline);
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
            turn = ranges_->lock_until(before, deadline);
            if (turn && turn.value()) {
                ranges_->unlock(before);
            }
        }
        if (turn && turn.value()) {
            turn = ranges_->lock_until(kHeld, deadline);
        }
        if (turn && turn.value()) {
            place_ = place;
        } else if (place) {
            ranges_->unlock(*place);
        }
        return turn;
    }

    void unlock() override {
        ranges_->unlock(kHeld);
        // The held byte first: the writer behind, woken by the place, finds
        // the lock free.
        if (place_) {
            ranges_->unlock(*std::exchange(place_, std::nullopt));
        }
    }

private:
    // Draws the next ticket (the ticket range is locked) and holds its place;
    // the ticket, or nothing when another handle holds that place already,
    // which only a file replaced under the line brings about: this writer
    // then waits outside the line, on the held byte alone, which still keeps
    // writers apart.
    Result<std::optional<std::uint64_t>> take_place() {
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

    std::unique_ptr<LockRanges> ranges_;
    std::optional<ByteRange> place_;  // while the lock is held through the line
};

}  // namespace

std::unique_ptr<FileLock> queued_file_lock(std::unique_ptr<LockRanges> ranges) {
    return std::make_unique<QueuedFileLock>(std::move(ranges));
}

}  // namespace tessal::platform::detail
