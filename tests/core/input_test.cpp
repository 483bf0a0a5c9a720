/*
 * Drives keyboard and mouse injection against a simulated desktop and checks the events that
 * arrive: their order, spacing, marking and target. A key spec goes from text to a parsed chord,
 * is announced to listeners and is sent as single key events, which the desktop records; small
 * helpers reduce those records to strokes and gaps that compare easily. Most tests share a fixture
 * on simulated time, so waits can be checked to the exact millisecond. The last two tests use
 * threads and prove that an injection holds a lock from its first event to its last, and that a
 * waiting one gives up in the end and sends nothing.
 */
#include "core/input.h"

#include "core/config_snapshot.h"
#include "core/hotkey_grammar.h"
#include "core/hotkey_spec.h"
#include "core/keyboard_probe.h"

#include "platform/input.h"
#include "platform/sim/desktop.h"
#include "platform/sim/input.h"
#include "platform/sim/windows.h"
#include "support/gate.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <optional>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using namespace tessal;
using core::INJECT_EXTRA_INFO;
using platform::KeyInput;
using platform::MouseInput;
using platform::sim::Desktop;
using platform::sim::InputRecord;

namespace {

struct KeyStroke {
    int vk;
    bool up;
};

// Keeps key events only and drops mouse events. Typed text still passes through, as strokes with
// virtual key 0, which split_into_blocks relies on.
std::vector<KeyStroke> key_steps(const std::vector<InputRecord>& records) {
    std::vector<KeyStroke> out;
    for (const auto& r : records) {
        if (const auto* k = std::get_if<KeyInput>(&r.event)) {
            out.push_back({k->vk, (k->flags & platform::kKeyUp) != 0});
        }
    }
    return out;
}

// Lets EXPECT_EQ compare whole vectors of strokes and lets split_into_blocks use std::equal on
// them.
bool operator==(const KeyStroke& a, const KeyStroke& b) {
    return a.vk == b.vk && a.up == b.up;
}

// Gives one gap fewer than there are records, and an empty list for none or one. Fractions of a
// millisecond are cut off.
std::vector<std::chrono::milliseconds> gaps(const std::vector<InputRecord>& records) {
    std::vector<std::chrono::milliseconds> out;
    for (std::size_t i = 1; i < records.size(); ++i) {
        out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(records[i].at - records[i - 1].at));
    }
    return out;
}

class InputTest : public ::testing::Test {
protected:
    InputTest() : input(desk.os()) {
        editor = desk.add_window({.title = u"Report editor"});
        desk.set_foreground(editor);
    }

    // Must stay declared before input, which is built from desk.os(): members are constructed in
    // this order and destroyed in reverse, so the desktop outlives the injector.
    Desktop desk;
    core::Input input;
    platform::WindowId editor = 0;
    test::LogCapture logs;
};

}  // namespace

TEST_F(InputTest, ChordPressesInFixedOrderAtAPersonsPace) {
    std::vector<core::ParsedSpec> told;
    // The callback refers to a local, so nothing may be injected through input once the test body
    // has ended.
    input.add_injection_listener(this, [&](const core::ParsedSpec& chord) { told.push_back(chord); });
    // Written either way round, Ctrl goes down first and comes up last.
    for (const char16_t* spec : {u"Ctrl+Shift+Tab", u"Shift+Ctrl+Tab"}) {
        desk.input().clear_records();
        told.clear();
        ASSERT_TRUE(input.send_keys_spec(spec)) << QString::fromUtf16(spec).toStdString();
        EXPECT_EQ(told, (std::vector<core::ParsedSpec>{{core::MOD_CTRL | core::MOD_SHIFT, 9}})) << "the listeners hear the whole chord";
        const auto records = desk.events();
        // 17 is Ctrl, 16 is Shift and 9 is Tab. Modifiers are released in the reverse of the order
        // they were pressed, so Tab is down only while both are held.
        EXPECT_EQ(key_steps(records), (std::vector<KeyStroke>{{17, false}, {16, false}, {9, false}, {9, true},
                                                            {16, true}, {17, true}}));
        // Six events leave five gaps: 20 ms around each modifier step and 30 ms while the key is
        // held. They add up to 110 ms, the nominal time the real-time test below uses for its own
        // two-modifier chord.
        EXPECT_EQ(gaps(records), (std::vector<std::chrono::milliseconds>{20ms, 20ms, 30ms, 20ms, 20ms}));
        for (const auto& r : records) {
            EXPECT_EQ(std::get<KeyInput>(r.event).extra_info, INJECT_EXTRA_INFO);
            EXPECT_TRUE(r.injected);
        }
        // Each event is a call of its own.
        EXPECT_EQ(desk.input().calls().size(), 6u);
    }
    // The chord was sent twice but shows once, because clearing the records before the second
    // round also cleared what the window had received.
    EXPECT_EQ(desk.typed_text(editor), u"{Ctrl+Shift+Tab}");
    EXPECT_TRUE(desk.input().injected_down().empty());
}

