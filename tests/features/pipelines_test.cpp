/*
 * Drives the pipelines object and its free helper functions against a simulated desktop, and
 * judges them by what they return and by what they did to that desktop. A typical test builds a
 * Rig, launches a fake editor, brings a window to the front, calls a pipeline method, then checks
 * the trace of clicks, keys and UI Automation calls, the log lines or the clipboard. Order matters
 * around begin_transfer(): its scope freezes the settings for the thread that opened it, so a
 * setting must be changed before the scope opens to count in that transfer. Report texts with a
 * CANARY marker are handed to leaked() at the end of several tests.
 */
#include "features/tessal/pipelines.h"

#include "core/clipboard.h"
#include "core/notifier.h"
#include "platform/processes.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/windows.h"
#include "support/trace_match.h"
#include "support/transfer_scene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using namespace tessal::features;
using tessal::platform::WindowId;
using tessal::platform::sim::FakePs360;
using tessal::platform::sim::FakePsOne;
using tessal::platform::sim::TraceKind;
using tessal::test::TraceStep;
using tessal::test::TransferScene;
using tessal::test::trace_count;
using tessal::test::trace_shows;

namespace {

// The pipelines as the tray application builds them, on a scene.
struct Rig {
    // Without the watcher the pipelines get a null pointer in its place, which is how a test makes
    // them decide from windows and processes alone.
    explicit Rig(PipelineHooks hooks = {}, bool with_watcher = true)
        : pipes(*scene.config, scene.notifier, nullptr, with_watcher ? scene.watcher.get() : nullptr, scene.clipboard,
                PipelineServices{scene.windows, scene.input, scene.uia, scene.browsers, scene.editors, scene.study_key},
                std::move(hooks)) {}

    // The trace accumulates over the life of the scene, so these counters give totals since the
    // Rig was built, not since the last call. A test that wants the effect of one call compares
    // with an earlier total.
    int clicks() { return trace_count(scene.desk.trace_events(), {"program", TraceKind::click}); }
    // Leaves the call name blank to take in UI Automation calls of whatever name on the window,
    // where lookups() narrows the count to element_from_window.
    int uia_calls(WindowId w) { return trace_count(scene.desk.trace_events(), {"program", TraceKind::uia, "", w}); }
    int lookups(WindowId w) {
        return trace_count(scene.desk.trace_events(), {"program", TraceKind::uia, "element_from_window", w});
    }

    // Must stay above pipes. Members are built in declaration order and destroyed in reverse, and
    // pipes is constructed from the scene's config, notifier, clipboard and services, so the scene
    // has to exist first and go last.
    TransferScene scene;
    TessalPipelines pipes;
};

// Sets the PowerScribe kind by hand, whatever the process name says. That lets a test pair the
// kind with a remote viewer's process, as the mstsc.exe read does.
SourceWindow powerscribe(WindowId w, const char* process) {
    return SourceWindow{w, KIND_POWERSCRIBE, QString::fromLatin1(process)};
}

// Throws from notify() alone; the other calls do nothing, so an error that turns up in the log can
// be traced to the toast.
class ThrowingNotifier final : public tessal::core::Notifier {
public:
    void flash(const QString&, int, QStringView, const QByteArray&) override {}
    void notify(const QString&, const QString&, QStringView) override { throw std::runtime_error("toast down"); }
    void tip(const QString&, int) override {}
    void set_busy(bool) override {}
};

}  // namespace

// --- the shared helpers ---

