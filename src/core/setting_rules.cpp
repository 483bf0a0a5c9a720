/*
 * Reads one written setting under the rule its key has in the shipped table. The rule is looked up
 * first; text returns at once, a blank is settled next, and what remains is checked by kind. A
 * result carries either the value in its normal form or, in needed, the words that say what was
 * expected.
 */
#include "core/setting_rules.h"

#include "core/hotkey_spec.h"
#include "core/numbers.h"
#include "core/shipped_settings.h"

#include <QStringList>

#include <cmath>

namespace tessal::core {

namespace {

QString text(std::u16string_view view) {
    return QString::fromUtf16(view.data(), static_cast<qsizetype>(view.size()));
}

// A bound or a read number as a person writes it: 17870, 0.75, 1e+20.
QString number_text(double n) {
    // Whole values below 1e15 fit a qint64 exactly, so they print as plain digits; larger ones and
    // fractions go through float_text.
    if (n == std::trunc(n) && std::fabs(n) < 1e15) {
        return QString::number(static_cast<qint64>(n));
    }
    return float_text(n);
}

// A whole rule from 1 to 60 with the unit "seconds" gives "a whole number of seconds from 1 to
// 60"; without a unit the "of" goes too.
QString range_needed(const SettingRule& rule) {
    const QString unit = rule.unit.empty() ? QString() : QStringLiteral(" of ") + text(rule.unit);
    return QStringLiteral("a %1number%2 from %3 to %4")
        .arg(rule.kind == SettingRule::Kind::whole ? QStringLiteral("whole ") : QString(), unit,
             number_text(rule.low), number_text(rule.high));
}

std::optional<double> number_of(const SettingRule& rule, QStringView written) {
    if (rule.kind == SettingRule::Kind::whole) {
        // Read as a whole number, never truncated: 8080.5 is no port.
        const std::optional<std::int64_t> n = parse_int(written);
        return n ? std::optional<double>(static_cast<double>(*n)) : std::nullopt;
    }
    // Infinity and NaN are refused here, before the range is compared.
    return parse_float(written, NonFinite::Refuse);
}

}  // namespace

const SettingRule& setting_rule(QStringView section, QStringView key) {
    // Static, because the function returns a reference that must outlive the call.
    static constexpr SettingRule plain{};
    const ShippedKey* shipped = shipped_key(section, key);
    return shipped != nullptr ? shipped->rule : plain;
}

SettingRead read_setting(QStringView section, QStringView key, QStringView written) {
    const SettingRule& rule = setting_rule(section, key);
    const QStringView trimmed = written.trimmed();
    if (rule.kind == SettingRule::Kind::text) {
        return {trimmed.toString(), {}};
    }
    if (trimmed.isEmpty()) {
        // An empty result has a blank needed as well, so it counts as read and not as refused.
        if (rule.kind == SettingRule::Kind::chord || rule.blank_is_none) {
            return {};
        }
        const QString shipped = edition_default(section, key);
        // The shipped default is itself read under the rule, so a caller gets
        // it in the same form as a written value.
        return shipped.trimmed().isEmpty() ? SettingRead{} : read_setting(section, key, shipped);
    }
    switch (rule.kind) {
    case SettingRule::Kind::text:
        break;
    case SettingRule::Kind::words:
        if (const std::optional<bool> on = switch_word(trimmed)) {
            return {*on ? QStringLiteral("on") : QStringLiteral("off"), {}};
        }
        return {{}, QStringLiteral("on or off")};
    case SettingRule::Kind::choice: {
        const QStringList choices = text(rule.choices).split(u'|');
        for (const QString& c : choices) {
            if (trimmed.compare(c, Qt::CaseInsensitive) == 0) {
                // Returns the spelling of the list, so "BLOCK" is read as "block" and callers can
                // compare exactly.
                return {c, {}};
            }
        }
        return {{}, QStringLiteral("one of ") + choices.join(QStringLiteral(", "))};
    }
    case SettingRule::Kind::whole:
    case SettingRule::Kind::decimal: {
        const std::optional<double> n = number_of(rule, trimmed);
        // Both ends belong to the range. The value is written anew from the number, not copied
        // from the text.
        if (n && *n >= rule.low && *n <= rule.high) {
            return {number_text(*n), {}};
        }
        return {{}, range_needed(rule)};
    }
    case SettingRule::Kind::chord:
        if (parse_spec(trimmed)) {
            return {trimmed.toString(), {}};
        }
        return {{}, QStringLiteral("a key chord such as Ctrl+C")};
    }
    return {trimmed.toString(), {}};
}

}  // namespace tessal::core
