// A transfer is done when the other side has read, not at its chord: the page
// reads the clipboard after it handles the import key, the editor reads its
// paste later still, and another program or a study switch in that time puts
// the wrong text in the wrong place. Each scene asserts what the page took
// under which token, what each editor holds and what the clipboard holds.
#include "features/tessal/round_trip.h"

#include "core/job_runner.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/windows.h"
#include "support/eventually.h"
#include "support/pipeline_rig.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace tessal::features;
using tessal::platform::WindowId;
using tessal::platform::sim::AppSpec;
using tessal::platform::sim::FakeApp;
using tessal::platform::sim::FakeBrowser;
using tessal::platform::sim::FakePs360;
using tessal::platform::sim::TraceKind;
using tessal::test::AuditRecord;
using tessal::test::PipelineRig;
using tessal::test::not_owned;
using tessal::test::quiet_runner;
using tessal::test::TransferScene;

namespace {

const char16_t kHeldDraft[] = u"FINDINGS: CANARY-5521 small nodule.\rIMPRESSION: CANARY-5521 benign.";
const char16_t kHeldPolished[] = u"FINDINGS: Polished CANARY-5521.\nIMPRESSION: Polished benign.";
const char16_t kHeldTheirs[] = u"CANARY-8830 another program's words";

std::u16string held_draft_as_copied() {
    return std::u16string(kHeldDraft).replace(35, 1, u"\r\n");
}

// PowerScribe 360 with ACC1 open, the page, another program, the pipelines
// with the janitor, and the round trip on a job runner, as the tray wires them.
struct HoldScene : PipelineRig {
    explicit HoldScene(bool virtual_time = true, std::u16string polished = kHeldPolished)
        : PipelineRig(virtual_time ? 20.0 : 0.0, true, TransferScene::Options{virtual_time}),
          virtual_time(virtual_time),
          jobs(scene.desk.os(), not_owned(scene.notifier), quiet_runner()),
          rt(*scene.config, pipes, jobs, scene.watcher.get(), scene.notifier, scene.audit_hook()) {
        editor = scene.launch_ps360({.report = kHeldDraft});
        page = scene.launch_browser({.report_ready = false, .polished = std::move(polished), .processing_time = 5s});
        other = scene.desk.launch(FakeApp(AppSpec{u"notepad.exe", {}, {}}));
        scene.open_study("ACC1");
        scene.set("Dictation", "ReadMode", "keys");
        scene.set("Hotkeys", "Reverse", "Ctrl+Shift+F10");
        scene.desk.set_foreground(editor);
        if (!virtual_time) {
            pipes.import_watch_s = 0.3;
            pipes.paste_watch_s = 0.3;
        }
    }
    ~HoldScene() { jobs.stop(); }

    FakePs360* ps() { return scene.app<FakePs360>(editor); }
    FakeBrowser* browser() { return scene.app<FakeBrowser>(page); }
    QString token(const char* accession) { return scene.study_key.study_key({accession}); }
    std::string token_s(const char* accession) { return token(accession).toStdString(); }
    void other_copies() { scene.desk.clipboard().copy_text(other, kHeldTheirs); }
    std::u16string editor_text() { return ps()->editor()->text(); }
    // The page polishes the draft; the user is away from the keyboard. (On
    // real time the fakes answer at once.)
    void page_polishes() {
        if (virtual_time) {
            scene.desk.advance(6s);
        }
    }
    std::vector<AuditRecord> audits_of(const char* event) const {
        std::vector<AuditRecord> out;
        for (const auto& a : scene.audits()) {
            if (a.event == QLatin1String(event)) {
                out.push_back(a);
            }
        }
        return out;
    }
    QStringList outcomes_of(const char* event) const {
        QStringList out;
        for (const auto& a : audits_of(event)) {
            out << a.outcome;
        }
        return out;
    }
    // The page's ready ping for `accession`, delivered as the feed hands it over.
    QString ping(const char* accession) {
        const QString decision = rt.on_ready(token(accession));
        EXPECT_TRUE(tessal::test::eventually([&] { return !jobs.busy(); }, 20s));
        if (virtual_time) {
            scene.desk.advance(3s);  // the editor reads a paste two seconds after its chord
        }
        return decision;
    }

