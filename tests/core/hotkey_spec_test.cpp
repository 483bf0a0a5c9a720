#include "core/hotkey_spec.h"

#include "core/hotkey_grammar.h"

#include <gtest/gtest.h>

using tessal::core::MOD_ALT;
using tessal::core::MOD_CTRL;
using tessal::core::MOD_SHIFT;
using tessal::core::MOD_WIN;
using tessal::core::normalize_spec;
using tessal::core::parse_spec;
using tessal::core::ParsedSpec;
using tessal::core::validate_hotkeys;

TEST(HotkeySpec, ParsesTheSettingsGrammarAndTheSecondChanceForms) {
    struct Case {
        const char* spec;
        std::optional<ParsedSpec> expected;
    };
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

TEST(HotkeySpec, NormalizedTextPutsWinLastAndUsesTheSettingsPageNames) {
    struct Case {
        const char* spec;
        const char* expected;
    };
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
    EXPECT_FALSE(normalize_spec(u"Ctrl+Nope").has_value());
}

TEST(HotkeySpec, ValidationReportsEachFailingEntryOnce) {
    const QStringList errors = validate_hotkeys({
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
    EXPECT_TRUE(validate_hotkeys({{"A", ""}, {"B", "  "}, {"C", "F9"}}).isEmpty());
    EXPECT_EQ(validate_hotkeys({{"A", "F9"}, {"B", "vk78"}, {"C", "{F9}"}}),
              (QStringList{"B and A use the same hotkey (F9). Hotkeys must be different.",
                           "C and A use the same hotkey (F9). Hotkeys must be different."}));
    // A rejected entry takes no chord either.
    EXPECT_TRUE(validate_hotkeys({{"A", "F3"}, {"B", "Ctrl+F9"}, {"C", "Shift+F9"}}).size() == 1);
    EXPECT_TRUE(validate_hotkeys({}).isEmpty());
}

TEST(HotkeySpec, KeysThatTypeSubmitOrAreSentByTheHubAreRefusedAsTriggers) {
    const char* refused[] = {"A", "Shift+A", "7", "Space", "Enter", "Tab", "Shift+Tab", "Numpad5", "Comma",
                             "Ctrl+C", "Ctrl+V", "Ctrl+A"};
    for (const char* spec : refused) {
        const QStringList errors = validate_hotkeys({{"Forward", spec}});
        ASSERT_EQ(errors.size(), 1) << spec;
        EXPECT_TRUE(errors[0].startsWith("Forward: ")) << errors[0].toStdString();
    }
    EXPECT_EQ(validate_hotkeys({{"Forward", "Ctrl+V"}}),
              QStringList{"Forward: Ctrl+V is sent by the Hub itself to select, copy and paste reports. Choose a "
                          "different hotkey."});
    EXPECT_EQ(validate_hotkeys({{"Forward", "a"}}),
              QStringList{"Forward: A types text in every program. Choose a key with Ctrl, Alt or Win, or an F key."});
    // Every shipped kind of trigger stays allowed.
    const char* allowed[] = {"Backtick", "Shift+Backtick", "Ctrl+Backtick", "F13", "F12", "CapsLock", "Ctrl+Z",
                             "Pause", "ScrollLock", "Ctrl+Shift+1", "Ctrl+Space", "Win+M", "Ctrl+Alt+V", "Ctrl+Shift+C"};
    for (const char* spec : allowed) {
        EXPECT_TRUE(validate_hotkeys({{"Key", spec}}).isEmpty()) << spec;
    }
}