TEST_F(InputTest, PlainKeyHasNoWaitAfterIt) {
    std::vector<core::ParsedSpec> told;
    input.add_injection_listener(this, [&](const core::ParsedSpec& chord) { told.push_back(chord); });
    const auto start = desk.os().clock().monotonic();
    ASSERT_TRUE(input.send_keys_spec(u"F12"));
    // Just the 30 ms hold remains when there are no modifiers. The clock is read after the call
    // returns, so a pause after the release would show up here.
    EXPECT_EQ(desk.os().clock().monotonic() - start, 30ms);
    EXPECT_EQ(key_steps(desk.events()), (std::vector<KeyStroke>{{123, false}, {123, true}}));
    EXPECT_EQ(told, (std::vector<core::ParsedSpec>{{0, 123}}));
}

TEST_F(InputTest, UnparseableSpecSendsNothing) {
    // An unknown modifier, an empty spec, a modifier without a key, and two keys.
    for (const char16_t* spec : {u"Hyper+K", u"", u"Ctrl+", u"Ctrl+A+B"}) {
        EXPECT_FALSE(input.send_keys_spec(spec));
    }
    EXPECT_TRUE(desk.events().empty());
    EXPECT_TRUE(logs.contains(QStringLiteral("win32: send_keys_spec: unrecognized spec 'Hyper+K'")));
}

// One grammar for the settings page and for sending: every spec the page
// accepts sends exactly its chord; every spec it refuses sends nothing.
TEST_F(InputTest, WhatValidationAcceptsSendingSendsAndWhatItRefusesNeitherTakes) {
    struct Accepted {
        const char16_t* spec;
        core::KeysSpec keys;
    };
    // The modifiers are listed in press order, Ctrl 17, Alt 18, Shift 16, Windows 91, however the
    // spec arranges them. The digits after vk are hexadecimal in either case: vk7B is 7 * 16 + 11
    // = 123, the same key as F12. The right Windows key is sent as 91 too.
    const Accepted accepted[] = {
        {u"^!k", {{17, 18}, 'K'}},
        {u"Win+Alt+Shift+Ctrl+PgDn", {{17, 18, 16, 91}, 34}},
        {u"Ctrl+Alt+Backspace", {{17, 18}, 8}},
        {u"vk7B", {{}, 123}},
        {u"{Ctrl+F12}", {{17}, 123}},
        {u"Windows+K", {{91}, 'K'}},
        {u"Ctrl+vk5d", {{17}, 0x5D}},
        {u"^{vk7B}", {{17}, 123}},
        {u"rwin+numpaddot", {{91}, 110}},
    };
    for (const auto& c : accepted) {
        const QString spec = QString::fromUtf16(c.spec);
        EXPECT_TRUE(core::validate_hotkeys({{QStringLiteral("Key"), spec}}, core::ConfigSnapshot{}).isEmpty()) << spec.toStdString();
        EXPECT_EQ(input.parse_keys_spec(spec), c.keys) << spec.toStdString();
        desk.input().clear_records();
        ASSERT_TRUE(input.send_keys_spec(spec)) << spec.toStdString();
        // Builds the strokes from the parsed chord itself: modifiers down in order, key down and
        // up, modifiers up in reverse. The parse check above ties that chord to the table.
        std::vector<KeyStroke> expected;
        for (int m : c.keys.modifiers) expected.push_back({m, false});
        expected.push_back({c.keys.key, false});
        expected.push_back({c.keys.key, true});
        for (auto it = c.keys.modifiers.rbegin(); it != c.keys.modifiers.rend(); ++it) expected.push_back({*it, true});
        EXPECT_EQ(key_steps(desk.events()), expected) << spec.toStdString();
    }

    // Both ends of the vk form are covered: no digits, an 0x prefix, and the values FF and 100,
    // which are refused although they are well-formed hexadecimal. The others lack a key, have
    // two, or use a word or joiner the grammar does not know.
    const char16_t* refused[] = {u"vk0x7B", u"vkFF", u"vk100", u"vk", u"K+A", u"K+vk41", u"^+",
                                 u"Hyper+K", u"Ctrl+", u"Ctrl+Alt", u"Ctrl & K", u""};
    // Cleared once before the loop, so the check after it covers all the refused specs together.
    desk.input().clear_records();
    for (const char16_t* text : refused) {
        const QString spec = QString::fromUtf16(text);
        if (!spec.isEmpty()) {  // a blank field is accepted: it switches its function off
            EXPECT_EQ(core::validate_hotkeys({{QStringLiteral("Key"), spec}}, core::ConfigSnapshot{}).size(), 1) << spec.toStdString();
        }
        EXPECT_FALSE(input.parse_keys_spec(spec)) << spec.toStdString();
        EXPECT_FALSE(input.send_keys_spec(spec)) << spec.toStdString();
    }
    EXPECT_TRUE(desk.events().empty());
}

