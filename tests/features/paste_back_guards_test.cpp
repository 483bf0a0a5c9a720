// What keeps a paste-back from putting the wrong text into a report, or the
// right text into the wrong study: the study it must land in, fixed before
// any wait; the clipboard as the page's copy left it, up to the paste chord;
// the editor still in front at each click; a section range that still holds
// what was planned. Each row is a moment the world changes under a paste.
#include "features/tessal/paste_back.h"

#include "core/clipboard.h"
#include "core/job_runner.h"
#include "features/tessal/round_trip.h"
#include "platform/sim/fake_pacs.h"
#include "platform/sim/input.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/uia.h"
#include "platform/sim/windows.h"
#include "support/pipeline_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

using namespace std::chrono_literals;
using namespace tessal::features;
using tessal::platform::WindowId;
using tessal::platform::sim::FakeBrowser;
using tessal::platform::sim::FakePacsViewer;
using tessal::platform::sim::FakePs360;
using tessal::platform::sim::FakePsOne;
using tessal::platform::sim::TraceKind;
using tessal::test::PipelineRig;
using tessal::test::not_owned;
using tessal::test::quiet_runner;
using tessal::test::TransferScene;

namespace {

const char16_t kGuardedDraft[] = u"EXAM: CT chest.\rFINDINGS: CANARY-5120 draft nodule.\rIMPRESSION: CANARY-5120 draft.";
const char16_t kGuardedPolished[] =
    u"FINDINGS: CANARY-5121 polished nodule.\nIMPRESSION:\n1. CANARY-5121 benign nodule.\n2. No effusion.";
// Already in the editor's line ends, so the paste-back writes nothing of its own.
const char16_t kPolishedCrlf[] =
    u"FINDINGS: CANARY-5121 polished nodule.\r\nIMPRESSION:\r\n1. CANARY-5121 benign nodule.\r\n2. No effusion.";
const char16_t kOther[] = u"CANARY-6637 what another program copied meanwhile";

// The editor's paragraphs end in a bare carriage return.
std::u16string as_editor_text(std::u16string text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            continue;
        }
        out += text[i] == u'\n' ? u'\r' : text[i];
    }
    return out;
}

