/*
 * Checks how one written chord becomes modifier bits, a key code and a canonical spelling. A table
 * runs parse_hotkey over the symbol notation (^!k) and the word notation (Ctrl+Alt+K), and a list
 * of malformed chords must give no value at all. The last two tests build on that: two spellings
 * of a key must parse to equal values, and human_hotkey must show the canonical text or, for what
 * does not parse, the trimmed input.
 */
#include "core/hotkey_grammar.h"

#include <gtest/gtest.h>

using namespace tessal::core;

namespace {

struct Case {
    const char* text;
    int mods;
    int vk;
    const char* canonical;
};

// Canonical text names modifiers in the order Win, Ctrl, Alt, Shift, however they were typed, and
// a repeated one counts once. The prefixes $, * and the side marks < and > leave no trace: <^>!a
// is plain Ctrl+Alt+A. A ~ before a key is dropped too, but alone it is the key itself, 192.
const Case kParsed[] = {
    {"Ctrl+Alt+K", MOD_CTRL | MOD_ALT, 75, "Ctrl+Alt+K"},
    {"^!k", MOD_CTRL | MOD_ALT, 75, "Ctrl+Alt+K"},
    {"alt + ctrl + k", MOD_CTRL | MOD_ALT, 75, "Ctrl+Alt+K"},
    {"#Backtick", MOD_WIN, 192, "Win+Backtick"},
    {"$^z", MOD_CTRL, 90, "Ctrl+Z"},
    {"^+{F12}", MOD_CTRL | MOD_SHIFT, 123, "Ctrl+Shift+F12"},
    {"^{Enter}", MOD_CTRL, 13, "Ctrl+Enter"},
    {"~k", 0, 75, "K"},
    {"~", 0, 192, "Backtick"},
    {"`", 0, 192, "Backtick"},
    {"Shift+`", MOD_SHIFT, 192, "Shift+Backtick"},
    {"ctrl+shift+tilde", MOD_CTRL | MOD_SHIFT, 192, "Ctrl+Shift+Backtick"},
    {"Ctrl+Ctrl+K", MOD_CTRL, 75, "Ctrl+K"},
    {"K+Ctrl", MOD_CTRL, 75, "Ctrl+K"},
    {"Ctrl+plus", MOD_CTRL, 107, "Ctrl+NumpadAdd"},
    {"<^>!a", MOD_CTRL | MOD_ALT, 65, "Ctrl+Alt+A"},
    {"*#e", MOD_WIN, 69, "Win+E"},
    {"win+alt+1", MOD_WIN | MOD_ALT, 49, "Win+Alt+1"},
    {"Shift+RWin+Control+Alt+F24", MOD_WIN | MOD_CTRL | MOD_ALT | MOD_SHIFT, 135, "Win+Ctrl+Alt+Shift+F24"},
    {"LWin+E", MOD_WIN, 69, "Win+E"},
    {"F1", 0, 112, "F1"},
    {"numpad7", 0, 103, "Numpad7"},
    {"Ctrl+NumpadDot", MOD_CTRL, 110, "Ctrl+NumpadDecimal"},
    {"ctrl+numpadenter", MOD_CTRL, 13, "Ctrl+Enter"},
    {"Ctrl+Esc", MOD_CTRL, 27, "Ctrl+Escape"},
    {"Control+Del", MOD_CTRL, 46, "Ctrl+Delete"},
    {"alt+pgdn", MOD_ALT, 34, "Alt+PageDown"},
    {"Menu", 0, 93, "Apps"},
    {"#[", MOD_WIN, 219, "Win+LBracket"},
    {"+-", MOD_SHIFT, 189, "Shift+Minus"},
    {"^\\", MOD_CTRL, 220, "Ctrl+Backslash"},
    {"Ctrl+;", MOD_CTRL, 186, "Ctrl+Semicolon"},
    {"Alt+'", MOD_ALT, 222, "Alt+Quote"},
    {"caps", 0, 20, "CapsLock"},
    {" \tCtrl + K ", MOD_CTRL, 75, "Ctrl+K"},
};

}  // namespace

TEST(HotkeyGrammar, ParsesBothNotationsToModifiersKeyAndCanonicalText) {
    for (const Case& c : kParsed) {
        const auto spec = parse_hotkey(QString::fromUtf8(c.text));
        // Stops the test here, as the lines below read through the optional.
        ASSERT_TRUE(spec.has_value()) << c.text;
        EXPECT_EQ(spec->mods, c.mods) << c.text;
        EXPECT_EQ(spec->vk, c.vk) << c.text;
        EXPECT_EQ(spec->text, QString::fromUtf8(c.canonical)) << c.text;
    }
}

// Near misses of the table above: F24 parses but F25 does not, ^{Enter} parses but {F12} and
// Ctrl+{K} do not, and a chord needs exactly one key besides its modifiers. Ctrl++ is refused, so
// the plus key has to be named, as in Ctrl+plus.
TEST(HotkeyGrammar, RefusesMalformedChords) {
    for (const char* text : {"", "   ", "Ctrl++", "Ctrl+", "+", "^+", "^", "$", "^!", "Ctrl+A+B", "Hyper+K",
                             "Ctrl", "Ctrl+Shift", "Ctrl+F25", "Ctrl+{K}", "{F12}", "Ctrl+Windows+K", "Ctrl+KK"}) {
        EXPECT_EQ(parse_hotkey(QString::fromUtf8(text)), std::nullopt) << text;
    }
}

TEST(HotkeyGrammar, EveryCodeHasOneDisplayName) {
    // Each spelling of a key comes back as the one name its code shows.
    const struct {
        const char* a;
        const char* b;
    } same[] = {{"grave", "backtick"}, {"return", "Enter"}, {"ins", "Insert"}, {"bs", "backspace"},
                {"spacebar", "space"}, {"prtsc", "printscreen"}, {"printscr", "PrintScreen"},
                {"dash", "-"}, {"=", "equals"}, {",", "comma"}, {".", "period"}, {"/", "slash"},
                {"[", "lbracket"}, {"]", "rbracket"}, {"numpadmult", "numpadmultiply"},
                {"numpadsub", "numpadminus"}, {"numpadplus", "plus"}, {"numpaddiv", "numpaddivide"},
                {"applicationkey", "apps"}, {"pgup", "PageUp"}};
    for (const auto& pair : same) {
        const auto a = parse_hotkey(QString::fromUtf8(pair.a));
        const auto b = parse_hotkey(QString::fromUtf8(pair.b));
        ASSERT_TRUE(a && b) << pair.a << " / " << pair.b;
        // Compares the two results with each other, not with a fixed code, so a change that moves
        // both spellings together passes here.
        EXPECT_EQ(*a, *b) << pair.a << " / " << pair.b;
    }
}

// Text that does not parse is no error here: it loses its outer blanks and keeps the inner ones,
// so "  Hyper + K\t" shows as "Hyper + K".
TEST(HotkeyGrammar, HumanTextIsCanonicalOrTrimmed) {
    EXPECT_EQ(human_hotkey(u"  ^!k "), u"Ctrl+Alt+K");
    EXPECT_EQ(human_hotkey(u"ctrl+alt+k"), human_hotkey(u"^!K"));
    EXPECT_EQ(human_hotkey(u"#`"), u"Win+Backtick");
    EXPECT_EQ(human_hotkey(u"  Hyper + K\t"), u"Hyper + K");
    EXPECT_EQ(human_hotkey(u""), u"");
    EXPECT_EQ(human_hotkey(u"   "), u"");
}
