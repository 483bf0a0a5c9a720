// Every transfer asks the one editor target the keys ask: a window of another
// program captioned like PowerScribe never gives the send its draft nor takes
// the paste-back or the round trip's report; with two editors the paste goes
// to the one the user works in and asks first when that is not the draft's;
// a minimised editor is never restored while another is open; at a remote
// site only the host window naming PowerScribe is it; and a window of the
// editor's own over its report stops the transfer before a key goes out.
#include "features/tessal/round_trip.h"

#include "platform/sim/fake_browser.h"
#include "platform/sim/fake_editor_app.h"
#include "platform/sim/fake_ps360.h"
#include "platform/sim/fake_psone.h"
#include "platform/sim/windows.h"
#include "support/pipeline_rig.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::chrono_literals;
using tessal::platform::WindowId;
using tessal::platform::sim::AppSpec;
using tessal::platform::sim::FakeBrowser;
using tessal::platform::sim::FakeEditorApp;
using tessal::platform::sim::FakePs360;
using tessal::platform::sim::FakePsOne;
using tessal::platform::sim::TraceKind;
using tessal::platform::sim::WindowSpec;
using tessal::test::PipelineRig;
using tessal::test::not_owned;
using tessal::test::quiet_runner;

namespace {

const char16_t kRoadDraft[] = u"FINDINGS: CANARY-6510 draft nodule.\rIMPRESSION: CANARY-6510 draft.";
const char16_t kRoadOtherDraft[] = u"FINDINGS: CANARY-6520 other patient.\rIMPRESSION: CANARY-6520 other.";
const char16_t kRoadPolished[] = u"FINDINGS: CANARY-6511 polished.\nIMPRESSION: CANARY-6511 benign.";
const char16_t kRoadNote[] = u"Call back Mrs CANARY-6599 about her scan.";

bool has_text(const std::u16string& text, const char16_t* part) {
    return text.find(part) != std::u16string::npos;
}

// PowerScribe 360 with a study open, the page, and the round trip as the
// application wires them.
struct RoadWorkstation : PipelineRig {
    RoadWorkstation()
        : PipelineRig(0.0),
          jobs(scene.desk.os(), not_owned(scene.notifier), quiet_runner()),
          rt(*scene.config, pipes, jobs, scene.watcher.get(), scene.notifier, scene.audit_hook()) {
        scene.set("Dictation", "ReverseMode", "replace");
    }
    ~RoadWorkstation() { jobs.stop(); }

    FakeBrowser* browser() { return scene.app<FakeBrowser>(page); }
    std::u16string text_of(WindowId window) { return scene.app<FakeEditorApp>(window)->text_target()->text(); }
    // What the page imported, one text per import.
    std::vector<std::u16string> imports() {
        std::vector<std::u16string> out;
        for (const auto& i : browser()->imports()) {
            out.push_back(i.text);
        }
        return out;
    }
    std::u16string clipboard_text() { return scene.desk.clipboard().text().value_or(u""); }
    // A window of another program, opened last: above the others and in front.
    WindowId look_alike(const std::u16string& exe, const std::u16string& title) {
        const WindowId w = scene.desk.launch(FakeEditorApp(AppSpec{exe, {}, WindowSpec{.title = title}}));
        scene.app<FakeEditorApp>(w)->text_target()->set_text(kRoadNote);
        return w;
    }
    // A window of the editor's own process over its report.
    WindowId dialog_of(WindowId editor, const std::u16string& class_name, bool activate) {
        const WindowId box = scene.desk.add_window({.title = u"PowerScribe 360",
                                                     .class_name = class_name,
                                                     .rect = {500, 400, 900, 600},
                                                     .pid = scene.windows.window_pid(editor),
                                                     .owner = editor});
        if (activate) {
            scene.desk.set_foreground(box);
        }
        return box;
    }

    tessal::core::JobRunner jobs;
    tessal::features::RoundTrip rt;
    WindowId page = 0;
};

struct RoadLookAlike {
    const char* name;
    std::u16string exe;
    std::u16string title;
};

const RoadLookAlike kRoadLookAlikes[] = {
    {"Notepad", u"notepad.exe", u"PowerScribe call-backs.txt - Notepad"},
    {"Word", u"WINWORD.EXE", u"PowerScribe templates.docx - Word"},
    {"Acrobat", u"Acrobat.exe", u"PowerScribe 360 Quick Reference.pdf - Adobe Acrobat"},
    {"Teams", u"ms-teams.exe", u"PowerScribe downtime tonight | Microsoft Teams"},
    {"Browser", u"chrome.exe", u"PowerScribe 360 | Reporting - Google Chrome"},
};

}  // namespace