// PowerScribe 360 with study ACC1 open and in front, the Tessal AI page with
// its polished report ready, another program that may copy, the pipelines and
// the round trip as the application wires them. On real time the janitor is
// off (its timer runs on virtual time) and the editor pastes at its chord.
struct PasteBackGuardScene : PipelineRig {
    explicit PasteBackGuardScene(bool virtual_time = true, std::u16string polished = kGuardedPolished, bool report_ready = true)
        : PipelineRig(virtual_time ? 20.0 : 0.0, true, TransferScene::Options{virtual_time}),
          jobs(scene.desk.os(), not_owned(scene.notifier), quiet_runner()),
          rt(*scene.config, pipes, jobs, scene.watcher.get(), scene.notifier, scene.audit_hook()),
          virtual_time_(virtual_time) {
        if (!virtual_time) {
            pipes.paste_watch_s = 0.05;
        }
        editor = scene.launch_ps360({.report = kGuardedDraft});
        page = scene.launch_browser({.report_ready = report_ready, .polished = polished});
        other = scene.launch_editor({u"notes.exe", {}, {.title = u"Notes"}});
        scene.open_study("ACC1");
        scene.desk.set_foreground(editor);
        // The user has not touched keyboard or mouse for a while.
        scene.desk.input().set_last_input_tick(scene.desk.clock().tick_count() - 10'000);
    }
    ~PasteBackGuardScene() { jobs.stop(); }

    FakePs360* ps() { return scene.app<FakePs360>(editor); }
    QString token(const char* accession = "ACC1") { return scene.study_key.study_key({accession}); }
    PendingTransfer pending() { return PendingTransfer{token(), pipes.now_s(), editor, "nuance.powerscribe360.exe"}; }
    void other_copies() { ASSERT_TRUE(scene.desk.clipboard().copy_text(other, kOther)); }
    // Pastes the editor took, once its lazy clipboard read is through.
    int pastes() {
        if (virtual_time_) {
            scene.desk.advance(2100ms);
        }
        return ps()->pastes();
    }
    std::vector<tessal::test::AuditRecord> audits_of(const char* event) const {
        std::vector<tessal::test::AuditRecord> out;
        for (const auto& a : scene.audits()) {
            if (a.event == QString::fromUtf8(event)) {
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

private:
    bool virtual_time_;
};

// The round trip's automatic delivery or the paste-back key.
enum class Path { round_trip, key };

struct StudyRow {
    const char* name;
    std::function<void(PasteBackGuardScene&)> arrange;
};

// The study switches somewhere between the decision to paste and the chord:
// nothing is pasted, the toast says why, and no audit claims a paste.
void expect_study_refused(PasteBackGuardScene& s, Path path) {
    const bool pasted = path == Path::round_trip ? s.rt.deliver(s.pending()) : s.pipes.reverse();
    EXPECT_FALSE(pasted);
    EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+V}"}), 0);
    EXPECT_EQ(s.pastes(), 0);
    EXPECT_EQ(s.last_title(), "Report changed - not pasted");
    for (const auto& a : s.audits_of("reverse")) {
        EXPECT_NE(a.outcome, "ok");
    }
    if (path == Path::round_trip) {
        const auto records = s.audits_of("round_trip");
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().outcome, "failed");
        EXPECT_EQ(records.back().fields.value("reason", std::string()), "paste-back refused");
        EXPECT_EQ(records.back().fields.value("study", std::string()), s.token("ACC1").toStdString());
    }
    EXPECT_FALSE(s.scene.leaked("CANARY-"));
}

// Rows that act at trace points: the same on virtual and on real time.
std::vector<StudyRow> hooked_study_rows() {
    return {
        {"a study opened while the page is looked up",
         [](PasteBackGuardScene& s) { s.scene.at({"program", TraceKind::uia, "", s.page}, [&s] { s.scene.switch_study("ACC2"); }); }},
        {"a study opened at the select-all",
         [](PasteBackGuardScene& s) {
             s.scene.set("Dictation", "ReverseMode", "replace");
             s.scene.at({"program", TraceKind::key, "{Ctrl+A}"}, [&s] { s.scene.switch_study("ACC2"); });
         }},
    };
}

}  // namespace

TEST(PasteBackStudyGuard, AStudyOpenedAfterTheDecisionNeverReceivesTheReport) {
    std::vector<StudyRow> rows = hooked_study_rows();
    rows.push_back({"a study opened during the send's lease wait", [](PasteBackGuardScene& s) {
                        // The send's lease still lingers: the paste-back waits it out.
                        s.scene.clipboard.acquire(LEASE_FORWARD);
                        s.scene.clipboard.release(LEASE_FORWARD, FORWARD_LEASE_HOLD_S);
                        s.scene.desk.after(1500ms, [&s] { s.scene.switch_study("ACC2"); });
                    }});
    // A close leaves the closed study's accessions in the watcher's state:
    // only the question "which study is open now" sees it.
    rows.push_back({"the study closes at the select-all", [](PasteBackGuardScene& s) {
                        s.scene.set("Dictation", "ReverseMode", "replace");
                        s.scene.at({"program", TraceKind::key, "{Ctrl+A}"}, [&s] { s.scene.close_study(); });
                    }});
    rows.push_back({"a study opened while the page copies", [](PasteBackGuardScene& s) {
                        s.scene.at({"program", TraceKind::clipboard_read}, [&s] { s.scene.switch_study("ACC2"); });
                    }});
    rows.push_back({"a study opened at the section read", [](PasteBackGuardScene& s) {
                        s.scene.set("Dictation", "ReverseMode", "sections");
                        s.scene.at({"program", TraceKind::uia, "text", s.editor},
                                   [&s] { s.scene.switch_study("ACC2"); });
                    }});
    for (const Path path : {Path::round_trip, Path::key}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (path == Path::round_trip ? ", round trip" : ", paste-back key"));
            PasteBackGuardScene s;
            row.arrange(s);
            expect_study_refused(s, path);
        }
    }
}

