#include "core/input.h"

#include "platform/input.h"
#include "platform/sim/desktop.h"
#include "platform/sim/input.h"
#include "platform/sim/windows.h"
#include "support/gate.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using namespace tessal;
using core::INJECT_EXTRA_INFO;
using platform::KeyInput;
using platform::MouseInput;
using platform::sim::Desktop;
using platform::sim::InputRecord;

namespace {

struct KeyStep {
    int vk;
    bool up;
};

std::vector<KeyStep> key_steps(const std::vector<InputRecord>& records) {
    std::vector<KeyStep> out;
    for (const auto& r : records) {
        if (const auto* k = std::get_if<KeyInput>(&r.event)) {
            out.push_back({k->vk, (k->flags & platform::kKeyUp) != 0});
        }
    }
    return out;
}

bool operator==(const KeyStep& a, const KeyStep& b) {
    return a.vk == b.vk && a.up == b.up;
}

std::vector<std::chrono::milliseconds> gaps(const std::vector<InputRecord>& records) {
    std::vector<std::chrono::milliseconds> out;
    for (std::size_t i = 1; i < records.size(); ++i) {
        out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(records[i].at - records[i - 1].at));
    }
    return out;
}

class InputTest : public ::testing::Test {
protected:
    InputTest() : input(desk.os()) {
        editor = desk.add_window({.title = u"Report editor"});
        desk.set_foreground(editor);
    }

    Desktop desk;
    core::Input input;
    platform::WindowId editor = 0;
    test::LogCapture logs;
};

}  // namespace

TEST_F(InputTest, ChordPressesInFixedOrderAtAPersonsPace) {
    // Written either way round, Ctrl goes down first and comes up last.
    for (const char16_t* spec : {u"Ctrl+Shift+Tab", u"Shift+Ctrl+Tab"}) {
        desk.input().clear_records();
        ASSERT_TRUE(input.send_keys_spec(spec)) << QString::fromUtf16(spec).toStdString();
        const auto records = desk.events();
        EXPECT_EQ(key_steps(records), (std::vector<KeyStep>{{17, false}, {16, false}, {9, false}, {9, true},
                                                            {16, true}, {17, true}}));
        EXPECT_EQ(gaps(records), (std::vector<std::chrono::milliseconds>{20ms, 20ms, 30ms, 20ms, 20ms}));
        for (const auto& r : records) {
            EXPECT_EQ(std::get<KeyInput>(r.event).extra_info, INJECT_EXTRA_INFO);
            EXPECT_TRUE(r.injected);
        }
        // Each event is a call of its own.
        EXPECT_EQ(desk.input().calls().size(), 6u);
    }
    EXPECT_EQ(desk.typed_text(editor), u"{Ctrl+Shift+Tab}");
    EXPECT_TRUE(desk.input().injected_down().empty());
}

TEST_F(InputTest, PlainKeyHasNoWaitAfterIt) {
    std::vector<int> told;
    input.add_injection_listener(this, [&](int vk) { told.push_back(vk); });
    const auto start = desk.os().clock().monotonic();
    ASSERT_TRUE(input.send_keys_spec(u"F12"));
    EXPECT_EQ(desk.os().clock().monotonic() - start, 30ms);
    EXPECT_EQ(key_steps(desk.events()), (std::vector<KeyStep>{{123, false}, {123, true}}));
    EXPECT_EQ(told, std::vector<int>{123});
}

TEST_F(InputTest, UnparseableSpecSendsNothing) {
    for (const char16_t* spec : {u"Hyper+K", u"", u"Ctrl+", u"Ctrl+A+B"}) {
        EXPECT_FALSE(input.send_keys_spec(spec));
    }
    EXPECT_TRUE(desk.events().empty());
    EXPECT_TRUE(logs.contains(QStringLiteral("win32: send_keys_spec: unrecognized spec 'Hyper+K'")));
}

