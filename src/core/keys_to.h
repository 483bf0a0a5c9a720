#pragma once

#include "platform/types.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

namespace tessal::core {

class Input;
class Windows;

// The window a key sequence is for. Every chord goes out only while a window
// this target accepts is in front: a window that came up in between (a dialog,
// the editor coming back, another program) gets nothing.
struct KeysTarget {
    platform::WindowId window = 0;
    // Whether a window in front still counts as the target; empty: only `window`.
    std::function<bool(platform::WindowId front)> accepts{};
    // Asked before each chord too: what the keys act on is still what they
    // were meant for (the clipboard a paste chord pastes); empty: always.
    std::function<bool()> still_valid{};
    // Asked before each chord and again right before its main key: the target
    // shows a window of its own that would take the keys (a dialog over its
    // report); empty: never.
    std::function<bool()> blocked{};
    // What still_valid watches, as the user is told when it no longer holds
    // ("Clipboard changed"); blank: the window's content changed.
    QString changed_words{};
    // Called once right before each chord's main key, ahead of its last
    // still_valid: brings what still_valid reads up to date (the program's
    // PowerScribe watcher reads its logs once), so a change already written
    // down somewhere stops the key. Empty: nothing to bring up to date.
    std::function<void()> catch_up{};
};

// One chord of a sequence and the pause before it; or, with `text`, that
// text typed as it stands, or with `click`, a left click at that screen
// point, each under the same checks (`spec` then only names the step in the
// result, so a password never shows).
struct KeyStep {
    QString spec;
    double pause_before_s = 0;
    std::optional<QString> text{};
    std::optional<platform::Point> click{};

    static KeyStep typed(QString name, QString text, double pause_before_s = 0) {
        return {std::move(name), pause_before_s, std::move(text)};
    }
    static KeyStep clicked(platform::Point point) { return {QStringLiteral("<click>"), 0, std::nullopt, point}; }
};

struct KeysBudget {
    // How long a modifier the chord does not carry may take to come up.
    double modifiers_s = 1.0;
    // After the last chord the target must answer within this (its input
    // drained); 0: not asked.
    double ready_s = 0;
};

// What a key sequence did. Only `sent` means every chord reached the target
// (and, where asked, it answered).
struct KeysResult {
    // elevated: the target runs at a higher integrity level than this
    // program, so Windows would drop the keys while saying they went; none sent.
    // blocked: a dialog of the target was up (see KeysTarget::blocked).
    enum class Status { sent, focus_lost, modifiers_held, changed, not_ready, refused, elevated, blocked };
    Status status = Status::sent;
    QStringList delivered;              // the chords that went down, in order
    QStringList held;                   // modifiers_held: the ones still down (Ctrl, Alt, Shift, Win)
    platform::WindowId front = 0;       // the window in front at the last check
    std::size_t failed_step = 0;        // the step that failed (not for sent or not_ready)
    bool ok() const { return status == Status::sent; }
    // "Ctrl+Alt" of `held`.
    QString held_text() const { return held.join(u'+'); }
};

// What the user is told when the target runs elevated above this program:
// "<target> runs as administrator; Tessal Hub cannot type into it".
QString elevated_words(const QString& target);
// What the user is told while modifiers are still down: "Release <held> and press again".
QString release_words(const QStringList& held);
// What the user is told about a sequence that did not all go out to
// `target` ("PowerScribe"), the one place these words are written: blank
// when every chord went. `steps` are the chords the sequence was given.
QString keys_words(const KeysResult& result, const KeysTarget& keys_target, std::span<const KeyStep> steps,
                   const QString& target);

// The one way this program injects keys into another program's window.
// Before each chord: wait for every physically held modifier the chord does
// not carry itself (the trigger's own included) to come up, then check the
// target is still in front; only then the chord. After the last, when asked,
// wait for the target to take its input. Stops at the first failure, so a
// later chord never goes out after an earlier one failed. A target that runs
// elevated above this program gets nothing at all.
class KeysTo {
public:
    KeysTo(Windows& windows, Input& input);

    KeysResult send(const KeysTarget& target, std::span<const KeyStep> steps, const KeysBudget& budget = {});
    KeysResult send(const KeysTarget& target, std::initializer_list<KeyStep> steps, const KeysBudget& budget = {}) {
        return send(target, std::span<const KeyStep>(steps.begin(), steps.size()), budget);
    }

    // The modifiers physically down now (Ctrl, Alt, Shift, Win, in that order),
    // leaving out those whose bits are in `carried`.
    QStringList held_modifiers(int carried = 0);
    // Waits up to timeout_s for every modifier not in `carried` to come up; the
    // ones still down at the end (empty once all are up).
    QStringList wait_released(int carried, double timeout_s);

private:
    bool accepted(const KeysTarget& target, platform::WindowId front) const;

    Windows& windows_;
    Input& input_;
};

}  // namespace tessal::core
