// The page that took the draft, as the program keeps it with the send: the
// paste-back and the delivery copy that page's report and no other's. Each
// scene asserts what the page imported under which token, what each report
// received and what the clipboard holds afterwards.
#include "features/tessal/round_trip.h"

#include "core/job_runner.h"
#include "platform/sim/processes.h"
#include "platform/sim/windows.h"
#include "powerscribe/feed_payload.h"
#include "support/eventually.h"
#include "support/pipeline_rig.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace tessal::features;
using tessal::platform::WindowId;
using tessal::platform::sim::AppSpec;
using tessal::platform::sim::BrowserOptions;
using tessal::platform::sim::BrowserTab;
using tessal::platform::sim::FakeApp;
using tessal::platform::sim::FakeBrowser;
using tessal::platform::sim::FakePs360;
using tessal::platform::sim::TraceKind;
using tessal::test::not_owned;
using tessal::test::PipelineRig;
using tessal::test::quiet_runner;

namespace {

const char16_t kDraft[] = u"FINDINGS: CANARY-4410 small cyst.\rIMPRESSION: CANARY-4410 benign.";
const char16_t kPolished[] = u"FINDINGS: Polished CANARY-4410.\nIMPRESSION: Polished benign cyst.";
const char16_t kOtherCase[] = u"FINDINGS: CANARY-9917 another patient's fracture.\nIMPRESSION: CANARY-9917 fracture.";
const char16_t kTheirs[] = u"CANARY-3306 another program's words";

bool holds(const std::u16string& text, const char16_t* part) {
    return text.find(part) != std::u16string::npos;
}

// PowerScribe 360 with ACC1 open, the page in a browser window whose tabs
// automation can read (or not), another program, the pipelines with the
// janitor, and the round trip on a job runner.
struct PageScene : PipelineRig {
    explicit PageScene(BrowserOptions browser = {}, double janitor_s = 20.0)
        : PipelineRig(janitor_s, true),
          jobs(scene.desk.os(), not_owned(scene.notifier), quiet_runner()),
          rt(*scene.config, pipes, jobs, scene.watcher.get(), scene.notifier, scene.audit_hook()) {
        editor = scene.launch_ps360({.report = kDraft});
        browser.report_ready = false;
        browser.polished = kPolished;
        browser.processing_time = 5s;
        page = scene.launch_browser(std::move(browser));
        other = scene.desk.launch(FakeApp(AppSpec{u"notepad.exe", {}, {}}));
        scene.open_study("ACC1");
        scene.set("Dictation", "ReadMode", "keys");
        scene.set("Dictation", "ReverseMode", "replace");
        scene.set("Hotkeys", "Reverse", "Ctrl+Shift+F10");
        scene.desk.set_foreground(editor);
    }
    ~PageScene() { jobs.stop(); }

    FakePs360* ps() { return scene.app<FakePs360>(editor); }
    FakeBrowser* browser() { return scene.app<FakeBrowser>(page); }
    std::string token(const char* accession) { return scene.study_key.study_key({accession}).toStdString(); }
    std::u16string report() { return ps()->editor()->text(); }
    std::u16string clipboard() { return scene.desk.clipboard_text().value_or(u""); }
    void polishes() { scene.desk.advance(6s); }
    // Another case of the user's own, polished and shown in a second tab of the page's window.
    void second_tab(const char16_t* title = u"Tessal AI") {
        browser()->open_tab(BrowserTab{.title = title, .polished = kOtherCase, .report_ready = true});
        scene.desk.set_foreground(editor);
    }
    QString ping(const char* accession) {
        const QString decision = rt.on_ready(scene.study_key.study_key({accession}));
        EXPECT_TRUE(tessal::test::eventually([&] { return !jobs.busy(); }, 20s));
        scene.desk.advance(3s);  // the editor reads a paste two seconds after its chord
        return decision;
    }
    std::vector<tessal::test::AuditRecord> audits_of(const char* event) const {
        std::vector<tessal::test::AuditRecord> out;
        for (const auto& a : scene.audits()) {
            if (a.event == QLatin1String(event)) {
                out.push_back(a);
            }
        }
        return out;
    }

