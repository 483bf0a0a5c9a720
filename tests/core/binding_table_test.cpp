#include "core/binding_table.h"

#include "core/hotkey_grammar.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tessal::core;

namespace {

HotkeyOptions options(const char* group, const char* mode = "auto", const char* refused = "") {
    HotkeyOptions o;
    o.group = QString::fromUtf8(group);
    o.mode = QString::fromUtf8(mode);
    o.refused = QString::fromUtf8(refused);
    return o;
}

ParsedSpec chord(const char* spec) {
    return *parse_spec(QString::fromUtf8(spec));
}

}  // namespace

// The mechanism a binding takes: an automatic one is registered unless the
// registration would take a chord this program sends (the user's held
// modifier joins the sent key), a hook mode is hooked whatever is sent.
TEST(BindingTable, TheMechanismFollowsTheModeAndTheSentChords) {
    struct Case {
        const char* spec;
        const char* mode;
        ActiveMode wanted;
    };
    const Case cases[] = {
        {"F9", "auto", ActiveMode::native},
        {"F12", "auto", ActiveMode::hook},       // sent as it is
        {"Ctrl+F12", "auto", ActiveMode::hook},  // F12 sent while Ctrl is held arrives as Ctrl+F12
        {"Ctrl+Tab", "auto", ActiveMode::native},  // Ctrl+Shift+Tab is sent: its Shift is not held here
        {"F9", "hook", ActiveMode::hook},
        {"F9", "passthrough-hook", ActiveMode::passthrough_hook},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.spec) + " " + c.mode);
        BindingTable table;
        (void)table.set_sent_chords({chord("F12"), chord("Ctrl+Shift+Tab")});
        const auto added = table.add("k", QString::fromUtf8(c.spec), {}, options("g", c.mode));
        EXPECT_EQ(table.wanted(*added.entry), c.wanted);
        EXPECT_EQ(added.entry->swallows(), c.wanted != ActiveMode::passthrough_hook);
    }
}

// A new list of sent chords names only the bindings in effect whose mechanism
// it changes: each re-registration is a moment the key is not bound.
TEST(BindingTable, NewSentChordsNameOnlyTheBindingsWhoseMechanismChanges) {
    BindingTable table;
    const auto native = table.add("native", "F9", {}, options("g")).entry;
    const auto hooked = table.add("hooked", "F12", {}, options("g")).entry;
    const auto asked_hook = table.add("asked", "F8", {}, options("g", "hook")).entry;
    const auto idle = table.add("idle", "F7", {}, options("g")).entry;
    table.set_native(native);
    (void)table.set_sent_chords({chord("F12")});
    table.set_hooked(hooked, false);
    table.set_hooked(asked_hook, false);

    // F9 is now sent: the native F9 must move to the hook; F12 no longer is.
    const auto affected = table.set_sent_chords({chord("F9"), chord("F8"), chord("F7")});
    EXPECT_EQ(affected, (std::vector<BindingTable::EntryPtr>{native, hooked}));
    EXPECT_EQ(table.wanted(*native), ActiveMode::hook);
    EXPECT_EQ(table.wanted(*hooked), ActiveMode::native);
    EXPECT_EQ(table.wanted(*idle), ActiveMode::hook) << "decided when it activates";
    EXPECT_TRUE(table.set_sent_chords({chord("F12")}).empty()) << "the same decision as before for every binding";
}

// A chord that cannot be parsed and one no binding may take are kept as
// failures with their reason and never take part in the tables.
TEST(BindingTable, RefusedAndUnrecognisedChordsAreFailuresThatNeverActivate) {
    BindingTable table;
    const auto refused = table.add("a.refused", "Delete", {}, options("g", "auto", "Delete edits text")).entry;
    const auto unknown = table.add("b.unknown", "Ctrl+Nope", {}, options("g")).entry;
    const auto fine = table.add("c.fine", "F9", {}, options("g")).entry;
    EXPECT_TRUE(refused->never);
    EXPECT_TRUE(unknown->never);
    EXPECT_FALSE(fine->never);
    EXPECT_EQ(refused->binding.reason, "Delete edits text");
    EXPECT_EQ(unknown->binding.reason, "unrecognized");
    EXPECT_EQ(table.failures(), (std::vector<HotkeyFailure>{{"a.refused", "Delete", "Delete edits text"},
                                                            {"b.unknown", "Ctrl+Nope", "Ctrl+Nope (unrecognized)"}}));
    // Registering it again with a chord it may take clears its failure.
    (void)table.add("a.refused", "F10", {}, options("g"));
    EXPECT_EQ(table.failures().size(), 1u);
    EXPECT_EQ(table.bindings().back().id, "a.refused") << "a replaced binding moves to the end";
    EXPECT_FALSE(table.is_current(refused));
}

TEST(BindingTable, AnUnknownModeThrowsAndChangesNothing) {
    BindingTable table;
    EXPECT_THROW((void)table.add("x", "F9", {}, options("g", "weird")), std::invalid_argument);
    EXPECT_TRUE(table.bindings().empty());
    EXPECT_TRUE(table.entries().empty());
    EXPECT_EQ(table.add("y", "F9", {}, options("g")).entry->numeric_id, FIRST_NUMERIC_ID)
        << "no native id was spent on it";
}

