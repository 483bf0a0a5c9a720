#include "platform/sim/message_loop.h"

#include "platform/input.h"
#include "platform/sim/desktop.h"
#include "platform/sim/input.h"
#include "platform/windows.h"
#include "support/sim_keyboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using namespace tessal::platform;
using tessal::platform::sim::Desktop;

namespace {

constexpr std::uint32_t kModControl = 2;

// A thread that pumps messages the way the hotkey thread does, and runs
// arbitrary work on itself (hook installation must happen on the pumping thread).
class PumpThread {
public:
    explicit PumpThread(MessageLoop& loop) : loop_(loop) {
        thread_ = std::thread([this] {
            const ThreadId me = loop_.current_thread_id();
            (void)loop_.register_window_class(u"PumpWindow", [this](WindowId, std::uint32_t message, std::uintptr_t w,
                                                                     std::intptr_t l) -> std::optional<std::intptr_t> {
                if (message == kWmApp + 1) {
                    auto work = std::move(work_);
                    work();
                    std::lock_guard lock(mutex_);
                    work_done_ = true;
                    cv_.notify_all();
                    return 0;
                }
                std::lock_guard lock(mutex_);
                received_.push_back(Message{0, message, w, l, 0});
                cv_.notify_all();
                return std::nullopt;
            });
            window_ = loop_.create_message_window(u"PumpWindow", u"pump").value();
            thread_id_ = me;
            ready_.set_value();
            while (true) {
                auto m = loop_.get_message();
                if (!m || m.value().message == kWmQuit) {
                    break;
                }
                loop_.dispatch_message(m.value());
            }
        });
        ready_.get_future().wait();
    }
    ~PumpThread() {
        run([this] { loop_.post_quit_message(0); });
        thread_.join();
    }

    // Runs `work` on the pump thread and waits for it.
    void run(std::function<void()> work) {
        std::unique_lock lock(mutex_);
        work_ = std::move(work);
        work_done_ = false;
        lock.unlock();
        ASSERT_TRUE(loop_.post_message(window_, kWmApp + 1, 0, 0));
        lock.lock();
        cv_.wait(lock, [&] { return work_done_; });
    }
    std::vector<Message> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    bool wait_for_messages(std::size_t n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, 2s, [&] { return received_.size() >= n; });
    }
    WindowId window() const { return window_; }
    ThreadId thread_id() const { return thread_id_; }

private:
    MessageLoop& loop_;
    std::thread thread_;
    std::promise<void> ready_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::function<void()> work_;
    bool work_done_ = false;
    std::vector<Message> received_;
    WindowId window_ = 0;
    ThreadId thread_id_ = 0;
};

WindowId front_app(Desktop& desk) {
    return tessal::test::launch_editor_in_front(desk);
}

void press(Desktop& desk, std::initializer_list<int> mods, int key) {
    tessal::test::press_chord(desk, mods, key);
}

}  // namespace

TEST(SimMessageLoop, RegisteredChordBecomesAHotkeyMessageAndNeverReachesTheApp) {
    Desktop desk;
    const auto editor = front_app(desk);
    auto& loop = desk.os().message_loop();
    PumpThread pump(loop);
    pump.run([&] { ASSERT_TRUE(loop.register_hotkey(pump.window(), 7, kModControl | kModNoRepeat, 'K')); });

    press(desk, {17}, 'K');
    press(desk, {17}, 'J');
    ASSERT_TRUE(pump.wait_for_messages(1));
    const auto got = pump.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, kWmHotkey);
    EXPECT_EQ(got[0].wparam, 7u);
    EXPECT_EQ(got[0].lparam, static_cast<std::intptr_t>(('K' << 16) | kModControl));
    EXPECT_EQ(desk.typed_text(editor), u"{Ctrl+J}");

    press(desk, {17, 16}, 'K');  // an extra modifier is another chord
    EXPECT_EQ(desk.typed_text(editor), u"{Ctrl+J}{Ctrl+Shift+K}");
}

TEST(SimMessageLoop, NoRepeatChordFiresOnceWhileHeld) {
    Desktop desk;
    front_app(desk);
    auto& loop = desk.os().message_loop();
    PumpThread pump(loop);
    pump.run([&] {
        ASSERT_TRUE(loop.register_hotkey(pump.window(), 1, kModNoRepeat, 123));
        ASSERT_TRUE(loop.register_hotkey(pump.window(), 2, 0, 122));
    });
    for (int vk : {123, 122}) {
        desk.user_key(vk, true);
        desk.user_key(vk, true);  // auto-repeat
        desk.user_key(vk, true);
        desk.user_key(vk, false);
    }
    ASSERT_TRUE(pump.wait_for_messages(4));
    std::this_thread::sleep_for(10ms);
    const auto got = pump.received();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].wparam, 1u);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(got[i].wparam, 2u);
    }
}

