/*
 * Decides which chord a hotkey text means and whether a setting may use it. parse_spec asks the
 * settings grammar first and the local grammar second, and both reduce the text to modifier bits
 * and a key code, so later checks compare numbers, not spellings. judge runs the entries of a form
 * through these checks in order and keeps the first objection to each. validate_hotkeys feeds it
 * the form it is given, while refused_hotkeys builds one from the settings in force; they differ
 * only in the entries and in the wording they return. The lookup tables are built on first use and
 * stay constant.
 */
#include "core/hotkey_spec.h"

#include "core/config_snapshot.h"
#include "core/hotkey_grammar.h"
#include "core/shipped_settings.h"

#include <QHash>
#include <QMap>

#include <algorithm>

namespace tessal::core {

namespace {

// Several names may share a code (enter and return are both 13), but each code has one display
// name.
struct LocalTables {
    QHash<QString, int> codes;     // lower-case name -> code
    QHash<int, QString> displays;  // code -> display name
};

// The first name of each code in table order is its display name, written the
// way the settings page shows it (Pageup, NumpadMult, F12).
QString display_of(const QString& name) {
    // toInt gives 0 for anything that is not a number, so "f12" becomes "F12" while a word that
    // merely starts with f would go on to the rules below.
    if (name.size() == 1 || (name.size() >= 2 && name[0] == u'f' && name.mid(1).toInt() > 0)) {
        return name.toUpper();
    }
    if (name.startsWith(QStringLiteral("numpad"))) {
        QString rest = name.mid(6);
        if (!rest.isEmpty()) {
            rest[0] = rest[0].toUpper();
        }
        return QStringLiteral("Numpad") + rest;
    }
    QString out = name;
    // Writes to the first letter, so the name must not be empty.
    out[0] = out[0].toUpper();
    return out;
}

const LocalTables& local_tables() {
    static const LocalTables t = [] {
        LocalTables t;
        // Order matters where names share a code: the first one supplies the display name, so
        // "escape" has to stay ahead of "esc".
        std::vector<std::pair<QString, int>> rows = {
            {"backtick", 192}, {"space", 32}, {"tab", 9}, {"enter", 13}, {"return", 13}, {"escape", 27},
            {"esc", 27}, {"insert", 45}, {"ins", 45}, {"delete", 46}, {"del", 46}, {"home", 36},
            {"end", 35}, {"pageup", 33}, {"pgup", 33}, {"pagedown", 34}, {"pgdn", 34}, {"pause", 19},
            {"backspace", 8}, {"bs", 8}, {"capslock", 20}, {"numlock", 144}, {"scrolllock", 145},
            {"printscreen", 44}, {"up", 38}, {"down", 40}, {"left", 37}, {"right", 39}, {"minus", 189},
            {"equals", 187}, {"comma", 188}, {"period", 190}, {"slash", 191}, {"backslash", 220},
            {"semicolon", 186}, {"quote", 222}, {"lbracket", 219}, {"rbracket", 221}, {"numpadmult", 106},
            {"numpadadd", 107}, {"numpadsub", 109}, {"numpaddot", 110}, {"numpaddiv", 111},
        };
        for (int n = 1; n <= 24; ++n) {
            rows.emplace_back(QStringLiteral("f%1").arg(n), 111 + n);
        }
        for (char c = 'a'; c <= 'z'; ++c) {
            rows.emplace_back(QString(QChar::fromLatin1(c)), c - 'a' + 'A');
        }
        for (int d = 0; d <= 9; ++d) {
            rows.emplace_back(QString::number(d), '0' + d);
        }
        for (int d = 0; d <= 9; ++d) {
            rows.emplace_back(QStringLiteral("numpad%1").arg(d), 96 + d);
        }
        for (const auto& [name, code] : rows) {
            t.codes.insert(name, code);
            // A later name for the same code is still accepted as input but does not replace the
            // display name.
            if (!t.displays.contains(code)) {
                t.displays.insert(code, display_of(name));
            }
        }
        // Set by hand over the derived names. Of the four only CapsLock changes, as display_of
        // makes "Capslock" of it; the other three match what the rows already gave.
        t.displays[192] = QStringLiteral("Backtick");
        t.displays[13] = QStringLiteral("Enter");
        t.displays[27] = QStringLiteral("Escape");
        t.displays[20] = QStringLiteral("CapsLock");
        return t;
    }();
    return t;
}

int prefix_modifier(QChar c) {
    switch (c.unicode()) {
    case u'^': return MOD_CTRL;
    case u'!': return MOD_ALT;
    case u'+': return MOD_SHIFT;
    case u'#': return MOD_WIN;
    default: return 0;
    }
}

// The second-chance grammar for the forms the settings grammar rejects.
std::optional<ParsedSpec> parse_local(QStringView spec) {
    QString text = spec.trimmed().toString();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    int mods = 0;
    // Stops with one character left, so that a prefix character at the very end is treated as the
    // key and not as a modifier.
    while (text.size() > 1 && prefix_modifier(text[0]) != 0) {
        mods |= prefix_modifier(text[0]);
        text.remove(0, 1);
    }
    text.remove(u' ');
    // Braces may enclose a whole chord here, not only a key: "{Ctrl+K}" becomes "Ctrl+K". An empty
    // pair is left as it is and then fails as an unknown word.
    if (text.size() > 2 && text.startsWith(u'{') && text.endsWith(u'}')) {
        text = text.mid(1, text.size() - 2);
    }
    const QStringList parts = text == QStringLiteral("+") ? QStringList{text} : text.split(u'+');
    // Unset until a key is found, which is how a second key is noticed below.
    std::optional<int> key;
    const auto& codes = local_tables().codes;
    for (const QString& raw : parts) {
        const QString part = raw.toLower();
        if (part == QStringLiteral("ctrl") || part == QStringLiteral("control")) {
            mods |= MOD_CTRL;
            continue;
        }
        if (part == QStringLiteral("alt")) {
            mods |= MOD_ALT;
            continue;
        }
        if (part == QStringLiteral("shift")) {
            mods |= MOD_SHIFT;
            continue;
        }
        // "windows" is the spelling that the settings grammar does not know.
        if (part == QStringLiteral("win") || part == QStringLiteral("windows") || part == QStringLiteral("lwin") ||
            part == QStringLiteral("rwin")) {
            mods |= MOD_WIN;
            continue;
        }
        std::optional<int> code;
        if (auto it = codes.constFind(part); it != codes.constEnd()) {
            code = *it;
        } else if (part == QStringLiteral("`")) {
            code = 192;
        } else if (part.size() > 2 && part.startsWith(QStringLiteral("vk"))) {
            const QStringView digits = QStringView(part).mid(2);
            // Checked by hand so that only hex digits reach toUInt: "vk0x41" fails at its x. Lower
            // case is enough, as the part was lowered above.
            const bool hex_only = std::all_of(digits.begin(), digits.end(), [](QChar c) {
                return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
            });
            bool ok = false;
            // "vk7b" gives 0x7B = 123, the same code as F12. A number too large for uint leaves ok
            // false and is refused below.
            const uint value = hex_only ? digits.toUInt(&ok, 16) : 0;
            // A virtual-key code is one byte; 0xFF is the mask key, which has
            // no key to press and which the hook injects itself.
            if (!ok || value == 0 || value >= 0xFF) {
                return std::nullopt;
            }
            code = static_cast<int>(value);
        }
        if (!code || key) {
            return std::nullopt;  // an unknown word, an empty part or a second key
        }
        key = code;
    }
    if (!key) {
        return std::nullopt;
    }
    return ParsedSpec{mods, *key};
}

// A code without a display name is written in hex, padded to two digits: Apps, 93, becomes "VK5D".
// parse_local reads that form back to the same code, so a normalized chord can be parsed again.
QString display_name(int vk) {
    const auto& displays = local_tables().displays;
    if (auto it = displays.constFind(vk); it != displays.constEnd()) {
        return *it;
    }
    return QStringLiteral("VK") + QString::number(vk, 16).toUpper().rightJustified(2, u'0');
}

// Keyed by the parsed chord, so a reserved chord is recognised in any spelling. The match is
// exact: F3 is reserved as (0, 114), which leaves Shift+F3 out.
struct Reserved {
    QMap<std::pair<int, int>, QString> messages;  // (mods, vk) -> message
};

const Reserved& reserved() {
    static const Reserved r = [] {
        Reserved r;
        for (const auto& chord : RESERVED_CHORDS) {
            // A chord in RESERVED_CHORDS that parse_local cannot read is passed over silently, and
            // so would not be reserved. New rows must use names that this grammar knows.
            if (const auto parsed = parse_local(QString::fromUtf16(chord.chord))) {
                r.messages.insert({parsed->mods, parsed->vk}, QString::fromUtf16(chord.message));
            }
        }
        return r;
    }();
    return r;
}

}  // namespace

// The settings grammar has the first word, so a text that both can read gets its meaning from
// there. Its canonical text is dropped; normalize_spec builds its own.
std::optional<ParsedSpec> parse_spec(QStringView spec) {
    if (const auto parsed = parse_hotkey(spec)) {
        return ParsedSpec{parsed->mods, parsed->vk};
    }
    return parse_local(spec);
}

// Puts Win last, unlike human_hotkey, which puts it first: "#^k" is "Ctrl+Win+K" here and
// "Win+Ctrl+K" there. The two texts should therefore not be compared with each other.
std::optional<QString> normalize_spec(QStringView spec) {
    const auto parsed = parse_spec(spec);
    if (!parsed) {
        return std::nullopt;
    }
    QStringList parts;
    if (parsed->mods & MOD_CTRL) {
        parts << QStringLiteral("Ctrl");
    }
    if (parsed->mods & MOD_ALT) {
        parts << QStringLiteral("Alt");
    }
    if (parsed->mods & MOD_SHIFT) {
        parts << QStringLiteral("Shift");
    }
    if (parsed->mods & MOD_WIN) {
        parts << QStringLiteral("Win");
    }
    parts << display_name(parsed->vk);
    return parts.join(u'+');
}

namespace {

// The settings that hold a chord the Hub sends to the report editor. Blank
// Copy and Paste chords still send the shipped ones; a blank select-all sends
// nothing (the current selection is used).
struct SentChordSetting {
    QStringView section;
    QStringView key;
    // Tells whether a blank setting stands for the shipped chord or for no chord at all.
    bool blank_sends_default;
};
constexpr SentChordSetting SENT_CHORD_SETTINGS[] = {
    {u"Tessal", u"CopyChord", true},
    {u"Tessal", u"PasteChord", true},
    {u"Dictation", u"SelectAllChord", false},
};

// The chords that triggers must keep clear of. A setting that does not parse adds nothing, and
// neither does a blank select-all, since parse_spec gives nothing for blank text.
std::vector<ParsedSpec> hub_chords(const ConfigSnapshot& settings) {
    std::vector<ParsedSpec> chords;
    for (const SentChordSetting& s : SENT_CHORD_SETTINGS) {
        QString spec = settings.value(s.section, s.key);
        if (spec.trimmed().isEmpty() && s.blank_sends_default) {
            spec = ConfigSnapshot::shipped_default(s.section, s.key);
        }
        if (const auto parsed = parse_spec(spec)) {
            chords.push_back(*parsed);
        }
    }
    return chords;
}

constexpr QStringView CHOOSE_PLAIN = u"Choose a key with Ctrl, Alt or Win, or an F key.";

// A global hotkey takes its key away from every program, so a trigger may not
// be a key that types text, edits or moves through it, Enter, Tab or Esc (which
// every form needs), a chord Windows itself answers, or a chord the Hub sends
// to select, copy and paste reports. Backtick is the shipped send key and
// stays allowed.
QString trigger_refusal(const ParsedSpec& chord, const QString& shown, const std::vector<ParsedSpec>& sent) {
    // Shift alone still counts as plain, because Shift with a letter types too. Shift+A has mods
    // 4, and 4 & ~4 is 0; Ctrl+A has mods 2, which stays 2 and passes these first checks.
    const bool plain = (chord.mods & ~MOD_SHIFT) == 0;
    const int vk = chord.vk;
    if (plain && (vk == 13 || vk == 9)) {
        return QStringLiteral("%1 is needed in every form (Enter confirms, Tab moves to the next field). %2")
            .arg(shown, CHOOSE_PLAIN);
    }
    if (plain && vk == 27) {
        return QStringLiteral("%1 is needed in every program to cancel and close dialogs. %2").arg(shown, CHOOSE_PLAIN);
    }
    // The range ends matter: 111 is NumpadDivide and 112 is F1, so F keys stay free, and 191 is
    // Slash while 192 is Backtick, which has to stay allowed.
    const bool types = vk == 32 || (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z') || (vk >= 96 && vk <= 111) ||
                       (vk >= 186 && vk <= 191) || (vk >= 219 && vk <= 222) || vk == 226;
    if (plain && types) {
        return QStringLiteral("%1 types text in every program. %2").arg(shown, CHOOSE_PLAIN);
    }
    // Backspace, PageUp, PageDown, End, Home, the arrows, Insert and Delete.
    const bool edits = vk == 8 || (vk >= 33 && vk <= 40) || vk == 45 || vk == 46;
    if (plain && edits) {
        return QStringLiteral("%1 edits text or moves through it in every program. %2").arg(shown, CHOOSE_PLAIN);
    }
    // 115 is F4 (111 + 4). This and the comparisons below need exactly these modifiers, so
    // Alt+Shift+F4 is not caught here.
    if (chord == ParsedSpec{MOD_ALT, 115}) {
        return QStringLiteral("%1 closes the window in front in every program. Choose a different hotkey.").arg(shown);
    }
    if (chord == ParsedSpec{MOD_WIN, 'L'}) {
        return QStringLiteral("%1 locks Windows, which keeps it for itself. Choose a different hotkey.").arg(shown);
    }
    // Chords Windows answers itself: switching windows, the Start menu, the
    // desktop, the window menu and the secure attention sequence. Taken from
    // it they would leave the user without them, or never fire.
    struct WindowsChord {
        ParsedSpec chord;
        const char16_t* what;
    };
    static constexpr WindowsChord kWindowsChords[] = {
        {{MOD_ALT, 9}, u"switches between windows"},
        {{MOD_ALT | MOD_SHIFT, 9}, u"switches between windows"},
        {{MOD_CTRL, 27}, u"opens the Start menu"},
        {{MOD_CTRL | MOD_SHIFT, 27}, u"opens the Task Manager"},
        {{MOD_WIN, 'D'}, u"shows the desktop"},
        {{MOD_WIN, 9}, u"shows the open windows"},
        {{MOD_ALT, 32}, u"opens the window menu"},
        {{MOD_CTRL | MOD_ALT, 46}, u"opens the Windows security screen"},
        {{MOD_ALT, 27}, u"switches between windows"},
    };
    for (const WindowsChord& w : kWindowsChords) {
        if (chord == w.chord) {
            return QStringLiteral("%1 %2 in Windows, which keeps it for itself. Choose a different hotkey.")
                .arg(shown, QString::fromUtf16(w.what));
        }
    }
    // Also an exact match: if CopyChord holds Ctrl+C, that chord is refused but Ctrl+Shift+C is
    // not.
    if (std::find(sent.begin(), sent.end(), chord) != sent.end()) {
        return QStringLiteral("%1 is sent by the Hub itself to select, copy and paste reports. Choose a different "
                              "hotkey.")
            .arg(shown);
    }
    // An empty text means that there is no objection; judge tests for just that.
    return {};
}

// Carries both wordings, as validate_hotkeys returns the line and refused_hotkeys the name and
// reason.
struct Refusal {
    QString name;
    QString line;    // the error line as the settings page lists it
    QString reason;  // the line less its leading "<name>: ", where it has one
};

// Each entry gets at most one refusal, from the first check it fails, so the order of the checks
// decides which message the user sees. Results keep the order of the form.
std::vector<Refusal> judge(const std::vector<std::pair<QString, QString>>& form, const ConfigSnapshot& settings) {
    // Read once for the whole form, so all entries are judged against the same sent chords.
    const std::vector<ParsedSpec> sent = hub_chords(settings);
    std::vector<Refusal> refusals;
    const auto refuse = [&refusals](const QString& name, const QString& reason) {
        refusals.push_back({name, name + QStringLiteral(": ") + reason, reason});
    };
    // Only accepted entries are recorded. A refused one does not hold its chord, so a later entry
    // is not blamed for clashing with it.
    QMap<std::pair<int, int>, QString> taken;  // chord -> the name that took it first
    for (const auto& [name, raw] : form) {
        const QString spec = raw.trimmed();
        if (spec.isEmpty()) {
            continue;
        }
        // Has to come before parsing: neither grammar reads such a text, and the user would get
        // the general "unrecognized" line instead of this explanation.
        if (spec.contains(u'&')) {
            refuse(name, QString::fromUtf16(AMPERSAND_MESSAGE));
            continue;
        }
        const auto parsed = parse_spec(spec);
        if (!parsed) {
            refuse(name, QStringLiteral("%1 (unrecognized)").arg(spec));
            continue;
        }
        const std::pair<int, int> chord{parsed->mods, parsed->vk};
        // Asked before the general rules, so a reserved chord names the program function that uses
        // it, even if the settings also list it as a sent chord.
        if (auto it = reserved().messages.constFind(chord); it != reserved().messages.constEnd()) {
            refuse(name, *it);
            continue;
        }
        // The chord is shown in normalized form, so "+a" is reported as Shift+A. The spec has
        // parsed by now, so the fallback to the raw text is only a formality.
        if (const QString why = trigger_refusal(*parsed, normalize_spec(spec).value_or(spec), sent); !why.isEmpty()) {
            refuse(name, why);
            continue;
        }
        // Spelling does not hide a clash: "Ctrl+Alt+K" and "^!k" are both (3, 75). The later entry
        // is refused and the first keeps the chord; a third would be reported against the first as
        // well.
        if (auto it = taken.constFind(chord); it != taken.constEnd()) {
            // One arg call fills all three places in a single pass, so a percent sign within a
            // name is not taken for a placeholder.
            const QString line = QStringLiteral("%1 and %2 use the same hotkey (%3). Hotkeys must be different.")
                                     .arg(name, *it, normalize_spec(spec).value_or(spec));
            // This sentence already starts with the setting's name, so it serves as line and
            // reason alike, without the "name: " lead that refuse adds.
            refusals.push_back({name, line, line});
            continue;
        }
        taken.insert(chord, name);
    }
    return refusals;
}

}  // namespace

QStringList validate_hotkeys(const std::vector<std::pair<QString, QString>>& form, const ConfigSnapshot& settings) {
    QStringList errors;
    for (const Refusal& r : judge(form, settings)) {
        errors << r.line;
    }
    return errors;
}

std::vector<std::pair<QString, QString>> refused_hotkeys(const ConfigSnapshot& settings) {
    // What would be registered: the edition's keys, less the groups switched off.
    const QSet<SectionKey> skipped = skipped_keys();
    const QStringList off = hotkey_groups_off(settings);
    std::vector<std::pair<QString, QString>> form;
    // The section is used without a test, so the shipped settings must contain one named Hotkeys.
    // Its key order becomes the form order, which decides who wins a clash.
    for (const ShippedKey& k : shipped_section(u"Hotkeys")->keys) {
        const QString key = QString::fromUtf16(k.key.data(), static_cast<qsizetype>(k.key.size()));
        // Left out before judging, not afterwards: a key that is not registered would otherwise
        // claim its chord in judge and get a live key refused as a duplicate.
        if (skipped.contains({QStringLiteral("Hotkeys"), key}) || off.contains(hotkey_group_of(key))) {
            continue;
        }
        form.emplace_back(key, settings.hotkey(key));
    }
    std::vector<std::pair<QString, QString>> refused;
    for (const Refusal& r : judge(form, settings)) {
        QString reason = r.reason;
        // Only the last full stop goes; stops between sentences stay. The "(unrecognized)" reason
        // has none and is kept whole.
        if (reason.endsWith(u'.')) {
            reason.chop(1);  // callers show it in brackets
        }
        refused.emplace_back(r.name, reason);
    }
    return refused;
}

}  // namespace tessal::core
