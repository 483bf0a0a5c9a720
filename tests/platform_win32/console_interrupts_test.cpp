#include "platform/console.h"
#include "platform/interrupts.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "support/call_counter.h"

#include <chrono>

using namespace std::chrono_literals;
using namespace tessal::platform;

namespace {

using Counter = tessal::test::CallCounter;

// A test run without a terminal (CI under a virtual display) gets a console
// of its own, as a shell would give one.
bool have_console() {
    return GetConsoleWindow() != nullptr || AllocConsole() != FALSE || GetConsoleOutputCP() != 0;
}

}  // namespace

TEST(Win32Interrupts, CtrlBreakOfTheConsoleReachesTheWatch) {
    Counter counter;
    {
        InterruptWatch watch([&] { counter.bump(); });
        ASSERT_TRUE(watch.active());
        if (!have_console() || !GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
            GTEST_SKIP() << "no console here to raise Ctrl+Break in";
        }
        ASSERT_TRUE(counter.wait_for(1));
    }
    EXPECT_EQ(counter.calls, 1);
}

TEST(Win32Console, OutputSwitchedToUtf8) {
    const bool console = have_console();
    attach_console_utf8();
    if (!console) {
        GTEST_SKIP() << "no console attached to this process";
    }
    EXPECT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
}
