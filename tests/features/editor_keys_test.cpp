/*
 * Checks where each dictation key goes on a simulated desktop, and what the user is told when it
 * goes nowhere. A test arranges settings and windows, presses keys through the rig's actions
 * object, and compares the returned Route, the tokens each window received and the tips. Typed
 * text, tips and log lines add up within a rig, so later checks include earlier presses unless the
 * records are cleared or a new rig is built. Settings can change between presses, but hooks count
 * only when the actions object is first built. Time is virtual: waits and delayed events run on
 * the desktop's clock.
 */
#include "dictation_rig.h"

#include "core/edition.h"
#include "platform/sim/fake_epic.h"
#include "platform/sim/fake_pacs.h"
#include "platform/sim/input.h"
#include "platform/sim/processes.h"
#include "platform/sim/windows.h"
#include "powerscribe/ps_state.h"
#include "support/bound_environment.h"
#include "support/sim_keyboard.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

using namespace tessal;
using features::Route;
using platform::WindowId;
using platform::sim::AppSpec;
using platform::sim::FakeApp;
using platform::sim::WindowSpec;

namespace {

// Starts each test with a window of the user's own in front and no PowerScribe running. Here
// "editor" is that ordinary window, not the report editor; it mostly serves to show that a key did
// not land where the user was working.
class EditorKeys : public ::testing::Test {
protected:
    EditorKeys() { editor = test::launch_editor_in_front(rig.desk); }

    WindowId launch_ps() { return rig.launch_powerscribe(); }

    test::DictationRig rig;
    WindowId editor = 0;
};

}  // namespace

TEST_F(EditorKeys, EachKeyBringsPowerScribeForwardAndSendsItsKey) {
    struct Case {
        const char16_t* method;
        const char* key;
        const char* spec;
        const char16_t* token;
    };
    // Launched once for all the keys, so each pass has to undo what the pass before it left
    // behind.
    const WindowId ps = launch_ps();
    for (const Case c : {Case{u"ps_prev_field", "F13", "Shift+Tab", u"{Shift+Tab}"},
                         Case{u"ps_next_field", "F14", "Tab", u"{Tab}"}, Case{u"ps_sign", "F15", "F12", u"{F12}"},
                         Case{u"ps_record_toggle", "F16", "F4", u"{F4}"},
                         Case{u"ps_delete_word", "F17", "Ctrl+Backspace", u"{Ctrl+Backspace}"},
                         Case{u"ps_end_of_line", "F24", "End", u"{End}"}}) {
        // The previous key left PowerScribe in front. Putting the user's window back makes each
        // key go through the activation that the log line below must show.
        rig.desk.set_foreground(editor);
        // Drops the tokens of earlier passes, so that typed_text holds this key's alone and can be
        // compared for equality.
        rig.desk.input().clear_records();
        ASSERT_TRUE(rig.actions().run(c.method));
        EXPECT_EQ(rig.desk.typed_text(ps), c.token) << c.key;
        EXPECT_EQ(rig.desk.typed_text(editor), u"") << c.key;
        const QString line = rig.logs.messages(QStringLiteral("dictation")).last();
        EXPECT_TRUE(line.startsWith(QString::fromUtf8(c.key) + QStringLiteral(" -> ps (activate "))) << line.toStdString();
    }
    // PowerScribe is still in front from the last pass, and the route's detail is expected to be
    // empty here.
    EXPECT_EQ(rig.actions().ps_sign(), (Route{QStringLiteral("F15"), QStringLiteral("ps"), {}, {QStringLiteral("F12")}}));
}

TEST_F(EditorKeys, MissingEditorTipDependsOnTheSourceButTheDetailDoesNot) {
    struct Case {
        const char* source;
        const char* tip;
    };
    // The tip names the editor as the chosen source would, while the detail in the route stays the
    // same fixed text. Code or logs that match on the detail therefore do not depend on the
    // setting.
    for (const Case c : {Case{"Auto", "PowerScribe not found"}, Case{"PowerScribe", "PowerScribe not found"},
                         Case{"Custom", "Report editor not found"}}) {
        // The actions object is built on the first pass and kept, so the differing tips also show
        // that the source is looked up at the press and not stored at construction.
        rig.set("Dictation", "Source", QString::fromUtf8(c.source));
        EXPECT_EQ(rig.actions().ps_next_field(),
                  (Route{QStringLiteral("F14"), QStringLiteral("none"), QStringLiteral("PowerScribe not found"), {}}))
            << c.source;
        EXPECT_EQ(rig.tips().last(), QString::fromUtf8(c.tip)) << c.source;
    }
    EXPECT_EQ(rig.desk.typed_text(editor), u"");
}

