#include "dictation_rig.h"

#include "features/tessal/clipboard_janitor.h"
#include "platform/sim/sim_clipboard.h"
#include "support/sim_janitor_timer.h"

#include "platform/sim/fake_editor_app.h"
#include "platform/sim/fake_epic.h"
#include "platform/sim/input.h"
#include "platform/sim/fake_pacs.h"
#include "platform/sim/processes.h"
#include "platform/sim/windows.h"
#include "support/sim_keyboard.h"
#include "support/trace_match.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

using namespace tessal;
using features::Route;
using platform::WindowId;
using platform::sim::AppSpec;
using platform::sim::EpicOptions;
using platform::sim::FakeApp;
using platform::sim::FakeEpic;
using platform::sim::WindowSpec;

namespace {

const QStringList kPdfKeys{QStringLiteral("Ctrl+K"), QStringLiteral("PgDn"), QStringLiteral("Alt+O")};

class EpicKeys : public ::testing::Test {
protected:
    EpicKeys() { editor = test::launch_editor_in_front(rig.desk); }

    bool exists(WindowId w) { return rig.desk.os().windows().exists(w); }

    test::DictationRig rig;
    WindowId editor = 0;
};

}  // namespace

TEST_F(EpicKeys, F1ClosesOnlyEpicsOwnScanWindow) {
    // Older and newer windows holding "Scan" that are not Epic's: a study
    // viewer of another program and a window of this program.
    const WindowId viewer =
        rig.desk.launch(FakeApp(AppSpec{u"viewer.exe", {}, WindowSpec{.title = u"CT Scan Abdomen - Viewer"}}));
    const WindowId hyperspace = rig.desk.launch(FakeEpic(EpicOptions{.title = u"Hyperspace Scan Queue"}));
    const WindowId epic_scan = rig.desk.app<FakeEpic>(hyperspace)->scan_window();
    const WindowId own = rig.desk.add_window({.title = u"Tessal Hub - Scan log", .pid = rig.desk.self_pid()});
    const WindowId second_scan = rig.desk.add_window(
        {.title = u"Scan Documents 2", .pid = rig.desk.os().windows().process_id(hyperspace)});
    // In z-order: the viewer, this program's window, Epic's first and second scan windows.
    rig.desk.windows().bring_to_top(second_scan);
    rig.desk.windows().bring_to_top(epic_scan);
    rig.desk.windows().bring_to_top(own);
    rig.desk.set_foreground(viewer);

    EXPECT_EQ(rig.actions().epic_open_pdf(), (Route{QStringLiteral("F1"), QStringLiteral("epic"), {}, kPdfKeys}));
    EXPECT_FALSE(exists(epic_scan));
    EXPECT_TRUE(exists(second_scan)) << "only the first one";
    EXPECT_TRUE(exists(viewer));
    EXPECT_TRUE(exists(own));
    EXPECT_TRUE(exists(hyperspace)) << "its caption holds Scan too, yet it is never closed";
    EXPECT_EQ(rig.desk.typed_text(hyperspace), u"{Ctrl+K}{PageDown}{Alt+O}");
    EXPECT_EQ(rig.desk.typed_text(viewer), u"");
    EXPECT_TRUE(rig.logs.messages(QStringLiteral("dictation")).contains(QStringLiteral("F1: closed a Scan window of hyperdrive.exe")));
    EXPECT_FALSE(rig.logs.contains(QStringLiteral("Scan Documents")));
}

TEST_F(EpicKeys, F1ScanTitleIsCaseSensitive) {
    const WindowId hyperspace = rig.desk.launch(FakeEpic(EpicOptions{.scan_title = u"scanner queue"}));
    const WindowId lower = rig.desk.app<FakeEpic>(hyperspace)->scan_window();
    const WindowId setup = rig.desk.add_window(
        {.title = u"Scanner setup", .pid = rig.desk.os().windows().process_id(hyperspace)});
    rig.actions().epic_open_pdf();
    EXPECT_TRUE(exists(lower));
    EXPECT_FALSE(exists(setup));
}