    bool virtual_time;
    tessal::core::JobRunner jobs;
    RoundTrip rt;
    WindowId editor = 0;
    WindowId page = 0;
    WindowId other = 0;
};

}  // namespace

// Between the import chord and the page's read, another program's write is
// imported as the open study's draft, and a study switch leaves the draft
// under the send's study only because the feed holds it: the send says so,
// is not audited ok, and no round trip waits to paste the result back.
TEST(TransferHold, AChangeBetweenTheImportChordAndThePagesReadIsNeverOk) {
    struct Case {
        const char* name;
        bool virtual_time;
        std::function<void(HoldScene&)> arrange;
        std::u16string page_took;
        const char* filed_under;
        const char* reason;
    };
    const Case cases[] = {
        {"another program writes before the page reads", true,
         [](HoldScene& s) {
             s.scene.at({"msedge.exe", TraceKind::app, "import key"},
                        [&s] { s.scene.desk.after(50ms, [&s] { s.other_copies(); }); });
         },
         kHeldTheirs, "ACC1", "clipboard changed during the import"},
        {"the study switches at the chord", true,
         [](HoldScene& s) {
             s.scene.at({"program", TraceKind::key, "{Ctrl+Alt+F3}"}, [&s] { s.scene.switch_study("ACC2"); });
         },
         held_draft_as_copied(), "ACC1", "report switched during the import"},
        {"the study switched at the chord, seen a poll later", true,
         [](HoldScene& s) {
             s.scene.at({"program", TraceKind::key, "{Ctrl+Alt+F3}"}, [&s] { s.scene.switch_study_unseen("ACC2"); });
         },
         held_draft_as_copied(), "ACC1", "report switched during the import"},
        {"the study switches at the chord, real time", false,
         [](HoldScene& s) {
             s.scene.at({"program", TraceKind::key, "{Ctrl+Alt+F3}"}, [&s] { s.scene.switch_study("ACC2"); });
         },
         held_draft_as_copied(), "ACC1", "report switched during the import"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HoldScene s(c.virtual_time);
        c.arrange(s);
        EXPECT_FALSE(s.rt.send());
        if (c.virtual_time) {
            s.scene.desk.advance(1s);  // the send stops at the change; the page reads whatever is there
        }
        const auto imports = s.browser()->imports();
        ASSERT_EQ(imports.size(), 1u);
        EXPECT_EQ(imports[0].text, c.page_took);
        if (c.filed_under) {  // else whichever the watcher showed at the page's read
            EXPECT_EQ(imports[0].study, s.token_s(c.filed_under));
        }
        const auto forwards = s.audits_of("forward");
        ASSERT_EQ(forwards.size(), 1u);
        EXPECT_EQ(forwards[0].outcome, "attention");
        EXPECT_EQ(forwards[0].fields.value("reason", std::string()), c.reason);
        EXPECT_EQ(s.last_title(), "Check the draft in Tessal AI");
        EXPECT_EQ(s.rt.pending_count(), 0u) << "no round trip waits";
        if (c.virtual_time) {
            s.page_polishes();
            EXPECT_EQ(s.ping(c.filed_under ? c.filed_under : "ACC1"), READY_IGNORED);
            EXPECT_EQ(s.ps()->pastes(), 0);
            EXPECT_EQ(s.editor_text(), kHeldDraft);
        }
        EXPECT_FALSE(s.scene.leaked("CANARY-5521"));
    }
}

// A browser lets a page read the clipboard only while it has the focus: a
// window that comes in front at the import chord leaves the page with the
// last case's report, which a paste-back then must not take for this one's.
TEST(TransferHold, AWindowInFrontOfThePageAtTheImportLeavesTheSendUnsure) {
    HoldScene s;
    s.scene.set("Dictation", "ReverseMode", "replace");
    ASSERT_TRUE(s.pipes.forward());  // ACC1's draft, polished below
    s.page_polishes();
    s.scene.switch_study("ACC2");
    const std::u16string acc2_report = s.editor_text();
    s.scene.desk.set_foreground(s.editor);
    s.scene.at({"program", TraceKind::key, "{Ctrl+Alt+F3}"}, [&s] { s.scene.desk.set_foreground(s.other); });
    EXPECT_FALSE(s.rt.send());
    s.scene.desk.advance(1s);
    ASSERT_EQ(s.browser()->imports().size(), 1u) << "the page never read ACC2's draft";
    EXPECT_EQ(s.outcomes_of("forward"), QStringList({"ok", "attention"}));
    EXPECT_EQ(s.audits_of("forward").back().fields.value("reason", std::string()),
              "focus left the page during the import");
    EXPECT_EQ(s.rt.pending_count(), 0u);
    EXPECT_EQ(s.scene.desk.windows().foreground(), s.other) << "the window that came up keeps the focus";

    s.scene.desk.set_foreground(s.editor);
    EXPECT_FALSE(s.pipes.reverse());
    s.scene.desk.advance(3s);
    EXPECT_EQ(s.ps()->pastes(), 0);
    EXPECT_EQ(s.editor_text(), acc2_report);
}

// The editor reads its paste up to two seconds after the chord: a switch in
// that time puts the report into the other study, and is said, not "Pasted".
TEST(TransferHold, AStudySwitchWhileTheEditorReadsThePasteIsSaid) {
    for (const bool virtual_time : {true, false}) {
        SCOPED_TRACE(virtual_time ? "virtual time" : "real time");
        HoldScene s(virtual_time);
        s.scene.set("Dictation", "ReverseMode", "replace");
        ASSERT_TRUE(s.rt.send());
        s.page_polishes();
        s.scene.at({"program", TraceKind::key, "{Ctrl+V}"}, [&s] { s.scene.switch_study("ACC2"); });
        EXPECT_EQ(s.ping("ACC1"), READY_QUEUED);
        EXPECT_EQ(s.ps()->pastes(), 1) << "the chord went out before the switch";
        const auto reverses = s.audits_of("reverse");
        ASSERT_EQ(reverses.size(), 1u);
        EXPECT_EQ(reverses[0].outcome, "attention");
        EXPECT_EQ(reverses[0].fields.value("reason", std::string()), "report switched during the paste");
        EXPECT_EQ(s.outcomes_of("round_trip"), (QStringList{"waiting", "attention"}));
        const auto toasts = s.scene.notifier.messages();
        ASSERT_FALSE(toasts.empty());
        EXPECT_EQ(toasts.back().title, "Check both reports");
        EXPECT_EQ(toasts.back().text, "PowerScribe switched report while it pasted - check both reports; Ctrl+Z undoes it.");
        for (const auto& m : toasts) {
            EXPECT_FALSE(m.title.startsWith("Pasted")) << m.title.toStdString();
        }
    }
}

// A slow editor answers the first copy chord after the retry: the study that
// counts is the one open at the first chord, so a switch between the two
// imports nothing under the next study's token.
// The paste chord's modifiers take their own milliseconds: a switch the
// watcher sees while Ctrl is down stops the V itself.
TEST(TransferHold, AStudySwitchAsThePasteChordGoesDownStopsIt) {
    HoldScene s;
    s.scene.set("Dictation", "ReverseMode", "replace");
    ASSERT_TRUE(s.pipes.forward());
    s.page_polishes();
    int ctrl_downs = 0;  // the select-all's, then the paste chord's
    const int hook = s.scene.desk.trace().add_hook([&](const tessal::platform::sim::TraceEvent& e) {
        if (e.kind == TraceKind::key && e.actor == "program" && e.what.rfind("Ctrl down", 0) == 0 && ++ctrl_downs == 2) {
            s.scene.switch_study("ACC2");
        }
    });
    s.scene.desk.set_foreground(s.editor);
    EXPECT_FALSE(s.pipes.reverse());
    s.scene.desk.advance(3s);
    s.scene.desk.trace().remove_hook(hook);
    EXPECT_EQ(ctrl_downs, 2);
    EXPECT_EQ(s.ps()->pastes(), 0);
    EXPECT_EQ(s.last_title(), "Report changed - not pasted");
}

TEST(TransferHold, ALateFirstCopyIsNotImportedUnderTheNextStudy) {
    HoldScene s;
    s.ps()->set_copy_delay(1500ms);
    s.scene.at({"program", TraceKind::key, "{Ctrl+C}"},
               [&s] { s.scene.desk.after(1300ms, [&s] { s.scene.switch_study("ACC2"); }); });
    EXPECT_FALSE(s.pipes.forward());
    s.scene.desk.advance(1s);
    EXPECT_TRUE(s.browser()->imports().empty());
    EXPECT_EQ(s.last_title(), "Report changed");
}

// An editor slower than the first wait still answers a send's copy chord
// after that send has ended; the answer is never the next send's copy of the
// next study.
TEST(TransferHold, TheLastSendsLateCopyIsNotTheNextSendsCopy) {
    HoldScene s;
    s.ps()->set_copy_delay(2000ms);
    s.scene.at({"program", TraceKind::key, "{Ctrl+Alt+F3}"}, [&s] {
        s.scene.switch_study("ACC2");
        s.ps()->editor()->set_text(u"FINDINGS: CANARY-7702 study two.\rIMPRESSION: CANARY-7702 clear.");
    });
    EXPECT_FALSE(s.pipes.forward());  // ACC1's copy came on the retry; the switch ends its hold at once
    s.scene.desk.advance(200ms);      // the page reads what that send left
    const std::size_t before = s.browser()->imports().size();
    s.scene.desk.set_foreground(s.editor);
    EXPECT_TRUE(s.pipes.forward());
    const auto imports = s.browser()->imports();
    ASSERT_EQ(imports.size(), before + 1);
    EXPECT_EQ(imports.back().text, u"FINDINGS: CANARY-7702 study two.\r\nIMPRESSION: CANARY-7702 clear.");
    EXPECT_EQ(imports.back().study, s.token_s("ACC2"));
}

// A send stopped before its retry leaves its first chord unanswered: the
// answer may come as late as the retry would have waited, and is still not
// the next send's copy.
TEST(TransferHold, ASendStoppedBeforeItsRetryLeavesNoLateCopyForTheNext) {
    HoldScene s;
    s.ps()->set_copy_delay(2600ms);
    s.scene.at({"program", TraceKind::key, "{Ctrl+C}"},
               [&s] { s.scene.desk.after(1250ms, [&s] { s.scene.desk.set_foreground(s.other); }); });
    EXPECT_FALSE(s.pipes.forward());
    s.scene.switch_study("ACC2");
    s.ps()->editor()->set_text(u"FINDINGS: CANARY-7702 study two.\rIMPRESSION: CANARY-7702 clear.");
    s.scene.desk.set_foreground(s.editor);
    EXPECT_TRUE(s.pipes.forward());
    const auto imports = s.browser()->imports();
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports.back().text, u"FINDINGS: CANARY-7702 study two.\r\nIMPRESSION: CANARY-7702 clear.");
    EXPECT_EQ(imports.back().study, s.token_s("ACC2"));
}

