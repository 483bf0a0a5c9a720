/*
 * Turns chords, text, clicks and wheel notches into synthetic input events, spaces them with the
 * platform clock and hands them to the system. A key spec is parsed into modifier codes and a main
 * key, then goes to send_chord_pressed, which takes the injection lock, tells the listeners, and
 * presses and releases one event at a time. Text, clicks and notches take the same lock but tell
 * no listener. The lock is a ticket queue with a deadline; an injection that misses its turn is
 * logged and reported as not sent. send_inputs takes no lock itself, so the methods that build an
 * injection hold it around that call.
 */
#include "core/input.h"

#include "core/hotkey_grammar.h"
#include "core/hotkey_spec.h"
#include "core/log.h"
#include "platform/clock.h"
#include "platform/os.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace tessal::core {

namespace {

using namespace std::chrono_literals;
using platform::InputEvent;
using platform::KeyInput;
using platform::MouseInput;

// The press wait follows each modifier going down and the release wait comes before each one going
// up, so two modifiers and a key take 2*20 + 30 + 2*20 = 110 ms. The whole sum is spent under the
// injection lock; keep it far below INJECTION_LOCK_WAIT or waiters start to give up.
constexpr auto kModifierPressWait = 20ms;
constexpr auto kKeyHoldWait = 30ms;
constexpr auto kModifierReleaseWait = 20ms;
constexpr std::size_t kTextBatchEvents = 200;

// A literal at each call, never a file-scope QString: injecting threads may
// log while static destruction runs.
void note(const QString& message) {
    log(QStringLiteral("win32"), message);
}

struct NamedKey {
    const char16_t* name;
    int vk;
};

// Searched from the top by exact comparison, so a name must be in lower case here and in the
// caller's text. Aliases are separate rows with one code: esc and escape both give 27.
constexpr NamedKey kNamedKeys[] = {
    {u"backspace", 8},     {u"bs", 8},           {u"tab", 9},          {u"enter", 13},
    {u"return", 13},       {u"numpadenter", 13}, {u"pause", 19},       {u"capslock", 20},
    {u"escape", 27},       {u"esc", 27},         {u"space", 32},       {u"pageup", 33},
    {u"pgup", 33},         {u"pagedown", 34},    {u"pgdn", 34},        {u"end", 35},
    {u"home", 36},         {u"left", 37},        {u"up", 38},          {u"right", 39},
    {u"down", 40},         {u"printscreen", 44}, {u"insert", 45},      {u"ins", 45},
    {u"delete", 46},       {u"del", 46},         {u"lwin", 91},        {u"rwin", 92},
    {u"apps", 93},         {u"appskey", 93},     {u"numpadmult", 106}, {u"numpadadd", 107},
    {u"numpadsub", 109},   {u"numpaddot", 110},  {u"numpaddiv", 111},  {u"numlock", 144},
    {u"scrolllock", 145},  {u"browserback", 166}, {u"browserforward", 167}, {u"volumemute", 173},
    {u"volumedown", 174},  {u"volumeup", 175},   {u"semicolon", 186},  {u"equals", 187},
    {u"comma", 188},       {u"minus", 189},      {u"period", 190},     {u"slash", 191},
    {u"backtick", 192},    {u"lbracket", 219},   {u"backslash", 220},  {u"rbracket", 221},
    {u"quote", 222},
};

// The number written after a prefix, or nothing when it is absent, has other characters or lies
// outside low..high. With prefix "f" and 1..24, "f12" gives 12, while "f" and "f25" give nothing.
std::optional<int> number_after(QStringView name, QStringView prefix, int low, int high) {
    if (!name.startsWith(prefix) || name.size() == prefix.size()) {
        return std::nullopt;
    }
    bool ok = false;
    const int n = name.mid(prefix.size()).toInt(&ok);
    // toInt alone would accept a sign, so "f+5" would pass as f5 without this check.
    const bool digits_only = std::all_of(name.begin() + prefix.size(), name.end(), [](QChar c) { return c.isDigit(); });
    if (!ok || !digits_only || n < low || n > high) {
        return std::nullopt;
    }
    return n;
}

// Pressed in one fixed order, whatever order the text wrote them in.
std::vector<int> modifier_codes(int mods) {
    std::vector<int> codes;
    if (mods & MOD_CTRL) codes.push_back(VK_CONTROL);
    if (mods & MOD_ALT) codes.push_back(VK_MENU);
    if (mods & MOD_SHIFT) codes.push_back(VK_SHIFT);
    if (mods & MOD_WIN) codes.push_back(VK_LWIN);
    return codes;
}

}  // namespace