TEST_F(InputTest, RefusedModifierPressStillReleasesEverything) {
    desk.refuse_send_input(1);  // the Ctrl press
    // False means that the chord did not go out whole, not that nothing was sent: three of its
    // four events still arrive.
    EXPECT_FALSE(input.send_keys_spec(u"Ctrl+V"));
    // The key and every release still went out; nothing stays down.
    EXPECT_EQ(key_steps(desk.events()), (std::vector<KeyStroke>{{'V', false}, {'V', true}, {17, true}}));
    EXPECT_TRUE(desk.input().injected_down().empty());
    EXPECT_TRUE(logs.contains(QStringLiteral("win32: SendInput failed: error 5")));
}

TEST_F(InputTest, RefusedKeyPressStillReleasesTheModifiers) {
    // The second argument is how many calls pass before the refusal starts, here the two modifier
    // presses; the third call, Delete going down, fails.
    desk.refuse_send_input(1, 2);  // Ctrl and Shift go down, the key is refused
    EXPECT_FALSE(input.send_keys_spec(u"Ctrl+Shift+Delete"));
    EXPECT_TRUE(desk.input().injected_down().empty());
    // Delete has no effect without its press, so the window sees nothing although the modifiers
    // went down and up.
    EXPECT_EQ(desk.typed_text(editor), u"");
}

TEST_F(InputTest, ExtendedFlagAndScanCodes) {
    struct Case {
        const char16_t* name;
        bool extended;
    };
    // On Windows the navigation keys share scan codes with keys of the numeric pad, and the
    // extended flag tells them apart. Without it the target could take Home for numpad 7.
    const Case cases[] = {{u"delete", true}, {u"insert", true}, {u"home", true}, {u"end", true},
                          {u"pgup", true},   {u"pagedown", true}, {u"left", true}, {u"down", true},
                          {u"numpadenter", false}, {u"enter", false}, {u"a", false}};
    for (const auto& c : cases) {
        const auto event = input.key_event(core::VK[c.name]);
        EXPECT_EQ((event.flags & platform::kKeyExtended) != 0, c.extended) << QString::fromUtf16(c.name).toStdString();
        EXPECT_NE(event.scan, 0) << "scan code from the layout";
        EXPECT_EQ(event.extra_info, INJECT_EXTRA_INFO);
    }
    // For Unicode input the virtual key is 0 and the scan field carries the UTF-16 unit instead of
    // a layout code. The flags must be exactly the Unicode one, with nothing added.
    const auto unicode = input.key_event(0, u'x', platform::kKeyUnicode);
    EXPECT_EQ(unicode.scan, u'x');
    EXPECT_EQ(unicode.flags, platform::kKeyUnicode);
}

