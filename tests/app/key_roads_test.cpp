// Every key the program sends, pressed as the user presses it through the
// real hotkey registration, in the scenes where a key used to land in the
// wrong window. What counts is what each window received.

#include "app/hub_app.h"

#include "core/hotkeys.h"
#include "core/job_runner.h"
#include "hub_rig.h"
#include "key_rig.h"
#include "platform/sim/fake_epic.h"
#include "platform/sim/fake_pacs.h"
#include "platform/sim/fake_ps360.h"
#include "platform/sim/fake_psone.h"
#include "platform/sim/windows.h"
#include "support/eventually.h"
#include "support/gate.h"
#include "support/sim_keyboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace tessal;
using platform::WindowId;
using platform::sim::AppSpec;
using platform::sim::FakeApp;
using platform::sim::WindowSpec;
using test::HubRig;
using test::routes_logged;
using test::settled;

namespace {

constexpr int kShift = 16;
using tessal::test::kAlt;
using tessal::test::kCtrl;
// Windows virtual-key codes. The function keys follow one another from F1, so F12 is 0x70 + 11 =
// 0x7B and F21 is 0x70 + 20 = 0x84.
constexpr int kF1 = 0x70;
constexpr int kF9 = 0x78;
constexpr int kF12 = 0x7B;
constexpr int kF15 = 0x7E;
constexpr int kF16 = 0x7F;
constexpr int kF18 = 0x81;
constexpr int kF21 = 0x84;
constexpr int k3 = 0x33;
constexpr int kCapsLock = 0x14;

// PowerScribe 360 whose report is not signable: F12 brings up its box
// "The report has unfilled fields. Sign anyway?" in front.
class UnsignablePs360 final : public platform::sim::FakeEditorApp {
public:
    UnsignablePs360()
        : FakeEditorApp(AppSpec{u"Nuance.PowerScribe360.exe", {}, WindowSpec{.title = u"PowerScribe 360"}}) {}
    void on_key(const platform::sim::KeyDelivery& key) override {
        // The base class handles the key first, so the F12 is delivered to the editor before the
        // box takes the front.
        FakeEditorApp::on_key(key);
        if (key.token == u"{F12}" && dialog_ == 0) {
            // The box has the same title and process as the main window and differs by its class,
            // the standard Windows dialog class, and by having an owner. Code that goes by title
            // or process alone would take it for the editor.
            dialog_ = desktop().add_window(
                {.title = u"PowerScribe 360", .class_name = u"#32770", .pid = pid(), .owner = main_window()});
            desktop().set_foreground(dialog_);
        }
    }
    // Zero until the box is opened. It is not reset, so a further F12 does not open a second box.
    WindowId dialog_ = 0;
};

struct NamedWindows {
    std::map<std::string, WindowId> windows;
    // Uses at(), so a misspelt name throws instead of quietly adding a window id of zero as the
    // map's own operator[] would.
    WindowId operator[](const std::string& name) const { return windows.at(name); }
};

// One row of the table below. The test body applies the settings, starts the app, then runs
// arrange and act in that order; both share the same NamedWindows, so act can use the windows that
// arrange opened.
struct Scene {
    const char* name;  // the fault this scene once showed
    std::vector<std::pair<std::string, QString>> settings;  // "Section/Key", value
    std::function<void(HubRig&, NamedWindows&)> arrange;
    std::function<void(HubRig&, NamedWindows&)> act;
    // Both a minimum to wait for and, at the end, the exact number allowed.
    int routes;  // route lines to wait for
    // The exact text expected for each named window. A window that is missing here is not
    // compared, so a scene has to list every window it cares about.
    std::map<std::string, std::u16string> received;
};

// Sends a chord as a hand does: press(rig, {kCtrl}, kF12) gives Ctrl down, F12 down, F12 up, Ctrl
// up. With release_mods false the modifiers stay down, and the test body lifts them after the work
// has settled.
void press(HubRig& rig, std::vector<int> mods, int key, bool release_mods = true) {
    for (const int m : mods) {
        rig.desk.user_key(m, true);
    }
    rig.desk.user_key(key, true);
    rig.desk.user_key(key, false);
    if (release_mods) {
        for (const int m : mods) {
            rig.desk.user_key(m, false);
        }
    }
}

WindowId launch_viewer(HubRig& rig) {
    // The Sectra profile matches the PACS type that the test body sets by default; a scene with
    // another type should not expect this viewer to be found.
    return rig.desk.launch(platform::sim::FakePacsViewer(platform::sim::FakePacsViewer::sectra()));
}

WindowId launch_ps360(HubRig& rig) {
    const auto ps = rig.desk.launch(platform::sim::FakePs360());
    // Focus goes to the report editor inside the window. Bringing the window itself to the front
    // is left to the scene.
    rig.desk.uia().focus(rig.desk.app<platform::sim::FakePs360>(ps)->editor());
    return ps;
}

WindowId launch_email(HubRig& rig) {
    // A mail whose title contains "PowerScribe" but whose process is another program, to catch a
    // match made on the title alone.
    return rig.desk.launch(
        FakeApp(AppSpec{u"outlook.exe", {}, WindowSpec{.title = u"PowerScribe downtime tonight - Message (HTML)"}}));
}

// Brings `window` in front as soon as `when` comes in front, from another
// thread, as the user clicking back into a window would.
void steal_front_when(HubRig& rig, WindowId when, WindowId window, std::thread& thief) {
    // The thread holds a reference to the rig, so the caller has to join it before the rig goes
    // away. It looks every millisecond, takes the front back once and ends; if `when` does not
    // come in front within five seconds it ends without doing anything.
    thief = std::thread([&rig, when, window] {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (rig.desk.os().windows().foreground() == when) {
                rig.desk.set_foreground(window);
                return;
            }
            std::this_thread::sleep_for(1ms);
        }
    });
}

