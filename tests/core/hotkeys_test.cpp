/*
 * Runs the hotkey service against a simulated desktop and checks which chords reach a callback,
 * which reach the window in front, and what the service reports about itself. The fixture wires a
 * desktop, a callback recorder, the service and the program's own input sender together, with an
 * editor window in front. A test registers bindings, produces key events as the user, as this
 * program or as another one, then waits for a callback or settles the hotkey thread before it
 * reads counts and typed text. Callbacks run on the service's dispatcher thread, so what they
 * share with the test body sits behind a mutex.
 */
#include "core/hotkeys.h"

#include "core/hotkey_grammar.h"
#include "core/hotkey_spec.h"
#include "core/input.h"
#include "platform/input.h"
#include "platform/message_loop.h"
#include "platform/sim/desktop.h"
#include "platform/sim/input.h"
#include "platform/sim/message_loop.h"
#include "platform/sim/thread_registry.h"
#include "support/eventually.h"
#include "support/gate.h"
#include "support/log_capture.h"
#include "support/sim_keyboard.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tessal::core::Binding;
using tessal::core::HotkeyFailure;
using tessal::core::HotkeyOptions;
using tessal::core::HotkeyService;
using tessal::core::INJECT_EXTRA_INFO;
using tessal::platform::InputEvent;
using tessal::platform::KeyInput;
using tessal::platform::kKeyUp;
using tessal::platform::WindowId;
using tessal::platform::sim::Desktop;
using tessal::test::LogCapture;

namespace {

// Windows virtual-key codes that stand for either hand's key. Chord keys appear below as bare
// codes of the same kind, such as 120 for F9 and 123 for F12, and letters as their capital, such
// as 'K'.
constexpr int kCtrl = 17, kShift = 16, kAlt = 18;

// Counts callbacks per name and where they ran; waits for them with a deadline.
class Calls {
public:
    // The callback copies the name but keeps a raw pointer to this object, so the recorder must
    // outlive whatever service holds the callback.
    tessal::core::HotkeyCallback make(const std::string& name) {
        return [this, name] {
            std::lock_guard lock(mutex_);
            ++counts_[name];
            threads_.push_back(std::this_thread::get_id());
            cv_.notify_all();
        };
    }
    // Returns as soon as the count is at least the one asked for, so it cannot show that a
    // callback ran too often; tests that need an exact number also check count. The two seconds
    // are real time, not the simulated clock's.
    bool wait_for(const std::string& name, int count) {
        std::unique_lock lock(mutex_);
        // The condition is tested before the first sleep, so a callback that ran before this call
        // is not missed.
        return cv_.wait_for(lock, 2s, [&] { return counts_[name] >= count; });
    }
    int count(const std::string& name) {
        std::lock_guard lock(mutex_);
        // Indexing creates a zero entry for a name that has not run yet, so an unknown name reads
        // as 0 and a misspelt one goes unnoticed.
        return counts_[name];
    }
    // Hands out a copy, so the caller can read it without the lock while callbacks go on
    // appending.
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    // Guards both containers below. A callback updates the two under one lock, so whoever has seen
    // a count also finds the matching thread id.
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, int> counts_;
    std::vector<std::thread::id> threads_;
};

class HotkeysTest : public ::testing::Test {
protected:
    // The service and the sender get the same simulated system, so what one injects the other can
    // meet as a key event or hotkey message.
    HotkeysTest() : service(desk.os()), input(desk.os()) {
        // Passes each chord the sender announces on to the service, which needs it to tell the
        // program's own chords from the user's when the system answers a native registration. The
        // lambda uses the service through this; input is declared after service and so is
        // destroyed before it.
        input.add_injection_listener(&service, [this](const tessal::core::ParsedSpec& chord) { service.note_injection(chord); });
        editor = tessal::test::launch_editor_in_front(desk);
    }

    void press(std::initializer_list<int> mods, int key) { tessal::test::press_chord(desk, mods, key); }

    // A round trip through the hotkey thread, so everything posted before it
    // (hotkey messages) has been handled.
    void settle() { service.set_group_enabled(QStringLiteral("zz-settle"), true); }

    // Returns a snapshot by value: a later change in the service does not show in it, so tests ask
    // again after each step that matters.
    Binding binding(const QString& id) {
        for (const auto& b : service.bindings()) {
            if (b.id == id) {
                return b;
            }
        }
        // Records the failure without ending the test; the caller goes on with a default Binding.
        ADD_FAILURE() << "no binding " << id.toStdString();
        return {};
    }

    // Counts the presses of the mask key over everything the desktop has recorded, so the number
    // grows through a test. Releases are skipped, which makes one tap count once. Each press must
    // carry the program's marker.
    int mask_keys() {
        int n = 0;
        for (const auto& r : desk.events()) {
            if (const auto* k = std::get_if<KeyInput>(&r.event); k && k->vk == tessal::core::MASK_KEY && !(k->flags & kKeyUp)) {
                EXPECT_EQ(k->extra_info, INJECT_EXTRA_INFO);
                ++n;
            }
        }
        return n;
    }

    // With the default mode "auto" the service picks the mechanism itself: the tests see "rhk" for
    // a native registration and "hook" where that is refused or unwanted.
    HotkeyOptions group(const char* name, const char* mode = "auto") {
        HotkeyOptions o;
        o.group = QString::fromUtf8(name);
        o.mode = QString::fromUtf8(mode);
        return o;
    }

    // The order of these members matters: C++ destroys them in reverse, so the service goes before
    // the recorder its callbacks point to and before the desktop it runs on.
    LogCapture logs;
    Desktop desk;
    Calls calls;
    HotkeyService service;
    tessal::core::Input input;
    WindowId editor = 0;
};

}  // namespace