    tessal::core::JobRunner jobs;
    RoundTrip rt;
    WindowId editor = 0;
    WindowId page = 0;
    WindowId other = 0;
};

}  // namespace

// Another Tessal AI tab of the same window brought in front, or the page's
// window gone with another page open: the manual key asks before it pastes,
// the delivery never pastes and says what to do.
TEST(TransferPage, AnotherPageInFrontIsNeverPastedAsThisCasesReport) {
    struct Row {
        const char* name;
        bool tab_strip;  // false: the caption is all automation shows
        bool delivery;   // else the manual key
        std::function<void(PageScene&)> act;
        const char* title;
    };
    const Row rows[] = {
        {"a second tab, the key", true, false, [](PageScene& s) { s.second_tab(); },
         "Check the polished report in Tessal AI"},
        {"a second tab, the delivery", true, true, [](PageScene& s) { s.second_tab(); }, "Polished report not pasted"},
        {"a second tab with its own caption, no tab strip, the key", false, false,
         [](PageScene& s) { s.second_tab(u"Tessal AI - CT chest"); }, "Check the polished report in Tessal AI"},
        {"a second tab with its own caption, no tab strip, the delivery", false, true,
         [](PageScene& s) { s.second_tab(u"Tessal AI - CT chest"); }, "Polished report not pasted"},
        {"the page's window gone, another page open, the delivery", true, true,
         [](PageScene& s) {
             (void)s.scene.desk.processes().terminate(s.scene.windows.window_pid(s.page), 0);
             s.scene.launch_browser({.report_ready = true, .polished = kOtherCase});
             s.scene.desk.set_foreground(s.editor);
         },
         "Polished report not pasted"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BrowserOptions options;
        options.tab_strip = row.tab_strip;
        PageScene s(options);
        ASSERT_TRUE(s.rt.send());
        ASSERT_EQ(s.browser()->imports().size(), 1u);
        EXPECT_EQ(s.browser()->imports()[0].study, s.token("ACC1"));
        EXPECT_EQ(s.browser()->imports()[0].tab, 0);
        s.polishes();
        row.act(s);
        if (row.delivery) {
            EXPECT_EQ(s.ping("ACC1"), READY_QUEUED);
            EXPECT_EQ(s.audits_of("round_trip").back().outcome, "deferred");
        } else {
            EXPECT_FALSE(s.pipes.reverse());
            s.scene.desk.advance(3s);
        }
        EXPECT_EQ(s.ps()->pastes(), 0);
        EXPECT_EQ(s.report(), kDraft) << "ACC1's report received nothing";
        EXPECT_FALSE(holds(s.clipboard(), u"CANARY-9917")) << "the other case's report is not on the clipboard";
        EXPECT_EQ(s.last_title(), row.title);
        for (const auto& m : s.scene.notifier.messages()) {
            EXPECT_FALSE(m.title.startsWith("Pasted")) << m.title.toStdString();
        }
        EXPECT_TRUE(s.audits_of("reverse").empty());
        EXPECT_FALSE(s.scene.leaked("CANARY-4410"));
        EXPECT_FALSE(s.scene.leaked("CANARY-9917"));
    }
}

// Back in the tab that took the draft, the key pastes its report at once and
// nothing else's.
TEST(TransferPage, TheTabThatTookTheDraftPastesOnTheFirstPress) {
    PageScene s;
    ASSERT_TRUE(s.pipes.forward());
    s.polishes();
    s.second_tab();
    s.browser()->select_tab(0);
    s.scene.desk.set_foreground(s.editor);
    EXPECT_TRUE(s.pipes.reverse());
    s.scene.desk.advance(3s);
    EXPECT_EQ(s.ps()->pastes(), 1);
    EXPECT_TRUE(holds(s.report(), u"Polished CANARY-4410"));
    EXPECT_FALSE(holds(s.report(), u"CANARY-9917"));
    EXPECT_EQ(s.last_title(), "Pasted into PowerScribe");
}

// A page may read the clipboard long after its chord (the browser's permission
// prompt on a profile's first read): another program's write before its
// report comes makes the delivery a toast and the next key ask first, while
// this program's own wipe in that time does neither.
TEST(TransferPage, AnotherProgramsWriteBeforeALatePageReadIsNeverPasted) {
    BrowserOptions slow;
    slow.read_delay = 6s;
    PageScene s(slow);
    s.scene.at({"msedge.exe", TraceKind::app, "import key"},
               [&s] { s.scene.desk.after(4500ms, [&s] { s.scene.desk.clipboard().copy_text(s.other, kTheirs); }); });
    ASSERT_TRUE(s.rt.send()) << "the import hold ended before the page read";
    s.scene.desk.advance(9s);  // read at 6 s, polished 5 s later
    ASSERT_EQ(s.browser()->imports().size(), 1u);
    EXPECT_EQ(s.browser()->imports()[0].text, kTheirs);
    EXPECT_EQ(s.browser()->imports()[0].study, s.token("ACC1"));
    EXPECT_EQ(s.ping("ACC1"), READY_QUEUED);
    EXPECT_EQ(s.ps()->pastes(), 0);
    EXPECT_EQ(s.report(), kDraft);
    EXPECT_EQ(s.audits_of("round_trip").back().outcome, "deferred");
    EXPECT_EQ(s.audits_of("round_trip").back().fields.value("reason", std::string()), "clipboard changed before the page read");
    EXPECT_EQ(s.last_title(), "Check the draft in Tessal AI");
    EXPECT_EQ(s.clipboard(), kTheirs) << "the other program's text is left as it wrote it";

    s.scene.desk.set_foreground(s.editor);
    EXPECT_FALSE(s.pipes.reverse());
    s.scene.desk.advance(3s);
    EXPECT_EQ(s.ps()->pastes(), 0);
    EXPECT_EQ(s.report(), kDraft);
    EXPECT_EQ(s.last_title(), "Check the polished report in Tessal AI");
    EXPECT_FALSE(s.scene.leaked("CANARY-3306"));
}

TEST(TransferPage, TheJanitorsOwnWipeBeforeThePageReadStillDelivers) {
    PageScene s({}, 2.0);
    ASSERT_TRUE(s.rt.send());
    s.polishes();
    EXPECT_EQ(s.clipboard(), u"") << "the janitor wiped the draft";
    EXPECT_EQ(s.ping("ACC1"), READY_QUEUED);
    EXPECT_EQ(s.ps()->pastes(), 1);
    EXPECT_TRUE(holds(s.report(), u"Polished CANARY-4410"));
    EXPECT_EQ(s.audits_of("round_trip").back().outcome, "ok");
}

// The question about another case's report is answered only by the
// confirming key, right after it: the paste-back key again (the commonest
// reaction to "nothing happened") and a confirmation after another transfer
// paste nothing; the confirmed paste is audited as one, without patient data.
TEST(TransferPage, AnotherCasesReportIsPastedOnlyOnTheConfirmingKey) {
    struct Row {
        const char* name;
        std::function<void(PageScene&)> between;  // after the question, before the answer
        bool confirm;                             // the confirming key; else the paste-back key again
        bool pasted;
    };
    const Row rows[] = {
        {"the paste-back key again 1 s later", [](PageScene& s) { s.scene.desk.advance(1s); }, false, false},
        {"the paste-back key again after another transfer",
         [](PageScene& s) {
             s.scene.desk.set_foreground(s.editor);
             (void)s.pipes.integrate();
             s.scene.desk.advance(1s);
         },
         false, false},
        {"the confirming key after another transfer",
         [](PageScene& s) {
             s.scene.desk.set_foreground(s.editor);
             (void)s.pipes.integrate();
             s.scene.desk.advance(1s);
         },
         true, false},
        {"the confirming key 1 s later", [](PageScene& s) { s.scene.desk.advance(1s); }, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PageScene s;
        ASSERT_TRUE(s.pipes.forward());  // ACC1's draft
        s.polishes();
        s.scene.switch_study("ACC2");
        const std::u16string acc2_report = s.report();
        s.scene.desk.set_foreground(s.editor);
        EXPECT_FALSE(s.pipes.reverse());
        EXPECT_EQ(s.last_title(), "The polished report in Tessal AI was made from another case's draft");
        EXPECT_TRUE(s.scene.notifier.messages().back().text.contains("Ctrl+Alt+Y"));
        row.between(s);
        const std::u16string before = s.report();
        s.scene.desk.set_foreground(s.editor);
        EXPECT_EQ(row.confirm ? s.pipes.reverse_anyway() : s.pipes.reverse(), row.pasted);
        s.scene.desk.advance(3s);
        const auto reverses = s.audits_of("reverse");
        if (row.pasted) {
            EXPECT_EQ(s.ps()->pastes(), 1);
            EXPECT_TRUE(holds(s.report(), u"Polished CANARY-4410"));
            ASSERT_EQ(reverses.size(), 1u);
            EXPECT_EQ(reverses[0].outcome, "ok");
            EXPECT_EQ(reverses[0].fields.value("confirmed", std::string()), "another case's report");
            EXPECT_EQ(reverses[0].fields.value("study", std::string()), s.token("ACC2"));
        } else {
            EXPECT_EQ(s.ps()->pastes(), 0);
            EXPECT_EQ(s.report(), before) << "nothing pasted into ACC2";
            EXPECT_TRUE(reverses.empty());
            EXPECT_EQ(s.last_title(), "The polished report in Tessal AI was made from another case's draft");
        }
        s.scene.desk.advance(25s);
        EXPECT_FALSE(holds(s.clipboard(), u"CANARY-4410")) << "the janitor wiped what the transfers left";
        EXPECT_FALSE(s.scene.leaked("CANARY-4410"));
    }
}

// The page takes the study from this program's feed when it reads: a switch
// right after the import chord still files the draft under the send's study,
// and the feed shows the study open again once the import hold has ended.
TEST(TransferPage, AStudySwitchRightAfterTheImportChordFilesTheDraftUnderTheSendsStudy) {
    BrowserOptions reads_later;
    reads_later.read_delay = 600ms;
    PageScene s(reads_later);
    const auto feed_study = [&s] {
        const auto payload = tessal::ps::payload_for(s.scene.feed_hold.shown(s.scene.watcher->state()),
                                                     s.scene.study_key, tessal::ps::FeedEdition::unknown());
        return nlohmann::json::parse(payload.json).value("studyKey", std::string());
    };
    std::string shown_at_switch;
    s.scene.at({"program", TraceKind::key, "{Ctrl+Alt+F3}"}, [&] {
        s.scene.desk.after(50ms, [&] {
            s.scene.switch_study("ACC2");
            shown_at_switch = feed_study();
        });
    });
    EXPECT_FALSE(s.rt.send()) << "the switch is said";
    s.scene.desk.advance(1s);
    ASSERT_EQ(s.browser()->imports().size(), 1u);
    EXPECT_EQ(s.browser()->imports()[0].text, std::u16string(kDraft).replace(33, 1, u"\r\n"));
    EXPECT_EQ(s.browser()->imports()[0].study, s.token("ACC1"));
    EXPECT_EQ(shown_at_switch, s.token("ACC1"));
    EXPECT_EQ(feed_study(), s.token("ACC2")) << "the hold ended with the import hold";
    EXPECT_EQ(s.ps()->pastes(), 0);
    EXPECT_EQ(s.rt.pending_count(), 0u);
}

// What the editor copies on this program's own chord is this program's to
// wipe, however late it comes: an answer landing in a later transfer's hold,
// and a custom editor's copy written by its helper process.
TEST(TransferPage, ALateAnswerToTheProgramsOwnCopyChordIsWiped) {
    for (const auto& [delay, pause] : {std::pair{5s, 0s}, {7s, 0s}, {12s, 0s}, {12s, 5s}, {14s, 6s}, {16s, 8s}}) {
        SCOPED_TRACE(std::to_string(delay.count()) + " s late, " + std::to_string(pause.count()) + " s pause");
        PageScene s;
        ASSERT_TRUE(s.pipes.forward());  // a report ready in the page
        s.polishes();
        s.ps()->editor()->set_text(u"FINDINGS: CANARY-5120 second case.\rIMPRESSION: CANARY-5120 normal.");
        s.ps()->set_copy_delay(delay);
        s.scene.desk.set_foreground(s.editor);
        (void)s.pipes.forward();
        s.scene.desk.advance(pause);
        s.scene.desk.set_foreground(s.editor);
        (void)s.pipes.reverse();
        s.scene.desk.advance(60s);
        EXPECT_TRUE(s.scene.desk.clipboard().formats().empty()) << "a minute later nothing is on the clipboard";
        EXPECT_FALSE(s.scene.leaked("CANARY-5120"));
    }
}

// A custom editor whose copies a helper process writes: the helper named with
// the editor's process is its copy's owner whichever way the source is found.
TEST(TransferPage, AHelperWrittenCopyOfACustomEditorIsItsCopy) {
    for (const char* source : {"custom", "foreground"}) {
        SCOPED_TRACE(source);
        PipelineRig r;
        const auto helper = r.scene.desk.launch(
            FakeApp(AppSpec{u"msedgewebview2.exe", {}, tessal::platform::sim::WindowSpec{.visible = false}}));
        const auto editor = r.scene.launch_editor(AppSpec{u"notes.exe", {}, {.title = u"Report - Notes"}});
        r.scene.set("Dictation", "Source", source);
        r.scene.set("Dictation", "Processes", "notes.exe,msedgewebview2.exe");
        r.scene.set("Dictation", "TitleFragments", "Report - Notes");
        r.scene.set("Dictation", "ReadMode", "keys");
        auto* app = r.scene.app<tessal::platform::sim::FakeEditorApp>(editor);
        app->text_target()->set_text(kDraft);
        app->set_copies_through(helper);
        const auto page = r.scene.launch_browser();
        r.scene.open_study("ACC1");
        r.scene.desk.set_foreground(editor);
        EXPECT_TRUE(r.pipes.forward());
        const auto imports = r.scene.app<FakeBrowser>(page)->imports();
        ASSERT_EQ(imports.size(), 1u);
        EXPECT_TRUE(holds(imports[0].text, u"CANARY-4410 small cyst"));
        r.scene.desk.advance(60s);
        EXPECT_TRUE(r.scene.desk.clipboard().formats().empty()) << "the draft is wiped";
        EXPECT_FALSE(r.scene.leaked("CANARY-4410"));
    }
}

// A transfer refused because another of the program's own transfers holds the
// clipboard names it in the user's words, never by its internal owner name.
TEST(TransferPage, ABusyClipboardIsNamedInTheUsersWords) {
    PageScene s;
    {
        tessal::core::Lease held(s.scene.clipboard, LEASE_REVERSE, 2.0);
        EXPECT_FALSE(s.pipes.forward());
    }
    EXPECT_TRUE(s.browser()->imports().empty());
    const auto toast = s.scene.notifier.messages().back();
    EXPECT_EQ(toast.title, "Clipboard is busy");
    EXPECT_EQ(toast.text, "The clipboard is in use by the paste-back. Try again in a few seconds.");
    EXPECT_FALSE(toast.text.contains("tessal.")) << toast.text.toStdString();
}

// PowerScribe on its worklist, as its log says (the report closed): neither a
// send nor a paste-back goes on with whatever its screen shows.
TEST(TransferPage, NoReportOpenInPowerScribeRefusesBothWays) {
    for (const bool send : {true, false}) {
        SCOPED_TRACE(send ? "the send" : "the paste-back");
        PageScene s;
        ASSERT_TRUE(s.pipes.forward());
        s.polishes();
        const std::size_t imported = s.browser()->imports().size();
        s.scene.close_study();
        s.scene.desk.set_foreground(s.editor);
        EXPECT_FALSE(send ? s.pipes.forward() : s.pipes.reverse());
        s.scene.desk.advance(3s);
        EXPECT_EQ(s.browser()->imports().size(), imported) << "the page imported nothing more";
        EXPECT_EQ(s.ps()->pastes(), 0);
        EXPECT_EQ(s.report(), kDraft);
        EXPECT_EQ(s.last_title(), "No report open in PowerScribe");
        EXPECT_EQ(s.scene.audits().back().fields.value("reason", std::string()), "no report open");
    }
}
