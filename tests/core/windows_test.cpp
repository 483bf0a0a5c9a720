/*
 * Drives core::Windows against a simulated desktop and checks what it returns, what it logs and
 * which calls reach the platform underneath. A test first sets up windows, processes, monitors or
 * failures through the desktop, then calls the object under test, and finally reads state back
 * from the simulation. Durations are read from the simulated clock, so timeouts can be checked to
 * within milliseconds. Simulator records such as messages and snapshot counts build up within a
 * test, so the order of steps matters wherever they are counted. The blank-frame test needs no
 * desktop and feeds raw pixel buffers to a free function.
 */
#include "core/windows.h"

#include "core/hotkey_spec.h"
#include "core/input.h"
#include "platform/sim/capture.h"
#include "platform/sim/desktop.h"
#include "platform/sim/input.h"
#include "platform/sim/monitors.h"
#include "platform/sim/processes.h"
#include "platform/sim/windows.h"
#include "platform/windows.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace tessal;
using namespace Qt::StringLiterals;
using platform::KeyInput;
using platform::Rect;
using platform::WindowId;
using platform::sim::Desktop;
using platform::sim::ProcessSpec;

namespace {

// Members are built in declaration order, and that order is needed: input takes desk.os(), and win
// takes both desk.os() and input. The log capture comes first, so it exists before the objects
// under test and is destroyed after them.
class WindowsTest : public ::testing::Test {
protected:
    WindowsTest() : input(desk.os()), win(desk.os(), input) {}

    // Registers a simulated process that has a name but an empty second field. The returned id
    // goes into .pid of add_window, which ties a window to its executable.
    platform::ProcessId process(const char16_t* exe) {
        return desk.processes().add(ProcessSpec{exe, {}});
    }
    // The start value must come from the same simulated clock, as the tests do with
    // desk.os().clock().monotonic(). The result is in seconds, the unit the timeouts use.
    double elapsed_since(std::chrono::nanoseconds start) {
        return std::chrono::duration<double>(desk.os().clock().monotonic() - start).count();
    }

    test::LogCapture logs;
    Desktop desk;
    core::Input input;
    core::Windows win;
};

}  // namespace

TEST_F(WindowsTest, AlreadyInFrontNeedsNoFocusCall) {
    const auto w = desk.add_window({.title = u"Editor"});
    desk.set_foreground(w);
    EXPECT_TRUE(win.activate_window(w));
    EXPECT_EQ(desk.windows().focus_calls(), 0);
}

// The attachment checked here is between the calling thread and the thread of the window that was
// in front, not that of the target. The target starts minimized, so activation has to restore it
// as well.
TEST_F(WindowsTest, ActivationFromTheBackgroundGoesThroughInputAttachment) {
    const auto other = desk.add_window({.title = u"Other program"});
    const auto target = desk.add_window({.title = u"Editor", .minimized = true});
    desk.set_foreground(other);
    EXPECT_TRUE(win.activate_window(target));
    EXPECT_EQ(desk.os().windows().foreground(), target);
    EXPECT_FALSE(desk.os().windows().is_minimized(target));
    // Detached again, and no fallback was needed.
    EXPECT_FALSE(desk.windows().attached(desk.os().windows().current_thread_id(), desk.os().windows().thread_id(other)));
    // An empty event list proves that no Ctrl tap was injected, so the first attempt was enough.
    EXPECT_TRUE(desk.events().empty());
}

// The result has to rest on which window is really in front afterwards, not on what the focus
// request reported. The log line carries the window id in hexadecimal, hence the base 16.
TEST_F(WindowsTest, SuccessReportedWhileAnotherWindowKeepsTheForegroundIsAFailure) {
    const auto squatter = desk.add_window({.title = u"Busy tool", .pid = process(u"busytool.exe")});
    const auto target = desk.add_window({.title = u"Editor"});
    desk.set_foreground(squatter);
    desk.windows().squat_foreground(squatter);
    EXPECT_FALSE(win.activate_window(target, 0.5));
    EXPECT_EQ(desk.os().windows().foreground(), squatter);
    EXPECT_TRUE(logs.contains(QStringLiteral("win32: activate_window: fallback FAILED for 0x") +
                              QString::number(target, 16)));
}

