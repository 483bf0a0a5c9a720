// The paste-back and the integrate marker on the simulated workstation.
#include "features/tessal/paste_back.h"

#include "core/clipboard.h"
#include "core/job_runner.h"
#include "platform/sim/processes.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/windows.h"
#include "support/eventually.h"
#include "support/pipeline_rig.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace tessal::features;
using tessal::platform::WindowId;
using tessal::platform::sim::FakeBrowser;
using tessal::platform::sim::FakePs360;
using tessal::platform::sim::TraceKind;
using tessal::test::PipelineRig;
using tessal::test::trace_shows;

namespace {

// Paragraphs end with \r here, as in the editor, while the page's report below uses \n. The EXAM
// line holds dictated words, which is why sections mode keeps the header. The CANARY markers let
// the leak checks look for report text.
const char16_t kPasteBackDraft[] = u"EXAM: CT chest.\rFINDINGS: CANARY-8841 draft nodule.\rIMPRESSION: CANARY-8841 draft.";
const char16_t kPasteBackPolished[] =
    u"FINDINGS: CANARY-9902 polished nodule.\nIMPRESSION:\n1. CANARY-9902 benign nodule.\n2. No effusion.";

// A desk ready for a paste-back: an editor with the draft, a browser with the polished report,
// study ACC1 open and the page in front. The tests set their options on it and then press the key
// through pipes.
struct PasteScene : PipelineRig {
    // The 20 s default lies well past the 2.1 s that tests advance to see a paste land, so the
    // wipe stays out of their traces. Tests about the wipe pass a shorter delay.
    explicit PasteScene(double janitor_delay_s = 20.0, std::u16string polished = kPasteBackPolished)
        : PipelineRig(janitor_delay_s) {
        editor = scene.launch_ps360({.report = kPasteBackDraft});
        page = scene.launch_browser({.polished = polished});
        scene.open_study("ACC1");
        scene.desk.set_foreground(page);
    }
    FakePs360* ps() { return scene.app<FakePs360>(editor); }
    FakeBrowser* browser() { return scene.app<FakeBrowser>(page); }

    WindowId editor = 0;
    WindowId page = 0;
};

}  // namespace

// Time of the first trace event that matches the step, or -1 ns when none does. The -1 is no time,
// so a difference built from it means nothing; trace_shows checks the paste chord and the
// activation beforehand.
std::chrono::nanoseconds first_at(const std::vector<tessal::platform::sim::TraceEvent>& trace,
                                  const tessal::test::TraceStep& step) {
    for (const auto& e : trace) {
        if (tessal::test::step_matches(e, step)) {
            return e.at;
        }
    }
    return std::chrono::nanoseconds(-1);
}

