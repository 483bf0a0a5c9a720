/*
 * Exercises the simulated desktop as a whole: window order, the foreground lock, hung and slow
 * windows, injected keys and processes. Tests arrange the scene through the desktop's own
 * controls, then act through the interfaces that a program would use. Input sent that way passes
 * the interceptors, then goes to the foreground window, where it is kept as typed text and handed
 * to the app behind it. Time is virtual by default, so delays show up on the simulated clock.
 */
#include "platform/input.h"
#include "platform/processes.h"
#include "platform/sim/desktop.h"
#include "platform/sim/input.h"
#include "platform/sim/processes.h"
#include "platform/sim/windows.h"
#include "platform/windows.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using namespace tessal::platform;
using tessal::platform::sim::Desktop;

namespace {

// Collects the windows from the topmost down. The callback returns true to go on; false would cut
// the list short.
std::vector<WindowId> enumerated(Os& os) {
    std::vector<WindowId> out;
    EXPECT_TRUE(os.windows().enumerate([&](WindowId id) {
        out.push_back(id);
        return true;
    }));
    return out;
}

// Builds one key event, down unless told otherwise. The last value is the marker that a receiver
// finds in extra_info, which lets a test recognise its own input.
KeyInput key(std::uint16_t vk, bool up = false) {
    return KeyInput{vk, 0, up ? kKeyUp : 0u, 0x1234};
}

// Records every key it receives, and answers Ctrl+C by retitling itself.
class RecordingApp : public sim::FakeApp {
public:
    RecordingApp() : FakeApp(sim::AppSpec{u"Recorder.exe", {}, sim::WindowSpec{.title = u"Recorder"}}) {}
    void on_key(const sim::KeyDelivery& k) override {
        keys->push_back(k);
        // Deliveries come one per key event, but the token names the whole chord, so the answer is
        // given once the C arrives with Ctrl held.
        if (k.token == u"{Ctrl+C}") {
            desktop().windows().set_title(main_window(), u"Copied");
        }
    }
    // Shared, so a copy of the app records into the same list as the one it was copied from.
    std::shared_ptr<std::vector<sim::KeyDelivery>> keys = std::make_shared<std::vector<sim::KeyDelivery>>();
};

}  // namespace

TEST(SimDesktop, NewWindowsGoOnTopOfTheirBand) {
    Desktop desk;
    const auto a = desk.add_window({.title = u"A"});
    const auto pinned = desk.add_window({.title = u"Pinned", .ex_style = kWsExTopmost});
    const auto b = desk.add_window({.title = u"B"});
    // B is newer than A and goes above it, but neither gets above Pinned, which is in the topmost
    // band.
    EXPECT_EQ(enumerated(desk.os()), (std::vector<WindowId>{pinned, b, a}));

    desk.set_foreground(a);
    EXPECT_EQ(enumerated(desk.os()), (std::vector<WindowId>{pinned, a, b}));
    // Losing the flag puts the window at the top of the ordinary band, not back where it was
    // created. That is why it ends up above A when B is raised afterwards.
    ASSERT_TRUE(desk.os().windows().set_topmost(pinned, false));
    EXPECT_EQ(desk.os().windows().ex_style(pinned) & kWsExTopmost, 0u);
    desk.set_foreground(b);
    EXPECT_EQ(enumerated(desk.os()), (std::vector<WindowId>{b, pinned, a}));
}

TEST(SimDesktop, ForegroundLockRefusesARequestFromTheBackground) {
    Desktop desk;
    auto& w = desk.os().windows();
    const auto other = desk.add_window({.title = u"Other program"});
    const auto target = desk.add_window({.title = u"Target"});
    desk.set_foreground(other);

    // The caller's thread neither owns the foreground window nor is attached to its thread, so the
    // request is refused and nothing moves.
    EXPECT_FALSE(w.set_foreground(target));
    EXPECT_EQ(w.foreground(), other);

    // Attaching to the foreground thread lifts the lock.
    const ThreadId me = w.current_thread_id();
    ASSERT_TRUE(w.attach_thread_input(me, w.thread_id(other), true));
    EXPECT_TRUE(w.set_foreground(target));
    EXPECT_EQ(w.foreground(), target);
    // Undoes the attachment above; the same pair of threads must be named for the detach to match.
    EXPECT_TRUE(w.attach_thread_input(me, w.thread_id(other), false));
}

TEST(SimDesktop, OwnInputLiftsTheForegroundLock) {
    Desktop desk;
    auto& w = desk.os().windows();
    const auto other = desk.add_window({.title = u"Other"});
    const auto target = desk.add_window({.title = u"Target"});
    desk.set_foreground(other);
    // A press and release of Ctrl (17) is enough to count as own input, and it types nothing into
    // the window in front.
    const InputEvent tap[] = {key(17), key(17, true)};
    ASSERT_TRUE(desk.os().input().send(tap));
    EXPECT_TRUE(w.set_foreground(target));

    // Once the user clicks another window, the lock applies again.
    desk.set_foreground(other);
    EXPECT_FALSE(w.set_foreground(target));
}