TEST(SimMessageLoop, ChordOwnedElsewhereCannotBeRegisteredAndReachesNobody) {
    Desktop desk;
    const auto editor = front_app(desk);
    auto& loop = desk.os().message_loop();
    desk.message_loop().take_hotkey_elsewhere(kModControl, 'Q');
    PumpThread pump(loop);
    pump.run([&] {
        const auto refused = loop.register_hotkey(pump.window(), 1, kModControl, 'Q');
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, kErrorHotkeyAlreadyRegistered);
        ASSERT_TRUE(loop.register_hotkey(pump.window(), 2, kModControl, 'W'));
        EXPECT_EQ(loop.register_hotkey(0, 3, kModControl, 'W').error().code, kErrorHotkeyAlreadyRegistered)
            << "one owner per chord";
    });
    press(desk, {17}, 'Q');
    EXPECT_EQ(desk.typed_text(editor), u"");
    EXPECT_TRUE(pump.received().empty());
}

TEST(SimMessageLoop, HooksRunNewestFirstOnTheirOwnThreadBeforeHotkeys) {
    Desktop desk;
    const auto editor = front_app(desk);
    auto& loop = desk.os().message_loop();
    PumpThread pump(loop);
    std::vector<std::string> seen;
    std::vector<ThreadId> threads;
    std::mutex m;
    HookId older = 0;
    pump.run([&] {
        ASSERT_TRUE(loop.register_hotkey(pump.window(), 9, 0, 'H'));
        older = loop.install_keyboard_hook([&](int code, std::uint32_t message, const LowLevelKey& k) {
                        std::lock_guard lock(m);
                        EXPECT_EQ(code, kHcAction);
                        seen.push_back("older " + std::to_string(k.vk) + (message == kWmKeyUp ? " up" : " down"));
                        threads.push_back(loop.current_thread_id());
                        return false;
                    }).value();
        (void)loop.install_keyboard_hook([&](int, std::uint32_t, const LowLevelKey& k) {
            std::lock_guard lock(m);
            seen.push_back("newer " + std::to_string(k.vk));
            return k.vk == 'S';  // swallows S: the older hook never sees it
        });
    });
    desk.user_key('S', true);
    desk.user_key('A', true);
    desk.user_key('H', true);  // hooks see it, then the hotkey takes it
    EXPECT_EQ(seen, (std::vector<std::string>{"newer 83", "newer 65", "older 65 down", "newer 72", "older 72 down"}));
    for (ThreadId t : threads) {
        EXPECT_EQ(t, pump.thread_id());
    }
    EXPECT_EQ(desk.typed_text(editor), u"a");
    ASSERT_TRUE(pump.wait_for_messages(1));
    EXPECT_EQ(desk.message_loop().hook_count(), 2);
    pump.run([&] { ASSERT_TRUE(loop.remove_keyboard_hook(older)); });
    EXPECT_EQ(desk.message_loop().hook_count(), 1);
    EXPECT_FALSE(loop.remove_keyboard_hook(older));
}

TEST(SimMessageLoop, HookSeesTheInjectedFlagAndMarker) {
    Desktop desk;
    front_app(desk);
    auto& loop = desk.os().message_loop();
    PumpThread pump(loop);
    std::vector<LowLevelKey> seen;
    pump.run([&] {
        (void)loop.install_keyboard_hook([&](int, std::uint32_t, const LowLevelKey& k) {
            seen.push_back(k);
            return false;
        });
    });
    desk.user_key('A', true);
    const InputEvent injected[] = {KeyInput{'B', 0, 0, 0xBEEF}};
    ASSERT_TRUE(desk.os().input().send(injected));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].flags & kLlkhfInjected, 0u);
    EXPECT_EQ(seen[0].extra_info, 0u);
    EXPECT_NE(seen[1].flags & kLlkhfInjected, 0u);
    EXPECT_EQ(seen[1].extra_info, 0xBEEFu);
}

TEST(SimMessageLoop, InputSentFromAHookCallbackQueuesBehindTheCurrentEvent) {
    Desktop desk;
    const auto editor = front_app(desk);
    auto& loop = desk.os().message_loop();
    PumpThread pump(loop);
    pump.run([&] {
        (void)loop.install_keyboard_hook([&](int, std::uint32_t message, const LowLevelKey& k) {
            if (k.vk == 'A' && message == kWmKeyDown) {
                const InputEvent mark[] = {KeyInput{'M', 0, 0, 1}, KeyInput{'M', 0, kKeyUp, 1}};
                EXPECT_TRUE(desk.os().input().send(mark));
            }
            return false;
        });
    });
    desk.user_key('A', true);
    desk.user_key('A', false);
    EXPECT_EQ(desk.typed_text(editor), u"am");
    const auto records = desk.events();
    ASSERT_GE(records.size(), 3u);
    EXPECT_FALSE(records[0].injected);
    EXPECT_TRUE(records[1].injected) << "the hook's injection follows the key it saw";
}

