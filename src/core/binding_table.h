#pragma once

#include "core/hotkey_spec.h"  // ParsedSpec
#include "core/hotkeys.h"      // Binding, HotkeyCallback, HotkeyFailure, HotkeyOptions

#include <QString>
#include <QStringView>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tessal::core {

// How a binding asks to be bound.
enum class HotkeyMode {
    automatic,         // registered, unless the registration would take a chord this program sends
    hook,              // the low-level hook, swallowing the key
    passthrough_hook,  // the hook, letting the key through
};

// How a binding is bound now.
enum class ActiveMode { none, native, hook, passthrough_hook };

// The words of MODES; nothing for any other.
std::optional<HotkeyMode> hotkey_mode(QStringView word);
QString mode_word(HotkeyMode mode);
// "rhk", "hook", "passthrough-hook"; blank for none.
QString active_word(ActiveMode mode);

// One binding as the table keeps it. Its Binding is the public record: the
// mode words there mirror `mode` and `active`.
struct BindingEntry {
    Binding binding;
    HotkeyMode mode = HotkeyMode::automatic;
    ActiveMode active = ActiveMode::none;
    HotkeyCallback callback;
    HotkeyCallback own_process_callback;
    int mods = 0;
    int vk = 0;
    int numeric_id = 0;
    bool never = false;  // unrecognized or refused: never activated

    bool swallows() const { return mode != HotkeyMode::passthrough_hook; }
};

// Every binding of the hotkey service and what decides how each is bound: the
// mode it asked for and the chords this program sends, the switches of its
// group and of all hotkeys, refusals, duplicates, and which binding holds a
// native id or a hooked chord. Plain data with no thread and no lock: the
// service calls it under its own lock, and the OS calls stay with the service.
class BindingTable {
public:
    using EntryPtr = std::shared_ptr<BindingEntry>;

    struct Added {
        EntryPtr entry;
        EntryPtr replaced;  // the binding of the same id it took the place of
    };
    // A binding of the chord `spec`, in place of any of the same id: an
    // unparseable or refused chord is kept as a failure that never activates.
    // Throws std::invalid_argument for a mode outside MODES, changing nothing.
    Added add(const QString& id, const QString& spec, HotkeyCallback callback, HotkeyOptions options);
    // The binding taken out, with its failure; null for an unknown id.
    EntryPtr remove(const QString& id);

    EntryPtr find(const QString& id) const;
    bool is_current(const EntryPtr& entry) const;
    // In registration order.
    const std::vector<EntryPtr>& entries() const { return entries_; }
    // The native binding registered under `numeric_id` and in effect.
    EntryPtr native_at(int numeric_id) const;
    // The hooked binding of exactly this key and these modifiers.
    EntryPtr hooked_at(int vk, int mods) const;
    bool hooks_code(int vk) const { return hooked_codes_.count(vk) != 0; }
    bool hooks_any() const { return !hook_table_.empty(); }

    // Each answers the bindings whose state the switch may change.
    std::vector<EntryPtr> set_group_enabled(const QString& group, bool enabled);
    std::vector<EntryPtr> set_all_enabled(bool enabled);
    bool group_enabled(const QString& group) const { return all_enabled_ && group_on(group); }
    bool all_enabled() const { return all_enabled_; }
    // Neither the entry's group nor all hotkeys are paused.
    bool enabled(const BindingEntry& entry) const { return group_enabled(entry.binding.group); }

    // The chords this program sends; answers the bindings in effect whose
    // mechanism the new list changes (each re-registration is a gap).
    std::vector<EntryPtr> set_sent_chords(std::vector<ParsedSpec> chords);
    // The mechanism the entry takes: native for an automatic binding whose
    // registration would take no chord this program sends, else the hook.
    ActiveMode wanted(const BindingEntry& entry) const;
    // Another binding in effect on the same chord; null when there is none.
    EntryPtr duplicate_of(const EntryPtr& entry) const;

    // The entry is registered natively and in effect.
    void set_native(const EntryPtr& entry);
    // The entry is hooked and in effect; `keep_reason` keeps the note of its
    // fall-back from the registration.
    void set_hooked(const EntryPtr& entry, bool keep_reason);
    // Out of effect, with nothing in the native or hook tables.
    void set_inactive(const EntryPtr& entry);
    // Out of effect for `reason`, which is also its failure.
    void fail(const EntryPtr& entry, const QString& reason);
    // Every binding out of effect: the thread that held them is gone.
    void clear_active();

    std::vector<Binding> bindings() const;        // in registration order
    std::vector<HotkeyFailure> failures() const;  // sorted by id
    // "native (n): chords; hook (n): chords[; inactive (n): chords]", each sorted.
    QString describe_modes() const;

private:
    bool group_on(const QString& group) const;
    bool takes_sent(const BindingEntry& entry) const;
    void set_active(BindingEntry& entry, ActiveMode mode);
    void refresh_hooked_codes();

    std::vector<EntryPtr> entries_;
    std::map<int, EntryPtr> native_;
    std::map<std::pair<int, int>, EntryPtr> hook_table_;  // (code, modifiers)
    std::set<int> hooked_codes_;
    std::map<QString, bool> group_flags_;
    bool all_enabled_ = true;
    std::map<QString, HotkeyFailure> failures_;
    int next_numeric_id_ = FIRST_NUMERIC_ID;
    std::vector<ParsedSpec> sent_chords_;
};

}  // namespace tessal::core
