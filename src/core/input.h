#pragma once

#include "platform/input.h"

#include <QString>
#include <QStringView>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tessal::platform {
class Os;
}

namespace tessal::core {

struct ParsedSpec;

// Told the chord (its modifiers and main key) right before each injected
// chord, each Caps Lock toggle and the activation fallback's Ctrl tap, on the
// injecting thread.
using InjectionListener = std::function<void(const ParsedSpec& chord)>;

// The marker in the extra-information field of every keyboard event this
// program injects, so its own low-level hook can tell them from the user's.
inline constexpr std::uintptr_t INJECT_EXTRA_INFO = 0x54534C48;  // "TSLH"

inline constexpr int VK_SHIFT = 16;
inline constexpr int VK_CONTROL = 17;
inline constexpr int VK_MENU = 18;
inline constexpr int VK_CAPITAL = 20;
inline constexpr int VK_LWIN = 91;
inline constexpr int VK_RWIN = 92;
inline constexpr int VK_F24 = 135;

// The modifier bit (MOD_CTRL, ...) of a modifier key's code, either side; 0 for
// any other key.
int modifier_bit(int vk);

// Codes sent with the extended-key flag.
inline constexpr std::array<int, 18> EXTENDED_VKS{33, 34, 35, 36, 37, 38, 39, 40, 44, 45, 46, 91, 92, 93, 111, 144, 163, 165};
bool is_extended_vk(int vk);

// Key name (lower case) to virtual-key code: this layer's own table (53 named
// keys plus f1-f24, a-z, 0-9 and numpad0-9).
struct VkTable {
    std::optional<int> find(QStringView name) const;
    // 0 for a name the table does not know.
    int operator[](QStringView name) const { return find(name).value_or(0); }
    static std::size_t named_count();
};
inline constexpr VkTable VK{};

// A chord: modifier codes in the order they are pressed, and the main key.
struct KeysSpec {
    std::vector<int> modifiers;
    int key = 0;
    friend bool operator==(const KeysSpec&, const KeysSpec&) = default;
};

// How far a chord went out: its target received the key once it was pressed,
// even when a release was refused afterwards.
struct ChordSent {
    bool pressed = false;   // every modifier and the main key went down
    bool complete = false;  // and every release went out too
    bool withheld = false;  // the last check said no: modifiers only, released again
};

// How long an injection waits for another one to finish: far longer than the
// longest single injection (a four-modifier chord takes 190 ms), so a waiter
// gives up only when the holder is stuck.
inline constexpr std::chrono::milliseconds INJECTION_LOCK_WAIT{2000};

// Synthetic input at a person's pace. One object serves the whole program;
// every chord, Caps Lock toggle, typed text, click, wheel notch and the
// keyboard probe's chord holds its injection lock, so two workers' injections
// never interleave (a modifier of one merging with the other's key: Ctrl+Delete
// in a report). A waiter that gives up logs it, sends nothing and answers
// false, so its caller never goes on as if the keys had gone out.
class Input {
public:
    explicit Input(platform::Os& os, std::chrono::milliseconds lock_wait = INJECTION_LOCK_WAIT);

    // One keyboard event: the extended flag for EXTENDED_VKS, the scan code
    // from the layout when none is given (not for Unicode events), the marker.
    platform::KeyInput key_event(int vk, int scan = 0, std::uint32_t flags = 0);

    // One system call; false (and a log line) when it accepted fewer events.
    // Takes no lock: for events that belong to an injection already holding it.
    [[nodiscard]] bool send_inputs(std::span<const platform::InputEvent> events);
    // One system call under the injection lock; false when the lock stayed
    // taken or the call was refused.
    [[nodiscard]] bool send_batch(std::span<const platform::InputEvent> events);
    // Ctrl down, 20 ms, key down, 30 ms, key up, 20 ms, Ctrl up. A refused
    // call does not stop the sequence: every release is still sent.
    [[nodiscard]] bool send_chord(std::span<const int> modifiers, int key);
    [[nodiscard]] bool send_chord(std::initializer_list<int> modifiers, int key) {
        return send_chord(std::span<const int>(modifiers.begin(), modifiers.size()), key);
    }
    [[nodiscard]] bool send_key(int key);
    // The settings grammar of the hotkey service: what a hotkey field accepts,
    // this can send.
    std::optional<KeysSpec> parse_keys_spec(QStringView spec);
    [[nodiscard]] bool send_keys_spec(QStringView spec);
    // `go`, when given, is asked once more with the modifiers down, right
    // before the main key: the modifiers take tens of milliseconds, time
    // enough for a window or a study to change after the caller last looked.
    [[nodiscard]] ChordSent send_keys_spec_pressed(QStringView spec, const std::function<bool()>& go = {});
    // Unicode key events in calls of at most 200 events, the whole text under
    // one hold of the lock; line breaks are not translated. False when the text
    // was not typed (the lock stayed taken); never logs the text.
    [[nodiscard]] bool type_text(QStringView text);

    bool capslock_state();
    // False when a needed toggle could not be injected.
    bool set_capslock(bool on);
    double idle_seconds();  // 0 when the last input time cannot be read
    std::optional<double> idle_seconds_read();
    // False when the click, or a notch, was not sent.
    bool click_at(int x, int y);
    bool wheel_at(int x, int y, int notches);

    // Listeners are keyed by their owner: adding the same owner twice keeps
    // the first. Called in the order added; one that throws is passed over.
    void add_injection_listener(const void* owner, InjectionListener listener);
    void remove_injection_listener(const void* owner);
    void notify_injection(const ParsedSpec& chord);

    platform::Os& os() { return os_; }

private:
    class LockedInjection;

    // First come, first served, with a deadline: a worker sending chords back
    // to back must not starve another one past the wait.
    class FairTimedMutex {
    public:
        bool try_lock_for(std::chrono::milliseconds wait);
        void unlock();

    private:
        std::mutex mutex_;
        std::condition_variable cv_;
        bool held_ = false;
        std::uint64_t next_ticket_ = 0;
        std::deque<std::uint64_t> waiting_;
    };

    bool send_one(const platform::InputEvent& event);
    ChordSent send_chord_pressed(std::span<const int> modifiers, int key, const std::function<bool()>& go = {});

    platform::Os& os_;
    const std::chrono::milliseconds lock_wait_;
    FairTimedMutex injection_mutex_;
    std::mutex listeners_mutex_;
    std::vector<std::pair<const void*, InjectionListener>> listeners_;
};

}  // namespace tessal::core