// Half of 1.5 s is about 0.75 s, which is above the floor, so the whole call takes about 2.34 s.
// Half of 0.5 s would be 0.25 s, so the second attempt is raised to 0.3 s and the total is 0.88 s.
TEST_F(WindowsTest, FallbackAttemptsUseHalfTheTimeoutButAtLeast300ms) {
    struct Case {
        double timeout;
        double total;  // first attempt + Ctrl tap (30 ms) + 50 ms + second attempt
    };
    for (const Case c : {Case{1.5, 1.5 + 0.08 + 0.76}, Case{0.5, 0.5 + 0.08 + 0.3}}) {
        // A fresh desktop for each case keeps the clock, windows and foreground of the first case
        // out of the second. The fixture's own desk plays no part here.
        Desktop d;
        core::Input in(d.os());
        core::Windows w(d.os(), in);
        const auto squatter = d.add_window({.title = u"Busy tool"});
        const auto target = d.add_window({.title = u"Editor"});
        d.set_foreground(squatter);
        // The squatter keeps the foreground throughout, so both attempts run to their full
        // timeouts. Otherwise the call would return early and the time would say nothing about the
        // limits.
        d.windows().squat_foreground(squatter);
        const auto start = d.os().clock().monotonic();
        EXPECT_FALSE(w.activate_window(target, c.timeout));
        const double took = std::chrono::duration<double>(d.os().clock().monotonic() - start).count();
        EXPECT_NEAR(took, c.total, 0.021) << "timeout " << c.timeout;
    }
}

TEST_F(WindowsTest, RefusedRequestEndsItsAttemptAfterTheGrace) {
    const auto other = desk.add_window({.title = u"Other"});
    const auto target = desk.add_window({.title = u"Editor"});
    desk.set_foreground(other);
    // The count is far higher than two attempts need, so the refusals cannot run out halfway and
    // let the activation through.
    desk.refuse_foreground(100);
    const auto start = desk.os().clock().monotonic();
    EXPECT_FALSE(win.activate_window(target, 1.5));
    // Two refused attempts of 0.2 s each, the Ctrl tap and its pause: far below 1.5 s.
    EXPECT_NEAR(elapsed_since(start), 0.2 + 0.08 + 0.2, 0.021);
}

// Refusing a single attachment makes the first attempt fail and leaves the second free to succeed,
// so the Ctrl tap in between must happen exactly once. The listener hears of it as one chord, no
// modifiers plus key 17, while the desktop records two events, press and release. Both must carry
// the marker value by which injected input can be told from real typing.
TEST_F(WindowsTest, FallbackTapsAMarkedCtrlAndTellsTheListeners) {
    std::vector<core::ParsedSpec> told;
    input.add_injection_listener(this, [&](const core::ParsedSpec& chord) { told.push_back(chord); });
    const auto other = desk.add_window({.title = u"Other"});
    const auto target = desk.add_window({.title = u"Editor"});
    desk.set_foreground(other);
    desk.windows().refuse_attach(1);  // the first attempt has no way round the lock
    EXPECT_TRUE(win.activate_window(target));
    EXPECT_EQ(desk.os().windows().foreground(), target);
    EXPECT_EQ(told, (std::vector<core::ParsedSpec>{{0, 17}}));
    const auto events = desk.events();
    // An ASSERT, because the loop would pass without checking anything if the list were empty.
    ASSERT_EQ(events.size(), 2u);
    for (const auto& e : events) {
        EXPECT_EQ(std::get<KeyInput>(e.event).vk, 17);
        EXPECT_EQ(std::get<KeyInput>(e.event).extra_info, core::INJECT_EXTRA_INFO);
    }
    EXPECT_TRUE(logs.contains(QStringLiteral("activate_window: fallback succeeded for 0x")));
}

