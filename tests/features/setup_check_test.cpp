/*
 * Runs the setup check against a simulated desktop and compares the text of the lines it yields. A
 * test arranges windows, processes, registry values, keyboard state or settings in a scene, builds
 * an Env over that scene, then calls run or a single check_* function on it. The returned Items
 * are flattened to text, so level mark, title, detail, fix and order are mostly compared in one
 * go. Scene and Env share state: a change made to the scene after the Env is built shows in the
 * next check, which is why several tests reuse one Env and undo their changes between cases.
 */
#include "features/tessal/setup_check.h"

#include "core/job_runner.h"
#include "features/tessal/pipelines.h"
#include "platform/registry.h"
#include "platform/sim/input.h"
#include "platform/sim/message_loop.h"
#include "platform/sim/processes.h"
#include "platform/sim/windows.h"
#include "platform/windows.h"
#include "powerscribe/stateserver.h"
#include "support/transfer_scene.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

using namespace std::chrono_literals;
using namespace tessal::features;
using namespace tessal::features::setup_check;
using tessal::core::Binding;
using tessal::platform::WindowId;
using tessal::platform::sim::TraceKind;
using tessal::test::TransferScene;

namespace {

// Keeps the fields consistent: a failed binding has an empty active_mode and a reason, a working
// one has a mode and no reason. The enabled flag is independent of ok, so ok true with enabled
// false describes a key that registered and is now paused.
Binding bound(const char* id, const char* spec, bool ok = true, bool enabled = true, const char* mode = "rhk") {
    Binding b;
    b.id = QString::fromLatin1(id);
    b.spec = QString::fromLatin1(spec);
    b.ok = ok;
    b.enabled = enabled;
    b.active_mode = ok ? QString::fromLatin1(mode) : QString();
    b.reason = ok ? QString() : QStringLiteral("chord held by another program");
    return b;
}

// Neither chord uses Backtick, so a test taking these defaults gets no keyboard layout line,
// whatever scan code the scene holds.
std::vector<Binding> working_keys() {
    return {bound("tessal.forward", "Ctrl+F9"), bound("tessal.reverse", "Ctrl+F10")};
}

QStringList lines(const std::vector<Item>& items) {
    QStringList out;
    for (const auto& item : items) {
        out << item.line();
    }
    return out;
}

std::string joined(const std::vector<Item>& items) {
    return lines(items).join(u'\n').toStdString();
}

// The tray application's check over a scene.
struct SetupRig {
    // TessalPipelines is built from parts of the scene, so the scene has to be complete by the
    // time this initializer runs.
    SetupRig()
        : pipes(*scene.config, scene.notifier, nullptr, scene.watcher.get(), scene.clipboard,
                PipelineServices{scene.windows, scene.input, scene.uia, scene.browsers, scene.editors,
                                 scene.study_key}) {}

    // Passes the rig's own scene and pipelines by reference or pointer, so the Env must not
    // outlive the rig. With in_app false the Env acts as the console; with true, as the tray.
    // Tests that need a running feed assign env.server afterwards.
    Env env(std::vector<Binding> bindings = working_keys(), bool in_app = true) {
        return default_env(*scene.config, scene.windows, scene.input, scene.uia, scene.editors, &scene.clipboard,
                           EnvOptions{&pipes, std::move(bindings), nullptr, in_app});
    }
    // Hands the window back so that launching it, bringing it to the front and keeping its id fit
    // in one expression.
    WindowId in_front(WindowId window) {
        scene.desk.set_foreground(window);
        return window;
    }
    tessal::platform::ProcessId pid_of(WindowId window) { return scene.windows.window_pid(window); }
    void run_process(const char16_t* exe) { scene.desk.processes().add({exe, {}}); }

    // Must stay declared before pipes. Members are constructed in declaration order and destroyed
    // in reverse, so the pipelines get a finished scene and are gone before it is torn down.
    TransferScene scene;
    TessalPipelines pipes;
};

// Matches the whole title exactly and ignores level, detail and fix, so it suits tests where other
// lines may come and go.
bool has_title(const std::vector<Item>& items, const QString& title) {
    return std::any_of(items.begin(), items.end(), [&](const Item& i) { return i.title == title; });
}

}  // namespace