TEST_F(HotkeysTest, RegisteredBeforeStartIsRecordedAndActivatedAtStart) {
    EXPECT_FALSE(service.is_running());
    // False means not in effect yet, not rejected: the entry is recorded and start activates it.
    EXPECT_FALSE(service.register_hotkey("tessal.forward", "Ctrl+Alt+K", calls.make("fwd"), group("tessal")));
    EXPECT_FALSE(binding("tessal.forward").ok);
    // The first argument is the modifier mask of the Windows hotkey call, where Alt is 1 and Ctrl
    // is 2, so Ctrl+Alt is 3.
    EXPECT_FALSE(desk.message_loop().hotkey_registered(3, 'K'));

    service.start();
    ASSERT_TRUE(service.is_running());
    const Binding b = binding("tessal.forward");
    EXPECT_TRUE(b.ok);
    EXPECT_EQ(b.active_mode, "rhk");
    EXPECT_TRUE(desk.message_loop().hotkey_registered(3, 'K'));

    const auto windows = desk.message_loop().message_windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(desk.message_loop().window_title(windows[0]), u"Tessal Hub hotkeys");
    const QString cls = QString::fromStdU16String(desk.message_loop().window_class(windows[0]));
    // Only the prefix with the process id is pinned down; whatever follows the last underscore is
    // left open.
    EXPECT_TRUE(cls.startsWith(QStringLiteral("TessalHubHotkeys_%1_").arg(desk.self_pid()))) << cls.toStdString();
    const auto hotkeys = desk.message_loop().hotkeys();
    ASSERT_EQ(hotkeys.size(), 1u);
    // The no-repeat flag keeps Windows from sending further hotkey messages while the chord is
    // held down.
    EXPECT_EQ(hotkeys[0].modifiers, 3u | tessal::platform::kModNoRepeat);
    EXPECT_GE(hotkeys[0].id, tessal::core::FIRST_NUMERIC_ID);
}

TEST_F(HotkeysTest, NativeChordRunsItsCallbackOnTheDispatcherAndNeverReachesTheEditor) {
    service.start();
    // The short notation, ^ for Ctrl and ! for Alt, names the same chord as "Ctrl+Alt+K" in the
    // test above.
    ASSERT_TRUE(service.register_hotkey("tessal.forward", "^!k", calls.make("fwd"), group("tessal")));
    press({kCtrl, kAlt}, 'K');
    ASSERT_TRUE(calls.wait_for("fwd", 1));
    // A cast to a reference throws if the registry is not the simulated one, so a wrong setup ends
    // the test here.
    auto& threads = dynamic_cast<tessal::platform::sim::ThreadRegistry&>(desk.os().threads());
    // Index 0 exists because the wait above saw the count, and the callback stores its thread id
    // under the same lock.
    EXPECT_EQ(threads.name_of(calls.threads()[0]), u"tessalhub-hotkey-dispatch");
    const auto names = threads.names();
    EXPECT_NE(std::find(names.begin(), names.end(), u"tessalhub-hotkeys"), names.end());
    EXPECT_EQ(desk.typed_text(editor), u"");
    press({kCtrl}, 'K');  // another chord types normally
    EXPECT_EQ(desk.typed_text(editor), u"{Ctrl+K}");
}

TEST_F(HotkeysTest, OwnInjectedChordDoesNotTriggerANativeBindingButARealPressDoes) {
    service.start();
    ASSERT_TRUE(service.register_hotkey("dict.signoff", "F12", calls.make("f12"), group("dictation")));
    ASSERT_TRUE(input.send_key(123));  // the program's own F12, announced to the listener
    settle();
    EXPECT_EQ(calls.count("f12"), 0);
    // Shows that the registration did answer and the answer was dropped; a zero callback count
    // alone would also fit a chord that never arrived.
    EXPECT_EQ(service.ignored_injections(), 1);

    // The next press is the same chord as the injected one, so the simulated clock moves on first
    // to set the two apart in time.
    desk.advance(201ms);
    press({}, 123);
    ASSERT_TRUE(calls.wait_for("f12", 1));
    EXPECT_EQ(service.ignored_injections(), 1);
}

// The system answers a native registration for this program's own chord too;
// only that answer is dropped, never the user's press of another chord with
// the same key right after it.
TEST_F(HotkeysTest, OnlyAnInjectedChordTheBindingTakesIsDropped) {
    constexpr int kF12 = 123, kBacktick = 192;
    // One row binds a chord, sends another chord twice, and may add one press by the user. In the
    // second row the user's Ctrl turns the sent F12 into the bound Ctrl+F12, so both sends are
    // dropped. In the last row the sent Ctrl+F12 does not match the bound F12, so nothing is
    // dropped and the user's F12 runs once.
    struct Case {
        const char* bound;
        int held;  // a modifier the user holds while the chord goes out
        const char16_t* injected;
        int pressed;  // the user's own press of that key right after (0: none)
        int runs;
        // Expected growth of the service's counter over both sends of the row.
        int dropped;
    };
    const Case cases[] = {
        {"F12", 0, u"F12", 0, 0, 2},
        {"Ctrl+F12", kCtrl, u"F12", 0, 0, 2},
        {"Backtick", 0, u"Ctrl+Alt+Backtick", kBacktick, 1, 0},
        {"F12", 0, u"Ctrl+F12", kF12, 1, 0},
    };
    service.start();
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bound) + " / " + QString::fromUtf16(c.injected).toStdString());
        // A fresh id per row gives each its own callback count and its own log line.
        const QString id = QStringLiteral("row%1").arg(row++);
        ASSERT_TRUE(service.register_hotkey(id, c.bound, calls.make(id.toStdString()), group("g")));
        // The counter runs on over the rows, so each row measures from its own starting value.
        const int dropped_before = service.ignored_injections();
        // Sending twice is what gives the log check below its meaning: two drops must still leave
        // a single line.
        for (int i = 0; i < 2; ++i) {
            if (c.held) {
                desk.user_key(c.held, true);
            }
            ASSERT_TRUE(input.send_keys_spec(c.injected));
            if (c.held) {
                desk.user_key(c.held, false);
            }
        }
        if (c.pressed) {
            press({}, c.pressed);
        }
        settle();
        if (c.runs > 0) {
            ASSERT_TRUE(calls.wait_for(id.toStdString(), c.runs));
        }
        EXPECT_EQ(calls.count(id.toStdString()), c.runs);
        // The system's answers reach the service's thread on their own time.
        if (c.dropped > 0) {
            EXPECT_TRUE(tessal::test::eventually(
                [&] { return service.ignored_injections() - dropped_before >= c.dropped; }, std::chrono::seconds(5)));
        }
        // The wait above accepts any number from the expected one up; this check also catches a
        // drop too many, and covers the rows that expect none.
        EXPECT_EQ(service.ignored_injections() - dropped_before, c.dropped);
        EXPECT_EQ(logs.messages("hotkeys").count(id + QStringLiteral(" took an injected chord no table declares")),
                  c.dropped > 0 ? 1 : 0)
            << "said once";
        // The first and last rows both bind F12. Left registered, the first would make the last a
        // duplicate, and its registration would return false.
        service.unregister(id);
    }
}

