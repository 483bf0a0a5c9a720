#include "core/keys_to.h"

#include "core/hotkey_grammar.h"
#include "core/hotkey_spec.h"
#include "core/input.h"
#include "core/numbers.h"
#include "core/windows.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/os.h"

#include <chrono>

namespace tessal::core {

namespace {

using namespace std::chrono_literals;

constexpr auto kModifierPoll = 20ms;

struct ModifierKey {
    int bit;
    const char16_t* name;
    std::initializer_list<int> vks;
};

// In the order a chord names them.
const ModifierKey kModifierKeys[] = {
    {MOD_CTRL, u"Ctrl", {VK_CONTROL}},
    {MOD_ALT, u"Alt", {VK_MENU}},
    {MOD_SHIFT, u"Shift", {VK_SHIFT}},
    {MOD_WIN, u"Win", {VK_LWIN, VK_RWIN}},
};

}  // namespace

QString elevated_words(const QString& target) {
    return target + QStringLiteral(" runs as administrator; Tessal Hub cannot type into it");
}

QString release_words(const QStringList& held) {
    return QStringLiteral("Release %1 and press again").arg(held.join(u'+'));
}

QString keys_words(const KeysResult& result, const KeysTarget& keys_target, std::span<const KeyStep> steps,
                   const QString& target) {
    switch (result.status) {
    case KeysResult::Status::sent:
        return {};
    case KeysResult::Status::modifiers_held:
        return release_words(result.held);
    case KeysResult::Status::focus_lost:
        return target + QStringLiteral(" lost the front; key not sent");
    case KeysResult::Status::changed:
        return (keys_target.changed_words.isEmpty() ? target + QStringLiteral(" changed") : keys_target.changed_words) +
               QStringLiteral("; key not sent");
    case KeysResult::Status::not_ready:
        return target + QStringLiteral(" did not take the key");
    case KeysResult::Status::elevated:
        return elevated_words(target);
    case KeysResult::Status::blocked:
        return target + QStringLiteral(" shows a dialog; close it and press again");
    case KeysResult::Status::refused: {
        // Windows refused the input: the chord's press went and its release
        // did not (the key may look held to the target), or nothing went.
        const QString spec = result.failed_step < steps.size() ? steps[result.failed_step].spec : QString();
        const bool pressed = !result.delivered.isEmpty() && result.delivered.last() == spec &&
                             static_cast<std::size_t>(result.delivered.size()) == result.failed_step + 1;
        return (pressed ? QStringLiteral("release not sent: ") : QStringLiteral("not sent: ")) + spec;
    }
    }
    return {};
}

KeysTo::KeysTo(Windows& windows, Input& input) : windows_(windows), input_(input) {}

QStringList KeysTo::held_modifiers(int carried) {
    auto& keyboard = input_.os().input();
    QStringList held;
    for (const ModifierKey& m : kModifierKeys) {
        if (carried & m.bit) {
            continue;
        }
        for (const int vk : m.vks) {
            if ((static_cast<std::uint16_t>(keyboard.async_key_state(vk)) & 0x8000) != 0) {
                held << QString::fromUtf16(m.name);
                break;
            }
        }
    }
    return held;
}

QStringList KeysTo::wait_released(int carried, double timeout_s) {
    auto& clock = input_.os().clock();
    const auto deadline = clock.monotonic() + saturating_ns(timeout_s);
    while (true) {
        QStringList held = held_modifiers(carried);
        if (held.isEmpty() || clock.monotonic() >= deadline) {
            return held;
        }
        clock.sleep_for(kModifierPoll);
    }
}

bool KeysTo::accepted(const KeysTarget& target, platform::WindowId front) const {
    if (front == 0) {
        return false;
    }
    return target.accepts ? target.accepts(front) : front == target.window;
}

KeysResult KeysTo::send(const KeysTarget& target, std::span<const KeyStep> steps, const KeysBudget& budget) {
    KeysResult result;
    auto& clock = input_.os().clock();
    if (!steps.empty() && windows_.above_own_integrity(target.window)) {
        result.status = KeysResult::Status::elevated;
        result.front = windows_.foreground();
        return result;
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const KeyStep& step = steps[i];
        result.failed_step = i;
        if (const auto pause = saturating_ns(step.pause_before_s); pause.count() > 0) {
            clock.sleep_for(pause);
        }
        const auto chord = step.text || step.click ? std::optional<ParsedSpec>(ParsedSpec{}) : parse_spec(step.spec);
        if (!chord) {
            result.status = KeysResult::Status::refused;
            return result;
        }
        // A held modifier would merge with the chord: Alt held from Alt+F16
        // makes the editor's F4 an Alt+F4 that closes it; typed text it turns
        // into shortcuts.
        result.held = wait_released(chord->mods, budget.modifiers_s);
        if (!result.held.isEmpty()) {
            result.status = KeysResult::Status::modifiers_held;
            return result;
        }
        result.front = windows_.foreground();
        if (target.blocked && target.blocked()) {
            result.status = KeysResult::Status::blocked;
            return result;
        }
        if (!accepted(target, result.front)) {
            result.status = KeysResult::Status::focus_lost;
            return result;
        }
        if (target.still_valid && !target.still_valid()) {
            result.status = KeysResult::Status::changed;
            return result;
        }
        if (step.text || step.click) {
            if (step.text ? !input_.type_text(*step.text) : !input_.click_at(step.click->x, step.click->y)) {
                result.status = KeysResult::Status::refused;
                return result;
            }
            result.delivered << step.spec;
            continue;
        }
        platform::WindowId front_at_key = result.front;
        bool blocked_at_key = false;
        const ChordSent sent = input_.send_keys_spec_pressed(step.spec, [&] {
            if (target.catch_up) {
                target.catch_up();
            }
            front_at_key = windows_.foreground();
            blocked_at_key = target.blocked && target.blocked();
            return !blocked_at_key && accepted(target, front_at_key) && (!target.still_valid || target.still_valid());
        });
        result.front = front_at_key;
        if (sent.pressed) {
            result.delivered << step.spec;
        }
        if (sent.withheld) {
            result.status = blocked_at_key                    ? KeysResult::Status::blocked
                            : accepted(target, front_at_key) ? KeysResult::Status::changed
                                                             : KeysResult::Status::focus_lost;
            return result;
        }
        if (!sent.complete) {
            result.status = KeysResult::Status::refused;
            return result;
        }
    }
    if (budget.ready_s > 0) {
        result.front = windows_.foreground();
        if (!accepted(target, result.front) || !windows_.wait_input_ready(result.front, budget.ready_s)) {
            result.status = KeysResult::Status::not_ready;
        }
    }
    return result;
}

}  // namespace tessal::core