TEST_F(InputTest, VkTable) {
    EXPECT_EQ(core::VkTable::named_count(), 53u);
    // Function keys run without a gap from F1 at 112, so F24 is 112 + 23 = 135. The numpad digits
    // work alike: 7 is 96 + 7 = 103.
    EXPECT_EQ(core::VK[u"f24"], 135);
    EXPECT_EQ(core::VK[u"f1"], 112);
    EXPECT_EQ(core::VK[u"numpad7"], 103);
    EXPECT_EQ(core::VK[u"z"], 90);
    EXPECT_EQ(core::VK[u"0"], 48);
    EXPECT_EQ(core::VK[u"volumeup"], 175);
    // Unknown names give 0, which is no valid virtual key. The ranges are closed at their ends:
    // F25 and numpad10 must not run on into whatever code comes next.
    EXPECT_EQ(core::VK[u"f25"], 0);
    EXPECT_EQ(core::VK[u"numpad10"], 0);
    EXPECT_EQ(core::VK[u"Tab"], 0) << "names are lower case";
}

TEST_F(InputTest, TypedTextGoesInBatchesOf200Events) {
    EXPECT_TRUE(input.type_text(QString(150, u'x')));
    auto calls = desk.input().calls();
    // Each character needs a press and a release, so 150 characters make 300 events, split into
    // 200 and 100. An even batch size keeps both halves of a pair in the same call here.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].events, 200u);
    EXPECT_EQ(calls[1].events, 100u);
    EXPECT_EQ(calls[1].at, calls[0].at) << "back to back, no pause";
    EXPECT_EQ(desk.typed_text(editor), QString(150, u'x').toStdU16String());

    desk.input().clear_records();
    // Empty text counts as success and must not reach the system at all.
    EXPECT_TRUE(input.type_text(u""));
    EXPECT_TRUE(desk.input().calls().empty());

    EXPECT_TRUE(input.type_text(QStringLiteral("a\U0001F600")));
    const auto records = desk.events();
    // The emoji lies outside the basic plane and takes two surrogate units. With the a that makes
    // three units, and six events.
    ASSERT_EQ(records.size(), 6u);  // three units, down and up each
    for (const auto& r : records) {
        const auto& k = std::get<KeyInput>(r.event);
        EXPECT_EQ(k.vk, 0);
        EXPECT_EQ(k.flags & ~platform::kKeyUp, platform::kKeyUnicode);
        EXPECT_EQ(k.extra_info, INJECT_EXTRA_INFO);
    }
    EXPECT_EQ(desk.typed_text(editor), u"a\U0001F600");
}

TEST_F(InputTest, CapsLockTogglesOnlyWhenItDiffers) {
    std::vector<core::ParsedSpec> told;
    input.add_injection_listener(this, [&](const core::ParsedSpec& chord) { told.push_back(chord); });
    // The simulated lock starts off, so asking for off must neither press the key nor tell the
    // listeners.
    input.set_capslock(false);
    EXPECT_TRUE(desk.events().empty());
    EXPECT_TRUE(told.empty());

    input.set_capslock(true);
    EXPECT_TRUE(input.capslock_state());
    EXPECT_EQ(told, (std::vector<core::ParsedSpec>{{0, 20}}));
    ASSERT_EQ(desk.input().calls().size(), 1u);
    // Press and release travel in a single call, unlike a chord, where each event is its own call.
    EXPECT_EQ(desk.input().calls()[0].events, 2u);
}

