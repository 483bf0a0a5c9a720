/*
 * Follows dictation hotkeys from a simulated physical key press, through the hotkey service and
 * the dictation worker, to what an application receives. The fixture's tests press a key, wait for
 * the route that on_route records, settle, and then compare routes, typed text and timing.
 * Settings have to be changed before start(), which registers the keys from the configuration as
 * it stands then. The later tests leave the service out: one runs the table's methods directly and
 * compares the chords they inject with the declared ones, the others call or list the bindings to
 * check worker lanes and which login keys exist.
 */
#include "dictation_rig.h"

#include "core/config_snapshot.h"
#include "core/hotkey_spec.h"
#include "core/hotkeys.h"
#include "features/dictation/hotkey_table.h"
#include "platform/sim/fake_editor_app.h"
#include "platform/sim/fake_epic.h"
#include "platform/sim/fake_pacs.h"
#include "platform/sim/input.h"
#include "platform/sim/thread_registry.h"
#include "platform/sim/windows.h"
#include "support/eventually.h"
#include "support/sim_keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using namespace tessal;
using features::Route;
using platform::KeyInput;
using platform::WindowId;

namespace {

// The Windows code for F18: F1 is 0x70 and the function keys are consecutive, so 0x70 + 17 = 0x81.
constexpr int kF18 = 0x81;

// The dictation keys as the program runs them: the hotkey service receives
// the physical key, its callback submits a job, the dictation worker routes it.
class DictationHotkeys : public ::testing::Test {
protected:
    DictationHotkeys() : service(rig.desk.os()) {
        // The service is told of each chord the rig injects, so that it can tell the program's own
        // keystrokes from the user's. The Ctrl+Z test depends on this, since there the injected
        // chord equals the bound one.
        rig.input.add_injection_listener(&service, [this](const core::ParsedSpec& chord) { service.note_injection(chord); });
        editor = test::launch_editor_in_front(rig.desk);
        sectra = rig.desk.launch(platform::sim::FakePacsViewer(platform::sim::FakePacsViewer::sectra()));
    }
    // The service stops first so that no further key press submits a job, then the jobs stop. Both
    // must be done here: routes and mutex are destroyed before service and rig, and a job still
    // running would reach them through on_route.
    ~DictationHotkeys() override {
        service.stop();
        rig.jobs.stop();
    }

    // Kept out of the constructor so that a test can first change settings or the foreground
    // window.
    void start() {
        features::DictationHooks hooks;
        // Runs on a worker thread while the test thread reads routes, hence the lock here and in
        // routes_now().
        hooks.on_route = [this](const Route& route) {
            std::lock_guard lock(mutex);
            routes.push_back(route);
        };
        service.start();
        // Comes before the registrations, because the mode a key gets depends on the chords the
        // program itself sends.
        service.set_sent_chords(features::dictation_sent_chords(*rig.cfg.snapshot()));
        for (const auto& b : rig.actions(hooks).bindings()) {
            core::HotkeyOptions options;
            options.group = b.group;
            service.register_hotkey(b.id, rig.cfg.hotkey(b.key), b.callback, options);
        }
    }

    // Returns a copy, so the caller can compare it without holding the lock while the worker may
    // still append.
    std::vector<Route> routes_now() {
        std::lock_guard lock(mutex);
        return routes;
    }
    // Every posted hotkey handled and every queued key routed.
    void settle() {
        // No key here is registered under this group name, so the call switches nothing; it serves
        // as a barrier behind the hotkeys already posted. Only after it does an empty dictation
        // queue mean that all presses were dealt with.
        service.set_group_enabled(QStringLiteral("zz-settle"), true);
        // A failed ASSERT in a helper returns from the helper only, so the calling test carries on
        // after a timeout here.
        ASSERT_TRUE(test::eventually([&] { return !rig.jobs.dictation_running() && rig.jobs.dictation_queued() == 0; }));
    }

