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
    bool minimized = false;
    int process_of = -1;  // another window's process (listed below this one)
    int owner = -1;       // owned by that window (listed below this one)
    std::u16string class_name = u"SimWindow";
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
const Win kPs360Minimised{u"Nuance.PowerScribe360.exe", u"PowerScribe 360 | Reporting", false, true};
const Win kSpeechMenu{u"Nuance.PSOne.exe", u"Speech Menu - PowerScribe One", false, false, 1};
// PowerScribe's own windows over its report (each listed right above it).
const Win kPsBox{u"", u"PowerScribe 360", false, false, 1, 1, u"#32770"};
const Win kPsSpelling{u"", u"Spelling", false, false, 1, 1, u"WindowsForms10.Window.8.app.0.1ca0192_r6_ad1"};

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
    {"TwoEditorsNeitherInFrontTheMostRecentNotTheListsOrder", {}, {kNotes, kPsOne, kPs360}, kNone, 1},
    {"AMinimisedEditorNeverWhileAnotherIsOpen", {}, {kNotes, kPs360Minimised, kPsOne}, kNone, 2},
    {"AMinimisedEditorAloneIsFound", {}, {kNotes, kPs360Minimised}, kNone, 1},
    {"ItsSpeechMenuAboveIsNotTheReport", {}, {kNotes, kSpeechMenu, kPsOne}, kNone, 2},
    {"ItsMessageBoxInFrontStandsForItsReport", {}, {kPsBox, kPs360}, 1, 1},
    {"ItsSpellingWindowInFrontStandsForItsReport", {}, {kPsSpelling, kPs360}, 1, 1},
    {"ARemoteHostDrawingPowerScribe", {}, {kRemoteOther, kRemotePs}, kNone, 1},
    {"ARemoteHostsOtherProgramInFrontIsNotTheEditor",
     {{"Source", "Custom"}, {"Processes", "wfica32.exe"}, {"TitleFragments", "PowerScribe"}}, {kRemoteOther, kRemotePs},
     kNone, 1},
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
            const auto pid = w.own               ? desk.self_pid()
                             : w.process_of >= 0 ? windows.window_pid(ids[i + static_cast<std::size_t>(w.process_of)])
                                                 : desk.processes().add(sim::ProcessSpec{w.exe, {}});
            ids[i] = desk.add_window({.title = w.title,
                                      .class_name = w.class_name,
                                      .pid = pid,
                                      .owner = w.owner >= 0 ? ids[i + static_cast<std::size_t>(w.owner)] : 0,
                                      .minimized = w.minimized});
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

// Any window of the editor's own over its report stops what would go there:
// a message box or a window it owns, whatever its class; never another
// program's box, and never in foreground mode, where the target is whatever
// is in front.
TEST(EditorTargets, TheEditorsOwnWindowsOverItsReportAreDialogs) {
    struct Row {
        const char* name;
        std::u16string class_name;
        bool owned;
        bool same_process;
        bool visible;
        bool dialog;
    };
    const Row rows[] = {
        {"MessageBox", u"#32770", false, true, true, true},
        {"OwnedWinFormsWindow", u"WindowsForms10.Window.8.app.0.1ca0192_r6_ad1", true, true, true, true},
        {"OwnedWpfWindow", u"HwndWrapper[Nuance.PSOne;;1]", true, true, true, true},
        {"HiddenBox", u"#32770", false, true, false, false},
        {"AnotherProgramsBox", u"#32770", false, false, true, false},
        {"ASecondReportWindow", u"SimWindow", false, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::Desktop desk;
        core::Input input(desk.os());
        core::Windows windows(desk.os(), input);
        const auto pid = desk.processes().add(sim::ProcessSpec{u"Nuance.PowerScribe360.exe", {}});
        const WindowId report = desk.add_window({.title = u"PowerScribe 360 | Reporting", .pid = pid});
        const auto other = desk.processes().add(sim::ProcessSpec{u"notepad.exe", {}});
        desk.add_window({.title = u"Question",
                         .class_name = row.class_name,
                         .pid = row.same_process ? pid : other,
                         .owner = row.owned ? report : 0,
                         .visible = row.visible});
        ps::EditorTargets targets(windows);
        const ps::TargetWindow editor{report, pid, QStringLiteral("nuance.powerscribe360.exe")};
        EXPECT_EQ(targets.dialog_over(editor, ps::EditorRule::from(core::ConfigSnapshot())), row.dialog);
        const auto foreground = core::ConfigSnapshot().with_value("Dictation", "Source", "Foreground");
        EXPECT_FALSE(targets.dialog_over(editor, ps::EditorRule::from(foreground)));
    }
}
