#include "core/editor_turn.h"

#include "platform/sim/desktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace std::chrono_literals;
using tessal::core::EditorTurn;

namespace {

struct TurnCase {
    const char* name;
    bool before_press;   // the transfer was pressed before the key
    std::optional<std::chrono::milliseconds> ends;  // after the press; none: not within the bound
    bool warns;
    EditorTurn::Wait wait;
    std::chrono::milliseconds waited;  // virtual time the key waited
};

}  // namespace

// A key waits for the transfers pressed before it, and only for those, within
// its bound; a transfer that ended asking for a check is said.
TEST(EditorTurn, AKeyWaitsForTheTransfersPressedBeforeIt) {
    const TurnCase cases[] = {
        {"no transfer", false, std::nullopt, false, EditorTurn::Wait::clear, 0ms},
        {"one pressed before ends", true, 3000ms, false, EditorTurn::Wait::clear, 3000ms},
        {"one pressed before ends warned", true, 2000ms, true, EditorTurn::Wait::warned, 2000ms},
        {"one pressed after is not waited for", false, 3000ms, false, EditorTurn::Wait::clear, 0ms},
        {"one pressed before outlasts the bound", true, std::nullopt, false, EditorTurn::Wait::timed_out, 5000ms},
    };
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        tessal::platform::sim::Desktop desk;
        EditorTurn turn(desk.os().clock());
        EditorTurn::Hold hold;
        if (c.before_press) {
            hold = turn.hold();
        }
        const EditorTurn::Place place = turn.place();
        if (!c.before_press && c.ends) {
            hold = turn.hold();
        }
        if (c.ends) {
            desk.after(*c.ends, [&] {
                if (c.warns) {
                    hold.warn();
                }
                hold = EditorTurn::Hold();
            });
        }
        const auto start = desk.os().clock().monotonic();
        EXPECT_EQ(turn.wait(place, 5.0), c.wait);
        const auto waited = desk.os().clock().monotonic() - start;
        EXPECT_GE(waited, c.waited);
        EXPECT_LT(waited, c.waited + 100ms);
    }
}