    // Declaration order matters: service is built from rig.desk.os(), so rig has to come first and
    // be destroyed last.
    test::DictationRig rig;
    core::HotkeyService service;
    std::mutex mutex;
    std::vector<Route> routes;
    WindowId editor = 0;
    WindowId sectra = 0;
};

}  // namespace

TEST_F(DictationHotkeys, PhysicalF18BringsSectraForwardAndSendsOneQ) {
    start();
    const auto pressed = rig.now();
    test::press_chord(rig.desk, {}, kF18);
    ASSERT_TRUE(test::eventually([&] { return routes_now().size() == 1; }));
    // One route is enough to end the wait above, so a second q could still be on its way; settling
    // first makes the count of key presses below meaningful.
    settle();

    EXPECT_EQ(routes_now().at(0), (Route{QStringLiteral("F18"), QStringLiteral("pacs"), QStringLiteral("activated"),
                                         {QStringLiteral("q")}}));
    EXPECT_EQ(rig.desk.typed_text(sectra), u"q");
    EXPECT_EQ(rig.desk.typed_text(editor), u"");
    ASSERT_EQ(rig.key_downs(sectra).size(), 1u);
    // A lower bound only, since bringing the window forward may add time of its own before the 300
    // ms settle.
    EXPECT_GE(rig.key_downs(sectra)[0] - pressed, 300ms) << "after the settle";
    const QStringList lines = rig.logs.messages(QStringLiteral("dictation"));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
        return l.startsWith(QStringLiteral("F18 -> pacs (activated, activate ")) && l.contains(QStringLiteral("settle 300 ms"));
    })) << lines.join(u'\n').toStdString();
}

TEST_F(DictationHotkeys, PhysicalF18WithSectraInFrontActivatesNothing) {
    rig.desk.set_foreground(sectra);
    start();
    // Read after the test's own foreground change, so any difference later comes from the key
    // press.
    const int focus_calls = rig.desk.windows().focus_calls();
    test::press_chord(rig.desk, {}, kF18);
    ASSERT_TRUE(test::eventually([&] { return routes_now().size() == 1; }));
    settle();
    EXPECT_EQ(routes_now().at(0).detail, QStringLiteral("foreground"));
    EXPECT_EQ(rig.desk.typed_text(sectra), u"q");
    EXPECT_EQ(rig.desk.windows().focus_calls(), focus_calls);
}

TEST_F(DictationHotkeys, PhysicalCtrlZInATextEditorIsGivenBackOnce) {
    // The editor in front is outside this scope, which is why the key is expected to pass through
    // rather than act.
    rig.set("PowerScribe", "CtrlZScope", QStringLiteral("ps_or_pacs_foreground"));
    start();
    const auto bindings = service.bindings();
    const auto undo = std::find_if(bindings.begin(), bindings.end(), [](const core::Binding& b) { return b.id == u"dict.undo"; });
    ASSERT_NE(undo, bindings.end());
    EXPECT_EQ(undo->active_mode, QStringLiteral("hook")) << "it sends the chord it is bound to";

    test::press_chord(rig.desk, {core::VK_CONTROL}, 'Z');
    ASSERT_TRUE(test::eventually([&] { return routes_now().size() == 1; }));
    settle();
    EXPECT_EQ(routes_now(), (std::vector<Route>{{QStringLiteral("Ctrl+Z"), QStringLiteral("passthrough"),
                                                 QStringLiteral("scope ps_or_pacs_foreground"), {QStringLiteral("Ctrl+Z")}}}))
        << "the injected Ctrl+Z does not fire the binding again";
    // Exactly one chord shows that the physical press was held back and the injected one
    // delivered; two would undo twice, none would lose the user's undo.
    EXPECT_EQ(rig.desk.typed_text(editor), u"{Ctrl+Z}");
}