// A study opened at the round trip's last guard, before the watcher's next
// look: the guards pass on the pending study, the watcher sees the switch while
// the paste-back waits out the send's lease, and the paste-back, holding the
// pending study, refuses.
TEST(PasteBackStudyGuard, AStudyTheWatcherSeesOnlyAfterTheGuardsIsRefused) {
    PasteBackGuardScene s;
    s.scene.set("Dictation", "ReverseMode", "replace");
    s.scene.clipboard.acquire(LEASE_FORWARD);
    s.scene.clipboard.release(LEASE_FORWARD, FORWARD_LEASE_HOLD_S);
    bool switched = false;
    s.scene.at({"program", TraceKind::key, "F24"}, [&s, &switched] {
        s.scene.switch_study_unseen("ACC2");
        switched = true;
    });
    expect_study_refused(s, Path::round_trip);
    EXPECT_TRUE(switched) << "the keyboard probe ran";
    EXPECT_TRUE(s.scene.logs.contains("reverse: report switched mid-flight, aborted"));
}

// PowerScribe logs a switch while the paste chord's modifiers go down, long
// before the watcher's next tick: the program has the watcher read its logs
// once right before the chord's key, so the key is withheld.
TEST(PasteBackStudyGuard, ASwitchLoggedAtTheChordsModifiersIsCaughtBeforeItsKey) {
    for (const Path path : {Path::round_trip, Path::key}) {
        SCOPED_TRACE(path == Path::round_trip ? "round trip" : "paste-back key");
        PasteBackGuardScene s;
        bool switched = false;
        s.scene.at({"program", TraceKind::key, "Ctrl down", s.editor}, [&s, &switched] {
            s.scene.switch_study_unseen("ACC2");
            switched = true;
        });
        expect_study_refused(s, path);
        EXPECT_TRUE(switched);
    }
}

TEST(PasteBackStudyGuard, OnRealTime) {
    for (const Path path : {Path::round_trip, Path::key}) {
        for (const auto& row : hooked_study_rows()) {
            SCOPED_TRACE(std::string(row.name) + (path == Path::round_trip ? ", round trip" : ", paste-back key"));
            PasteBackGuardScene s(false);
            row.arrange(s);
            expect_study_refused(s, path);
        }
    }
}

TEST(PasteBackStudyGuard, TheSameStudyStillPastesOnBothPaths) {
    for (const bool virtual_time : {true, false}) {
        for (const Path path : {Path::round_trip, Path::key}) {
            SCOPED_TRACE(std::string(virtual_time ? "virtual" : "real") +
                         (path == Path::round_trip ? ", round trip" : ", paste-back key"));
            PasteBackGuardScene s(virtual_time);
            s.scene.set("Dictation", "ReverseMode", "replace");
            EXPECT_TRUE(path == Path::round_trip ? s.rt.deliver(s.pending()) : s.pipes.reverse());
            EXPECT_EQ(s.pastes(), 1);
            EXPECT_EQ(s.ps()->editor()->text(), as_editor_text(kGuardedPolished));
            EXPECT_EQ(s.last_title(), "Pasted into PowerScribe");
            EXPECT_EQ(s.audits_of("reverse").back().fields.value("study", std::string()), s.token().toStdString());
        }
    }
}