// Epic's keys edit whatever else takes them (an Enter is a paragraph break in
// a report): without Epic they go nowhere.
TEST_F(EpicKeys, F1WithoutHyperspaceClosesNothingAndSendsNothing) {
    const WindowId viewer =
        rig.desk.launch(FakeApp(AppSpec{u"viewer.exe", {}, WindowSpec{.title = u"CT Scan Abdomen - Viewer"}}));
    const WindowId scan = rig.desk.add_window({.title = u"Scan Documents"});
    rig.desk.set_foreground(editor);
    EXPECT_EQ(rig.actions().epic_open_pdf(),
              (Route{QStringLiteral("F1"), QStringLiteral("none"), QStringLiteral("Hyperspace not found"), {}}));
    EXPECT_EQ(rig.tips(), QStringList{QStringLiteral("Hyperspace not found")});
    EXPECT_TRUE(exists(viewer));
    EXPECT_TRUE(exists(scan));
    EXPECT_EQ(rig.desk.typed_text(editor), u"");
}

namespace {

// Who draws the Epic window, and what else is on the desk when F1 is pressed.
struct F1Case {
    const char* name;
    std::u16string epic_exe;         // FakeEpic::kExe: Epic's own client
    std::u16string sibling_title;    // another window of the same process
    bool sibling_closed;             // F1's close step takes it
    bool look_alike = false;         // a browser page captioned "Hyperspace" above Epic
    std::optional<QString> scan_title{};
    QString log{};                   // a line the dictation log must hold
    bool found = true;               // false: only Epic's own process counts, so the keys go nowhere
};

class F1Table : public EpicKeys, public ::testing::WithParamInterface<F1Case> {};

}  // namespace

TEST_P(F1Table, ClosesOnlyEpicsOwnScanWindowAndKeysReachEpic) {
    const F1Case c = GetParam();
    if (c.scan_title) {
        rig.set("Epic", "ScanTitle", *c.scan_title);
    }
    WindowId epic = 0;
    if (c.epic_exe == FakeEpic::kExe) {
        epic = rig.desk.launch(FakeEpic(EpicOptions{.scan_window = false}));
    } else {
        epic = rig.desk.launch(
            FakeApp(AppSpec{c.epic_exe, {}, WindowSpec{.title = u"Hyperspace - Radiology - Production"}}));
    }
    const WindowId sibling =
        rig.desk.add_window({.title = c.sibling_title, .pid = rig.desk.os().windows().process_id(epic)});
    WindowId page = 0;
    WindowId page_sibling = 0;
    if (c.look_alike) {
        page = rig.desk.launch(FakeApp(AppSpec{u"msedge.exe", {}, WindowSpec{.title = u"Hyperspace tips - Edge"}}));
        page_sibling = rig.desk.add_window(
            {.title = u"Scan protocols - Edge", .pid = rig.desk.os().windows().process_id(page)});
    }
    rig.desk.set_foreground(editor);

    const Route found{QStringLiteral("F1"), QStringLiteral("epic"), {}, kPdfKeys};
    const Route missing{QStringLiteral("F1"), QStringLiteral("none"), QStringLiteral("Hyperspace not found"), {}};
    EXPECT_EQ(rig.actions().epic_open_pdf(), c.found ? found : missing);
    const std::u16string keys = u"{Ctrl+K}{PageDown}{Alt+O}";
    EXPECT_EQ(rig.desk.typed_text(epic), c.found ? keys : u"");
    EXPECT_EQ(rig.desk.typed_text(editor), u"");
    EXPECT_TRUE(exists(epic));
    EXPECT_EQ(!exists(sibling), c.sibling_closed);
    if (c.look_alike) {
        EXPECT_EQ(rig.desk.typed_text(page), u"") << "a look-alike caption is not Epic";
        EXPECT_TRUE(exists(page));
        EXPECT_TRUE(exists(page_sibling));
    }
    if (!c.log.isEmpty()) {
        EXPECT_TRUE(rig.logs.messages(QStringLiteral("dictation")).contains(c.log))
            << rig.logs.messages(QStringLiteral("dictation")).join(u'\n').toStdString();
    }
    EXPECT_FALSE(rig.logs.contains(QStringLiteral("Abdomen")));
}