namespace {

// The chords this program injected, each with the modifiers its own
// injections held down at the key's press (a user's held key is the user's).
std::vector<core::ParsedSpec> injected_chords(const std::vector<platform::sim::InputRecord>& records) {
    // Pressing Ctrl, pressing Z and releasing both yields one entry, Ctrl's bit with Z's code. A
    // modifier pressed alone yields none.
    std::vector<core::ParsedSpec> out;
    // Holds key codes rather than bits, so when two held keys share a modifier bit, releasing one
    // does not clear the other.
    std::set<int> down;
    for (const auto& r : records) {
        const auto* key = std::get_if<KeyInput>(&r.event);
        // Unicode input carries a character instead of a virtual key, so typed text is not a
        // chord.
        if (!key || !r.injected || (key->flags & platform::kKeyUnicode)) {
            continue;
        }
        const bool up = (key->flags & platform::kKeyUp) != 0;
        if (core::modifier_bit(key->vk) != 0) {
            // erase() and insert() return different types; the casts to void let both stand in one
            // conditional expression.
            up ? (void)down.erase(key->vk) : (void)down.insert(key->vk);
        } else if (!up) {
            int mods = 0;
            for (const int m : down) {
                mods |= core::modifier_bit(m);
            }
            out.push_back({mods, key->vk});
        }
    }
    return out;
}

// Used for failure messages; an empty list gives an empty string.
std::string text_of(const std::vector<core::ParsedSpec>& chords) {
    std::string out;
    for (const auto& c : chords) {
        out += " mods=" + std::to_string(c.mods) + " vk=" + std::to_string(c.vk);
    }
    return out;
}

}  // namespace

// Every chord a key's method injects is named in its row, under the settings
// in force: the column the registration derives its modes from cannot lie.
TEST(DictationSends, EveryChordAMethodInjectsIsInItsRow) {
    struct Arrangement {
        const char* name;
        bool editor;  // PowerScribe running
        const char16_t* viewer_exe;  // blank: no PACS running
        const char* pacs_type;
        std::vector<std::pair<const char*, const char*>> pacs;  // [PACS] settings
    };
    // The rows vary what is running and which next-case chord is configured, since both can change
    // what a method injects.
    const Arrangement arrangements[] = {
        {"everything running", true, u"SectraWorkstation.exe", "sectra", {{"SectraNextCaseKeys", "Ctrl+Shift+N"}}},
        {"blank next-case chord", true, u"SectraWorkstation.exe", "sectra", {{"SectraNextCaseKeys", ""}}},
        {"another PACS", true, u"other.exe", "other", {{"OtherProcess", "other.exe"}, {"OtherNextCaseKeys", "Alt+N"}}},
        {"nothing running", false, u"", "sectra", {}},
    };
    for (const Arrangement& a : arrangements) {
        SCOPED_TRACE(a.name);
        test::DictationRig rig;
        rig.set("Credentials", "Site1", QStringLiteral("pw-2718"));
        for (const auto& [key, value] : a.pacs) {
            rig.set("PACS", key, QString::fromUtf8(value));
        }
        rig.set_pacs_type(QString::fromUtf8(a.pacs_type));
        features::DictationHooks hooks;
        // A callback that does nothing lets the browser login methods run without starting a
        // browser.
        hooks.browser_login = [](const QString&, core::Config&, core::Notifier&) {};
        auto& actions = rig.actions(hooks);
        if (a.editor) {
            rig.launch_powerscribe();
        }
        // Tests the first character: a blank name starts with the terminator, so neither a viewer
        // nor Epic is launched.
        if (*a.viewer_exe) {
            platform::sim::PacsViewerOptions viewer = platform::sim::FakePacsViewer::sectra();
            viewer.exe_file = a.viewer_exe;
            rig.desk.launch(platform::sim::FakePacsViewer(viewer));
            rig.desk.launch(platform::sim::FakeEpic());
        }
        const WindowId reader = rig.desk.launch(platform::sim::FakeEditorApp(
            platform::sim::AppSpec{u"reader.exe", {}, platform::sim::WindowSpec{.title = u"Outside report - Reader"}}));
        rig.desk.app<platform::sim::FakeEditorApp>(reader)->text_target()->set_text(u"MRN 4471");
        for (const features::HotkeyRow& row : features::HOTKEY_TABLE) {
            SCOPED_TRACE(row.id.toString().toStdString());
            // Selection and foreground are set again for each row, because the previous method may
            // have moved either. The range 0 to 8 covers all of "MRN 4471".
            rig.desk.app<platform::sim::FakeEditorApp>(reader)->text_target()->select(0, 8);
            rig.desk.set_foreground(reader);
            // Without this, a row would also be blamed for chords injected by the rows before it.
            rig.desk.input().clear_records();
            ASSERT_TRUE(actions.run(row.method));
            const auto declared = core::sent_chords(row.sends, *rig.cfg.snapshot());
            for (const core::ParsedSpec& chord : injected_chords(rig.desk.events())) {
                // The check runs one way: a declared chord that was not sent is fine, as when its
                // target is not running, but an undeclared one fails.
                EXPECT_NE(std::find(declared.begin(), declared.end(), chord), declared.end())
                    << "sent mods=" << chord.mods << " vk=" << chord.vk << "; the row names" << text_of(declared);
            }
        }
    }
}