TEST_F(EditorKeys, ForegroundSourceIsAPlainRemapAndAMisspeltOneIsAuto) {
    rig.set("Dictation", "Source", QStringLiteral("Foreground"));
    // The target reads "ps" although the window is the user's own: under this source, whatever is
    // in front counts as the editor.
    EXPECT_EQ(rig.actions().ps_next_field().target, QStringLiteral("ps"));
    EXPECT_EQ(rig.desk.typed_text(editor), u"{Tab}");

    // A misspelt source is never stored, and one written in the file is
    // refused at load: Auto runs.
    EXPECT_FALSE(rig.cfg.set(QStringLiteral("Dictation"), QStringLiteral("Source"), QStringLiteral("forground")));
    {
        // Written past the Config object, since set() refuses the value. Truncating also removes
        // the Foreground setting stored before, and the end of the block closes the file so that
        // the buffered text is on disk before load() reads it.
        QFile file(rig.cfg.path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Dictation]\r\nSource = forground\r\n");
    }
    ASSERT_TRUE(rig.cfg.load().ok());
    EXPECT_EQ(rig.cfg.refused_values().size(), 1);
    EXPECT_EQ(rig.actions().ps_next_field().target, QStringLiteral("none")) << "auto never takes the window in front";
    // Still the one Tab from the Foreground press; the press under Auto added nothing.
    EXPECT_EQ(rig.desk.typed_text(editor), u"{Tab}");
}

TEST_F(EditorKeys, CustomSourceWithOnlyTitlesTriesThePowerScribeProcessesFirst) {
    rig.set("Dictation", "Source", QStringLiteral("Custom"));
    // A comma separates the fragments, and case does not matter: "my report" finds the window
    // titled "My Report - draft".
    rig.set("Dictation", "TitleFragments", QStringLiteral("my report, notes"));
    const WindowId mine = rig.desk.launch(FakeApp(AppSpec{u"reporter.exe", {}, WindowSpec{.title = u"My Report - draft"}}));
    rig.actions().ps_next_field();
    EXPECT_EQ(rig.desk.typed_text(mine), u"{Tab}") << "found by its title fragment";

    const WindowId ps = launch_ps();
    // Both candidates are now open and neither is in front, so the choice between them rests on
    // the search order and not on the foreground window.
    rig.desk.set_foreground(editor);
    rig.actions().ps_next_field();
    EXPECT_EQ(rig.desk.typed_text(ps), u"{Tab}") << "the PowerScribe process comes before the fragments";
    // The fragment still matches this window, yet it keeps only the Tab of the first press.
    EXPECT_EQ(rig.desk.typed_text(mine), u"{Tab}");
}

TEST_F(EditorKeys, CapsLockInForegroundOnlyModeTogglesWhenPowerScribeIsBehind) {
    launch_ps();
    // Written in mixed case on purpose for the comparison: the mode takes effect all the same.
    // Without it, CapsLock would go to PowerScribe as a Tab, as the next test shows.
    rig.set("PowerScribe", "CapsLockMode", QStringLiteral("PS_Foreground_Only"));
    const bool before = rig.input.capslock_state();
    EXPECT_EQ(rig.actions().capslock(),
              (Route{QStringLiteral("CapsLock"), QStringLiteral("local"), QStringLiteral("toggle CapsLock"), {}}));
    EXPECT_NE(rig.input.capslock_state(), before);
    EXPECT_EQ(rig.desk.os().windows().foreground(), editor) << "nothing activated";
}

TEST_F(EditorKeys, CapsLockBecomesTabInPowerScribe) {
    const WindowId ps = launch_ps();
    EXPECT_EQ(rig.actions().capslock(), (Route{QStringLiteral("CapsLock"), QStringLiteral("ps"), {}, {QStringLiteral("Tab")}}));
    EXPECT_EQ(rig.desk.typed_text(ps), u"{Tab}");

    // The first press left PowerScribe in front, so the foreground-only mode also gives a Tab. The
    // detail "foreground" marks that this route was chosen for the window in front.
    rig.set("PowerScribe", "CapsLockMode", QStringLiteral("ps_foreground_only"));
    EXPECT_EQ(rig.actions().capslock(),
              (Route{QStringLiteral("CapsLock"), QStringLiteral("ps"), QStringLiteral("foreground"), {QStringLiteral("Tab")}}));
    EXPECT_EQ(rig.desk.typed_text(ps), u"{Tab}{Tab}");
}

TEST_F(EditorKeys, CtrlZOutsidePowerScribeAndThePacsPassesThroughWhenScoped) {
    const WindowId ps = launch_ps();
    rig.set("PowerScribe", "CtrlZScope", QStringLiteral("ps_or_pacs_foreground"));
    // The user's window is neither PowerScribe nor the PACS, so the chord is sent on to it. The
    // token in that window shows that the undo still reaches the program the user is in and is not
    // swallowed.
    EXPECT_EQ(rig.actions().ps_undo(), (Route{QStringLiteral("Ctrl+Z"), QStringLiteral("passthrough"),
                                              QStringLiteral("scope ps_or_pacs_foreground"), {QStringLiteral("Ctrl+Z")}}));
    EXPECT_EQ(rig.desk.typed_text(editor), u"{Ctrl+Z}");

    const WindowId sectra = rig.desk.launch(platform::sim::FakePacsViewer(platform::sim::FakePacsViewer::sectra()));
    rig.desk.set_foreground(sectra);
    EXPECT_EQ(rig.actions().ps_undo().target, QStringLiteral("ps")) << "the PACS in front: to PowerScribe";
    EXPECT_EQ(rig.desk.typed_text(ps), u"{Ctrl+Z}");

    rig.set("PowerScribe", "CtrlZScope", QStringLiteral("global"));
    // The same starting point as the first press, now with the global scope: this time the chord
    // goes to PowerScribe, and the user's window keeps its single earlier Ctrl+Z.
    rig.desk.set_foreground(editor);
    EXPECT_EQ(rig.actions().ps_undo().target, QStringLiteral("ps"));
    EXPECT_EQ(rig.desk.typed_text(ps), u"{Ctrl+Z}{Ctrl+Z}");
    EXPECT_EQ(rig.desk.typed_text(editor), u"{Ctrl+Z}");
}