// Differs from the busy tool case in the owner of the squatting window: here its process is ended,
// which frees the foreground for one more try. The name is logged in lower case although the
// process was added in mixed case.
TEST_F(WindowsTest, SquattingInputHostIsEndedAndTheRetrySucceeds) {
    const auto host = desk.add_window({.title = u"Windows Input Experience", .pid = process(u"TextInputHost.exe")});
    const auto target = desk.add_window({.title = u"Editor"});
    desk.set_foreground(host);
    desk.windows().squat_foreground(host);
    EXPECT_TRUE(win.activate_window(target, 0.5));
    EXPECT_EQ(desk.os().windows().foreground(), target);
    EXPECT_TRUE(logs.contains(QStringLiteral(
        "win32: activate_window: textinputhost.exe held the foreground - ended 1 process(es), retry succeeded")));
}

// Readiness needs two things within one timeout: the window is in front, and it answers a null
// message. The steps change one condition at a time on the same window, so their order matters.
TEST_F(WindowsTest, InputReadyWaitsForTheNullMessage) {
    const auto w = desk.add_window({.title = u"Viewer"});
    desk.set_foreground(w);
    EXPECT_FALSE(win.wait_input_ready(w, 0));
    EXPECT_TRUE(desk.windows().messages().empty()) << "a zero timeout sends nothing";

    desk.set_response_delay(w, 100ms);
    EXPECT_TRUE(win.wait_input_ready(w, 0.6));
    ASSERT_EQ(desk.windows().messages().size(), 1u);
    EXPECT_EQ(desk.windows().messages()[0].message, platform::kWmNull);

    // A reply after 700 ms is too late for a 600 ms limit, and the wait must end at the limit
    // instead of running on to the reply.
    desk.set_response_delay(w, 700ms);
    auto start = desk.os().clock().monotonic();
    EXPECT_FALSE(win.wait_input_ready(w, 0.6));
    EXPECT_NEAR(elapsed_since(start), 0.6, 0.001);

    desk.hang(w);
    EXPECT_FALSE(win.wait_input_ready(w, 0.6));

    // This window would answer, but the first one still has the foreground, so the whole 0.3 s
    // goes by without success.
    const auto behind = desk.add_window({.title = u"Behind"});
    start = desk.os().clock().monotonic();
    EXPECT_FALSE(win.wait_input_ready(behind, 0.3));
    EXPECT_NEAR(elapsed_since(start), 0.3, 0.011);
}

// The process match lies higher in the Z order, so a plain top-down search for either criterion
// would return it. The caption match must win all the same.
TEST_F(WindowsTest, FindWindowPrefersCaptionsOverProcesses) {
    const auto editor_pid = process(u"PowerScribe360.exe");
    const auto caption_match = desk.add_window({.title = u"PowerScribe 360 | Reporting"});
    const auto by_process = desk.add_window({.title = u"Dictation", .pid = editor_pid});  // on top
    // The process name has spaces around it and different case, and the fragment is in lower case,
    // so trimming and case folding are covered too.
    EXPECT_EQ(win.find_window({.title_fragment = u"powerscribe 360"_s, .processes = {u" POWERSCRIBE360.EXE "_s}}),
              caption_match);
    // A blank entry in the list is skipped and does not spoil the valid one beside it.
    EXPECT_EQ(win.find_window({.processes = {u"powerscribe360.exe"_s, u""_s}}), by_process);
    EXPECT_EQ(win.find_window({.exact_title = u"Dictation"_s}), by_process);
    EXPECT_EQ(win.find_window({.title_regex = u"^POWER.*reporting$"_s}), caption_match);
    EXPECT_EQ(win.find_window({.title_fragment = u"nothing like it"_s}), std::nullopt);
}

