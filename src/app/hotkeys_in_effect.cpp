/*
 * Turns the settings, the edition and the built modules into one ordered list of hotkeys, where a
 * key that cannot exist here is left out and a key that is merely not in effect stays, with its
 * state.
 */
#include "app/hotkeys_in_effect.h"

#include "app/hub_tables.h"
#include "core/config_snapshot.h"
#include "core/edition.h"
#include "core/shipped_settings.h"
#include "features/dictation/hotkey_table.h"

#include <map>

namespace tessal::app {

std::vector<PlannedHotkey> planned_hotkeys(const core::ConfigSnapshot& settings, const features::BuiltModules& modules,
                                           QStringView pacs_type) {
    const std::map<QString, QString> refusals = hotkey_refusals(settings);
    const QStringList off = core::hotkey_groups_off(settings);
    const QSet<core::SectionKey> skipped = core::skipped_keys();
    const bool velox = pacs_type == u"velox";

    std::vector<PlannedHotkey> out;
    const auto add = [&](QStringView id, QStringView key, QStringView group, QStringView own_window_keys,
                         bool other_pacs) {
        if (!core::feature_enabled(group) || skipped.contains({QStringLiteral("Hotkeys"), key.toString()})) {
            return;
        }
        // Positional, so the order has to follow the fields of PlannedHotkey. Trimming makes a
        // value of spaces count as blank.
        PlannedHotkey row{id.toString(), key.toString(), group.toString(), settings.hotkey(key).trimmed(), {},
                          own_window_keys.toString(), !own_window_keys.isEmpty()};
        // Refusals are looked up by the lower-cased key name.
        if (const auto it = refusals.find(row.key.toLower()); it != refusals.end()) {
            row.refused = it->second;
        }
        // The first match wins: a velox-only row with a blank chord under another PACS is blank,
        // not inactive.
        if (row.spec.isEmpty()) {
            row.state = HotkeyState::blank;
        } else if (off.contains(row.group)) {
            row.state = HotkeyState::group_off;
        } else if (other_pacs) {
            row.state = HotkeyState::inactive;
        }
        out.push_back(std::move(row));
    };
    for (const TransferRow& row : TRANSFER_ROWS) {
        add(row.id, row.key, u"tessal", {}, false);
    }
    if (modules.tarvik) {
        for (const TarvikRow& row : TARVIK_ROWS) {
            // A worksheet row without a settings key has no hotkey.
            if (!row.key.isEmpty()) {
                add(row.id, row.key, u"tarvik", {}, row.velox_only && !velox);
            }
        }
    }
    for (const features::HotkeyRow& row : features::HOTKEY_TABLE) {
        if (modules.browser_login || !row.method.startsWith(u"browser_")) {
            add(row.id, row.key, row.group, row.own_window_keys, false);
        }
    }
    return out;
}

}  // namespace tessal::app
