#pragma once

#include <QString>
#include <QStringView>

#include <string_view>

namespace tessal::core {

// How the program reads one key of TessalHub.ini. It is a column of the
// shipped settings table (ShippedKey::rule), so a key cannot ship without it.
// Switches, choices and numbers read a blank as the edition's default; only a
// written value is refused. Text and chords keep a blank as blank, since
// there it means "none" (no select-all chord, no next-case chord).
struct SettingRule {
    enum class Kind { text, words, choice, whole, decimal, chord };
    Kind kind = Kind::text;         // text: read as written, never refused here
    double low = 0;                 // whole, decimal: both ends included
    double high = 0;
    std::u16string_view choices{};  // choice: "block|strict|warn", any case
    std::u16string_view unit{};     // whole, decimal: "seconds", named in the refusal
    bool blank_is_none = false;     // choice: a blank means "none" (never answer), not the default
};

inline constexpr SettingRule ON_OFF{SettingRule::Kind::words};
inline constexpr SettingRule CHORD{SettingRule::Kind::chord};
constexpr SettingRule whole(double low, double high, std::u16string_view unit = {}) {
    return {SettingRule::Kind::whole, low, high, {}, unit};
}
constexpr SettingRule decimal(double low, double high, std::u16string_view unit = {}) {
    return {SettingRule::Kind::decimal, low, high, {}, unit};
}
constexpr SettingRule choice(std::u16string_view choices) {
    return {SettingRule::Kind::choice, 0, 0, choices, {}};
}
constexpr SettingRule choice_or_blank(std::u16string_view choices) {
    return {SettingRule::Kind::choice, 0, 0, choices, {}, true};
}

// One written text under its key's rule.
struct SettingRead {
    QString value;    // "on"/"off", the choice as listed, the number, the chord as written;
                      // a blank switch, choice or number: the edition's default
    QString needed;   // "on or off", "one of block, strict, warn", "a whole number from 1 to
                      // 65535"; blank when read
    QString refusal() const { return needed.isEmpty() ? QString() : QStringLiteral("must be ") + needed; }
    bool ok() const { return needed.isEmpty(); }
};

// The rule of a key (section and key in any case); text for a key the table lacks.
const SettingRule& setting_rule(QStringView section, QStringView key);

// The one question. Config::load, reload and set drop what it refuses, so the
// default runs and the refusal is kept by key for the toast and --check; the
// Settings page shows the refusal beside the field and stores nothing.
SettingRead read_setting(QStringView section, QStringView key, QStringView text);

}  // namespace tessal::core