TEST_F(InputTest, ListenersRunInOrderAndSurviveOneThatThrows) {
    std::vector<std::string> calls;
    // These serve by address alone, as the identity under which a listener is registered and
    // removed.
    int first = 0, second = 0, third = 0;
    input.add_injection_listener(&first, [&](const core::ParsedSpec&) { calls.push_back("first"); throw std::runtime_error("boom"); });
    input.add_injection_listener(&second, [&](const core::ParsedSpec&) { calls.push_back("second"); });
    // The owner is already registered, so this callback is ignored and the earlier one stays in
    // place.
    input.add_injection_listener(&second, [&](const core::ParsedSpec&) { calls.push_back("duplicate"); });
    input.add_injection_listener(&third, [&](const core::ParsedSpec&) { calls.push_back("third"); });
    input.remove_injection_listener(&third);
    // The send still succeeds although the first listener throws, and the second is still called.
    ASSERT_TRUE(input.send_key(core::VK[u"tab"]));
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    // Typed text tells nobody.
    EXPECT_TRUE(input.type_text(u"abc"));
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(InputTest, IdleSecondsSurvivesTickWrap) {
    const std::uint32_t now = desk.os().clock().tick_count();
    desk.input().set_last_input_tick(now - 2500);
    EXPECT_DOUBLE_EQ(input.idle_seconds(), 2.5);
    // A last-input tick from before the counter wrapped.
    desk.advance(std::chrono::milliseconds((std::uint64_t{1} << 32) - now + 100));
    // The advance above brings the 32-bit counter to 100. This tick is 900 before the wrap, so the
    // unsigned difference is 900 + 100 = 1000 ms, or 1.0 s; a signed or wider subtraction would
    // give nonsense.
    desk.input().set_last_input_tick(0xFFFFFFFFu - 899);
    EXPECT_DOUBLE_EQ(input.idle_seconds(), 1.0);
    // When the system cannot tell the last input time, the user counts as active just now, not as
    // idle.
    desk.input().fail_last_input(true);
    EXPECT_DOUBLE_EQ(input.idle_seconds(), 0.0);
}

TEST_F(InputTest, ClickLandsAtThePointAndPutsTheCursorBack) {
    // Spans 1000 to 1400 across, so the click at 1100, 100 falls inside it. The editor keeps the
    // foreground, which shows that the target follows the cursor position and not the focus.
    const auto target = desk.add_window({.title = u"Viewer", .rect = {1000, 0, 1400, 400}});
    desk.os().input().set_cursor_pos({5, 5});
    input.click_at(1100, 100);
    const auto records = desk.events();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records) {
        EXPECT_EQ(r.target, target);
        EXPECT_EQ(std::get<MouseInput>(r.event).extra_info, 0u) << "mouse events are unmarked";
        EXPECT_EQ(r.cursor, (platform::Point{1100, 100}));
    }
    EXPECT_EQ(std::get<MouseInput>(records[0].event).flags, platform::kMouseLeftDown);
    EXPECT_EQ(std::get<MouseInput>(records[1].event).flags, platform::kMouseLeftUp);
    EXPECT_EQ(desk.os().input().cursor_pos(), (platform::Point{5, 5}));
}

TEST_F(InputTest, WheelNotchesDownAreNegative120) {
    desk.os().input().set_cursor_pos({5, 5});
    // Zero notches must return without sending anything and leave the cursor where it was.
    input.wheel_at(300, 300, 0);
    EXPECT_TRUE(desk.events().empty());
    EXPECT_EQ(desk.os().input().cursor_pos(), (platform::Point{5, 5}));

    const auto start = desk.os().clock().monotonic();
    input.wheel_at(300, 300, -3);
    const auto records = desk.events();
    ASSERT_EQ(records.size(), 3u);
    for (const auto& r : records) {
        const auto& m = std::get<MouseInput>(r.event);
        EXPECT_EQ(m.flags, platform::kMouseWheel);
        // Wheel data is passed as a bit pattern, so the cast brings the sign back. Three notches
        // are three events of -120, not one of -360.
        EXPECT_EQ(static_cast<std::int32_t>(m.data), -120);
        EXPECT_EQ(r.cursor, (platform::Point{300, 300}));
    }
    EXPECT_EQ(desk.os().clock().monotonic() - start, 120ms);
    EXPECT_EQ(desk.os().input().cursor_pos(), (platform::Point{5, 5}));
}