INSTANTIATE_TEST_SUITE_P(
    WhoDrawsEpic, F1Table,
    ::testing::Values(
        F1Case{"EpicsOwnClient", FakeEpic::kExe, u"Scan Documents", true, false, std::nullopt,
               QStringLiteral("F1: closed a Scan window of hyperdrive.exe")},
        F1Case{"CaptionInABrowser", u"msedge.exe", u"CT Scan Abdomen \u2013 Web Viewer", false, false, std::nullopt,
               QString(), false},
        F1Case{"CaptionInARemoteApp", u"wfica32.exe", u"Scan Documents", false, false, std::nullopt, QString(), false},
        F1Case{"LookAlikeCaptionAboveEpic", FakeEpic::kExe, u"Scan Documents", true, true, std::nullopt,
               QStringLiteral("F1: closed a Scan window of hyperdrive.exe")},
        F1Case{"BlankScanTitleSwitchesTheCloseOff", FakeEpic::kExe, u"Scan Documents", false, false, QString()}),
    [](const ::testing::TestParamInfo<F1Case>& info) { return std::string(info.param.name); });

namespace {

struct EpicLookAlikeCase {
    const char* name;
    Route (features::DictationActions::*method)();
    Route route;
};

void PrintTo(const EpicLookAlikeCase& c, std::ostream* os) {
    *os << c.name;
}

class EpicLookAlike : public EpicKeys, public ::testing::WithParamInterface<EpicLookAlikeCase> {};

}  // namespace

TEST_P(EpicLookAlike, ABrowserPageCaptionedHyperspaceIsNotEpic) {
    const EpicLookAlikeCase& c = GetParam();
    const WindowId page =
        rig.desk.launch(FakeApp(AppSpec{u"chrome.exe", {}, WindowSpec{.title = u"Hyperspace - Chrome"}}));
    const WindowId scan = rig.desk.add_window(
        {.title = u"Scan Documents - Chrome", .pid = rig.desk.os().windows().process_id(page)});
    rig.desk.set_foreground(editor);
    const int focus_calls = rig.desk.windows().focus_calls();

    EXPECT_EQ((rig.actions().*c.method)(), c.route);
    EXPECT_EQ(rig.desk.windows().focus_calls(), focus_calls) << "nothing activated";
    EXPECT_EQ(rig.desk.typed_text(page), u"");
    EXPECT_EQ(rig.desk.typed_text(editor), u"") << "a missing Epic: nowhere";
    EXPECT_TRUE(exists(scan));
}

INSTANTIATE_TEST_SUITE_P(
    NoEpicProcess, EpicLookAlike,
    ::testing::Values(
        EpicLookAlikeCase{"F1", &features::DictationActions::epic_open_pdf,
                      {QStringLiteral("F1"), QStringLiteral("none"), QStringLiteral("Hyperspace not found"), {}}},
        EpicLookAlikeCase{"F2", &features::DictationActions::epic_approve,
                      {QStringLiteral("F2"), QStringLiteral("none"), QStringLiteral("Hyperspace not found"), {}}}),
    [](const ::testing::TestParamInfo<EpicLookAlikeCase>& info) { return std::string(info.param.name); });

TEST_F(EpicKeys, F2ApprovesInHyperspace) {
    const WindowId hyperspace = rig.desk.launch(FakeEpic());
    EXPECT_EQ(rig.actions().epic_approve(),
              (Route{QStringLiteral("F2"), QStringLiteral("epic"), {}, {QStringLiteral("Alt+Shift+A")}}));
    EXPECT_EQ(rig.desk.typed_text(hyperspace), u"{Alt+Shift+A}");
}

namespace {

class EpicSearch : public ::testing::Test {
protected:
    EpicSearch() {
        hyperspace = rig.desk.launch(FakeEpic());
        reader = rig.desk.launch(platform::sim::FakeEditorApp(
            AppSpec{u"reader.exe", {}, WindowSpec{.title = u"Outside report - Reader"}}));
        auto* app = rig.desk.app<platform::sim::FakeEditorApp>(reader);
        app->text_target()->set_text(u"Prior: MRN 4471 follow-up");
        app->text_target()->select(7, 15);  // "MRN 4471"
        rig.desk.set_foreground(reader);
    }

    FakeEpic* epic() { return rig.desk.app<FakeEpic>(hyperspace); }

    test::DictationRig rig;
    WindowId hyperspace = 0;
    WindowId reader = 0;
};

}  // namespace