TEST(PasteBack, ReplacePastesOnceAndTheEditorReadsItLazilyAsOneUndoStep) {
    // With a delay of 1 s the wipe falls due before the editor reads the clipboard at 2 s, so the
    // janitor has to wait for the paste to finish.
    PasteScene s(1.0);
    s.scene.set("Dictation", "ReverseMode", "replace");
    const std::size_t undo_before = s.ps()->undo_depth();
    ASSERT_TRUE(s.pipes.reverse());
    const auto trace = s.trace();
    // The page is copied before the editor comes forward, and the click puts the focus in the
    // report before Ctrl+A, which would otherwise select in whatever control had it.
    EXPECT_TRUE(trace_shows(trace, {{"program", TraceKind::uia, "invoke", s.page},
                                    {"program", TraceKind::clipboard_read},
                                    {"program", TraceKind::foreground, "granted", s.editor},
                                    {"program", TraceKind::click, "", s.editor},
                                    {"program", TraceKind::key, "{Ctrl+A}", s.editor},
                                    {"program", TraceKind::key, "{Ctrl+V}", s.editor}}));
    EXPECT_EQ(s.count({"program", TraceKind::clipboard_read}), 1);
    EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+V}"}), 1);
    const auto pasted_at = first_at(trace, {"program", TraceKind::key, "{Ctrl+V}"});

    s.scene.desk.advance(2100ms);  // the editor reads the clipboard 2 s after the chord
    EXPECT_EQ(s.ps()->pastes(), 1);
    // The page's \n arrive in the editor as \r, so the expected text is converted before the
    // comparison.
    std::u16string expected = kPasteBackPolished;
    std::replace(expected.begin(), expected.end(), u'\n', u'\r');
    EXPECT_EQ(s.ps()->editor()->text(), expected);
    // Select-all and paste together cost one undo step, so a single Ctrl+Z brings the draft back.
    EXPECT_EQ(s.ps()->undo_depth(), undo_before + 1);

    // The janitor (1 s) finds the paste's lease holding, defers, then wipes.
    s.scene.desk.advance(2s);
    EXPECT_FALSE(s.scene.desk.clipboard().is_format_available(tessal::platform::FORMAT_UNICODE_TEXT));
    std::vector<std::chrono::nanoseconds> writes;
    // Writes and clears both count, while those up to the chord are left out. What remains must be
    // the one wipe, so nothing replaced the text while the editor had yet to read it.
    for (const auto& e : s.trace()) {
        if ((e.kind == TraceKind::clipboard_write || e.kind == TraceKind::clipboard_clear) && e.at > pasted_at) {
            writes.push_back(e.at - pasted_at);
        }
    }
    ASSERT_EQ(writes.size(), 1u);
    // A wipe that followed the 1 s delay alone would come too early for this bound; 2.5 s puts it
    // after the editor's read at 2 s.
    EXPECT_GE(writes[0], 2500ms);
    EXPECT_TRUE(s.scene.logs.contains("janitor: clipboard wiped (reverse)"));
    const auto audit = s.scene.audits().back();
    EXPECT_EQ(audit.outcome, "ok");
    EXPECT_EQ(audit.fields["mode"], "replace");
    // Counts the page's own text, where a line end is a single \n; the \r\n form would give a
    // larger number.
    EXPECT_EQ(audit.fields["chars"], static_cast<int>(std::u16string(kPasteBackPolished).size()));
    EXPECT_EQ(audit.fields["fallback"], false);
    // The accession ACC1 has four characters, so a length of 24 shows that the audit holds another
    // form of it.
    EXPECT_EQ(std::string(audit.fields["study"]).size(), 24u);
    EXPECT_EQ(s.last_title(), "Pasted into PowerScribe");
    EXPECT_FALSE(s.scene.leaked("CANARY-9902"));
    EXPECT_FALSE(s.scene.leaked("CANARY-8841"));
}