// A send that gave up on an editor too slow for both of its copy chords
// leaves both answers to come: a paste-back pressed then waits them out, so
// neither lands between its copy and the editor's read.
TEST(TransferHold, APasteBackAfterASendThatGaveUpIsNotOverwrittenByTheLateCopies) {
    HoldScene s;
    s.scene.set("Dictation", "ReverseMode", "replace");
    ASSERT_TRUE(s.pipes.forward());
    s.page_polishes();
    s.ps()->set_copy_delay(5500ms);
    s.scene.desk.set_foreground(s.editor);
    EXPECT_FALSE(s.pipes.forward());
    EXPECT_EQ(s.last_title(), "Could not copy the report");
    s.scene.desk.set_foreground(s.editor);
    EXPECT_TRUE(s.pipes.reverse());
    s.scene.desk.advance(3s);
    EXPECT_EQ(s.ps()->pastes(), 1);
    EXPECT_NE(s.editor_text().find(u"Polished CANARY-5521"), std::u16string::npos) << "the editor pasted a late copy";
}

// In the page, with no PowerScribe, the send imports the page's own text,
// copied for it, never what another program left on the clipboard.
TEST(TransferHold, TheInPageSendImportsOnlyWhatItCopied) {
    TransferScene::Options options;
    PipelineRig rig(20.0, true, options);
    const WindowId page = rig.scene.launch_browser({.report = u"FINDINGS: CANARY-7702 typed in the page."});
    const WindowId notes = rig.scene.desk.launch(FakeApp(AppSpec{u"notepad.exe", {}, {}}));
    rig.scene.desk.clipboard().copy_text(notes, kHeldTheirs);
    rig.scene.desk.set_foreground(page);
    auto* browser = rig.scene.app<FakeBrowser>(page);
    rig.scene.desk.uia().set_window_focus(browser->report_area());
    EXPECT_TRUE(rig.pipes.forward());
    ASSERT_EQ(browser->imports().size(), 1u);
    EXPECT_EQ(browser->imports()[0].text, u"FINDINGS: CANARY-7702 typed in the page.");
    EXPECT_EQ(rig.scene.audits().back().outcome, "ok");

    // The page's copy never comes (nothing selectable): nothing is imported.
    browser->set_copies(false);
    rig.scene.desk.clipboard().copy_text(notes, kHeldTheirs);
    EXPECT_FALSE(rig.pipes.forward());
    EXPECT_EQ(browser->imports().size(), 1u);
    EXPECT_EQ(rig.last_title(), "Could not copy the report");
    EXPECT_FALSE(rig.scene.leaked("CANARY-7702"));
}