TEST(DictationBindings, EditionDecidesWhichGroupsExist) {
    struct Case {
        const char16_t* edition;
        std::size_t rows;
    };
    // Personal: 30 rows less the three browser keys, whose module this build lacks.
    for (const Case c : {Case{u"personal", 27}, Case{u"hipaa", 25}}) {
        // Declared before the rig, so the edition is in force while the actions are built and is
        // let go only after the rig is gone.
        test::BoundEnvironment env(c.edition);
        test::DictationRig rig;
        const auto bindings = rig.actions().bindings();
        EXPECT_EQ(bindings.size(), c.rows);
        const bool any_login = std::any_of(bindings.begin(), bindings.end(),
                                           [](const auto& b) { return b.group == u"login"; });
        // The row count stands in for the edition here: 27 means personal, which has the login
        // group; hipaa, with 25 rows, must have none.
        EXPECT_EQ(any_login, c.rows == 27);
    }
}

TEST(DictationBindings, EveryTableRowNamesAMethod) {
    test::DictationRig rig;
    rig.launch_powerscribe();
    for (const auto& row : features::HOTKEY_TABLE) {
        if (row.method.startsWith(u"browser_")) {
            continue;  // no module in this build; see SiteKeys
        }
        // The result says only that the row's method name is known. Many of these keys have no
        // window to go to here and still return true, so this guards against a misspelt name in
        // the table and not against a key that fails.
        EXPECT_TRUE(rig.actions().run(row.method)) << row.method.toString().toStdString();
    }
    // Without this, a run() that returned true for every name would pass the loop above.
    EXPECT_FALSE(rig.actions().run(u"no_such_key"));
}

TEST(DictationBindings, EveryRowsKeyShipsItsDefaultChord) {
    test::BoundEnvironment env(u"personal");
    // Matched to the table by position, so a row added, removed or moved in the table needs the
    // same change here.
    const char* defaults[] = {"F13",          "F14",          "F15",        "F16",          "F17",
                              "F24",          "Ctrl+Z",       "CapsLock",   "F12",          "Ctrl+F12",
                              "F18",          "F19",          "F21",        "F22",          "F23",
                              "Ctrl+K",       "Ctrl+Alt+K",   "F1",         "F2",           "Ctrl+Shift+3",
                              "Ctrl+Shift+1", "Ctrl+Shift+4", "Ctrl+Shift+5", "Ctrl+Shift+6", "Ctrl+Shift+8",
                              "Ctrl+Shift+9", "Ctrl+Space",   "Win+M",      "Win+Alt+1",    "Win+Alt+2"};
    // Must stop the test and not merely report: the loop runs over the table's size, and a longer
    // table would read past the end of this array.
    ASSERT_EQ(std::size(defaults), features::HOTKEY_TABLE.size());
    for (std::size_t i = 0; i < features::HOTKEY_TABLE.size(); ++i) {
        const auto& row = features::HOTKEY_TABLE[i];
        EXPECT_EQ(core::Config::shipped_default(u"Hotkeys", row.key), QString::fromUtf8(defaults[i]))
            << row.id.toString().toStdString();
    }
}

namespace {

using Method = Route (features::DictationActions::*)();

// A key pressed while another program's window names the editor in its
// caption, with PowerScribe not running.
struct LookAlikeCase {
    const char* name;
    // A pointer to member, so that one test body can press any key whose method takes no arguments
    // and returns a Route.
    Method method;
    // When false, the user's own window is in front and the e-mail lies behind it.
    bool look_alike_in_front;
    Route route;  // the detail is also the tip
};

// GoogleTest finds this through the namespace of the type and prints the case name; otherwise it
// would fall back to dumping the object's bytes.
void PrintTo(const LookAlikeCase& c, std::ostream* os) {
    *os << c.name;
}

class EditorLookAlike : public EditorKeys, public ::testing::WithParamInterface<LookAlikeCase> {};

}  // namespace

// The e-mail's caption contains the editor's name, and no PowerScribe process exists. A search by
// title alone would accept the e-mail, and F12 would go into it.
TEST_P(EditorLookAlike, AnEmailNamingTheEditorIsNotTheEditor) {
    const LookAlikeCase& c = GetParam();
    // Open so that a sign-off that went on to its second step without an editor would leave a
    // token here.
    const WindowId sectra = rig.desk.launch(platform::sim::FakePacsViewer(platform::sim::FakePacsViewer::sectra()));
    const WindowId email = rig.desk.launch(
        FakeApp(AppSpec{u"outlook.exe", {}, WindowSpec{.title = u"PowerScribe downtime tonight - Message (HTML)"}}));
    const WindowId front = c.look_alike_in_front ? email : editor;
    rig.desk.set_foreground(front);

    EXPECT_EQ((rig.actions().*c.method)(), c.route);
    EXPECT_EQ(rig.tips(), QStringList{c.route.detail});
    EXPECT_EQ(rig.desk.typed_text(email), u"");
    EXPECT_EQ(rig.desk.typed_text(editor), u"");
    EXPECT_EQ(rig.desk.typed_text(sectra), u"") << "the viewer stays on the study";
    EXPECT_EQ(rig.desk.os().windows().foreground(), front) << "nothing activated";
}

