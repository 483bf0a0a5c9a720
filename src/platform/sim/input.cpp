#include "platform/sim/input.h"

#include "platform/clock.h"
#include "platform/sim/desktop.h"
#include "platform/sim/processes.h"
#include "platform/sim/message_loop.h"
#include "platform/sim/trace.h"
#include "platform/sim/uia.h"
#include "platform/text.h"
#include "platform/sim/windows.h"

#include <array>

namespace tessal::platform::sim {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The record keeps the newest events only, so a long-running desktop (the
// Linux program) stays bounded; no test comes near it.
constexpr std::size_t kMaxRecords = 1 << 16;

template <class T>
void keep_bounded(std::vector<T>& records) {
    if (records.size() > kMaxRecords) {
        records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(records.size() - kMaxRecords / 2));
    }
}

constexpr int kShift = 16, kControl = 17, kMenu = 18, kCapital = 20, kLWin = 91, kRWin = 92;

bool is_modifier(int vk) {
    return vk == kShift || vk == kControl || vk == kMenu || vk == kLWin || vk == kRWin || (vk >= 160 && vk <= 165);
}

struct KeyName {
    int vk;
    const char16_t* name;
};

// Display names of the keys typed_text shows in braces.
constexpr std::array<KeyName, 39> kKeyNames{{
    {8, u"Backspace"},   {9, u"Tab"},          {13, u"Enter"},       {19, u"Pause"},      {20, u"CapsLock"},
    {27, u"Escape"},     {32, u"Space"},       {33, u"PageUp"},      {34, u"PageDown"},   {35, u"End"},
    {36, u"Home"},       {37, u"Left"},        {38, u"Up"},          {39, u"Right"},      {40, u"Down"},
    {44, u"PrintScreen"}, {45, u"Insert"},     {46, u"Delete"},      {93, u"Apps"},       {106, u"NumpadMultiply"},
    {107, u"NumpadAdd"}, {109, u"NumpadSubtract"}, {110, u"NumpadDecimal"}, {111, u"NumpadDivide"},
    {144, u"NumLock"},   {145, u"ScrollLock"}, {186, u"Semicolon"},  {187, u"Equals"},    {188, u"Comma"},
    {189, u"Minus"},     {190, u"Period"},     {191, u"Slash"},      {192, u"Backtick"},  {219, u"LBracket"},
    {220, u"Backslash"}, {221, u"RBracket"},   {222, u"Quote"},      {166, u"BrowserBack"}, {167, u"BrowserForward"},
}};

std::u16string number_text(int n) {
    std::u16string out;
    for (char c : std::to_string(n)) {
        out += static_cast<char16_t>(c);
    }
    return out;
}

std::u16string key_name(int vk) {
    if (vk >= 'A' && vk <= 'Z') {
        return std::u16string(1, static_cast<char16_t>(vk));
    }
    if (vk >= '0' && vk <= '9') {
        return std::u16string(1, static_cast<char16_t>(vk));
    }
    if (vk >= 96 && vk <= 105) {
        return u"Numpad" + number_text(vk - 96);
    }
    if (vk >= 112 && vk <= 135) {
        return u"F" + number_text(vk - 111);
    }
    for (const auto& k : kKeyNames) {
        if (k.vk == vk) {
            return k.name;
        }
    }
    return u"VK" + number_text(vk);
}

}  // namespace

Input::Input(Desktop& desktop) : desktop_(desktop) {}

Status Input::send(std::span<const InputEvent> events) {
    std::unique_lock lock(desktop_.mutex());
    const std::size_t call = calls_.size() + 1;
    const auto now = desktop_.clock().monotonic();
    if (events.empty()) {
        calls_.push_back({0, true, now});
        return ok_status();
    }
    if (refuse_after_ > 0) {
        --refuse_after_;
    } else if (refuse_count_ > 0) {
        --refuse_count_;
        calls_.push_back({events.size(), false, now});
        return OsError{kErrorAccessDenied, u"Access is denied."};
    }
    calls_.push_back({events.size(), true, now});
    keep_bounded(calls_);
    for (const auto& event : events) {
        pending_.push_back(Pending{event, true, call});
    }
    last_input_tick_ = desktop_.clock().tick_count();
    last_input_pid_ = desktop_.self_pid();
    if (delivering_) {
        return ok_status();  // goes behind the event being delivered
    }
    delivering_ = true;
    lock.unlock();
    drain();
    return ok_status();
}