TEST(EditorTargetRoads, ALookAlikeOfAnyProgramNeverGivesTheSendItsDraft) {
    for (const RoadLookAlike& l : kRoadLookAlikes) {
        SCOPED_TRACE(l.name);
        RoadWorkstation w;
        const WindowId ps = w.scene.launch_ps360({.report = kRoadDraft});
        w.page = w.scene.launch_browser({.polished = kRoadPolished});
        w.scene.open_study("ACC1");
        const WindowId other = w.look_alike(l.exe, l.title);
        EXPECT_TRUE(w.pipes.forward());
        ASSERT_EQ(w.imports().size(), 1u);
        EXPECT_TRUE(has_text(w.imports().front(), u"CANARY-6510 draft")) << "PowerScribe's draft, not the note";
        EXPECT_FALSE(has_text(w.clipboard_text(), u"CANARY-6599"));
        EXPECT_EQ(w.scene.desk.typed_text(other), u"");
        EXPECT_EQ(w.text_of(other), kRoadNote);
        EXPECT_TRUE(has_text(w.text_of(ps), u"CANARY-6510 draft"));
    }
}

TEST(EditorTargetRoads, ALookAlikeAbovePowerScribeNeverTakesThePasteBack) {
    for (const RoadLookAlike& l : kRoadLookAlikes) {
        SCOPED_TRACE(l.name);
        RoadWorkstation w;
        const WindowId ps = w.scene.launch_ps360({.report = kRoadDraft});
        w.page = w.scene.launch_browser({.polished = kRoadPolished});
        w.scene.open_study("ACC1");
        const WindowId other = w.look_alike(l.exe, l.title);
        w.scene.desk.set_foreground(w.page);
        EXPECT_TRUE(w.pipes.reverse());
        EXPECT_TRUE(has_text(w.text_of(ps), u"CANARY-6511 polished"));
        EXPECT_EQ(w.scene.desk.typed_text(other), u"");
        EXPECT_EQ(w.text_of(other), kRoadNote);
    }
}

TEST(EditorTargetRoads, ALookAlikeNeverTakesTheRoundTrip) {
    for (const RoadLookAlike& l : kRoadLookAlikes) {
        SCOPED_TRACE(l.name);
        RoadWorkstation w;
        const WindowId ps = w.scene.launch_ps360({.report = kRoadDraft});
        w.page = w.scene.launch_browser({.report_ready = false, .polished = kRoadPolished, .processing_time = 8s});
        w.scene.open_study("ACC1");
        const WindowId other = w.look_alike(l.exe, l.title);
        // The round-trip key pressed with the look-alike in front.
        ASSERT_TRUE(w.rt.send());
        ASSERT_EQ(w.imports().size(), 1u);
        EXPECT_TRUE(has_text(w.imports().front(), u"CANARY-6510 draft"));
        ASSERT_EQ(w.rt.pending_count(), 1u);
        // The delivery, with PowerScribe in front and the look-alike still above it.
        w.scene.desk.advance(9s);
        w.scene.desk.set_foreground(ps);
        const tessal::features::PendingTransfer pending{w.scene.study_key.study_key({"ACC1"}), w.pipes.now_s(), ps,
                                                        "nuance.powerscribe360.exe"};
        EXPECT_TRUE(w.rt.deliver(pending));
        w.scene.desk.advance(3s);  // the editor reads its paste
        EXPECT_TRUE(has_text(w.text_of(ps), u"CANARY-6511 polished"));
        EXPECT_EQ(w.scene.desk.typed_text(other), u"");
        EXPECT_EQ(w.text_of(other), kRoadNote);
    }
}

// Patient A open in PowerScribe 360, patient B dictated in PowerScribe One.
struct RoadTwoEditors : RoadWorkstation {
    RoadTwoEditors() {
        ps360 = scene.launch_ps360({.report = kRoadOtherDraft});
        psone = scene.launch_psone({.report = kRoadDraft});
        page = scene.launch_browser({.polished = kRoadPolished});
        scene.open_study("ACC1");
    }
    WindowId ps360 = 0;
    WindowId psone = 0;
};