// The sign-off rows carry a longer text than the others because that key has two steps: with no
// editor to sign in, the viewer's advance is dropped as well, and the message says both.
INSTANTIATE_TEST_SUITE_P(
    PowerScribeNotRunning, EditorLookAlike,
    ::testing::Values(
        LookAlikeCase{"SignInFront", &features::DictationActions::ps_sign, true,
                      {QStringLiteral("F15"), QStringLiteral("none"), QStringLiteral("PowerScribe not found"), {}}},
        LookAlikeCase{"SignBehind", &features::DictationActions::ps_sign, false,
                      {QStringLiteral("F15"), QStringLiteral("none"), QStringLiteral("PowerScribe not found"), {}}},
        LookAlikeCase{"RouterInFront", &features::DictationActions::f12_router, true,
                      {QStringLiteral("F12"), QStringLiteral("none"), QStringLiteral("PowerScribe not found"), {}}},
        LookAlikeCase{"SignOffInFront", &features::DictationActions::sign_off_and_advance, true,
                      {QStringLiteral("Ctrl+F12"), QStringLiteral("none"),
                       QStringLiteral("PowerScribe not found; Sectra advance skipped"), {}}},
        LookAlikeCase{"SignOffBehind", &features::DictationActions::sign_off_and_advance, false,
                      {QStringLiteral("Ctrl+F12"), QStringLiteral("none"),
                       QStringLiteral("PowerScribe not found; Sectra advance skipped"), {}}}),
    [](const ::testing::TestParamInfo<LookAlikeCase>& info) { return std::string(info.param.name); });

TEST_F(EditorKeys, CustomEditorIsItsProcessesWindowThatCarriesItsCaption) {
    // A remote-app host draws several programs; an e-mail above them names the editor.
    rig.set("Dictation", "Source", QStringLiteral("Custom"));
    rig.set("Dictation", "Processes", QStringLiteral("wfica32.exe"));
    rig.set("Dictation", "TitleFragments", QStringLiteral("PowerScribe"));
    const WindowId remote_ps =
        rig.desk.launch(FakeApp(AppSpec{u"wfica32.exe", {}, WindowSpec{.title = u"PowerScribe 360 - Citrix"}}));
    // Two near misses surround the real editor. This window has the right process but not the
    // caption; the e-mail below has the caption but not the process. Only the window that passes
    // both tests may get the Tab.
    const WindowId remote_epic = rig.desk.add_window(
        {.title = u"Hyperspace - Citrix", .pid = rig.desk.os().windows().process_id(remote_ps)});
    const WindowId email = rig.desk.launch(
        FakeApp(AppSpec{u"outlook.exe", {}, WindowSpec{.title = u"PowerScribe downtime tonight - Message (HTML)"}}));
    rig.desk.set_foreground(editor);

    EXPECT_EQ(rig.actions().ps_next_field().target, QStringLiteral("ps"));
    EXPECT_EQ(rig.desk.typed_text(remote_ps), u"{Tab}");
    EXPECT_EQ(rig.desk.typed_text(remote_epic), u"");
    EXPECT_EQ(rig.desk.typed_text(email), u"");
}

TEST_F(EditorKeys, CustomEditorInFrontIsJudgedByItsProcess) {
    rig.set("Dictation", "Source", QStringLiteral("Custom"));
    rig.set("Dictation", "Processes", QStringLiteral("reporter.exe"));
    // The fragment also occurs in the e-mail's title, "Report due Friday - Message". Since the
    // e-mail is in front, taking the caption as proof would turn CapsLock into a Tab in the
    // message.
    rig.set("Dictation", "TitleFragments", QStringLiteral("Report"));
    rig.set("PowerScribe", "CapsLockMode", QStringLiteral("ps_foreground_only"));
    const WindowId reporter = rig.desk.launch(FakeApp(AppSpec{u"reporter.exe", {}, WindowSpec{.title = u"Report"}}));
    const WindowId email =
        rig.desk.launch(FakeApp(AppSpec{u"outlook.exe", {}, WindowSpec{.title = u"Report due Friday - Message"}}));
    rig.desk.set_foreground(email);
    const bool caps = rig.input.capslock_state();

    EXPECT_EQ(rig.actions().capslock().target, QStringLiteral("local"));
    EXPECT_NE(rig.input.capslock_state(), caps);
    EXPECT_EQ(rig.desk.typed_text(email), u"{CapsLock}") << "the toggle itself, no Tab";
    EXPECT_EQ(rig.desk.typed_text(reporter), u"");

    // The same key and settings with the right process in front: now it becomes a Tab, so the
    // earlier local toggle was due to the window and not to the mode.
    rig.desk.set_foreground(reporter);
    EXPECT_EQ(rig.actions().capslock(),
              (Route{QStringLiteral("CapsLock"), QStringLiteral("ps"), QStringLiteral("foreground"), {QStringLiteral("Tab")}}));
    EXPECT_EQ(rig.desk.typed_text(reporter), u"{Tab}");
}