void Input::drain() {
    while (true) {
        Pending next;
        {
            Lock lock(desktop_.mutex());
            if (pending_.empty()) {
                delivering_ = false;
                return;
            }
            next = std::move(pending_.front());
            pending_.pop_front();
        }
        if (const auto* key = std::get_if<KeyInput>(&next.event)) {
            const bool hooked_away = desktop_.message_loop().run_keyboard_hooks(*key, next.injected);
            Lock lock(desktop_.mutex());
            deliver_key(*key, next.injected, next.call, hooked_away);
        } else {
            Lock lock(desktop_.mutex());
            deliver_mouse(std::get<MouseInput>(next.event), next.call);
        }
    }
}

void Input::deliver_key(const KeyInput& key, bool injected, std::size_t call, bool hooked_away) {
    const bool up = (key.flags & kKeyUp) != 0;
    const bool unicode = (key.flags & kKeyUnicode) != 0;
    KeyDelivery delivery;
    delivery.window = desktop_.windows().focus();
    delivery.event = key;
    delivery.injected = injected;
    delivery.at = desktop_.clock().monotonic();

    // Hooks see the event before the key state changes, like a low-level hook.
    bool swallowed = hooked_away;
    for (auto it = interceptors_.rbegin(); it != interceptors_.rend() && !swallowed; ++it) {
        swallowed = it->second(delivery);
    }
    bool hotkey = false;
    if (!swallowed && !unicode) {
        if (!up && !is_modifier(key.vk)) {
            // The system matches registered chords against the logical modifier state.
            const std::uint32_t mods = (is_down(kMenu) ? 1u : 0u) | (is_down(kControl) ? 2u : 0u) |
                                       (is_down(kShift) ? 4u : 0u) | (is_down(kLWin) || is_down(kRWin) ? 8u : 0u);
            hotkey = desktop_.message_loop().match_hotkey(mods, key.vk, is_down(key.vk));
        }
        auto& down_set = injected ? injected_down_ : physical_down_;
        if (up) {
            down_set.erase(key.vk);
        } else {
            if (key.vk == kCapital && !is_down(kCapital)) {
                toggles_[kCapital] = !toggles_[kCapital];
            }
            down_set.insert(key.vk);
        }
    }
    if (!up) {
        delivery.token = token_for(key);
    }

    InputRecord record;
    record.target = delivery.window;
    record.event = key;
    record.injected = injected;
    record.swallowed = swallowed;
    record.call = call;
    record.at = delivery.at;
    record.token = swallowed || hotkey ? std::u16string() : delivery.token;
    record.hotkey = hotkey;
    records_.push_back(record);
    keep_bounded(records_);
    trace_key(record, delivery.token);
    if (swallowed || hotkey || delivery.window == 0) {
        return;
    }
    if (injected && above_sender(delivery.window)) {
        return;  // integrity isolation: dropped, while SendInput said it went
    }
    if (desktop_.windows().is_hung(delivery.window)) {
        queued_[desktop_.windows().thread_id(delivery.window)].push_back(delivery);
        return;
    }
    if (FakeApp* app = desktop_.app_of_window(delivery.window)) {
        app->on_key(delivery);
    }
}

bool Input::above_sender(WindowId window) {
    auto& processes = desktop_.processes();
    const auto target = processes.integrity_level(desktop_.windows().process_id(window));
    const auto own = processes.integrity_level(desktop_.self_pid());
    return target && own && *target > *own;
}

void Input::deliver_mouse(const MouseInput& mouse, std::size_t call) {
    if (mouse.flags & kMouseMove) {
        cursor_ = Point{mouse.dx, mouse.dy};
    }
    InputRecord record;
    record.target = desktop_.windows().window_at(cursor_);
    record.event = mouse;
    record.injected = true;
    record.call = call;
    record.at = desktop_.clock().monotonic();
    record.cursor = cursor_;
    records_.push_back(record);
    keep_bounded(records_);
    if (!(mouse.flags & kMouseLeftDown)) {
        return;
    }
    std::string what = "left " + std::to_string(cursor_.x) + "," + std::to_string(cursor_.y);
    if (mouse.extra_info != 0) {
        what += " marker=" + hex_id(mouse.extra_info);
    }
    desktop_.trace().record(kActorProgram, TraceKind::click, record.target, std::move(what));
    // The click puts the focus on the element under it and reaches the application.
    if (record.target == 0 || above_sender(record.target)) {
        return;
    }
    if (auto element = desktop_.uia().element_at(cursor_)) {
        desktop_.uia().set_focus_from_client(element);
    } else {
        desktop_.windows().activate(record.target);
    }
    if (FakeApp* app = desktop_.app_of_window(record.target)) {
        app->on_click(record.target, cursor_);
    }
}