// Another program writes to the clipboard between the page's copy and the
// paste chord: its text is never pasted.
TEST(PasteBackClipboardGuard, AnotherProgramsCopyIsNeverPasted) {
    struct Row {
        const char* name;
        const char16_t* polished;
        bool report_ready;
        std::function<void(PasteBackGuardScene&)> arrange;
        bool pasted;  // the polished report, copied again through the page's chord
        const char* title;
    };
    const Row rows[] = {
        {"right after the page's button copy", kPolishedCrlf, true,
         [](PasteBackGuardScene& s) {
             s.scene.at({"msedge.exe", TraceKind::clipboard_write}, [&s] { s.other_copies(); });
         },
         true, "Pasted into PowerScribe"},
        {"at the page's copy chord, the page having nothing ready", kPolishedCrlf, false,
         [](PasteBackGuardScene& s) {
             s.scene.at({"msedge.exe", TraceKind::app, "copy chord ignored"}, [&s] { s.other_copies(); });
         },
         false, "No polished report copied"},
        {"at the select-all", kPolishedCrlf, true,
         [](PasteBackGuardScene& s) {
             s.scene.at({"program", TraceKind::key, "{Ctrl+A}"}, [&s] { s.other_copies(); });
         },
         false, "Clipboard changed - not pasted"},
        {"after the paste-back wrote the sanitised text", kGuardedPolished, true,
         [](PasteBackGuardScene& s) {
             s.scene.at({"program", TraceKind::key, "{Ctrl+A}"}, [&s] { s.other_copies(); });
         },
         false, "Clipboard changed - not pasted"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PasteBackGuardScene s(true, row.polished, row.report_ready);
        s.scene.set("Dictation", "ReverseMode", "replace");
        row.arrange(s);
        EXPECT_EQ(s.pipes.reverse(), row.pasted);
        EXPECT_EQ(s.last_title(), row.title) << s.scene.logs.text().toStdString();
        const int pastes = s.pastes();
        if (row.pasted) {
            EXPECT_EQ(pastes, 1);
            EXPECT_EQ(s.ps()->editor()->text(), as_editor_text(row.polished));
            EXPECT_TRUE(s.scene.logs.contains("reverse: copied via chord"));
        } else {
            EXPECT_EQ(pastes, 0);
            EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+V}"}), 0);
            EXPECT_EQ(s.ps()->editor()->text(), kGuardedDraft);
            // What is on the clipboard now is the other program's: no wipe is armed for it.
            EXPECT_FALSE(s.janitor.pending());
            EXPECT_EQ(s.scene.desk.clipboard_text(), std::u16string(kOther));
        }
        EXPECT_FALSE(s.scene.leaked("CANARY-"));
    }
}

TEST(PasteBackClipboardGuard, OnRealTime) {
    PasteBackGuardScene s(false, kPolishedCrlf);
    s.scene.set("Dictation", "ReverseMode", "replace");
    s.scene.at({"program", TraceKind::key, "{Ctrl+A}"}, [&s] { s.other_copies(); });
    EXPECT_FALSE(s.pipes.reverse());
    EXPECT_EQ(s.last_title(), "Clipboard changed - not pasted");
    EXPECT_EQ(s.ps()->pastes(), 0);
    EXPECT_EQ(s.ps()->editor()->text(), kGuardedDraft);
    EXPECT_FALSE(s.scene.leaked("CANARY-"));
}