// A chord this program sends would be taken by a registration before the
// window it was sent to saw it; such a binding is hooked, decided afresh
// whenever the list changes.
TEST_F(HotkeysTest, ABindingThatTakesASentChordIsHookedAndOurChordReachesTheWindow) {
    service.start();
    ASSERT_TRUE(service.register_hotkey("dict.f12", "F12", calls.make("f12"), group("dictation")));
    ASSERT_TRUE(service.register_hotkey("dict.ctrlf12", "Ctrl+F12", calls.make("ctrlf12"), group("dictation")));
    ASSERT_TRUE(service.register_hotkey("dict.f9", "F9", calls.make("f9"), group("dictation")));
    // Each entry is a modifier mask and a key. Bare F12 in the list affects the F12 binding and
    // also the Ctrl+F12 one, while F9 matches no entry and stays native.
    service.set_sent_chords({{0, 123}, {tessal::core::MOD_CTRL, 'K'}});
    EXPECT_EQ(binding("dict.f12").active_mode, "hook");
    EXPECT_EQ(binding("dict.ctrlf12").active_mode, "hook") << "the user's Ctrl joins our F12";
    EXPECT_EQ(binding("dict.f9").active_mode, "rhk");
    // A binding hooked because of the sent chords is not a failure, unlike one that is hooked
    // because another program holds its chord.
    EXPECT_TRUE(service.failures().empty()) << "no fall-back to report";
    EXPECT_EQ(binding("dict.f12").reason, "");

    ASSERT_TRUE(input.send_key(123));
    desk.user_key(kCtrl, true);
    ASSERT_TRUE(input.send_key(123));
    desk.user_key(kCtrl, false);
    settle();
    EXPECT_EQ(desk.typed_text(editor), u"{F12}{Ctrl+F12}");
    EXPECT_EQ(calls.count("f12") + calls.count("ctrlf12"), 0);
    // The hook lets the program's chords pass on to the window and does not count them as dropped;
    // that counter belongs to answers from native registrations.
    EXPECT_EQ(service.ignored_injections(), 0);

    press({}, 123);
    press({kCtrl}, 123);
    ASSERT_TRUE(calls.wait_for("f12", 1));
    ASSERT_TRUE(calls.wait_for("ctrlf12", 1));
    EXPECT_EQ(desk.typed_text(editor), u"{F12}{Ctrl+F12}") << "the user's presses are swallowed";

    // A binding registered later is decided by the list too; emptied, all register again.
    ASSERT_TRUE(service.register_hotkey("dict.ctrlaltk", "Ctrl+Alt+K", calls.make("k"), group("dictation")));
    // The list holds Ctrl+K, and a user holding Alt while it goes out would turn it into
    // Ctrl+Alt+K, so this binding is hooked as well.
    EXPECT_EQ(binding("dict.ctrlaltk").active_mode, "hook");
    service.set_sent_chords({});
    for (const char* id : {"dict.f12", "dict.ctrlf12", "dict.f9", "dict.ctrlaltk"}) {
        EXPECT_EQ(binding(id).active_mode, "rhk") << id;
    }
    // The hook goes once no binding needs it: with the list empty all four are native again.
    EXPECT_FALSE(service.hook_installed());
}

TEST_F(HotkeysTest, OwnInjectionPassesAHookBindingUntouchedWhileOtherSoftwaresFires) {
    service.start();
    ASSERT_TRUE(service.register_hotkey("dict.undo", "Ctrl+Z", calls.make("undo"), group("dictation", "hook")));
    EXPECT_EQ(binding("dict.undo").active_mode, "hook");
    EXPECT_TRUE(service.hook_installed());

    ASSERT_TRUE(input.send_chord({kCtrl}, 'Z'));
    // Brings the hotkey thread up to date before the zero count below is read.
    settle();
    EXPECT_EQ(calls.count("undo"), 0);
    EXPECT_EQ(desk.typed_text(editor), u"{Ctrl+Z}") << "the program's own chord reaches the editor";

    // A remapping tool's injection carries no marker of ours: treated as typed.
    const InputEvent foreign[] = {KeyInput{kCtrl}, KeyInput{'Z'}, KeyInput{'Z', 0, kKeyUp}, KeyInput{kCtrl, 0, kKeyUp}};
    // Sent straight through the system's input, past the program's sender, so the events have
    // neither the marker nor an announcement to the service.
    ASSERT_TRUE(desk.os().input().send(foreign));
    ASSERT_TRUE(calls.wait_for("undo", 1));
    EXPECT_EQ(desk.typed_text(editor), u"{Ctrl+Z}") << "swallowed this time";
}

