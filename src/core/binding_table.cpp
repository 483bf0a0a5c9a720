/*
 * Keeps the list of hotkey bindings together with the lookup tables that map a native id or a
 * hooked chord to its binding. Adding or removing changes only the list and the failure notes. The
 * caller then asks wanted() and duplicate_of() how a binding should be bound, and reports the
 * outcome through set_native, set_hooked, set_inactive or fail. Those calls update the state that
 * native_at, hooked_at and describe_modes read. Entries are shared pointers compared by identity,
 * so an entry that was replaced can still be told from its successor with the same id.
 */
#include "core/binding_table.h"

#include "core/sent_chords.h"

#include <QStringList>

#include <algorithm>
#include <stdexcept>

namespace tessal::core {

// The match is exact, case included; an empty or unknown word gives nullopt, which add() turns
// into an exception.
std::optional<HotkeyMode> hotkey_mode(QStringView word) {
    if (word == QStringView(MODES[0])) {
        return HotkeyMode::automatic;
    }
    if (word == QStringView(MODES[1])) {
        return HotkeyMode::hook;
    }
    if (word == QStringView(MODES[2])) {
        return HotkeyMode::passthrough_hook;
    }
    return std::nullopt;
}

QString mode_word(HotkeyMode mode) {
    switch (mode) {
    case HotkeyMode::automatic:
        return QString::fromUtf16(MODES[0]);
    case HotkeyMode::hook:
        return QString::fromUtf16(MODES[1]);
    case HotkeyMode::passthrough_hook:
        return QString::fromUtf16(MODES[2]);
    }
    return {};
}

QString active_word(ActiveMode mode) {
    switch (mode) {
    case ActiveMode::none:
        return {};
    case ActiveMode::native:
        return QStringLiteral("rhk");
    case ActiveMode::hook:
        return QStringLiteral("hook");
    case ActiveMode::passthrough_hook:
        return QStringLiteral("passthrough-hook");
    }
    return {};
}

BindingTable::Added BindingTable::add(const QString& id, const QString& spec, HotkeyCallback callback,
                                      HotkeyOptions options) {
    // Checked before anything is stored, so the throw leaves the table as it was.
    const std::optional<HotkeyMode> mode = hotkey_mode(options.mode);
    if (!mode) {
        throw std::invalid_argument("unknown hotkey mode '" + options.mode.toStdString() + "'");
    }
    auto entry = std::make_shared<BindingEntry>();
    entry->binding = Binding{id, spec, options.group, options.mode, false, QString(), true, QString(),
                             options.passthrough_when_own_process};
    entry->mode = *mode;
    entry->callback = std::move(callback);
    // Each add takes a fresh number, even when it replaces an id, so the old and new entries never
    // share a slot in native_.
    entry->numeric_id = next_numeric_id_++;
    // try_emplace leaves an existing switch alone: a binding added to a paused group starts out
    // paused.
    group_flags_.try_emplace(options.group, true);
    const auto parsed = parse_spec(spec);
    if (!parsed) {
        entry->never = true;
        entry->binding.reason = QStringLiteral("unrecognized");
        failures_[id] = HotkeyFailure{id, spec, spec + QStringLiteral(" (unrecognized)")};
    } else if (!options.refused.isEmpty()) {
        // The chord parsed, but the caller ruled it out. mods and vk keep their zero defaults, as
        // for an unrecognized chord, so `never` has to be checked before they are used.
        entry->never = true;
        entry->binding.reason = options.refused;
        failures_[id] = HotkeyFailure{id, spec, options.refused};
    } else {
        entry->mods = parsed->mods;
        entry->vk = parsed->vk;
        entry->own_process_callback = std::move(options.own_process_callback);
        failures_.erase(id);
    }
    // The replaced entry leaves the list but may still sit in native_ or hook_table_; passing it
    // to set_inactive clears those slots. The new entry goes to the end, so replacing an id also
    // moves it in registration order.
    EntryPtr old;
    if (auto it = std::find_if(entries_.begin(), entries_.end(), [&](const EntryPtr& e) { return e->binding.id == id; });
        it != entries_.end()) {
        old = *it;
        entries_.erase(it);
    }
    entries_.push_back(entry);
    return {entry, old};
}

// Only the list and the failure note are cleared here. An entry that was in effect stays in its
// lookup table until the returned pointer goes through set_inactive.
BindingTable::EntryPtr BindingTable::remove(const QString& id) {
    failures_.erase(id);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const EntryPtr& e) { return e->binding.id == id; });
    if (it == entries_.end()) {
        return nullptr;
    }
    EntryPtr old = *it;
    entries_.erase(it);
    return old;
}

BindingTable::EntryPtr BindingTable::find(const QString& id) const {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const EntryPtr& e) { return e->binding.id == id; });
    return it == entries_.end() ? nullptr : *it;
}

// Compares pointers, not ids: an entry replaced by a later add of the same id is no longer
// current, and null never is.
bool BindingTable::is_current(const EntryPtr& entry) const {
    return entry && find(entry->binding.id) == entry;
}

// The ok check matters because fail() puts an entry out of effect without erasing it from native_.
BindingTable::EntryPtr BindingTable::native_at(int numeric_id) const {
    auto it = native_.find(numeric_id);
    return it == native_.end() || !it->second->binding.ok ? nullptr : it->second;
}

BindingTable::EntryPtr BindingTable::hooked_at(int vk, int mods) const {
    auto it = hook_table_.find({vk, mods});
    return it == hook_table_.end() ? nullptr : it->second;
}

std::vector<BindingTable::EntryPtr> BindingTable::set_group_enabled(const QString& group, bool enabled) {
    // Also creates the switch for a group that has no bindings yet, so a later add finds it set.
    group_flags_[group] = enabled;
    std::vector<EntryPtr> affected;
    for (const auto& e : entries_) {
        if (e->binding.group == group) {
            affected.push_back(e);
        }
    }
    return affected;
}

std::vector<BindingTable::EntryPtr> BindingTable::set_all_enabled(bool enabled) {
    // The group switches are left untouched, so turning everything back on restores each group's
    // own state.
    all_enabled_ = enabled;
    return entries_;
}

bool BindingTable::group_on(const QString& group) const {
    auto it = group_flags_.find(group);
    // A group never seen before counts as on.
    return it == group_flags_.end() || it->second;
}

std::vector<BindingTable::EntryPtr> BindingTable::set_sent_chords(std::vector<ParsedSpec> chords) {
    // Stored first, because takes_sent() below must judge by the new list.
    sent_chords_ = std::move(chords);
    std::vector<EntryPtr> affected;
    for (const auto& e : entries_) {
        // Only a binding in effect whose mechanism the list decides, and only
        // when that decision changes.
        if (e->mode == HotkeyMode::automatic && e->active != ActiveMode::none &&
            (e->active == ActiveMode::native) == takes_sent(*e)) {
            // Equal sides mean a mismatch: native while the list now takes the chord (true ==
            // true), or hooked while it does not (false == false).
            affected.push_back(e);
        }
    }
    return affected;
}

bool BindingTable::takes_sent(const BindingEntry& entry) const {
    const ParsedSpec bound{entry.mods, entry.vk};
    return std::any_of(sent_chords_.begin(), sent_chords_.end(), [&](const ParsedSpec& c) { return takes(bound, c); });
}

// Looks only at the mode and the sent chords; `never`, duplicates and paused groups are not
// considered here.
ActiveMode BindingTable::wanted(const BindingEntry& entry) const {
    switch (entry.mode) {
    case HotkeyMode::automatic:
        return takes_sent(entry) ? ActiveMode::hook : ActiveMode::native;
    case HotkeyMode::hook:
        return ActiveMode::hook;
    case HotkeyMode::passthrough_hook:
        return ActiveMode::passthrough_hook;
    }
    return ActiveMode::hook;
}

BindingTable::EntryPtr BindingTable::duplicate_of(const EntryPtr& entry) const {
    if (auto it = hook_table_.find({entry->vk, entry->mods}); it != hook_table_.end() && it->second != entry) {
        return it->second;
    }
    // native_ is keyed by numeric id, so finding a chord there takes a scan.
    for (const auto& [numeric, other] : native_) {
        if (other != entry && other->vk == entry->vk && other->mods == entry->mods) {
            return other;
        }
    }
    return nullptr;
}

