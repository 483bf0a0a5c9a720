/*
 * Checks the time and environment a simulated desktop hands out. Sleeping and advancing both move
 * one virtual time, which the monotonic, wall and tick readings follow together; with virtual time
 * off, the clock really waits and there is no virtual clock to ask for.
 */
#include "platform/sim/desktop.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using tessal::platform::sim::Desktop;

TEST(VirtualClock, SleepAdvancesTimeWithoutWaiting) {
    Desktop desk;
    auto& clock = desk.os().clock();
    const auto start = clock.monotonic();
    const auto wall = clock.wall();
    const auto tick = clock.tick_count();
    clock.sleep_for(250ms);
    desk.advance(50ms);
    EXPECT_EQ(clock.monotonic() - start, 300ms);
    EXPECT_EQ(clock.wall() - wall, 300ms);
    EXPECT_EQ(clock.tick_count() - tick, 300u);
    // Only the 250 ms sleep counts as slept; the 50 ms advance moves the clocks to 300 ms without
    // adding here.
    EXPECT_EQ(desk.virtual_clock()->slept(), 250ms);
}

TEST(VirtualClock, TickCountWrapsLikeTheOs) {
    Desktop desk;
    auto& clock = desk.os().clock();
    const std::uint32_t before = clock.tick_count();
    // 2^32 ms is one full turn of the 32-bit counter, so it reads the same again.
    desk.advance(std::chrono::milliseconds(std::uint64_t{1} << 32));
    EXPECT_EQ(clock.tick_count(), before);
}

TEST(RealClock, SleepTakesRealTime) {
    Desktop desk(Desktop::Options{.virtual_time = false});
    EXPECT_EQ(desk.virtual_clock(), nullptr);
    auto& clock = desk.os().clock();
    const auto start = clock.monotonic();
    clock.sleep_for(5ms);
    EXPECT_GE(clock.monotonic() - start, 5ms);
}

TEST(ScriptedEnvironment, IsHermeticUntilSet) {
    Desktop desk;
    auto& env = desk.os().environment();
    EXPECT_FALSE(env.variable(u"HOME").has_value());
    desk.scripted_environment().set_variable(u"LOCALAPPDATA", u"/tmp/x");
    EXPECT_EQ(env.variable(u"LOCALAPPDATA"), u"/tmp/x");
    desk.scripted_environment().unset_variable(u"LOCALAPPDATA");
    EXPECT_FALSE(env.variable(u"LOCALAPPDATA").has_value());
}