// The user's plain z typed while one of this program's chords holds Ctrl down
// is the user's z, not a Ctrl+Z: it neither fires the binding nor is swallowed.
TEST_F(HotkeysTest, HookMatchesTheUsersModifiersNotThoseOfOurOwnInjections) {
    service.start();
    ASSERT_TRUE(service.register_hotkey("dict.undo", "Ctrl+Z", calls.make("undo"), group("dictation", "hook")));
    // Builds a key event with the program's marker in its extra info. That field is what
    // distinguishes it from the other program's events in the test above.
    auto marked = [](int vk, bool up) {
        return KeyInput{static_cast<std::uint16_t>(vk), 0, up ? kKeyUp : 0u, INJECT_EXTRA_INFO};
    };
    const InputEvent our_ctrl_down[] = {marked(kCtrl, false)};
    const InputEvent our_ctrl_up[] = {marked(kCtrl, true)};

    // Press and release of the marked Ctrl go out separately so that the user's z falls between
    // them, while the system's key state says Ctrl is down.
    ASSERT_TRUE(desk.os().input().send(our_ctrl_down));
    desk.user_key('Z', true);
    desk.user_key('Z', false);
    ASSERT_TRUE(desk.os().input().send(our_ctrl_up));
    settle();
    EXPECT_EQ(calls.count("undo"), 0);
    EXPECT_EQ(desk.typed_text(editor), u"{Ctrl+Z}") << "the z reached the editor (merged by Windows, not by us)";

    // The user's own Ctrl, either hand, makes the chord.
    for (const int ctrl : {kCtrl, 163}) {
        // Code 163 is the right Ctrl key; a binding on Ctrl must accept it just like the general
        // code.
        desk.user_key(ctrl, true);
        desk.user_key('Z', true);
        desk.user_key('Z', false);
        desk.user_key(ctrl, false);
    }
    // One callback for each of the two hands.
    ASSERT_TRUE(calls.wait_for("undo", 2));
    EXPECT_EQ(desk.typed_text(editor), u"{Ctrl+Z}") << "both user chords swallowed";

    // Released: a plain z is a z again, also when the hook never saw the
    // release (the secure desktop of Ctrl+Alt+Del takes it).
    desk.user_key('Z', true);
    desk.user_key('Z', false);
    desk.user_key(kCtrl, true);
    // Clears the key in the simulated state without a key event, so the hook sees the press of
    // Ctrl but no release. A hook that trusted only the events it saw would take the next z for
    // Ctrl+Z.
    desk.input().hold_key(kCtrl, false);
    desk.user_key('Z', true);
    desk.user_key('Z', false);
    settle();
    EXPECT_EQ(calls.count("undo"), 2);
    // The first z follows a normal release of Ctrl, the second the release the hook did not see.
    EXPECT_EQ(desk.typed_text(editor), u"{Ctrl+Z}zz");
}

TEST_F(HotkeysTest, ChordTakenByAnotherProgramFallsBackToTheHook) {
    // Must come before the registration: with mask 2, Ctrl, and Q already taken, the native
    // attempt is refused.
    desk.message_loop().take_hotkey_elsewhere(2, 'Q');
    service.start();
    ASSERT_TRUE(service.register_hotkey("epic.sign", "Ctrl+Q", calls.make("q"), group("epic")));
    const Binding b = binding("epic.sign");
    // A fall-back counts as working, yet it is listed in the failures below, so ok and an entry
    // there do not exclude each other.
    EXPECT_TRUE(b.ok);
    EXPECT_EQ(b.active_mode, "hook");
    EXPECT_EQ(b.reason, "fell back to hook (already registered by another app)");
    EXPECT_EQ(service.failures(), (std::vector<HotkeyFailure>{{"epic.sign", "Ctrl+Q", b.reason}}));
    EXPECT_TRUE(logs.messages("hotkeys").contains("epic.sign Ctrl+Q: fell back to hook (already registered by another app)"));

    press({kCtrl}, 'Q');
    ASSERT_TRUE(calls.wait_for("q", 1));
    EXPECT_EQ(desk.typed_text(editor), u"");
}

TEST_F(HotkeysTest, PassThroughBindingsLetKeysReachTheWindowInFront) {
    // The window carries this program's process id, which is what makes it the program's own when
    // it is in front.
    const WindowId own = desk.add_window({.title = u"Tessal Hub", .pid = desk.self_pid()});
    service.start();
    HotkeyOptions pass = group("dictation", "hook");
    // Applies only while one of the program's own windows is in front: there the chord types and
    // the callback stays quiet, elsewhere the chord is swallowed and the callback runs.
    pass.passthrough_when_own_process = true;
    ASSERT_TRUE(service.register_hotkey("dict.tab", "Ctrl+Tab", calls.make("tab"), pass));
    ASSERT_TRUE(service.register_hotkey("dict.next", "F7", calls.make("f7"), group("dictation", "passthrough-hook")));

    desk.set_foreground(own);
    press({kCtrl}, 9);
    settle();
    EXPECT_EQ(calls.count("tab"), 0);
    EXPECT_EQ(desk.typed_text(own), u"{Ctrl+Tab}");

    desk.set_foreground(editor);
    press({kCtrl}, 9);
    ASSERT_TRUE(calls.wait_for("tab", 1));
    EXPECT_EQ(desk.typed_text(editor), u"");

    // A pass-through hook binding fires and the key still reaches the editor,
    // again on every auto-repeat.
    desk.user_key(118, true);
    // A second press without a release stands for auto-repeat. Two presses give two callbacks and
    // two F7 in the editor.
    desk.user_key(118, true);
    desk.user_key(118, false);
    ASSERT_TRUE(calls.wait_for("f7", 2));
    EXPECT_EQ(desk.typed_text(editor), u"{F7}{F7}");
    EXPECT_EQ(binding("dict.next").active_mode, "passthrough-hook");
}