// Runs each row in its own scene, so settings, hooks and traces do not carry over. Many refusing
// rows look for a missing {Ctrl+V} besides the message, since a toast alone does not show that
// nothing was sent.
TEST(PasteBack, EdgeCases) {
    struct Case {
        const char* name;
        // The minimum of 20 characters is measured after trimming, but the text is pasted and
        // counted untrimmed. In the 20-character row, two spaces, 20 digits, a space and a \n make
        // the 24 characters its message reports; the row with 19 digits is refused.
        const char16_t* polished;  // null: the usual report
        // Runs before the press and may be null. A hook set here with scene.at fires in the middle
        // of the press, which lets a row change the desk between two steps.
        std::function<void(PasteScene&)> arrange;
        std::function<bool(PasteScene&)> act;
        // Expected return value of act; it also decides whether the last message must have the
        // level ok or warn.
        bool pasted;
        const char* title;
        const char* body_part;
        std::function<void(PasteScene&)> check;
    };
    auto reverse = [](PasteScene& s) { return s.pipes.reverse(); };
    const Case cases[] = {
        {"no copy button: the page's copy chord", nullptr,
         [](PasteScene& s) { s.browser()->copy_button()->remove(); }, reverse, true, "Pasted into PowerScribe", "",
         [](PasteScene& s) {
             EXPECT_TRUE(s.scene.logs.contains("reverse: copied via chord Ctrl+Alt+Backtick"));
         }},
        {"nothing to copy and no coordinate click", nullptr,
         [](PasteScene& s) {
             // A new import: the page is busy for 3 s and has nothing to copy.
             ASSERT_TRUE(s.scene.input.send_chord({tessal::core::VK_CONTROL, tessal::core::VK_MENU}, 0x72));
             s.scene.desk.advance(200ms);  // the page reads the clipboard after the chord
             // Guards the arrangement: 200 ms into a 3 s import the page is still busy, so there
             // is no finished report for the press to copy.
             ASSERT_FALSE(s.browser()->report_ready());
             // With the fallback on, the press could still click at a fixed fraction of the page
             // window. The check below wants no click on the page at all.
             s.scene.set("Tessal", "EnableCoordinateFallback", "off");
         },
         reverse, false, "No polished report copied", "",
         [](PasteScene& s) { EXPECT_EQ(s.count({"program", TraceKind::click, "", s.page}), 0); }},
        {"19 characters after trimming", u"  1234567890123456789 \n", nullptr, reverse, false, "No polished report copied", "", nullptr},
        {"20 characters pass", u"  12345678901234567890 \n",
         [](PasteScene& s) { s.scene.set("Dictation", "ReverseMode", "replace"); }, reverse, true, "Pasted into PowerScribe", "Replaced the report with 24 characters.", nullptr},
        {"sections keep a dictated header", nullptr, [](PasteScene& s) { s.scene.set("Dictation", "ReverseMode", "sections"); },
         reverse, true, "Pasted into PowerScribe", "; the header kept. Ctrl+Z undoes it.",
         [](PasteScene& s) {
             // The editor reads the clipboard 2 s after the chord, so the pasted text can be
             // looked at only past that point.
             s.scene.desk.advance(2100ms);
             const auto rtf = s.ps()->last_paste_rtf();
             ASSERT_TRUE(rtf);
             EXPECT_NE(rtf->find("{\\listtext\\f0\\fs24 2. }"), std::string::npos) << *rtf;
             // rfind limited to position 0 is a starts-with test: the dictated EXAM line still
             // opens the report.
             EXPECT_EQ(s.ps()->editor()->text().rfind(u"EXAM: CT chest.\r", 0), 0u);
             EXPECT_EQ(s.ps()->pastes(), 1);
         }},
        {"sections without FINDINGS: the whole report", nullptr,
         [](PasteScene& s) {
             s.scene.set("Dictation", "ReverseMode", "sections");
             s.ps()->editor()->set_text(u"Dictated without headers.");
         },
         reverse, true, "Pasted into PowerScribe", "Pasted the whole report: ",
         [](PasteScene& s) {
             // The audit gives the mode that ran, replace, and marks with fallback that the
             // sections could not be placed.
             EXPECT_EQ(s.scene.audits().back().fields["fallback"], true);
             EXPECT_EQ(s.scene.audits().back().fields["mode"], "replace");
             EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+A}", s.editor}), 1);
         }},
        {"a kept-tail pattern with an empty alternative still keeps the signature", nullptr,
         [](PasteScene& s) {
             s.scene.set("Dictation", "ReverseMode", "sections");
             // The last | leaves an empty alternative, which would match anywhere. It is dropped,
             // and the other two still find the signature.
             s.scene.set("Dictation", "KeepTailPattern", "Electronically signed|Dictated by|");
             s.ps()->editor()->set_text(std::u16string(kPasteBackDraft) + u"\r\rElectronically signed by Dr X");
         },
         reverse, true, "Pasted into PowerScribe", "; the header and the closing lines kept.",
         [](PasteScene& s) {
             s.scene.desk.advance(2100ms);
             const std::u16string text = s.ps()->editor()->text();
             EXPECT_NE(text.find(u"No effusion."), std::u16string::npos);
             // The word draft stands in both replaced sections but not in the kept EXAM line, so
             // its absence shows that both are gone.
             EXPECT_EQ(text.find(u"draft"), std::u16string::npos);
             EXPECT_TRUE(text.ends_with(u"\r\rElectronically signed by Dr X"));
         }},
        {"a kept-tail pattern that matches every line: nothing pasted", nullptr,
         [](PasteScene& s) {
             s.scene.set("Dictation", "ReverseMode", "sections");
             // Here the empty alternative sits inside a group and cannot be dropped as in the row
             // above. Running without a pattern instead would paste over the signature, so the
             // press is refused.
             s.scene.set("Dictation", "KeepTailPattern", "(Electronically signed|)");
             s.ps()->editor()->set_text(std::u16string(kPasteBackDraft) + u"\r\rElectronically signed by Dr X");
         },
         reverse, false, "Nothing was pasted",
         "[Dictation] KeepTailPattern cannot be used (it matches every line), so the closing lines would be "
         "overwritten.",
         [](PasteScene& s) {
             EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+V}"}), 0);
             EXPECT_TRUE(s.scene.logs.contains(
                 "reverse(sections): refused, [Dictation] KeepTailPattern cannot be used (it matches every line)"));
             EXPECT_EQ(s.ps()->editor()->text(), std::u16string(kPasteBackDraft) + u"\r\rElectronically signed by Dr X");
         }},
        {"a signature above a long addendum: nothing pasted", nullptr,
         [](PasteScene& s) {
             s.scene.set("Dictation", "ReverseMode", "sections");
             // With 900 characters between the signatures, the block from the first one is too
             // long to count as closing lines, and just the last signature would be kept. The
             // replaced stretch would then take in the first signature and the addendum.
             s.ps()->editor()->set_text(std::u16string(kPasteBackDraft) + u"\rElectronically signed by Dr X\rADDENDUM: " +
                                        std::u16string(900, u'a') + u"\rElectronically signed by Dr Y");
         },
         reverse, false, "Nothing was pasted", "closing lines above its last ones",
         [](PasteScene& s) {
             EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+V}"}), 0);
             EXPECT_EQ(s.ps()->editor()->text(), std::u16string(kPasteBackDraft) + u"\rElectronically signed by Dr X\rADDENDUM: " +
                                                     std::u16string(900, u'a') + u"\rElectronically signed by Dr Y");
             EXPECT_EQ(s.scene.audits().back().outcome, "failed");
         }},
        {"a kept-tail pattern past the match limit: nothing pasted", nullptr,
         [](PasteScene& s) {
             s.scene.set("Dictation", "ReverseMode", "sections");
             // On a run of x without a y, the nested repeats try a number of splits that grows
             // exponentially with the length of the run, until the engine gives up. The 30 x below
             // are enough for that.
             s.scene.set("Dictation", "KeepTailPattern", "(x+x+)+y|Electronically signed");
             s.ps()->editor()->set_text(std::u16string(kPasteBackDraft) + u"\r" + std::u16string(30, u'x') +
                                        u"\r\rElectronically signed by Dr X");
         },
         reverse, false, "Nothing was pasted",
         "[Dictation] KeepTailPattern cannot be used (it exceeds the match limit of the expression engine), so the "
         "closing lines would be overwritten.",
         [](PasteScene& s) {
             EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+V}"}), 0);
             EXPECT_TRUE(s.ps()->editor()->text().ends_with(u"\r\rElectronically signed by Dr X"));
         }},
        {"impression under keys names the paste-back key", nullptr,
         [](PasteScene& s) { s.scene.set("Dictation", "ReadMode", "keys"); },
         [](PasteScene& s) { return s.pipes.reverse_impression(); }, false, "Impression not pasted",
         "the editor read is off ([Dictation] ReadMode=keys). Ctrl+Backtick pastes the whole report.",
         [](PasteScene& s) {
             // Impression mode has to find its section in text read from the editor, and
             // ReadMode=keys switches that read off. It does not fall back to the whole report;
             // the message names the key for that instead.
             EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+V}"}), 0);
             EXPECT_EQ(s.scene.audits().back().fields["reason"], "impression place not found");
             EXPECT_EQ(s.scene.audits().back().fields["mode"], "impression");
         }},
        {"insert: no select-all", nullptr, [](PasteScene& s) { s.scene.set("Dictation", "ReverseMode", "insert"); }, reverse,
         true, "Pasted into PowerScribe", "Inserted ",
         [](PasteScene& s) { EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+A}"}), 0); }},
        {"the selection moved between the select and the chord: nothing pasted", nullptr,
         [](PasteScene& s) {
             // Sections mode writes the clipboard after it has selected the section and before it
             // sends the chord. A hook on that write therefore lands in the gap where the
             // selection can still change.
             s.scene.set("Dictation", "ReverseMode", "sections");
             // A click in the report right after the section was selected.
             s.scene.at({"program", TraceKind::clipboard_write}, [&s] { s.ps()->editor()->select(0, 0); });
         },
         reverse, false, "Selection changed - not pasted", "The selection in PowerScribe moved before the paste",
         [](PasteScene& s) {
             // Moves past the editor's 2 s read delay, so a chord sent by mistake would show up as
             // a paste.
             s.scene.desk.advance(2100ms);
             EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+V}"}), 0);
             EXPECT_EQ(s.ps()->editor()->text(), kPasteBackDraft);
             EXPECT_EQ(s.ps()->pastes(), 0);
             ASSERT_FALSE(s.scene.audits().empty());
             EXPECT_EQ(s.scene.audits().back().outcome, "failed");
             EXPECT_EQ(s.scene.audits().back().fields["reason"], "selection moved");
         }},
        {"the selection check times out: nothing pasted, and not told as a moved selection", nullptr,
         [](PasteScene& s) {
             // The same gap as in the row above, but the editor is silent instead of changed.
             // Nothing is known about the selection then, so the paste is refused under its own
             // title and audit reason.
             s.scene.set("Dictation", "ReverseMode", "sections");
             // PowerScribe stops answering right after the section was selected.
             s.scene.at({"program", TraceKind::clipboard_write},
                        [&s] { s.ps()->editor()->set_delay(std::chrono::milliseconds(60000)); });
         },
         reverse, false, "Selection not checked - not pasted",
         "PowerScribe did not answer in time, so its selection could not be checked and nothing was pasted.",
         [](PasteScene& s) {
             s.ps()->editor()->set_delay(std::chrono::milliseconds(0));
             s.scene.desk.advance(2100ms);
             EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+V}"}), 0);
             EXPECT_EQ(s.ps()->editor()->text(), kPasteBackDraft);
             ASSERT_FALSE(s.scene.audits().empty());
             EXPECT_EQ(s.scene.audits().back().outcome, "failed");
             EXPECT_EQ(s.scene.audits().back().fields["reason"], "selection not read");
         }},
        {"the editor refuses the focus for the impression: nothing pasted", nullptr,
         [](PasteScene& s) { s.ps()->editor()->refuse_focus(1); },
         [](PasteScene& s) { return s.pipes.reverse_impression(); }, false, "Impression not pasted",
         "the section could not be selected in the editor",
         [](PasteScene& s) {
             s.scene.desk.advance(2100ms);
             EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+V}"}), 0);
             EXPECT_EQ(s.ps()->editor()->text(), kPasteBackDraft);
         }},
        {"PowerScribe run as administrator: nothing sent", nullptr,
         [](PasteScene& s) {
             // Elevation belongs to the process, so it is set through the window's process id.
             // Windows keeps a program of lower integrity from sending input to an elevated one.
             s.scene.desk.processes().set_elevated(s.scene.desk.windows().process_id(s.editor), true);
         },
         reverse, false, "Nothing was pasted", "PowerScribe runs as administrator; Tessal Hub cannot type into it",
         [](PasteScene& s) {
             s.scene.desk.advance(2100ms);
             EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+V}"}), 0);
             EXPECT_EQ(s.count({"program", TraceKind::click, "", s.editor}), 0);
             EXPECT_EQ(s.ps()->editor()->text(), kPasteBackDraft);
         }},
        {"study switch while the page copies", nullptr,
         [](PasteScene& s) {
             // At the clipboard read the text of ACC1 is in hand but not yet placed. Pasting it
             // after the switch would put it into the report of ACC2.
             s.scene.at({"program", TraceKind::clipboard_read}, [&s] { s.scene.switch_study("ACC2"); });
         },
         reverse, false, "Report changed - not pasted", "", nullptr},
        {"study switch after the placement", nullptr,
         [](PasteScene& s) {
             s.scene.set("Dictation", "ReverseMode", "replace");
             // The report is already selected here and just the chord is missing, so a check of
             // the study before the placement would miss this switch. Replace mode is set because
             // the hook waits for its {Ctrl+A}.
             s.scene.at({"program", TraceKind::key, "{Ctrl+A}"}, [&s] { s.scene.switch_study("ACC2"); });
         },
         reverse, false, "Report changed - not pasted", "",
         [](PasteScene& s) {
             EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+V}"}), 0);
             ASSERT_FALSE(s.scene.audits().empty());
             EXPECT_EQ(s.scene.audits().back().outcome, "failed");
             EXPECT_EQ(s.scene.audits().back().fields["reason"], "report switched");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PasteScene s(20.0, c.polished ? std::u16string(c.polished) : std::u16string(kPasteBackPolished));
        if (c.arrange) {
            c.arrange(s);
        }
        EXPECT_EQ(c.act(s), c.pasted);
        const auto messages = s.scene.notifier.messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back().title, c.title);
        EXPECT_TRUE(messages.back().text.contains(QString::fromUtf8(c.body_part))) << messages.back().text.toStdString();
        EXPECT_EQ(messages.back().level, c.pasted ? "ok" : "warn");
        if (c.check) {
            c.check(s);
        }
        // The bare prefix covers both markers, and it is looked for last so that whatever the
        // row's own check caused is included.
        EXPECT_FALSE(s.scene.leaked("CANARY-"));
    }
}