// A PACS viewer comes in front while the program looks for the place to
// click in PowerScribe: no click goes anywhere.
TEST(PasteBackEditorGuard, NoClickOnceAnotherWindowIsInFront) {
    struct Row {
        const char* name;
        bool psone;
    };
    for (const Row row : {Row{"PowerScribe 360", false}, Row{"PowerScribe One", true}}) {
        SCOPED_TRACE(row.name);
        PipelineRig r;
        const WindowId ps = row.psone ? r.scene.launch_psone({.report = kGuardedDraft}) : r.scene.launch_ps360({.report = kGuardedDraft});
        if (row.psone) {
            // The focus sits on the Report tab: the editor needs a click.
            r.scene.desk.uia().set_window_focus(r.scene.app<FakePsOne>(ps)->report_tab());
        }
        const WindowId page = r.scene.launch_browser({.polished = kGuardedPolished});
        const WindowId pacs = r.scene.desk.launch(FakePacsViewer{});
        // On the second monitor: PowerScribe's safe points stay uncovered.
        r.scene.desk.windows().set_rect(pacs, {1700, 0, 2900, 1000});
        r.scene.open_study("ACC1");
        r.scene.desk.set_foreground(page);
        r.scene.at({"program", TraceKind::uia, "", ps}, [&r, pacs] { r.scene.desk.set_foreground(pacs); });
        EXPECT_FALSE(r.pipes.reverse());
        EXPECT_EQ(r.count({"program", TraceKind::click}), 0);
        EXPECT_EQ(r.count({"program", TraceKind::key, "{Ctrl+V}"}), 0);
        EXPECT_EQ(r.last_title(), "Open the report editor");
        EXPECT_EQ(r.scene.notifier.messages().back().text, "PowerScribe focus changed, so nothing was pasted.");
    }
}

// The section range planned on the editor's text no longer holds it when
// the selection is made: nothing is pasted in either section mode, while a
// plan that could not be made at all, or a selection the editor refused
// with its text unchanged, still pastes the whole report with its note.
TEST(PasteBackEditorGuard, ASectionThatNoLongerMatchesIsNotPastedOver) {
    const std::u16string dictated = u"EXAM: CT chest.\rFINDINGS: CANARY-5120 fresh dictation.\rIMPRESSION: CANARY-5120 new.";
    struct Row {
        const char* name;
        const char* mode;
        bool edited;  // the user dictates between the read and the selection
        const char16_t* editor_text;
        bool pasted;
        const char* title;
        bool selection_refused = false;  // the editor refuses the selection, its text untouched
    };
    const Row rows[] = {
        {"sections, edited since the read", "sections", true, kGuardedDraft, false, "Report changed - not pasted"},
        {"impression, edited since the read", "impression", true, kGuardedDraft, false, "Impression not pasted"},
        {"sections without a FINDINGS header", "sections", false, u"Dictated without headers.", true,
         "Pasted into PowerScribe"},
        {"sections, the selection refused without an edit", "sections", false, kGuardedDraft, true, "Pasted into PowerScribe",
         true},
        {"impression, the selection refused without an edit", "impression", false, kGuardedDraft, false,
         "Impression not pasted", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PasteBackGuardScene s;
        s.ps()->editor()->set_text(row.editor_text);
        if (std::string(row.mode) == "sections") {
            s.scene.set("Dictation", "ReverseMode", "sections");
        }
        if (row.selection_refused) {
            s.ps()->editor()->refuse_selections(1);
        }
        if (row.edited) {
            // Right after the read, as the placement looks for the planned range.
            s.scene.at({"program", TraceKind::uia, "range", s.editor},
                       [&s, dictated] { s.ps()->editor()->set_text(dictated); });
        }
        const bool pasted = std::string(row.mode) == "impression" ? s.pipes.reverse_impression() : s.pipes.reverse();
        EXPECT_EQ(pasted, row.pasted);
        EXPECT_EQ(s.last_title(), row.title);
        if (row.pasted) {
            EXPECT_TRUE(s.scene.notifier.messages().back().text.startsWith("Pasted the whole report: "));
            if (row.selection_refused) {
                EXPECT_EQ(s.scene.notifier.messages().back().text,
                          "Pasted the whole report: the section could not be selected in the editor. Ctrl+Z undoes it.");
            }
            EXPECT_EQ(s.pastes(), 1);
        } else {
            EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+V}"}), 0);
            EXPECT_EQ(s.pastes(), 0);
            EXPECT_EQ(s.ps()->editor()->text(), row.edited ? dictated : std::u16string(kGuardedDraft))
                << "the fresh dictation, header and signature stay";
        }
        EXPECT_FALSE(s.scene.leaked("CANARY-"));
    }
}