// Holds the injection lock for one injection; `owned()` is false when another
// injection kept it past the wait, which is then logged for `what`.
class Input::LockedInjection {
public:
    // A failed wait leaves the object alive but not owning; the constructor does not throw, so
    // each caller must test owned() before it sends.
    LockedInjection(Input& input, const char* what)
        : input_(input), owned_(input.injection_mutex_.try_lock_for(input.lock_wait_)) {
        if (!owned_) {
            note(QStringLiteral("%1: another injection still running after %2s - not sent")
                     .arg(QString::fromLatin1(what), QString::number(input.lock_wait_.count() / 1000.0, 'f', 1)));
        }
    }
    ~LockedInjection() {
        // Unlocking without owning would clear the hold of the injection that is still running and
        // let a third one in.
        if (owned_) {
            input_.injection_mutex_.unlock();
        }
    }
    LockedInjection(const LockedInjection&) = delete;
    LockedInjection& operator=(const LockedInjection&) = delete;
    bool owned() const { return owned_; }

private:
    Input& input_;
    bool owned_;
};

// Each waiter draws a ticket and may go only when the mutex is free and its ticket is at the
// front. If A holds it while B and then C wait, B goes next, even when A asks again at once,
// because A's new ticket stands behind C's.
bool Input::FairTimedMutex::try_lock_for(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    waiting_.push_back(ticket);
    if (!cv_.wait_for(lock, wait, [&] { return !held_ && waiting_.front() == ticket; })) {
        // A ticket left in the queue by a waiter that gave up would reach the front and block
        // everyone behind it for good.
        waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
        cv_.notify_all();  // the next in line may be free to go now
        return false;
    }
    waiting_.pop_front();
    held_ = true;
    return true;
}

void Input::FairTimedMutex::unlock() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    // All waiters are woken because only the one with the front ticket can pass the test; waking a
    // single one could pick another, which would go back to sleep while the mutex stands free.
    cv_.notify_all();
}

int modifier_bit(int vk) {
    switch (vk) {
    case VK_CONTROL: case 162: case 163: return MOD_CTRL;
    case VK_MENU: case 164: case 165: return MOD_ALT;
    case VK_SHIFT: case 160: case 161: return MOD_SHIFT;
    case VK_LWIN: case VK_RWIN: return MOD_WIN;
    default: return 0;
    }
}

bool is_extended_vk(int vk) {
    return std::find(EXTENDED_VKS.begin(), EXTENDED_VKS.end(), vk) != EXTENDED_VKS.end();
}

// Named keys are tried first, then single letters and digits, then the numbered families. Letters
// map to the code of their capital: "c" is 2 + 65 = 67. "f5" gives 111 + 5 = 116 and "numpad3"
// gives 96 + 3 = 99.
std::optional<int> VkTable::find(QStringView name) const {
    for (const auto& key : kNamedKeys) {
        if (name == QStringView(key.name)) {
            return key.vk;
        }
    }
    if (name.size() == 1) {
        const QChar c = name[0];
        if (c >= u'a' && c <= u'z') {
            return c.unicode() - u'a' + 'A';
        }
        if (c >= u'0' && c <= u'9') {
            return c.unicode();
        }
    }
    if (auto f = number_after(name, u"f", 1, 24)) {
        return 111 + *f;
    }
    // Seven characters are "numpad" and exactly one digit, so a padded form such as "numpad05" is
    // not taken for numpad5.
    if (name.size() == 7) {
        if (auto d = number_after(name, u"numpad", 0, 9)) {
            return 96 + *d;
        }
    }
    return std::nullopt;
}

std::size_t VkTable::named_count() {
    return std::size(kNamedKeys);
}

Input::Input(platform::Os& os, std::chrono::milliseconds lock_wait) : os_(os), lock_wait_(lock_wait) {}

KeyInput Input::key_event(int vk, int scan, std::uint32_t flags) {
    KeyInput event;
    event.vk = static_cast<std::uint16_t>(vk);
    event.flags = flags;
    if (is_extended_vk(vk)) {
        event.flags |= platform::kKeyExtended;
    }
    // The layout is asked for a scan code only for a real key without one. A Unicode event has vk
    // 0 and carries its UTF-16 unit in the scan field, which must reach the system unchanged.
    if (vk != 0 && scan == 0 && (flags & platform::kKeyUnicode) == 0) {
        event.scan = os_.input().scan_code(static_cast<std::uint16_t>(vk));
    } else {
        event.scan = static_cast<std::uint16_t>(scan);
    }
    event.extra_info = INJECT_EXTRA_INFO;
    return event;
}