TEST_F(HotkeysTest, NativeBindingRunsItsOwnProcessCallbackWhileThisProgramIsInFront) {
    const WindowId own = desk.add_window({.title = u"Tessal Hub", .pid = desk.self_pid()});
    service.start();
    HotkeyOptions options = group("dictation");
    options.passthrough_when_own_process = true;
    // A native registration takes the chord before any window sees it, so instead of letting the
    // key through the service runs this callback while the program is in front.
    options.own_process_callback = calls.make("own");
    ASSERT_TRUE(service.register_hotkey("dict.undo", "Ctrl+Alt+U", calls.make("regular"), options));
    desk.set_foreground(own);
    press({kCtrl, kAlt}, 'U');
    ASSERT_TRUE(calls.wait_for("own", 1));
    desk.set_foreground(editor);
    press({kCtrl, kAlt}, 'U');
    ASSERT_TRUE(calls.wait_for("regular", 1));
    // The second press, made with the editor in front, ran the regular callback and not this one
    // again.
    EXPECT_EQ(calls.count("own"), 1);
}

TEST_F(HotkeysTest, DuplicateWaitsForTheNextReevaluation) {
    service.start();
    ASSERT_TRUE(service.register_hotkey("a.first", "Ctrl+F9", calls.make("first"), group("utility")));
    // Two spellings of one chord: duplicates are found by the parsed chord, not by the text. The
    // entry is kept, with the holder's id in its reason.
    EXPECT_FALSE(service.register_hotkey("a.second", "^{F9}", calls.make("second"), group("utility")));
    EXPECT_EQ(binding("a.second").reason, "duplicate of a.first");
    EXPECT_EQ(service.failures(), (std::vector<HotkeyFailure>{{"a.second", "^{F9}", "duplicate of a.first"}}));

    service.unregister("a.first");
    EXPECT_FALSE(desk.message_loop().hotkey_registered(2, 120));
    EXPECT_FALSE(binding("a.second").ok) << "not re-evaluated on its own";
    // Switching the group off and on makes the service go through its bindings again, and the
    // second one finds the chord free.
    service.set_group_enabled("utility", false);
    service.set_group_enabled("utility", true);
    EXPECT_TRUE(binding("a.second").ok);
    EXPECT_TRUE(service.failures().empty());
}

TEST_F(HotkeysTest, PausingReallyUnregistersAndResumingRegistersAgain) {
    service.start();
    ASSERT_TRUE(service.register_hotkey("dict.f9", "F9", calls.make("f9"), group("dictation")));
    ASSERT_TRUE(service.register_hotkey("dict.undo", "Ctrl+Z", calls.make("undo"), group("dictation", "hook")));
    ASSERT_TRUE(service.register_hotkey("tessal.forward", "Ctrl+Alt+K", calls.make("fwd"), group("tessal")));

    service.set_group_enabled("dictation", false);
    EXPECT_FALSE(service.group_enabled("dictation"));
    EXPECT_TRUE(service.group_enabled("tessal"));
    EXPECT_FALSE(desk.message_loop().hotkey_registered(0, 120));
    // Ctrl+Z is the only hooked binding here, so pausing its group leaves the hook without a user.
    EXPECT_FALSE(service.hook_installed()) << "no other binding needs it";
    const Binding paused = binding("dict.f9");
    EXPECT_FALSE(paused.ok);
    EXPECT_FALSE(paused.enabled);
    press({}, 120);
    press({kCtrl}, 'Z');
    EXPECT_EQ(desk.typed_text(editor), u"{F9}{Ctrl+Z}") << "the keys type normally while paused";

    service.set_group_enabled("dictation", true);
    EXPECT_TRUE(binding("dict.f9").ok);
    EXPECT_TRUE(service.hook_installed());

    service.set_all_enabled(false);
    EXPECT_FALSE(service.all_enabled());
    // A group reads as disabled while everything is paused, though this one was not paused itself.
    EXPECT_FALSE(service.group_enabled("tessal"));
    EXPECT_TRUE(desk.message_loop().hotkeys().empty());
    service.set_all_enabled(true);
    // F9 and Ctrl+Alt+K; Ctrl+Z is back too, but through the hook, so it is not a native
    // registration.
    EXPECT_EQ(desk.message_loop().hotkeys().size(), 2u);

    const QStringList lines = logs.messages("hotkeys");
    EXPECT_TRUE(lines.contains("group dictation paused"));
    EXPECT_TRUE(lines.contains("group dictation enabled"));
    EXPECT_TRUE(lines.contains("all hotkeys paused"));
    EXPECT_TRUE(lines.contains("keyboard hook removed"));
}

// Windows treats an Alt pressed and released with no other key between as a request for the
// window's menu. With X swallowed, the window would see just that, so the service injects a
// harmless key. The count goes to 1 at the press of X, stays at 1 on the repeat and goes to 2 at
// the release of X.
TEST_F(HotkeysTest, SwallowedChordWithAltIsMaskedAtPressAndAtRelease) {
    service.start();
    ASSERT_TRUE(service.register_hotkey("pacs.next", "Alt+X", calls.make("x"), group("dictation", "hook")));
    desk.user_key(kAlt, true);
    desk.user_key('X', true);
    EXPECT_EQ(mask_keys(), 1);
    desk.user_key('X', true);  // auto-repeat: swallowed, no second callback or mask
    EXPECT_EQ(mask_keys(), 1);
    desk.user_key('X', false);  // Alt still held
    EXPECT_EQ(mask_keys(), 2);
    desk.user_key(kAlt, false);
    ASSERT_TRUE(calls.wait_for("x", 1));
    settle();
    EXPECT_EQ(calls.count("x"), 1);
    EXPECT_EQ(desk.typed_text(editor), u"{Alt+VK255}{Alt+VK255}") << "only the two mask keys, never X";
    // The injected mask keys have been released as well, so none is left stuck down.
    EXPECT_TRUE(desk.input().injected_down().empty());

    // Without Win or Alt there is nothing to mask.
    ASSERT_TRUE(service.register_hotkey("pacs.prev", "Ctrl+Shift+X", calls.make("y"), group("dictation", "hook")));
    press({kCtrl, kShift}, 'X');
    // Still the two from Alt+X, since the count covers the whole test.
    EXPECT_EQ(mask_keys(), 2);
}