TEST(SimDesktop, SquatterReportsSuccessButKeepsTheForeground) {
    Desktop desk;
    auto& w = desk.os().windows();
    // With the lock off, the squatter is the one remaining reason for the foreground to stay.
    desk.windows().set_foreground_lock(false);
    const auto squatter = desk.add_window({.title = u"Input host"});
    const auto target = desk.add_window({.title = u"Target"});
    desk.set_foreground(squatter);
    desk.windows().squat_foreground(squatter);
    // Success here does not prove that the window came to the front; a caller has to read
    // foreground() back.
    EXPECT_TRUE(w.set_foreground(target));
    EXPECT_EQ(w.foreground(), squatter);
}

TEST(SimDesktop, HungWindowTimesOutAndRefusesAttachment) {
    Desktop desk;
    auto& w = desk.os().windows();
    const auto win = desk.add_window({.title = u"Busy"});
    desk.hang(win);
    const auto before = desk.os().clock().monotonic();
    const auto answer = w.send_message(win, kWmNull, 0, 0, 2000ms);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, kErrorTimeout);
    EXPECT_EQ(desk.os().clock().monotonic(), before);  // aborts at once
    // A hung thread cannot be attached to either, so that way round the foreground lock is closed
    // while the window hangs.
    EXPECT_FALSE(w.attach_thread_input(w.current_thread_id(), w.thread_id(win), true));
}

TEST(SimDesktop, SlowWindowAnswersAfterItsDelay) {
    Desktop desk;
    auto& w = desk.os().windows();
    const auto win = desk.add_window({.title = u"Slow"});
    desk.set_response_delay(win, 300ms);
    const auto start = desk.os().clock().monotonic();
    EXPECT_TRUE(w.send_message(win, kWmNull, 0, 0, 500ms));
    EXPECT_EQ(desk.os().clock().monotonic() - start, 300ms);
    // The window needs 300 ms and the limit is 100 ms, so the call gives up after 100 ms. The
    // clock has then moved 300 + 100 = 400 ms in all.
    EXPECT_FALSE(w.send_message(win, kWmNull, 0, 0, 100ms));
    EXPECT_EQ(desk.os().clock().monotonic() - start, 400ms);
}

TEST(SimDesktop, InjectedKeysReachTheFocusedAppWithTheirMarker) {
    Desktop desk;
    const auto editor = desk.launch(RecordingApp{});
    const auto other = desk.add_window({.title = u"Other"});
    desk.set_foreground(editor);
    // The keys are released in reverse order of pressing. Every press has its release, which is
    // why no injected key is left down at the end.
    const InputEvent chord[] = {key(17), key('C'), key('C', true), key(17, true)};
    ASSERT_TRUE(desk.os().input().send(chord));

    auto* app = desk.app<RecordingApp>(editor);
    ASSERT_NE(app, nullptr);
    ASSERT_EQ(app->keys->size(), 4u);
    for (const auto& k : *app->keys) {
        EXPECT_TRUE(k.injected);
        EXPECT_EQ(k.event.extra_info, 0x1234u);
    }
    // Four events make up one chord, so the typed text shows a single token while the app has
    // received four deliveries.
    EXPECT_EQ(desk.typed_text(editor), u"{Ctrl+C}");
    EXPECT_EQ(desk.typed_text(other), u"");
    EXPECT_EQ(desk.os().windows().title(editor), u"Copied");
    EXPECT_TRUE(desk.input().injected_down().empty());
}

TEST(SimDesktop, TypedTextShowsCharactersAndKeys) {
    Desktop desk;
    const auto win = desk.add_window({.title = u"Notes"});
    desk.set_foreground(win);
    // A plain H key types a small h, and the character sent as Unicode has no key code and appears
    // as itself. Shift (16) writes nothing alone but joins Tab (9) as one token, and Enter (13)
    // gets its own.
    const InputEvent events[] = {
        key('H'), key('H', true),
        KeyInput{0, u'é', kKeyUnicode, 0}, KeyInput{0, u'é', kKeyUnicode | kKeyUp, 0},
        key(16), key(9), key(9, true), key(16, true),
        key(13), key(13, true),
    };
    ASSERT_TRUE(desk.os().input().send(events));
    EXPECT_EQ(desk.typed_text(win), u"hé{Shift+Tab}{Enter}");
}

