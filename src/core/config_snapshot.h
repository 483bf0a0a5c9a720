#pragma once

#include "core/ini_text.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tessal::core {

// One immutable view of the settings file: sections in file order, each an
// ordered map of lower-case keys to text, secrets already in clear. Config
// swaps a new one in on load and set; a reader holding one never sees a
// mixture of two files. Safe to share between threads.
class ConfigSnapshot {
public:
    struct Entry {
        QString key;    // lower case
        QString value;  // as callers see it (a secret in clear)
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
        // Lower-case keys whose [DEFAULT] value this section does not inherit:
        // the key's rule refused it here, or refused the section's own value.
        std::vector<QString> refused_defaults = {};
        // The protected text the file held for a secret, by lower-case key,
        // kept while its value is unchanged: written back as it was, and the
        // only copy of a secret this Windows user cannot open (which reads as
        // blank). Apart from the entries, as few keys are secrets.
        std::vector<std::pair<QString, QString>> stored = {};

        // The protected text of the key; empty when none is kept.
        QString stored_of(QStringView key) const;
    };

    ConfigSnapshot() = default;
    ConfigSnapshot(std::vector<Section> sections, std::optional<Section> defaults);

    // The section exists (exact name, else any case) and holds the key, even blank.
    bool has(QStringView section, QStringView key) const;
    // The stripped value; the fallback when the section or key is missing. A
    // blank stays blank, except [Gemini] ApiKey and Model, which then give the
    // edition's shipped default (or the fallback when that is blank too).
    QString get(QStringView section, QStringView key, const QString& fallback = {}) const;
    // Comma-separated, items stripped, empty ones dropped. A missing key splits
    // the fallback text; a present blank gives an empty list.
    QStringList get_list(QStringView section, QStringView key, const QString& fallback = {}) const;

    // A switch, a number or a choice as its rule reads it (setting_rules.h):
    // the value the load kept, else (blank, missing, or refused in a snapshot
    // that was never loaded) the running edition's default.
    bool on(QStringView section, QStringView key) const;
    double number(QStringView section, QStringView key) const;
    QString word(QStringView section, QStringView key) const;

    // The running edition's shipped default.
    static QString shipped_default(QStringView section, QStringView key);
    // get() falling back to the shipped default: the read every subsystem uses.
    QString value(QStringView section, QStringView key) const;
    // The [Hotkeys] value when the file holds the key (blank: that function is
    // off), else the shipped chord.
    QString hotkey(QStringView key) const;
    bool hotkey_group_enabled(QStringView group) const;

    // Section names in file order (the DEFAULT section is not one of them).
    QStringList sections() const;
    // (lower-case key, value) pairs of the section found as has() finds it,
    // DEFAULT keys included; empty when absent.
    std::vector<std::pair<QString, QString>> items(QStringView section) const;

    // Every key of [Credentials], and [Gemini] ApiKey and FallbackApiKey.
    static bool is_secret(QStringView section, QStringView key);

    const std::vector<Section>& raw_sections() const { return sections_; }
    const std::optional<Section>& raw_defaults() const { return defaults_; }
    // A copy with the value stored: in the section found as has() finds it,
    // else in a new one named as given.
    ConfigSnapshot with_value(const QString& section, const QString& key, const QString& value) const;

private:
    const Section* find_section(QStringView name) const;
    const Entry* find_entry(QStringView section, QStringView key) const;

    std::vector<Section> sections_;
    std::optional<Section> defaults_;
    IniSectionIndex index_;  // sections_ by name
};

}  // namespace tessal::core