namespace {

// The exact key steps each injection of the contention test makes.
const std::vector<KeyStroke> kTemplateChord{{17, false}, {18, false}, {114, false}, {114, true}, {18, true}, {17, true}};
const std::vector<KeyStroke> kPasteChord{{17, false}, {'V', false}, {'V', true}, {17, true}};
// Ctrl, Alt, Shift and F24. It starts with the same two strokes as the template chord and parts
// from it at the third, 16 against 114, so no sequence can match two of the chords.
const std::vector<KeyStroke> kProbeChord{{17, false}, {18, false}, {16, false}, {135, false},
                                       {135, true}, {16, true},  {18, true},  {17, true}};

// An interleaved_at of npos means that the whole stream was made of complete blocks. Otherwise it
// is the index of the first step that fits none, and the counts cover just the part before it.
struct Blocks {
    int template_chords = 0;
    int paste_chords = 0;
    int probes = 0;
    std::size_t interleaved_at = std::string::npos;
};

// Splits the key steps into whole injections: typed text (virtual key 0) and
// the three chords. Anything else means two injections interleaved.
Blocks split_into_blocks(const std::vector<KeyStroke>& steps) {
    Blocks out;
    auto matches = [&](std::size_t at, const std::vector<KeyStroke>& block) {
        // The length is checked first, so a chord cut off at the end of the stream counts as no
        // match and std::equal does not read past the end.
        return at + block.size() <= steps.size() && std::equal(block.begin(), block.end(), steps.begin() + static_cast<std::ptrdiff_t>(at));
    };
    std::size_t i = 0;
    while (i < steps.size()) {
        // Typed strokes are skipped one at a time, so two phrases mixed with each other go
        // unnoticed here; the test's count of whole phrases catches that.
        if (steps[i].vk == 0) {
            ++i;
        } else if (matches(i, kTemplateChord)) {
            ++out.template_chords;
            i += kTemplateChord.size();
        } else if (matches(i, kPasteChord)) {
            ++out.paste_chords;
            i += kPasteChord.size();
        } else if (matches(i, kProbeChord)) {
            ++out.probes;
            i += kProbeChord.size();
        } else {
            out.interleaved_at = i;
            break;
        }
    }
    return out;
}

// Counts matches that do not overlap, going on after the end of each. The searched text must not
// be empty, or the search would stay in place and loop forever.
std::size_t occurrences(const std::u16string& text, std::u16string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::u16string::npos; at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

}  // namespace

// Real time, as on a workstation: the pipeline lane sends two-modifier chords
// (110 ms each) while the dictation lane pastes, each then types a phrase, and
// the keyboard probe runs beside them. Every chord arrives, whole and alone.
TEST(InputLock, TwoWorkersAndTheProbeDropNothingAndSplitNothingInRealTime) {
    Desktop desk(Desktop::Options{.virtual_time = false});
    const auto editor = desk.add_window({.title = u"Report editor"});
    desk.set_foreground(editor);
    core::Input input(desk.os());

    const std::u16string first_phrase = u"Impression: no acute findings.";
    const std::u16string second_phrase = u"Recommend follow up in one year!";
    std::atomic<int> refused{0};
    std::atomic<long long> worst_wait_us{0};
    // Subtracts the chord's own duration from the measured time, so what is left is mainly the
    // wait for the lock plus scheduling delay.
    auto timed = [&](auto&& send, std::chrono::milliseconds nominal) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!send()) {
            ++refused;
        }
        const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0 - nominal);
        long long seen = worst_wait_us.load();
        // A failed exchange reloads seen with the current maximum. The loop therefore ends once
        // this value is stored or another thread has recorded one at least as large.
        while (waited.count() > seen && !worst_wait_us.compare_exchange_weak(seen, waited.count())) {
        }
    };
    auto worker = [&](const char16_t* spec, std::chrono::milliseconds nominal, const std::u16string& phrase) {
        for (int i = 0; i < 20; ++i) {
            timed([&] { return input.send_keys_spec(spec); }, nominal);
        }
        timed([&] { return input.type_text(QString::fromStdU16String(phrase)); }, 0ms);
    };
    std::atomic<bool> workers_done{false};
    // Filled by the probe thread alone and read after that thread is joined, so it needs no lock
    // of its own.
    std::vector<std::optional<bool>> probe_answers;
    std::thread probe([&] {
        while (!workers_done) {
            probe_answers.push_back(core::keyboard_reaches_hotkeys(input, 0.05));
            std::this_thread::sleep_for(25ms);
        }
    });
    // The nominal times follow from the pacing: 20 + 20 + 30 + 20 + 20 = 110 ms for two modifiers,
    // 20 + 30 + 20 = 70 ms for one.
    std::thread pipeline(worker, u"Ctrl+Alt+F3", 110ms, first_phrase);
    std::thread dictation(worker, u"Ctrl+V", 70ms, second_phrase);
    pipeline.join();
    dictation.join();
    // Set after both workers are joined, so the probe runs beside them to the end, and before the
    // probe is joined, since its loop would not stop otherwise.
    workers_done = true;
    probe.join();

    EXPECT_EQ(refused, 0) << "no injection gave up waiting for the lock";
    const Blocks blocks = split_into_blocks(key_steps(desk.events()));
    EXPECT_EQ(blocks.interleaved_at, std::string::npos) << "two injections interleaved";
    EXPECT_EQ(blocks.template_chords, 20);
    EXPECT_EQ(blocks.paste_chords, 20);
    // Ties each answer to exactly one probe chord in the stream, so a probe that answered without
    // sending, or sent twice, would show.
    EXPECT_EQ(blocks.probes, static_cast<int>(probe_answers.size()));
    EXPECT_FALSE(probe_answers.empty());
    for (const auto& answer : probe_answers) {
        // The answer is optional, so this also fails for a probe that came back without one.
        EXPECT_EQ(answer, true);
    }

    // What the editor got: the forty chords and both phrases whole, nothing
    // else (a split Ctrl+V would leave a bare "v", a merged probe a
    // {Ctrl+Alt+Shift+V}).
    const std::u16string typed = desk.typed_text(editor);
    EXPECT_EQ(occurrences(typed, u"{Ctrl+Alt+F3}"), 20u);
    EXPECT_EQ(occurrences(typed, u"{Ctrl+V}"), 20u);
    EXPECT_EQ(occurrences(typed, first_phrase), 1u);
    EXPECT_EQ(occurrences(typed, second_phrase), 1u);
    // With the counts above, the total length rules out stray text: 20 * 13 + 20 * 8 + 30 + 32 =
    // 482 units. The probe chords must leave nothing in the window.
    EXPECT_EQ(typed.size(), 20 * std::u16string_view(u"{Ctrl+Alt+F3}").size() + 20 * std::u16string_view(u"{Ctrl+V}").size() +
                                first_phrase.size() + second_phrase.size());
    EXPECT_TRUE(desk.input().injected_down().empty());
    std::cout << "[ figure   ] worst wait for the injection lock: " << worst_wait_us.load() / 1000.0 << " ms over "
              << probe_answers.size() << " probes\n";
    ::testing::Test::RecordProperty("worst_lock_wait_us", std::to_string(worst_wait_us.load()));
}