// The one place that changes `active`, keeping ok and the public mode word in step with it.
void BindingTable::set_active(BindingEntry& entry, ActiveMode mode) {
    entry.active = mode;
    entry.binding.ok = mode != ActiveMode::none;
    entry.binding.active_mode = active_word(mode);
}

void BindingTable::set_native(const EntryPtr& entry) {
    native_[entry->numeric_id] = entry;
    set_active(*entry, ActiveMode::native);
    entry->binding.reason.clear();
    failures_.erase(entry->binding.id);
}

// Takes over the chord's slot from any earlier holder, so duplicates have to be looked for
// beforehand. With keep_reason the binding is in effect yet still listed among the failures.
void BindingTable::set_hooked(const EntryPtr& entry, bool keep_reason) {
    hook_table_[{entry->vk, entry->mods}] = entry;
    refresh_hooked_codes();
    set_active(*entry, entry->mode == HotkeyMode::passthrough_hook ? ActiveMode::passthrough_hook : ActiveMode::hook);
    if (!keep_reason) {
        entry->binding.reason.clear();
        failures_.erase(entry->binding.id);
    }
}

void BindingTable::set_inactive(const EntryPtr& entry) {
    // Erased only if the slot still holds this very entry; another binding may have taken the same
    // chord since.
    if (auto it = native_.find(entry->numeric_id); it != native_.end() && it->second == entry) {
        native_.erase(it);
    }
    if (auto it = hook_table_.find({entry->vk, entry->mods}); it != hook_table_.end() && it->second == entry) {
        hook_table_.erase(it);
        refresh_hooked_codes();
    }
    set_active(*entry, ActiveMode::none);
}

// Leaves native_ and hook_table_ alone and overwrites any earlier failure of the same id.
void BindingTable::fail(const EntryPtr& entry, const QString& reason) {
    set_active(*entry, ActiveMode::none);
    entry->binding.reason = reason;
    failures_[entry->binding.id] = HotkeyFailure{entry->binding.id, entry->binding.spec, reason};
}

void BindingTable::clear_active() {
    // Entries, reasons, failures and switches survive, so the bindings can be put into effect
    // again.
    for (const auto& e : entries_) {
        set_active(*e, ActiveMode::none);
    }
    native_.clear();
    hook_table_.clear();
    hooked_codes_.clear();
}

// Rebuilt from scratch because several chords can share a key: with (65, 2) and (65, 6) hooked,
// dropping one must leave 65 in the set.
void BindingTable::refresh_hooked_codes() {
    hooked_codes_.clear();
    for (const auto& [chord, e] : hook_table_) {
        hooked_codes_.insert(chord.first);
    }
}

std::vector<Binding> BindingTable::bindings() const {
    std::vector<Binding> out;
    for (const auto& e : entries_) {
        out.push_back(e->binding);
    }
    return out;
}

std::vector<HotkeyFailure> BindingTable::failures() const {
    std::vector<HotkeyFailure> out;
    for (const auto& [id, f] : failures_) {
        out.push_back(f);
    }
    return out;
}

// With only F9 bound natively this gives "native (1): F9; hook (0): none - keyboard hook not
// installed"; the inactive part appears only when it has entries.
QString BindingTable::describe_modes() const {
    QStringList native, hooked, inactive;
    for (const auto& e : entries_) {
        const Binding& b = e->binding;
        if (!b.ok) {
            inactive << b.spec;
        } else if (e->active == ActiveMode::native) {
            native << b.spec;
        } else {
            hooked << b.spec;
        }
    }
    native.sort();
    hooked.sort();
    inactive.sort();
    QString out = QStringLiteral("native (%1): %2")
                      .arg(native.size())
                      .arg(native.isEmpty() ? QStringLiteral("-") : native.join(QStringLiteral(", ")));
    out += QStringLiteral("; hook (%1): %2")
               .arg(hooked.size())
               .arg(hooked.isEmpty() ? QStringLiteral("none - keyboard hook not installed")
                                     : hooked.join(QStringLiteral(", ")));
    if (!inactive.isEmpty()) {
        out += QStringLiteral("; inactive (%1): %2").arg(inactive.size()).arg(inactive.join(QStringLiteral(", ")));
    }
    return out;
}

}  // namespace tessal::core
