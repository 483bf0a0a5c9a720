/*
 * Tests how the report-window feature chooses the window a report is read from and the window a
 * result is pasted into. Two tables hold settings, a stack of windows and the expected window as
 * an index. For each row, a parameterised test builds a Scene on the simulated desktop, puts one
 * window in front if the row names one, calls resolve_source or resolve_target, and turns the
 * answer back into an index. The single tests at the end cover a PowerScribe source that has
 * closed, a read with no front window, and the parsing and wording of the settings.
 */
#include "features/tessal/report_window.h"

#include "core/config_snapshot.h"
#include "core/input.h"
#include "core/windows.h"
#include "platform/sim/desktop.h"
#include "platform/sim/processes.h"
#include "platform/sim/windows.h"
#include "powerscribe/editor_target.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace tessal;
using core::ConfigSnapshot;
using features::SourceWindow;
using platform::WindowId;
namespace sim = platform::sim;

namespace {

// One top-level window of a scene; the first listed is on top.
struct Win {
    std::u16string exe;
    std::u16string title;
    // An own window is created under the simulated desktop's own process id, so no process is
    // added for it and its exe text plays no part in building the scene.
    bool own = false;
};

const Win kPs360{u"Nuance.PowerScribe360.exe", u"PowerScribe 360 | Reporting"};
// This caption does not mention PowerScribe, yet a source case expects the kind "powerscribe" for
// it, so recognition cannot rest on the title.
const Win kNms{u"Nuance.NMS.UI.exe", u"Dictation toolbar"};
const Win kFluency{u"Fluency.exe", u"Fluency for Imaging - report"};
const Win kNotepad{u"notepad.exe", u"Untitled - Notepad"};
const Win kChrome{u"chrome.exe", u"RIS worklist - Google Chrome"};
// The captions of this page, kFluency and kOwn all contain "report". The cases that search for
// that fragment depend on it: a window that must be passed over has to match first, or the case
// would prove nothing.
const Win kTessalPage{u"msedge.exe", u"Tessal AI - report - Microsoft Edge"};
const Win kOwn{u"tessalhub.exe", u"Tessal Hub - report tools", true};
// Has no "report" in its caption, for cases where the window is reached by being in front or by
// its process name.
const Win kOwnPlain{u"tessalhub.exe", u"Tessal Hub", true};
// Windows of other programs whose caption names PowerScribe.
const Win kNotesLookAlike{u"notepad.exe", u"PowerScribe call-back list.txt - Notepad"};
const Win kWordLookAlike{u"WINWORD.EXE", u"PowerScribe templates.docx - Word"};
const Win kViewerLookAlike{u"viewer.exe", u"PowerScribe viewer"};
const Win kPsOne{u"Nuance.PSOne.exe", u"PowerScribe One"};

using Settings = std::vector<std::pair<const char16_t*, const char16_t*>>;

// Builds a snapshot holding just the listed Dictation values, so an empty list exercises the
// defaults. with_value returns the changed snapshot, hence the assignment back to s on each pass.
ConfigSnapshot dictation(const Settings& values) {
    ConfigSnapshot s;
    for (const auto& [key, value] : values) {
        s = s.with_value(QStringLiteral("Dictation"), QString::fromUtf16(key), QString::fromUtf16(value));
    }
    return s;
}

// Stands for "no window" in each index field: nothing in front, no last source, or no result
// expected.
constexpr int kNone = -1;

// Builds a row's windows on a simulated desktop and translates between row indexes and window ids,
// so the tables can name windows before any id exists.
class Scene {
public:
    explicit Scene(const std::vector<Win>& scene)
        : input_(desk.os()), windows(desk.os(), input_), editors(windows) {
        // Sized up front because the loop fills it from the last index down to 0.
        ids.resize(scene.size());
        for (std::size_t i = scene.size(); i-- > 0;) {  // bottom first: each new window goes on top
            const Win& w = scene[i];
            // Each window that is not our own gets a separate process, even when two share an exe
            // name.
            const platform::ProcessId pid =
                w.own ? desk.self_pid() : desk.processes().add(sim::ProcessSpec{w.exe, {}});
            // Stored under the row's index, not in creation order, so index 0 still names the top
            // window although it was added last.
            ids[i] = desk.add_window({.title = w.title, .pid = pid});
        }
    }
    // kNone becomes id 0, the value these tests use for "no window". Any other index must lie
    // within the scene, as there is no bounds check.
    WindowId id(int index) const { return index == kNone ? 0 : ids[static_cast<std::size_t>(index)]; }
    std::set<WindowId> ids_of(const std::vector<int>& indexes) const {
        std::set<WindowId> out;
        for (int i : indexes) {
            out.insert(id(i));
        }
        return out;
    }
    // The index of a resolved window, kNone for nothing.
    int index_of(const std::optional<SourceWindow>& found) const {
        if (!found) {
            return kNone;
        }
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] == found->hwnd) {
                return static_cast<int>(i);
            }
        }
        // A window was found but is not one of the scene's. Returning -2 keeps this apart from
        // kNone, so a row that expects nothing fails here instead of passing.
        return -2;
    }

    sim::Desktop desk;