TEST(EditorTargetRoads, TwoEditorsThePasteBackGoesWhereTheDraftCameFrom) {
    RoadTwoEditors w;
    // An earlier send from PowerScribe 360, then patient B's from PowerScribe One.
    w.scene.desk.set_foreground(w.ps360);
    ASSERT_TRUE(w.pipes.forward());
    w.scene.desk.advance(5s);
    w.scene.desk.set_foreground(w.psone);
    ASSERT_TRUE(w.pipes.forward());
    ASSERT_TRUE(has_text(w.imports().back(), u"CANARY-6510 draft"));
    // The user looks at PowerScribe 360 a moment, then presses the key on the page.
    w.scene.desk.set_foreground(w.ps360);
    w.scene.desk.set_foreground(w.page);
    w.scene.desk.advance(1s);
    EXPECT_TRUE(w.pipes.reverse());
    w.scene.desk.advance(3s);
    EXPECT_TRUE(has_text(w.text_of(w.psone), u"CANARY-6511 polished"));
    EXPECT_EQ(w.text_of(w.ps360), kRoadOtherDraft) << "the other patient's report is untouched";
    EXPECT_EQ(w.count({"program", TraceKind::key, "{Ctrl+V}", w.ps360}), 0);
}

TEST(EditorTargetRoads, TwoEditorsAPasteIntoTheOtherOneAsksFirst) {
    RoadTwoEditors w;
    w.scene.desk.set_foreground(w.psone);
    ASSERT_TRUE(w.pipes.forward());
    // The paste-back key pressed in PowerScribe 360.
    w.scene.desk.set_foreground(w.ps360);
    w.scene.desk.advance(1s);
    EXPECT_FALSE(w.pipes.reverse());
    w.scene.desk.advance(3s);
    EXPECT_EQ(w.text_of(w.ps360), kRoadOtherDraft);
    EXPECT_EQ(w.scene.desk.typed_text(w.ps360), u"");
    EXPECT_TRUE(has_text(w.text_of(w.psone), u"CANARY-6510 draft"));
    // The confirming key is the answer.
    w.scene.desk.set_foreground(w.ps360);
    w.scene.desk.advance(1s);
    EXPECT_TRUE(w.pipes.reverse_anyway());
    w.scene.desk.advance(3s);
    EXPECT_TRUE(has_text(w.text_of(w.ps360), u"CANARY-6511 polished"));
    EXPECT_TRUE(has_text(w.text_of(w.psone), u"CANARY-6510 draft"));
}

TEST(EditorTargetRoads, AMinimisedEditorIsNeverRestoredWhileAnotherIsOpen) {
    RoadWorkstation w;
    const WindowId psone = w.scene.launch_psone({.report = kRoadDraft});
    const WindowId ps360 = w.scene.launch_ps360({.report = kRoadOtherDraft});
    w.page = w.scene.launch_browser({.polished = kRoadPolished});
    w.scene.open_study("ACC1");
    w.scene.desk.windows().set_minimized(ps360, true);
    w.scene.desk.set_foreground(w.page);
    EXPECT_TRUE(w.pipes.reverse());
    w.scene.desk.advance(3s);
    EXPECT_TRUE(has_text(w.text_of(psone), u"CANARY-6511 polished"));
    EXPECT_TRUE(w.scene.windows.is_iconic(ps360));
    EXPECT_EQ(w.text_of(ps360), kRoadOtherDraft);
    EXPECT_EQ(w.scene.desk.typed_text(ps360), u"");
}

// At a remote-app site one host process draws every remote program.
TEST(EditorTargetRoads, AtARemoteSiteOnlyTheHostWindowNamingTheEditorIsIt) {
    RoadWorkstation w;
    w.scene.set("Dictation", "Source", "custom");
    w.scene.set("Dictation", "Processes", "wfica32.exe");
    w.scene.set("Dictation", "TitleFragments", "PowerScribe");
    const WindowId ps =
        w.scene.launch_remote_viewer({.exe = u"wfica32.exe", .title = u"PowerScribe 360 - Citrix", .report = kRoadDraft});
    w.page = w.scene.launch_browser({.polished = kRoadPolished});
    w.scene.open_study("ACC1");
    const WindowId epic = w.scene.launch_remote_viewer(
        {.exe = u"wfica32.exe", .title = u"Hyperspace - Production - Citrix", .report = kRoadNote});
    w.scene.desk.set_foreground(epic);
    EXPECT_TRUE(w.pipes.forward());
    w.scene.desk.advance(2s);
    ASSERT_FALSE(w.imports().empty());
    EXPECT_TRUE(has_text(w.imports().back(), u"CANARY-6510 draft"));
    EXPECT_EQ(w.scene.desk.typed_text(epic), u"");
    EXPECT_EQ(w.text_of(epic), kRoadNote);
    (void)ps;
}