TEST_F(InputTest, KeysSpecUsesTheSettingsGrammar) {
    EXPECT_EQ(input.parse_keys_spec(u"^!k"), (core::KeysSpec{{17, 18}, 'K'}));
    EXPECT_EQ(input.parse_keys_spec(u"Win+Alt+Shift+Ctrl+PgDn"), (core::KeysSpec{{17, 18, 16, 91}, 34}));
    EXPECT_EQ(input.parse_keys_spec(u"Ctrl+Alt+Backtick"), (core::KeysSpec{{17, 18}, 192}));
    EXPECT_FALSE(input.parse_keys_spec(u"Ctrl+Hyper"));
}

TEST_F(InputTest, RefusedModifierPressStillReleasesEverything) {
    desk.refuse_send_input(1);  // the Ctrl press
    EXPECT_FALSE(input.send_keys_spec(u"Ctrl+V"));
    // The key and every release still went out; nothing stays down.
    EXPECT_EQ(key_steps(desk.events()), (std::vector<KeyStep>{{'V', false}, {'V', true}, {17, true}}));
    EXPECT_TRUE(desk.input().injected_down().empty());
    EXPECT_TRUE(logs.contains(QStringLiteral("win32: SendInput failed: error 5")));
}

TEST_F(InputTest, RefusedKeyPressStillReleasesTheModifiers) {
    desk.refuse_send_input(1, 2);  // Ctrl and Shift go down, the key is refused
    EXPECT_FALSE(input.send_keys_spec(u"Ctrl+Shift+Delete"));
    EXPECT_TRUE(desk.input().injected_down().empty());
    EXPECT_EQ(desk.typed_text(editor), u"");
}

TEST_F(InputTest, ExtendedFlagAndScanCodes) {
    struct Case {
        const char16_t* name;
        bool extended;
    };
    const Case cases[] = {{u"delete", true}, {u"insert", true}, {u"home", true}, {u"end", true},
                          {u"pgup", true},   {u"pagedown", true}, {u"left", true}, {u"down", true},
                          {u"numpadenter", false}, {u"enter", false}, {u"a", false}};
    for (const auto& c : cases) {
        const auto event = input.key_event(core::VK[c.name]);
        EXPECT_EQ((event.flags & platform::kKeyExtended) != 0, c.extended) << QString::fromUtf16(c.name).toStdString();
        EXPECT_NE(event.scan, 0) << "scan code from the layout";
        EXPECT_EQ(event.extra_info, INJECT_EXTRA_INFO);
    }
    const auto unicode = input.key_event(0, u'x', platform::kKeyUnicode);
    EXPECT_EQ(unicode.scan, u'x');
    EXPECT_EQ(unicode.flags, platform::kKeyUnicode);
}

TEST_F(InputTest, VkTable) {
    EXPECT_EQ(core::VkTable::named_count(), 53u);
    EXPECT_EQ(core::VK[u"f24"], 135);
    EXPECT_EQ(core::VK[u"f1"], 112);
    EXPECT_EQ(core::VK[u"numpad7"], 103);
    EXPECT_EQ(core::VK[u"z"], 90);
    EXPECT_EQ(core::VK[u"0"], 48);
    EXPECT_EQ(core::VK[u"volumeup"], 175);
    EXPECT_EQ(core::VK[u"f25"], 0);
    EXPECT_EQ(core::VK[u"numpad10"], 0);
    EXPECT_EQ(core::VK[u"Tab"], 0) << "names are lower case";
}

TEST_F(InputTest, TypedTextGoesInBatchesOf200Events) {
    input.type_text(QString(150, u'x'));
    auto calls = desk.input().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].events, 200u);
    EXPECT_EQ(calls[1].events, 100u);
    EXPECT_EQ(calls[1].at, calls[0].at) << "back to back, no pause";
    EXPECT_EQ(desk.typed_text(editor), QString(150, u'x').toStdU16String());

    desk.input().clear_records();
    input.type_text(u"");
    EXPECT_TRUE(desk.input().calls().empty());

    input.type_text(QStringLiteral("a\U0001F600"));
    const auto records = desk.events();
    ASSERT_EQ(records.size(), 6u);  // three units, down and up each
    for (const auto& r : records) {
        const auto& k = std::get<KeyInput>(r.event);
        EXPECT_EQ(k.vk, 0);
        EXPECT_EQ(k.flags & ~platform::kKeyUp, platform::kKeyUnicode);
        EXPECT_EQ(k.extra_info, INJECT_EXTRA_INFO);
    }
    EXPECT_EQ(desk.typed_text(editor), u"a\U0001F600");
}