// An empty fragment is contained in every title, so without this rule a blank setting would pick
// an arbitrary window.
TEST_F(WindowsTest, BlankCriteriaMatchNothing) {
    desk.add_window({.title = u"Any window"});
    EXPECT_EQ(win.find_window({.title_fragment = u""_s}), std::nullopt);
    EXPECT_EQ(win.find_window({.title_fragment = u"   "_s}), std::nullopt);
    EXPECT_EQ(win.find_window({.title_regex = u" "_s, .exact_title = u""_s}), std::nullopt);
    EXPECT_EQ(win.find_window({.processes = {u""_s, u"  "_s}}), std::nullopt);
}

// A pattern that does not compile costs only its own criterion. The process name in the same query
// still finds the window.
TEST_F(WindowsTest, BadRegexIsLoggedAndDropped) {
    const auto pid = process(u"viewer.exe");
    const auto w = desk.add_window({.title = u"Viewer", .pid = pid});
    EXPECT_EQ(win.find_window({.processes = {u"viewer.exe"_s}, .title_regex = u"(unclosed"_s}), w);
    EXPECT_TRUE(logs.contains(QStringLiteral("win32: find_window: bad regex '(unclosed': ")));
}

// The unowned window starts hidden, and hidden windows are not candidates, so the first query
// finds nothing even though its process matches. Without the flag an owned pane is good enough.
// Once the main window is shown, it is found although both panes were added after it.
TEST_F(WindowsTest, UnownedOnlySkipsOwnedPanes) {
    const auto pid = process(u"sectra.exe");
    const auto main = desk.add_window({.title = u"Main", .pid = pid, .visible = false});
    desk.add_window({.title = u"Toolbar", .pid = pid, .owner = main});
    desk.add_window({.title = u"Series", .pid = pid, .owner = main});
    EXPECT_EQ(win.find_window({.processes = {u"sectra.exe"_s}, .unowned_only = true}), std::nullopt);
    EXPECT_TRUE(win.find_window({.processes = {u"sectra.exe"_s}}).has_value());
    desk.windows().set_visible(main, true);
    EXPECT_EQ(win.find_window({.processes = {u"sectra.exe"_s}, .unowned_only = true}), main);
}

TEST_F(WindowsTest, EnumWindowsListsVisibleCaptionedWindowsInZOrder) {
    const auto a = desk.add_window({.title = u"A"});
    desk.add_window({.title = u""});
    desk.add_window({.title = u"Hidden", .visible = false});
    const auto b = desk.add_window({.title = u"B"});
    // The newest window comes first because add_window puts it on top. The empty caption and the
    // hidden window are left out.
    EXPECT_EQ(win.enum_windows(), (std::vector<core::WindowEntry>{{b, u"B"_s}, {a, u"A"_s}}));
    // A failed enumeration gives an empty list and a log line, so callers cannot tell it from a
    // desktop without windows by the result alone.
    desk.windows().fail_enumeration(1);
    EXPECT_TRUE(win.enum_windows().empty());
    EXPECT_TRUE(logs.contains(QStringLiteral("win32: EnumWindows failed: error 5")));
}

TEST_F(WindowsTest, DescribesAWindow) {
    const auto pid = desk.processes().add(ProcessSpec{u"Viewer.EXE", u"D:\\Apps\\Viewer.EXE"});
    const auto w = desk.add_window({.title = u"Study", .class_name = u"#32770", .rect = {10, 20, 410, 320},
                                    .client = Rect{18, 51, 402, 312}, .pid = pid});
    EXPECT_EQ(win.window_title(w), u"Study");
    EXPECT_EQ(win.window_class(w), u"#32770");
    EXPECT_EQ(win.window_pid(w), pid);
    // The process name comes back in lower case, which lets callers compare it directly with
    // lower-case literals.
    EXPECT_EQ(win.window_process_name(w), u"viewer.exe");
    EXPECT_EQ(win.window_rect(w), (Rect{10, 20, 410, 320}));
    EXPECT_EQ(win.client_rect(w), (Rect{18, 51, 402, 312}));
    EXPECT_EQ(win.root_window_at(50, 100), w);
    EXPECT_EQ(win.root_window_at(5000, 5000), 0u);
    // Id 0 stands for no window or process. Queries on it return empty values, so callers need no
    // check of their own first.
    for (const auto& neutral : {win.window_title(0), win.window_class(0), win.process_name_of_pid(0)}) {
        EXPECT_TRUE(neutral.isEmpty());
    }
    EXPECT_EQ(win.window_rect(0), Rect{});
    EXPECT_FALSE(win.is_window(0));
}