// GoogleTest finds this by argument lookup, so it must stay in the namespace of Scene. Without it
// a failure would print the raw bytes of the struct instead of its name.
void PrintTo(const Scene& scene, std::ostream* os) {
    *os << scene.name;
}

class KeyRoads : public ::testing::TestWithParam<Scene> {};

}  // namespace

TEST_P(KeyRoads, EachWindowReceivesOnlyItsOwnKeys) {
    const Scene& scene = GetParam();
    HubRig rig;
    // Set before the scene's own settings, so a scene can override it, as the one with PACS/Type
    // "other" does.
    rig.set("PACS", "Type", QStringLiteral("Sectra"));
    for (const auto& [where, value] : scene.settings) {
        // Splits at the first slash: "PACS/OtherTitles" becomes "PACS" and "OtherTitles". The
        // slash is required; without one, npos + 1 wraps to 0 and the whole text would be used for
        // both.
        const auto slash = where.find('/');
        rig.set(where.substr(0, slash), where.substr(slash + 1), value);
    }
    rig.start();
    NamedWindows ws;
    // The windows are opened only after the app has started, so it has to find them while running,
    // not at start-up.
    scene.arrange(rig, ws);
    scene.act(rig, ws);
    // Keys are routed and sent on other threads, so the typed text is complete only once the
    // routes are logged and no dictation job is running or queued.
    ASSERT_TRUE(settled(rig, scene.routes)) << routes_logged(rig);
    // A scene may end with a modifier still held, whether on purpose or because an assertion cut
    // its act short. Lifting all three leaves the simulated keyboard clean.
    for (const int m : {kShift, kCtrl, kAlt}) {
        rig.desk.user_key(m, false);
    }

    for (const auto& [name, text] : scene.received) {
        // Both sides are turned into QString so that a mismatch prints as readable text.
        EXPECT_EQ(QString::fromStdU16String(rig.desk.typed_text(ws[name])), QString::fromStdU16String(text)) << name;
    }
    // settled() is content with at least this many routes; the equality here catches a key that
    // was routed twice.
    EXPECT_EQ(routes_logged(rig), scene.routes) << "one route per key pressed";
}