TEST_F(EditorKeys, RefusedActivationTriesEachWindowOnceWithinTheTimeout) {
    // PowerScribe with six windows, none of which the system lets come forward.
    const WindowId ps = launch_ps();
    // All six windows share one process id, which makes each of them a candidate for the
    // activation.
    const auto pid = rig.desk.os().windows().process_id(ps);
    std::vector<WindowId> ps_windows{ps};
    for (const char16_t* title : {u"PowerScribe 360 - Report 1", u"PowerScribe 360 - Report 2", u"Spelling",
                                  u"PowerScribe 360 - Templates", u"Microphone"}) {
        ps_windows.push_back(rig.desk.add_window({.title = title, .pid = pid}));
    }
    struct Case {
        const char* timeout;
        std::chrono::milliseconds most;  // the timeout and one attempt's fallback at most
        bool all_tried;
    };
    // The limits leave room for one attempt that began just before the deadline: 0.75 s may end by
    // 1.3 s, and 3 s by 3.5 s. Only the 3 s case demands that all six windows be tried, as the
    // short timeout may run out first.
    for (const Case c : {Case{"0.75", std::chrono::milliseconds(1300), false},
                         Case{"3", std::chrono::milliseconds(3500), true},
                         // Past the 3 s the key may wait: refused, the shipped 0.75 s runs.
                         Case{"600", std::chrono::milliseconds(1300), false}}) {
        // Clears the value of the pass before. A refused value is not stored, so without this line
        // the 600 would leave the earlier 3 s in force and the pass would overrun its 1.3 s limit.
        rig.set("PowerScribe", "ActivateTimeout", QString());
        rig.set("PowerScribe", "ActivateTimeout", QString::fromUtf8(c.timeout));
        rig.desk.set_foreground(editor);
        // Drops the requests of earlier passes and of the set_foreground call above, so that the
        // count below covers this key press alone.
        rig.desk.trace().clear();
        rig.desk.refuse_foreground(1000);
        const auto start = rig.now();

        EXPECT_EQ(rig.actions().ps_next_field().target, QStringLiteral("none")) << c.timeout;
        EXPECT_LE(rig.now() - start, c.most) << c.timeout;
        // Reading a window that is not in the map yields 0, so a window never asked to come
        // forward counts as untried.
        std::map<WindowId, int> requests;  // one activation: its request and its fallback's
        for (const auto& event : rig.desk.trace_events()) {
            if (event.kind == platform::sim::TraceKind::foreground && event.what.starts_with("set_foreground")) {
                ++requests[event.window];
            }
        }
        for (const WindowId w : ps_windows) {
            // One attempt makes up to two requests, the direct one and the fallback's. A third
            // would mean that the key had come back to a window that had already refused.
            EXPECT_LE(requests[w], 2) << c.timeout << ": a window was tried again";
            if (c.all_tried) {
                EXPECT_GE(requests[w], 1) << c.timeout << ": a window was never tried";
            }
            EXPECT_EQ(rig.desk.typed_text(w), u"");
        }
        // Ends the refusal, so that the next pass starts on a desktop where windows can come
        // forward again.
        rig.desk.refuse_foreground(0);
    }
    EXPECT_EQ(rig.desk.typed_text(editor), u"");
}

namespace {

// A key whose keystrokes would merge with a modifier the user still holds
// once the wait for its release has run out.
struct HeldCase {
    const char* name;
    Method method;
    // Pressed in this order, which need not be the order in the tip. Alt then Ctrl gives "Release
    // Ctrl+Alt", and Shift then Ctrl gives "Release Ctrl+Shift": the names follow a fixed order.
    std::vector<int> held;
    Route route;  // the detail is also the tip
};

void PrintTo(const HeldCase& c, std::ostream* os) {
    *os << c.name;
}

class HeldModifiers : public EditorKeys, public ::testing::WithParamInterface<HeldCase> {};

}  // namespace

TEST_P(HeldModifiers, NothingIsSentWhileAModifierIsStillDown) {
    const HeldCase& c = GetParam();
    // Stored before the actions are built, so that the password key has something to type and only
    // the held modifiers can stop it.
    rig.set("Credentials", "Site1", QStringLiteral("pw-3141"));
    // Every window that these keys could aim at is open. A missing target would also send nothing,
    // and the test would then prove little about the modifiers.
    const WindowId ps = launch_ps();
    const WindowId sectra = rig.desk.launch(platform::sim::FakePacsViewer(platform::sim::FakePacsViewer::sectra()));
    const WindowId epic = rig.desk.launch(platform::sim::FakeEpic());
    // Read back at the end, so a key that put its own text on the clipboard before giving up would
    // be caught.
    ASSERT_TRUE(rig.clipboard.set_text(QStringLiteral("what the user had")));
    rig.desk.set_foreground(editor);
    for (const int vk : c.held) {
        rig.desk.input().hold_key(vk, true);
    }
    const auto start = rig.now();

    EXPECT_EQ((rig.actions().*c.method)(), c.route);
    // Measured on the virtual clock. The modifier is never released, so the key has to sit out its
    // whole wait before it gives up, and a key that refused at once would fail here.
    EXPECT_GE(rig.now() - start, std::chrono::seconds(1)) << "the release was waited for";
    EXPECT_EQ(rig.tips(), QStringList{c.route.detail});
    for (const WindowId w : {editor, ps, sectra, epic}) {
        EXPECT_EQ(rig.desk.typed_text(w), u"");
    }
    EXPECT_EQ(rig.clipboard.get_text(), QStringLiteral("what the user had"));
}