TEST_F(HotkeysTest, ExtraModifierIsNoMatchForTheHook) {
    service.start();
    ASSERT_TRUE(service.register_hotkey("dict.undo", "Ctrl+Z", calls.make("undo"), group("dictation", "hook")));
    // The modifiers must be equal, not merely include the bound ones: Ctrl+Shift+Z contains Ctrl+Z
    // and still goes to the editor untouched.
    press({kCtrl, kShift}, 'Z');
    settle();
    EXPECT_EQ(calls.count("undo"), 0);
    EXPECT_EQ(desk.typed_text(editor), u"{Ctrl+Shift+Z}");
}

TEST_F(HotkeysTest, DescribeModesListsEachMechanism) {
    service.start();
    EXPECT_EQ(service.describe_modes(), "native (0): -; hook (0): none - keyboard hook not installed");
    // Registered first, yet F9 comes second in the text below, so the list does not follow the
    // order of registration.
    service.register_hotkey("b", "F9", calls.make("b"), group("g"));
    service.register_hotkey("a", "Ctrl+F9", calls.make("a"), group("g"));
    EXPECT_EQ(service.describe_modes(), "native (2): Ctrl+F9, F9; hook (0): none - keyboard hook not installed");
    service.register_hotkey("c", "Ctrl+Z", calls.make("c"), group("g", "hook"));
    // The spec cannot be parsed, which puts it in the inactive part; the earlier texts, with no
    // such binding, have no such part.
    service.register_hotkey("d", "Hyper+K", calls.make("d"), group("g"));
    EXPECT_EQ(service.describe_modes(), "native (2): Ctrl+F9, F9; hook (1): Ctrl+Z; inactive (1): Hyper+K");
}

TEST_F(HotkeysTest, UnknownModeIsTheOnlyErrorAndRecordsNothing) {
    try {
        service.register_hotkey("x", "F9", calls.make("x"), group("g", "weird"));
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "unknown hotkey mode 'weird'");
    }
    // The exception comes before anything is stored, so a caller who catches it has no half-made
    // entry to remove.
    EXPECT_TRUE(service.bindings().empty());
}

TEST_F(HotkeysTest, UnparseableSpecIsReportedAndNeverActivated) {
    service.start();
    EXPECT_FALSE(service.register_hotkey("dict.x", "Ctrl+Nope", calls.make("x"), group("dictation")));
    const Binding b = binding("dict.x");
    EXPECT_EQ(b.reason, "unrecognized");
    EXPECT_FALSE(b.ok);
    // The failure list and the log put the spec in front of the reason, while the binding itself
    // holds the bare word.
    EXPECT_EQ(service.failures(), (std::vector<HotkeyFailure>{{"dict.x", "Ctrl+Nope", "Ctrl+Nope (unrecognized)"}}));
    EXPECT_TRUE(logs.messages("hotkeys").contains("dict.x: Ctrl+Nope (unrecognized)"));
    // Off and on again is the step that revives a waiting duplicate; a spec that cannot be parsed
    // must stay out of effect through it.
    service.set_group_enabled("dictation", false);
    service.set_group_enabled("dictation", true);
    EXPECT_FALSE(binding("dict.x").ok);

    // Replacing a working binding with an unparseable spec releases the chord.
    ASSERT_TRUE(service.register_hotkey("dict.y", "F9", calls.make("y"), group("dictation")));
    // Registering an id again replaces its entry even when the new spec is bad, so F9 must be
    // given up and not stay bound to the old callback.
    EXPECT_FALSE(service.register_hotkey("dict.y", "???", calls.make("y"), group("dictation")));
    EXPECT_TRUE(desk.message_loop().hotkeys().empty());
}

TEST_F(HotkeysTest, HookThatCannotBeInstalledLeavesTheBindingOutOfEffect) {
    desk.message_loop().refuse_hooks(true, 5);
    service.start();
    EXPECT_FALSE(service.register_hotkey("dict.undo", "Ctrl+Z", calls.make("undo"), group("dictation", "hook")));
    EXPECT_EQ(binding("dict.undo").reason, "keyboard hook unavailable (error 5)");
    EXPECT_EQ(service.hook_error(), "error 5");
    EXPECT_TRUE(logs.messages("hotkeys").contains("SetWindowsHookEx failed: error 5"));
    desk.message_loop().refuse_hooks(false);
    // Pausing and resuming makes the service try the hook again, and success clears the stored
    // error.
    service.set_all_enabled(false);
    service.set_all_enabled(true);
    EXPECT_TRUE(binding("dict.undo").ok);
    EXPECT_EQ(service.hook_error(), "");
}

TEST_F(HotkeysTest, TriggerQueuesTheCallbackWhateverTheState) {
    EXPECT_FALSE(service.trigger("nope"));
    // Returns false because the service is not running yet, but the entry is recorded, and trigger
    // can find it after the start.
    service.register_hotkey("tessal.forward", "Ctrl+Alt+K", calls.make("fwd"), group("tessal"));
    EXPECT_FALSE(service.trigger("tessal.forward")) << "not running: nothing would run the callback";
    service.start();
    // Pausing stops the keys, not trigger: the callback still runs for a paused group.
    service.set_group_enabled("tessal", false);
    EXPECT_TRUE(service.trigger("tessal.forward"));
    ASSERT_TRUE(calls.wait_for("fwd", 1));
}

