#include "core/keys_to.h"

#include "core/input.h"
#include "core/windows.h"
#include "platform/sim/desktop.h"
#include "platform/sim/input.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace std::chrono_literals;
using namespace tessal;
using core::KeyStep;
using core::KeysResult;
using platform::WindowId;

namespace {

struct Fixture {
    Fixture() : input(desk.os()), windows(desk.os(), input), keys(windows, input) {
        target = desk.add_window({.title = u"Report"});
        other = desk.add_window({.title = u"Mail"});
        desk.set_foreground(target);
    }
    test::LogCapture logs;
    platform::sim::Desktop desk;
    core::Input input;
    core::Windows windows;
    core::KeysTo keys;
    WindowId target = 0;
    WindowId other = 0;
};

struct KeysToCase {
    const char* name;
    std::function<void(Fixture&)> world;  // acts before the sequence starts (scheduling what happens later)
    std::vector<KeyStep> steps;
    core::KeysBudget budget;
    KeysResult::Status status;
    QStringList delivered;
    std::u16string target_got;
    std::u16string other_got;
    QStringList held{};
};

}  // namespace

// The one guard before every chord: the held modifiers the chord does not
// carry, then the front; a failure stops the sequence there.
TEST(KeysTo, EachChordGoesOnlyToTheTargetInFrontWithNoForeignModifierDown) {
    const KeysToCase cases[] = {
        {"AllSent", [](Fixture&) {}, {{"Tab"}, {"Ctrl+Backspace", 0.05}}, {}, KeysResult::Status::sent,
         {"Tab", "Ctrl+Backspace"}, u"{Tab}{Ctrl+Backspace}", u""},
        {"FocusLostBetweenChords",
         [](Fixture& f) { f.desk.after(30ms, [&f] { f.desk.set_foreground(f.other); }); },
         {{"q"}, {"q", 0.12}}, {}, KeysResult::Status::focus_lost, {"q"}, u"q", u""},
        {"HeldTriggerModifierOutlastsTheWait",
         [](Fixture& f) { f.desk.input().hold_key(core::VK_MENU, true); },
         {{"F4"}}, {.modifiers_s = 0.5}, KeysResult::Status::modifiers_held, {}, u"", u"", {"Alt"}},
        {"HeldModifierLetGoInTime",
         [](Fixture& f) {
             f.desk.input().hold_key(core::VK_MENU, true);
             f.desk.after(200ms, [&f] { f.desk.input().hold_key(core::VK_MENU, false); });
         },
         {{"F4"}}, {}, KeysResult::Status::sent, {"F4"}, u"{F4}", u""},
        {"AModifierTheChordCarriesNeedsNoRelease",
         [](Fixture& f) { f.desk.input().hold_key(core::VK_CONTROL, true); },
         {{"Ctrl+Numpad0"}}, {.modifiers_s = 0.5}, KeysResult::Status::sent, {"Ctrl+Numpad0"}, u"{Ctrl+Numpad0}", u""},
        {"HungTargetNeverAnswers", [](Fixture& f) { f.desk.hang(f.target); }, {{"F12"}}, {.ready_s = 0.5},
         KeysResult::Status::not_ready, {"F12"}, u"{F12}", u""},
        // The modifiers take 20 ms each: a window that comes up while they
        // are down gets no main key, and they come up again.
        {"FocusLostWhileTheModifiersAreDown",
         [](Fixture& f) { f.desk.after(30ms, [&f] { f.desk.set_foreground(f.other); }); },
         {{"Ctrl+Alt+F3"}}, {}, KeysResult::Status::focus_lost, {}, u"", u""},
        {"NothingInFrontOfTheRightWindow", [](Fixture& f) { f.desk.set_foreground(f.other); }, {{"F12"}}, {},
         KeysResult::Status::focus_lost, {}, u"", u""},        // Typed text is a step like any chord: named, never shown, and only
        // into the target in front.
        {"TypedTextThenEnter", [](Fixture&) {}, {KeyStep::typed("<password>", "pw-1"), {"Enter"}}, {},
         KeysResult::Status::sent, {"<password>", "Enter"}, u"pw-1{Enter}", u""},
        {"NoEnterOnceTheTextsWindowLostTheFront",
         [](Fixture& f) { f.desk.after(30ms, [&f] { f.desk.set_foreground(f.other); }); },
         {KeyStep::typed("<password>", "pw-1"), {"Enter", 0.1}}, {}, KeysResult::Status::focus_lost, {"<password>"},
         u"pw-1", u""},
        {"NoTextWhileAModifierIsHeld", [](Fixture& f) { f.desk.input().hold_key(core::VK_SHIFT, true); },
         {KeyStep::typed("<password>", "pw-1")}, {.modifiers_s = 0.2}, KeysResult::Status::modifiers_held, {}, u"",
         u"", {"Shift"}},
    };
    for (const KeysToCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.world(f);
        const KeysResult result = f.keys.send({f.target, {}}, c.steps, c.budget);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.delivered, c.delivered);
        EXPECT_EQ(result.held, c.held);
        f.desk.unhang(f.target);
        EXPECT_EQ(f.desk.typed_text(f.target), c.target_got);
        EXPECT_EQ(f.desk.typed_text(f.other), c.other_got);
    }
}

TEST(KeysTo, AGuardThatNoLongerHoldsStopsTheNextChord) {
    Fixture f;
    bool valid = true;
    f.desk.after(50ms, [&valid] { valid = false; });  // another program wrote the clipboard
    const KeysResult result =
        f.keys.send({f.target, {}, [&valid] { return valid; }}, {{"Ctrl+2"}, {"Ctrl+V", 0.3}, {"Enter", 0.1}});
    EXPECT_EQ(result.status, KeysResult::Status::changed);
    EXPECT_EQ(f.desk.typed_text(f.target), u"{Ctrl+2}");
}

TEST(KeysTo, AGuardThatFailsWhileTheModifiersAreDownWithholdsTheKey) {
    Fixture f;
    bool valid = true;
    f.desk.after(30ms, [&valid] { valid = false; });  // the study switched as Ctrl and Alt went down
    const KeysResult result = f.keys.send({f.target, {}, [&valid] { return valid; }}, {{"Ctrl+Alt+F3"}});
    EXPECT_EQ(result.status, KeysResult::Status::changed);
    EXPECT_TRUE(result.delivered.isEmpty());
    EXPECT_EQ(f.desk.typed_text(f.target), u"");
    EXPECT_TRUE(f.keys.held_modifiers().isEmpty()) << "the modifiers pressed for the chord came up again";
}

// A window of the target's own that would take the keys stops the sequence,
// up before a chord or coming up as its modifiers go down.
TEST(KeysTo, ABlockedTargetGetsNothingMore) {
    for (const bool at_main_key : {false, true}) {
        SCOPED_TRACE(at_main_key ? "coming up before the main key" : "up before the second chord");
        Fixture f;
        bool up = false;
        f.desk.after(at_main_key ? 10ms : 50ms, [&up] { up = true; });
        const std::vector<KeyStep> steps = at_main_key ? std::vector<KeyStep>{{"Ctrl+Backspace"}}
                                                       : std::vector<KeyStep>{{"Tab"}, {"Tab", 0.1}};
        KeysTarget target{f.target};
        target.blocked = [&up] { return up; };
        const KeysResult result = f.keys.send(target, steps);
        EXPECT_EQ(result.status, KeysResult::Status::blocked);
        EXPECT_EQ(f.desk.typed_text(f.target), at_main_key ? u"" : u"{Tab}");
        EXPECT_TRUE(f.keys.held_modifiers().isEmpty());
    }
}
