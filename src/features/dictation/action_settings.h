#pragma once

// What every group of the dictation keys shares: the log component, the
// settings reads with the keys' own fallbacks, and the failure text.

#include "core/config.h"
#include "powerscribe/editor_target.h"  // split_list

#include <QString>
#include <QStringList>

#include <exception>

namespace tessal::features::actions {

inline const QString kComponent = QStringLiteral("dictation");
inline constexpr int kTipMs = 1600;
// How long a held modifier may take to come up before a key is refused.
inline constexpr double kModifierWaitS = 1.0;

inline QString error_text(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// The file's value, else the shipped default; blank when neither holds one or
// the read fails, so the caller's fallback applies.
inline QString setting(const core::Config& cfg, QStringView section, QStringView key) {
    try {
        return cfg.value(section, key).trimmed();
    } catch (const std::exception&) {
        return {};
    }
}

inline QString text_or(const core::Config& cfg, QStringView section, QStringView key, const QString& fallback) {
    const QString value = setting(cfg, section, key);
    return value.isEmpty() ? fallback : value;
}

inline QStringList list_or(const core::Config& cfg, QStringView section, QStringView key, const QString& fallback,
                           bool lower) {
    return ps::split_list(text_or(cfg, section, key, fallback), lower);
}

}  // namespace tessal::features::actions