TEST(PipelineHelpers, SanitizeTextMakesEveryLineEndCrLf) {
    // A pair \r\n counts as one line end and a lone \r or \n as one each. In x\r\r\ny the first \r
    // stands alone and the next two characters form a pair, so two line ends come out, not three.
    const std::pair<QString, QString> cases[] = {
        {"a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd"},
        {"x\r\r\ny", "x\r\n\r\ny"},
        {"\n\n", "\r\n\r\n"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(sanitize_text(in), out) << in.toStdString();
    }
}

TEST(PipelineHelpers, PageTestTrustsOnlyTheSiteLocalServersAndTheConfiguredOrigin) {
    // Used as the configured address for cases that leave theirs blank.
    const QString shipped = "https://tessal.ai/tessal-ai";
    struct Case {
        const char* address;
        const char* configured;
        bool trusted;
    };
    const Case cases[] = {
        {"https://tessal.ai/tessal-ai", "https://tessal.ai/tessal-ai", true},
        {"https://www.tessal.ai/x?y=1", "", true},
        {"  https://TESSAL.AI/tessal-ai  ", "", true},
        {"https://tessal.ai:443/", "", true},
        {"blob:https://tessal.ai/3f2a", "", true},
        {"BLOB:https://tessal.ai/3f2a", "", true},
        {"http://localhost:5173/", "", true},
        {"http://127.0.0.1:8080/tessal-ai", "", true},
        {"https://tessal.ai:8443/", "", false},
        {"https://tessal.ai:8443/", "https://tessal.ai:8443/tessal-ai", true},
        {"http://tessal.ai/", "", false},
        {"https://tessal.ai:abc/", "", false},
        {"about:blank", "", false},
        {"data:text/html,Tessal AI", "", false},
        {"file:///C:/tessal.html", "", false},
        {"https://evil.example/tessal-ai", "", false},
        {"https://staging.example/", "https://staging.example/tessal-ai", true},
        {"https://tessal.ai@evil.example/", "", false},
        {"https://evil.example@tessal.ai/", "", true},
        // Only scheme, host and port count: what the page puts after the host never does.
        {"https://tessal.ai/tessal-ai?filter=a|b&x=^", "", true},
        {"https://tessal.ai/tessal-ai#{\"tab\":1}", "", true},
        {"https://www.tessal.ai/tessal-ai?q=100%&r=%zz#50%", "", true},
        {"https://tessal.ai/a|b/{c}^", "", true},
        {"http://localhost:5173/?q=|", "", true},
        {"https://evil.example/?u=https://tessal.ai/", "", false},
        {"https://evil.example?@tessal.ai/", "", false},
        {"https://evil.example#@tessal.ai/", "", false},
        {"https://evil.example\\@tessal.ai/", "", false},
        {"https://tessal.ai:8443/?q=|", "", false},
        {"https://tessal.ai|evil.example/", "", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        // Tests the first character, so an empty C string picks the shipped address.
        const QString configured = *c.configured ? QString::fromLatin1(c.configured) : shipped;
        EXPECT_EQ(is_tessal_page(QString::fromLatin1(c.address), configured), c.trusted) << c.address;
    }
    // The origin has a lower-case scheme and host, loses a port that is the scheme's default and
    // keeps any other, as 8080 on http shows.
    EXPECT_EQ(origin_of("HTTPS://Tessal.AI:443/x"), "https://tessal.ai");
    EXPECT_EQ(origin_of("http://host:8080/"), "http://host:8080");
}

TEST(PipelineHelpers, FractionsAreTwoNumbersFromZeroToOne) {
    // Bad input yields the default pair 0.467, 0.244 as a whole. In 1.2,0.3 the second number is
    // in range, yet it is dropped along with the first. The edges 0 and 1 are valid, spaces are
    // ignored, and nan is refused although it can be read as a number.
    const std::pair<const char*, std::pair<double, double>> cases[] = {
        {"0.5,0.5", {0.5, 0.5}},     {" 0 , 1 ", {0.0, 1.0}},     {"1.2,0.3", {0.467, 0.244}},
        {"0.5", {0.467, 0.244}},     {"left,top", {0.467, 0.244}}, {"0.1,0.2,0.3", {0.467, 0.244}},
        {"nan,0.5", {0.467, 0.244}}, {"", {0.467, 0.244}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_fraction(text), expected) << text;
    }
}

TEST(PipelineHelpers, SelectAllFollowsTheSetting) {
    struct Case {
        std::optional<QString> value;  // nothing: the key is missing
        const char* key;               // what the editor receives; blank: nothing
    };
    // A missing key and a blank one differ: missing means the default Ctrl+A, blank switches the
    // key press off and select_all() returns false. The third case shows that case and spaces in
    // the setting do not matter.
    const Case cases[] = {{std::nullopt, "{Ctrl+A}"}, {"", nullptr}, {"ctrl + A", "{Ctrl+A}"}, {"Shift+End", "{Shift+End}"}};
    for (const auto& c : cases) {
        Rig rig;
        const auto editor = rig.scene.launch_ps360({.report = u"FINDINGS: ok."});
        // The editor has to be in front, or select_all() would send nothing for that reason and
        // the blank setting would prove nothing.
        rig.scene.desk.set_foreground(editor);
        if (c.value) {
            rig.scene.set("Dictation", "SelectAllChord", *c.value);
        }
        // Opened after the setting is changed, because the transfer works from the settings as
        // they were when it began.
        auto scope = rig.pipes.begin_transfer();
        EXPECT_EQ(rig.pipes.select_all(powerscribe(editor, "nuance.powerscribe360.exe")), c.key != nullptr);
        const auto trace = rig.scene.desk.trace_events();
        if (c.key) {
            EXPECT_TRUE(trace_shows(trace, {{"program", TraceKind::key, c.key, editor}}));
        } else {
            EXPECT_EQ(trace_count(trace, {"program", TraceKind::key}), 0);
        }
    }
}

// The transfers' keys take the one key road: a window in front that is not
// the one they are for receives nothing.
TEST(PipelineHelpers, TransferKeysReachOnlyTheirWindow) {
    Rig rig;
    const auto editor = rig.scene.launch_ps360({.report = u"FINDINGS: ok."});
    const auto other = rig.scene.desk.launch(tessal::platform::sim::FakeApp(
        tessal::platform::sim::AppSpec{u"outlook.exe", {}, {}}));
    // The editor is running but another window has the front, so both ways of sending a key must
    // fail and leave no key in the trace, rather than typing into the other program.
    rig.scene.desk.set_foreground(other);
    auto scope = rig.pipes.begin_transfer();
    EXPECT_FALSE(rig.pipes.select_all(powerscribe(editor, "nuance.powerscribe360.exe")));
    EXPECT_FALSE(rig.pipes.keys_into(editor, {{QStringLiteral("Ctrl+V")}}).ok());
    EXPECT_EQ(trace_count(rig.scene.desk.trace_events(), {"program", TraceKind::key}), 0);
}

// The GUI thread looks for the Tessal AI window (the Tessal AI page, the
// editor tools) while the worker runs a transfer: it reads the settings as they
// are now, and the transfer keeps the snapshot it began with.
TEST(TransferSettings, AnotherThreadReadsItsOwnSnapshotWhileATransferRuns) {
    Rig rig;
    const WindowId page = rig.scene.launch_browser();
    const WindowId workbench = rig.scene.desk.add_window({.title = u"Reading Workbench"});
    // The two promises fix the order: the worker opens its transfer, this thread changes the
    // setting and looks, and only then does the worker look. Without them the worker could take
    // its snapshot after the change, and both threads would rightly see the same window.
    std::promise<void> begun;
    std::promise<void> looked;
    std::optional<WindowId> worker_sees;
    std::thread worker([&] {
        auto scope = rig.pipes.begin_transfer();
        begun.set_value();
        // Keeps the transfer scope open while the other thread changes the setting and does its
        // lookup.
        looked.get_future().wait();
        worker_sees = rig.pipes.find_tessal_window();
    });
    begun.get_future().wait();
    // Under the earlier setting the lookup finds the browser page; with this fragment it finds the
    // window titled Reading Workbench. The window returned therefore tells which settings were
    // used.
    rig.scene.set("Tessal", "TitleFragment", "workbench");
    const auto gui_sees = rig.pipes.find_tessal_window();
    looked.set_value();
    // The join also makes worker_sees readable here without a lock, and by then the worker's scope
    // has ended.
    worker.join();
    EXPECT_EQ(gui_sees, workbench) << "the settings as they are now";
    EXPECT_EQ(worker_sees, page) << "the transfer's own snapshot";
    EXPECT_EQ(rig.pipes.find_tessal_window(), workbench) << "after the transfer";
}

// Transfers begin and end on the worker while the GUI thread keeps asking and
// the settings change under both (under the address sanitizer this was a
// use-after-free of the transfer's snapshot). Each answer of the GUI thread
// follows the setting it has just made, never a transfer's older snapshot,
// so a shared snapshot shows as a wrong window without a sanitizer too.
TEST(TransferSettings, TransfersEndingOnTheWorkerNeverPullTheSnapshotFromAnotherThread) {
    Rig rig;
    const WindowId page = rig.scene.launch_browser();
    const WindowId workbench = rig.scene.desk.add_window({.title = u"Reading Workbench"});
    std::atomic<bool> stop{false};
    std::atomic<int> transfers{0};
    // Opens and closes a transfer on each round, so snapshots are created and dropped repeatedly
    // while the other thread is asking.
    std::thread worker([&] {
        while (!stop.load()) {
            auto scope = rig.pipes.begin_transfer();
            (void)rig.pipes.read_mode();
            (void)rig.pipes.find_tessal_window();
            // Counted while the scope is still open, after both calls that use the snapshot.
            transfers.fetch_add(1);
        }
    });
    int asked = 0;
    int found = 0;
    // At least 200 transfers overlap the asking, unless the worker hardly gets the processor.
    while (asked < 2000 || (transfers.load() < 200 && asked < 200000)) {
        // Switching the fragment on each question makes the expected window alternate, so an
        // answer from a snapshot even one change old names the wrong window.
        const bool on_page = asked % 2 == 0;
        rig.scene.set("Tessal", "TitleFragment", on_page ? QStringLiteral("tessal ai") : QStringLiteral("workbench"));
        found += rig.pipes.find_tessal_window() == (on_page ? page : workbench) ? 1 : 0;
        ++asked;
    }
    stop.store(true);
    worker.join();
    // Compared after the loop, so a failure reports how many answers were wrong instead of
    // stopping at the first.
    EXPECT_EQ(found, asked);
    EXPECT_GT(transfers.load(), 0);
}

TEST(PipelineHelpers, ProductAndLocalPowerScribe) {
    // Built without a watcher, so product() has no watched window to go by. The launches below are
    // in a deliberate order: the first check needs a desktop on which no PowerScribe runs.
    Rig bare({}, false);
    EXPECT_EQ(bare.pipes.product(), "psone") << "no window, no watcher, no PowerScribe running";
    const auto nms = bare.scene.launch_editor({.exe_file = u"Nuance.NMS.UI.exe", .image_path = {}, .window = {.title = u"PowerScribe One"}});
    EXPECT_EQ(bare.pipes.product(nms), "psone");
    const auto ps360 = bare.scene.launch_ps360();
    EXPECT_EQ(bare.pipes.product(ps360), "ps360");
    // The PowerScribe One launched above has not been closed, and the call without a window still
    // answers ps360.
    EXPECT_EQ(bare.pipes.product(), "ps360") << "the running PowerScribe";
    EXPECT_TRUE(bare.pipes.local_powerscribe(ps360));
    const auto viewer = bare.scene.launch_remote_viewer();
    EXPECT_FALSE(bare.pipes.local_powerscribe(viewer)) << "a PowerScribe title in a remote viewer";
}

TEST(PipelineHelpers, ThrowingHooksAndNotifierAreLoggedAndPassedOver) {
    ThrowingNotifier broken;
    TransferScene scene;
    // The policy hook answers differently on each call: it throws, then returns blanks, then a
    // real refusal. The three blocked() calls below depend on this sequence, so adding or moving
    // one shifts the answers.
    int said = 0;
    int policy_calls = 0;
    PipelineHooks hooks{[](const QString&, const QString&, const AuditFields&) { throw std::runtime_error("disk full"); },
                        [&]() -> std::optional<QString> {
                            if (++policy_calls == 1) throw std::logic_error("policy file");
                            return policy_calls == 2 ? std::optional<QString>("  ") : std::optional<QString>("No copies");
                        },
                        [](const QString&, const tessal::core::ClipboardMark&, double) {
                            throw std::runtime_error("janitor");
                        }};
    // Built directly rather than through Rig, which passes the scene's own notifier and so could
    // not take the throwing one.
    TessalPipelines pipes(*scene.config, broken, nullptr, scene.watcher.get(), scene.clipboard,
                          PipelineServices{scene.windows, scene.input, scene.uia, scene.browsers, scene.editors,
                                           scene.study_key},
                          hooks);
    // Counts how often the user is told. Only the third call may reach it, since the first two let
    // the transfer go on.
    const Say say = [&](const QString& title, const QString& body) {
        EXPECT_EQ(title, "Blocked by clipboard settings");
        EXPECT_EQ(body, "No copies");
        ++said;
    };
    EXPECT_FALSE(pipes.blocked("forward", say)) << "a failing check lets the transfer go on";
    EXPECT_FALSE(pipes.blocked("forward", say)) << "a blank answer is no refusal";
    EXPECT_TRUE(pipes.blocked("reverse", say));
    EXPECT_EQ(said, 1);
    // Neither this call nor the next may let the exception out; had one escaped, the test would
    // end here. What the hooks and the notifier threw is looked for in the log below.
    pipes.notify("Title", "Body");
    pipes.after_transfer("reverse", tessal::core::ClipboardMark::written(scene.clipboard.sequence()));

    const QStringList lines = scene.logs.messages("tessal");
    EXPECT_TRUE(lines.contains("forward: clipboard policy check failed open: std::logic_error: policy file"));
    EXPECT_TRUE(lines.contains("reverse: blocked by clipboard policy"));
    // Comes from the third blocked() call: the refusal is audited, the audit hook throws, and
    // blocked() still returns true.
    EXPECT_TRUE(lines.contains("audit hook failed: std::runtime_error: disk full")) << "the blocked audit";
    EXPECT_TRUE(scene.logs.contains("tessal: notify failed:"));
    EXPECT_TRUE(scene.logs.contains("std::runtime_error: toast down"));
    EXPECT_TRUE(lines.contains("after_transfer hook failed: std::runtime_error: janitor"));
}

TEST(PipelineHelpers, ThePolicyRefusalIsAudited) {
    TransferScene scene;
    TessalPipelines pipes(*scene.config, scene.notifier, nullptr, nullptr, scene.clipboard,
                          PipelineServices{scene.windows, scene.input, scene.uia, scene.browsers, scene.editors,
                                           scene.study_key},
                          PipelineHooks{scene.audit_hook(), [] { return std::optional<QString>("Clipboard is off"); }, {}});
    // Passes an empty callback for telling the user. The refusal must still be returned and
    // audited.
    EXPECT_TRUE(pipes.blocked("forward(template)", {}));
    const auto audits = scene.audits();
    ASSERT_EQ(audits.size(), 1u);
    EXPECT_EQ(audits[0].event, "forward(template)");
    EXPECT_EQ(audits[0].outcome, "blocked");
    // The whole field set is compared, so the audit holds the fixed reason and not the policy's
    // own message, Clipboard is off.
    EXPECT_EQ(audits[0].fields.dump(), R"({"reason":"clipboard policy"})");
}

// --- focus placement ---

TEST(FocusPlacement, PowerScribeOneCasesCountedInTheTrace) {
    struct Case {
        const char* name;
        tessal::platform::sim::PsOneOptions options;
        bool focused_before;
        bool lose_front_at_first_click;
        FocusResult expected;
        int clicks;
        const char* log;
    };
    // The clicks column follows from clicks_ignored: with 2 ignored the third click takes, and
    // with 99 the code gives up after 3 clicks even though it found 4 safe points. A toolbar that
    // is off screen stops it before any click. A null log skips the log check.
    const Case cases[] = {
        {"already focused", {.report = u"FINDINGS: x"}, true, false, FocusResult::ok, 0, "forward: PS One report has the focus"},
        {"toolbar off screen", {.report = u"FINDINGS: x", .bold_on_screen = false}, false, false, FocusResult::not_visible,
         0, "reverse: PS One toolbar not on screen"},
        {"the first click takes", {.report = u"FINDINGS: x"}, false, false, FocusResult::ok, 1,
         "reverse: PS One report focused by click 1"},
        {"the third click takes", {.report = u"FINDINGS: x", .clicks_ignored = 2}, false, false, FocusResult::ok, 3,
         "reverse: PS One report focused by click 3"},
        {"no point takes", {.report = u"FINDINGS: x", .clicks_ignored = 99}, false, false, FocusResult::not_visible, 3,
         "reverse: PS One report could not take the focus (4 safe point(s))"},
        {"the front lost after click 1", {.report = u"FINDINGS: x", .clicks_ignored = 99}, false, true,
         FocusResult::focus_lost, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const auto w = rig.scene.launch_psone(c.options);
        auto* app = rig.scene.app<FakePsOne>(w);
        const auto other = rig.scene.desk.add_window({.title = u"Other"});
        if (c.focused_before) {
            app->focus_caret();
        } else {
            // Puts the focus on another element of the same window, so the report lacks it
            // although the window is in front.
            rig.scene.desk.uia().set_window_focus(app->report_tab());
        }
        rig.scene.desk.set_foreground(w);
        if (c.lose_front_at_first_click) {
            // Fires during the first click and gives the front to another window. The code must
            // notice this before its next click, which would otherwise land in the wrong program;
            // hence one click and focus_lost, not three and not_visible.
            rig.scene.at({"program", TraceKind::click}, [&] { rig.scene.desk.set_foreground(other); });
        }
        const QString label = c.focused_before ? "forward" : "reverse";
        EXPECT_EQ(rig.pipes.focus_report_editor(w, true, label, true, true), c.expected);
        EXPECT_EQ(rig.clicks(), c.clicks);
        if (c.log) {
            EXPECT_TRUE(rig.scene.logs.messages("tessal").contains(c.log)) << rig.scene.logs.text().toStdString();
        }
    }
}

TEST(FocusPlacement, PowerScribe360ClicksItsEditorAndCachesThePointByRectangle) {
    Rig rig;
    const auto w = rig.scene.launch_ps360({.report = u"FINDINGS: ok."});
    auto* app = rig.scene.app<FakePs360>(w);
    // Starts with the focus in the search box, so the focus found in the report afterwards must
    // come from the click.
    rig.scene.desk.uia().set_window_focus(app->search_box());
    rig.scene.desk.set_foreground(w);

    EXPECT_EQ(rig.pipes.focus_report_editor(w, true, "reverse"), FocusResult::ok);
    EXPECT_EQ(rig.clicks(), 1);
    EXPECT_TRUE(app->report_has_focus()) << "the click landed in the report";
    EXPECT_EQ(rig.lookups(w), 1);
    (void)rig.pipes.editor_point(w, false);
    EXPECT_EQ(rig.lookups(w), 1) << "same rectangle: the cached point";
    // Changing the rectangle is what makes the cached point stale. The lookups go 1, 1, 2 and then
    // 4, as the two forced calls each look again although the window has not moved.
    rig.scene.desk.windows().set_rect(w, {10, 10, 1610, 1010});
    (void)rig.pipes.editor_point(w, false);
    EXPECT_EQ(rig.lookups(w), 2) << "moved: looked up again";
    (void)rig.pipes.editor_point(w, true);
    (void)rig.pipes.editor_point(w, true);
    EXPECT_EQ(rig.lookups(w), 4) << "forced: every time";
}

TEST(FocusPlacement, NoPointRequiredIsNotVisibleAndARemoteOrOtherEditorIsLeftAlone) {
    Rig rig;
    const auto w = rig.scene.launch_ps360({.report = u"FINDINGS: ok.", .editor = {20, 120, 60, 140}});  // too small
    rig.scene.desk.set_foreground(w);
    // The same window gives two results depending on the last two flags. The reverse transfer,
    // which demands a point, gets not_visible; the send passes false for both and goes on with
    // whatever focus there is. Neither clicks.
    EXPECT_EQ(rig.pipes.focus_report_editor(w, true, "reverse", true, true), FocusResult::not_visible);
    EXPECT_EQ(rig.pipes.focus_report_editor(w, true, "forward", false, false), FocusResult::ok)
        << "a send keeps the current focus";
    EXPECT_EQ(rig.clicks(), 0);

    const auto viewer = rig.scene.launch_remote_viewer();
    rig.scene.desk.set_foreground(viewer);
    // In a remote session the answer is ok without a click or a UI Automation call.
    EXPECT_EQ(rig.pipes.focus_report_editor(viewer, true, "reverse", true, true), FocusResult::ok);
    EXPECT_TRUE(rig.scene.logs.messages("tessal").contains("reverse: PowerScribe in a remote session, keys go to the viewer"));
    EXPECT_EQ(rig.uia_calls(viewer), 0);
    const auto notes = rig.scene.launch_editor({.exe_file = u"notes.exe", .image_path = {}, .window = {.title = u"Notes"}});
    // The second argument is false for a window that is not PowerScribe, and its focus is left as
    // it is.
    EXPECT_EQ(rig.pipes.focus_report_editor(notes, false, "reverse", true, true), FocusResult::ok);
    EXPECT_EQ(rig.clicks(), 0);
}

// --- reads ---

TEST(EditorAccess, ARemoteViewerSourceGetsNoAutomationCallAndTheDashboardSaysKeys) {
    Rig rig;
    const auto viewer = rig.scene.launch_remote_viewer({.report = u"FINDINGS: CANARY-55."});
    const auto read = rig.pipes.read_editor(powerscribe(viewer, "mstsc.exe"), "forward");
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.reason, "remote_session");
    EXPECT_EQ(rig.uia_calls(viewer), 0);
    // Wider than the check before it: no UI Automation call went to any window, so the remote
    // session was recognised by other means.
    EXPECT_EQ(trace_count(rig.scene.desk.trace_events(), {"program", TraceKind::uia}), 0);
    EXPECT_TRUE(rig.scene.logs.messages("tessal").contains("forward: Remote Desktop session, keystroke mode"));
    // The status is loaded once into a local and checked for null, so the checks that follow look
    // at one and the same record.
    const auto status = rig.pipes.editor_status.load();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->reason, "remote_session");
    EXPECT_EQ(status->remote, "Remote Desktop");
    EXPECT_TRUE(rig.pipes.editor_status_text().contains("Remote Desktop")) << rig.pipes.editor_status_text().toStdString();
}

TEST(EditorAccess, APowerScribeOneWithoutTextIsReadOnceUntilItRunsAgain) {
    Rig rig;
    // Closes the ways to the text that the fake offers here: the editor is not exposed and the
    // caret gives no value. The window exists, but a read must fail.
    auto w = rig.scene.launch_psone({.report = u"FINDINGS: CANARY-88.", .prior_report = u"", .expose_editor = false, .caret_value = false});
    const auto first = rig.pipes.read_editor(powerscribe(w, "nuance.psone.exe"), "forward");
    ASSERT_FALSE(first.ok);
    // The first read may fail with any reason in the set; the second, which is answered from
    // memory, has one fixed reason.
    ASSERT_TRUE(PSONE_UNREADABLE_REASONS.contains(first.reason)) << first.reason.toStdString();
    EXPECT_TRUE(rig.scene.logs.messages("tessal").contains("forward: PS One editor exposes no text; reads skipped from now on"));
    const int calls = rig.uia_calls(w);
    // Without this check, an unchanged count after the second read would also hold for a read that
    // made no calls at all.
    EXPECT_GT(calls, 0);

    const auto second = rig.pipes.read_editor(powerscribe(w, "nuance.psone.exe"), "forward");
    EXPECT_EQ(second.reason, "psone_editor_not_found");
    EXPECT_EQ(rig.uia_calls(w), calls) << "not read again";
    EXPECT_EQ(rig.pipes.editor_status.load()->reason, "psone_editor_not_found") << "recorded like any read";

    // The verdict that the editor is unreadable belongs to the running process. Ending it and
    // launching again must clear the verdict, or a restarted editor would stay on keystrokes for
    // good.
    const auto pid = rig.scene.windows.window_pid(w);
    (void)rig.scene.desk.os().processes().terminate(pid, 0);
    w = rig.scene.launch_psone({.report = u"FINDINGS: CANARY-88.", .prior_report = u"", .expose_editor = false, .caret_value = false});
    (void)rig.pipes.read_editor(powerscribe(w, "nuance.psone.exe"), "forward");
    EXPECT_GT(rig.uia_calls(w), 0) << "a new process is read again";
    EXPECT_FALSE(rig.scene.leaked("CANARY-88"));
}

TEST(EditorAccess, ReadModeKeysAndTheReverseMode) {
    Rig rig;
    const auto w = rig.scene.launch_ps360();
    const SourceWindow target = powerscribe(w, "nuance.powerscribe360.exe");
    // The argument true yields keys while the plain call yields shadow, with no setting changed in
    // between.
    EXPECT_EQ(rig.pipes.read_mode(true), "keys");
    EXPECT_EQ(rig.pipes.read_mode(), "shadow");
    EXPECT_EQ(rig.pipes.reverse_mode(target), "sections") << "auto on PowerScribe 360";
    EXPECT_EQ(rig.pipes.reverse_mode(target, QString("impression")), "impression");
    // Placing by sections needs to read the editor, so with reads off the automatic mode becomes
    // replace, and a direct call to place_by_sections() is refused with the setting named in the
    // reason.
    rig.scene.set("Dictation", "ReadMode", "keys");
    EXPECT_EQ(rig.pipes.reverse_mode(target), "replace");
    const auto placed = rig.pipes.place_by_sections(target, "IMPRESSION: New.", "impression");
    EXPECT_EQ(placed.kind, Placement::Kind::refused);
    EXPECT_EQ(placed.reason, "the editor read is off ([Dictation] ReadMode=keys)");
    // Same window as before but with another kind and process name. The automatic choice goes by
    // these and not by what the window really is.
    const SourceWindow notes{w, KIND_FOREGROUND, "notes.exe"};
    rig.scene.set("Dictation", "ReadMode", "shadow");
    EXPECT_EQ(rig.pipes.reverse_mode(notes), "replace") << "auto elsewhere";
}

// --- section placement ---

class SectionPlacement : public ::testing::Test {
protected:
    // The report separates its lines with \r while the polished text uses \n, so matching the
    // sections must not depend on line ends. The privacy formats are switched on here because a
    // later check looks for them on the clipboard.
    void SetUp() override {
        w = rig.scene.launch_ps360({.report = u"EXAM: CT head\rHISTORY: Fall from ladder.\rFINDINGS: CANARY-old.\rIMPRESSION: Old.\r"});
        rig.scene.clipboard.set_privacy_formats(true);
        target = powerscribe(w, "nuance.powerscribe360.exe");
    }
    Rig rig;
    WindowId w = 0;
    SourceWindow target;
    const QString polished = "EXAM: CT head without contrast\nHISTORY: Fall.\nFINDINGS: New findings.\nIMPRESSION: New.";
};

TEST_F(SectionPlacement, SelectsThePlansRangeAndPutsTextAndRichTextOnTheClipboard) {
    auto scope = rig.pipes.begin_transfer();
    const Placement placed = rig.pipes.place_by_sections(target, polished, "sections");
    ASSERT_EQ(placed.kind, Placement::Kind::ok) << placed.reason.toStdString();
    EXPECT_TRUE(placed.plan.expected.isEmpty()) << "the editor's text is dropped";
    auto* app = rig.scene.app<FakePs360>(w);
    const std::u16string text = app->editor()->text();
    // The selection starts at the FINDINGS header and runs to the end of the text, so EXAM and
    // HISTORY stay outside it, although the polished text has new wording for both.
    EXPECT_EQ(app->editor()->selection(), (std::pair<std::size_t, std::size_t>(text.find(u"FINDINGS:"), text.size())));

    auto& clip = rig.scene.desk.clipboard();
    // The log line's 43 characters are this text: 23 for the findings line, 16 for the impression
    // line and 2 for each of the two \r\n pairs. The last pair matches the line end that closes
    // the selected range.
    EXPECT_EQ(clip.text(), u"FINDINGS: New findings.\r\nIMPRESSION: New.\r\n");
    const auto rich = clip.registered_id(u"Rich Text Format");
    ASSERT_TRUE(rich);
    const auto rtf = clip.data(*rich);
    ASSERT_TRUE(rtf);
    const std::string rtf_text(rtf->begin(), rtf->end());
    EXPECT_NE(rtf_text.find("Arial"), std::string::npos) << "the selection's font";
    // RTF gives font sizes in half-points, hence 24 for 12.
    EXPECT_NE(rtf_text.find("\\fs24"), std::string::npos) << "12 points";
    for (const char16_t* name : {u"CanIncludeInClipboardHistory", u"CanUploadToCloudClipboard",
                                 u"ExcludeClipboardContentFromMonitorProcessing"}) {
        const auto id = clip.registered_id(name);
        ASSERT_TRUE(id);
        EXPECT_TRUE(clip.data(*id)) << "opt-out format";
    }
    EXPECT_TRUE(rig.scene.logs.messages("tessal").contains(
        "reverse(sections): FINDINGS to the end selected, 43 chars on the clipboard as text and RTF (rtf impression)"))
        << rig.scene.logs.text().toStdString();
    EXPECT_FALSE(rig.scene.leaked("CANARY-old"));
}

TEST_F(SectionPlacement, ARefusedRichWriteFallsBackWithADirtyClipboard) {
    // Only the rich format is refused, so the write fails partway. That is why the result reports
    // a dirty clipboard: a caller that falls back cannot assume the earlier content is still
    // there.
    rig.scene.desk.clipboard().refuse_set_data(1, rig.scene.desk.os().clipboard()->register_format(u"Rich Text Format"));
    const Placement placed = rig.pipes.place_by_sections(target, polished, "sections");
    EXPECT_EQ(placed.kind, Placement::Kind::fallback);
    EXPECT_EQ(placed.reason, "the rich text did not reach the clipboard");
    EXPECT_TRUE(placed.clipboard_dirty);
}

TEST_F(SectionPlacement, AMissingSectionFailsByModeWithThePlannersReason) {
    // The same unusable text ends differently by mode. For sections the caller may fall back to
    // another way of placing; for impression the transfer is refused. The clipboard stays clean in
    // the fallback, as the plan fails before anything is written.
    const Placement sections = rig.pipes.place_by_sections(target, "no headers at all in this text", "sections");
    EXPECT_EQ(sections.kind, Placement::Kind::fallback);
    EXPECT_FALSE(sections.reason.isEmpty());
    EXPECT_FALSE(sections.clipboard_dirty);
    const Placement impression = rig.pipes.place_by_sections(target, "no headers at all in this text", "impression");
    EXPECT_EQ(impression.kind, Placement::Kind::refused);
}

// --- the dashboard line beside a running transfer ---

TEST(EditorAccess, TheDashboardLineReadsWhileReadsAreRecorded) {
    Rig rig;
    const auto w = rig.scene.launch_ps360({.report = u"FINDINGS: Normal.\rIMPRESSION: Normal."});
    std::atomic<bool> stop{false};
    std::atomic<int> lines{0};
    std::thread gui([&] {
        // Reads the status text without a lock shared with the reading thread, so a record
        // replaced in the middle of a read would show here.
        while (!stop) {
            if (!rig.pipes.editor_status_text().isEmpty()) {
                ++lines;
            }
        }
    });
    for (int i = 0; i < 50; ++i) {
        (void)rig.pipes.read_editor(powerscribe(w, "nuance.powerscribe360.exe"), "forward");
    }
    // The 50 reads may finish before the other thread has run at all. Waiting for one line it has
    // seen makes sure the two sides met; the recorded status remains, so the wait ends once that
    // thread gets the processor.
    while (lines.load() == 0) {
        std::this_thread::yield();
    }
    stop = true;
    gui.join();
    const auto status = rig.pipes.editor_status.load();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->readable);
    // 17 characters for the findings line, 1 for \r and 19 for the impression line.
    EXPECT_EQ(status->chars, 37);
}

