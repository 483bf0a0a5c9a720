/*
 * Presses keys on a simulated desktop against the started application and checks where the
 * keystrokes land and which chords are registered. Settings made before start() apply from the
 * beginning; later ones need write_settings() and then reload_settings() before the bindings are
 * read again. Hotkeys are handled on other threads, so the tests wait for a log line and an idle
 * dictation lane, or use the zz-settle group call as a barrier, before they compare typed text.
 */
#include "app/hub_app.h"

#include "app/hub_tables.h"
#include "core/config.h"
#include "core/hotkey_spec.h"
#include "core/hotkeys.h"
#include "core/job_runner.h"
#include "core/sent_chords.h"
#include "hub_rig.h"
#include "platform/sim/fake_pacs.h"
#include "platform/sim/fake_ps360.h"
#include "platform/sim/message_loop.h"
#include "platform/sim/uia.h"
#include "support/eventually.h"
#include "support/sim_keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

using namespace std::chrono_literals;
using namespace tessal;
using test::HubRig;

namespace {

using tessal::test::kCtrl;

// Returns a copy of the binding as it is at this moment, so look it up again after a reload. An
// unknown id gives nullopt; callers that dereference the result at once rely on the id being in
// the table.
std::optional<core::Binding> binding_of(app::HubApp& app, QStringView id) {
    for (const core::Binding& b : app.hotkeys()->bindings()) {
        if (b.id == id) {
            return b;
        }
    }
    return std::nullopt;
}

}  // namespace

