#include "powerscribe/editor_target.h"

#include "core/config_snapshot.h"
#include "core/input.h"
#include "core/windows.h"
#include "platform/sim/desktop.h"
#include "platform/sim/processes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tessal;
using platform::WindowId;
using Found = ps::TargetWindow::Found;
namespace sim = platform::sim;

namespace {

struct Win {
    std::u16string exe;
    std::u16string title;
    bool own = false;
};

const Win kPs360{u"Nuance.PowerScribe360.exe", u"PowerScribe 360 | Reporting"};
const Win kPsOne{u"Nuance.PSOne.exe", u"PowerScribe One"};
const Win kEmail{u"outlook.exe", u"PowerScribe downtime tonight - Message (HTML)"};
const Win kTab{u"chrome.exe", u"PowerScribe tips - Google Chrome"};
const Win kNotes{u"notepad.exe", u"PowerScribe notes.txt - Notepad"};
const Win kOwn{u"tessalhub.exe", u"Tessal Hub - PowerScribe", true};
const Win kReporter{u"reporter.exe", u"Reporter"};
const Win kRemoteOther{u"wfica32.exe", u"Hyperspace - Citrix"};
const Win kRemotePs{u"wfica32.exe", u"PowerScribe 360 - Citrix"};

constexpr int kNone = -1;

struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> settings;  // [Dictation] key, value
    std::vector<Win> windows;  // the first listed is on top, and in front
    int in_front;              // what in_front answers (kNone: nothing)
    int found;                 // what find answers
    Found how = Found::by_process_and_caption;
};

const std::vector<Case> kCases = {
    {"PowerScribeBehindANotepad", {}, {kNotes, kPs360}, kNone, 1},
    {"PowerScribeInFront", {}, {kPs360, kNotes}, 0, 0},
    {"OnlyLookAlikesRunning", {}, {kEmail, kTab, kNotes, kOwn}, kNone, kNone},
    {"TwoEditorsTheOneInFrontWins", {}, {kPsOne, kPs360}, 0, 0},
    {"TwoEditorsNeitherInFrontTheListsOrder", {}, {kNotes, kPsOne, kPs360}, kNone, 2},
    {"CustomByProcess", {{"Source", "Custom"}, {"Processes", "reporter.exe"}}, {kEmail, kReporter}, kNone, 1,
     Found::by_process},
    {"CustomByProcessAndCaption",
     {{"Source", "Custom"}, {"Processes", "wfica32.exe"}, {"TitleFragments", "PowerScribe"}},
     {kEmail, kRemoteOther, kRemotePs}, kNone, 2},
    {"CustomByCaptionOnlyNeverAMailABrowserOrThisProgram",
     {{"Source", "Custom"}, {"TitleFragments", "PowerScribe"}}, {kEmail, kTab, kOwn, kNotes}, kNone, 3,
     Found::by_caption_only},
    {"CustomByCaptionOnlyInFrontIsTaken", {{"Source", "Custom"}, {"TitleFragments", "PowerScribe"}},
     {kNotes, kPs360}, 0, 0, Found::by_caption_only},
    {"ForegroundModeIsWhateverIsInFrontButThisProgram", {{"Source", "Foreground"}}, {kOwn, kNotes}, kNone, kNone},
    {"ForegroundModeTakesTheWindowInFront", {{"Source", "Foreground"}}, {kNotes, kPs360}, 0, 0, Found::foreground},
};

}  // namespace

TEST(EditorTargets, OneRuleForWhichWindowIsTheEditor) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        sim::Desktop desk;
        core::Input input(desk.os());
        core::Windows windows(desk.os(), input);
        std::vector<WindowId> ids(c.windows.size());
        for (std::size_t i = c.windows.size(); i-- > 0;) {  // bottom first: each new window goes on top
            const Win& w = c.windows[i];
            const auto pid = w.own ? desk.self_pid() : desk.processes().add(sim::ProcessSpec{w.exe, {}});
            ids[i] = desk.add_window({.title = w.title, .pid = pid});
        }
        desk.set_foreground(ids.front());
        core::ConfigSnapshot settings;
        for (const auto& [key, value] : c.settings) {
            settings = settings.with_value(QStringLiteral("Dictation"), QString::fromUtf8(key), QString::fromUtf8(value));
        }
        const auto id = [&](int index) { return index == kNone ? WindowId{0} : ids[static_cast<std::size_t>(index)]; };
        ps::EditorTargets targets(windows);
        const ps::EditorRule rule = ps::EditorRule::from(settings);

        const auto front = targets.in_front(rule);
        EXPECT_EQ(front ? front->window : 0, id(c.in_front));
        const auto found = targets.find(rule);
        EXPECT_EQ(found ? found->window : 0, id(c.found));
        if (found && c.found != kNone) {
            EXPECT_EQ(static_cast<int>(found->found), static_cast<int>(c.how));
        }
        // The keys' last check before each chord asks the same rule.
        EXPECT_EQ(targets.is_editor(ids.front(), rule), c.in_front == 0);
    }
}
