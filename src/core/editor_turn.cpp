/*
 * Numbers each hold in order under one mutex, so a waiter can tell the holds given out before its
 * place from later ones. A hold moves its number from the open set to the ended map, along with
 * its warning. The wait polls both until no earlier hold is open or time runs out.
 */
#include "core/editor_turn.h"

#include "core/numbers.h"
#include "platform/clock.h"

#include <chrono>
#include <utility>

namespace tessal::core {

namespace {

// How often a waiting key looks again: a waiting key is rare and short.
constexpr std::chrono::milliseconds kLookEvery{10};

}  // namespace

EditorTurn::EditorTurn(platform::Clock& clock) : clock_(clock), shared_(std::make_shared<Shared>()) {}

EditorTurn::Hold::Hold(Hold&& other) noexcept
    : turn_(std::move(other.turn_)), seq_(other.seq_), warned_(other.warned_) {}

EditorTurn::Hold& EditorTurn::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        // Ends the hold being overwritten; otherwise its number would stay open and keep waiters
        // until their bound.
        end();
        turn_ = std::move(other.turn_);
        seq_ = other.seq_;
        warned_ = other.warned_;
    }
    return *this;
}

EditorTurn::Hold::~Hold() { end(); }

void EditorTurn::Hold::end() {
    if (!turn_) {
        return;
    }
    {
        std::lock_guard lock(turn_->mutex);
        turn_->open.erase(seq_);
        turn_->ended[seq_] = warned_;
        while (turn_->ended.size() > kEndedKept) {
            turn_->ended.erase(turn_->ended.begin());
        }
    }
    // Outside the lock's scope, since this may free the mutex itself.
    turn_.reset();
}

EditorTurn::Hold EditorTurn::hold() {
    std::lock_guard lock(shared_->mutex);
    Hold hold;
    hold.turn_ = shared_;
    hold.seq_ = shared_->next++;
    shared_->open.insert(hold.seq_);
    return hold;
}

EditorTurn::Place EditorTurn::place() const {
    std::lock_guard lock(shared_->mutex);
    Place place;
    place.last = shared_->next - 1;
    // With 1 ended and 2 and 3 open, the place is 2 to 3; with none open, first exceeds last and
    // the wait is clear at once.
    place.first = shared_->open.empty() ? shared_->next : *shared_->open.begin();
    return place;
}

EditorTurn::Wait EditorTurn::wait(const Place& place, double bound_s) {
    const auto deadline = clock_.monotonic() + saturating_ns(bound_s);
    for (;;) {
        {
            std::lock_guard lock(shared_->mutex);
            // The set is ordered, so its smallest number decides; later holds never delay this
            // key.
            const bool waiting = !shared_->open.empty() && *shared_->open.begin() <= place.last;
            if (!waiting) {
                const auto& ended = shared_->ended;
                for (auto it = ended.lower_bound(place.first); it != ended.end() && it->first <= place.last; ++it) {
                    if (it->second) {
                        return Wait::warned;
                    }
                }
                return Wait::clear;
            }
        }
        // Checked after the look, so even a zero bound looks once.
        if (clock_.monotonic() >= deadline) {
            return Wait::timed_out;
        }
        clock_.sleep_for(kLookEvery);
    }
}

}  // namespace tessal::core