// A paste flagged at once (another program wrote at its chord) still has the
// editor's lazy read to come: the next transfer, even another paste-back,
// writes nothing to the clipboard until that read is past.
TEST(TransferHold, TheEditorsReadOfAFlaggedPasteNeverTakesTheNextTransfersText) {
    HoldScene s;
    s.scene.set("Dictation", "ReverseMode", "replace");
    ASSERT_TRUE(s.pipes.forward());
    s.page_polishes();
    s.scene.at({"program", TraceKind::key, "{Ctrl+V}"}, [&s] { s.other_copies(); });
    std::optional<std::u16string> first_read;
    s.scene.at({"", TraceKind::app, "paste"}, [&s, &first_read] { first_read = s.editor_text(); });
    EXPECT_FALSE(s.pipes.reverse());
    EXPECT_EQ(s.last_title(), "Check the report");
    s.scene.desk.set_foreground(s.editor);
    EXPECT_TRUE(s.pipes.reverse());
    s.scene.desk.advance(3s);
    ASSERT_TRUE(first_read.has_value());
    EXPECT_EQ(first_read->find(u"Polished"), std::u16string::npos)
        << "the flagged paste read the next paste-back's copy";
    EXPECT_EQ(s.ps()->pastes(), 2);
    EXPECT_NE(s.editor_text().find(u"Polished CANARY-5521"), std::u16string::npos);
}