TEST_F(WindowsTest, ProcessLookupIgnoresCase) {
    process(u"PowerScribe360.exe");
    EXPECT_TRUE(win.is_process_running(u"powerscribe360.EXE"));
    EXPECT_TRUE(win.running_process_names().count(u"powerscribe360.exe"_s));
    // The whole name has to match; a shorter name with the same beginning does not count.
    EXPECT_FALSE(win.is_process_running(u"powerscribe.exe"));
}

TEST_F(WindowsTest, ProcessCacheIsSharedByAge) {
    process(u"a.exe");
    win.running_process_names();
    const int snapshots = desk.processes().snapshot_count();
    process(u"b.exe");
    EXPECT_FALSE(win.running_process_names(2.0).count(u"b.exe"_s)) << "served from the cache";
    EXPECT_EQ(desk.processes().snapshot_count(), snapshots);
    desk.advance(2100ms);
    EXPECT_TRUE(win.running_process_names_cached().count(u"b.exe"_s)) << "too old: fresh snapshot";
    process(u"c.exe");
    EXPECT_TRUE(win.running_process_names(0.0).count(u"c.exe"_s));
    EXPECT_TRUE(win.running_process_names(2.0).count(u"c.exe"_s)) << "the fresh call refreshed the cache";
    EXPECT_EQ(desk.processes().snapshot_count(), snapshots + 2);
}

// The locked process cannot be opened, so it is logged and left out of the returned count. The
// caller's own process id must survive the call.
TEST_F(WindowsTest, KillEndsOtherInstancesOnly) {
    const auto other = desk.processes().add(ProcessSpec{u"TessalHub.exe", {}});
    const auto locked = desk.processes().add(ProcessSpec{u"tessalhub.exe", {}, true});
    EXPECT_EQ(win.kill_process(u"TESSALHUB.EXE"), 1);
    EXPECT_FALSE(desk.processes().running(other));
    EXPECT_TRUE(desk.processes().running(desk.self_pid()));
    EXPECT_TRUE(desk.processes().running(locked));
    EXPECT_EQ(desk.processes().terminations(), (std::vector<std::pair<platform::ProcessId, std::uint32_t>>{{other, 1}}));
    EXPECT_TRUE(logs.contains(QStringLiteral("win32: kill_process: cannot open tessalhub.exe pid %1").arg(locked)));
    EXPECT_TRUE(logs.contains(QStringLiteral("win32: kill_process: terminated 1 x tessalhub.exe")));
}

TEST_F(WindowsTest, AlphaIsClampedAndRemovingItNeedsTheLayeredStyle) {
    const auto w = desk.add_window({.title = u"Viewer"});
    // Asking for removal on a window that was never layered must leave it alone, without a redraw.
    win.set_window_alpha(w, std::nullopt);
    EXPECT_EQ(desk.windows().redraw_count(w), 0) << "not layered: nothing to do";
    // 300 lies above the byte range and is cut to 255. Setting an alpha also turns on the layered
    // style, which the removal below looks for.
    win.set_window_alpha(w, 300);
    EXPECT_EQ(desk.windows().alpha(w), 255);
    EXPECT_TRUE(desk.os().windows().ex_style(w) & platform::kWsExLayered);
    win.set_window_alpha(w, 150);
    EXPECT_EQ(desk.windows().alpha(w), 150);
    win.set_window_alpha(w, std::nullopt);
    EXPECT_FALSE(desk.os().windows().ex_style(w) & platform::kWsExLayered);
    EXPECT_EQ(desk.windows().redraw_count(w), 1);
}