TEST_F(InputTest, CapsLockTogglesOnlyWhenItDiffers) {
    std::vector<int> told;
    input.add_injection_listener(this, [&](int vk) { told.push_back(vk); });
    input.set_capslock(false);
    EXPECT_TRUE(desk.events().empty());
    EXPECT_TRUE(told.empty());

    input.set_capslock(true);
    EXPECT_TRUE(input.capslock_state());
    EXPECT_EQ(told, std::vector<int>{20});
    ASSERT_EQ(desk.input().calls().size(), 1u);
    EXPECT_EQ(desk.input().calls()[0].events, 2u);
}

TEST_F(InputTest, ListenersRunInOrderAndSurviveOneThatThrows) {
    std::vector<std::string> calls;
    int first = 0, second = 0, third = 0;
    input.add_injection_listener(&first, [&](int) { calls.push_back("first"); throw std::runtime_error("boom"); });
    input.add_injection_listener(&second, [&](int) { calls.push_back("second"); });
    input.add_injection_listener(&second, [&](int) { calls.push_back("duplicate"); });
    input.add_injection_listener(&third, [&](int) { calls.push_back("third"); });
    input.remove_injection_listener(&third);
    ASSERT_TRUE(input.send_key(core::VK[u"tab"]));
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    // Typed text tells nobody.
    input.type_text(u"abc");
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(InputTest, WaitModifiersReleasedWatchesThePhysicalKeys) {
    auto& clock = desk.os().clock();
    auto start = clock.monotonic();
    input.wait_modifiers_released(1.0);
    EXPECT_EQ(clock.monotonic(), start) << "nothing held: returns at once";

    desk.input().hold_key(core::VK_MENU, true);
    start = clock.monotonic();
    input.wait_modifiers_released(1.0);
    EXPECT_GE(clock.monotonic() - start, 1000ms);
    EXPECT_LT(clock.monotonic() - start, 1030ms);

    start = clock.monotonic();
    input.wait_modifiers_released(0);
    EXPECT_EQ(clock.monotonic(), start);
    EXPECT_FALSE(input.is_ctrl_down());
    desk.input().hold_key(163, true);  // right Ctrl
    EXPECT_TRUE(input.is_ctrl_down());
}

TEST_F(InputTest, IdleSecondsSurvivesTickWrap) {
    const std::uint32_t now = desk.os().clock().tick_count();
    desk.input().set_last_input_tick(now - 2500);
    EXPECT_DOUBLE_EQ(input.idle_seconds(), 2.5);
    // A last-input tick from before the counter wrapped.
    desk.advance(std::chrono::milliseconds((std::uint64_t{1} << 32) - now + 100));
    desk.input().set_last_input_tick(0xFFFFFFFFu - 899);
    EXPECT_DOUBLE_EQ(input.idle_seconds(), 1.0);
    desk.input().fail_last_input(true);
    EXPECT_DOUBLE_EQ(input.idle_seconds(), 0.0);
}

TEST_F(InputTest, ClickLandsAtThePointAndPutsTheCursorBack) {
    const auto target = desk.add_window({.title = u"Viewer", .rect = {1000, 0, 1400, 400}});
    desk.os().input().set_cursor_pos({5, 5});
    input.click_at(1100, 100);
    const auto records = desk.events();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records) {
        EXPECT_EQ(r.target, target);
        EXPECT_EQ(std::get<MouseInput>(r.event).extra_info, 0u) << "mouse events are unmarked";
        EXPECT_EQ(r.cursor, (platform::Point{1100, 100}));
    }
    EXPECT_EQ(std::get<MouseInput>(records[0].event).flags, platform::kMouseLeftDown);
    EXPECT_EQ(std::get<MouseInput>(records[1].event).flags, platform::kMouseLeftUp);
    EXPECT_EQ(desk.os().input().cursor_pos(), (platform::Point{5, 5}));
}