// The polished report belongs to the study whose draft the page took.
TEST(TransferHold, APolishedReportOfOneStudyNeverLandsInAnotherBySurprise) {
    {  // A manual paste-back in ACC2 of the report made from ACC1's draft asks first.
        HoldScene s;
        s.scene.set("Dictation", "ReverseMode", "replace");
        ASSERT_TRUE(s.pipes.forward());
        s.page_polishes();
        s.scene.switch_study("ACC2");
        const std::u16string acc2_report = s.editor_text();
        EXPECT_FALSE(s.pipes.reverse());
        EXPECT_EQ(s.last_title(), "The polished report in Tessal AI was made from another case's draft");
        // A double press is no answer.
        s.scene.desk.set_foreground(s.editor);
        EXPECT_FALSE(s.pipes.reverse());
        s.scene.desk.advance(3s);
        EXPECT_EQ(s.ps()->pastes(), 0);
        EXPECT_EQ(s.editor_text(), acc2_report);
        // The confirming key once the question was read: the user means it.
        s.scene.desk.set_foreground(s.editor);
        EXPECT_TRUE(s.pipes.reverse_anyway());
        s.scene.desk.advance(3s);
        EXPECT_EQ(s.ps()->pastes(), 1);
    }
    {  // The question was about the report open then: after a switch away and
       // back, the next press is no answer to it.
        HoldScene s;
        s.scene.set("Dictation", "ReverseMode", "replace");
        ASSERT_TRUE(s.pipes.forward());
        s.page_polishes();
        s.scene.switch_study("ACC2");
        const std::u16string acc2_report = s.editor_text();
        EXPECT_FALSE(s.pipes.reverse());
        s.scene.desk.advance(2s);
        s.scene.switch_study("ACC3");
        s.scene.switch_study("ACC2");
        s.scene.desk.advance(2s);
        s.scene.desk.set_foreground(s.editor);
        EXPECT_FALSE(s.pipes.reverse());
        s.scene.desk.advance(3s);
        EXPECT_EQ(s.ps()->pastes(), 0);
        EXPECT_EQ(s.editor_text(), acc2_report);
        EXPECT_EQ(s.last_title(), "The polished report in Tessal AI was made from another case's draft");
    }
    {  // A late ping for ACC2 after a manual send of ACC1: the page holds ACC1's report.
        HoldScene s;
        s.scene.switch_study("ACC2");
        ASSERT_TRUE(s.rt.send());
        s.scene.switch_study("ACC1");
        s.scene.desk.set_foreground(s.editor);
        ASSERT_TRUE(s.pipes.forward());
        s.scene.switch_study("ACC2");
        s.scene.desk.set_foreground(s.editor);
        s.page_polishes();
        const std::u16string acc2_report = s.editor_text();
        // ACC2 was closed and opened again since its send: not that open of it.
        EXPECT_EQ(s.ping("ACC2"), READY_EARLIER);
        EXPECT_EQ(s.last_title(), EARLIER_TITLE);
        // Were it the same open, the page took ACC1's draft since all the same.
        const PendingTransfer same_open{s.scene.study_key.study_key({"ACC2"}), s.pipes.now_s(), s.editor,
                                        "nuance.powerscribe360.exe", s.pipes.last_send->page, s.pipes.study_now()};
        EXPECT_FALSE(s.rt.deliver(same_open));
        s.scene.desk.advance(3s);
        EXPECT_EQ(s.ps()->pastes(), 0);
        EXPECT_EQ(s.editor_text(), acc2_report);
        EXPECT_EQ(s.outcomes_of("round_trip").back(), "deferred");
        EXPECT_EQ(s.last_title(), OTHER_DRAFT_TITLE);
    }
    {  // The page took its draft while the clipboard changed: its report is no study's to trust.
        HoldScene s;
        s.scene.set("Dictation", "ReverseMode", "replace");
        s.scene.at({"msedge.exe", TraceKind::app, "import key"},
                   [&s] { s.scene.desk.after(50ms, [&s] { s.other_copies(); }); });
        EXPECT_FALSE(s.pipes.forward());
        s.page_polishes();
        s.scene.desk.set_foreground(s.editor);
        EXPECT_FALSE(s.pipes.reverse());
        s.scene.desk.advance(3s);
        EXPECT_EQ(s.ps()->pastes(), 0);
        EXPECT_EQ(s.editor_text(), kHeldDraft);
        EXPECT_EQ(s.last_title(), "Check the polished report in Tessal AI");
    }
    {  // Two Tessal AI windows: the delivery copies from the one that took the draft.
        HoldScene s;
        s.scene.set("Dictation", "ReverseMode", "replace");
        ASSERT_TRUE(s.rt.send());
        s.page_polishes();
        s.scene.launch_browser({.report_ready = true, .polished = u"FINDINGS: CANARY-6610 another case's report."});
        s.scene.desk.set_foreground(s.editor);
        EXPECT_EQ(s.ping("ACC1"), READY_QUEUED);
        EXPECT_EQ(s.ps()->pastes(), 1);
        EXPECT_EQ(s.editor_text().find(u"CANARY-6610"), std::u16string::npos);
        EXPECT_NE(s.editor_text().find(u"Polished CANARY-5521"), std::u16string::npos);
    }
    {  // A manual paste-back from a Tessal AI window that did not take the draft asks first.
        HoldScene s;
        s.scene.set("Dictation", "ReverseMode", "replace");
        ASSERT_TRUE(s.pipes.forward());
        s.page_polishes();
        s.scene.launch_browser({.report_ready = true, .polished = u"FINDINGS: CANARY-6610 another case's report."});
        s.scene.desk.set_foreground(s.editor);
        EXPECT_FALSE(s.pipes.reverse());
        s.scene.desk.advance(3s);
        EXPECT_EQ(s.ps()->pastes(), 0);
        EXPECT_EQ(s.editor_text(), kHeldDraft);
        EXPECT_EQ(s.last_title(), "Check the polished report in Tessal AI");
    }
}