TEST_F(EpicSearch, SelectionEndsInEpicsSearchField) {
    rig.desk.app<platform::sim::FakeEditorApp>(reader)->set_copy_delay(std::chrono::milliseconds(150));
    // The user still holds Ctrl and Shift of Ctrl+Shift+3 and lets go 0.25 s later.
    rig.desk.input().hold_key(core::VK_CONTROL, true);
    rig.desk.input().hold_key(core::VK_SHIFT, true);
    const auto start = rig.now();
    rig.desk.after(std::chrono::milliseconds(250), [this] {
        rig.desk.input().hold_key(core::VK_CONTROL, false);
        rig.desk.input().hold_key(core::VK_SHIFT, false);
    });

    EXPECT_EQ(rig.actions().epic_search(),
              (Route{QStringLiteral("Ctrl+Shift+3"), QStringLiteral("epic"), {},
                     {QStringLiteral("Ctrl+C"), QStringLiteral("Ctrl+2"), QStringLiteral("Ctrl+V"), QStringLiteral("Enter"),
                      QStringLiteral("Enter")}}));
    EXPECT_EQ(epic()->searches(), std::vector<std::u16string>{u"MRN 4471"});
    EXPECT_EQ(rig.desk.typed_text(reader), u"{Ctrl+C}");
    EXPECT_EQ(rig.desk.typed_text(hyperspace), u"{Ctrl+2}{Ctrl+V}{Enter}{Enter}");
    EXPECT_EQ(rig.clipboard.get_text(), QStringLiteral("MRN 4471")) << "the copy stays on the clipboard";
    EXPECT_GE(rig.now() - start, std::chrono::milliseconds(250 + 150 + 100 + 300 + 100 + 200));
    EXPECT_FALSE(rig.logs.contains(QStringLiteral("4471")));
    using K = platform::sim::TraceKind;
    EXPECT_TRUE(test::trace_shows(rig.desk.trace_events(),
                                  {{"program", K::key, "{Ctrl+C}", reader},
                                   {"reader.exe", K::clipboard_write, "unicode_text", reader},
                                   {"program", K::key, "{Ctrl+2}", hyperspace},
                                   {"program", K::key, "{Ctrl+V}", hyperspace},
                                   {"reader.exe", K::clipboard_render, "unicode_text", reader},
                                   {"Hyperdrive.exe", K::clipboard_read, "", 0},
                                   {"Hyperdrive.exe", K::app, "search", hyperspace}}));
}

TEST_F(EpicSearch, CopyThatNeverArrivesRestoresTheClipboardAndLeavesEpicAlone) {
    rig.desk.app<platform::sim::FakeEditorApp>(reader)->set_copies(false);
    ASSERT_TRUE(rig.clipboard.set_text(QStringLiteral("what the user had")));
    const auto start = rig.now();

    EXPECT_EQ(rig.actions().epic_search(), (Route{QStringLiteral("Ctrl+Shift+3"), QStringLiteral("none"),
                                                  QStringLiteral("Clipboard copy failed"), {QStringLiteral("Ctrl+C")}}));
    EXPECT_GE(rig.now() - start, std::chrono::seconds(2)) << "the copy was waited for";
    EXPECT_EQ(rig.clipboard.get_text(), QStringLiteral("what the user had"));
    EXPECT_EQ(rig.tips(), QStringList{QStringLiteral("Clipboard copy failed")});
    EXPECT_EQ(rig.desk.typed_text(hyperspace), u"");
    EXPECT_TRUE(epic()->searches().empty());
}

// A report a transfer left on the clipboard for the janitor to wipe is
// cleared by the search and never put back, though its copy fails.
TEST_F(EpicSearch, AReportLeftForWipingIsNeverPutBack) {
    features::ClipboardJanitor janitor(rig.clipboard, 20.0, nullptr, std::make_unique<test::SimJanitorTimer>(rig.desk));
    rig.services.holds_transfer = [&janitor](const core::ClipboardLook& now) { return janitor.holds_transfer_text(now); };
    rig.desk.app<platform::sim::FakeEditorApp>(reader)->set_copies(false);
    const auto left = rig.clipboard.write_text(QStringLiteral("FINDINGS: CANARY-9913 nodule."));
    ASSERT_TRUE(left);
    ASSERT_TRUE(janitor.arm(QStringLiteral("forward"), *left));

    EXPECT_EQ(rig.actions().epic_search(), (Route{QStringLiteral("Ctrl+Shift+3"), QStringLiteral("none"),
                                                  QStringLiteral("Clipboard copy failed"), {QStringLiteral("Ctrl+C")}}));
    EXPECT_EQ(rig.clipboard.get_text().value_or(QString()), QString()) << "the report is not put back";
    rig.desk.advance(std::chrono::seconds(30));
    EXPECT_EQ(rig.clipboard.get_text().value_or(QString()), QString());
    EXPECT_FALSE(rig.logs.contains(QStringLiteral("CANARY-9913")));
}