bool Input::send_inputs(std::span<const InputEvent> events) {
    if (events.empty()) {
        return true;
    }
    const auto status = os_.input().send(events);
    if (!status) {
        note(QStringLiteral("SendInput failed: ") + QString::fromStdU16String(status.error().text()));
        return false;
    }
    return true;
}

bool Input::send_one(const InputEvent& event) {
    return send_inputs(std::span<const InputEvent>(&event, 1));
}

bool Input::send_batch(std::span<const InputEvent> events) {
    LockedInjection lock(*this, "send_batch");
    // The lock is tested first, so nothing is sent when it was not obtained.
    return lock.owned() && send_inputs(events);
}

bool Input::send_chord(std::span<const int> modifiers, int key) {
    return send_chord_pressed(modifiers, key).complete;
}

// Modifiers go down in the given order and come up in reverse, around the main key. Each call's
// result is folded into `ok` with the send on the left of &&, so a refusal is remembered but later
// events, above all the releases, are still sent. Without the lock the result is all false.
ChordSent Input::send_chord_pressed(std::span<const int> modifiers, int key, const std::function<bool()>& go) {
    LockedInjection lock(*this, "send_chord");
    if (!lock.owned()) {
        return {};
    }
    auto& clock = os_.clock();
    ParsedSpec chord{0, key};
    for (int m : modifiers) {
        chord.mods |= modifier_bit(m);
    }
    // Listeners run on this thread with the injection lock held. The lock is not recursive: a
    // listener that injected through this object would wait out lock_wait_ and send nothing.
    notify_injection(chord);
    bool ok = true;
    for (int m : modifiers) {
        ok = send_one(key_event(m)) && ok;
        clock.sleep_for(kModifierPressWait);
    }
    // Asked after the modifiers are down, as late as possible before the key. A no skips the key
    // and its release but still falls through to the loop that lets the modifiers up.
    const bool withheld = go && !go();
    bool pressed = false;
    if (!withheld) {
        ok = send_one(key_event(key)) && ok;
        // Taken before the key's release, so a refused release leaves `pressed` true and only
        // clears `complete`. A refused modifier makes it false even when the key itself went down.
        pressed = ok;
        clock.sleep_for(kKeyHoldWait);
        ok = send_one(key_event(key, 0, platform::kKeyUp)) && ok;
    }
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
        clock.sleep_for(kModifierReleaseWait);
        ok = send_one(key_event(*it, 0, platform::kKeyUp)) && ok;
    }
    return {pressed, ok && !withheld, withheld};
}

bool Input::send_key(int key) {
    return send_chord(std::span<const int>(), key);
}

std::optional<KeysSpec> Input::parse_keys_spec(QStringView spec) {
    const auto parsed = parse_spec(spec);
    if (!parsed) {
        return std::nullopt;
    }
    KeysSpec out;
    out.key = parsed->vk;
    // The bit mask does not keep the order of the text, so a spec that names Shift before Ctrl
    // still presses Ctrl first.
    out.modifiers = modifier_codes(parsed->mods);
    return out;
}

bool Input::send_keys_spec(QStringView spec) {
    return send_keys_spec_pressed(spec).complete;
}

ChordSent Input::send_keys_spec_pressed(QStringView spec, const std::function<bool()>& go) {
    const auto keys = parse_keys_spec(spec);
    if (!keys) {
        note(QStringLiteral("send_keys_spec: unrecognized spec '%1'").arg(spec));
        return {};
    }
    return send_chord_pressed(keys->modifiers, keys->key, go);
}

// Each UTF-16 unit becomes a press and a release, so a batch of 200 events holds 100 units: a text
// of 250 goes out as 200, 200 and 100 events. A character outside the basic plane is two units,
// sent one after the other.
bool Input::type_text(QStringView text) {
    if (text.isEmpty()) {
        return true;
    }
    // One hold for the whole text: another worker's chord never lands inside it.
    LockedInjection lock(*this, "type_text");
    if (!lock.owned()) {
        return false;
    }
    std::vector<InputEvent> events;
    events.reserve(std::min<std::size_t>(kTextBatchEvents, static_cast<std::size_t>(text.size()) * 2));
    bool ok = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int unit = text[i].unicode();
        events.push_back(key_event(0, unit, platform::kKeyUnicode));
        events.push_back(key_event(0, unit, platform::kKeyUnicode | platform::kKeyUp));
        if (events.size() >= kTextBatchEvents || i + 1 == text.size()) {
            ok = send_inputs(events) && ok;  // a refused batch is logged; the rest still goes
            events.clear();
        }
    }
    return ok;
}