// The send holds the clipboard until the page has read it, then frees it: a
// paste-back pressed right after finds it free.
TEST(PasteBack, PressedRightAfterASendItFindsTheClipboardFree) {
    PasteScene s;
    s.scene.set("Dictation", "ReadMode", "keys");
    s.scene.desk.set_foreground(s.editor);
    ASSERT_TRUE(s.pipes.forward());
    EXPECT_FALSE(s.scene.clipboard.leased_by());
    s.scene.desk.advance(1s);  // the page polishes
    ASSERT_TRUE(s.pipes.reverse());
    // Goes through the whole list, as a busy message could be followed by another one and
    // last_title would not show it.
    for (const auto& m : s.scene.notifier.messages()) {
        EXPECT_NE(m.title, "Clipboard is busy");
    }
    EXPECT_EQ(s.last_title(), "Pasted into PowerScribe");
}

// For a remote viewer the program writes the text to the clipboard itself before it brings the
// window forward, and then waits before it types. The sequence for the local editor has a click in
// place of that wait.
TEST(PasteBack, ARemoteTargetGetsTheSanitisedTextFirstAndThePasteWaits) {
    PipelineRig r;
    const auto viewer = r.scene.launch_remote_viewer({.report = u"FINDINGS: draft.\rIMPRESSION: draft."});
    const auto page = r.scene.launch_browser({.polished = kPasteBackPolished});
    r.scene.open_study("ACC1");
    r.scene.desk.set_foreground(page);
    ASSERT_TRUE(r.pipes.reverse()) << r.scene.logs.text().toStdString();
    const auto trace = r.trace();
    EXPECT_TRUE(trace_shows(trace, {{"program", TraceKind::clipboard_read},
                                    {"program", TraceKind::clipboard_write},
                                    {"program", TraceKind::foreground, "granted", viewer},
                                    {"program", TraceKind::key, "{Ctrl+A}", viewer},
                                    {"program", TraceKind::key, "{Ctrl+V}", viewer}}));
    EXPECT_EQ(r.count({"program", TraceKind::clipboard_write}), 1);
    const auto activated = first_at(trace, {"program", TraceKind::foreground, "granted", viewer});
    // Measured to the first press of Ctrl, where the select-all chord begins, not to the completed
    // {Ctrl+A}.
    const auto select_all = first_at(trace, {"program", TraceKind::key, "Ctrl down", viewer});
    EXPECT_GE(select_all - activated, 600ms);
}