// What the user dictated after the send is not in the polished report: the
// round trip leaves it to the user rather than paste over it.
TEST(TransferHold, DictationSinceTheSendDefersTheAutomaticPaste) {
    HoldScene s;
    ASSERT_TRUE(s.rt.send());
    s.scene.desk.advance(1s);
    s.scene.dictate();
    s.page_polishes();  // the microphone has been quiet for more than 3 s
    EXPECT_EQ(s.ping("ACC1"), READY_QUEUED);
    EXPECT_EQ(s.ps()->pastes(), 0);
    EXPECT_EQ(s.editor_text(), kHeldDraft);
    EXPECT_EQ(s.outcomes_of("round_trip").back(), "deferred");
    EXPECT_EQ(s.last_title(), READY_TITLE);
}

// A paste-back cut off by the program's exit still leaves the janitor what
// to wipe: the page's copy is published the moment it lands.
TEST(TransferHold, APasteBackCutOffAtExitLeavesNoReportOnTheClipboard) {
    HoldScene s;
    ASSERT_TRUE(s.pipes.forward());
    s.page_polishes();
    s.scene.desk.advance(30s);  // the send's own wipe has run
    bool armed_mid_transfer = false;
    std::optional<std::u16string> after_exit;
    s.scene.at({"program", TraceKind::foreground, "granted", s.editor}, [&] {
        armed_mid_transfer = s.janitor.pending();
        (void)s.janitor.shutdown(0ms);
        after_exit = s.scene.desk.clipboard().text().value_or(u"");
    });
    (void)s.pipes.reverse();
    EXPECT_TRUE(armed_mid_transfer);
    ASSERT_TRUE(after_exit);
    EXPECT_EQ(after_exit->find(u"CANARY-5521"), std::u16string::npos);
    EXPECT_EQ(s.ps()->pastes(), 0);
}