// Names only: a character key shows as "{char}", so no typed text reaches the trace.
void Input::trace_key(const InputRecord& record, const std::u16string& token) {
    const auto& key = std::get<KeyInput>(record.event);
    const bool up = (key.flags & kKeyUp) != 0;
    std::string what;
    if (is_modifier(key.vk) && !(key.flags & kKeyUnicode)) {
        const int vk = key.vk;
        what = vk == kShift || vk == 160 || vk == 161     ? "Shift"
               : vk == kControl || vk == 162 || vk == 163 ? "Ctrl"
               : vk == kMenu || vk == 164 || vk == 165    ? "Alt"
                                                          : "Win";
        what += up ? " up" : " down";
    } else if (up) {
        return;
    } else if ((key.flags & kKeyUnicode) || token.size() == 1) {
        what = "{char}";
    } else {
        what = utf16_to_utf8(token);
    }
    if (record.swallowed) {
        what += " swallowed";
    } else if (record.hotkey) {
        what += " hotkey";
    }
    if (key.extra_info != 0) {
        what += " marker=" + hex_id(key.extra_info);
    }
    desktop_.trace().record(record.injected ? kActorProgram : kActorUser, TraceKind::key, record.target, std::move(what));
}

std::u16string Input::token_for(const KeyInput& key) const {
    if (key.flags & kKeyUnicode) {
        return std::u16string(1, static_cast<char16_t>(key.scan));
    }
    const int vk = key.vk;
    if (is_modifier(vk)) {
        return {};
    }
    const bool win = is_down(kLWin) || is_down(kRWin);
    const bool ctrl = is_down(kControl);
    const bool alt = is_down(kMenu);
    const bool shift = is_down(kShift);
    if (!win && !ctrl && !alt) {
        if (vk >= 'A' && vk <= 'Z') {
            const bool upper = shift != (toggles_.count(kCapital) && toggles_.at(kCapital));
            return std::u16string(1, static_cast<char16_t>(upper ? vk : vk - 'A' + 'a'));
        }
        if (!shift && vk >= '0' && vk <= '9') {
            return std::u16string(1, static_cast<char16_t>(vk));
        }
        if (!shift && vk == 32) {
            return u" ";
        }
    }
    // Modifiers in the order the hotkey labels use: Win, Ctrl, Alt, Shift.
    std::u16string token = u"{";
    if (win) token += u"Win+";
    if (ctrl) token += u"Ctrl+";
    if (alt) token += u"Alt+";
    if (shift) token += u"Shift+";
    token += key_name(vk);
    token += u"}";
    return token;
}

bool Input::is_down(int vk) const {
    auto down = [this](int code) { return injected_down_.count(code) != 0 || physical_down_.count(code) != 0; };
    switch (vk) {
        case kShift: return down(kShift) || down(160) || down(161);
        case kControl: return down(kControl) || down(162) || down(163);
        case kMenu: return down(kMenu) || down(164) || down(165);
        case 160: return down(160) || down(kShift);
        case 162: return down(162) || down(kControl);
        case 164: return down(164) || down(kMenu);
        default: return down(vk);
    }
}

void Input::set_scan_code(std::uint16_t vk, std::uint16_t scan) {
    Lock lock(desktop_.mutex());
    layout_[vk] = scan;
}

std::uint16_t Input::scan_code(std::uint16_t vk) {
    {
        Lock lock(desktop_.mutex());
        if (const auto it = layout_.find(vk); it != layout_.end()) {
            return it->second;
        }
    }
    // A stable made-up layout: distinct non-zero codes for real keys.
    if (vk == 0 || vk > 254) {
        return 0;
    }
    return static_cast<std::uint16_t>(0x100 + vk);
}