// Idle hotkeys cost nothing: the dispatcher sleeps until a key's callback or
// the stop comes, and never wakes on a timer to look.
TEST_F(HotkeysTest, AnIdleDispatcherSleepsUntilAKeyOrTheStopComes) {
    service.start();
    service.register_hotkey("tessal.forward", "F9", calls.make("fwd"), group("tessal"));
    press({}, 120);
    ASSERT_TRUE(calls.wait_for("fwd", 1));
    // Read after the first callback, so that the starting of the service and the first key are not
    // part of the comparison.
    const int wakes = service.idle_wakes();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(service.idle_wakes(), wakes);

    press({}, 120);
    ASSERT_TRUE(calls.wait_for("fwd", 2));
    const auto begun = std::chrono::steady_clock::now();
    service.stop();
    // Unwoken, the dispatcher would sleep on for good: the bound only keeps that failure short.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s) << "the stop wakes the dispatcher";
    // The second key and the stop have both woken the dispatcher since the first reading, so wakes
    // that bring work or the stop are not in this count.
    EXPECT_EQ(service.idle_wakes(), wakes);
}

TEST_F(HotkeysTest, StopReleasesEverythingAndStartBringsItBack) {
    service.start();
    service.register_hotkey("a", "F9", calls.make("a"), group("g"));
    service.register_hotkey("b", "Ctrl+Z", calls.make("b"), group("g", "hook"));
    service.stop();
    EXPECT_FALSE(service.is_running());
    EXPECT_TRUE(desk.message_loop().hotkeys().empty());
    EXPECT_EQ(desk.message_loop().hook_count(), 0);
    EXPECT_FALSE(service.hook_installed());
    EXPECT_TRUE(desk.message_loop().message_windows().empty());
    EXPECT_EQ(service.bindings().size(), 2u) << "entries stay recorded";
    // While stopped, a registration is recorded and reports false, just as before the first start.
    EXPECT_FALSE(service.register_hotkey("c", "F8", calls.make("c"), group("g")));

    service.start();
    EXPECT_TRUE(binding("a").ok);
    EXPECT_TRUE(binding("b").ok);
    EXPECT_TRUE(binding("c").ok);
    EXPECT_EQ(desk.message_loop().hook_count(), 1);
    // Code 119 is F8, the binding added during the stop; it works like the two that were there
    // before.
    press({}, 119);
    ASSERT_TRUE(calls.wait_for("c", 1));
}

// The registrations may land before, during or after the stop, and whichever way they fall nothing
// may stay registered. Twenty rounds give different timings a chance; from the second round on the
// entries already exist, so start activates them and the thread replaces them.
TEST_F(HotkeysTest, RequestsRacingAStopLeaveNothingBehind) {
    for (int round = 0; round < 20; ++round) {
        service.start();
        std::thread registrar([&] {
            service.register_hotkey("race.hook", "Ctrl+Z", calls.make("r"), group("g", "hook"));
            service.register_hotkey("race.native", "F9", calls.make("r"), group("g"));
        });
        service.stop();
        // Joined before the checks for two reasons: a late request must have finished, and a
        // failing ASSERT leaves the function, where destroying a thread that is still joinable
        // would end the process.
        registrar.join();
        ASSERT_TRUE(desk.message_loop().hotkeys().empty()) << round;
        ASSERT_EQ(desk.message_loop().hook_count(), 0) << round;
        ASSERT_FALSE(service.hook_installed()) << round;
        ASSERT_TRUE(desk.message_loop().message_windows().empty()) << round;
    }
}

// While a hotkey field captures a chord, every binding lets its key reach the
// focused field and runs nothing; a group paused before stays paused after.
TEST_F(HotkeysTest, CaptureSuspensionLetsEveryChordThroughUntilTheLastHandleGoes) {
    service.start();
    ASSERT_TRUE(service.register_hotkey("native", "F9", calls.make("native"), group("g")));
    ASSERT_TRUE(service.register_hotkey("hooked", "Ctrl+Z", calls.make("hooked"), group("g", "hook")));
    ASSERT_TRUE(service.register_hotkey("derived", "F12", calls.make("derived"), group("g")));
    ASSERT_TRUE(service.register_hotkey("paused", "F8", calls.make("paused"), group("off")));
    // F12 among the sent chords moves "derived" to the hook, so the test covers a binding hooked
    // by the service's choice next to one hooked by request.
    service.set_sent_chords({{0, 123}});
    service.set_group_enabled("off", false);
    const auto press_all = [&] {
        press({}, 120);
        press({kCtrl}, 'Z');
        press({}, 123);
        press({}, 119);
        settle();
    };

    // Two handles at once show that suspension is counted: it ends when the last one goes, not the
    // first.
    auto first = service.suspend_for_capture();
    auto second = service.suspend_for_capture();
    ASSERT_TRUE(first);
    // Native registrations must really be released, because a registered chord would not reach the
    // field at all.
    EXPECT_TRUE(desk.message_loop().hotkeys().empty());
    press_all();
    EXPECT_EQ(desk.typed_text(editor), u"{F9}{Ctrl+Z}{F12}{F8}");
    first.reset();
    press_all();
    EXPECT_EQ(desk.typed_text(editor), u"{F9}{Ctrl+Z}{F12}{F8}{F9}{Ctrl+Z}{F12}{F8}") << "one handle is still held";
    for (const char* name : {"native", "hooked", "derived", "paused"}) {
        EXPECT_EQ(calls.count(name), 0) << name;
    }

    // The last one goes from another thread, as the settings window's would.
    std::thread([handle = std::move(second)]() mutable { handle.reset(); }).join();
    // Starts the typed text afresh, so the check below shows only what is typed after the
    // suspension has ended.
    desk.input().clear_records();
    press_all();
    ASSERT_TRUE(calls.wait_for("native", 1));
    ASSERT_TRUE(calls.wait_for("hooked", 1));
    ASSERT_TRUE(calls.wait_for("derived", 1));
    // The end of the suspension must not enable a group the user had paused.
    EXPECT_EQ(calls.count("paused"), 0);
    EXPECT_EQ(desk.typed_text(editor), u"{F8}") << "only the paused group's key types";
    EXPECT_EQ(binding("derived").active_mode, "hook");
    EXPECT_FALSE(binding("paused").enabled);

    // Also released when the capture ends by an exception.
    try {
        // Held by a local, so leaving the block through the exception destroys the handle and ends
        // the suspension.
        const auto held = service.suspend_for_capture();
        press({}, 120);
        throw std::runtime_error("the field went away");
    } catch (const std::runtime_error&) {
    }
    press({}, 120);
    ASSERT_TRUE(calls.wait_for("native", 2));
    // This F9 is the one pressed during the capture; the one after it ran the callback and was
    // swallowed.
    EXPECT_EQ(desk.typed_text(editor), u"{F8}{F9}");
}

