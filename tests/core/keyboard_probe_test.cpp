#include "core/keyboard_probe.h"

#include "core/hotkey_spec.h"
#include "core/input.h"
#include "platform/input.h"
#include "platform/message_loop.h"
#include "platform/sim/desktop.h"
#include "platform/sim/input.h"
#include "platform/sim/message_loop.h"
#include "support/sim_keyboard.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using tessal::core::Input;
using tessal::core::keyboard_reaches_hotkeys;
using tessal::platform::sim::Desktop;

namespace {

class KeyboardProbe : public ::testing::Test {
protected:
    KeyboardProbe() : input(desk.os()) { editor = tessal::test::launch_editor_in_front(desk); }
    Desktop desk;
    Input input;
    tessal::platform::WindowId editor = 0;
};

}  // namespace

TEST_F(KeyboardProbe, KeysThatReachHotkeyMatchingAnswerTrueAndLeaveNothingBehind) {
    int told = 0;
    input.add_injection_listener(this, [&](const tessal::core::ParsedSpec&) { ++told; });
    EXPECT_EQ(keyboard_reaches_hotkeys(input), true);
    EXPECT_TRUE(desk.message_loop().hotkeys().empty()) << "the probe chord is unregistered again";
    EXPECT_EQ(desk.typed_text(editor), u"") << "the probe chord never reaches the window in front";
    EXPECT_TRUE(desk.input().injected_down().empty());
    EXPECT_EQ(told, 0) << "the probe is not announced as an injection";
    const auto calls = desk.input().calls();
    ASSERT_EQ(calls.size(), 1u) << "one call, no pauses";
    EXPECT_EQ(calls[0].events, 8u);
    for (const auto& r : desk.events()) {
        EXPECT_EQ(std::get<tessal::platform::KeyInput>(r.event).extra_info, tessal::core::INJECT_EXTRA_INFO);
    }
}

TEST_F(KeyboardProbe, AGrabbedKeyboardAnswersFalseAfterTheTimeout) {
    desk.message_loop().set_keyboard_grabbed(true);
    const auto slept0 = desk.virtual_clock()->slept();
    EXPECT_EQ(keyboard_reaches_hotkeys(input, 0.15), false);
    EXPECT_EQ(desk.virtual_clock()->slept() - slept0, 150ms);
    EXPECT_TRUE(desk.message_loop().hotkeys().empty());
}

TEST_F(KeyboardProbe, ZeroTimeoutStillWaitsTwentyMilliseconds) {
    desk.message_loop().set_keyboard_grabbed(true);
    const auto slept0 = desk.virtual_clock()->slept();
    EXPECT_EQ(keyboard_reaches_hotkeys(input, 0.0), false);
    EXPECT_EQ(desk.virtual_clock()->slept() - slept0, 20ms);
}

TEST_F(KeyboardProbe, CannotTellWhenTheChordIsHeldElsewhereOrInputIsRefused) {
    desk.message_loop().take_hotkey_elsewhere(7, tessal::core::VK_F24);
    EXPECT_EQ(keyboard_reaches_hotkeys(input), std::nullopt);
    EXPECT_TRUE(desk.input().calls().empty()) << "nothing injected";
    desk.message_loop().release_hotkey_elsewhere(7, tessal::core::VK_F24);

    desk.refuse_send_input(1);
    EXPECT_EQ(keyboard_reaches_hotkeys(input), std::nullopt);
    EXPECT_TRUE(desk.message_loop().hotkeys().empty());
}
