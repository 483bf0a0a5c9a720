#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/win32/console_control.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "support/call_counter.h"

#include <atomic>
#include <chrono>
#include <thread>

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

// Windows ends the process as soon as the report of its console closing
// returns: what must not outlive it runs at once, while the owner is still
// busy, and not again once the owner has finished.
TEST(Win32Interrupts, ClosingTheConsoleRunsTheLastStepsAtOnce) {
    Counter interrupts;
    Counter last;
    InterruptWatch watch([&] { interrupts.bump(); });
    ASSERT_TRUE(watch.active());
    watch.on_process_end([&] { last.bump(); });
    std::atomic<bool> returned{false};
    std::thread report([&] {
        win32::console_control(CTRL_CLOSE_EVENT);
        returned = true;
    });
    // The owner, still busy, finishes only once the last steps have run.
    const bool ran = last.wait_for(1);
    EXPECT_TRUE(ran) << "the last steps wait for the owner";
    EXPECT_FALSE(returned) << "the report returned before the owner finished";
    watch.finished();
    report.join();
    EXPECT_EQ(interrupts.calls, 1);
    EXPECT_EQ(last.calls, 1) << "the owner finished: nothing more to run";

    // Set blank again, a close runs nothing more.
    watch.on_process_end(nullptr);
    win32::console_control(CTRL_CLOSE_EVENT);
    EXPECT_EQ(last.calls, 1);
}