TEST_F(HotkeysTest, ACaptureHandleMayOutliveTheService) {
    std::shared_ptr<void> handle;
    {
        // A second service on the same desktop; the fixture's own is not started here, so the
        // registrations seen are this one's.
        HotkeyService other(desk.os());
        other.start();
        ASSERT_TRUE(other.register_hotkey("native", "F9", calls.make("native"), group("g")));
        handle = other.suspend_for_capture();
        EXPECT_TRUE(desk.message_loop().hotkeys().empty());
    }
    // The service is gone by now, so releasing the handle must neither reach into it nor bring the
    // F9 registration back.
    handle.reset();
    EXPECT_TRUE(desk.message_loop().hotkeys().empty());
}

// A lock key another program injected is the lock state's sync (a remote
// session's client bringing the toggles in line), whenever it comes: it fires
// nothing. The user's own presses fire each time, a quick double tap twice.
TEST_F(HotkeysTest, ALockKeysSyncNeverFiresAndTheUsersDoubleTapFiresTwice) {
    service.start();
    ASSERT_TRUE(service.register_hotkey("dict.capslock", "CapsLock", calls.make("caps"), group("dictation", "hook")));
    // Code 20 is CapsLock. The events carry no marker, so they look like another program's
    // injection.
    const InputEvent sync[] = {KeyInput{20}, KeyInput{20, 0, kKeyUp}};

    press({}, 20);
    ASSERT_TRUE(calls.wait_for("caps", 1));
    desk.advance(50ms);
    ASSERT_TRUE(desk.os().input().send(sync));
    // One sync comes 50 ms after the user's press and one 3 s later; neither may fire, so the rule
    // cannot rest on closeness to a real press.
    desk.advance(3s);
    ASSERT_TRUE(desk.os().input().send(sync));
    settle();
    EXPECT_EQ(calls.count("caps"), 1);

    press({}, 20);
    desk.advance(80ms);
    press({}, 20);
    // One from the first press and two from the double tap 80 ms apart.
    EXPECT_TRUE(calls.wait_for("caps", 3));
}

// A callback asks for the chord as it was matched at its key event: the
// modifiers the user holds by the time the dispatcher reaches it do not count.
TEST_F(HotkeysTest, ACallbackSeesTheChordsModifiersAsPressedNotAsHeldLater) {
    service.start();
    std::mutex mutex;
    std::vector<std::optional<int>> seen;
    auto record = [&] {
        std::lock_guard lock(mutex);
        seen.push_back(tessal::core::pressed_modifiers());
    };
    // Shared with the callback by value, because the service keeps the callback after this
    // function has returned.
    auto gate = std::make_shared<tessal::test::Gate>();
    ASSERT_TRUE(service.register_hotkey("hold", "F9", [gate] { gate->pass(); }, group("test", "hook")));
    // The modifiers are recorded before the call is counted, so once wait_for returns the entry is
    // already in the list.
    ASSERT_TRUE(service.register_hotkey("plain", "F12", [&] { record(); calls.make("plain")(); }, group("test", "hook")));
    ASSERT_TRUE(service.register_hotkey("ctrl", "Ctrl+F12", [&] { record(); calls.make("ctrl")(); }, group("test", "hook")));
    EXPECT_FALSE(tessal::core::pressed_modifiers()) << "outside a callback";

    press({}, 0x78);
    // Waits until the F9 callback is inside the gate. The dispatcher is then busy, and the F12
    // pressed next has to wait in its queue.
    ASSERT_TRUE(gate->arrived(1));
    press({}, 0x7B);
    desk.user_key(kCtrl, true);  // the next chord's Ctrl, before the F12 is dispatched
    gate->open();
    ASSERT_TRUE(calls.wait_for("plain", 1));
    desk.user_key(kCtrl, false);
    press({kCtrl}, 0x7B);
    ASSERT_TRUE(calls.wait_for("ctrl", 1));
    // No key event stands behind a trigger, so the callback gets no modifiers at all, which
    // differs from the 0 of a chord without modifiers.
    ASSERT_TRUE(service.trigger("plain"));
    ASSERT_TRUE(calls.wait_for("plain", 2));

    std::lock_guard lock(mutex);
    // In order: F12 pressed alone, although Ctrl was down when it was dispatched, then Ctrl+F12,
    // then the trigger.
    EXPECT_EQ(seen, (std::vector<std::optional<int>>{0, tessal::core::MOD_CTRL, std::nullopt}));
}