// A stop after the copy leaves report text on the clipboard, so the janitor has to be armed on
// those paths. A stop before the copy must not arm it, as the clipboard then holds nothing to
// wipe.
TEST(PasteBack, EveryStopOnceTheTextCameBackArmsTheJanitor) {
    struct Case {
        const char* name;
        const char16_t* polished;
        std::function<void(PasteScene&)> arrange;
        // Whether the page's text reached the program before the stop; janitor.pending() must
        // equal it.
        bool copied;
    };
    const Case cases[] = {
        {"too short", u"too short", nullptr, true},
        // Asked at the press, before the page's report is copied.
        {"no target", nullptr,
         [](PasteScene& s) {
             s.scene.set("Dictation", "Source", "custom");
             s.scene.set("Dictation", "Processes", "nothing-here.exe");
         },
         false},
        {"editor would not come forward", nullptr,
         [](PasteScene& s) {
             // Hooked to the clipboard read so that the copy has succeeded; a refusal set from the
             // start could end the press on another path.
             s.scene.at({"program", TraceKind::clipboard_read}, [&s] { s.scene.desk.refuse_foreground(50); });
         },
         true},
        {"report changed", nullptr,
         [](PasteScene& s) {
             s.scene.at({"program", TraceKind::clipboard_read}, [&s] { s.scene.switch_study("ACC2"); });
         },
         true},
        {"editor not reachable", nullptr, [](PasteScene& s) { s.ps()->editor()->set_offscreen(true); }, true},
        {"impression refused", nullptr, [](PasteScene& s) { s.scene.set("Dictation", "ReadMode", "keys"); }, true},
        {"focus moved away", nullptr,
         [](PasteScene& s) {
             s.scene.set("Dictation", "ReverseMode", "replace");
             // The page comes to the front 20 ms after the click that placed the caret. Ctrl+V
             // would then go to the page, so the focus has to be checked once more before the
             // chord.
             s.scene.at({"program", TraceKind::click}, [&s] {
                 s.scene.desk.after(20ms, [&s] { s.scene.desk.set_foreground(s.page); });
             });
         },
         true},
        {"paste chord refused", nullptr,
         [](PasteScene& s) {
             s.scene.set("Dictation", "ReverseMode", "replace");
             s.scene.at({"program", TraceKind::key, "{Ctrl+A}"}, [&s] { s.scene.desk.refuse_send_input(50); });
         },
         true},
        {"nothing copied", nullptr,
         [](PasteScene& s) {
             ASSERT_TRUE(s.scene.input.send_chord({tessal::core::VK_CONTROL, tessal::core::VK_MENU}, 0x72));
             s.scene.desk.advance(200ms);  // the page reads the clipboard after the chord
         },
         false},
    };
    // The second pass checks that the wipe spares what the user copied in the meantime.
    for (bool user_copies : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (user_copies ? ", then the user copies" : ""));
            PasteScene s(5.0, c.polished ? std::u16string(c.polished) : std::u16string(kPasteBackPolished));
            if (c.arrange) {
                c.arrange(s);
            }
            const bool impression = std::string(c.name) == "impression refused";
            EXPECT_FALSE(impression ? s.pipes.reverse_impression() : s.pipes.reverse());
            EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+V}"}), 0);
            EXPECT_EQ(s.janitor.pending(), c.copied);
            EXPECT_FALSE(s.scene.clipboard.leased_by()) << "every stop frees the clipboard at once";
            if (!c.copied) {
                continue;
            }
            if (user_copies) {
                s.scene.desk.clipboard().copy_text(s.editor, u"the user's own words");
            }
            s.scene.desk.advance(6s);
            EXPECT_FALSE(s.janitor.pending());
            // The 6 s advance runs past the 5 s delay. Text is left just in the pass where the
            // user copied; in the other one it would be the report.
            EXPECT_EQ(s.scene.desk.clipboard().is_format_available(tessal::platform::FORMAT_UNICODE_TEXT), user_copies);
        }
    }
}

