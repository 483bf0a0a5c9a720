// A window of the editor's own over its report (a message box, a spelling
// window, whatever its class), up at the press or coming up before a chord's
// main key, takes no key: nothing is sent and the user is told. The site
// password goes only into the login page that was in front at the press.
#include "dictation_rig.h"

#include "platform/sim/fake_pacs.h"
#include "platform/sim/processes.h"
#include "platform/sim/windows.h"
#include "support/sim_keyboard.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::chrono_literals;
using namespace tessal;
using features::KeyPress;
using platform::WindowId;
using platform::sim::TraceKind;

namespace {

// The tests compare this with the rig's whole tip list, so a second tip fails them just as a
// changed word does.
const QString kDialogTip = QStringLiteral("PowerScribe shows a dialog; close it and press again");
// A class other than the system's message box class #32770, so a check that knows dialogs by that
// class alone would let a key through.
const char16_t kWinForms[] = u"WindowsForms10.Window.8.app.0.1ca0192_r6_ad1";

}  // namespace

TEST(EditorDialogKeys, ADialogUpAtThePressTakesNoKey) {
    const struct {
        const char* name;
        const char16_t* method;
        std::u16string class_name;
        bool in_front;
    } rows[] = {
        {"MessageBoxInFrontF14", u"ps_next_field", u"#32770", true},
        {"MessageBoxInFrontF15", u"ps_sign", u"#32770", true},
        {"MessageBoxBehindTheEditorF15", u"ps_sign", u"#32770", false},
        {"WinFormsWindowInFrontF14", u"ps_next_field", kWinForms, true},
        {"WinFormsWindowInFrontF15", u"ps_sign", kWinForms, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own rig because typed text and tips add up over a rig's life, and the
        // last check expects exactly one tip.
        test::DictationRig fresh;
        const WindowId user = test::launch_editor_in_front(fresh.desk);
        const WindowId report = fresh.launch_powerscribe();
        // The box has the report's title and process id and names the report as its owner. Title
        // and process therefore cannot tell the two windows apart.
        const WindowId box = fresh.desk.add_window({.title = u"PowerScribe 360",
                                                     .class_name = row.class_name,
                                                     .rect = {500, 400, 900, 600},
                                                     .pid = fresh.windows.window_pid(report),
                                                     .owner = report});
        // With the box behind, the user's own window is in front, so F15 would first have to bring
        // the editor forward. The box must stop it on that path too.
        fresh.desk.set_foreground(row.in_front ? box : user);
        // A true result says that the method name is known, not that a key went out. The typed
        // text and the tips below show what happened.
        ASSERT_TRUE(fresh.actions().run(row.method));
        EXPECT_EQ(fresh.desk.typed_text(report), u"");
        EXPECT_EQ(fresh.desk.typed_text(box), u"");
        EXPECT_EQ(fresh.desk.typed_text(user), u"");
        EXPECT_EQ(fresh.tips(), QStringList{kDialogTip});
    }
}

TEST(EditorDialogKeys, ADialogComingUpBeforeTheMainKeyTakesNoKey) {
    for (const bool activates : {false, true}) {
        SCOPED_TRACE(activates ? "a message box taking the front" : "a spelling window behind the report");
        test::DictationRig fresh;
        test::launch_editor_in_front(fresh.desk);
        const WindowId report = fresh.launch_powerscribe();
        fresh.desk.set_foreground(report);
        WindowId box = 0;
        // F17's Ctrl+Backspace: the window opens as its Ctrl goes down.
        const int hook = fresh.desk.trace().add_hook([&](const platform::sim::TraceEvent& e) {
            // The prefix match picks the moment Ctrl goes down, before Backspace follows. The test
            // on box lets the window open once, however many Ctrl events come later.
            if (box == 0 && e.kind == TraceKind::key && e.what.rfind("Ctrl down", 0) == 0) {
                box = fresh.desk.add_window({.title = u"PowerScribe 360",
                                             .class_name = activates ? std::u16string(u"#32770") : kWinForms,
                                             .pid = fresh.windows.window_pid(report),
                                             .owner = report});
                // When the window does not take the front, the report stays the foreground window.
                // A check of the foreground alone before the main key would then notice nothing.
                if (activates) {
                    fresh.desk.set_foreground(box);
                }
            }
        });
        ASSERT_TRUE(fresh.actions().run(u"ps_delete_word"));
        // The hook refers to box, which is declared after the rig and so dies before it. Removing
        // the hook here keeps it from running on a dead variable.
        fresh.desk.trace().remove_hook(hook);
        // Shows that the chord had begun and the window did open. Without this, empty windows
        // could also mean that the key gave up earlier for another reason.
        ASSERT_NE(box, 0u);
        EXPECT_EQ(fresh.desk.typed_text(report), u"");
        EXPECT_EQ(fresh.desk.typed_text(box), u"");
        EXPECT_EQ(fresh.tips(), QStringList{kDialogTip});
    }
}

class PasswordKey : public ::testing::Test {
protected:
    PasswordKey() {
        // Must come before the first call of actions(), which builds the object on demand; its
        // constructor reads the sites, and a later password would come too late.
        rig.set("Credentials", "Site1", QString::fromUtf16(kPassword));
        login = test::launch_editor_in_front(rig.desk);
        ps = rig.launch_powerscribe();
        // Set explicitly, so that the tests start with the login page in front whatever the launch
        // above did to the window order.
        rig.desk.set_foreground(login);
    }
    static constexpr char16_t kPassword[] = u"Canary-pw-42";

    test::DictationRig rig;
    WindowId login = 0;
    WindowId ps = 0;
};

TEST_F(PasswordKey, PowerScribeTakingTheFrontDuringTheModifierWaitGetsNothing) {
    rig.desk.input().hold_key(core::VK_CONTROL, true);
    rig.desk.input().hold_key(core::VK_SHIFT, true);
    // The callback runs on the virtual clock while the key waits for Ctrl and Shift to go up. The
    // release and the change of window fall in the same instant, so when the wait ends the front
    // window is already PowerScribe. A key that looked up its target only then would type the
    // password there.
    rig.desk.after(100ms, [&] {
        rig.desk.input().hold_key(core::VK_CONTROL, false);
        rig.desk.input().hold_key(core::VK_SHIFT, false);
        rig.desk.set_foreground(ps);
    });
    const features::Route route = rig.actions().site_password();
    EXPECT_EQ(rig.desk.typed_text(ps), u"");
    EXPECT_EQ(rig.desk.typed_text(login), u"");
    EXPECT_TRUE(route.sent.isEmpty());
    EXPECT_EQ(rig.tips(), QStringList{QStringLiteral("The login page lost the front; key not sent")});
}

TEST_F(PasswordKey, QueuedBehindAViewerKeyItNeverGoesIntoTheViewer) {
    const WindowId viewer = rig.desk.launch(platform::sim::FakePacsViewer(platform::sim::FakePacsViewer::sectra()));
    // Pressed on the login page; by the time its job runs, F18 brought the viewer forward.
    rig.desk.set_foreground(viewer);
    // The press carries the login page as its window although the viewer is in front when the
    // method runs. The difference between the two is what makes the key stop.
    ASSERT_TRUE(rig.actions().run(u"site_password", KeyPress{0, login}));
    EXPECT_EQ(rig.desk.typed_text(viewer), u"");
    EXPECT_EQ(rig.desk.typed_text(login), u"");
    EXPECT_EQ(rig.tips(), QStringList{QStringLiteral("The login page lost the front; key not sent")});
}

TEST_F(PasswordKey, AWindowTakingTheFrontBeforeTheEnterGetsNoEnter) {
    // The password goes in; a box of another program comes up before the Enter.
    const WindowId other = rig.desk.launch(platform::sim::FakeApp(
        platform::sim::AppSpec{u"updater.exe", {}, platform::sim::WindowSpec{.title = u"Updates are ready"}}));
    rig.desk.set_foreground(login);
    std::size_t typed = 0;
    const int hook = rig.desk.trace().add_hook([&](const platform::sim::TraceEvent& e) {
        // The count rises only for character events, since && stops at the first false part. The
        // password has 12 characters, so the twelfth such event hands the front to the other
        // window, after the last character and before the Enter.
        if (e.kind == TraceKind::key && e.what.rfind("{char}", 0) == 0 &&
            ++typed == std::char_traits<char16_t>::length(kPassword)) {
            rig.desk.set_foreground(other);
        }
    });
    const features::Route route = rig.actions().site_password();
    rig.desk.trace().remove_hook(hook);
    EXPECT_EQ(rig.desk.typed_text(login), std::u16string(kPassword));
    EXPECT_EQ(rig.desk.typed_text(other), u"") << "no Enter";
    // The route holds a placeholder in place of the typed text, and no Enter is listed because
    // none was sent.
    EXPECT_EQ(route.sent, QStringList{QStringLiteral("<password>")});
}

TEST_F(PasswordKey, AnElevatedWindowGetsNothingAndTheUserIsTold) {
    rig.desk.processes().set_elevated(rig.desk.windows().process_id(login), true);
    const features::Route route = rig.actions().site_password();
    EXPECT_EQ(rig.desk.typed_text(login), u"");
    EXPECT_TRUE(route.sent.isEmpty());
    EXPECT_EQ(rig.tips(),
              QStringList{QStringLiteral("The login page runs as administrator; Tessal Hub cannot type into it")});
}

// The viewer keeps a tool box of its own open; in front, it would take F18's q.
TEST(ViewerDialogKeys, TheViewersBoxInFrontTakesNoKey) {
    test::DictationRig rig;
    const WindowId user = test::launch_editor_in_front(rig.desk);
    const WindowId sectra = rig.desk.launch(platform::sim::FakePacsViewer(platform::sim::FakePacsViewer::sectra()));
    // The launch returns only a window id; the app object behind it gives access to both the
    // viewer's main window and its tool box.
    auto* viewer = rig.desk.app<platform::sim::FakePacsViewer>(sectra);
    {
        SCOPED_TRACE("behind the viewer: the viewer takes its key");
        rig.desk.set_foreground(user);
        ASSERT_TRUE(rig.actions().run(u"pacs_measure"));
        EXPECT_EQ(rig.desk.typed_text(viewer->viewer()), u"q");
    }
    {
        SCOPED_TRACE("in front");
        rig.desk.set_foreground(viewer->dialog());
        ASSERT_TRUE(rig.actions().run(u"pacs_measure"));
        EXPECT_EQ(rig.desk.typed_text(viewer->dialog()), u"");
        // Both blocks share one rig, so this single q is the one from the first press; the second
        // press added nothing. The tip list likewise holds only the second press's tip.
        EXPECT_EQ(rig.desk.typed_text(viewer->viewer()), u"q");
        EXPECT_EQ(rig.tips(), QStringList{QStringLiteral("Sectra shows a dialog; close it and press again")});
    }
}

// The keys ask the same editor target as the transfers: from the viewer, the
// most recently active editor signs, never a minimised one while another is
// open; at a remote-app site only the host window naming the editor is it.
TEST(EditorTargetKeys, FromTheViewerTheMostRecentOpenEditorSigns) {
    test::DictationRig rig;
    const WindowId psone = rig.desk.launch(platform::sim::FakeApp(
        platform::sim::AppSpec{u"Nuance.PSOne.exe", {}, platform::sim::WindowSpec{.title = u"PowerScribe One"}}));
    const WindowId ps360 = rig.launch_powerscribe();
    // PowerScribe 360 was launched last but is minimised, which leaves PowerScribe One as the only
    // open editor and so the one to get F12.
    rig.desk.windows().set_minimized(ps360, true);
    const WindowId sectra = rig.desk.launch(platform::sim::FakePacsViewer(platform::sim::FakePacsViewer::sectra()));
    rig.desk.set_foreground(sectra);
    ASSERT_TRUE(rig.actions().run(u"ps_sign"));
    EXPECT_EQ(rig.desk.typed_text(psone), u"{F12}");
    EXPECT_EQ(rig.desk.typed_text(ps360), u"");
    EXPECT_TRUE(rig.windows.is_iconic(ps360)) << "never restored";
}

TEST(EditorTargetKeys, AtARemoteSiteAnotherRemoteProgramInFrontGetsNoKey) {
    test::DictationRig rig;
    rig.set("Dictation", "Source", QStringLiteral("Custom"));
    rig.set("Dictation", "Processes", QStringLiteral("wfica32.exe"));
    rig.set("Dictation", "TitleFragments", QStringLiteral("PowerScribe"));
    const auto host = rig.desk.processes().add(platform::sim::ProcessSpec{u"wfica32.exe", {}});
    // Both windows belong to the same host process, so the process name matches each of them and
    // only the title fragment separates the editor from the other remote program.
    const WindowId ps = rig.desk.add_window({.title = u"PowerScribe 360 - Citrix", .pid = host});
    const WindowId epic = rig.desk.add_window({.title = u"Hyperspace - Production - Citrix", .pid = host});
    for (const char16_t* method : {u"ps_sign", u"ps_delete_word", u"ps_next_field"}) {
        // Repeated for each key, because the key before it brought the editor forward. Every press
        // must start from the other program.
        rig.desk.set_foreground(epic);
        ASSERT_TRUE(rig.actions().run(method));
    }
    EXPECT_EQ(rig.desk.typed_text(epic), u"");
    EXPECT_EQ(rig.desk.typed_text(ps), u"{F12}{Ctrl+Backspace}{Tab}");
}