// Each scene becomes a test of its own, named by the last lambda, for example
// Scenes/KeyRoads.EachWindowReceivesOnlyItsOwnKeys/ACapsLockDoubleTap. GoogleTest therefore needs
// the names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Scenes, KeyRoads,
    ::testing::Values(
        Scene{"SignOffAnsweredWithADialog",
              {},
              [](HubRig& rig, NamedWindows& ws) {
                  ws.windows["viewer"] = launch_viewer(rig);
                  ws.windows["ps"] = rig.desk.launch(UnsignablePs360());
                  // The user's chord is Ctrl+F12, yet the editor must receive a plain F12. The box
                  // it opens then takes the front, and the viewer's text shows whether anything
                  // was sent on regardless.
                  rig.desk.set_foreground(ws["ps"]);
              },
              [](HubRig& rig, NamedWindows&) { press(rig, {kCtrl}, kF12); },
              1,
              {{"ps", u"{F12}"}, {"viewer", u""}}},
        Scene{"SignOffWhileTheEditorHangs",
              {},
              [](HubRig& rig, NamedWindows& ws) {
                  ws.windows["viewer"] = launch_viewer(rig);
                  ws.windows["ps"] = launch_ps360(rig);
                  rig.desk.set_foreground(ws["ps"]);
                  // The editor hangs only after it is in front, so it is still the target when the
                  // key is pressed. Its own text is not compared, only the viewer's.
                  rig.desk.hang(ws["ps"]);
              },
              [](HubRig& rig, NamedWindows&) { press(rig, {kCtrl}, kF12); },
              1,
              {{"viewer", u""}}},
        Scene{"TwoEditorsTheOneInFrontSigns",
              {},
              [](HubRig& rig, NamedWindows& ws) {
                  ws.windows["viewer"] = launch_viewer(rig);
                  ws.windows["ps360"] = launch_ps360(rig);
                  ws.windows["psone"] = rig.desk.launch(platform::sim::FakePsOne());
                  // The second editor is put in front although both are running, so the front
                  // window, not the kind of editor or the launch order, has to decide which one
                  // signs.
                  rig.desk.set_foreground(ws["psone"]);
              },
              [](HubRig& rig, NamedWindows&) {
                  press(rig, {}, kF15);
                  // The first key must be finished before Ctrl goes down for the second, or the
                  // two could merge. An ASSERT in a lambda leaves only that lambda; the test body
                  // still runs on.
                  ASSERT_TRUE(settled(rig, 1));
                  press(rig, {kCtrl}, kF12);
              },
              2,
              {{"psone", u"{F12}{F12}"}, {"ps360", u""}, {"viewer", u"{Ctrl+Numpad0}"}}},
        Scene{"TitleOnlyEditorAndAnEmailInFront",
              {{"Dictation/Source", QStringLiteral("Custom")},
               {"Dictation/TitleFragments", QStringLiteral("PowerScribe")}},
              [](HubRig& rig, NamedWindows& ws) {
                  ws.windows["viewer"] = launch_viewer(rig);
                  ws.windows["email"] = launch_email(rig);
                  // The mail fits the title fragment and is in front, while no editor is running.
                  // The press still counts as one route.
                  rig.desk.set_foreground(ws["email"]);
              },
              [](HubRig& rig, NamedWindows&) { press(rig, {kCtrl}, kF12); },
              1,
              {{"email", u""}, {"viewer", u""}}},
        Scene{"TitleOnlyViewerAndABrowserPageNamedLikeIt",
              {{"PACS/Type", QStringLiteral("other")}, {"PACS/OtherTitles", QStringLiteral("Viewer")}},
              [](HubRig& rig, NamedWindows& ws) {
                  // The page title begins with "Viewer", the fragment from the settings, but
                  // belongs to a browser. No viewer is opened in this scene, so the page is the
                  // only tempting target.
                  ws.windows["page"] = rig.desk.launch(
                      FakeApp(AppSpec{u"chrome.exe", {}, WindowSpec{.title = u"Viewer tips - Google Chrome"}}));
                  ws.windows["front"] = test::launch_editor_in_front(rig.desk);
              },
              [](HubRig& rig, NamedWindows&) { press(rig, {}, kF18); },
              1,
              {{"page", u""}, {"front", u""}}},
        Scene{"TheEditorComesBackDuringTheViewersSettle",
              {},
              [](HubRig& rig, NamedWindows& ws) {
                  ws.windows["viewer"] = launch_viewer(rig);
                  ws.windows["ps"] = launch_ps360(rig);
                  rig.desk.set_foreground(ws["ps"]);
              },
              [](HubRig& rig, NamedWindows& ws) {
                  std::thread thief;
                  // The thread starts before the key is pressed, so it is already watching when
                  // the viewer comes in front.
                  steal_front_when(rig, ws["viewer"], ws["ps"], thief);
                  press(rig, {}, kF18);
                  // Joined inside the act: destroying a std::thread that is still joinable ends
                  // the program, and the front must not change once the results are read.
                  thief.join();
              },
              1,
              {{"ps", u""}}},
        Scene{"TheTriggersHeldAltNeverReachesTheEditor",
              {{"Hotkeys/PsRecordToggle", QStringLiteral("Alt+F16")}},
              [](HubRig& rig, NamedWindows& ws) {
                  ws.windows["ps"] = launch_ps360(rig);
                  ws.windows["front"] = test::launch_editor_in_front(rig.desk);
              },
              [](HubRig& rig, NamedWindows&) { press(rig, {kAlt}, kF16, false); },
              1,
              {{"ps", u""}, {"front", u""}}},
        Scene{"APlainF12QueuedWhileCtrlIsHeldForTheNextChord",
              {},
              [](HubRig& rig, NamedWindows& ws) {
                  ws.windows["viewer"] = launch_viewer(rig);
                  ws.windows["ps"] = launch_ps360(rig);
                  rig.desk.set_foreground(ws["ps"]);
              },
              [](HubRig& rig, NamedWindows&) {
                  // Three keys are pressed without waiting, so the later ones queue behind the
                  // first. The viewer must end with "q1" in that order and the editor with its own
                  // F12 between them.
                  press(rig, {}, kF18);
                  press(rig, {}, kF12);
                  press(rig, {}, kF21);
                  rig.desk.user_key(kCtrl, true);  // on the way to the next chord, while F18 runs
                  // Keeps Ctrl down long enough to overlap the queued work. A key sent meanwhile
                  // must not turn into a Ctrl chord, so the editor's text has to be "{F12}"
                  // without a modifier.
                  std::this_thread::sleep_for(600ms);
                  rig.desk.user_key(kCtrl, false);
              },
              3,
              {{"viewer", u"q1"}, {"ps", u"{F12}"}}},
        Scene{"APlainF12DispatchedOnlyOnceCtrlIsDown",
              {},
              [](HubRig& rig, NamedWindows& ws) {
                  ws.windows["viewer"] = launch_viewer(rig);
                  ws.windows["ps"] = launch_ps360(rig);
                  rig.desk.set_foreground(ws["ps"]);
              },
              [](HubRig& rig, NamedWindows&) {
                  // Another program's key holds the dispatcher, so the F12
                  // is taken from its queue only after the next chord's Ctrl
                  // went down.
                  auto gate = std::make_shared<test::Gate>();
                  core::HotkeyOptions hold;
                  hold.group = QStringLiteral("test");
                  hold.mode = QStringLiteral("hook");
                  // The callback holds its own share of the gate, so the gate outlives this lambda
                  // for as long as the registration exists.
                  ASSERT_TRUE(rig.app->hotkeys()->register_hotkey(QStringLiteral("test.hold"), QStringLiteral("F9"),
                                                                  [gate] { gate->pass(); }, hold));
                  press(rig, {}, kF9);
                  // Waits until the F9 callback is inside the gate. Without it the F12 could be
                  // dispatched before the dispatcher is held, and the scene would prove nothing.
                  ASSERT_TRUE(gate->arrived(1));
                  press(rig, {}, kF12);
                  rig.desk.user_key(kCtrl, true);
                  gate->open();
                  // Ctrl may be lifted only once the F12 has been taken up. That may show as a
                  // running job, a queued one or a route already logged, depending on how far it
                  // got, so any of the three will do. F9 adds no route, which leaves the count at
                  // one.
                  ASSERT_TRUE(test::eventually(
                      [&] { return rig.app->jobs()->dictation_running() || rig.app->jobs()->dictation_queued() > 0 ||
                                   routes_logged(rig) > 0; }, 10s));
                  rig.desk.user_key(kCtrl, false);
              },
              1,
              {{"viewer", u""}, {"ps", u"{F12}"}}},
        // The user's quick double tap on Caps Lock is two Tabs, not one and a sync.
        Scene{"ACapsLockDoubleTap",
              {},
              [](HubRig& rig, NamedWindows& ws) {
                  ws.windows["ps"] = launch_ps360(rig);
                  rig.desk.set_foreground(ws["ps"]);
              },
              [](HubRig& rig, NamedWindows&) {
                  press(rig, {}, kCapsLock);
                  // Short enough for a double tap, and there is no wait for the first Tab to
                  // finish. Both presses have to be routed, which makes two Tabs and two routes.
                  std::this_thread::sleep_for(100ms);
                  press(rig, {}, kCapsLock);
              },
              2,
              {{"ps", u"{Tab}{Tab}"}}},
        // A remote session's client syncing the lock state a while after the
        // press: an injected Caps Lock that reaches the window and fires nothing.
        Scene{"ALockStateSyncAfterThePress",
              {},
              [](HubRig& rig, NamedWindows& ws) {
                  ws.windows["ps"] = launch_ps360(rig);
                  rig.desk.set_foreground(ws["ps"]);
              },
              [](HubRig& rig, NamedWindows&) {
                  press(rig, {}, kCapsLock);
                  ASSERT_TRUE(settled(rig, 1));
                  // The first press is finished and a pause has passed, so the injected key cannot
                  // be taken for part of it.
                  std::this_thread::sleep_for(400ms);
                  const platform::InputEvent sync[] = {platform::KeyInput{kCapsLock},
                                                       platform::KeyInput{kCapsLock, 0, platform::kKeyUp}};
                  // Sent through the system's input call as a down and up pair, not through
                  // user_key(), so it arrives as injected input and not as a press by the user.
                  ASSERT_TRUE(rig.desk.os().input().send(sync));
                  // The one route expected is already logged, so the test body would not wait any
                  // longer. This pause gives a wrongly fired second route time to appear before
                  // the count.
                  std::this_thread::sleep_for(300ms);
              },
              1,
              {{"ps", u"{Tab}{CapsLock}"}}},  // the sync passes on to set the lock state
        Scene{"EpicSearchWithoutEpic",
              {},
              [](HubRig& rig, NamedWindows& ws) {
                  ws.windows["ps"] = rig.desk.launch(platform::sim::FakePs360({.report = u"MRN 12345"}));
                  const auto& report = rig.desk.app<platform::sim::FakePs360>(ws["ps"])->editor();
                  rig.desk.uia().focus(report);
                  // Selects "12345": in "MRN 12345" the digits stand at positions 4 to 8, and 9 is
                  // the end, just past the last one.
                  report->select(4, 9);
                  rig.desk.set_foreground(ws["ps"]);
              },
              [](HubRig& rig, NamedWindows&) {
                  // Ctrl+Shift+3 is followed at once by F1. Between them the editor may see one
                  // Ctrl+C for the selection and nothing else, although both presses are routed.
                  press(rig, {kCtrl, kShift}, k3);
                  press(rig, {}, kF1);
              },
              2,
              {{"ps", u"{Ctrl+C}"}}},
        Scene{"EpicRefusesTheFront",
              {},
              [](HubRig& rig, NamedWindows& ws) {
                  ws.windows["epic"] = rig.desk.launch(platform::sim::FakeEpic());
                  ws.windows["ps"] = launch_ps360(rig);
                  rig.desk.set_foreground(ws["ps"]);
                  // Switched on last, once the editor is in front, so the refusal is in force for
                  // the switch that F1 asks for.
                  rig.desk.refuse_foreground(1000);
              },
              [](HubRig& rig, NamedWindows&) { press(rig, {}, kF1); },
              1,
              {{"ps", u""}, {"epic", u""}}}),
    [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });
