/*
 * Answers reads of one settings view and builds changed copies of it. A key lookup goes through
 * find_entry, which tries the section and then DEFAULT; get adds trimming and the fallback, value
 * passes the edition's default as that fallback, and word, on and number read the result through
 * the key's rule. Keys are compared after fold_ini_case, so entries must hold folded keys. A built
 * view is not changed by any method: with_value edits a copy, so readers need no lock.
 */
#include "core/config_snapshot.h"

#include "core/ini_text.h"
#include "core/numbers.h"
#include "core/setting_rules.h"
#include "core/shipped_settings.h"

#include <algorithm>
#include <cmath>

namespace tessal::core {

namespace {

// For these two keys a blank counts as not set. Elsewhere a present blank is a choice of its own
// and get returns it as it is.
bool blank_means_shipped(QStringView section, QStringView key) {
    return section.compare(u"Gemini", Qt::CaseInsensitive) == 0 &&
           (key.compare(u"ApiKey", Qt::CaseInsensitive) == 0 || key.compare(u"Model", Qt::CaseInsensitive) == 0);
}

// The text "a, ,b," gives a and b; a blank text gives an empty list, not a list of one empty item.
QStringList split_list(const QString& text) {
    QStringList items;
    for (const QString& part : text.split(u',')) {
        const QString item = part.trimmed();
        if (!item.isEmpty()) {
            items.append(item);
        }
    }
    return items;
}

}  // namespace

// Compares exactly, so the caller passes a key already folded to lower case.
QString ConfigSnapshot::Section::stored_of(QStringView key) const {
    for (const auto& [k, text] : stored) {
        if (k == key) {
            return text;
        }
    }
    return {};
}

ConfigSnapshot::ConfigSnapshot(std::vector<Section> sections, std::optional<Section> defaults)
    : sections_(std::move(sections)), defaults_(std::move(defaults)) {
    // The index holds positions, not pointers, so it stays right when a snapshot is copied.
    // Sections may be appended but not removed or reordered without rebuilding it.
    index_.reserve(static_cast<qsizetype>(sections_.size()));
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        index_.add(sections_[i].name, static_cast<qsizetype>(i));
    }
}

const ConfigSnapshot::Section* ConfigSnapshot::find_section(QStringView name) const {
    const qsizetype found = index_.find(name);
    return found < 0 ? nullptr : &sections_[static_cast<std::size_t>(found)];
}

const ConfigSnapshot::Entry* ConfigSnapshot::find_entry(QStringView section, QStringView key) const {
    const QString lower = fold_ini_case(key);
    const auto in = [&lower](const Section& s) -> const Entry* {
        for (const Entry& e : s.entries) {
            if (e.key == lower) {
                return &e;
            }
        }
        return nullptr;
    };
    // Only this exact spelling means the inherited section; another case, such as "default", is
    // looked up as an ordinary section.
    if (section == u"DEFAULT") {
        return defaults_ ? in(*defaults_) : nullptr;
    }
    // A missing section ends the search: DEFAULT is inherited only by sections that exist.
    const Section* s = find_section(section);
    if (s == nullptr) {
        return nullptr;
    }
    if (const Entry* e = in(*s)) {
        return e;
    }
    // Tested after the section's own entries, so a value set later is found although the key is
    // still in this list.
    if (std::find(s->refused_defaults.begin(), s->refused_defaults.end(), lower) != s->refused_defaults.end()) {
        return nullptr;
    }
    return defaults_ ? in(*defaults_) : nullptr;
}

bool ConfigSnapshot::has(QStringView section, QStringView key) const {
    return find_entry(section, key) != nullptr;
}

QString ConfigSnapshot::get(QStringView section, QStringView key, const QString& fallback) const {
    const Entry* e = find_entry(section, key);
    if (e == nullptr) {
        return fallback;
    }
    const QString value = e->value.trimmed();
    // A blank here yields the shipped default, then the caller's fallback; the fallback is
    // otherwise used only when the key is missing.
    if (value.isEmpty() && blank_means_shipped(section, key)) {
        const QString shipped = shipped_default(section, key);
        return shipped.isEmpty() ? fallback : shipped;
    }
    return value;
}

// Reads the entry directly rather than through get, so a present blank gives an empty list and not
// the fallback's items.
QStringList ConfigSnapshot::get_list(QStringView section, QStringView key, const QString& fallback) const {
    const Entry* e = find_entry(section, key);
    return split_list(e == nullptr ? fallback : e->value);
}

QString ConfigSnapshot::word(QStringView section, QStringView key) const {
    // Missing: the shipped default; present blank: as the rule reads a blank.
    const SettingRead read = read_setting(section, key, value(section, key));
    return read.ok() ? read.value : read_setting(section, key, QString()).value;
}