TEST_F(WindowsTest, TopmostRoundTrip) {
    const auto w = desk.add_window({.title = u"Viewer"});
    EXPECT_FALSE(win.is_topmost(w));
    win.set_topmost(w, true);
    EXPECT_TRUE(win.is_topmost(w));
    win.set_topmost(w, false);
    EXPECT_FALSE(win.is_topmost(w));
}

TEST_F(WindowsTest, WorkAreas) {
    const auto second = desk.monitors().add(Rect{1920, 0, 3840, 1200}, Rect{1920, 0, 3840, 1160});
    (void)second;
    EXPECT_EQ(win.monitor_work_area(), (Rect{0, 0, 1920, 1040}));
    EXPECT_EQ(win.monitor_work_area(platform::Point{2500, 500}), (Rect{1920, 0, 3840, 1160}));
    const auto w = desk.add_window({.title = u"Viewer", .rect = {2000, 100, 2600, 700}});
    // Despite the method's name, the result is the work area: its bottom is 1160, while the full
    // monitor rectangle ends at 1200.
    EXPECT_EQ(win.monitor_rect_for_window(w), (Rect{1920, 0, 3840, 1160}));
    EXPECT_EQ(win.monitor_rect_for_window(0), std::nullopt);
    desk.monitors().fail_queries(true);
    // When the queries fail, a fixed rectangle is returned even for a point on the second monitor.
    // The height of 1080 instead of 1040 shows that it is not the primary work area.
    EXPECT_EQ(win.monitor_work_area(platform::Point{2500, 500}), (Rect{0, 0, 1920, 1080}));
}

// Without a Progman window both messages are broadcast; with one they go to that window alone.
// Messages from the first call stay in the record, so the second call's pair is at indexes 2 and
// 3.
TEST_F(WindowsTest, MonitorsOffStartsTheScreenSaverThenPowersOff) {
    win.monitors_off();
    const auto broadcast = desk.windows().messages();
    ASSERT_EQ(broadcast.size(), 2u);
    EXPECT_EQ(broadcast[0], (platform::sim::SentMessage{platform::kBroadcast, platform::kWmSysCommand,
                                                        platform::kScScreenSave, 0}));
    EXPECT_EQ(broadcast[1].target, platform::kBroadcast);

    const auto progman = desk.add_window({.title = u"Program Manager", .class_name = u"Progman"});
    const auto start = desk.os().clock().monotonic();
    win.monitors_off();
    // The clock moves only by the pause between the two messages, so an exact comparison works
    // here.
    EXPECT_EQ(desk.os().clock().monotonic() - start, 50ms);
    const auto sent = desk.windows().messages();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[2].target, progman);
    EXPECT_EQ(sent[3], (platform::sim::SentMessage{progman, platform::kWmSysCommand, platform::kScMonitorPower, 2}));
}