// The page's process writing again counts as the page's copy only inside
// that copy's own wait: another tab's copy afterwards is never pasted.
TEST(TransferHold, AnotherTabsCopyAfterThePageCopiedIsNeverPasted) {
    // Line ends the editor takes as they are: the page's own copy is what the paste-back pastes.
    HoldScene s(true, u"FINDINGS: Polished CANARY-5521.\r\nIMPRESSION: Polished benign.");
    s.scene.set("Dictation", "ReverseMode", "replace");
    ASSERT_TRUE(s.pipes.forward());
    s.page_polishes();
    s.scene.at({"program", TraceKind::key, "{Ctrl+A}", s.editor},
               [&] { s.scene.desk.clipboard().copy_text(s.page, u"CANARY-4417 another tab's text"); });
    EXPECT_FALSE(s.pipes.reverse());
    s.scene.desk.advance(3s);
    EXPECT_EQ(s.ps()->pastes(), 0);
    EXPECT_EQ(s.editor_text().find(u"CANARY-4417"), std::u16string::npos);
    EXPECT_EQ(s.last_title(), "Clipboard changed - not pasted");
}

// The study opened next from the worklist names no accessions: it is a study
// of its own that nobody can name, never the one sent before it, so the
// polished report of the sent study is not pasted into it, and a round trip
// of the unnamed study leaves the paste to the user.
TEST(TransferHold, AStudyOpenedFromTheWorklistIsNeverTakenForTheOneSent) {
    HoldScene s;
    ASSERT_TRUE(s.rt.send());
    s.scene.open_from_worklist();
    s.scene.desk.set_foreground(s.editor);
    const std::u16string next_report = s.editor_text();
    s.page_polishes();
    EXPECT_EQ(s.ping("ACC1"), READY_EARLIER);
    EXPECT_EQ(s.ps()->pastes(), 0);
    EXPECT_EQ(s.editor_text(), next_report);

    ASSERT_TRUE(s.rt.send());
    EXPECT_EQ(s.rt.pending_count(), 0u);
    EXPECT_EQ(s.outcomes_of("round_trip").back(), "not_tracked");
    EXPECT_EQ(s.audits_of("round_trip").back().fields.value("reason", std::string()), "study unknown");
    EXPECT_NE(s.audits_of("forward").back().fields.value("study", std::string()), "") << "a token of its own";
    EXPECT_NE(s.audits_of("forward").back().fields.value("study", std::string()), s.token_s("ACC1"));
}