TEST(SimMessageLoop, AHookThreadThatDoesNotPumpCostsOnlyTheHookTimeout) {
    Desktop desk({.virtual_time = false});
    const auto editor = front_app(desk);
    auto& loop = desk.os().message_loop();
    desk.message_loop().set_hook_timeout(20ms);
    std::promise<void> installed, release;
    std::thread idle([&] {
        (void)loop.install_keyboard_hook([](int, std::uint32_t, const LowLevelKey&) { return true; });
        installed.set_value();
        release.get_future().wait();  // never pumps
    });
    installed.get_future().wait();
    const auto t0 = std::chrono::steady_clock::now();
    desk.user_key('A', true);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 20ms);
    EXPECT_EQ(desk.typed_text(editor), u"a") << "the key goes on";
    release.set_value();
    idle.join();
}

TEST(SimMessageLoop, GrabbedKeyboardReachesNoHookHotkeyOrApp) {
    Desktop desk;
    const auto editor = front_app(desk);
    auto& loop = desk.os().message_loop();
    ASSERT_TRUE(loop.register_hotkey(0, 5, kModControl, 'G'));
    std::atomic<int> hooked{0};
    (void)loop.install_keyboard_hook([&](int, std::uint32_t, const LowLevelKey&) {
        ++hooked;
        return false;
    });
    desk.message_loop().set_keyboard_grabbed(true);
    press(desk, {17}, 'G');
    desk.user_key('A', true);
    EXPECT_EQ(hooked, 0);
    EXPECT_FALSE(loop.peek_message(kWmHotkey, kWmHotkey).has_value());
    EXPECT_EQ(desk.typed_text(editor), u"");
}

TEST(SimMessageLoop, ThreadHotkeyLandsInTheThreadQueueForPeek) {
    Desktop desk;
    front_app(desk);
    auto& loop = desk.os().message_loop();
    ASSERT_TRUE(loop.register_hotkey(0, 0xBFF0, 7 | kModNoRepeat, 135));
    const InputEvent probe[] = {KeyInput{17}, KeyInput{18}, KeyInput{16}, KeyInput{135}, KeyInput{135, 0, kKeyUp},
                                KeyInput{16, 0, kKeyUp}, KeyInput{18, 0, kKeyUp}, KeyInput{17, 0, kKeyUp}};
    ASSERT_TRUE(desk.os().input().send(probe));
    const auto m = loop.peek_message(kWmHotkey, kWmHotkey);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->window, 0u);
    EXPECT_EQ(m->wparam, 0xBFF0u);
    EXPECT_FALSE(loop.peek_message(kWmHotkey, kWmHotkey).has_value()) << "removed";
    ASSERT_TRUE(loop.unregister_hotkey(0, 0xBFF0));
    EXPECT_FALSE(loop.unregister_hotkey(0, 0xBFF0));
}

TEST(SimMessageLoop, WindowsClassesAndQueues) {
    Desktop desk;
    auto& loop = desk.os().message_loop();
    std::vector<std::uint32_t> procs;
    ASSERT_TRUE(loop.register_window_class(u"Cls", [&](WindowId, std::uint32_t msg, std::uintptr_t, std::intptr_t) {
        procs.push_back(msg);
        return std::optional<std::intptr_t>();
    }));
    EXPECT_FALSE(loop.register_window_class(u"cls", [](WindowId, std::uint32_t, std::uintptr_t, std::intptr_t) {
        return std::optional<std::intptr_t>();
    })) << "class names are case-insensitive";
    EXPECT_FALSE(loop.create_message_window(u"Nope", u"x"));
    const auto window = loop.create_message_window(u"Cls", u"Title").value();
    EXPECT_EQ(desk.message_loop().window_title(window), u"Title");
    EXPECT_EQ(desk.message_loop().window_class(window), u"Cls");
    EXPECT_FALSE(loop.unregister_window_class(u"Cls")) << "a window is still open";

    ASSERT_TRUE(loop.post_message(window, kWmApp + 1, 1, 2));
    ASSERT_TRUE(loop.post_message(window, kWmClose, 0, 0));
    loop.post_quit_message(0);
    for (int i = 0; i < 2; ++i) {
        const auto m = loop.get_message();
        ASSERT_TRUE(m);
        loop.dispatch_message(m.value());
    }
    EXPECT_EQ(loop.get_message().value().message, kWmQuit) << "quit comes after the posted messages";
    EXPECT_EQ(procs, (std::vector<std::uint32_t>{kWmApp + 1, kWmClose, kWmDestroy}));
    EXPECT_TRUE(desk.message_loop().message_windows().empty()) << "an unhandled close destroys the window";
    EXPECT_FALSE(loop.post_message(window, kWmApp, 0, 0));
    EXPECT_TRUE(loop.unregister_window_class(u"Cls"));
}