TEST(SimDesktop, RefusedCallDeliversNothing) {
    Desktop desk;
    const auto win = desk.add_window({.title = u"Notes"});
    desk.set_foreground(win);
    // With these arguments the first call passes, the second is refused and the third passes
    // again.
    desk.refuse_send_input(1, 1);
    const InputEvent a[] = {key('A'), key('A', true)};
    EXPECT_TRUE(desk.os().input().send(a));
    EXPECT_FALSE(desk.os().input().send(a));
    EXPECT_TRUE(desk.os().input().send(a));
    // Two accepted calls give two letters. The refused one adds none, not even its first key, but
    // is still kept in the list of calls with accepted set to false.
    EXPECT_EQ(desk.typed_text(win), u"aa");
    const auto calls = desk.input().calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_FALSE(calls[1].accepted);
}

TEST(SimDesktop, HungWindowGetsItsKeysWhenItRecovers) {
    Desktop desk;
    const auto editor = desk.launch(RecordingApp{});
    desk.set_foreground(editor);
    desk.hang(editor);
    const InputEvent a[] = {key('A'), key('A', true)};
    // Sending succeeds although the window is hung: the keys wait in its queue, and unhang()
    // delivers both the press and the release.
    ASSERT_TRUE(desk.os().input().send(a));
    auto* app = desk.app<RecordingApp>(editor);
    EXPECT_TRUE(app->keys->empty());
    desk.unhang(editor);
    EXPECT_EQ(app->keys->size(), 2u);
}

TEST(SimDesktop, InterceptorSwallowsBeforeTheWindow) {
    Desktop desk;
    const auto win = desk.add_window({.title = u"Notes"});
    desk.set_foreground(win);
    std::vector<bool> seen_injected;
    desk.input().add_interceptor([&](const sim::KeyDelivery& k) {
        seen_injected.push_back(k.injected);
        // Returning true swallows the event. It holds for the press and the release of X alike, so
        // the window never sees half a keystroke.
        return k.event.vk == 'X';
    });
    const InputEvent events[] = {key('X'), key('X', true), key('Y'), key('Y', true)};
    ASSERT_TRUE(desk.os().input().send(events));
    desk.user_key('Z', true);
    desk.user_key('Z', false);
    EXPECT_EQ(desk.typed_text(win), u"yz");
    // The interceptor sees swallowed keys as well as passed ones: four injected events, then the
    // two from user_key(), which are not marked as injected.
    EXPECT_EQ(seen_injected, (std::vector<bool>{true, true, true, true, false, false}));
}

TEST(SimDesktop, EndingAProcessRemovesItsWindowsAndPassesTheForeground) {
    Desktop desk;
    auto& procs = desk.os().processes();
    const auto back = desk.add_window({.title = u"Back"});
    const auto editor = desk.launch(RecordingApp{});
    desk.set_foreground(editor);
    const auto pid = desk.os().windows().process_id(editor);
    // Ending the process takes its window and its app away in the same call, and the foreground
    // passes to the window that is left.
    EXPECT_EQ(procs.terminate(pid, 1), TerminateResult::terminated);
    EXPECT_FALSE(desk.os().windows().exists(editor));
    EXPECT_EQ(desk.os().windows().foreground(), back);
    EXPECT_EQ(desk.app(editor), nullptr);
    // The process id is no longer valid after the first call, so a second one fails at opening the
    // process.
    EXPECT_EQ(procs.terminate(pid, 1), TerminateResult::cannot_open);
}

TEST(SimDesktop, StartedProcessSeesTheArgumentsAsWindowsSplitsThem) {
    Desktop desk;
    bool started = false;
    // The program is found by its file name without regard to case: MSEDGE.EXE matches the
    // msedge.exe at the end of the started path. The handler has already run when start_detached()
    // returns.
    desk.processes().when_started(u"MSEDGE.EXE", [&](const sim::Launch& l) {
        started = true;
        // The window must carry the new process's id, or windows_of() would not find it below.
        desk.add_window({.title = u"New tab", .pid = l.pid});
    });
    auto pid = desk.os().processes().start_detached(
        {u"C:\\Edge\\msedge.exe", u"\"C:\\Edge\\msedge.exe\" \"a b\" c\\\"d", u""});
    ASSERT_TRUE(pid);
    EXPECT_TRUE(started);
    ASSERT_EQ(desk.launches().size(), 1u);
    // The quotes hold the two words a b together and are dropped, while a backslash before a quote
    // makes it a literal one: c\"d arrives as c"d.
    EXPECT_EQ(desk.launches()[0].argv, (std::vector<std::u16string>{u"C:\\Edge\\msedge.exe", u"a b", u"c\"d"}));
    EXPECT_EQ(desk.windows().windows_of(pid.value()).size(), 1u);
}