// The editor keys as the user meets them: the real application registers its
// table on the simulated desktop, which, like Windows, lets a registration take
// injected chords too. What counts is what the editor and the viewer received.
TEST(HotkeyRoad, EachEditorKeyReachesTheEditorAndOnlyTheSignOffMovesTheViewer) {
    // An empty editor or viewer string means that nothing may arrive there. The keys are virtual
    // key codes that run on by one from F13 at 0x7C, so F17 is 0x80 and F24 is 0x87.
    struct Row {
        const char* name;
        std::vector<int> modifiers;
        int key;
        bool hold_past_wait;  // the user still holds the modifiers when the route is done
        std::u16string editor;
        std::u16string viewer;
    };
    const Row rows[] = {
        {"F13", {}, 0x7C, false, u"{Shift+Tab}", u""},
        {"F14", {}, 0x7D, false, u"{Tab}", u""},
        {"F15", {}, 0x7E, false, u"{F12}", u""},
        {"F16", {}, 0x7F, false, u"{F4}", u""},
        {"F17", {}, 0x80, false, u"{Ctrl+Backspace}", u""},
        {"F24", {}, 0x87, false, u"{End}", u""},
        {"F12", {}, 0x7B, false, u"{F12}", u""},
        {"Ctrl+F12", {kCtrl}, 0x7B, false, u"{F12}", u"{Ctrl+Numpad0}"},
        // Signing now would sign as Ctrl+F12 and move the viewer on: nothing goes.
        {"Ctrl+F12 with Ctrl held past the modifier wait", {kCtrl}, 0x7B, true, u"", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh rig for each row keeps typed text, log lines and the injection counter from
        // carrying over; otherwise routes() could not be compared with 1.
        HubRig rig;
        rig.set("PACS", "Type", QStringLiteral("Sectra"));
        auto& app = rig.start();
        const auto ps = rig.desk.launch(platform::sim::FakePs360());
        rig.desk.uia().focus(rig.desk.app<platform::sim::FakePs360>(ps)->editor());
        const auto viewer = rig.desk.launch(platform::sim::FakePacsViewer(platform::sim::FakePacsViewer::sectra()));
        // A further window takes the front after PowerScribe and the viewer are up, so a key that
        // leaks past the hotkey shows up in its text.
        const auto front = test::launch_editor_in_front(rig.desk);

        // Reads the log anew on each call. The row with Ctrl held also expects one such line
        // although nothing is typed, so the wait below works for it too.
        const auto routes = [&] { return rig.logs.messages(QStringLiteral("dictation")).filter(QStringLiteral(" -> ")).size(); };
        for (const int m : row.modifiers) {
            rig.desk.user_key(m, true);
        }
        rig.desk.user_key(row.key, true);
        rig.desk.user_key(row.key, false);
        if (!row.hold_past_wait) {
            for (const int m : row.modifiers) {
                rig.desk.user_key(m, false);
            }
        }
        // The route line is awaited first: right after the key press the lane may still be idle,
        // and an idle check alone could pass before the job was queued.
        ASSERT_TRUE(test::eventually([&] { return routes() == 1; }, 5s));
        ASSERT_TRUE(test::eventually([&] { return !app.jobs()->dictation_running() && app.jobs()->dictation_queued() == 0; }));
        // The held modifiers come up only once the lane is idle, so the job meets them down for
        // the whole of its wait. The other rows have released theirs and loop over an empty list.
        for (const int m : row.hold_past_wait ? row.modifiers : std::vector<int>{}) {
            rig.desk.user_key(m, false);
        }
        app.hotkeys()->set_group_enabled(QStringLiteral("zz-settle"), true);  // every posted hotkey handled

        EXPECT_EQ(QString::fromStdU16String(rig.desk.typed_text(ps)), QString::fromStdU16String(row.editor));
        EXPECT_EQ(QString::fromStdU16String(rig.desk.typed_text(viewer)), QString::fromStdU16String(row.viewer));
        EXPECT_EQ(QString::fromStdU16String(rig.desk.typed_text(front)), QString()) << "the user's key stays with us";
        EXPECT_EQ(routes(), 1) << "no second route from our own injection";
        EXPECT_EQ(app.hotkeys()->ignored_injections(), 0);
    }
}

// No registration the application makes would take a chord it sends, also
// after a reload makes the advance chord one the user bound for another key.
TEST(HotkeyRoad, NoRegisteredBindingTakesAChordTheProgramSends) {
    HubRig rig;
    auto& app = rig.start();
    // Takes the settings snapshot and the bindings anew on each call, so one check serves before
    // and after the reload. An ASSERT in here leaves only the lambda, not the test.
    const auto check = [&] {
        const auto sent = app::program_sent_chords(*app.cfg()->snapshot());
        int native = 0;
        for (const core::Binding& b : app.hotkeys()->bindings()) {
            if (b.active_mode != u"rhk") {
                continue;
            }
            ++native;
            const auto bound = core::parse_spec(b.spec);
            ASSERT_TRUE(bound) << b.id.toStdString();
            for (const core::ParsedSpec& chord : sent) {
                EXPECT_FALSE(core::takes(*bound, chord)) << b.id.toStdString() << " " << b.spec.toStdString();
            }
        }
        // Without this the check would also pass if no binding were active as rhk and nothing had
        // been compared.
        EXPECT_GT(native, 0);
    };
    check();
    for (const char16_t* id : {u"dict.f12", u"dict.ctrlf12", u"dict.undo", u"dict.capslock", u"dict.ctrlk", u"dict.ctrlaltk"}) {
        const auto b = binding_of(app, id);
        ASSERT_TRUE(b) << QString::fromUtf16(id).toStdString();
        EXPECT_EQ(b->active_mode, QStringLiteral("hook")) << QString::fromUtf16(id).toStdString();
        EXPECT_EQ(b->mode, QStringLiteral("auto")) << "the mode is derived, not asked";
    }
    // The starting point for the reload below: only if this binding is rhk now does finding it as
    // hook later show a change.
    ASSERT_EQ(binding_of(app, u"util.wininfo")->active_mode, QStringLiteral("rhk"));

    // The viewer's next-case chord becomes the one WindowInfo is bound to. The program now sends
    // what util.wininfo listens for, so that binding has to leave rhk.
    rig.set("PACS", "SectraNextCaseKeys", app.cfg()->hotkey(u"WindowInfo"));
    rig.write_settings();
    app.reload_settings();
    EXPECT_EQ(binding_of(app, u"util.wininfo")->active_mode, QStringLiteral("hook"));
    check();
}

// A chord no binding may take, wherever it was written, is never registered:
// not at start, not after a reload that replaces a working one, and the
// failure carries the reason the user reads.
TEST(HotkeyRoad, ARefusedKeyIsNeverRegisteredAndSaysWhy) {
    // The modifier bits of RegisterHotKey: Alt is 1 and Control is 2, together 3.
    constexpr unsigned kCtrlAlt = 3;
    constexpr int kDelete = 46;
    HubRig rig;
    rig.set("Hotkeys", "Forward", QStringLiteral("a"));
    auto& app = rig.start();
    // Empty when the id has no failure, otherwise "spec: reason", so one startsWith checks both
    // the chord and the start of its reason.
    const auto refused = [&](QStringView id) {
        const auto failures = app.hotkeys()->failures();
        const auto it = std::find_if(failures.begin(), failures.end(), [&](const core::HotkeyFailure& f) { return f.id == id; });
        return it == failures.end() ? QString() : it->spec + QStringLiteral(": ") + it->reason;
    };
    EXPECT_TRUE(refused(u"tessal.forward").startsWith(QStringLiteral("a: A types text in every program")))
        << refused(u"tessal.forward").toStdString();
    EXPECT_FALSE(rig.desk.message_loop().hotkey_registered(0, 'A'));
    EXPECT_FALSE(binding_of(app, u"tessal.forward")->ok);
    const auto toasts = rig.ui.notifier->messages();
    EXPECT_TRUE(std::any_of(toasts.begin(), toasts.end(), [](const auto& m) {
        return m.title == QStringLiteral("Some hotkeys are unavailable") && m.text.contains(QStringLiteral(": a"));
    })) << "the start toast lists it";

    rig.set("Hotkeys", "Forward", QStringLiteral("Ctrl+Alt+F"));
    rig.write_settings();
    app.reload_settings();
    EXPECT_EQ(refused(u"tessal.forward"), QString());
    EXPECT_TRUE(rig.desk.message_loop().hotkey_registered(kCtrlAlt, 'F'));

    rig.set("Hotkeys", "Forward", QStringLiteral("Delete"));
    rig.write_settings();
    app.reload_settings();
    EXPECT_TRUE(refused(u"tessal.forward").startsWith(QStringLiteral("Delete: Delete edits text")))
        << refused(u"tessal.forward").toStdString();
    EXPECT_FALSE(rig.desk.message_loop().hotkey_registered(kCtrlAlt, 'F')) << "the old chord is given back";
    // Opened only now, so its text can hold nothing but the Delete pressed next. Finding it there
    // shows that the refused key still reaches the window in front.
    const auto front = test::launch_editor_in_front(rig.desk);
    test::press_chord(rig.desk, {}, kDelete);
    app.hotkeys()->set_group_enabled(QStringLiteral("zz-settle"), true);
    EXPECT_EQ(QString::fromStdU16String(rig.desk.typed_text(front)), QStringLiteral("{Delete}"));
}
