#pragma once

#include "platform/input.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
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

// Told a key code right before each injected chord's main key, each Caps Lock
// toggle and the activation fallback's Ctrl tap, on the injecting thread.
using InjectionListener = std::function<void(int vk)>;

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

// The keys whose physical state wait_modifiers_released watches.
inline constexpr std::array<int, 5> VK_MODIFIERS{VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN, VK_RWIN};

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

// Synthetic input at a person's pace. One object serves the whole program;
// every chord, Caps Lock toggle, typed batch, click and wheel notch holds one
// process-wide lock, so two workers' injections never interleave (a modifier
// of one merging with the other's key: Ctrl+Delete in a report). A waiter
// gives up after about 0.1 s, logs it and sends nothing rather than merge.
class Input {
public:
    explicit Input(platform::Os& os);

    // One keyboard event: the extended flag for EXTENDED_VKS, the scan code
    // from the layout when none is given (not for Unicode events), the marker.
    platform::KeyInput key_event(int vk, int scan = 0, std::uint32_t flags = 0);

    // One system call; false (and a log line) when it accepted fewer events.
    bool send_inputs(std::span<const platform::InputEvent> events);
    // Ctrl down, 20 ms, key down, 30 ms, key up, 20 ms, Ctrl up. A refused
    // call does not stop the sequence: every release is still sent.
    bool send_chord(std::span<const int> modifiers, int key);
    bool send_chord(std::initializer_list<int> modifiers, int key) {
        return send_chord(std::span<const int>(modifiers.begin(), modifiers.size()), key);
    }
    bool send_key(int key);
    std::optional<KeysSpec> parse_keys_spec(QStringView spec);
    bool send_keys_spec(QStringView spec);
    // Unicode key events in calls of at most 200 events; line breaks are not
    // translated. Never logs the text.
    void type_text(QStringView text);

    void wait_modifiers_released(double timeout_s = 1.0);
    bool is_ctrl_down();
    bool capslock_state();
    void set_capslock(bool on);
    double idle_seconds();
    void click_at(int x, int y);
    void wheel_at(int x, int y, int notches);

    // Listeners are keyed by their owner: adding the same owner twice keeps
    // the first. Called in the order added; one that throws is passed over.
    void add_injection_listener(const void* owner, InjectionListener listener);
    void remove_injection_listener(const void* owner);
    void notify_injection(int vk);

    platform::Os& os() { return os_; }

private:
    class LockedInjection;

    bool send_one(const platform::InputEvent& event);
    std::optional<KeysSpec> fallback_keys_spec(QStringView spec);

    platform::Os& os_;
    std::mutex listeners_mutex_;
    std::vector<std::pair<const void*, InjectionListener>> listeners_;
};

}  // namespace tessal::core