// An owner that never renders its delayed copy (an editor still answering a
// send's copy chord) does not hold the dictation lane: the text to save is
// read within a budget, and the key answers.
TEST_F(EpicSearch, AnOwnerThatNeverRendersDoesNotHoldTheKey) {
    ASSERT_TRUE(rig.desk.clipboard().copy_stalled_text(reader, u"a delayed draft"));
    // Only a safety net: an old road blocked on the owner is let go after a
    // while, so the test ends and fails instead of hanging.
    std::mutex mutex;
    std::condition_variable cv;
    bool returned = false;
    bool let_go = false;
    std::thread safety([&] {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return returned; })) {
            let_go = true;
            lock.unlock();
            rig.desk.clipboard().unstall();
        }
    });
    const Route route = rig.actions().epic_search();
    {
        std::lock_guard lock(mutex);
        returned = true;
    }
    cv.notify_all();
    safety.join();
    rig.desk.clipboard().unstall();
    EXPECT_FALSE(let_go) << "the search waited on the owner that never rendered";
    // The read given up on still holds the clipboard open, so the selection
    // cannot be copied: the key says so and Epic is left alone.
    EXPECT_EQ(route, (Route{QStringLiteral("Ctrl+Shift+3"), QStringLiteral("none"), QStringLiteral("Clipboard copy failed"),
                            {QStringLiteral("Ctrl+C")}}));
    EXPECT_EQ(rig.desk.typed_text(hyperspace), u"");
}

TEST_F(EpicSearch, WithoutEpicNothingFollowsTheCopy) {
    rig.desk.processes().terminate(rig.desk.os().windows().process_id(hyperspace), 0);
    const WindowId page =
        rig.desk.launch(FakeApp(AppSpec{u"chrome.exe", {}, WindowSpec{.title = u"Hyperspace - Chrome"}}));
    rig.desk.set_foreground(reader);

    EXPECT_EQ(rig.actions().epic_search(),
              (Route{QStringLiteral("Ctrl+Shift+3"), QStringLiteral("none"), QStringLiteral("Hyperspace not found"),
                     {QStringLiteral("Ctrl+C")}}));
    EXPECT_EQ(rig.desk.typed_text(page), u"");
    EXPECT_EQ(rig.desk.typed_text(reader), u"{Ctrl+C}");
}

// Only the selection's own copy is searched: another program's text written
// while the copy is awaited, or between the copy and the paste, never reaches
// Epic's search (it would open another patient's chart).
namespace {

void another_program_writes(test::DictationRig& rig, WindowId reader, std::chrono::milliseconds at) {
    const WindowId mail = rig.desk.launch(FakeApp(AppSpec{u"outlook.exe", {}, WindowSpec{.title = u"Inbox - Outlook"}}));
    rig.desk.set_foreground(reader);
    rig.desk.after(at, [&rig, mail] { (void)rig.desk.clipboard().copy_text(mail, u"MRN 9999"); });
}

}  // namespace

TEST_F(EpicSearch, AnotherProgramsWriteWhileTheCopyIsAwaitedIsPassedOver) {
    rig.desk.app<platform::sim::FakeEditorApp>(reader)->set_copy_delay(std::chrono::milliseconds(150));
    another_program_writes(rig, reader, std::chrono::milliseconds(50));
    EXPECT_EQ(rig.actions().epic_search().target, QStringLiteral("epic"));
    EXPECT_EQ(epic()->searches(), std::vector<std::u16string>{u"MRN 4471"}) << "the reader's copy, landed later";
}

TEST_F(EpicSearch, AnotherProgramsWriteBeforeThePasteStopsTheSearch) {
    another_program_writes(rig, reader, std::chrono::milliseconds(300));
    const Route route = rig.actions().epic_search();
    EXPECT_TRUE(epic()->searches().empty());
    EXPECT_EQ(rig.desk.typed_text(hyperspace), u"{Ctrl+2}") << "no paste, no Enter";
    EXPECT_EQ(route.detail, QStringLiteral("Clipboard changed; key not sent"));
    EXPECT_EQ(rig.tips(), QStringList{QStringLiteral("Clipboard changed; key not sent")});
}
