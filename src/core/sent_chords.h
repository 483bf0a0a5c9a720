#pragma once

#include "core/hotkey_spec.h"  // ParsedSpec

#include <QStringView>

#include <vector>

namespace tessal::core {

class ConfigSnapshot;

// The chords a function may inject, '|' between them: a chord as the hotkey
// grammar writes it ("F12", "Ctrl+K", "CapsLock"), or the setting that holds
// one ("[PACS] SectraNextCaseKeys").
using SentColumn = QStringView;

// The column under the current settings. A blank or unreadable setting adds
// nothing: nothing is sent for it.
std::vector<ParsedSpec> sent_chords(SentColumn column, const ConfigSnapshot& settings);

// A registered chord takes a sent one when the key is the same and its
// modifiers include the sent ones: a modifier the user still holds joins the
// injection (F12 sent while Ctrl is down arrives as Ctrl+F12).
bool takes(const ParsedSpec& bound, const ParsedSpec& sent);

}  // namespace tessal::core