TEST(SetupCheckItems, LineMarksEachLevelAndJoinsDetailAndFix) {
    EXPECT_EQ((Item{OK, "Keys reach Windows"}).line(), "[OK] Keys reach Windows");
    EXPECT_EQ((Item{WARN, "T", "d"}).line(), "[!] T: d");
    // An empty detail drops its colon as well, so the fix follows the title directly.
    EXPECT_EQ((Item{FAIL, "T", "", "f"}).line(), "[X] T -> f");
    EXPECT_EQ((Item{INFO, "T", "d", "f"}).line(), "[i] T: d -> f");
    // A level that is none of the four known ones still prints, under a question mark, instead of
    // losing the line.
    EXPECT_EQ((Item{"odd", "T"}).line(), "[?] T");
}

TEST(SetupCheckItems, SummaryCountsProblemsAndThingsToLookAt) {
    const Item fail{FAIL, "a"};
    const Item warn{WARN, "b"};
    const Item ok{OK, "c"};
    const Item info{INFO, "d"};
    // Failures decide the wording first: one FAIL with two WARN gives \"1 problem(s) to fix, 2 to
    // look at.\", while two WARN alone still count as ready. OK and INFO items never change the
    // text, and an empty list reads the same as a list of good ones.
    const struct {
        std::vector<Item> items;
        const char* summary;
    } cases[] = {
        {{fail, warn, warn, ok}, "1 problem(s) to fix, 2 to look at."},
        {{fail, fail, info}, "2 problem(s) to fix."},
        {{warn, ok, warn, info}, "Ready, with 2 thing(s) to look at."},
        {{ok, info}, "Ready: the send and paste-back keys should work."},
        {{}, "Ready: the send and paste-back keys should work."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(summary(c.items), c.summary);
    }
}

// A dry run on a busy workstation: PowerScribe with a study open, the page,
// clipboard tools, a virtual machine console and a window whose title holds a
// patient's name. Nothing is activated, typed, clicked or put on the clipboard.
TEST(SetupCheckDesktop, APopulatedDesktopIsOnlyInspected) {
    SetupRig rig;
    // This text is the window title that must turn up neither in the report nor in the logs; the
    // assertions at the end search for it.
    const char16_t canary[] = u"DOE^JANE 1962-03-04 canary";
    (void)rig.scene.launch_browser();
    (void)rig.scene.launch_editor({u"notes.exe", {}, {.title = canary}});
    // PowerScribe is launched last and put in front, so it is the window the editor check finds
    // while the browser and the other editor sit behind it.
    const WindowId ps = rig.in_front(rig.scene.launch_ps360());
    rig.scene.open_study("ACC-CANARY-77");
    rig.run_process(u"Ditto.exe");
    rig.run_process(u"AutoHotkey64.exe");
    rig.run_process(u"AutoHotkey.exe");
    rig.run_process(u"vmware.exe");
    rig.scene.desk.input().set_scan_code(VK_OEM_3, US_BACKTICK_SCAN);
    // Drops the events produced by setting up the scene, so the loop below judges what happens
    // from building the Env onwards.
    rig.scene.desk.trace().clear();

    Env env = rig.env({bound("tessal.forward", "Ctrl+Backtick"), bound("tessal.reverse", "Ctrl+Shift+Backtick")});
    const auto items = run(env);

    const QStringList shown = lines(items);
    // The order is part of the contract: keys, keyboard, editor, browser, feed, clipboard tools,
    // virtual machines. The two AutoHotkey processes merge into one name, and the names come out
    // sorted, although Ditto was started first. No layout line appears because the Backtick scan
    // code was set to the US one.
    const QStringList expected{
        "[OK] Send key Ctrl+Backtick: registered",
        "[OK] Paste-back key Ctrl+Shift+Backtick: registered",
        "[OK] Keys reach Windows: no virtual machine or remote desktop holds the keyboard",
        "[OK] Send copies from PowerScribe: nuance.powerscribe360.exe",
        "[OK] PowerScribe 360's report editor was found",
        "[OK] Tessal AI is open: msedge.exe",
        "[OK] Tessal AI's copy button was found",
        "[!] The study feed for Tessal AI is not running: Tessal AI cannot follow the open study -> restart Tessal Hub",
        "[!] Clipboard tools are running: AutoHotkey, Ditto -> they can change the clipboard during a transfer; pause "
        "them if transfers fail",
        "[i] VMware is running: while it holds the keyboard, no Tessal Hub key works and keys go into the virtual "
        "machine -> release it before pressing a Tessal Hub key",
    };
    EXPECT_EQ(shown.join(u'\n').toStdString(), expected.join(u'\n').toStdString());

    // The trace also holds events by other actors on the desktop, which are skipped; what matters
    // is what this program did.
    for (const auto& e : rig.scene.desk.trace_events()) {
        if (e.actor != "program") {
            continue;
        }
        EXPECT_NE(e.kind, TraceKind::foreground) << describe(e);
        EXPECT_NE(e.kind, TraceKind::click) << describe(e);
        EXPECT_NE(e.kind, TraceKind::clipboard_read) << describe(e);
        EXPECT_NE(e.kind, TraceKind::clipboard_write) << describe(e);
        EXPECT_NE(e.kind, TraceKind::clipboard_clear) << describe(e);
        if (e.kind == TraceKind::key) {
            // The keyboard check has to press something to learn whether keys arrive, so key
            // events cannot be banned outright. An event passes when its text contains F24 or
            // starts with a modifier name; rfind with position 0 is a plain starts-with test.
            const bool probe = e.what.find("F24") != std::string::npos || e.what.rfind("Ctrl", 0) == 0 ||
                               e.what.rfind("Alt", 0) == 0 || e.what.rfind("Shift", 0) == 0;
            EXPECT_TRUE(probe) << "only the probe chord is pressed: " << describe(e);
        }
    }
    // The trace shows which keys were pressed, while this shows the effect: no text ended up in
    // the report window.
    EXPECT_EQ(rig.scene.desk.typed_text(ps), u"");
    const std::u16string ps_title = rig.scene.desk.windows().title(ps);
    // Three sources of patient data are searched for in both outputs: the foreign window's title,
    // the PowerScribe title as it stands after the study was opened, and the accession text.
    for (const QString& text : {QString::fromUtf16(canary), QString::fromStdU16String(ps_title), QStringLiteral("ACC-CANARY-77")}) {
        EXPECT_FALSE(shown.join(u'\n').contains(text)) << text.toStdString();
        EXPECT_FALSE(rig.scene.logs.lines().join(u'\n').contains(text)) << text.toStdString();
    }
    EXPECT_FALSE(rig.scene.leaked(QString::fromUtf16(canary)));
}

TEST(SetupCheckModes, TheConsoleHasNoHotkeyOrFeedLinesAndReadsTheLayoutFromTheSettings) {
    SetupRig rig;
    rig.in_front(rig.scene.launch_ps360());
    rig.scene.set("Hotkeys", "Forward", "Ctrl+Backtick");
    // Any scan code other than the expected Backtick one will do here. The layout line then
    // depends solely on whether the send key is seen to use Backtick.
    rig.scene.desk.input().set_scan_code(VK_OEM_3, 86);

    // No bindings are passed, as the console registers none. The layout check therefore falls back
    // to the Forward setting written above, and the missing bindings must not be reported as unset
    // keys.
    Env console = rig.env({}, false);
    const auto items = run(console);
    EXPECT_FALSE(has_title(items, "Send key is not set")) << joined(items);
    EXPECT_FALSE(has_title(items, "The study feed for Tessal AI is not running")) << joined(items);
    EXPECT_TRUE(has_title(items, "Backtick is not left of 1 on this keyboard layout")) << joined(items);

    // The tray reads the registered binding instead: a send key without Backtick, no layout line.
    Env tray = rig.env(working_keys(), true);
    const auto tray_items = run(tray);
    EXPECT_TRUE(has_title(tray_items, "The study feed for Tessal AI is not running")) << joined(tray_items);
    EXPECT_FALSE(has_title(tray_items, "Backtick is not left of 1 on this keyboard layout")) << joined(tray_items);
}

TEST(SetupCheckHotkeys, EachBindingStateGivesItsLine) {
    SetupRig rig;
    // Send and paste-back are required, so a missing or blank spec is a failure; the two spaces in
    // the second case count as blank. The impression and round-trip keys are optional and give no
    // line when absent or empty. Specs are shown in normal form, so ^!r becomes Ctrl+Alt+R. Both
    // hook modes read as \"keyboard hook\", and a paused key is a warning even though its binding
    // is ok.
    const struct {
        std::vector<Binding> bindings;
        QStringList expected;
    } cases[] = {
        {{}, {"[X] Send key is not set -> Settings, Hotkeys", "[X] Paste-back key is not set -> Settings, Hotkeys"}},
        {{bound("tessal.forward", "  "), bound("tessal.reverse", "^!r"), bound("tessal.round_trip", "")},
         {"[X] Send key is not set -> Settings, Hotkeys", "[OK] Paste-back key Ctrl+Alt+R: registered"}},
        {{bound("tessal.forward", "Ctrl+F9", false), bound("tessal.reverse", "Ctrl+F10", true, false),
          bound("tessal.reverse_impression", "Ctrl+F11", true, true, "hook"),
          bound("tessal.round_trip", "Ctrl+F12", true, true, "passthrough-hook")},
         {"[X] Send key Ctrl+F9 is not working: chord held by another program -> another program may own this key: "
          "choose another in Settings, Hotkeys",
          "[!] Paste-back key Ctrl+F10 is paused -> resume the hotkeys from the tray menu",
          "[OK] Impression key Ctrl+F11: keyboard hook", "[OK] Round-trip key Ctrl+F12: keyboard hook"}},
    };
    for (const auto& c : cases) {
        Env env = rig.env(c.bindings);
        EXPECT_EQ(lines(check_hotkeys(env)).join(u'\n').toStdString(), c.expected.join(u'\n').toStdString());
    }
}

TEST(SetupCheckKeyboard, ProbeAnswersGiveTheirLines) {
    SetupRig rig;
    rig.in_front(rig.scene.launch_ps360());
    Env env = rig.env();
    EXPECT_EQ(check_keyboard(env).at(0).title, "Keys reach Windows");
    rig.scene.desk.message_loop().set_keyboard_grabbed(true);
    EXPECT_EQ(check_keyboard(env).at(0).level, FAIL);
    // The grab is released first so that the next answer comes from the refused input alone.
    rig.scene.desk.message_loop().set_keyboard_grabbed(false);
    // A probe that could not be made proves nothing about the keyboard, so the result is an INFO
    // line and not the FAIL given for a grabbed keyboard.
    rig.scene.desk.refuse_send_input(1);
    EXPECT_EQ(check_keyboard(env).at(0).line(), "[i] Keyboard check skipped: the probe key could not be registered");
}

TEST(SetupCheckLayout, TheBacktickScanCodeDecidesTheLine) {
    SetupRig rig;
    // Scan code 0 means the layout has no Backtick key and gives a warning, 86 is a key in another
    // place and gives an INFO line, and 41 is the expected place and gives none. The chord is
    // recognised as ^` and in any letter case. The last case pairs scan code 0 with Ctrl+F9:
    // without Backtick in the chord the layout does not matter.
    const struct {
        const char* forward;
        std::uint16_t scan;
        const char* expected;  // blank: no line
    } cases[] = {
        {"Ctrl+Backtick", 0,
         "[!] Backtick has no key on this keyboard layout: the send and paste-back keys cannot be typed -> choose "
         "other keys in Settings, Hotkeys"},
        {"^`", 86,
         "[i] Backtick is not left of 1 on this keyboard layout: the send key is on a different physical key -> "
         "choose other keys if that is awkward"},
        {"ctrl+BACKTICK", 41, ""},
        {"Ctrl+F9", 0, ""},
    };
    for (const auto& c : cases) {
        rig.scene.desk.input().set_scan_code(VK_OEM_3, c.scan);
        Env env = rig.env({bound("tessal.forward", c.forward), bound("tessal.reverse", "Ctrl+F10")});
        EXPECT_EQ(lines(check_layout(env)).join(u'\n').toStdString(), c.expected) << c.forward;
    }
}

TEST(SetupCheckRun, AThrowingCheckBecomesOneLineAndTheNextStillRuns) {
    SetupRig rig;
    rig.in_front(rig.scene.launch_ps360());
    // The send key must use Backtick here, otherwise the layout check would have no reason to call
    // the function replaced below.
    Env env = rig.env({bound("tessal.forward", "Ctrl+Backtick"), bound("tessal.reverse", "Ctrl+F10")});
    env.backtick_scan = []() -> std::uint16_t { throw std::out_of_range("layout table"); };
    const auto items = run(env);
    const QStringList shown = lines(items);
    // The line carries the exception's type and leaves out its message, \"layout table\", so text
    // from inside an exception does not reach the report.
    const auto at = shown.indexOf("[i] The layout check could not run: std::out_of_range");
    ASSERT_GE(at, 0) << joined(items);
    // The line right after the failed check is the first one of the editor check, which shows that
    // run went on. QList's value returns an empty string past the end, so a report cut short fails
    // the comparison without an out-of-range access.
    EXPECT_EQ(shown.value(at + 1), "[OK] Send copies from PowerScribe: nuance.powerscribe360.exe");
}

TEST(SetupCheckEditor, TheEditorCases) {
    SetupRig rig;
    // The blocks below share this one Env and rig. Each block brings its own window to the front,
    // and settings it changes are put back, since a leftover one would alter the next block's
    // lines.
    Env env = rig.env();
    {  // This program's own window in front: only its warning, and the rest still runs.
        // The window is recognised as this program's own by its process id, which is set to the
        // desktop's self_pid.
        const WindowId own = rig.scene.desk.add_window({.title = u"Tessal Hub", .pid = rig.scene.desk.self_pid()});
        rig.in_front(own);
        EXPECT_EQ(joined(check_editor(env)),
                  "[!] Tessal Hub was in front during the countdown: the editor could not be checked -> run the check "
                  "again and click into your report");
        EXPECT_TRUE(has_title(run(env), "Nothing else is using the clipboard"));
    }
    {  // No editor at all.
        // Restricting the source to PowerScribe keeps the calculator in front from being accepted
        // as the window to copy from.
        rig.scene.set("Dictation", "Source", "powerscribe");
        rig.in_front(rig.scene.desk.add_window({.title = u"Calculator"}));
        const auto items = check_editor(env);
        ASSERT_EQ(items.size(), 1u) << joined(items);
        EXPECT_EQ(items[0].title, "No report editor found");
        EXPECT_EQ(items[0].fix, "open your dictation system, click into the report, and check again");
        rig.scene.set("Dictation", "Source", "auto");
    }
    {  // An elevated editor while this program's own elevation cannot be read.
        const WindowId notes = rig.in_front(rig.scene.launch_editor({u"notes.exe", {}, {.title = u"Report"}}));
        rig.scene.desk.processes().set_elevated(rig.pid_of(notes), true);
        // An unreadable elevation counts as not elevated: the editor is known to be elevated, so
        // the failure is reported instead of being dropped for lack of an answer.
        rig.scene.desk.processes().set_elevated(rig.scene.desk.self_pid(), std::nullopt);
        const auto items = check_editor(env);
        EXPECT_EQ(joined(items),
                  "[OK] Send copies from the window in front: notes.exe\n"
                  "[X] The editor runs as administrator: Windows blocks keys from Tessal Hub into it -> start the "
                  "editor normally (or Tessal Hub as administrator too)\n"
                  "[OK] The keyboard focus is in a text field");
        // Both elevated: no failure.
        rig.scene.desk.processes().set_elevated(rig.scene.desk.self_pid(), true);
        EXPECT_FALSE(has_title(check_editor(env), "The editor runs as administrator"));
        rig.scene.desk.processes().set_elevated(rig.scene.desk.self_pid(), false);
    }
    {  // Copying from the window in front switched off: the check says what the send would do.
        // This launches a fresh editor, because the one from the previous block was marked as
        // elevated and would add its own failure line.
        rig.in_front(rig.scene.launch_editor({u"notes.exe", {}, {.title = u"Report"}}));
        rig.scene.set("Tessal", "SourceFallbackForeground", "off");
        const auto items = check_editor(env);
        EXPECT_EQ(joined(items),
                  "[X] No report editor found: PowerScribe, else foreground window (copying from the window in front "
                  "is off) -> open your dictation system, click into the report, and check again");
        // The same Env gives the opposite answer once the setting is back on, so the check reads
        // the setting when it runs and keeps no copy from when the Env was built.
        rig.scene.set("Tessal", "SourceFallbackForeground", "on");
        EXPECT_TRUE(has_title(check_editor(env), "Send copies from the window in front"));
    }
    {  // PowerScribe behind a remote viewer: the session line and no editor lookup inside it.
        // The viewer is named as the source, yet no line about focus or a report editor follows,
        // because nothing inside the session can be inspected from here.
        rig.in_front(rig.scene.launch_remote_viewer());
        EXPECT_EQ(joined(check_editor(env)),
                  "[OK] Send copies from PowerScribe: mstsc.exe (Remote Desktop)\n"
                  "[i] The editor runs in a Remote Desktop session: Tessal Hub cannot see inside it, so it sends the "
                  "keys as typed and waits for the session's clipboard -> clipboard redirection must be on both ways; "
                  "keys pressed while the session holds the keyboard never reach Tessal Hub");
    }
}

TEST(SetupCheckEditor, PowerScribeOneFocusCases) {
    // The cases differ in where the focus is, whether the toolbar can be found and whether another
    // window lies on top. Focus in the report needs no click; without it the check needs the
    // toolbar as an anchor and then an uncovered point to click.
    const struct {
        const char* name;
        tessal::platform::sim::PsOneOptions options;
        bool focused;
        bool covered;
        const char* expected;
    } cases[] = {
        {"focused", {}, true, false, "[OK] The PowerScribe One report has the keyboard focus: no click needed"},
        {"safe points", {}, false, false, "[OK] The PowerScribe One report can take the focus: "},
        {"no anchor", {.bold_on_screen = false}, false, false,
         "[X] PowerScribe One's report editor is not on screen: its formatting toolbar was not found -> open the "
         "report editor"},
        {"no point", {}, false, true,
         "[X] No safe place to click in the PowerScribe One report: another window may cover it -> move windows off "
         "PowerScribe, click into the report"},
    };
    for (const auto& c : cases) {
        // A new rig per case keeps the caret focus or the covering window of one case out of the
        // next.
        SetupRig rig;
        const WindowId psone = rig.in_front(rig.scene.launch_psone(c.options));
        if (c.focused) {
            rig.scene.app<tessal::platform::sim::FakePsOne>(psone)->focus_caret();
        }
        // The covering window is topmost and 1600 by 1000 from the origin, which leaves no
        // clickable point. It is not made the foreground window, so PowerScribe One is still the
        // source in the first line.
        if (c.covered) {
            (void)rig.scene.desk.add_window({.title = u"Sticky notes",
                                             .rect = {0, 0, 1600, 1000},
                                             .ex_style = tessal::platform::kWsExTopmost});
        }
        Env env = rig.env();
        const auto items = check_editor(env);
        ASSERT_EQ(items.size(), 2u) << c.name << "\n" << joined(items);
        EXPECT_EQ(items[0].line(), "[OK] Send copies from PowerScribe: nuance.psone.exe") << c.name;
        // A prefix is compared because the \"safe points\" line goes on with details that this
        // test leaves open.
        EXPECT_TRUE(items[1].line().startsWith(c.expected)) << c.name << "\n" << joined(items);
    }
}

TEST(SetupCheckEditor, ANonEditorPowerScribeScreenIsOneFailure) {
    SetupRig rig;
    const WindowId ps = rig.in_front(rig.scene.launch_ps360());
    // The process is unchanged, so PowerScribe is still found as the source; the title alone tells
    // the check that the screen is not a report. Two lines in total means the editor lookup and
    // its further complaints are skipped.
    rig.scene.desk.windows().set_title(ps, u"PowerScribe 360 | Reporting - Worklist");
    Env env = rig.env();
    const auto items = check_editor(env);
    ASSERT_EQ(items.size(), 2u) << joined(items);
    EXPECT_EQ(items[1].line(), "[X] PowerScribe shows a worklist or dialog -> open the report editor");
}

TEST(SetupCheckTessal, TheBrowserSaysWhereASendWouldOpenTheReport) {
    QTemporaryDir dir;
    SetupRig rig;
    Env env = rig.env();
    // Reruns the check on each call, so the expectations below see the registry as it is at that
    // moment.
    const auto line = [&] { return joined(check_tessal(env)); };
    EXPECT_EQ(line(), "[!] Tessal AI is not open: a send will open it in your default browser -> open Tessal AI and "
                      "sign in");
    // The registered path has to name a real file in this temporary directory, as the registry
    // entry alone would point to nothing on disk.
    const QString edge = dir.filePath(QStringLiteral("msedge.exe"));
    QFile f(edge);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    rig.scene.desk.set_registry_value(tessal::platform::RegistryHive::local_machine,
                                      u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe", u"",
                                      tessal::platform::RegistryValue::string(edge.toStdU16String()));
    EXPECT_EQ(line(), "[!] Tessal AI is not open: a send will open it in Edge -> open Tessal AI and sign in");

    env.pipelines = nullptr;
    EXPECT_TRUE(check_tessal(env).empty()) << "nothing without pipelines";
}

TEST(SetupCheckTessal, AnotherSiteAMinimizedPageAndAHiddenCopyButton) {
    {
        // The window has the right title but its address is on another host, so a title match is
        // not enough to be accepted. The log line gives a count and leaves out the address.
        SetupRig rig;
        (void)rig.scene.launch_browser({.url = u"https://tessal-ai.example.net/"});
        Env env = rig.env();
        EXPECT_EQ(joined(check_tessal(env)),
                  "[X] A window is titled Tessal AI but is not tessal.ai -> close it and open Tessal AI from tessal.ai");
        EXPECT_TRUE(rig.scene.logs.lines().join(u'\n').contains("setup check: 1 window(s) titled Tessal AI, none on tessal.ai"));
    }
    {
        SetupRig rig;
        // Both conditions are harmless and stack up: the page still counts as open, and the
        // minimized state and the absent button add one INFO line each, since a transfer can cope
        // with either.
        const WindowId page = rig.scene.launch_browser({.copy_button = false});
        rig.scene.desk.windows().set_minimized(page, true);
        Env env = rig.env();
        EXPECT_EQ(joined(check_tessal(env)),
                  "[OK] Tessal AI is open: msedge.exe\n"
                  "[i] Tessal AI is minimized: it is restored on each transfer\n"
                  "[i] Tessal AI's copy button is not visible now: normal before a report is polished; paste-back "
                  "then uses Ctrl+Alt+Backtick");
    }
}

TEST(SetupCheckFeed, TheFeedsStateGivesItsLine) {
    SetupRig rig;
    Env env = rig.env();
    const QString not_running = "[!] The study feed for Tessal AI is not running";
    EXPECT_TRUE(joined(check_feed(env)).starts_with(not_running.toStdString()));

    tessal::ps::StateServer::Options options;
    // Port 0 asks the system for any free port, so the test cannot collide with a feed already
    // running; bound_port later tells which one was given.
    options.port = 0;
    tessal::ps::StateServer server(rig.scene.desk.os(), [] { return tessal::ps::FeedPayload{}; }, {}, options);
    server.start();
    ASSERT_TRUE(server.wait_ready(5s));
    env.server = &server;
    EXPECT_EQ(joined(check_feed(env)),
              "[!] Tessal AI is not reading the study feed: tabs will not follow the open study and the round trip "
              "cannot work -> in Edge, allow tessal.ai to reach apps on this device (site permissions, local network "
              "access), then reload Tessal AI");
    // One request from the page counts as polling for a limited time. After 14 s it still does,
    // after 16 s in total the line is a warning again, so the limit lies between the two.
    server.note_site_request();
    rig.scene.desk.advance(14s);
    EXPECT_EQ(joined(check_feed(env)), "[OK] Tessal AI is reading the study feed: polling");
    rig.scene.desk.advance(2s);
    EXPECT_EQ(check_feed(env).at(0).level, WARN);
    // An open listener counts as connected without any recent request: the last one is already too
    // old at this point. It is removed below so that the later cases start without it.
    const auto stream = server.add_listener();
    ASSERT_TRUE(stream);
    EXPECT_EQ(joined(check_feed(env)), "[OK] Tessal AI is reading the study feed: 1 page(s) connected");
    server.remove_listener(stream);

    // A second feed on a taken port has its bind error set.
    options.port = *server.bound_port();
    // Reuses the first server's port while that server still holds it, so binding fails.
    // wait_ready returns true all the same: it reports that startup has ended, not that it
    // succeeded, and error has to be read for the outcome.
    tessal::ps::StateServer second(rig.scene.desk.os(), [] { return tessal::ps::FeedPayload{}; }, {}, options);
    second.start();
    ASSERT_TRUE(second.wait_ready(5s));
    ASSERT_FALSE(second.error().empty());
    env.server = &second;
    EXPECT_TRUE(joined(check_feed(env)).starts_with(not_running.toStdString()));
    second.stop();

    // A feed whose listener ended keeps its port but answers nobody.
    env.server = &server;
    // Stopping leaves bound_port set, which lets the check tell a feed that ended from one that
    // never got a port, and name the address in the line.
    server.stop();
    EXPECT_EQ(joined(check_feed(env)),
              QStringLiteral("[!] The study feed for Tessal AI has stopped: 127.0.0.1:%1 does not answer; Tessal AI "
                             "cannot follow the open study -> restart Tessal Hub")
                  .arg(*server.bound_port())
                  .toStdString());

    // The server pointer is still set here, so the empty result comes from in_app alone.
    env.in_app = false;
    EXPECT_TRUE(check_feed(env).empty());
}

TEST(SetupCheckClipboard, ToolsAreNamedOnceAndSorted) {
    SetupRig rig;
    Env env = rig.env();
    EXPECT_EQ(joined(check_clipboard(env)), "[OK] Nothing else is using the clipboard");
    EXPECT_TRUE(check_vm_consoles(env).empty());
    // Replaces the process list with names in mixed case and several variants. autohotkeyu64.exe
    // and AutoHotkey32.exe both map to AutoHotkey and are named once, notepad.exe matches nothing,
    // and the two virtual machine programs are left to check_vm_consoles, which sorts its names
    // the same way.
    env.process_names = [] {
        return std::set<QString>{"autohotkeyu64.exe", "AutoHotkey32.exe", "ditto.exe", "CopyQ.exe", "notepad.exe",
                                 "VirtualBoxVM.exe", "vmconnect.exe"};
    };
    const auto items = check_clipboard(env);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].detail, "AutoHotkey, CopyQ, Ditto");
    EXPECT_EQ(check_vm_consoles(env).at(0).title, "Hyper-V, VirtualBox is running");
}

