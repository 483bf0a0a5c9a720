/*
 * Checks how hotkeys from the settings are read, named and refused. parse_spec gives modifiers and
 * a key code, and normalize_spec gives the spelling that the error messages show. validate_hotkeys
 * judges a form of name and chord pairs against a settings snapshot, while refused_hotkeys takes
 * the chords from the snapshot itself and also depends on the edition bound at that moment. Many
 * messages are compared word for word, so a change of wording has to be made here as well.
 */
#include "core/hotkey_spec.h"

#include "core/config_snapshot.h"
#include "core/edition.h"
#include "core/hotkey_grammar.h"
#include "core/shipped_settings.h"
#include "support/bound_environment.h"

#include <gtest/gtest.h>

using tessal::core::MOD_ALT;
using tessal::core::MOD_CTRL;
using tessal::core::MOD_SHIFT;
using tessal::core::MOD_WIN;
using tessal::core::normalize_spec;
using tessal::core::parse_spec;
using tessal::core::ParsedSpec;
using tessal::core::ConfigSnapshot;

namespace {

using Form = std::vector<std::pair<QString, QString>>;

// The settings as shipped: the Hub copies with Ctrl+C, pastes with Ctrl+V and
// selects with Ctrl+A.
QStringList validate(const Form& form, const ConfigSnapshot& settings = {}) {
    // A form is a list of pairs and not a map because its order matters: of two names on one
    // chord, the earlier keeps it and the later is reported.
    return tessal::core::validate_hotkeys(form, settings);
}

// One value to lay over the shipped settings. An empty value is not the same as leaving the row
// out: a blank SelectAllChord frees Ctrl+A, while without the row Ctrl+A is refused.
struct Setting {
    const char* section;
    const char* key;
    const char* value;
};

// Each step builds on the snapshot the step before returned, so the last one carries every row; an
// empty list would give the settings as shipped.
ConfigSnapshot settings_with(std::initializer_list<Setting> values) {
    ConfigSnapshot settings;
    for (const Setting& v : values) {
        settings = settings.with_value(QString::fromUtf8(v.section), QString::fromUtf8(v.key), QString::fromUtf8(v.value));
    }
    return settings;
}

}  // namespace

// The second-chance forms are those parse_hotkey does not take, such as Windows+K or braces around
// a whole chord.
TEST(HotkeySpec, ParsesTheSettingsGrammarAndTheSecondChanceForms) {
    struct Case {
        const char* spec;
        std::optional<ParsedSpec> expected;
    };
    // After vk come hex digits: vk7B is 7 * 16 + 11 = 123, the code of F12. vk100 is past one byte
    // and is refused, and so are vkFF and a 0x prefix. A vk code counts as a key like any other,
    // so K+vk41 fails for the same reason as K+A: two keys in one chord.
    const Case cases[] = {
        {"^!k", ParsedSpec{MOD_CTRL | MOD_ALT, 'K'}},
        {"Ctrl+Shift+F12", ParsedSpec{MOD_CTRL | MOD_SHIFT, 123}},
        {"vk7B", ParsedSpec{0, 123}},
        {"Ctrl+vk5d", ParsedSpec{MOD_CTRL, 0x5D}},
        {"Windows+K", ParsedSpec{MOD_WIN, 'K'}},
        {"{Ctrl+F12}", ParsedSpec{MOD_CTRL, 123}},
        {"  ctrl + alt + pgdn ", ParsedSpec{MOD_CTRL | MOD_ALT, 34}},
        {"^{vk7B}", ParsedSpec{MOD_CTRL, 123}},
        {"rwin+numpaddot", ParsedSpec{MOD_WIN, 110}},
        {"K+vk41", std::nullopt},
        {"K+A", std::nullopt},
        {"^+", std::nullopt},
        {"+", std::nullopt},
        {"vkZZ", std::nullopt},
        {"vk", std::nullopt},
        {"vk100", std::nullopt},
        {"vk0x7B", std::nullopt},
        {"vkFF", std::nullopt},
        {"Ctrl++K", std::nullopt},
        {"Hyper+K", std::nullopt},
        {"Ctrl+Alt", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_spec(QString::fromUtf8(c.spec)), c.expected) << c.spec;
    }
}