// --- the send's UI Automation helpers ---

TEST(EditorAccess, PutEditorTextCleansLineEndsAndPlaceholders) {
    Rig rig;
    // The literal is split after \x0b because a hex escape takes in as many hex digits as follow,
    // and the b would become part of it. The vertical tab and \n each turn into \r\n, and the
    // object placeholder U+FFFC is dropped.
    EXPECT_TRUE(rig.pipes.put_editor_text(QStringLiteral("FINDINGS: a\x0b" "b") + QChar(0xFFFC) + "\nc"));
    EXPECT_EQ(rig.scene.desk.clipboard_text(), u"FINDINGS: a\r\nb\r\nc");
    // Takes the clipboard lease under the name of the reverse transfer, so the next write comes
    // from someone who does not hold it.
    rig.scene.clipboard.acquire("tessal.reverse");
    EXPECT_FALSE(rig.pipes.put_editor_text("FINDINGS: x")) << "refused under another owner's lease";
}

TEST(EditorAccess, ShadowComparisonMatchesCountsOnlyOrStandsDownAfterAStudySwitch) {
    Rig rig;
    const std::u16string report = u"FINDINGS: CANARY-31 Normal.\rIMPRESSION: Normal.";
    const auto w = rig.scene.launch_ps360({.report = report});
    rig.scene.open_study("ACC1");
    const SourceWindow source = powerscribe(w, "nuance.powerscribe360.exe");
    // The same report as in the editor but with \r\n in place of \r. The comparison has to treat
    // the two as equal.
    ASSERT_TRUE(rig.scene.desk.clipboard().copy_text(w, u"FINDINGS: CANARY-31 Normal.\r\nIMPRESSION: Normal."));

    const double trigger = rig.pipes.now_s();
    // Remembers which study was open when the text was copied. The second comparison reuses this
    // value after the study has changed.
    const auto at_copy = rig.pipes.study_now();
    rig.pipes.shadow_compare(source, at_copy, "forward", trigger);
    EXPECT_GE(rig.pipes.now_s() - trigger, SHADOW_SITE_WAIT_S) << "no earlier than a second after the trigger";
    const auto status = rig.pipes.editor_status.load();
    ASSERT_TRUE(status);
    // The match is optional, so this tells a completed comparison that agreed from one that was
    // not made.
    EXPECT_EQ(status->shadow_match, std::optional<bool>(true));
    const QStringList lines = rig.scene.logs.messages("tessal");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith("forward: shadow"); }))
        << rig.scene.logs.text().toStdString();

    rig.scene.switch_study("ACC2");
    // Taken after the first comparison, which read the text itself. An equal count afterwards
    // shows that the second stood down before reading, so it did not compare the copied text with
    // a different patient's report.
    const int reads = trace_count(rig.scene.desk.trace_events(), {"program", TraceKind::uia, "text", w});
    rig.pipes.shadow_compare(source, at_copy, "forward", rig.pipes.now_s());
    EXPECT_TRUE(rig.scene.logs.messages("tessal").contains("forward: shadow read skipped, another report is open"));
    EXPECT_EQ(trace_count(rig.scene.desk.trace_events(), {"program", TraceKind::uia, "text", w}), reads);
    EXPECT_FALSE(rig.scene.leaked("CANARY-31"));
}