bool Input::capslock_state() {
    // The low bit of the key state is the toggle; the other bits tell whether the key is held
    // down, not whether Caps Lock is on.
    return (os_.input().key_state(VK_CAPITAL) & 1) != 0;
}

bool Input::set_capslock(bool on) {
    if (capslock_state() == on) {
        return true;
    }
    LockedInjection lock(*this, "set_capslock");
    if (!lock.owned()) {
        return false;
    }
    notify_injection(ParsedSpec{0, VK_CAPITAL});
    const InputEvent toggle[] = {key_event(VK_CAPITAL), key_event(VK_CAPITAL, 0, platform::kKeyUp)};
    return send_inputs(toggle);
}

double Input::idle_seconds() {
    return idle_seconds_read().value_or(0.0);
}

std::optional<double> Input::idle_seconds_read() {
    const auto last = os_.input().last_input_tick();
    if (!last) {
        return std::nullopt;
    }
    // Unsigned subtraction stays right when the tick counter wraps: with the last input at
    // 4294967290 and the counter now at 10, the result is 16 ms, or 0.016 s.
    const std::uint32_t elapsed = os_.clock().tick_count() - *last;  // modulo 2^32
    return elapsed / 1000.0;
}

bool Input::click_at(int x, int y) {
    auto& input = os_.input();
    auto& clock = os_.clock();
    const auto home = input.cursor_pos();
    input.set_cursor_pos({x, y});
    clock.sleep_for(20ms);
    bool ok = false;
    {
        // A click between another worker's modifier press and release would
        // become a modified click.
        LockedInjection lock(*this, "click_at");
        if (lock.owned()) {
            const InputEvent click[] = {MouseInput{0, 0, 0, platform::kMouseLeftDown, 0},
                                        MouseInput{0, 0, 0, platform::kMouseLeftUp, 0}};
            ok = send_inputs(click);
        }
    }
    clock.sleep_for(20ms);
    // The cursor goes back even when the click was not sent, but only if its first position could
    // be read.
    if (home) {
        input.set_cursor_pos(*home);
    }
    return ok;
}

bool Input::wheel_at(int x, int y, int notches) {
    if (notches == 0) {
        return true;
    }
    auto& input = os_.input();
    auto& clock = os_.clock();
    const auto home = input.cursor_pos();
    input.set_cursor_pos({x, y});
    clock.sleep_for(30ms);
    // One notch is 120 units. The field is unsigned, so a notch down is -120 wrapped to 32 bits.
    const std::uint32_t units = notches > 0 ? 120u : static_cast<std::uint32_t>(-120);
    bool ok = true;
    for (int i = 0; i < std::abs(notches); ++i) {
        {
            // Taken anew for each notch, so other workers' chords can go between notches of a long
            // scroll instead of waiting for all of it. Losing the lock once ends the scroll, and
            // the cursor is still put back below.
            LockedInjection lock(*this, "wheel_at");
            if (!lock.owned()) {
                ok = false;
                break;
            }
            ok = send_one(MouseInput{0, 0, units, platform::kMouseWheel, 0}) && ok;
        }
        clock.sleep_for(30ms);
    }
    if (home) {
        input.set_cursor_pos(*home);
    }
    return ok;
}

void Input::add_injection_listener(const void* owner, InjectionListener listener) {
    std::lock_guard lock(listeners_mutex_);
    for (const auto& entry : listeners_) {
        if (entry.first == owner) {
            return;
        }
    }
    listeners_.emplace_back(owner, std::move(listener));
}

void Input::remove_injection_listener(const void* owner) {
    std::lock_guard lock(listeners_mutex_);
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [owner](const auto& entry) { return entry.first == owner; }),
                     listeners_.end());
}

void Input::notify_injection(const ParsedSpec& chord) {
    // Called from a copy with listeners_mutex_ released, so a listener may add or remove listeners
    // without locking against itself.
    std::vector<InjectionListener> listeners;
    {
        std::lock_guard lock(listeners_mutex_);
        for (const auto& entry : listeners_) {
            listeners.push_back(entry.second);
        }
    }
    for (const auto& listener : listeners) {
        try {
            listener(chord);
        } catch (...) {
            // A listener's failure never stops an injection.
        }
    }
}

}  // namespace tessal::core