TEST_F(WindowsTest, CaptureFallsBackToTheScreenForABlankPrint) {
    // The frame takes 16 px of the width and 39 px of the height, so 115 leaves 99, too narrow to
    // capture. Below, 316 by 239 leaves 300 by 200.
    const auto narrow = desk.add_window({.title = u"Narrow", .rect = {0, 0, 115, 400}});  // 99 px client
    EXPECT_EQ(win.capture_client_area(narrow), std::nullopt);

    const auto w = desk.add_window({.title = u"Worksheet", .rect = {100, 100, 416, 339}, .fill = 0x00336699});
    auto grab = win.capture_client_area(w);
    ASSERT_TRUE(grab);
    EXPECT_EQ(grab->width, 300);
    EXPECT_EQ(grab->height, 200);
    ASSERT_EQ(grab->pixels.size(), 300u * 200u * 4u);
    // Pixels are stored lowest byte first, so the fill 0x00336699 reads 0x99, 0x66, 0x33.
    EXPECT_EQ(grab->pixels[0], 0x99);
    EXPECT_EQ(grab->pixels[1], 0x66);
    EXPECT_EQ(grab->pixels[2], 0x33);
    EXPECT_TRUE(logs.contains(QStringLiteral("win32: grab: 300x200 via PrintWindow")));

    // Printing this window gives a blank frame, which forces the screen copy. The fill is dark but
    // not zero, so the copied frame still counts as lit.
    const auto gpu = desk.add_window(
        {.title = u"Viewer", .rect = {500, 100, 816, 339}, .fill = 0x00101010, .prints_blank = true});
    grab = win.capture_client_area(gpu);
    ASSERT_TRUE(grab);
    EXPECT_FALSE(core::is_mostly_blank(grab->pixels));
    EXPECT_TRUE(logs.contains(QStringLiteral("win32: grab: 300x200 via screen BitBlt")));

    // The same window was captured a moment ago, so the empty result can only come from the
    // failing surfaces.
    desk.capture().fail_surfaces(true);
    EXPECT_EQ(win.capture_client_area(w), std::nullopt);
}

TEST(BlankFrame, LitPixelShareDecides) {
    const std::size_t pixels = 100 * 100;
    std::vector<std::uint8_t> frame(pixels * 4, 0);
    EXPECT_TRUE(core::is_mostly_blank(frame));
    // An empty buffer counts as blank, so no pixels at all is treated like a black frame.
    EXPECT_TRUE(core::is_mostly_blank({}));
    // Every sampled pixel lit (the unused fourth byte never counts).
    std::vector<std::uint8_t> lit = frame;
    for (std::size_t i = 0; i < pixels; ++i) {
        // The smallest non-zero value in a single colour byte is enough to make a pixel lit.
        lit[i * 4 + 1] = 1;
    }
    EXPECT_FALSE(core::is_mostly_blank(lit));
    std::vector<std::uint8_t> alpha_only = frame;
    for (std::size_t i = 0; i < pixels; ++i) {
        alpha_only[i * 4 + 3] = 255;
    }
    EXPECT_TRUE(core::is_mostly_blank(alpha_only));
    // One row of 100 lit pixels is 1 %, above the 0.5 % bar; 20 pixels (0.2 %) are not.
    std::vector<std::uint8_t> one_row = frame;
    for (std::size_t i = 0; i < 100; ++i) {
        one_row[i * 4] = 200;
    }
    EXPECT_FALSE(core::is_mostly_blank(one_row));
    std::vector<std::uint8_t> few = frame;
    for (std::size_t i = 0; i < 20; ++i) {
        few[i * 4] = 200;  // 0.2 %
    }
    EXPECT_TRUE(core::is_mostly_blank(few));
}

// Even a refused request counts as the one attempt, so the second call must not reach the platform
// again.
TEST_F(WindowsTest, DpiAwarenessIsAttemptedOnce) {
    desk.monitors().set_dpi_answer(platform::DpiAwareness::refused);
    win.set_dpi_awareness();
    win.set_dpi_awareness();
    EXPECT_EQ(desk.monitors().dpi_awareness_calls(), 1);
}

// A timeout and an invalid window both give 0, and only the log separates them. Error 1400, an
// invalid window handle, is logged, while 1460, the timeout, stays silent.
TEST_F(WindowsTest, SendMessageGivesZeroOnTimeout) {
    const auto w = desk.add_window({.title = u"Busy"});
    desk.hang(w);
    EXPECT_EQ(win.send_message(w, 0x400), 0);
    EXPECT_EQ(win.send_message(0xDEAD0, 0x400), 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("win32: send_message failed: error 1400")));
    EXPECT_FALSE(logs.contains(QStringLiteral("error 1460")));
}