private:
    // Must stay declared after desk and before windows. Members are initialised in declaration
    // order, and each of desk, input_, windows and editors is built from those before it.
    core::Input input_;

public:
    core::Windows windows;
    ps::EditorTargets editors;
    std::vector<WindowId> ids;
};

// One row for resolve_source. Rows are filled by position, so a new field anywhere but at the end
// shifts the values of existing rows. A row that expects nothing can stop early and use the
// defaults.
struct SourceCase {
    const char* name;
    Settings settings;
    std::vector<Win> windows;
    int front;                    // the window in front (kNone: nothing)
    // Indexes into windows, turned into ids once the scene has been built.
    std::vector<int> exclude{};
    bool fallback = true;
    int expect = kNone;
    // Compared only when a window was found.
    const char16_t* kind = u"";
};

const std::vector<SourceCase> kSourceCases = {
    {"AutoPrefersPowerScribeOverTheEditorInFront", {}, {kFluency, kPs360}, 0, {}, true, 1, u"powerscribe"},
    {"AutoTakesASecondPowerScribeWindowInFront", {}, {kNms, kPs360}, 0, {}, true, 0, u"powerscribe"},
    {"AutoWithoutPowerScribeTakesTheBrowserInFront", {}, {kChrome, kFluency}, 0, {}, true, 0, u"foreground"},
    {"AutoWithoutFallbackGivesNothing", {}, {kChrome, kFluency}, 0, {}, false, kNone},
    {"PowerScribeModeNeverFallsBack", {{u"Source", u"PowerScribe"}}, {kFluency}, 0, {}, true, kNone},
    {"PowerScribeModeFindsItBehind", {{u"Source", u"powerscribe"}}, {kFluency, kPs360}, 0, {}, true, 1, u"powerscribe"},
    {"ForegroundTakesTheEditorInFront", {{u"Source", u"Foreground"}}, {kNotepad, kPs360}, 0, {}, true, 0, u"foreground"},
    {"ForegroundRefusesABrowser", {{u"Source", u"foreground"}}, {kChrome, kFluency}, 0, {}, true, kNone},
    {"ForegroundTakesAListedBrowser", {{u"Source", u"foreground"}, {u"Processes", u" Chrome.exe "}}, {kChrome}, 0, {},
     true, 0, u"foreground"},
    {"ForegroundWithNothingInFront", {{u"Source", u"foreground"}}, {kFluency}, kNone, {}, true, kNone},
    {"OwnWindowInFrontAuto", {}, {kOwnPlain, kFluency}, 0, {}, true, kNone},
    {"OwnWindowInFrontForeground", {{u"Source", u"foreground"}}, {kOwnPlain, kFluency}, 0, {}, true, kNone},
    {"ExcludedPageInFrontAuto", {}, {kTessalPage, kFluency}, 0, {0}, true, kNone},
    {"ExcludedPageInFrontForeground", {{u"Source", u"foreground"}}, {kTessalPage}, 0, {0}, true, kNone},
    {"ExcludedPageInFrontPowerScribeMode", {{u"Source", u"powerscribe"}}, {kTessalPage}, 0, {0}, true, kNone},
    {"ExcludedPageInFrontCustom", {{u"Source", u"custom"}, {u"TitleFragments", u"tessal"}}, {kTessalPage}, 0, {0},
     true, kNone},
    {"CustomWithBothListsEmpty", {{u"Source", u"custom"}}, {kFluency}, 0, {}, true, kNone},
    {"CustomTakesTheMatchInFront", {{u"Source", u"Custom"}, {u"TitleFragments", u"fluency"}}, {kFluency, kNotepad}, 0,
     {}, true, 0, u"custom"},
    {"CustomSearchesBehindTheWindowInFront", {{u"Source", u"custom"}, {u"TitleFragments", u"Fluency"}},
     {kNotepad, kFluency}, 0, {}, true, 1, u"custom"},
    {"CustomSearchByProcess", {{u"Source", u"custom"}, {u"Processes", u"fluency.exe"}}, {kNotepad, kFluency}, kNone,
     {}, true, 1, u"custom"},
    // A fragment that also matches the excluded page's title does not hide the editor below it.
    {"CustomSearchPassesOverTheExcludedPage", {{u"Source", u"custom"}, {u"TitleFragments", u"report"}},
     {kTessalPage, kFluency}, kNone, {0}, true, 1, u"custom"},
    {"CustomSearchPassesOverOwnWindows", {{u"Source", u"custom"}, {u"TitleFragments", u"report"}},
     {kOwn, kFluency}, kNone, {}, true, 1, u"custom"},
    {"CustomNeverTakesAnOwnWindowInFront", {{u"Source", u"custom"}, {u"TitleFragments", u"report"}},
     {kOwn, kNotepad}, 0, {}, true, kNone},
    {"CustomProcessFallbackPassesOverExcluded",
     {{u"Source", u"custom"}, {u"Processes", u"msedge.exe,fluency.exe"}}, {kTessalPage, kFluency}, kNone, {0}, true, 1,
     u"custom"},
    {"CustomProcessFallbackPassesOverOwn", {{u"Source", u"custom"}, {u"Processes", u"tessalhub.exe,fluency.exe"}},
     {kOwnPlain, kFluency}, kNone, {}, true, 1, u"custom"},
    {"UnknownModeCountsAsAuto", {{u"Source", u"dragon"}}, {kChrome}, 0, {}, true, 0, u"foreground"},
    {"BlankModeCountsAsAuto", {{u"Source", u"  "}}, {kFluency, kPs360}, 0, {}, true, 1, u"powerscribe"},
    // A caption naming PowerScribe never makes another program's window the editor.
    {"AutoTakesPowerScribeNotALookAlikeInFront", {}, {kNotesLookAlike, kPs360}, 0, {}, true, 1, u"powerscribe"},
    {"AutoTakesPowerScribeNotALookAlikeAbove", {}, {kViewerLookAlike, kWordLookAlike, kPs360}, kNone, {}, false, 2,
     u"powerscribe"},
    {"PowerScribeModeNeverALookAlike", {{u"Source", u"powerscribe"}}, {kWordLookAlike}, 0, {}, true, kNone},
    // Two editors: the one in front, else the one the user worked in last.
    {"TwoEditorsTheOneInFront", {}, {kPs360, kPsOne}, 0, {}, true, 0, u"powerscribe"},
    {"TwoEditorsNeitherInFrontTheMostRecent", {}, {kNotepad, kPs360, kPsOne}, 0, {}, false, 1, u"powerscribe"},
};

class ResolveSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(ResolveSource, Scene) {
    const SourceCase& c = GetParam();
    Scene scene(c.windows);
    if (c.front != kNone) {
        // Done after all windows exist, so that adding one cannot change which is in front.
        scene.desk.set_foreground(scene.id(c.front));
    }
    const auto found = features::resolve_source(dictation(c.settings), scene.editors,
                                                {.exclude = scene.ids_of(c.exclude), .fallback_foreground = c.fallback});
    // Has to be an ASSERT: if a window came back while expect is kNone, going on would index
    // c.windows with -1 cast to an unsigned size, far out of range.
    ASSERT_EQ(scene.index_of(found), c.expect);
    if (found) {
        EXPECT_EQ(found->kind, QString::fromUtf16(c.kind));
        EXPECT_EQ(found->is_powerscribe(), found->kind == "powerscribe");
        // The process name is reported in lower case, so "Fluency.exe" in the row must come back
        // as "fluency.exe".
        EXPECT_EQ(found->process, QString::fromStdU16String(c.windows[static_cast<std::size_t>(c.expect)].exe).toLower());
    }
}

// The row's name becomes part of the test name, so it must be unique within the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scenes, ResolveSource, ::testing::ValuesIn(kSourceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One row for resolve_target, again filled by position. In place of a fallback flag it describes
// the window that the last send came from.
struct TargetCase {
    const char* name;
    Settings settings;
    std::vector<Win> windows;
    int front;
    int last_source;            // index of the last send's source, kNone: none
    // Read only when last_source names a window.
    bool last_closed = false;   // that window has closed since
    std::vector<int> exclude{};
    int expect = kNone;
    const char16_t* kind = u"";
};

