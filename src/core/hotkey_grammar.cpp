/*
 * Turns the text of a hotkey into modifier bits, a Windows virtual-key code and one canonical
 * spelling. parse_hotkey strips the blanks, tries the prefix form when the text opens with a
 * prefix character, and otherwise, or when that fails, splits the text at its plus signs. Both
 * readers look the key up in the same tables, built on first use and constant afterwards, and pass
 * it to make_spec, so different spellings of a chord end in the same text. Failure is an empty
 * optional, not a partial chord.
 */
#include "core/hotkey_grammar.h"

#include <QHash>
#include <QStringList>

namespace tessal::core {

namespace {

struct Key {
    int vk = 0;
    QString display;
};

struct Tables {
    QHash<QString, Key> keys;        // lower-case name -> code and display name
    QHash<QString, QString> aliases;  // lower-case alias -> key name
};

// Built once, on the first call, which C++ guards against concurrent callers. Nothing changes the
// tables afterwards, so find_key may hand out pointers into them.
const Tables& tables() {
    static const Tables t = [] {
        Tables t;
        const struct {
            const char* display;
            int vk;
        } named[] = {
            {"Backtick", 192}, {"Space", 32}, {"Tab", 9}, {"Enter", 13}, {"Escape", 27},
            {"Insert", 45}, {"Delete", 46}, {"Home", 36}, {"End", 35}, {"PageUp", 33},
            {"PageDown", 34}, {"Pause", 19}, {"Minus", 189}, {"Equals", 187}, {"Comma", 188},
            {"Period", 190}, {"Slash", 191}, {"Backslash", 220}, {"Semicolon", 186}, {"Quote", 222},
            {"LBracket", 219}, {"RBracket", 221}, {"Backspace", 8}, {"CapsLock", 20}, {"Left", 37},
            {"Up", 38}, {"Right", 39}, {"Down", 40}, {"PrintScreen", 44}, {"NumLock", 144},
            {"ScrollLock", 145}, {"Apps", 93}, {"NumpadMultiply", 106}, {"NumpadAdd", 107},
            {"NumpadSubtract", 109}, {"NumpadDecimal", 110}, {"NumpadDivide", 111},
        };
        // Stored under the lower-cased display name, so the canonical text that make_spec writes
        // can be parsed again.
        auto add = [&t](const QString& display, int vk) { t.keys.insert(display.toLower(), Key{vk, display}); };
        for (const auto& k : named) {
            add(QString::fromLatin1(k.display), k.vk);
        }
        for (int n = 1; n <= 24; ++n) {
            // The F keys have consecutive codes: F1 is 111 + 1 = 112 and F24 is 135.
            add(QStringLiteral("F%1").arg(n), 111 + n);
        }
        for (char c = 'A'; c <= 'Z'; ++c) {
            add(QString(QChar::fromLatin1(c)), c);
        }
        for (int d = 0; d <= 9; ++d) {
            // The two rows of digits are different keys: "5" is 53, "Numpad5" is 101.
            add(QString::number(d), '0' + d);
            add(QStringLiteral("Numpad%1").arg(d), 96 + d);
        }

        // Each target must be the lower-case form of a display name above, because find_key
        // follows an alias only once. In the plus form the sign itself is a separator, so the word
        // "plus" names the numpad key.
        const char* const aliases[][2] = {
            {"`", "backtick"}, {"grave", "backtick"}, {"tilde", "backtick"}, {"~", "backtick"},
            {"esc", "escape"}, {"return", "enter"}, {"del", "delete"}, {"ins", "insert"},
            {"pgup", "pageup"}, {"pgdn", "pagedown"}, {"bs", "backspace"}, {"spacebar", "space"},
            {"prtsc", "printscreen"}, {"printscr", "printscreen"}, {"-", "minus"}, {"dash", "minus"},
            {"=", "equals"}, {"plus", "numpadadd"}, {",", "comma"}, {".", "period"}, {"/", "slash"},
            {"\\", "backslash"}, {";", "semicolon"}, {"caps", "capslock"}, {"'", "quote"},
            {"[", "lbracket"}, {"]", "rbracket"}, {"numpadmult", "numpadmultiply"},
            {"numpadsub", "numpadsubtract"}, {"numpadminus", "numpadsubtract"}, {"numpadplus", "numpadadd"},
            {"numpaddot", "numpaddecimal"}, {"numpaddiv", "numpaddivide"}, {"numpadenter", "enter"},
            {"applicationkey", "apps"}, {"menu", "apps"},
        };
        for (const auto& a : aliases) {
            t.aliases.insert(QString::fromLatin1(a[0]), QString::fromLatin1(a[1]));
        }
        return t;
    }();
    return t;
}

// Null for an unknown or empty name. The pointer belongs to the static tables, so callers must not
// free it.
const Key* find_key(QStringView name) {
    const Tables& t = tables();
    QString lower = name.toString().toLower();
    if (auto alias = t.aliases.constFind(lower); alias != t.aliases.constEnd()) {
        lower = *alias;
    }
    auto key = t.keys.constFind(lower);
    return key == t.keys.constEnd() ? nullptr : &*key;
}

// 0 means "not a modifier", which makes parse_plus_form try the word as a key. "windows" is not
// known here; parse_local in hotkey_spec.cpp accepts it.
int modifier_bit(QStringView word) {
    const QString w = word.toString().toLower();
    if (w == u"ctrl" || w == u"control") {
        return MOD_CTRL;
    }
    if (w == u"alt") {
        return MOD_ALT;
    }
    if (w == u"shift") {
        return MOD_SHIFT;
    }
    if (w == u"win" || w == u"lwin" || w == u"rwin") {
        return MOD_WIN;
    }
    return 0;
}

int prefix_bit(QChar c) {
    switch (c.unicode()) {
    case u'^': return MOD_CTRL;
    case u'!': return MOD_ALT;
    case u'+': return MOD_SHIFT;
    case u'#': return MOD_WIN;
    default: return 0;
    }
}

// These characters are skipped without changing the chord: "$^z" reads as Ctrl+Z, and "<^k" as
// Ctrl+K with no side kept.
bool is_ignored_prefix(QChar c) {
    return c == u'$' || c == u'~' || c == u'*' || c == u'<' || c == u'>';
}

// The order of the parts is fixed, whatever order the modifiers were typed in.
HotkeySpec make_spec(int mods, const Key& key) {
    QStringList parts;
    if (mods & MOD_WIN) {
        parts << QStringLiteral("Win");
    }
    if (mods & MOD_CTRL) {
        parts << QStringLiteral("Ctrl");
    }
    if (mods & MOD_ALT) {
        parts << QStringLiteral("Alt");
    }
    if (mods & MOD_SHIFT) {
        parts << QStringLiteral("Shift");
    }
    parts << key.display;
    return HotkeySpec{mods, key.vk, parts.join(u'+')};
}

std::optional<HotkeySpec> parse_autohotkey(QStringView text) {
    int mods = 0;
    qsizetype pos = 0;
    // The last character is never taken as a prefix, so a key is always left to look up: "^~" is
    // Ctrl+Backtick. "^+{F12}" gives 2 | 4 = 6 and leaves "{F12}".
    while (pos + 1 < text.size() && (prefix_bit(text[pos]) != 0 || is_ignored_prefix(text[pos]))) {
        mods |= prefix_bit(text[pos]);
        ++pos;
    }
    if (pos == 0) {
        return std::nullopt;
    }
    QStringView rest = text.sliced(pos);
    // The size test keeps a lone brace from being cut to a negative length.
    if (rest.size() >= 2 && rest.front() == u'{' && rest.back() == u'}') {
        rest = rest.sliced(1, rest.size() - 2);
    }
    const Key* key = find_key(rest);
    if (key == nullptr) {
        return std::nullopt;
    }
    return make_spec(mods, *key);
}

std::optional<HotkeySpec> parse_plus_form(QStringView text) {
    int mods = 0;
    const Key* key = nullptr;
    for (const QStringView part : text.split(u'+')) {
        // A doubled, leading or trailing plus sign leaves an empty part and refuses the whole
        // text, as in "Ctrl++K".
        if (part.isEmpty()) {
            return std::nullopt;
        }
        if (const int bit = modifier_bit(part); bit != 0) {
            mods |= bit;
            continue;
        }
        // A chord has one key, so a second one fails even if it repeats the first; a repeated
        // modifier merely sets its bit again.
        if (key != nullptr) {
            return std::nullopt;
        }
        key = find_key(part);
        if (key == nullptr) {
            return std::nullopt;
        }
    }
    if (key == nullptr) {
        return std::nullopt;
    }
    return make_spec(mods, *key);
}

}  // namespace

std::optional<HotkeySpec> parse_hotkey(QStringView text) {
    QString compact = text.toString();
    // Blanks go everywhere, not just at the ends, so "Page Up" reads as PageUp. The trim below
    // still drops other white space, such as a line break.
    compact.remove(u' ').remove(u'\t');
    compact = compact.trimmed();
    if (compact.isEmpty()) {
        return std::nullopt;
    }
    // A failed prefix reading falls through to the plus form. That is how "~" alone is read as
    // Backtick: it has no key after it, but it is an alias itself.
    if (prefix_bit(compact.front()) != 0 || is_ignored_prefix(compact.front())) {
        if (auto spec = parse_autohotkey(compact)) {
            return spec;
        }
    }
    return parse_plus_form(compact);
}

QString human_hotkey(QStringView text) {
    if (auto spec = parse_hotkey(text)) {
        return spec->text;
    }
    return text.trimmed().toString();
}

}  // namespace tessal::core
