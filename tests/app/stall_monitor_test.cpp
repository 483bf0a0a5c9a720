#include "app/stall_monitor.h"

#include "platform/sim/thread_registry.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/qt_print.h"
#include "support/thread_names.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using tessal::app::StallMonitor;

namespace {

}  // namespace

TEST(StallMonitor, FirstStallIsLoggedAtOnceLaterOnesWithinTheSpacingOnlyCounted) {
    tessal::test::LogCapture logs;
    tessal::platform::sim::ThreadRegistry threads;
    StallMonitor monitor(threads);
    struct Step {
        std::chrono::milliseconds slept;
        std::chrono::milliseconds at;
        bool logged;
    };
    const Step steps[] = {
        {50ms, 0ms, false},     // on time
        {110ms, 100ms, false},  // 60 ms over is not yet a stall
        {200ms, 300ms, true},   // the first stall
        {500ms, 1000ms, false}, // within 2 s of the last line
        {300ms, 2299ms, false},
        {300ms, 2300ms, true},  // 2 s after the last line
    };
    for (const Step& s : steps) {
        EXPECT_EQ(monitor.note_sleep(s.slept, s.at), s.logged) << s.at.count();
    }
    EXPECT_EQ(monitor.stalls(), 4);
    const QStringList lines = logs.messages(QStringLiteral("app"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("stall: the process was held up 150 ms beyond a 50 ms sleep"));
}

// Its thread must be gone when stop returns: the owner may be destroyed next.
TEST(StallMonitor, StopWakesTheThreadAndJoinsIt) {
    tessal::platform::sim::ThreadRegistry threads;
    StallMonitor monitor(threads, StallMonitor::Options{.period = 30s});
    monitor.start();
    const auto named = [] { return tessal::test::thread_names().contains(QStringLiteral("tessalhub-stall")); };
    for (int i = 0; i < 2000 && !named(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(named());
    const auto before = std::chrono::steady_clock::now();
    monitor.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << "woken, not waiting out its 30 s period";
    EXPECT_FALSE(monitor.running());
    // Joined means done; the system lists an ended thread a moment longer.
    EXPECT_TRUE(tessal::test::eventually([&] { return !named(); }, 2s));
    monitor.stop();  // harmless twice
}