// Three rows share one scene, Notepad in front at 0 and Fluency as last source at 1, and show the
// order of choice. In foreground mode the live last source wins, giving 1; once it has closed, the
// front window is used, giving 0. In auto mode a closed last source gives nothing, even though
// Notepad is still in front.
const std::vector<TargetCase> kTargetCases = {
    {"AutoPastesIntoPowerScribe", {}, {kFluency, kPs360}, 0, 0, false, {}, 1, u"powerscribe"},
    {"AutoWithoutPowerScribeUsesTheLastSource", {}, {kNotepad, kFluency}, 0, 1, false, {}, 1, u"foreground"},
    {"AutoNeverPastesIntoTheWindowInFront", {}, {kNotepad, kFluency}, 0, 1, true, {}, kNone},
    {"AutoWithoutAnyLastSource", {}, {kNotepad}, 0, kNone, false, {}, kNone},
    {"AutoRefusesAnExcludedLastSource", {}, {kTessalPage, kFluency}, 1, 0, false, {0}, kNone},
    {"PowerScribeModeWithoutPowerScribe", {{u"Source", u"powerscribe"}}, {kNotepad, kFluency}, 0, 1, false, {}, kNone},
    {"ForegroundUsesTheLastSourceWhileItLives", {{u"Source", u"foreground"}}, {kNotepad, kFluency}, 0, 1, false, {},
     1, u"foreground"},
    {"ForegroundFallsBackToTheWindowInFront", {{u"Source", u"foreground"}}, {kNotepad, kFluency}, 0, 1, true, {}, 0,
     u"foreground"},
    {"ForegroundRefusesABrowserInFront", {{u"Source", u"foreground"}}, {kChrome, kFluency}, 0, 1, true, {}, kNone},
    {"ForegroundRefusesAnOwnWindowInFront", {{u"Source", u"foreground"}}, {kOwnPlain, kFluency}, 0, 1, true, {},
     kNone},
    {"CustomWithBothListsEmpty", {{u"Source", u"custom"}}, {kFluency}, 0, 0, false, {}, kNone},
    {"CustomFindsItsEditor", {{u"Source", u"custom"}, {u"TitleFragments", u"report"}}, {kTessalPage, kOwn, kFluency},
     0, kNone, false, {0}, 2, u"custom"},
    {"AutoPastesIntoPowerScribeNotALookAlikeAbove", {}, {kTessalPage, kWordLookAlike, kPs360}, 0, kNone, false, {0}, 2,
     u"powerscribe"},
    {"AutoNeverPastesIntoALookAlikeAlone", {}, {kTessalPage, kViewerLookAlike}, 0, kNone, false, {0}, kNone},
};

class ResolveTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(ResolveTarget, Scene) {
    const TargetCase& c = GetParam();
    Scene scene(c.windows);
    if (c.front != kNone) {
        scene.desk.set_foreground(scene.id(c.front));
    }
    std::optional<SourceWindow> last;
    if (c.last_source != kNone) {
        // The remembered kind is foreground in every row; a last source remembered as PowerScribe
        // has its own test below. The process name is lowered to match the form resolve_source
        // returns.
        last = SourceWindow{scene.id(c.last_source), features::KIND_FOREGROUND,
                            QString::fromStdU16String(c.windows[static_cast<std::size_t>(c.last_source)].exe).toLower()};
        if (c.last_closed) {
            // Removed after last was filled, so last keeps the id of a window that no longer
            // exists. Scene still holds that id, so if it were returned the mismatch would show
            // its index.
            scene.desk.windows().remove(last->hwnd);
        }
    }
    const auto found = features::resolve_target(dictation(c.settings), scene.editors,
                                                {.exclude = scene.ids_of(c.exclude), .last_source = last});
    ASSERT_EQ(scene.index_of(found), c.expect);
    if (found) {
        EXPECT_EQ(found->kind, QString::fromUtf16(c.kind));
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, ResolveTarget, ::testing::ValuesIn(kTargetCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Notepad stays open throughout, so an empty result also shows that the default mode does not turn
// to another window once the remembered PowerScribe window has gone.
TEST(ReportWindow, ALastSourceThatWasPowerScribeIsNotATargetOnceItIsGone) {
    Scene scene({kNotepad, kPs360});
    const SourceWindow last{scene.id(1), features::KIND_POWERSCRIBE, "nuance.powerscribe360.exe"};
    scene.desk.windows().remove(scene.id(1));
    EXPECT_FALSE(features::resolve_target(dictation({}), scene.editors,
                                          {.last_source = last}));
}

TEST(ReportWindow, TestReadPassesNoWindowInFront) {
    // Test read asks with no window in front and no fallback: only PowerScribe counts.
    Scene scene({kFluency});
    // Fluency really is in front on the desktop; the zero id passed below makes the call act as if
    // nothing were.
    scene.desk.set_foreground(scene.id(0));
    EXPECT_FALSE(features::resolve_source(dictation({}), scene.editors,
                                          {.foreground = WindowId{0}, .fallback_foreground = false}));
    // Custom mode searches the open windows by process name, so it finds Fluency at index 0 even
    // without a front window or the fallback.
    EXPECT_EQ(scene.index_of(features::resolve_source(dictation({{u"Source", u"custom"}, {u"Processes", u"fluency.exe"}}),
                                                      scene.editors,
                                                      {.foreground = WindowId{0}, .fallback_foreground = false})),
              0);
}

// Checks the normalised mode and the text describing it side by side. " POWERSCRIBE " is trimmed
// and lowered, and an unknown mode reads as auto. The list "A.exe, ,b.EXE" becomes "a.exe, b.exe",
// its blank entry dropped. When both lists are set, the line shows the title fragments and leaves
// out the processes.
TEST(ReportWindow, SettingsAndTheModeLine) {
    struct Row {
        Settings settings;
        const char* mode;
        const char* line;
    };
    const Row rows[] = {
        {{}, "auto", "PowerScribe, else foreground window"},
        {{{u"Source", u" POWERSCRIBE "}}, "powerscribe", "PowerScribe only"},
        {{{u"Source", u"Foreground"}}, "foreground", "Foreground window"},
        {{{u"Source", u"custom"}}, "custom", "Custom editor (not configured)"},
        {{{u"Source", u"custom"}, {u"Processes", u"A.exe, ,b.EXE"}}, "custom", "Custom editor (a.exe, b.exe)"},
        {{{u"Source", u"custom"}, {u"Processes", u"a.exe"}, {u"TitleFragments", u"Fluency ,Report"}}, "custom",
         "Custom editor (fluency, report)"},
        {{{u"Source", u"whatever"}}, "auto", "PowerScribe, else foreground window"},
    };
    for (const Row& row : rows) {
        const auto s = dictation(row.settings);
        EXPECT_EQ(features::source_mode(s), row.mode);
        EXPECT_EQ(features::describe_mode(s), row.line);
    }
}

}  // namespace
