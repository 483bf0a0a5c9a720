#include "app/hotkey_wiring.h"

#include "app/hub_app.h"
#include "core/job_runner.h"
#include "features/orbell/pace_tracker.h"
#include "hub_rig.h"
#include "platform/sim/fake_ps360.h"
#include "support/eventually.h"
#include "support/sim_keyboard.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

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
    app.tracker()->add_case();
    app.tracker()->add_case();
    const auto before = app.tracker()->state();
    rig.ui.widgets = true;
    rig.ui.pace_active = true;
    auto undo = app.own_process_callbacks().at(QStringLiteral("dict.undo"));
    std::thread dispatcher(undo);  // as the hotkey dispatcher would
    dispatcher.join();
    EXPECT_EQ(app.tracker()->state(), before) << "nothing touched off the GUI thread";
    QCoreApplication::processEvents();
    EXPECT_NE(app.tracker()->state(), before);
}
