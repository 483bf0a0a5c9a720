/*
 * Answers questions about the shipped settings table: what a key's default is, what an edition
 * leaves out or explains differently, and which hotkey groups are on. Key and section lookups go
 * through an index built on first use, which points into the table. Edition defaults put a short
 * list of overrides before the table. The hotkey group functions build on both: a group's state
 * comes from its switch, then from the edition's default, then from whether the user changed one
 * of its keys.
 */
#include "core/shipped_settings.h"

#include "core/config_snapshot.h"
#include "core/hotkey_grammar.h"
#include "core/numbers.h"
#include "core/site.h"

#include <QHash>

namespace tessal::core {

namespace {

QString text(std::u16string_view view) {
    return QString::fromUtf16(view.data(), static_cast<qsizetype>(view.size()));
}

// Lower case makes the lookup ignore case. The separator keeps the two parts apart: without it,
// "ab" with "c" and "a" with "bc" would give the same index key.
QString index_key(QStringView section, QStringView key) {
    return section.toString().toLower() + u'\x1f' + key.toString().toLower();
}

// Built once: the table is looked up for every key on every save.
struct Index {
    // Both maps hold pointers to the entries of DEFAULTS, not copies, so the table must outlive
    // the index.
    QHash<QString, const ShippedKey*> keys;
    QHash<QString, const ShippedSection*> sections;

