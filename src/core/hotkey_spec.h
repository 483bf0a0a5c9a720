#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace tessal::core {

class ConfigSnapshot;

// A chord as the hotkey service registers it.
struct ParsedSpec {
    int mods = 0;  // MOD_ALT, MOD_CTRL, MOD_SHIFT, MOD_WIN
    int vk = 0;
    friend bool operator==(const ParsedSpec&, const ParsedSpec&) = default;
};

// The chords Tessal AI keeps for its own shortcuts, with the message shown
// when a hotkey tries to take one.
struct ReservedChord {
    const char16_t* chord;
    const char16_t* message;
};
inline constexpr std::array<ReservedChord, 5> RESERVED_CHORDS = {{
    {u"F3", u"F3 is used by Tessal AI to run all tasks. Choose a different hotkey."},
    {u"Ctrl+Alt+F2", u"Ctrl+Alt+F2 is used by Tessal AI to record the signed report for training. Choose a different hotkey."},
    {u"Ctrl+Alt+F3", u"Ctrl+Alt+F3 is used by Tessal AI to run all tasks with Generate Template off. Choose a different hotkey."},
    {u"Ctrl+Alt+Backtick", u"Ctrl+Alt+Backtick is used by Tessal AI for report routing. Choose a different hotkey."},
    {u"Ctrl+Alt+Shift+F3", u"Ctrl+Alt+Shift+F3 is used by Tessal AI to run with Generate Template on. Choose a different hotkey."},
}};

inline constexpr char16_t AMPERSAND_MESSAGE[] = u"Prefix hotkeys that use '&' are not supported in this settings window.";

// The settings grammar first; then a second chance for the forms it rejects
// (a raw vk code such as vk7B, the word "windows", a spec wrapped in braces).
// The one grammar of hotkeys: what the service registers, what the settings
// page accepts and what the input layer sends.
std::optional<ParsedSpec> parse_spec(QStringView spec);

// "Ctrl+Alt+Shift+Win+Key" with only the modifiers present; nothing when unparseable.
std::optional<QString> normalize_spec(QStringView spec);

// Checks a whole form of (setting name, spec) pairs in form order: one error
// line per failing entry, empty when all is well. A blank spec is accepted.
// The chords the Hub sends for itself are read from settings ([Tessal]
// CopyChord, PasteChord, [Dictation] SelectAllChord), so a form passes the
// settings with its own unsaved values laid over.
QStringList validate_hotkeys(const std::vector<std::pair<QString, QString>>& form, const ConfigSnapshot& settings);

// The [Hotkeys] keys whose chord no binding may take, in key order, each with
// the reason shown to the user: what validate_hotkeys refuses, judged against
// the chords this program sends for itself ([Tessal] CopyChord, PasteChord,
// [Dictation] SelectAllChord as the settings hold them). Such a key is never
// registered, wherever the chord came from (the file, the legacy import).
// Each key is judged with its chord in force (the file's, else the shipped
// one); keys the edition leaves out and groups switched off are not judged,
// as they are not registered. A reason has no final full stop: callers show
// it in brackets.
std::vector<std::pair<QString, QString>> refused_hotkeys(const ConfigSnapshot& settings);

}  // namespace tessal::core