TEST(DictationJobs, BrowserKeysRunOnThePipelineLaneAndTheOthersOnTheDictationLane) {
    test::DictationRig rig;
    // The reference cast throws std::bad_cast if the desk's threads are not the simulated
    // registry, the type used here to look up thread names.
    auto& threads = dynamic_cast<platform::sim::ThreadRegistry&>(rig.desk.os().threads());
    // The hooks run on two different worker threads and write the same map.
    std::mutex mutex;
    std::map<QString, std::u16string> ran_on;
    features::DictationHooks hooks;
    hooks.on_route = [&](const Route& route) {
        std::lock_guard lock(mutex);
        ran_on[route.key] = threads.name_of(std::this_thread::get_id());
    };
    hooks.browser_login = [&](const QString& kind, core::Config&, core::Notifier&) {
        std::lock_guard lock(mutex);
        ran_on[QStringLiteral("launcher:") + kind] = threads.name_of(std::this_thread::get_id());
    };
    for (const auto& b : rig.actions(hooks).bindings()) {
        // These two presses make three entries: the Edge key records both its launcher call and
        // its route, the other key its route alone.
        if (b.id == u"login.edge" || b.id == u"util.opaque") {
            b.callback();
        }
    }
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard lock(mutex);
        return ran_on.size() == 3;
    }));
    // Stopping the jobs first allows the map to be read below without the lock, and keeps a late
    // job from touching locals that are about to go.
    rig.jobs.stop();
    EXPECT_EQ(ran_on[QStringLiteral("launcher:edge")], u"tessalhub-jobs");
    EXPECT_EQ(ran_on[QStringLiteral("browser:edge")], u"tessalhub-jobs");
    EXPECT_EQ(ran_on[QStringLiteral("Win+Alt+2")], u"tessalhub-jobs-dictation");
}

// A build without the browser login module binds none of its keys (a press
// would only fail inside its job); the password and site keys stay.
TEST(DictationJobs, BrowserKeysAreBoundOnlyWhereTheBuildCarriesTheLoginModule) {
    // Builds a fresh rig per call, so the bindings of one set of hooks cannot carry over to the
    // next.
    const auto bound = [](const features::DictationHooks& hooks) {
        test::DictationRig rig;
        QStringList ids;
        for (const auto& b : rig.actions(hooks).bindings()) {
            if (b.group == u"login") {
                ids << b.id;
            }
        }
        rig.jobs.stop();
        return ids;
    };
    // Default hooks have no browser_login, and that absence is what drops the browser keys.
    EXPECT_EQ(bound({}), (QStringList{QStringLiteral("login.password"), QStringLiteral("login.site")}));
    features::DictationHooks with_module;
    // Being set is what counts; no binding is called in this test. The list comparison also fixes
    // the order, with the browser keys between password and site.
    with_module.browser_login = [](const QString&, core::Config&, core::Notifier&) {};
    EXPECT_EQ(bound(with_module), (QStringList{QStringLiteral("login.password"), QStringLiteral("login.chrome"),
                                               QStringLiteral("login.brave"), QStringLiteral("login.edge"),
                                               QStringLiteral("login.site")}));
}
