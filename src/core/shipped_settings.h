#pragma once

#include "core/edition.h"
#include "core/setting_rules.h"

#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tessal::core {

class ConfigSnapshot;

// One key of the shipped settings table: its default as text (numbers, switches
// and lists included), the comment lines that stand above it in the template
// ('\n'-separated, without the "; "), for [Hotkeys] its hotkey group, and how
// its value is read (as text unless the row says otherwise).
struct ShippedKey {
    std::u16string_view key;
    std::u16string_view value;
    std::u16string_view comment;
    std::u16string_view group;
    SettingRule rule{};
};

struct ShippedSection {
    std::u16string_view name;
    std::span<const ShippedKey> keys;
};

// The schema of the settings file: every section and key the program knows, in
// file order, with its shipped default. The template, the settings page and
// the fall-backs of Config all read it.
extern const std::span<const ShippedSection> DEFAULTS;

using SectionKey = QPair<QString, QString>;

// The table entry, section and key matched without regard to case; null when
// the table lacks it.
const ShippedKey* shipped_key(QStringView section, QStringView key);
// The section as the table names it; null when the table lacks it.
const ShippedSection* shipped_section(QStringView section);

// What an edition leaves out of its template and settings page, and the comment
// lines it puts in place of a key's generic ones. Empty for personal.
QSet<QString> skipped_sections(Edition edition = current_edition());
QSet<SectionKey> skipped_keys(Edition edition = current_edition());
QMap<SectionKey, QStringList> edition_comments(Edition edition = current_edition());

// The shipped default in the edition: the Secure edition's override where one
// exists, else the table's value, else blank. Section and key in any case.
QString edition_default(QStringView section, QStringView key, Edition edition = current_edition());

// Secret settings, as lower-case (section, key) pairs: the engine's two API
// keys and every key [Credentials] ships. Config::is_secret adds the rest of
// [Credentials].
extern const std::span<const std::pair<std::u16string_view, std::u16string_view>> SECRET_KEYS;

// The switchable hotkey groups, in switch order: group id and its switch in
// [HotkeyGroups].
struct HotkeyGroupSwitch {
    std::u16string_view group;
    std::u16string_view switch_key;
};
extern const std::span<const HotkeyGroupSwitch> HOTKEY_GROUP_SWITCHES;

// The [Hotkeys] keys of a switchable group, in table order; empty for any other.
QStringList hotkey_group_keys(QStringView group);
// "dictation", "epic", "utility" or blank: the switchable group of a [Hotkeys]
// key written exactly as in the table.
QString hotkey_group_of(QStringView key);

// True when the file holds some key of the group (even blank) whose chord
// differs from the shipped one once both are canonical.
bool hotkey_group_customized(const ConfigSnapshot& settings, QStringView group);
// A group without a switch is always on; a switch word in the file decides;
// otherwise the edition's default for the switch, and failing that the group
// is on only when its keys were customised.
bool hotkey_group_enabled(const ConfigSnapshot& settings, QStringView group, Edition edition = current_edition());
// The switchable groups the edition ships but that are off now, in switch order.
QStringList hotkey_groups_off(const ConfigSnapshot& settings, Edition edition = current_edition());

}  // namespace tessal::core