// The editor reads the clipboard up to about 2 s after the paste chord, so a
// write in that time goes into the report and cannot be stopped. It is seen:
// the toast asks to check the report, the audit does not say ok, and the round
// trip is not called done. The foreign text is not wiped.
TEST(PasteBackClipboardGuard, AWriteBeforeTheEditorsLazyReadIsReported) {
    for (const Path path : {Path::round_trip, Path::key}) {
        SCOPED_TRACE(path == Path::round_trip ? "round trip" : "paste-back key");
        PasteBackGuardScene s(true, kPolishedCrlf);
        s.scene.set("Dictation", "ReverseMode", "replace");
        s.scene.at({"program", TraceKind::key, "{Ctrl+V}"}, [&s] { s.scene.desk.after(500ms, [&s] { s.other_copies(); }); });
        EXPECT_FALSE(path == Path::round_trip ? s.rt.deliver(s.pending()) : s.pipes.reverse());
        EXPECT_EQ(s.pastes(), 1) << "the paste could not be held back";
        EXPECT_EQ(s.last_title(), "Check the report");
        EXPECT_EQ(s.scene.notifier.messages().back().text,
                  "The clipboard changed while PowerScribe pasted - check the report; Ctrl+Z undoes it.");
        const auto reverse = s.audits_of("reverse");
        ASSERT_EQ(reverse.size(), 1u);
        EXPECT_NE(reverse.back().outcome, "ok");
        EXPECT_EQ(reverse.back().fields.value("reason", std::string()), "clipboard changed during the paste");
        for (const auto& a : s.audits_of("round_trip")) {
            EXPECT_NE(a.outcome, "ok");
        }
        s.scene.desk.advance(30s);
        EXPECT_FALSE(s.janitor.pending());
        EXPECT_EQ(s.scene.desk.clipboard_text(), std::u16string(kOther));
        EXPECT_FALSE(s.scene.leaked("CANARY-"));
    }
}

// The page writes its report to the clipboard twice, the second time a
// moment after the first: that is still the polished report, so the paste
// goes ahead and the report is wiped later like any other.
TEST(PasteBackClipboardGuard, ThePagesLateSecondWriteIsPastedAndWiped) {
    for (const Path path : {Path::round_trip, Path::key}) {
        SCOPED_TRACE(path == Path::round_trip ? "round trip" : "paste-back key");
        PasteBackGuardScene s(true, kPolishedCrlf);
        s.scene.set("Dictation", "ReverseMode", "replace");
        s.scene.at({"msedge.exe", TraceKind::clipboard_write}, [&s] {
            s.scene.desk.after(200ms, [&s] { s.scene.desk.clipboard().copy_text(s.page, kPolishedCrlf); });
        });
        EXPECT_TRUE(path == Path::round_trip ? s.rt.deliver(s.pending()) : s.pipes.reverse());
        EXPECT_EQ(s.last_title(), "Pasted into PowerScribe");
        EXPECT_EQ(s.pastes(), 1);
        EXPECT_EQ(s.ps()->editor()->text(), as_editor_text(kPolishedCrlf));
        EXPECT_TRUE(tessal::test::trace_shows(s.trace(), {{"msedge.exe", TraceKind::clipboard_write},
                                                          {"msedge.exe", TraceKind::clipboard_write},
                                                          {"program", TraceKind::key, "{Ctrl+V}"}}));
        s.scene.desk.advance(30s);
        EXPECT_TRUE(s.scene.desk.clipboard().formats().empty()) << "the polished report is wiped";
        EXPECT_TRUE(s.scene.logs.contains("janitor: clipboard wiped (reverse)"));
        EXPECT_FALSE(s.scene.leaked("CANARY-"));
    }
}