// Sends rich-text control words, unbalanced braces, a NUL, half a surrogate pair and about a
// million characters through two paste modes. Whatever the text looks like, it has to arrive as a
// single paste.
TEST(PasteBack, HostilePageTextPastesWithoutHarmAndItsRichTextStaysAscii) {
    std::u16string hostile = u"FINDINGS: {\\rtf1\\b bold} \\par \\'41 }{ ";
    // Appended as a string of length 1, because a literal assigned to a u16string ends at its
    // first NUL.
    hostile += std::u16string(1, u'\0');
    hostile += u" after the NUL ";
    hostile += std::u16string(1, static_cast<char16_t>(0xD800));
    hostile += u" lone surrogate.\nIMPRESSION:\n1. \\pard\\plain {\\*\\listtext x}.\n";
    while (hostile.size() < 1'000'000) {
        hostile += u"Line \\u-255? {\\field{\\*\\fldinst HYPERLINK x}} \u00e9\u4e2d.\n";
    }
    for (const char* mode : {"sections", "replace"}) {
        SCOPED_TRACE(mode);
        PasteScene s(20.0, hostile);
        s.scene.set("Dictation", "ReverseMode", mode);
        s.pipes.reverse();
        s.scene.desk.advance(2100ms);
        if (const auto rtf = s.ps()->last_paste_rtf()) {
            // The unsigned char matters: where char is signed, a byte such as 0xE9 would be
            // negative and pass as less than 0x80.
            for (unsigned char ch : *rtf) {
                ASSERT_LT(ch, 0x80);
            }
        }
        EXPECT_EQ(s.ps()->pastes(), 1);
    }
}