namespace {

// Blocks inside its first key until released, like a target stuck mid-chord.
class StallingApp : public platform::sim::FakeApp {
public:
    StallingApp() : FakeApp(platform::sim::AppSpec{u"stall.exe", {}, {.title = u"Stalling"}}) {}
    void on_key(const platform::sim::KeyDelivery&) override { gate->pass(); }
    // Held through a shared pointer so that the test can take its own handle from the launched app
    // and open the gate from outside while on_key is blocked in it.
    std::shared_ptr<test::Gate> gate = std::make_shared<test::Gate>();
};

}  // namespace

// A worker stuck inside its chord (the target hung mid-key) holds the lock;
// another worker gives up after the lock wait, sends nothing and says so.
TEST(InputLock, WaiterGivesUpOnlyAfterTheLockWaitAndReportsIt) {
    test::LogCapture logs;
    Desktop desk;
    const auto win = desk.launch(StallingApp{});
    desk.set_foreground(win);
    auto gate = desk.app<StallingApp>(win)->gate;
    core::Input input(desk.os(), 200ms);

    std::thread first([&] { (void)input.send_keys_spec(u"Ctrl+V"); });
    // Waits until the first worker is inside its Ctrl press and so holds the lock. Without this
    // the calls below could win the lock and succeed.
    EXPECT_TRUE(gate->arrived(1));
    const auto start = std::chrono::steady_clock::now();
    const bool chord = input.send_key(core::VK[u"delete"]);
    const bool typed = input.type_text(u"abc");
    const auto waited = std::chrono::steady_clock::now() - start;
    // Must come before the join: the first worker is still blocked in the gate and would not
    // finish.
    gate->open();
    first.join();

    EXPECT_FALSE(chord);
    EXPECT_FALSE(typed);
    // Both calls wait out the 200 ms one after the other, with 10 ms of slack allowed for each, so
    // at least 380 ms must pass.
    EXPECT_GE(waited, 2 * 190ms);
    EXPECT_LT(waited, 3s);
    for (const auto& step : key_steps(desk.events())) {
        EXPECT_TRUE(step.vk == 17 || step.vk == 'V') << "only the first worker's chord went out, not " << step.vk;
    }
    EXPECT_TRUE(logs.contains(QStringLiteral("win32: send_chord: another injection still running after 0.2s - not sent")));
    EXPECT_TRUE(logs.contains(QStringLiteral("win32: type_text: another injection still running after 0.2s - not sent")));
}