// PowerScribe One logs a pending close a moment before the final one, and
// the watcher holds it back meanwhile: a close while the editor reads its
// paste is seen as one through that hold, never called "Pasted".
TEST(TransferHold, APowerScribeOneCloseWhileTheEditorReadsIsSaid) {
    PipelineRig rig(20.0, true, TransferScene::Options{.virtual_time = true, .psone_log = true});
    const WindowId editor =
        rig.scene.launch_psone({.report = u"FINDINGS: CANARY-3390 draft.\rIMPRESSION: CANARY-3390 draft."});
    rig.scene.launch_browser({.polished = kHeldPolished});
    rig.scene.open_study("ACC1");
    rig.scene.set("Dictation", "ReverseMode", "replace");
    rig.scene.desk.set_foreground(editor);
    rig.scene.at({"program", TraceKind::key, "{Ctrl+V}"},
                 [&rig] { rig.scene.desk.after(200ms, [&rig] { rig.scene.close_study(); }); });
    EXPECT_FALSE(rig.pipes.reverse());
    rig.scene.desk.advance(3s);
    EXPECT_EQ(rig.scene.app<tessal::platform::sim::FakePsOne>(editor)->pastes(), 1);
    const auto audits = rig.scene.audits();
    ASSERT_FALSE(audits.empty());
    EXPECT_EQ(audits.back().event, "reverse");
    EXPECT_EQ(audits.back().outcome, "attention");
    EXPECT_EQ(rig.last_title(), "Check both reports");
}