// The marker is typed, not pasted, so the test wants no clipboard write and no pending wipe.
TEST(Integrate, TypesTheMarkerAfterTheConfiguredBlankLines) {
    // Below 0 or no whole number: never stored, the shipped 2 blank lines run.
    const std::pair<const char*, int> cases[] = {{"2", 2}, {"0", 0}, {"-3", 2}, {"", 2}, {"x", 2}, {"1.5", 2}, {"5", 5}};
    for (const auto& [setting, enters] : cases) {
        SCOPED_TRACE(setting);
        PasteScene s;
        s.scene.set("Tessal", "IntegrateLeadingBlankLines", setting);
        ASSERT_TRUE(s.pipes.integrate());
        const std::u16string typed = s.scene.desk.typed_text(s.editor);
        // Starting at {Ctrl+End} makes the count of blank lines exact: for the setting 2, a third
        // {Enter} before the phrase would break the match. The two {Enter} after the phrase do not
        // depend on the setting.
        const std::u16string expected =
            u"{Ctrl+End}" + [&] {
                std::u16string out;
                for (int i = 0; i < enters; ++i) {
                    out += u"{Enter}";
                }
                return out;
            }() + u"Integrate these findings:{Enter}{Enter}";
        EXPECT_NE(typed.find(expected), std::u16string::npos) << QString::fromStdU16String(typed).toStdString();
        EXPECT_EQ(s.scene.audits().back().event, "integrate");
        EXPECT_EQ(s.scene.audits().back().fields["target_kind"], "powerscribe");
        EXPECT_FALSE(s.janitor.pending());
        EXPECT_EQ(s.count({"program", TraceKind::clipboard_write}), 0);
    }
    PasteScene s;
    s.scene.set("Tessal", "IntegratePhrase", "Befunde ergänzen – 所见:");
    ASSERT_TRUE(s.pipes.integrate());
    EXPECT_NE(s.scene.desk.typed_text(s.editor).find(u"Befunde ergänzen – 所见:{Enter}{Enter}"), std::u16string::npos);
    EXPECT_EQ(s.last_title(), "Integration marker inserted");
}