// This spelling differs from the canonical text of parse_hotkey, which puts Win first and writes
// PageUp, so the two texts must not be compared with each other.
TEST(HotkeySpec, NormalizedTextPutsWinLastAndUsesTheSettingsPageNames) {
    struct Case {
        const char* spec;
        const char* expected;
    };
    // A key without a name of its own here is written as VK and two hex digits: Apps has code 93,
    // which is 0x5D, so it shows as VK5D, and vk07 keeps its leading zero.
    const Case cases[] = {
        {"Win+Ctrl+PgUp", "Ctrl+Win+Pageup"},
        {"^!k", "Ctrl+Alt+K"},
        {"#+numpad7", "Shift+Win+Numpad7"},
        {"Ctrl+NumpadMultiply", "Ctrl+NumpadMult"},
        {"Alt+`", "Alt+Backtick"},
        {"Return", "Enter"},
        {"esc", "Escape"},
        {"Caps", "CapsLock"},
        {"Shift+PrintScreen", "Shift+Printscreen"},
        {"Ctrl+[", "Ctrl+Lbracket"},
        {"Apps", "VK5D"},
        {"vk07", "VK07"},
        {"F12", "F12"},
        {"Ctrl+7", "Ctrl+7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_spec(QString::fromUtf8(c.spec)), QString::fromUtf8(c.expected)) << c.spec;
    }
    // Unreadable text gives no value, unlike human_hotkey, which hands back the trimmed input.
    EXPECT_FALSE(normalize_spec(u"Ctrl+Nope").has_value());
}

// Chords are matched by what they mean, not by how they are typed: Ctrl+Alt+K and ^!k collide, and
// so do Win+Ctrl+PgUp and Ctrl+Win+Pageup.
TEST(HotkeySpec, ValidationReportsEachFailingEntryOnce) {
    const QStringList errors = validate({
        {"Forward", "Ctrl+Alt+K"},
        {"Reverse", "^!k"},
        {"Undo", "Ctrl & K"},
        {"Typo", "Ctrl+Nope"},
        {"Run", "F3"},
        {"Routing", QString::fromUtf8("Ctrl+Alt+`")},
        {"Routing2", "^!Backtick"},
        {"Blank", "   "},
        {"Sign", "Ctrl+Alt+F2"},
        {"Template", "Ctrl+Alt+Shift+F3"},
        {"NoTemplate", "ctrl+alt+f3"},
        {"Page", "Win+Ctrl+PgUp"},
        {"Page2", "Ctrl+Win+Pageup"},
    });
    // Errors come in the order of the form, with one line for a failing entry. Routing2 repeats
    // the chord of Routing but is told that the chord is reserved, not that it is a duplicate.
    // Forward, Blank and Page give no line: the first holder of a chord is not blamed for the
    // later one, and a blank entry is skipped.
    EXPECT_EQ(errors, (QStringList{
                          "Reverse and Forward use the same hotkey (Ctrl+Alt+K). Hotkeys must be different.",
                          "Undo: Prefix hotkeys that use '&' are not supported in this settings window.",
                          "Typo: Ctrl+Nope (unrecognized)",
                          "Run: F3 is used by Tessal AI to run all tasks. Choose a different hotkey.",
                          "Routing: Ctrl+Alt+Backtick is used by Tessal AI for report routing. Choose a different hotkey.",
                          "Routing2: Ctrl+Alt+Backtick is used by Tessal AI for report routing. Choose a different hotkey.",
                          "Sign: Ctrl+Alt+F2 is used by Tessal AI to record the signed report for training. Choose a different hotkey.",
                          "Template: Ctrl+Alt+Shift+F3 is used by Tessal AI to run with Generate Template on. Choose a different hotkey.",
                          "NoTemplate: Ctrl+Alt+F3 is used by Tessal AI to run all tasks with Generate Template off. Choose a different hotkey.",
                          "Page2 and Page use the same hotkey (Ctrl+Win+Pageup). Hotkeys must be different.",
                      }));
}

TEST(HotkeySpec, TheFirstNameKeepsAChordAndBlanksTakeNone) {
    // Two blank entries do not collide with each other, since a blank one claims no chord.
    EXPECT_TRUE(validate({{"A", ""}, {"B", "  "}, {"C", "F9"}}).isEmpty());
    // vk78 is 7 * 16 + 8 = 120, the code of F9, so all three entries mean the same key. C is
    // reported against A, the first holder, and not against B, which was itself refused.
    EXPECT_EQ(validate({{"A", "F9"}, {"B", "vk78"}, {"C", "{F9}"}}),
              (QStringList{"B and A use the same hotkey (F9). Hotkeys must be different.",
                           "C and A use the same hotkey (F9). Hotkeys must be different."}));
    // A rejected entry takes no chord either.
    EXPECT_TRUE(validate({{"A", "F3"}, {"B", "Ctrl+F9"}, {"C", "Shift+F9"}}).size() == 1);
    // An empty form is valid.
    EXPECT_TRUE(validate({}).isEmpty());
}

TEST(HotkeySpec, KeysThatTypeSubmitOrAreSentByTheHubAreRefusedAsTriggers) {
    // Shift does not make a typing key acceptable, as Shift+A and Shift+Tab show. The three Ctrl
    // chords are refused for another reason: they are what the shipped settings make the Hub send.
    const char* refused[] = {"A", "Shift+A", "7", "Space", "Enter", "Tab", "Shift+Tab", "Numpad5", "Comma",
                             "Ctrl+C", "Ctrl+V", "Ctrl+A"};
    for (const char* spec : refused) {
        const QStringList errors = validate({{"Forward", spec}});
        // Must stop the test on a wrong count, because the next line reads the first error.
        ASSERT_EQ(errors.size(), 1) << spec;
        // Only the name in front is checked, as the entries of this list fail under different
        // rules; the two checks below the loop pin the full wording of two of them.
        EXPECT_TRUE(errors[0].startsWith("Forward: ")) << errors[0].toStdString();
    }
    EXPECT_EQ(validate({{"Forward", "Ctrl+V"}}),
              QStringList{"Forward: Ctrl+V is sent by the Hub itself to select, copy and paste reports. Choose a "
                          "different hotkey."});
    // The message names the key in its normalized spelling, so a typed "a" is reported as A.
    EXPECT_EQ(validate({{"Forward", "a"}}),
              QStringList{"Forward: A types text in every program. Choose a key with Ctrl, Alt or Win, or an F key."});
    // Every shipped kind of trigger stays allowed.
    const char* allowed[] = {"Backtick", "Shift+Backtick", "Ctrl+Backtick", "F13", "F12", "CapsLock", "Ctrl+Z",
                             "Pause", "ScrollLock", "Ctrl+Shift+1", "Ctrl+Space", "Win+M", "Ctrl+Alt+V", "Ctrl+Shift+C"};
    // The Hub's chords are matched with their exact modifiers: Ctrl+V is refused, yet Ctrl+Alt+V
    // and Ctrl+Shift+C pass. Backtick passes even without a modifier, unlike the letters, digits
    // and Comma above.
    for (const char* spec : allowed) {
        EXPECT_TRUE(validate({{"Key", spec}}).isEmpty()) << spec;
    }
}

// A global hotkey takes its key from every program: the keys that edit text
// or move through it, Esc, and the chords Windows answers itself are refused,
// alone or with Shift; with Ctrl, Alt or Win they stay free.
TEST(HotkeySpec, EditingAndSystemKeysAreRefusedAsTriggers) {
    // The expected text leaves out the "Forward: " in front, which the loop adds before comparing.
    struct Case {
        const char* spec;
        const char* error;  // nullptr: accepted
    };
    // The system chords are matched exactly, so one more or one other modifier frees them: Alt+F4
    // is refused while Alt+Shift+F4 and Ctrl+F4 pass, and Win+L is refused while Win+Shift+L
    // passes. It also works the other way: Ctrl+Delete passes, but adding Alt makes it the chord
    // of the security screen. A leading + is Shift, so +End is reported as Shift+End.
    const Case cases[] = {
        {"Delete", "Delete edits text or moves through it in every program. Choose a key with Ctrl, Alt or Win, or an F key."},
        {"Shift+Del", "Shift+Delete edits text or moves through it in every program. Choose a key with Ctrl, Alt or Win, or an F key."},
        {"Backspace", "Backspace edits text or moves through it in every program. Choose a key with Ctrl, Alt or Win, or an F key."},
        {"Up", "Up edits text or moves through it in every program. Choose a key with Ctrl, Alt or Win, or an F key."},
        {"Down", "Down edits text or moves through it in every program. Choose a key with Ctrl, Alt or Win, or an F key."},
        {"Shift+Left", "Shift+Left edits text or moves through it in every program. Choose a key with Ctrl, Alt or Win, or an F key."},
        {"Right", "Right edits text or moves through it in every program. Choose a key with Ctrl, Alt or Win, or an F key."},
        {"Home", "Home edits text or moves through it in every program. Choose a key with Ctrl, Alt or Win, or an F key."},
        {"+End", "Shift+End edits text or moves through it in every program. Choose a key with Ctrl, Alt or Win, or an F key."},
        {"PgUp", "Pageup edits text or moves through it in every program. Choose a key with Ctrl, Alt or Win, or an F key."},
        {"PageDown", "Pagedown edits text or moves through it in every program. Choose a key with Ctrl, Alt or Win, or an F key."},
        {"Insert", "Insert edits text or moves through it in every program. Choose a key with Ctrl, Alt or Win, or an F key."},
        {"Esc", "Escape is needed in every program to cancel and close dialogs. Choose a key with Ctrl, Alt or Win, or an F key."},
        {"Shift+Escape", "Shift+Escape is needed in every program to cancel and close dialogs. Choose a key with Ctrl, Alt or Win, or an F key."},
        {"!F4", "Alt+F4 closes the window in front in every program. Choose a different hotkey."},
        {"Win+L", "Win+L locks Windows, which keeps it for itself. Choose a different hotkey."},
        // What Windows answers itself: taken, the user loses it (Alt+Tab would even be hooked).
        {"Alt+Tab", "Alt+Tab switches between windows in Windows, which keeps it for itself. Choose a different hotkey."},
        {"Ctrl+Esc", "Ctrl+Escape opens the Start menu in Windows, which keeps it for itself. Choose a different hotkey."},
        {"Win+D", "Win+D shows the desktop in Windows, which keeps it for itself. Choose a different hotkey."},
        {"Alt+Space", "Alt+Space opens the window menu in Windows, which keeps it for itself. Choose a different hotkey."},
        {"Ctrl+Alt+Delete",
         "Ctrl+Alt+Delete opens the Windows security screen in Windows, which keeps it for itself. Choose a different hotkey."},
        {"Ctrl+Delete", nullptr},
        {"Ctrl+Alt+Insert", nullptr},
        {"Win+Home", nullptr},
        {"Alt+Up", nullptr},
        {"Ctrl+Alt+Esc", nullptr},
        {"Alt+Shift+F4", nullptr},
        {"Ctrl+F4", nullptr},
        {"Win+Shift+L", nullptr},
        {"Ctrl+L", nullptr},
    };
    for (const Case& c : cases) {
        const QStringList errors = validate({{"Forward", c.spec}});
        if (c.error == nullptr) {
            // On failure this prints the messages that came back, since a bare isEmpty would not
            // tell which rule refused the chord.
            EXPECT_TRUE(errors.isEmpty()) << c.spec << ": " << errors.join(u'\n').toStdString();
        } else {
            EXPECT_EQ(errors, QStringList{QStringLiteral("Forward: ") + QString::fromUtf8(c.error)}) << c.spec;
        }
    }
}

// The Hub's select, copy and paste chords are settings: what they are set to
// is refused, and a chord they no longer name is free again. A blank copy or
// paste chord still sends the shipped one; a blank select-all sends nothing.
TEST(HotkeySpec, TheHubsOwnChordsAreRefusedAsTheSettingsHoldThem) {
    // The rows share one form entry, Forward; what changes is the settings it is judged against,
    // so one chord can be refused in one row and free in another.
    struct Case {
        const char* what;
        ConfigSnapshot settings;
        const char* spec;
        bool refused;
    };
    // A moved chord needs two rows: the new chord is refused and the old one is free again. A
    // blank and an unreadable copy chord differ: with "" Ctrl+C stays refused, because the shipped
    // chord still applies, but with Ctrl+Nope there is no fallback and Ctrl+C is free. The
    // select-all chord is read from the Dictation section, the other two from Tessal.
    const Case cases[] = {
        {"shipped copy", {}, "Ctrl+C", true},
        {"shipped select-all", {}, "^a", true},
        {"copy moved", settings_with({{"Tessal", "CopyChord", "Ctrl+Insert"}}), "Ctrl+Insert", true},
        {"copy moved", settings_with({{"Tessal", "CopyChord", "Ctrl+Insert"}}), "Ctrl+C", false},
        {"copy blank", settings_with({{"Tessal", "CopyChord", ""}}), "Ctrl+C", true},
        {"paste moved", settings_with({{"Tessal", "PasteChord", "Ctrl+Alt+V"}}), "^!v", true},
        {"paste moved", settings_with({{"Tessal", "PasteChord", "Ctrl+Alt+V"}}), "Ctrl+V", false},
        {"select-all blank", settings_with({{"Dictation", "SelectAllChord", ""}}), "Ctrl+A", false},
        {"select-all moved", settings_with({{"Dictation", "SelectAllChord", "Ctrl+Shift+A"}}), "Ctrl+Shift+A", true},
        {"unreadable copy", settings_with({{"Tessal", "CopyChord", "Ctrl+Nope"}}), "Ctrl+C", false},
    };
    for (const Case& c : cases) {
        const QStringList errors = validate({{"Forward", c.spec}}, c.settings);
        if (!c.refused) {
            EXPECT_TRUE(errors.isEmpty()) << c.what << " " << c.spec << ": " << errors.join(u'\n').toStdString();
            continue;
        }
        ASSERT_EQ(errors.size(), 1) << c.what << " " << c.spec;
        // Checking the ending proves that the Hub rule refused the chord and not some other one;
        // the start varies with the chord in the row.
        EXPECT_TRUE(errors[0].endsWith(" is sent by the Hub itself to select, copy and paste reports. Choose a different hotkey."))
            << errors[0].toStdString();
    }
}

// The chords in force, as the registration would take them: the file's,
// else the shipped one; groups switched off and keys the edition leaves out
// are not judged.
TEST(HotkeySpec, RefusedHotkeysJudgeTheChordsInForce) {
    // The edition is not an argument of refused_hotkeys but is taken from the environment, so this
    // object has to exist before the first call and stay until the last.
    tessal::test::BoundEnvironment env(u"personal");
    struct Case {
        const char* what;
        const char16_t* edition;
        ConfigSnapshot settings;
        // Pairs of key and reason. Unlike the lines of validate_hotkeys, the reason has no
        // "Forward: " in front and no full stop at the end.
        std::vector<std::pair<QString, QString>> refused;
    };
    // Keys that a row does not set keep their shipped chord and are judged too. That is why moving
    // the copy chord to F20 refuses ForwardAlias, which no row setting touched, and why setting
    // ForwardAlias to Ctrl+Backtick collides with Reverse. The empty results use chords that would
    // otherwise fail: Alt+F4 is refused with the Dictation group on and ignored with it off, and
    // Home is refused on its own but not for a key the edition lacks. A blank key is off and does
    // not fall back to its shipped chord.
    const Case cases[] = {
        {"as shipped", u"personal", {}, {}},
        {"a letter and an editing key",
         u"personal",
         settings_with({{"Hotkeys", "Forward", "a"}, {"Hotkeys", "Reverse", " Delete "}}),
         {{"Forward", "A types text in every program. Choose a key with Ctrl, Alt or Win, or an F key"},
          {"Reverse", "Delete edits text or moves through it in every program. Choose a key with Ctrl, Alt or Win, or an F key"}}},
        {"the copy chord the settings name",
         u"personal",
         settings_with({{"Tessal", "CopyChord", "F20"}}),
         {{"ForwardAlias", "F20 is sent by the Hub itself to select, copy and paste reports. Choose a different hotkey"}}},
        {"the later of two keys on one chord",
         u"personal",
         settings_with({{"Hotkeys", "ForwardAlias", "Ctrl+Backtick"}}),
         {{"ForwardAlias", "ForwardAlias and Reverse use the same hotkey (Ctrl+Backtick). Hotkeys must be different"}}},
        {"a group switched on",
         u"personal",
         settings_with({{"HotkeyGroups", "Dictation", "on"}, {"Hotkeys", "PsSign", "Alt+F4"}}),
         {{"PsSign", "Alt+F4 closes the window in front in every program. Choose a different hotkey"}}},
        {"a group switched off", u"personal",
         settings_with({{"HotkeyGroups", "Dictation", "off"}, {"Hotkeys", "PsSign", "Alt+F4"}}), {}},
        {"a blank key is off", u"personal", settings_with({{"Hotkeys", "Forward", ""}}), {}},
        {"a key the edition leaves out", u"hipaa", settings_with({{"Hotkeys", "Capture", "Home"}}), {}},
    };
    for (const Case& c : cases) {
        // Set again for each row, or a row would be judged under the edition of the one before.
        env.set_edition(c.edition);
        EXPECT_EQ(tessal::core::refused_hotkeys(c.settings), c.refused) << c.what;
    }
}

// No edition ships a chord its own rule refuses, with its hotkey groups as
// shipped or all switched on.
TEST(HotkeySpec, NoShippedChordOfAnyEditionIsRefused) {
    tessal::test::BoundEnvironment env;
    // Starts from the shipped settings and writes "on" for each group switch, so that chords in
    // groups that ship switched off are judged as well.
    ConfigSnapshot all_on;
    for (const tessal::core::HotkeyGroupSwitch& s : tessal::core::HOTKEY_GROUP_SWITCHES) {
        all_on = all_on.with_value(QStringLiteral("HotkeyGroups"),
                                   QString::fromUtf16(s.switch_key.data(), static_cast<qsizetype>(s.switch_key.size())),
                                   QStringLiteral("on"));
    }
    for (const tessal::core::Edition edition : tessal::core::EDITIONS) {
        env.set_edition(tessal::core::edition_name(edition).toStdU16String());
        // Makes sure the switch of edition took effect. Without this check the loop could judge
        // one edition over and over and pass without having looked at the others.
        ASSERT_EQ(tessal::core::current_edition(), edition);
        for (const ConfigSnapshot& settings : {ConfigSnapshot{}, all_on}) {
            for (const auto& [key, reason] : tessal::core::refused_hotkeys(settings)) {
                // Records a failure and goes on, so a single run names each refused chord with its
                // edition and reason instead of stopping at the first.
                ADD_FAILURE() << tessal::core::edition_name(edition).toStdString() << ": " << key.toStdString() << " "
                              << reason.toStdString();
            }
        }
    }
}