TEST(SetupCheckClipboard, AStuckReaderIsReported) {
    // A stuck reader is a real thread blocked on a delayed rendering: real time.
    tessal::test::LogCapture logs;
    // The parts below are built by hand in dependency order, since each takes references to
    // earlier ones. Being locals, they are destroyed in reverse, so the clipboard goes before the
    // windows and the desktop it uses.
    tessal::platform::sim::Desktop desk({.virtual_time = false});
    QTemporaryDir dir;
    tessal::core::Config cfg(dir.filePath("TessalHub.ini"), desk.os().data_protection());
    tessal::core::Input input(desk.os());
    tessal::core::Windows windows(desk.os(), input);
    tessal::core::Uia uia(desk.os(), windows);
    tessal::ps::EditorTargets editors(windows);
    tessal::core::Clipboard clipboard(desk.os(), &windows);
    Env env = default_env(cfg, windows, input, uia, editors, &clipboard);
    // The copied text is announced but its rendering stalls, so the 0.04 s budget runs out while
    // the reader is still waiting. The read returns to the caller and leaves the reader behind,
    // which is the state reader_stuck reports.
    ASSERT_TRUE(desk.clipboard().copy_stalled_text(0x77, u"PATIENT-CANARY"));
    (void)clipboard.read_with_budget(0.04);
    ASSERT_TRUE(clipboard.reader_stuck());
    EXPECT_EQ(joined(check_clipboard(env)),
              "[!] A clipboard read is still waiting: the next transfer may say the clipboard is busy -> wait a few "
              "seconds");
    // Once the rendering can finish, a read with a full second gives the old reader time to end,
    // and the warning must go away without rebuilding the clipboard or the Env.
    desk.clipboard().unstall();
    (void)clipboard.read_with_budget(1.0);
    EXPECT_FALSE(clipboard.reader_stuck());
    EXPECT_EQ(joined(check_clipboard(env)), "[OK] Nothing else is using the clipboard");
}