// In the last check the window is 1500 wide and 1000 high. That gives x = 100 + 0.467 * 1500 =
// 800.5, which goes to the even 800, and y = 50 + 0.244 * 1000 = 294.
TEST(PasteBack, WordingHelpers) {
    EXPECT_EQ(reverse_key_name(""), "The paste-back key");
    EXPECT_EQ(reverse_key_name("ctrl+backtick"), "Ctrl+Backtick");
    // Halves go to the even pixel: 0.5 * 601 = 300.5 -> 300; 0.5 * 603 = 301.5 -> 302.
    EXPECT_EQ(coordinate_click_point({0, 0, 601, 603}, 0.5, 0.5), std::make_pair(300, 302));
    // The shipped fraction on the default page window.
    EXPECT_EQ(coordinate_click_point({100, 50, 1600, 1050}, 0.467, 0.244), std::make_pair(800, 294));
}

TEST(PasteBack, OnTheJobRunnerAPasteBackPressedDuringASendIsRefusedBusyAndTheSendCompletes) {
    PasteScene s;
    s.scene.set("Dictation", "ReadMode", "keys");
    s.scene.desk.set_foreground(s.editor);
    // The aliasing constructor with an empty owner gives a shared_ptr that points at the scene's
    // notifier without owning it, so nothing deletes that member. The scene is declared before the
    // runner and therefore outlives it.
    std::shared_ptr<tessal::core::Notifier> notifier(std::shared_ptr<void>(), &s.scene.notifier);
    tessal::core::JobRunner jobs(s.scene.desk.os(), notifier);
    std::atomic<bool> sent{false};
    std::atomic<bool> pasted{false};
    ASSERT_TRUE(jobs.submit("tessal.forward", [&] { sent = s.pipes.forward(); }));
    // Submitted while the send is queued or running. The false means that the job is dropped and
    // not kept for later, which is why pasted must still be false once the runner is idle.
    EXPECT_FALSE(jobs.submit("tessal.reverse", [&] { pasted = s.pipes.reverse(); }, tessal::core::JobKind::Long,
                             tessal::core::BusyMessage{"Busy", "A transfer is running."}));
    ASSERT_TRUE(tessal::test::eventually([&] { return !jobs.busy(); }, 20s));
    // Stopped before the results are read and while the scene that the jobs work on still exists.
    jobs.stop();
    EXPECT_TRUE(sent);
    EXPECT_FALSE(pasted);
    EXPECT_EQ(s.browser()->imports().size(), 1u);
    EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+V}"}), 0);
    bool busy_toast = false;
    for (const auto& m : s.scene.notifier.messages()) {
        busy_toast = busy_toast || (m.title == "Busy" && m.level == "warn");
    }
    EXPECT_TRUE(busy_toast);
}
