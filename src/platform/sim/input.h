#pragma once

#include "platform/input.h"
#include "platform/sim/fake_app.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace tessal::platform::sim {

class Desktop;

// One event as the desktop received it, in arrival order.
struct InputRecord {
    WindowId target = 0;  // keys: the focused window; mouse: the window under the cursor
    InputEvent event{};
    bool injected = false;  // false for the user's own keys
    bool swallowed = false; // a low-level hook kept it from the window
    bool hotkey = false;    // a registered hotkey took it (the window never saw it)
    std::size_t call = 0;   // which SendInput call brought it (0 for the user's keys)
    std::chrono::nanoseconds at{0};
    std::u16string token;   // see KeyDelivery::token
    Point cursor;           // mouse events: where the cursor was
};

// One SendInput call.
struct SendCall {
    std::size_t events = 0;
    bool accepted = false;
    std::chrono::nanoseconds at{0};
};

// A low-level keyboard hook of the simulated desktop: sees every key event
// before any window does; returning true swallows it. The most recently
// added hook runs first, as on Windows.
using KeyInterceptor = std::function<bool(const KeyDelivery& key)>;

// The simulated keyboard, mouse and their delivery. Injected keys go to the
// focused window's application and are recorded with their extra-information
// marker; the keyboard keeps down keys, toggles and the last-input time.
class Input final : public platform::Input {
public:
    explicit Input(Desktop& desktop);

    // platform::Input
    Status send(std::span<const InputEvent> events) override;
    std::uint16_t scan_code(std::uint16_t vk) override;
    std::int16_t async_key_state(int vk) override;
    std::int16_t key_state(int vk) override;
    std::optional<std::uint32_t> last_input_tick() override;
    std::optional<Point> cursor_pos() override;
    bool set_cursor_pos(Point point) override;

    // Act as the user: a physical key in the foreground window.
    void user_key(int vk, bool down);
    // Physical state without delivering anything (a key held since before).
    void hold_key(int vk, bool down);
    void set_toggle(int vk, bool on);  // Caps Lock (20), Num Lock, Scroll Lock
    // The keyboard layout: the scan code it maps a virtual key to (0: the
    // layout has no such key). Keys never set keep a made-up non-zero code.
    void set_scan_code(std::uint16_t vk, std::uint16_t scan);
    void set_last_input_tick(std::uint32_t tick);
    void fail_last_input(bool fail);

    // Faults: let `after` calls through, then refuse the next `count` whole.
    void refuse_send_input(int count, int after = 0);

    int add_interceptor(KeyInterceptor interceptor);
    void remove_interceptor(int id);

    // Inspect.
    std::vector<InputRecord> records() const;
    std::vector<SendCall> calls() const;
    std::u16string typed_text(WindowId window) const;
    // Keys this program's injections left down (a modifier stuck by a fault).
    std::set<int> injected_down() const;
    void clear_records();

    // For the other sim facets.
    ProcessId last_input_pid() const;
    // The user clicked or typed in a window of that process.
    void note_user_input(ProcessId pid);
    void deliver_queued(ThreadId thread);

private:
    struct Pending {
        InputEvent event;
        bool injected = false;
        std::size_t call = 0;
    };
    // Delivers queued events one by one: hooks first (outside the desktop's
    // lock, on their own threads), then hotkeys, then the focused window.
    // Input sent while an event is on its way (from a hook callback, say)
    // queues behind it.
    void drain();
    bool is_down(int vk) const;
    std::u16string token_for(const KeyInput& key) const;
    void deliver_key(const KeyInput& key, bool injected, std::size_t call, bool hooked_away);
    void deliver_mouse(const MouseInput& mouse, std::size_t call);
    // Windows drops synthetic input into a window of a higher integrity level
    // than the sender's (an editor run as administrator).
    bool above_sender(WindowId window);
    void trace_key(const InputRecord& record, const std::u16string& token);

    Desktop& desktop_;
    std::set<int> injected_down_;
    std::set<int> physical_down_;
    std::map<int, bool> toggles_;
    std::map<std::uint16_t, std::uint16_t> layout_;
    std::uint32_t last_input_tick_ = 0;
    bool last_input_fails_ = false;
    ProcessId last_input_pid_ = 0;
    Point cursor_{960, 540};
    int refuse_after_ = 0;
    int refuse_count_ = 0;
    std::vector<InputRecord> records_;
    std::vector<SendCall> calls_;
    std::map<int, KeyInterceptor> interceptors_;
    int next_interceptor_ = 1;
    std::map<ThreadId, std::deque<KeyDelivery>> queued_;  // keys waiting for a hung window
    std::deque<Pending> pending_;
    bool delivering_ = false;
};

}  // namespace tessal::platform::sim
