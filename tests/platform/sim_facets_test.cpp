/*
 * Checks the smaller parts of the simulated desktop: registry, named mutexes, message boxes, beeps
 * and monitors. Each test sets up its own desktop, uses the interface a program would use, and
 * reads the outcome back through that interface or the desktop's records. The parts share no state
 * between tests, so their order does not matter.
 */
#include "platform/monitors.h"
#include "platform/registry.h"
#include "platform/sim/desktop.h"
#include "platform/sim/monitors.h"
#include "platform/sim/system.h"
#include "platform/system.h"

#include <gtest/gtest.h>

using namespace tessal::platform;
using tessal::platform::sim::Desktop;

TEST(SimRegistry, KeysAndNamesIgnoreCaseAndMachineViewsAreSeparate) {
    Desktop desk;
    auto& reg = desk.os().registry();
    const std::u16string key = u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
    // The machine hive keeps its views apart: this value is written in the 32-bit view, found
    // there under another spelling, and absent from the default view.
    ASSERT_TRUE(reg.write(RegistryHive::local_machine, RegistryView::view_32, key, u"", RegistryValue::string(u"x86")));
    EXPECT_EQ(reg.read(RegistryHive::local_machine, RegistryView::view_32, u"SOFTWARE\\microsoft\\windows\\currentversion\\app paths\\MSEDGE.EXE", u""),
              RegistryValue::string(u"x86"));
    EXPECT_FALSE(reg.read(RegistryHive::local_machine, RegistryView::default_view, key, u""));
    ASSERT_TRUE(reg.write(RegistryHive::current_user, RegistryView::view_32, key, u"Path", RegistryValue::dword(1)));
    EXPECT_EQ(reg.read(RegistryHive::current_user, RegistryView::view_64, key, u"path"), RegistryValue::dword(1))
        << "the user's hive has one view";
    EXPECT_TRUE(reg.remove(RegistryHive::current_user, RegistryView::default_view, key, u"PATH"));
    // The value was written once as Path and removed once as PATH. A second removal finds nothing
    // and reports that as an error, not as success.
    EXPECT_EQ(reg.remove(RegistryHive::current_user, RegistryView::default_view, key, u"PATH").error().code,
              kErrorFileNotFound);
}

TEST(SimSystem, MutexIsHeldUntilItsLastHandleGoes) {
    Desktop desk;
    auto& system = desk.os().system();
    auto first = system.create_mutex(u"TessalHub_SingleInstance");
    ASSERT_TRUE(first);
    EXPECT_FALSE(first.value()->already_existed());
    auto second = system.create_mutex(u"TessalHub_SingleInstance");
    EXPECT_TRUE(second.value()->already_existed());
    // Both handles have to go before the name is looked up, since a mutex lives as long as any
    // handle to it.
    first.value().reset();
    second.value().reset();
    EXPECT_FALSE(desk.system().mutex_held(u"TessalHub_SingleInstance"));
    // Takes the name without giving the test a handle, as another process would, so the next
    // creation finds it in use.
    desk.system().hold_mutex(u"TessalHub_SingleInstance");
    EXPECT_TRUE(system.create_mutex(u"TessalHub_SingleInstance").value()->already_existed());
}

TEST(SimSystem, MessageBoxesAreAnsweredFromTheScript) {
    Desktop desk;
    auto& system = desk.os().system();
    // The script holds one answer, which the first box uses up. The second finds it empty and gets
    // OK.
    desk.system().answer_message_boxes({kIdNo});
    EXPECT_EQ(system.message_box(0, u"Install?", u"Tessal Hub", kMbYesNo | kMbIconQuestion), kIdNo);
    EXPECT_EQ(system.message_box(0, u"Done", u"Tessal Hub", kMbOk), kIdOk);
    ASSERT_EQ(desk.message_boxes().size(), 2u);
    EXPECT_EQ(desk.message_boxes()[0].style, kMbYesNo | kMbIconQuestion);
    EXPECT_TRUE(system.beep(Beep::exclamation));
    EXPECT_EQ(desk.beeps(), std::vector<Beep>{Beep::exclamation});
}

TEST(SimMonitors, NearestMonitorAndPrimary) {
    Desktop desk;
    auto& m = desk.os().monitors();
    // Lies to the left of the primary monitor, from x = -1280 to 0, so coordinates on it are
    // negative and must not be taken for invalid ones.
    const auto left = desk.monitors().add(Rect{-1280, 0, 0, 1024}, Rect{-1280, 0, 0, 1024});
    const auto primary = m.primary();
    EXPECT_NE(primary, left) << "the first monitor stays primary";
    // The point is on no monitor. It is 3720 pixels from the left one's edge and further from the
    // primary, so the left one answers; x = 5000 falls to the primary in the same way.
    EXPECT_EQ(m.from_point({-5000, 500}), left);
    EXPECT_EQ(m.from_point({5000, 500}), primary);
    // The size is that of the primary monitor alone, not the 3200 pixels that both span together.
    EXPECT_EQ(m.screen_size(), (Point{1920, 1080}));
    EXPECT_EQ(m.info(left)->primary, false);
}