TEST_F(InputTest, WheelNotchesDownAreNegative120) {
    desk.os().input().set_cursor_pos({5, 5});
    input.wheel_at(300, 300, 0);
    EXPECT_TRUE(desk.events().empty());
    EXPECT_EQ(desk.os().input().cursor_pos(), (platform::Point{5, 5}));

    const auto start = desk.os().clock().monotonic();
    input.wheel_at(300, 300, -3);
    const auto records = desk.events();
    ASSERT_EQ(records.size(), 3u);
    for (const auto& r : records) {
        const auto& m = std::get<MouseInput>(r.event);
        EXPECT_EQ(m.flags, platform::kMouseWheel);
        EXPECT_EQ(static_cast<std::int32_t>(m.data), -120);
        EXPECT_EQ(r.cursor, (platform::Point{300, 300}));
    }
    EXPECT_EQ(desk.os().clock().monotonic() - start, 120ms);
    EXPECT_EQ(desk.os().input().cursor_pos(), (platform::Point{5, 5}));
}

TEST(InputLock, ChordsOfTwoWorkersNeverInterleave) {
    Desktop desk;
    const auto editor = desk.add_window({.title = u"Report editor"});
    desk.set_foreground(editor);
    core::Input input(desk.os());
    std::atomic<int> sent{0};
    std::atomic<int> given_up{0};
    auto worker = [&](const char16_t* spec) {
        for (int i = 0; i < 20; ++i) {
            (input.send_keys_spec(spec) ? sent : given_up)++;
        }
    };
    std::thread a(worker, u"Ctrl+Delete");
    std::thread b(worker, u"Alt+Shift+A");
    a.join();
    b.join();
    // Every chord's events arrive together: a modifier is only ever pressed
    // while no other key is down.
    std::set<int> down;
    for (const auto& step : key_steps(desk.events())) {
        if (step.up) {
            down.erase(step.vk);
        } else {
            if (step.vk == 17 || step.vk == 18) {
                EXPECT_TRUE(down.empty()) << "a chord started inside another";
            }
            down.insert(step.vk);
        }
    }
    // A chord either arrives whole or (when the other worker kept the lock
    // past the wait) not at all.
    const auto typed = desk.typed_text(editor);
    std::size_t chords = 0;
    for (std::size_t at = typed.find(u'{'); at != std::u16string::npos; at = typed.find(u'{', at + 1)) {
        ++chords;
    }
    EXPECT_EQ(chords, static_cast<std::size_t>(sent.load()));
    EXPECT_EQ(sent + given_up, 40);
    EXPECT_GT(sent, 20);
}

namespace {

// Blocks inside its first key until released, like a target stuck mid-chord.
class StallingApp : public platform::sim::FakeApp {
public:
    StallingApp() : FakeApp(platform::sim::AppSpec{u"stall.exe", {}, {.title = u"Stalling"}}) {}
    void on_key(const platform::sim::KeyDelivery&) override { gate->pass(); }
    std::shared_ptr<test::Gate> gate = std::make_shared<test::Gate>();
};

}  // namespace

TEST(InputLock, WaiterGivesUpAfterAboutATenthOfASecond) {
    test::LogCapture logs;
    Desktop desk;
    const auto win = desk.launch(StallingApp{});
    desk.set_foreground(win);
    auto gate = desk.app<StallingApp>(win)->gate;
    core::Input input(desk.os());

    std::thread first([&] { input.send_keys_spec(u"Ctrl+V"); });
    EXPECT_TRUE(gate->arrived(1));
    const auto start = std::chrono::steady_clock::now();
    const bool second = input.send_key(core::VK[u"delete"]);
    const auto waited = std::chrono::steady_clock::now() - start;
    gate->open();
    first.join();

    EXPECT_FALSE(second);
    EXPECT_GE(waited, 90ms);
    EXPECT_LT(waited, 1000ms);
    for (const auto& step : key_steps(desk.events())) {
        EXPECT_NE(step.vk, 46) << "the refused key was not sent";
    }
    EXPECT_TRUE(logs.contains(QStringLiteral("send_chord: another injection still running after 0.1s")));
}