bool ConfigSnapshot::on(QStringView section, QStringView key) const {
    return is_true_word(word(section, key));
}

double ConfigSnapshot::number(QStringView section, QStringView key) const {
    // Infinities, NaN and words that are no number end as 0.0, so callers get a finite value.
    return parse_float(word(section, key), NonFinite::Refuse).value_or(0.0);
}

QString ConfigSnapshot::shipped_default(QStringView section, QStringView key) {
    return edition_default(section, key);
}

QString ConfigSnapshot::value(QStringView section, QStringView key) const {
    return get(section, key, shipped_default(section, key));
}

QString ConfigSnapshot::hotkey(QStringView key) const {
    return value(u"Hotkeys", key);
}

bool ConfigSnapshot::hotkey_group_enabled(QStringView group) const {
    // The core:: prefix is needed: inside the class the bare name finds this member first and
    // hides the free function.
    return core::hotkey_group_enabled(*this, group);
}

QStringList ConfigSnapshot::sections() const {
    QStringList names;
    for (const Section& s : sections_) {
        names.append(s.name);
    }
    return names;
}

// Merges DEFAULT with the section's own keys. With a=1, b=2 in DEFAULT and b=3, c=4 in the
// section, the result is a=1, b=3, c=4: an overridden key keeps its DEFAULT place.
std::vector<std::pair<QString, QString>> ConfigSnapshot::items(QStringView section) const {
    std::vector<std::pair<QString, QString>> out;
    const Section* s = section == u"DEFAULT" ? (defaults_ ? &*defaults_ : nullptr) : find_section(section);
    if (s == nullptr) {
        return out;
    }
    if (defaults_ && s != &*defaults_) {
        for (const Entry& e : defaults_->entries) {
            // The same exclusion as in find_entry, so a listing and a single lookup agree.
            if (std::find(s->refused_defaults.begin(), s->refused_defaults.end(), e.key) == s->refused_defaults.end()) {
                out.emplace_back(e.key, e.value);
            }
        }
    }
    for (const Entry& e : s->entries) {
        auto it = std::find_if(out.begin(), out.end(), [&e](const auto& item) { return item.first == e.key; });
        if (it != out.end()) {
            it->second = e.value;
        } else {
            out.emplace_back(e.key, e.value);
        }
    }
    return out;
}

bool ConfigSnapshot::is_secret(QStringView section, QStringView key) {
    // Folded once: a save asks this of every section of the file.
    static const std::vector<std::pair<QString, QString>> folded_secrets = [] {
        std::vector<std::pair<QString, QString>> out;
        for (const auto& [s, k] : SECRET_KEYS) {
            out.emplace_back(fold_ini_case(QStringView(s)), fold_ini_case(QStringView(k)));
        }
        return out;
    }();
    const QString folded_section = fold_ini_case(section);
    // Decided by the section alone, so it holds even for an empty key; the other secrets need both
    // names to match.
    if (folded_section == u"credentials") {
        return true;
    }
    if (key.isEmpty()) {
        return false;
    }
    const QString folded_key = fold_ini_case(key);
    return std::any_of(folded_secrets.begin(), folded_secrets.end(), [&](const auto& secret) {
        return secret.first == folded_section && secret.second == folded_key;
    });
}

ConfigSnapshot ConfigSnapshot::with_value(const QString& section, const QString& key, const QString& value) const {
    ConfigSnapshot copy = *this;
    const QString lower = fold_ini_case(key);
    Section* target = nullptr;
    if (section == u"DEFAULT") {
        if (!copy.defaults_) {
            copy.defaults_ = Section{section, {}};
        }
        target = &*copy.defaults_;
    } else if (const Section* found = find_section(section)) {
        // found points into this snapshot's vector, so its offset from the start is used to pick
        // the same section in the copy. Writing through found itself would reach the shared view.
        target = &copy.sections_[static_cast<std::size_t>(found - sections_.data())];
    } else {
        target = &copy.sections_.emplace_back(Section{section, {}});
        // Added after the append: with three sections before, the size is now 4 and the new
        // position 3. Without this entry the section could not be found, and the next set would
        // append a second one.
        copy.index_.add(section, static_cast<qsizetype>(copy.sections_.size()) - 1);
    }
    for (Entry& e : target->entries) {
        if (e.key == lower) {
            // Setting the value it already has keeps its protected form, so a
            // secret this user cannot open survives a save of the settings page.
            if (e.value != value) {
                // The kept protected text belongs to the old value, so it is dropped together with
                // it.
                e.value = value;
                std::erase_if(target->stored, [&lower](const auto& kept) { return kept.first == lower; });
            }
            return copy;
        }
    }
    target->entries.push_back(Entry{lower, value});
    return copy;
}

}  // namespace tessal::core