// Two bindings of one chord: the second is a duplicate of whichever holds it,
// natively or in the hook, until the first lets go.
TEST(BindingTable, ADuplicateIsTheOtherBindingInEffectOnTheSameChord) {
    for (const bool hooked : {false, true}) {
        SCOPED_TRACE(hooked ? "held by the hook" : "held natively");
        BindingTable table;
        const auto first = table.add("first", "Ctrl+F9", {}, options("g")).entry;
        const auto second = table.add("second", "Ctrl+F9", {}, options("g")).entry;
        const auto other = table.add("other", "F9", {}, options("g")).entry;
        EXPECT_EQ(table.duplicate_of(second), nullptr) << "nothing holds the chord yet";
        hooked ? table.set_hooked(first, false) : table.set_native(first);
        EXPECT_EQ(table.duplicate_of(second), first);
        EXPECT_EQ(table.duplicate_of(first), nullptr);
        EXPECT_EQ(table.duplicate_of(other), nullptr) << "another modifier is another chord";
        EXPECT_EQ(table.native_at(first->numeric_id) != nullptr, !hooked);
        EXPECT_EQ(table.hooked_at(first->vk, MOD_CTRL) != nullptr, hooked);
        EXPECT_EQ(table.hooks_code(first->vk), hooked);
        EXPECT_EQ(table.hooked_at(first->vk, 0), nullptr);
        table.set_inactive(first);
        EXPECT_EQ(table.duplicate_of(second), nullptr);
        EXPECT_FALSE(table.hooks_any());
        EXPECT_EQ(table.native_at(first->numeric_id), nullptr);
        EXPECT_FALSE(first->binding.ok);
        EXPECT_TRUE(first->binding.active_mode.isEmpty());
    }
}

// A hook that stands in for a registration another program holds keeps the
// note of why; a binding hooked by choice has no reason and no failure.
TEST(BindingTable, AFallBackKeepsItsNoteAndAChosenHookHasNone) {
    BindingTable table;
    const auto fell_back = table.add("fell", "F9", {}, options("g")).entry;
    const auto chosen = table.add("chosen", "F8", {}, options("g", "passthrough-hook")).entry;
    table.fail(fell_back, "fell back to hook (already registered by another app)");
    table.set_hooked(fell_back, true);
    table.set_hooked(chosen, false);
    EXPECT_TRUE(fell_back->binding.ok);
    EXPECT_EQ(fell_back->binding.active_mode, "hook");
    EXPECT_EQ(fell_back->binding.reason, "fell back to hook (already registered by another app)");
    EXPECT_EQ(chosen->binding.active_mode, "passthrough-hook");
    EXPECT_TRUE(chosen->binding.reason.isEmpty());
    EXPECT_EQ(table.failures().size(), 1u);
    table.set_native(fell_back);
    EXPECT_TRUE(table.failures().empty()) << "registered at last";
    EXPECT_EQ(fell_back->binding.active_mode, "rhk");
}

// Pausing a group names its bindings; pausing all names every one; a group
// nobody switched is on.
TEST(BindingTable, SwitchesNameTheBindingsTheyReach) {
    BindingTable table;
    const auto a = table.add("a", "F9", {}, options("dictation")).entry;
    const auto b = table.add("b", "F8", {}, options("epic")).entry;
    EXPECT_TRUE(table.enabled(*a));
    EXPECT_TRUE(table.group_enabled("never-seen"));
    EXPECT_EQ(table.set_group_enabled("epic", false), (std::vector<BindingTable::EntryPtr>{b}));
    EXPECT_TRUE(table.enabled(*a));
    EXPECT_FALSE(table.enabled(*b));
    EXPECT_EQ(table.set_all_enabled(false), (std::vector<BindingTable::EntryPtr>{a, b}));
    EXPECT_FALSE(table.enabled(*a));
    EXPECT_FALSE(table.group_enabled("dictation"));
    (void)table.set_all_enabled(true);
    EXPECT_FALSE(table.enabled(*b)) << "the group stays paused";
    // A binding added later to a paused group joins it paused.
    EXPECT_FALSE(table.enabled(*table.add("c", "F7", {}, options("epic")).entry));
}

// The modes line sorts each mechanism's chords, and the state a binding's
// record shows is the one it is in.
TEST(BindingTable, DescribeModesSortsEachMechanism) {
    BindingTable table;
    EXPECT_EQ(table.describe_modes(), "native (0): -; hook (0): none - keyboard hook not installed");
    table.set_native(table.add("b", "F9", {}, options("g")).entry);
    table.set_native(table.add("a", "Ctrl+F9", {}, options("g")).entry);
    table.set_hooked(table.add("c", "Ctrl+Z", {}, options("g", "hook")).entry, false);
    (void)table.add("d", "Hyper+K", {}, options("g"));
    EXPECT_EQ(table.describe_modes(), "native (2): Ctrl+F9, F9; hook (1): Ctrl+Z; inactive (1): Hyper+K");
    table.clear_active();
    EXPECT_EQ(table.describe_modes(),
              "native (0): -; hook (0): none - keyboard hook not installed; inactive (4): Ctrl+F9, Ctrl+Z, F9, Hyper+K");
    EXPECT_FALSE(table.hooks_any());
}

TEST(BindingTable, ModeWordsRoundTrip) {
    for (const char16_t* word : MODES) {
        const auto mode = hotkey_mode(QStringView(word));
        ASSERT_TRUE(mode);
        EXPECT_EQ(mode_word(*mode), QString::fromUtf16(word));
    }
    EXPECT_FALSE(hotkey_mode(u"Auto"));
    EXPECT_FALSE(hotkey_mode(u"rhk")) << "a word of the active modes, not a mode one asks for";
}
