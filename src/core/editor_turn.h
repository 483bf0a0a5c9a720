#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace tessal::platform {
class Clock;
}

namespace tessal::core {

// Whose turn it is to type into the report editor. A transfer holds the
// editor from its press until it has ended, and it ends only once the editor
// has read its paste; a dictation key that types into the editor waits for
// the transfers pressed before it, within a bound, so an F12 never signs the
// draft the paste-back is about to replace. The two lanes of the job runner
// otherwise run side by side. Any thread.
class EditorTurn {
    struct Shared;

public:
    explicit EditorTurn(platform::Clock& clock);
    EditorTurn(const EditorTurn&) = delete;
    EditorTurn& operator=(const EditorTurn&) = delete;

    // One transfer's hold; dropping it (or the last copy of a moved one) ends it.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();
        // The transfer ended asking the user to check the report.
        void warn() { warned_ = true; }

    private:
        friend class EditorTurn;
        void end();
        // Shared: a transfer left running at shutdown may end after the turn.
        std::shared_ptr<Shared> turn_;
        std::uint64_t seq_ = 0;
        bool warned_ = false;
    };

    // Taken at the transfer's press, before its job is submitted.
    Hold hold();

    // The transfers a key pressed now comes after: those still holding the editor.
    struct Place {
        std::uint64_t first = 1;  // the oldest hold still open at the press
        std::uint64_t last = 0;   // the newest hold given out by then
    };
    Place place() const;

    enum class Wait { clear, warned, timed_out };
    // Until every transfer of `place` has ended, at most bound_s on the clock:
    // `warned` when one of them ended asking for a check.
    Wait wait(const Place& place, double bound_s);

private:
    static constexpr std::size_t kEndedKept = 64;

    struct Shared {
        std::mutex mutex;
        std::uint64_t next = 1;
        std::set<std::uint64_t> open;
        std::map<std::uint64_t, bool> ended;  // seq -> warned, the latest only
    };

    platform::Clock& clock_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace tessal::core
