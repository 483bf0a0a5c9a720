/*
 * Checks where a hotkey's effect goes when another program's window or one of the program's own is
 * in front, and on which thread it happens. Some tests press chords on the simulated desktop;
 * others fetch a callback from own_process_callbacks() and run it on a plain thread, as a
 * dispatcher would. Key jobs go through the dictation lane, so that lane must be idle before typed
 * text is compared.
 */
#include "app/hotkey_wiring.h"

#include "app/hub_app.h"
#include "core/job_runner.h"
#include "features/orbell/pace_tracker.h"
#include "hub_rig.h"
#include "core/input.h"
#include "platform/sim/fake_ps360.h"
#include "platform/sim/input.h"
#include "support/eventually.h"
#include "support/sim_keyboard.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using namespace tessal;
using test::HubRig;

namespace {

using tessal::test::kCtrl;
constexpr int kCapsLock = 20;
constexpr int kF13 = 0x7C;

}  // namespace

TEST(HubHotkeys, F13ReachesPowerScribe) {
    HubRig rig;
    auto& app = rig.start();
    const auto ps = rig.desk.launch(platform::sim::FakePs360());
    rig.desk.uia().focus(rig.desk.app<platform::sim::FakePs360>(ps)->editor());
    // Another window takes the front after the PowerScribe editor has the focus, so the keys must
    // find that editor without it being in front.
    test::launch_editor_in_front(rig.desk);
    test::press_chord(rig.desk, {}, kF13);
    EXPECT_TRUE(test::eventually([&] { return rig.desk.typed_text(ps).find(u"{Shift+Tab}") != std::u16string::npos; }, 5s))
        << QString::fromStdU16String(rig.desk.typed_text(ps)).toStdString();
    (void)app;
}

// Ctrl+Z and Caps Lock in one of this program's windows stay there.
TEST(HubHotkeys, OwnWindowInFrontGetsCtrlZAndCapsLockAndNoJobRuns) {
    HubRig rig;
    auto& app = rig.start();
    // The process id marks this window as the program's own; the title alone would not.
    const auto own = rig.desk.add_window({.title = u"Tessal Hub", .pid = rig.desk.self_pid()});
    rig.desk.set_foreground(own);
    test::press_chord(rig.desk, {kCtrl}, 'Z');
    test::press_chord(rig.desk, {}, kCapsLock);
    app.hotkeys()->set_group_enabled(QStringLiteral("zz-settle"), true);  // everything posted is handled
    EXPECT_EQ(rig.desk.typed_text(own), u"{Ctrl+Z}{CapsLock}");
    EXPECT_FALSE(app.jobs()->dictation_running());
    EXPECT_EQ(app.jobs()->dictation_queued(), 0);
    EXPECT_TRUE(rig.logs.messages(QStringLiteral("dictation")).isEmpty());
}

TEST(HubHotkeys, OwnProcessUndoChecksThePaceWidgetOnTheGuiThread) {
    HubRig rig;
    auto& app = rig.start();
    // Two cases are counted first, so that an undo has something to take back and shows as a
    // changed state.
    app.tracker()->add_case();
    app.tracker()->add_case();
    const auto before = app.tracker()->state();
    rig.ui.widgets = true;
    rig.ui.pace_active = true;
    auto undo = app.own_process_callbacks().at(QStringLiteral("dict.undo"));
    std::thread dispatcher(undo);  // as the hotkey dispatcher would
    dispatcher.join();
    EXPECT_EQ(app.tracker()->state(), before) << "nothing touched off the GUI thread";
    // Work posted to the GUI thread runs only when this thread handles its events, so the state
    // may differ after this call and not before.
    QCoreApplication::processEvents();
    EXPECT_NE(app.tracker()->state(), before);
}

// A chord given back to this program's own window goes through the one key
// road: not merged with a modifier still held, and never into a window that
// took the front before its job ran.
TEST(HubHotkeys, AChordGivenBackToTheOwnWindowGoesOnlyThere) {
    HubRig rig;
    auto& app = rig.start();
    const auto own = rig.desk.add_window({.title = u"Tessal Hub", .pid = rig.desk.self_pid()});
    const auto other = test::launch_editor_in_front(rig.desk);
    const auto tab = app.own_process_callbacks().at(QStringLiteral("dict.capslock"));
    {
        SCOPED_TRACE("another window in front by the time the job runs");
        std::atomic<bool> go{false};
        // This job occupies the dictation lane until go is set, so the callback's job has to queue
        // behind it. That leaves time to change the front window between the key press and the
        // job.
        ASSERT_TRUE(app.jobs()->submit("ahead", [&go] {
            while (!go) {
                std::this_thread::sleep_for(1ms);
            }
        }, core::JobKind::Dictation));
        rig.desk.set_foreground(own);
        std::thread dispatcher(tab);  // pressed in the own window
        dispatcher.join();
        rig.desk.set_foreground(other);
        go = true;
        // A queued job is not running yet, so both conditions are needed. The wait also ends the
        // blocking job before go, which it holds by reference, leaves the scope.
        ASSERT_TRUE(test::eventually([&] { return !app.jobs()->dictation_running() && app.jobs()->dictation_queued() == 0; }, 5s));
        EXPECT_EQ(rig.desk.typed_text(other), u"");
        EXPECT_EQ(rig.desk.typed_text(own), u"");
    }
    {
        SCOPED_TRACE("Ctrl still held");
        rig.desk.set_foreground(own);
        // Ctrl stays down until the lane is idle, so the job never sees it released and has to
        // give up without typing.
        rig.desk.input().hold_key(core::VK_CONTROL, true);
        std::thread dispatcher(tab);
        dispatcher.join();
        ASSERT_TRUE(test::eventually([&] { return !app.jobs()->dictation_running() && app.jobs()->dictation_queued() == 0; }, 5s));
        rig.desk.input().hold_key(core::VK_CONTROL, false);
        EXPECT_EQ(rig.desk.typed_text(own), u"") << "no Ctrl+Tab";
    }
}