// Each expected detail names only the modifiers that are down, even those belonging to the key's
// own chord: Ctrl+F12 asks for Ctrl to be released, because the F12 sent to the editor would
// otherwise arrive as Ctrl+F12.
INSTANTIATE_TEST_SUITE_P(
    AfterTheWait, HeldModifiers,
    ::testing::Values(
        HeldCase{"SignOffCtrl", &features::DictationActions::sign_off_and_advance, {core::VK_CONTROL},
                 {QStringLiteral("Ctrl+F12"), QStringLiteral("none"), QStringLiteral("Release Ctrl and press again"), {}}},
        // Pressed as a plain F12: the router never turns it into the sign-off.
        HeldCase{"RouterCtrlAndAlt", &features::DictationActions::f12_router, {core::VK_MENU, core::VK_CONTROL},
                 {QStringLiteral("F12"), QStringLiteral("none"), QStringLiteral("Release Ctrl+Alt and press again"),
                  {}}},
        HeldCase{"SignOffWin", &features::DictationActions::sign_off_and_advance, {core::VK_RWIN},
                 {QStringLiteral("Ctrl+F12"), QStringLiteral("none"), QStringLiteral("Release Win and press again"), {}}},
        HeldCase{"EpicSearchShift", &features::DictationActions::epic_search, {core::VK_SHIFT},
                 {QStringLiteral("Ctrl+Shift+3"), QStringLiteral("none"), QStringLiteral("Release Shift and press again"),
                  {}}},
        HeldCase{"PasswordCtrlAndShift", &features::DictationActions::site_password, {core::VK_SHIFT, core::VK_CONTROL},
                 {QStringLiteral("Ctrl+Shift+1"), QStringLiteral("none"),
                  QStringLiteral("Release Ctrl+Shift and press again"), {}}}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

namespace {

// PowerScribe 360 whose F12 has an answer: a box in front, or what the
// watcher reads from its log.
class AnsweringPs final : public FakeApp {
public:
    explicit AnsweringPs(std::function<void(AnsweringPs&)> on_f12)
        : FakeApp(AppSpec{u"Nuance.PowerScribe360.exe", {}, WindowSpec{.title = u"PowerScribe 360"}}),
          on_f12_(std::move(on_f12)) {}
    // Runs the answer while the F12 is being delivered, so its effect is in place before the key
    // looks for evidence. An answer meant to come later has to schedule itself on the desktop's
    // clock.
    void on_key(const platform::sim::KeyDelivery& key) override {
        if (key.token == u"{F12}" && on_f12_) {
            on_f12_(*this);
        }
    }
    // Owned by the main window, of the same process, and moved to the front: the editor asking a
    // question in place of signing.
    void raise_box() {
        const WindowId box = desktop().add_window(
            {.title = u"PowerScribe 360", .class_name = u"#32770", .pid = pid(), .owner = main_window()});
        desktop().set_foreground(box);
    }

private:
    std::function<void(AnsweringPs&)> on_f12_;
};

// PowerScribe 360 followed through its App log, with study ACC1 open.
ps::PSState open_study() {
    // The starting point of each sign-off scene. The answers add one to both counters for each
    // event, so a plain close takes event_seq from 7 to 8 and study_seq from 3 to 4.
    ps::PSState state;
    state.product = ps::Product::ps360;
    state.integration = ps::Integration::applog;
    state.authoritative = true;
    state.report_open = true;
    state.accessions = {QStringLiteral("ACC1")};
    state.event_seq = 7;
    state.study_seq = 3;
    return state;
}

struct SignOffCase {
    const char* name;
    bool watcher;                         // the PowerScribe watcher runs
    // Empty when F12 brings no reaction. With a watcher that means the report stays open; without
    // one it means that the editor simply remains in front and responds.
    std::function<void(AnsweringPs&, ps::PSState&)> answer;  // what F12 brings
    bool advanced;
    QStringList tips;
};

}  // namespace

// The viewer moves to the next patient only on evidence that the report was
// signed: the watcher seeing it close signed, else the editor still in front
// with no box of its own and answering.
TEST_F(EditorKeys, TheSignOffAdvancesOnlyOnEvidenceOfASignature) {
    // Builds an answer for a given close status. It changes the state as one event would: the
    // report is no longer open, last_close names ACC1 with the status, and both counters move on.
    const auto closed = [](const char* status) {
        return [status](AnsweringPs&, ps::PSState& state) {
            state.report_open = false;
            state.last_close = ps::LastClose{{QStringLiteral("ACC1")}, QString::fromUtf8(status), 1.0};
            ++state.event_seq;
            ++state.study_seq;
        };
    };
    const auto opened = [](ps::PSState& state, const char* accession) {
        state.report_open = true;
        state.accessions = {QString::fromUtf8(accession)};
        ++state.event_seq;
        ++state.study_seq;
    };
    const QStringList not_signed{QStringLiteral("Not signed; Sectra advance skipped")};
    const SignOffCase cases[] = {
        {"SignedAsTheWatcherSees", true, closed("final"), true, {}},
        {"PendingAsTheWatcherSees", true, closed("pending"), true, {}},
        {"SignedAndTheNextStudyOpened", true,
         [&](AnsweringPs& ps, ps::PSState& state) {
             // The close comes first and the next study after it. By the time the key looks, ACC2
             // is the open report, so it has to go by last_close, which still names ACC1 as final,
             // and not by whether a report is open.
             closed("final")(ps, state);
             opened(state, "ACC2");
         },
         true, {}},
        {"SavedAsDraftAsTheWatcherSees", true, closed("draft"), false, not_signed},
        {"AnotherStudyOpenedFirst", true,
         [&](AnsweringPs& ps, ps::PSState& state) {
             opened(state, "ACC2");
             closed("final")(ps, state);
             // The close is final but belongs to ACC2, the study that replaced ACC1 before it. A
             // signature on another study is no evidence for the one on which the key was pressed,
             // so the viewer stays.
             state.last_close->accessions = {QStringLiteral("ACC2")};
         },
         false, not_signed},
        {"ABoxAsksSignAnyway", false, [](AnsweringPs& ps, ps::PSState&) { ps.raise_box(); }, false, not_signed},
        {"TheEditorHangs", false, [](AnsweringPs& ps, ps::PSState&) { ps.desktop().hang(ps.main_window()); }, false,
         {QStringLiteral("PowerScribe did not answer; Sectra advance skipped")}},
        {"AWindowOfTheEditorComesUpLate", false,
         [](AnsweringPs& ps, ps::PSState&) {
             // The window opens 900 ms after the F12, so a single look straight after the key
             // would find nothing and move the viewer on. The key has to keep watching the editor
             // for at least that long.
             ps.desktop().after(std::chrono::milliseconds(900), [&ps] {
                 ps.desktop().add_window({.title = u"Server", .class_name = u"WindowsForms10.Window.8.app.0.1",
                                          .pid = ps.pid(), .owner = ps.main_window()});
             });
         },
         false, not_signed},
        {"NoWatcherTheEditorAnswers", false, {}, true, {}},
        // A PowerScribe that took the F12 without closing the report did not sign it.
        {"TheWatcherSeesNoClose", true, {}, false, not_signed},
        {"TheWatcherSeesTheCloseLate", true,
         [&](AnsweringPs& ps, ps::PSState& state) {
             // The close arrives 2.5 s after the F12 and still counts. Shortening the wait for the
             // watcher below that makes this case fail, while the case before it shows that the
             // wait does end when no close comes.
             ps.desktop().after(std::chrono::milliseconds(2500), [&] { closed("final")(ps, state); });
         },
         true, {}},
    };
    for (const SignOffCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, because hooks are used only when the actions object is built
        // and the tips must belong to this case alone.
        test::DictationRig scene;
        ps::PSState state = open_study();
        features::DictationHooks hooks;
        if (c.watcher) {
            // Returns a copy of the state as it is at the moment of the call, so what the answer
            // changes is seen the next time the key asks. With no hook set, the key has only the
            // editor's own window to judge by.
            hooks.ps_state = [&state] { return state; };
        }
        const auto answer = c.answer;
        const WindowId ps = scene.desk.launch(AnsweringPs([&state, answer](AnsweringPs& app) {
            // Calling an empty std::function throws, so the cases without an answer have to be
            // skipped here.
            if (answer) {
                answer(app, state);
            }
        }));
        const WindowId sectra =
            scene.desk.launch(platform::sim::FakePacsViewer(platform::sim::FakePacsViewer::sectra()));
        scene.desk.set_foreground(ps);

        const Route route = scene.actions(std::move(hooks)).sign_off_and_advance();
        // The target is "ps" even when the viewer stays: the F12 did reach the editor, and only
        // the second step was held back.
        EXPECT_EQ(route.target, c.advanced ? QStringLiteral("ps+pacs") : QStringLiteral("ps"));
        EXPECT_EQ(scene.desk.typed_text(sectra), c.advanced ? u"{Ctrl+Numpad0}" : u"");
        EXPECT_EQ(scene.tips(), c.tips);
        // Lets the window respond again after the case that hangs it, before the rig is taken
        // down.
        scene.desk.unhang(ps);
    }
}

// Every other way a key can fail to reach its window, in the tip's own words.
TEST_F(EditorKeys, AKeyThatCannotReachItsWindowSaysWhy) {
    const WindowId ps = launch_ps();
    const WindowId sectra = rig.desk.launch(platform::sim::FakePacsViewer(platform::sim::FakePacsViewer::sectra()));
    {
        SCOPED_TRACE("the record key's own Alt still down");
        rig.desk.input().hold_key(core::VK_MENU, true);
        EXPECT_EQ(rig.actions().ps_record_toggle(),
                  (Route{QStringLiteral("F16"), QStringLiteral("none"), QStringLiteral("Release Alt and press again"), {}}));
        // Released before the next block, where a modifier still down would stop the key for the
        // first reason again.
        rig.desk.input().hold_key(core::VK_MENU, false);
        EXPECT_EQ(rig.desk.typed_text(ps), u"");
    }
    {
        SCOPED_TRACE("the editor back in front during the viewer's settle");
        rig.desk.set_foreground(editor);
        // F18 has to bring the viewer forward from behind the user's window and then waits for it
        // to settle. At 100 ms, inside that wait, PowerScribe takes the front, so a check made
        // only at activation would send the key to PowerScribe.
        rig.desk.after(std::chrono::milliseconds(100), [&] { rig.desk.set_foreground(ps); });
        EXPECT_EQ(rig.actions().pacs_measure(),
                  (Route{QStringLiteral("F18"), QStringLiteral("none"),
                         QStringLiteral("activated; Sectra lost the front; key not sent"), {}}));
        EXPECT_EQ(rig.desk.typed_text(ps), u"");
        EXPECT_EQ(rig.desk.typed_text(sectra), u"");
    }
    // One tip for each press. The second leaves out the "activated; " that opens the route's
    // detail: the steps taken are kept in the route, and the user sees only the reason.
    EXPECT_EQ(rig.tips(), (QStringList{QStringLiteral("Release Alt and press again"),
                                       QStringLiteral("Sectra lost the front; key not sent")}));
}

TEST_F(EditorKeys, AnEditorKnownByItsCaptionAloneGetsTheF12ButNeverMovesTheViewer) {
    rig.set("Dictation", "Source", QStringLiteral("Custom"));
    // No process is named, so the caption is all that identifies this editor. That is enough to
    // send it the F12, but not to conclude that the report was signed, and the tip says which
    // setting is lacking.
    rig.set("Dictation", "TitleFragments", QStringLiteral("Dictation"));
    const WindowId reporter =
        rig.desk.launch(FakeApp(AppSpec{u"reporter.exe", {}, WindowSpec{.title = u"Dictation - Reporter"}}));
    const WindowId sectra = rig.desk.launch(platform::sim::FakePacsViewer(platform::sim::FakePacsViewer::sectra()));
    rig.desk.set_foreground(reporter);

    const Route route = rig.actions().sign_off_and_advance();
    EXPECT_EQ(route.target, QStringLiteral("ps"));
    EXPECT_EQ(rig.desk.typed_text(reporter), u"{F12}");
    EXPECT_EQ(rig.desk.typed_text(sectra), u"");
    EXPECT_EQ(rig.tips(), QStringList{QStringLiteral("F12 sent; Sectra advance needs the editor's process named in Settings")});
}

// Windows drops synthetic keys into a program run as administrator while
// SendInput says they went: such an editor gets no key, and the user is told.
TEST_F(EditorKeys, AnEditorRunAsAdministratorGetsNoKeyAndTheUserIsTold) {
    const WindowId ps = launch_ps();
    const WindowId sectra = rig.desk.launch(platform::sim::FakePacsViewer(platform::sim::FakePacsViewer::sectra()));
    rig.desk.processes().set_elevated(rig.desk.windows().process_id(ps), true);
    const QString words = QStringLiteral("PowerScribe runs as administrator; Tessal Hub cannot type into it");

    rig.desk.set_foreground(editor);
    const Route tab = rig.actions().ps_next_field();
    EXPECT_EQ(tab.target, QStringLiteral("none"));
    // Only the end is compared, because the detail may begin with the steps that brought the
    // window forward.
    EXPECT_TRUE(tab.detail.endsWith(words)) << tab.detail.toStdString();
    EXPECT_TRUE(tab.sent.isEmpty());

    // With the editor already in front, the sign-off needs no activation and must still stop
    // before the F12. As nothing was signed, the viewer gets no key either.
    rig.desk.set_foreground(ps);
    const Route sign = rig.actions().sign_off_and_advance();
    EXPECT_EQ(sign.target, QStringLiteral("none"));
    EXPECT_TRUE(sign.sent.isEmpty());
    EXPECT_EQ(rig.desk.typed_text(ps), u"");
    EXPECT_EQ(rig.desk.typed_text(sectra), u"");
    EXPECT_EQ(rig.tips(), (QStringList{words, words}));
}

// Windows refusing the injection is no silent failure: the user is told the
// key did not land, whether nothing went or only its release.
TEST_F(EditorKeys, AKeyWindowsRefusedIsSaid) {
    struct Row {
        const char* name;
        // How many key events Windows accepts before it refuses. A Tab is a press and a release:
        // with 0 neither arrives; with 1 the press does and the release does not.
        int refused_after;
        // The second row expects a Tab although the key counts as failed: the press had already
        // reached the window, so the tip speaks of the release and not of a key that was not sent.
        std::u16string ps_gets;
        QString tip;
    };
    const Row rows[] = {
        {"nothing went", 0, u"", QStringLiteral("PowerScribe: Windows refused the key (not sent: Tab)")},
        {"the release refused", 1, u"{Tab}", QStringLiteral("PowerScribe: Windows refused the key (release not sent: Tab)")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::DictationRig fresh;
        const WindowId ps = fresh.launch_powerscribe();
        fresh.desk.set_foreground(ps);
        fresh.desk.refuse_send_input(1, row.refused_after);

        (void)fresh.actions().ps_next_field();
        EXPECT_EQ(fresh.desk.typed_text(ps), row.ps_gets);
        EXPECT_EQ(fresh.tips(), QStringList{row.tip});
    }
}
