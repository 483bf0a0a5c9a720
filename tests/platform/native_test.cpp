/*
 * Checks the native backend of a non-Windows build: it keeps real time, has no windows, accepts
 * input, and reads the real process id and environment.
 */
#include "platform/native.h"

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/input.h"
#include "platform/os.h"
#include "platform/processes.h"
#include "platform/windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace std::chrono_literals;
using namespace tessal::platform;

TEST(NativeOs, LinuxBuildRunsAnEmptyDesktopOnRealTime) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows build's native backend is the Win32 one, tested in platform_win32_tests";
#endif
    const auto os = make_native_os();
    ASSERT_TRUE(os);
    const auto start = os->clock().monotonic();
    os->clock().sleep_for(5ms);
    EXPECT_GE(os->clock().monotonic() - start, 5ms);

    int windows = 0;
    // The callback always asks to continue, so a count of zero means it was never called;
    // enumerating nothing still counts as success.
    EXPECT_TRUE(os->windows().enumerate([&](WindowId) { return ++windows > 0; }));
    EXPECT_EQ(windows, 0);
    // Zero is the window id for no foreground window.
    EXPECT_EQ(os->windows().foreground(), 0u);
    // Keys injected into an empty desktop go nowhere, without error.
    const InputEvent tap[] = {KeyInput{17, 0, 0, 1}, KeyInput{17, 0, kKeyUp, 1}};
    EXPECT_TRUE(os->input().send(tap));
    EXPECT_NE(os->processes().current_process_id(), 0u);

    const char* home = std::getenv("HOME");
    // HOME may be unset where the tests run, and then there is nothing to compare.
    if (home) {
        EXPECT_EQ(os->environment().variable(u"HOME").value_or(u""), std::u16string(home, home + std::strlen(home)));
    }
}