std::int16_t Input::async_key_state(int vk) {
    Lock lock(desktop_.mutex());
    return is_down(vk) ? static_cast<std::int16_t>(0x8000) : 0;
}

std::int16_t Input::key_state(int vk) {
    Lock lock(desktop_.mutex());
    std::uint16_t state = is_down(vk) ? 0x8000 : 0;
    auto it = toggles_.find(vk);
    if (it != toggles_.end() && it->second) {
        state |= 1;
    }
    return static_cast<std::int16_t>(state);
}

std::optional<std::uint32_t> Input::last_input_tick() {
    Lock lock(desktop_.mutex());
    if (last_input_fails_) {
        return std::nullopt;
    }
    return last_input_tick_;
}

std::optional<Point> Input::cursor_pos() {
    Lock lock(desktop_.mutex());
    return cursor_;
}

bool Input::set_cursor_pos(Point point) {
    Lock lock(desktop_.mutex());
    cursor_ = point;
    return true;
}

void Input::user_key(int vk, bool down) {
    std::unique_lock lock(desktop_.mutex());
    KeyInput key;
    key.vk = static_cast<std::uint16_t>(vk);
    key.scan = scan_code(key.vk);
    key.flags = down ? 0 : kKeyUp;
    pending_.push_back(Pending{key, false, 0});
    last_input_tick_ = desktop_.clock().tick_count();
    const WindowId fg = desktop_.windows().focus();
    last_input_pid_ = fg ? desktop_.windows().process_id(fg) : 0;
    if (delivering_) {
        return;
    }
    delivering_ = true;
    lock.unlock();
    drain();
}

void Input::hold_key(int vk, bool down) {
    Lock lock(desktop_.mutex());
    if (down) {
        physical_down_.insert(vk);
    } else {
        physical_down_.erase(vk);
    }
}

void Input::set_toggle(int vk, bool on) {
    Lock lock(desktop_.mutex());
    toggles_[vk] = on;
}

void Input::set_last_input_tick(std::uint32_t tick) {
    Lock lock(desktop_.mutex());
    last_input_tick_ = tick;
}

void Input::fail_last_input(bool fail) {
    Lock lock(desktop_.mutex());
    last_input_fails_ = fail;
}

void Input::refuse_send_input(int count, int after) {
    Lock lock(desktop_.mutex());
    refuse_count_ = count;
    refuse_after_ = after;
}

int Input::add_interceptor(KeyInterceptor interceptor) {
    Lock lock(desktop_.mutex());
    const int id = next_interceptor_++;
    interceptors_[id] = std::move(interceptor);
    return id;
}

void Input::remove_interceptor(int id) {
    Lock lock(desktop_.mutex());
    interceptors_.erase(id);
}

std::vector<InputRecord> Input::records() const {
    Lock lock(desktop_.mutex());
    return records_;
}

std::vector<SendCall> Input::calls() const {
    Lock lock(desktop_.mutex());
    return calls_;
}

std::u16string Input::typed_text(WindowId window) const {
    Lock lock(desktop_.mutex());
    std::u16string out;
    for (const auto& r : records_) {
        if (r.target == window && std::holds_alternative<KeyInput>(r.event)) {
            out += r.token;
        }
    }
    return out;
}

std::set<int> Input::injected_down() const {
    Lock lock(desktop_.mutex());
    return injected_down_;
}

void Input::clear_records() {
    Lock lock(desktop_.mutex());
    records_.clear();
    calls_.clear();
}

ProcessId Input::last_input_pid() const {
    Lock lock(desktop_.mutex());
    return last_input_pid_;
}

void Input::note_user_input(ProcessId pid) {
    Lock lock(desktop_.mutex());
    last_input_pid_ = pid;
    last_input_tick_ = desktop_.clock().tick_count();
}

void Input::deliver_queued(ThreadId thread) {
    Lock lock(desktop_.mutex());
    auto it = queued_.find(thread);
    if (it == queued_.end()) {
        return;
    }
    auto pending = std::move(it->second);
    queued_.erase(it);
    for (const auto& delivery : pending) {
        if (FakeApp* app = desktop_.app_of_window(delivery.window)) {
            app->on_key(delivery);
        }
    }
}

}  // namespace tessal::platform::sim