// Quitting a moment after the paste chord: the editor has not read the
// clipboard yet, so the exit wipe waits for the paste's hold to end, and the
// report the toast and audit call pasted is the one in the editor.
TEST(PasteBackClipboardGuard, AnExitRightAfterThePasteChordLetsTheEditorReadFirst) {
    PasteBackGuardScene s(true, kPolishedCrlf);
    s.scene.set("Dictation", "ReverseMode", "replace");
    s.pipes.paste_watch_s = 0;  // the paste-back has answered; the app is on its way out
    ASSERT_TRUE(s.pipes.reverse());
    ASSERT_TRUE(s.janitor.pending());
    s.scene.desk.advance(300ms);
    EXPECT_TRUE(s.janitor.shutdown());
    EXPECT_EQ(s.ps()->pastes(), 1) << "the editor read the clipboard before the wipe";
    EXPECT_EQ(s.ps()->editor()->text(), as_editor_text(kPolishedCrlf));
    EXPECT_TRUE(s.scene.desk.clipboard().formats().empty()) << "and the report is wiped on the way out";
    EXPECT_TRUE(s.scene.logs.contains("janitor: clipboard wiped (reverse)"));
    EXPECT_FALSE(s.scene.leaked("CANARY-"));
}

// An always-on-top window over the point a transfer would click (a
// dictation toolbar, a chat popup) would take the click: nothing is
// clicked, and the transfer names the program in the way.
TEST(PasteBackEditorGuard, NoClickWhereAnAlwaysOnTopWindowLies) {
    struct Row {
        const char* name;
        std::function<void(PasteBackGuardScene&)> arrange;
        std::function<bool(PasteBackGuardScene&)> act;
        const char* title;
        const char* body;
    };
    const Row rows[] = {
        {"the paste-back's click into PowerScribe 360", [](PasteBackGuardScene&) {}, [](PasteBackGuardScene& s) { return s.pipes.reverse(); },
         "Open the report editor",
         "overlay.exe is over the report editor, so nothing was pasted. Move it aside and press the key again."},
        {"the send's click into PowerScribe 360", [](PasteBackGuardScene& s) { s.scene.set("Dictation", "ReadMode", "keys"); },
         [](PasteBackGuardScene& s) { return s.pipes.forward(); }, "Open the report editor",
         "overlay.exe is over the report editor, so nothing was sent. Move it aside and press the key again."},
        {"the marker's click into PowerScribe 360", [](PasteBackGuardScene&) {}, [](PasteBackGuardScene& s) { return s.pipes.integrate(); },
         "Open the report editor",
         "overlay.exe is over the report editor, so the marker was not inserted. Move it aside and press the key "
         "again."},
        {"the coordinate click on the page",
         [](PasteBackGuardScene& s) {
             s.scene.set("Tessal", "EnableCoordinateFallback", "on");
             s.scene.app<FakeBrowser>(s.page)->copy_button()->remove();
             // A new import: the page is busy and its copy chord gives nothing.
             s.scene.desk.set_foreground(s.page);
             ASSERT_TRUE(s.scene.input.send_chord({tessal::core::VK_CONTROL, tessal::core::VK_MENU}, 0x72));
         },
         [](PasteBackGuardScene& s) { return s.pipes.reverse(); }, "No polished report copied",
         "overlay.exe is over Tessal AI's copy button. Move it aside and press the key again."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PasteBackGuardScene s;
        s.scene.set("Dictation", "ReverseMode", "replace");
        row.arrange(s);
        s.scene.desk.launch(tessal::platform::sim::FakeApp(tessal::platform::sim::AppSpec{
            u"overlay.exe",
            {},
            {.title = u"Overlay", .rect = {0, 0, 4000, 3000}, .ex_style = tessal::platform::kWsExTopmost}}));
        s.scene.desk.set_foreground(s.editor);
        EXPECT_FALSE(row.act(s));
        EXPECT_EQ(s.count({"program", TraceKind::click}), 0);
        EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+V}"}), 0);
        EXPECT_EQ(s.last_title(), row.title);
        EXPECT_EQ(s.scene.notifier.messages().back().text, row.body);
        EXPECT_TRUE(s.scene.logs.contains("covers the click point; no click"));
    }
}