// A message box or a WinForms window of PowerScribe's own, up at the press or
// coming up before the paste chord's main key: nothing is sent, and the
// report, the dialog and the clipboard's text stay as they were.
TEST(EditorTargetRoads, TheEditorsOwnDialogStopsTheTransfers) {
    const struct {
        const char* name;
        std::u16string class_name;
        bool activate;
    } dialogs[] = {
        {"MessageBoxInFront", u"#32770", true},
        {"MessageBoxBehind", u"#32770", false},
        {"WinFormsWindowInFront", FakePs360::kWindowClass, true},
    };
    for (const auto& d : dialogs) {
        for (const char* road : {"send", "paste-back"}) {
            SCOPED_TRACE(std::string(d.name) + " " + road);
            RoadWorkstation w;
            const WindowId ps = w.scene.launch_ps360({.report = kRoadDraft});
            w.page = w.scene.launch_browser({.polished = kRoadPolished});
            w.scene.open_study("ACC1");
            w.scene.desk.set_foreground(std::string(road) == "send" ? ps : w.page);
            const WindowId box = w.dialog_of(ps, d.class_name, d.activate);
            EXPECT_FALSE(std::string(road) == "send" ? w.pipes.forward() : w.pipes.reverse());
            w.scene.desk.advance(3s);
            EXPECT_EQ(w.scene.desk.typed_text(ps), u"");
            EXPECT_EQ(w.scene.desk.typed_text(box), u"");
            EXPECT_EQ(w.text_of(ps), kRoadDraft);
            EXPECT_TRUE(w.imports().empty());
            EXPECT_EQ(w.last_title(), "PowerScribe shows a dialog; close it and press again");
        }
    }
}

TEST(EditorTargetRoads, AnEditorDialogComingUpBeforeTheMainKeyGetsNothing) {
    for (const char* road : {"send", "paste-back"}) {
        SCOPED_TRACE(road);
        RoadWorkstation w;
        const bool send = std::string(road) == "send";
        const WindowId ps = w.scene.launch_ps360({.report = kRoadDraft});
        w.page = w.scene.launch_browser({.polished = kRoadPolished});
        w.scene.open_study("ACC1");
        w.scene.set("Dictation", "ReadMode", "keys");
        w.scene.desk.set_foreground(send ? ps : w.page);
        // A spelling window opens (without taking the front) as the chord's Ctrl goes down.
        WindowId box = 0;
        w.scene.at({"program", TraceKind::key, "Ctrl down", ps},
                   [&] { box = w.dialog_of(ps, FakePs360::kWindowClass, false); });
        EXPECT_FALSE(send ? w.pipes.forward() : w.pipes.reverse());
        w.scene.desk.advance(3s);
        ASSERT_NE(box, 0u);
        EXPECT_EQ(w.count({"program", TraceKind::key, send ? "{Ctrl+A}" : "{Ctrl+V}", ps}), 0);
        EXPECT_EQ(w.scene.desk.typed_text(box), u"");
        EXPECT_EQ(w.text_of(ps), kRoadDraft);
        EXPECT_TRUE(w.imports().empty());
    }
}

// The watcher follows one of two editors: a draft from the other is filed
// under no study the watcher saw (it would be the other patient's), and its
// polished report is asked about before it is pasted.
TEST(EditorTargetRoads, TwoEditorsADraftFromTheEditorTheWatcherDoesNotFollowAsksFirst) {
    RoadTwoEditors w;
    w.scene.desk.advance(1s);  // the watcher settles on one product
    const auto followed = w.scene.watcher->state().product;
    ASSERT_TRUE(followed == tessal::ps::Product::ps360 || followed == tessal::ps::Product::psone);
    const WindowId other = followed == tessal::ps::Product::psone ? w.ps360 : w.psone;
    const std::u16string before = w.text_of(other);
    w.scene.desk.set_foreground(other);
    ASSERT_TRUE(w.pipes.forward());
    const auto audits = w.scene.audits();
    ASSERT_FALSE(audits.empty());
    EXPECT_EQ(audits.back().fields.value("study", std::string()), "") << "never the followed editor's study";
    w.scene.desk.set_foreground(w.page);
    w.scene.desk.advance(1s);
    EXPECT_FALSE(w.pipes.reverse());
    w.scene.desk.advance(3s);
    EXPECT_EQ(w.text_of(other), before);
    EXPECT_EQ(w.count({"program", TraceKind::key, "{Ctrl+V}"}), 0);
    w.scene.desk.advance(1s);
    EXPECT_TRUE(w.pipes.reverse_anyway()) << "the confirming key is the answer";
    w.scene.desk.advance(3s);
    EXPECT_TRUE(has_text(w.text_of(other), u"CANARY-6511 polished"));
}
