#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tessal::core {

// Modifier bits, the values of the Windows hotkey registration.
inline constexpr int MOD_ALT = 1;
inline constexpr int MOD_CTRL = 2;
inline constexpr int MOD_SHIFT = 4;
inline constexpr int MOD_WIN = 8;

// One parsed chord: modifier bits, the Windows virtual-key code of its one
// non-modifier key, and the canonical text ("Win+Ctrl+Alt+Shift+Key" order).
struct HotkeySpec {
    int mods = 0;
    int vk = 0;
    QString text;

    friend bool operator==(const HotkeySpec&, const HotkeySpec&) = default;
};

// Reads "Ctrl+Alt+K" (any case, modifiers before or after the key, blanks
// ignored) or the AutoHotkey form ("^!k", "#Backtick", "$^z", "^+{F12}").
// Nothing for blank text, an unknown word, two keys, no key or an empty part.
std::optional<HotkeySpec> parse_hotkey(QStringView text);

// The canonical text of a chord parse_hotkey reads; any other text trimmed
// (blank stays blank: a blank hotkey switches its function off).
QString human_hotkey(QStringView text);

}  // namespace tessal::core