    Index() {
        for (const ShippedSection& section : DEFAULTS) {
            const QString name = text(section.name);
            sections.insert(name.toLower(), &section);
            for (const ShippedKey& key : section.keys) {
                keys.insert(index_key(name, text(key.key)), &key);
            }
        }
    }
};

// A function-local static is built at the first call, once, even if several threads arrive
// together.
const Index& index() {
    static const Index value;
    return value;
}

// Flattens rows of one section and its keys into single pairs: a row of one section with three
// keys adds three entries.
QSet<SectionKey> pairs(std::initializer_list<std::pair<const char16_t*, std::initializer_list<const char16_t*>>> rows) {
    QSet<SectionKey> out;
    for (const auto& [section, keys] : rows) {
        for (const char16_t* key : keys) {
            out.insert({QString::fromUtf16(section), QString::fromUtf16(key)});
        }
    }
    return out;
}

// One row replaces the table's value for a key in one edition; a key without a row keeps the
// table's value.
struct Override {
    std::u16string_view section;
    std::u16string_view key;
    std::u16string_view value;
};

// The Secure edition is published to every user of the report service: it
// ships with the stricter privacy settings and without the local macro sets.
constexpr Override kHipaaDefaults[] = {
    {u"Privacy", u"ClipboardClearDelay", u"20"}, {u"Privacy", u"ClipboardPolicy", u"block"},
    {u"Privacy", u"AuditTrail", u"on"},          {u"Tessal", u"AutoSync", u"off"},
    {u"Tessal", u"EnableCoordinateFallback", u"off"}, {u"HotkeyGroups", u"Dictation", u"off"},
    {u"HotkeyGroups", u"Epic", u"off"},          {u"HotkeyGroups", u"Utilities", u"off"},
};

// Compares the group name exactly, case included. Null means the group has no switch, which the
// callers below treat as a group that cannot be turned off.
const HotkeyGroupSwitch* switch_of(QStringView group) {
    for (const HotkeyGroupSwitch& s : HOTKEY_GROUP_SWITCHES) {
        if (group == QStringView(s.group)) {
            return &s;
        }
    }
    return nullptr;
}

}  // namespace

// Null for an unknown section or key, so a caller that takes names from outside has to check. The
// pointer refers to the table's own entry.
const ShippedKey* shipped_key(QStringView section, QStringView key) {
    return index().keys.value(index_key(section, key), nullptr);
}

const ShippedSection* shipped_section(QStringView section) {
    return index().sections.value(section.toString().toLower(), nullptr);
}

// Sections an edition goes without entirely; single keys within the remaining sections are listed
// in skipped_keys. An empty set means nothing is left out.
QSet<QString> skipped_sections(Edition edition) {
    switch (edition) {
    case Edition::Personal:
        return {};
    case Edition::Portable:
        return {QStringLiteral("Gemini"), QStringLiteral("Update")};
    case Edition::Hipaa:
        return {QStringLiteral("XR"),     QStringLiteral("BMD"),    QStringLiteral("Batch"),
                QStringLiteral("Sites"),  QStringLiteral("Velox"),  QStringLiteral("Gemini"),
                QStringLiteral("QGenda"), QStringLiteral("Browsers"), QStringLiteral("Tarvik"),
                QStringLiteral("Credentials")};
    }
    return {};
}

// A section named here stays, short of the listed keys. For Portable the three rows make five
// pairs.
QSet<SectionKey> skipped_keys(Edition edition) {
    switch (edition) {
    case Edition::Personal:
        return {};
    case Edition::Portable:
        // Its prompts travel sealed inside the executable.
        return pairs({{u"XR", {u"PromptFile"}},
                      {u"BMD", {u"PromptFile"}},
                      {u"Tarvik", {u"PromptFile", u"XrPromptFile", u"BmdPromptFile"}}});
    case Edition::Hipaa:
        return pairs({{u"Hotkeys",
                       {u"Capture", u"Send", u"Repaste", u"Case", u"Grab", u"Batch", u"Mode", u"SitePassword",
                        u"BrowserChrome", u"BrowserBrave", u"BrowserEdge", u"SiteToggle"}},
                      {u"Tessal",
                       {u"AutoSync", u"AutoSyncOnOpen", u"AutoSyncOpenDelay", u"AutoSyncStopDelay",
                        u"AutoSyncMinInterval", u"AutoSyncIdleWait", u"AutoSyncOnDictationPause",
                        u"EnableCoordinateFallback", u"CopyButtonFraction"}},
                      {u"General", {u"LegacyImportDone"}},
                      {u"Update", {u"ManifestUrl"}}});
    }
    return {};
}

// Comment lines keyed by the section and key they belong to, one list entry per line. An edition
// without an entry for a key gets nothing from here, so Personal returns an empty map.
QMap<SectionKey, QStringList> edition_comments(Edition edition) {
    QMap<SectionKey, QStringList> out;
    // Converted from UTF-16 so that it can fill the %1 in the update comment below.
    const QString site = QString::fromUtf16(SITE_HOST);
    switch (edition) {
    case Edition::Personal:
        break;
    case Edition::Portable:
        out.insert({QStringLiteral("Browsers"), QStringLiteral("WorkUrls")},
                   {QStringLiteral("The browser login keys of [Hotkeys]."),
                    QStringLiteral("The tabs ship blank: put your own links here, comma separated.")});
        out.insert({QStringLiteral("QGenda"), QStringLiteral("Url")},
                   {QStringLiteral("Your own QGenda login page and, below it, your login e-mail (it ships"),
                    QStringLiteral("blank). The password goes in [Credentials].")});
        break;
    case Edition::Hipaa:
        out.insert({QStringLiteral("PACS"), QStringLiteral("Type")},
                   {QStringLiteral("Which PACS the dictation keys send their keys to:"),
                    QStringLiteral("Auto: detected from the running programs;"),
                    QStringLiteral("Velox, Sectra, Impax or IntelliSpace: that PACS, always;"),
                    QStringLiteral("Other: the program named by OtherProcess and OtherTitles."),
                    QStringLiteral("The PACS is only ever a keystroke target: nothing is read from it.")});
        out.insert({QStringLiteral("Tessal"), QStringLiteral("SyncServer")},
                   {QStringLiteral("The state feed lets the Tessal AI page follow the open report. It listens"),
                    QStringLiteral("on 127.0.0.1 only, at http://127.0.0.1:<SyncPort>/state, and carries an"),
                    QStringLiteral("opaque study token, never the accession number.")});
        out.insert({QStringLiteral("Update"), QStringLiteral("AutoUpdate")},
                   {QStringLiteral("Checks %1 for signed updates a few minutes after start and every").arg(site),
                    QStringLiteral("6 hours, downloads them in the background and offers 'Restart to update'."),
                    QStringLiteral("Nothing is sent but the request itself, and only the installed copy checks.")});
        break;
    }
    return out;
}

// Overrides come first, the table second. [Privacy] ClipboardClearDelay is "20" for Hipaa,
// whatever the table holds, while the other editions get the table's value. A key the table lacks
// gives a blank, which looks the same as a key shipped blank.
QString edition_default(QStringView section, QStringView key, Edition edition) {
    if (edition == Edition::Hipaa) {
        for (const Override& o : kHipaaDefaults) {
            if (section.compare(QStringView(o.section), Qt::CaseInsensitive) == 0 &&
                key.compare(QStringView(o.key), Qt::CaseInsensitive) == 0) {
                return text(o.value);
            }
        }
    }
    const ShippedKey* k = shipped_key(section, key);
    return k == nullptr ? QString() : text(k->value);
}

// Lists the keys in table order. A group without a switch gives an empty list, even if table rows
// carry its name. The table must have a Hotkeys section, because the pointer is used without a
// check.
QStringList hotkey_group_keys(QStringView group) {
    QStringList keys;
    if (switch_of(group) == nullptr) {
        return keys;
    }
    for (const ShippedKey& k : shipped_section(u"Hotkeys")->keys) {
        if (group == QStringView(k.group)) {
            keys.append(text(k.key));
        }
    }
    return keys;
}

// The key must be spelled as in the table. Blank covers two cases: the key is not in the table, or
// its group has no switch.
QString hotkey_group_of(QStringView key) {
    for (const ShippedKey& k : shipped_section(u"Hotkeys")->keys) {
        if (key == QStringView(k.key)) {
            return switch_of(k.group) != nullptr ? text(k.group) : QString();
        }
    }
    return {};
}

// True as soon as one key of the group is set to a chord other than the shipped one. Keys that the
// settings do not have are passed over.
bool hotkey_group_customized(const ConfigSnapshot& settings, QStringView group) {
    for (const QString& key : hotkey_group_keys(group)) {
        if (!settings.has(u"Hotkeys", key)) {
            continue;
        }
        // The key was just taken from the Hotkeys section of the table, so this lookup finds its
        // entry.
        const QString shipped = text(shipped_key(u"Hotkeys", key)->value);
        // Both sides go through human_hotkey, so chords are compared in the form it gives them and
        // not as raw text.
        if (human_hotkey(settings.get(u"Hotkeys", key)) != human_hotkey(shipped)) {
            return true;
        }
    }
    return false;
}

// The order of the tests decides. A readable switch wins both ways, so "off" holds even over
// customized keys. Without one, a default of on is enough. Only when the default is off as well do
// the keys count: under Hipaa, Dictation is off by default, yet one changed Dictation key turns
// the group on.
bool hotkey_group_enabled(const ConfigSnapshot& settings, QStringView group, Edition edition) {
    const HotkeyGroupSwitch* s = switch_of(group);
    if (s == nullptr) {
        return true;
    }
    const QStringView key(s->switch_key);
    if (const std::optional<bool> on = switch_word(settings.get(u"HotkeyGroups", key))) {
        return *on;
    }
    // A blank or unreadable default counts as off and falls through to the check for customized
    // keys.
    if (switch_word(edition_default(u"HotkeyGroups", key, edition)).value_or(false)) {
        return true;
    }
    return hotkey_group_customized(settings, group);
}

// Groups in the order of the switch table. One that feature_enabled rules out for the edition is
// not listed, so the result names groups that are available but switched off.
QStringList hotkey_groups_off(const ConfigSnapshot& settings, Edition edition) {
    QStringList off;
    for (const HotkeyGroupSwitch& s : HOTKEY_GROUP_SWITCHES) {
        const QString group = text(s.group);
        if (feature_enabled(group, edition) && !hotkey_group_enabled(settings, group, edition)) {
            off.append(group);
        }
    }
    return off;
}

}  // namespace tessal::core
