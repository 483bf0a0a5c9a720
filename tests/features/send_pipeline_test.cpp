// The send on the simulated workstation: what reaches the editor and the page,
// in order, and every way it stops.
#include "features/tessal/send_pipeline.h"

#include "core/clipboard.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/ps_screens.h"
#include "platform/sim/shell.h"
#include "platform/sim/windows.h"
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

// The \r sits at index 35, right after "nodule.". Tests that compare the imported text replace
// that one character with \r\n, so rewording the first sentence means changing the index there
// too. The CANARY word is what the tests pass to leaked().
const char16_t kSendDraft[] = u"FINDINGS: CANARY-5512 small nodule.\rIMPRESSION: CANARY-5512 benign.";

// A study is open and the report editor is in front, the state a plain send starts from. The
// foreground is set last, so it holds whatever the launches before it did. ReadMode is left alone
// here; a test that depends on how the report is read sets it before calling forward().
struct SendScene : PipelineRig {
    explicit SendScene(double janitor_delay_s = 20.0) : PipelineRig(janitor_delay_s) {
        editor = scene.launch_ps360({.report = kSendDraft});
        page = scene.launch_browser({.polished = u"FINDINGS: polished nodule.\nIMPRESSION: polished benign."});
        scene.open_study("ACC1");
        scene.desk.set_foreground(editor);
    }
    FakePs360* ps() { return scene.app<FakePs360>(editor); }
    // Runs `action` once, when the program brings the page in front.
    void on_page_forward(std::function<void()> action) {
        // The hook outlives this call, so the flag lives on the heap and is shared by every copy
        // of the lambda. It is set before the action runs, so a trace event that the action itself
        // causes can't start it a second time. The hook also keeps this scene's address, so the
        // scene must stay where it is.
        auto fired = std::make_shared<bool>(false);
        scene.desk.trace().add_hook([this, fired, action](const tessal::platform::sim::TraceEvent& e) {
            // Only a granted request counts: a refused attempt to bring the page forward also
            // belongs to the program, but must not start the action.
            if (!*fired && e.actor == "program" && e.kind == TraceKind::foreground && e.window == page &&
                e.what.find("granted") != std::string::npos) {
                *fired = true;
                action();
            }
        });
    }
    FakeBrowser* browser() { return scene.app<FakeBrowser>(page); }

    WindowId editor = 0;
    WindowId page = 0;
};

}  // namespace

TEST(Send, KeysModeCopiesInTheEditorAndTheImportChordMakesThePageReadIt) {
    SendScene s;
    s.scene.set("Dictation", "ReadMode", "keys");
    s.scene.desk.set_foreground(s.page);  // the user was looking at the page
    ASSERT_TRUE(s.pipes.forward());

    const auto trace = s.trace();
    // The first list must appear in this order, and the second must not appear at all: in this
    // mode the program never reads the clipboard, the page does. {Right} comes after the copy
    // because it collapses the selection that {Ctrl+A} made, and the page is brought forward only
    // after that.
    EXPECT_TRUE(trace_shows(trace,
                            {{"program", TraceKind::foreground, "", s.editor},
                             {"program", TraceKind::click, "", s.editor},
                             {"program", TraceKind::key, "{Ctrl+A}", s.editor},
                             {"program", TraceKind::key, "{Ctrl+C}", s.editor},
                             {"program", TraceKind::key, "{Right}", s.editor},
                             {"program", TraceKind::foreground, "", s.page},
                             {"program", TraceKind::key, "{Ctrl+Alt+F3}", s.page},
                             {"msedge.exe", TraceKind::app, "import"}},
                            {{"program", TraceKind::clipboard_read}}));
    // Each key the program sends has to carry its marker in the trace, whichever window it goes
    // to.
    for (const auto& e : trace) {
        if (e.actor == "program" && e.kind == TraceKind::key) {
            EXPECT_NE(e.what.find("marker="), std::string::npos) << e.what;
        }
    }
    ASSERT_EQ(s.browser()->imports().size(), 1u);
    EXPECT_EQ(s.browser()->imports()[0].text, std::u16string(kSendDraft).replace(35, 1, u"\r\n"));
    EXPECT_EQ(s.browser()->imports()[0].study, s.scene.study_key.study_key({"ACC1"}).toStdString());
    const auto audits = s.scene.audits();
    ASSERT_EQ(audits.size(), 1u);
    EXPECT_EQ(audits[0].event, "forward");
    EXPECT_EQ(audits[0].outcome, "ok");
    EXPECT_EQ(audits[0].fields["read_mode"], "keys");
    EXPECT_EQ(audits[0].fields["source_app"], "nuance.powerscribe360.exe");
    EXPECT_EQ(audits[0].fields["source_kind"], "powerscribe");
    // The audit holds a derived key of 24 lowercase hex digits, not the accession number itself.
    const std::string study = audits[0].fields["study"];
    EXPECT_EQ(study.size(), 24u);
    EXPECT_EQ(study.find_first_not_of("0123456789abcdef"), std::string::npos);
    // A successful send leaves the draft on the clipboard for the page to read, so the wipe has to
    // be scheduled when forward() returns. The source window is remembered as well, unlike in a
    // send from the browser page.
    EXPECT_TRUE(s.janitor.pending());
    EXPECT_EQ(s.pipes.last_source->hwnd, s.editor);
    EXPECT_FALSE(s.scene.leaked("CANARY-5512"));
}

TEST(Send, UiaModeWritesTheReadTextWithTheOptOutFormatsAndSendsNoKeyToTheEditor) {
    SendScene s;
    s.scene.set("Dictation", "ReadMode", "uia");
    // Has to be on before the send: in this mode the program puts the text on the clipboard
    // itself, and the trace below looks for the history opt-out format on that very write.
    s.scene.clipboard.set_privacy_formats(true);
    s.scene.desk.set_foreground(s.page);
    ASSERT_TRUE(s.pipes.forward());
    // The text comes through UI Automation, so the editor sees no {Ctrl+A}, {Ctrl+C} or {Right},
    // and its selection isn't touched.
    EXPECT_EQ(s.count({"program", TraceKind::key, "", s.editor}), 0);
    EXPECT_TRUE(trace_shows(s.trace(), {{"program", TraceKind::clipboard_write, "CanIncludeInClipboardHistory"},
                                        {"program", TraceKind::key, "{Ctrl+Alt+F3}", s.page},
                                        {"msedge.exe", TraceKind::app, "import"}}));
    ASSERT_EQ(s.browser()->imports().size(), 1u);
    EXPECT_EQ(s.browser()->imports()[0].text, std::u16string(kSendDraft).replace(35, 1, u"\r\n"));
    EXPECT_EQ(s.scene.audits().back().fields["read_mode"], "uia");
    EXPECT_TRUE(s.scene.logs.contains("forward: copy registered at +0.00s (read through UI Automation)"));
    EXPECT_FALSE(s.scene.leaked("CANARY-5512"));
}

TEST(Send, ShadowModeReadsTheClipboardOnceAtLeastASecondAfterTheChord) {
    SendScene s;
    s.scene.set("Dictation", "ReadMode", "shadow");
    ASSERT_TRUE(s.pipes.forward());
    const auto trace = s.trace();
    std::optional<std::chrono::nanoseconds> chord;
    std::vector<std::chrono::nanoseconds> reads;
    for (const auto& e : trace) {
        if (e.actor == "program" && e.kind == TraceKind::key && e.what.find("{Ctrl+Alt+F3}") != std::string::npos) {
            chord = e.at;
        }
        if (e.actor == "program" && e.kind == TraceKind::clipboard_read) {
            reads.push_back(e.at);
        }
    }
    ASSERT_TRUE(chord);
    ASSERT_EQ(reads.size(), 1u) << tessal::test::describe_trace(trace);
    // Both times are on the simulated clock. A read made before the chord would give a negative
    // difference and fail here too, so this checks the order as well as the gap.
    EXPECT_GE(reads[0] - *chord, 1s);
    EXPECT_EQ(s.scene.audits().back().fields["read_mode"], "shadow");
    EXPECT_FALSE(s.scene.leaked("CANARY-5512"));
}

TEST(Send, AFirstAttemptTimingOutGetsOneForcedRetryAndOneRightArrow) {
    SendScene s;
    s.scene.set("Dictation", "ReadMode", "keys");
    // Two seconds outlast the first wait, so a second {Ctrl+C} goes out while the first copy is
    // still on its way. {Right} is sent once, after the attempts and not after each one, and the
    // page still imports a single time.
    s.ps()->set_copy_delay(2s);
    ASSERT_TRUE(s.pipes.forward());
    EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+C}", s.editor}), 2);
    EXPECT_EQ(s.count({"program", TraceKind::key, "{Right}", s.editor}), 1);
    EXPECT_TRUE(trace_shows(s.trace(), {{"program", TraceKind::key, "{Ctrl+C}"},
                                        {"program", TraceKind::key, "{Ctrl+C}"},
                                        {"program", TraceKind::key, "{Right}"}}));
    EXPECT_TRUE(s.scene.logs.contains("forward: attempt 1: no copy registered"));
    EXPECT_EQ(s.browser()->imports().size(), 1u);
}

TEST(Send, NoChordGoesOutWhileTheHotkeyModifiersAreStillHeld) {
    SendScene s;
    s.scene.set("Dictation", "ReadMode", "keys");
    s.scene.desk.user_key(tessal::core::VK_CONTROL, true);
    s.scene.desk.user_key(tessal::core::VK_MENU, true);
    // The release is scheduled before forward() is called, because forward() only returns when the
    // send is over; the simulated clock reaches 400 ms while the send is waiting. A key sent
    // earlier would merge with the held Ctrl and Alt and reach the window as a different chord.
    s.scene.desk.after(400ms, [&] {
        s.scene.desk.user_key(tessal::core::VK_MENU, false);
        s.scene.desk.user_key(tessal::core::VK_CONTROL, false);
    });
    const auto start = s.scene.desk.clock().monotonic();
    ASSERT_TRUE(s.pipes.forward());
    for (const auto& e : s.trace()) {
        if (e.actor == "program" && e.kind == TraceKind::key) {
            EXPECT_GE(e.at - start, 400ms) << e.what;
        }
    }
}

TEST(Send, TheAutomaticSendSkipsWithALogLineAndNoToast) {
    struct Case {
        const char* name;
        std::function<void(SendScene&)> arrange;
        const char* line;
    };
    // Renaming the window to "New tab" is how these tests close the page: the program finds it by
    // title. The abort check returns true from the start, and the hidden editor is still running
    // but offscreen.
    const Case cases[] = {
        {"page closed", [](SendScene& s) { s.scene.desk.windows().set_title(s.page, u"New tab"); },
         "forward(auto): Tessal AI not open, skipped"},
        {"mic live", [](SendScene& s) { s.pipes.auto_abort_check = [] { return true; }; },
         "forward(auto): aborted, mic went live or report closed"},
        {"editor hidden", [](SendScene& s) { s.ps()->editor()->set_offscreen(true); },
         "forward(auto): report editor not visible, skipped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendScene s;
        c.arrange(s);
        // The second argument makes the send automatic. Nobody asked for it at that moment, so a
        // skip leaves a log line and neither a message nor an audit entry.
        EXPECT_FALSE(s.pipes.forward(false, true));
        EXPECT_TRUE(s.scene.logs.contains(c.line)) << s.scene.logs.text().toStdString();
        EXPECT_TRUE(s.scene.notifier.messages().empty());
        EXPECT_TRUE(s.browser()->imports().empty());
        EXPECT_TRUE(s.scene.audits().empty());
    }
}

TEST(Send, AStudySwitchMidSendImportsNothing) {
    struct Case {
        const char* name;
        const char* mode;
        std::function<void(SendScene&)> arrange;
    };
    // Each change is tied to a point in the trace instead of a time, so it lands in the same step
    // however long the waits are. The points cover the copy chord, the {Right} after the copy and
    // the UI Automation read. Moving to another study, returning to the worklist and closing the
    // study all have to stop the send alike.
    const Case cases[] = {
        {"switch at the editor's Ctrl+C", "keys",
         [](SendScene& s) {
             s.scene.at({"program", TraceKind::key, "{Ctrl+C}"}, [&s] { s.scene.switch_study("ACC2"); });
         }},
        {"back to the worklist mid-send", "keys",
         [](SendScene& s) {
             s.scene.at({"program", TraceKind::key, "{Right}"}, [&s] { s.scene.switch_study(""); });
         }},
        {"the study closes at the editor's Ctrl+C", "keys",
         [](SendScene& s) {
             s.scene.at({"program", TraceKind::key, "{Ctrl+C}"}, [&s] { s.scene.close_study(); });
         }},
        {"the study closes during the UI Automation read", "uia",
         [](SendScene& s) {
             s.scene.at({"program", TraceKind::uia, "read"}, [&s] { s.scene.close_study(); });
         }},
        {"switch during the UI Automation read", "uia",
         [](SendScene& s) {
             s.scene.at({"program", TraceKind::uia, "read"}, [&s] { s.scene.switch_study("ACC2"); });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendScene s;
        s.scene.set("Dictation", "ReadMode", c.mode);
        c.arrange(s);
        EXPECT_FALSE(s.pipes.forward());
        EXPECT_TRUE(s.browser()->imports().empty());
        EXPECT_EQ(s.last_title(), "Report changed");
        EXPECT_TRUE(s.scene.logs.contains("forward: report switched mid-flight, aborted"));
        // The study is compared before the import chord goes out; once the page has received it,
        // the import could no longer be held back.
        EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+Alt+F3}"}), 0);
    }
}

TEST(Send, EveryStopAfterTheCopyArmsTheJanitorWhichWipesOrSparesALaterUserCopy) {
    struct Case {
        const char* name;
        std::function<void(SendScene&)> arrange;
        const char* title;
    };
    const Case cases[] = {
        {"other site", [](SendScene& s) { s.browser()->navigate(u"https://elsewhere.example/"); },
         "Tessal AI is not in that window"},
        {"browser would not start",
         [](SendScene& s) {
             // Both parts are needed: without a page the program turns to the default browser, and
             // then that start fails. With the title change alone, as in the next case, the
             // browser starts but no page turns up and the wait runs out.
             s.scene.desk.windows().set_title(s.page, u"New tab");
             s.scene.desk.shell().fail_opens(1);
         },
         "Could not open Tessal AI"},
        {"page never appeared", [](SendScene& s) { s.scene.desk.windows().set_title(s.page, u"New tab"); },
         "Tessal AI did not open in time"},
        {"page would not come forward",
         [](SendScene& s) {
             // Armed at {Right}, when the editor has already been brought forward for its keys, so
             // the refusal hits the page's turn. Armed from the start it would hit the editor
             // first and stop the send before the copy.
             s.scene.at({"program", TraceKind::key, "{Right}"}, [&s] { s.scene.desk.refuse_foreground(50); });
         },
         "Could not focus Tessal AI"},
        {"report changed",
         [](SendScene& s) {
             s.scene.at({"program", TraceKind::key, "{Right}"}, [&s] { s.scene.switch_study("ACC2"); });
         },
         "Report changed"},
        {"focus changed",
         [](SendScene& s) {
             // The 50 ms fall inside the 0.15 s readiness wait between bringing the page forward
             // and the chord, so the page has the focus and loses it again before the last check.
             s.on_page_forward([&s] { s.scene.desk.after(50ms, [&s] { s.scene.desk.set_foreground(s.editor); }); });
         },
         "Could not focus Tessal AI"},
        {"import chord refused", [](SendScene& s) { s.on_page_forward([&s] { s.scene.desk.refuse_send_input(50); }); },
         "Could not send to Tessal AI"},
    };
    for (bool user_copies : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (user_copies ? ", then the user copies" : ""));
            // A short wipe delay of 5 s, so the 20 s advanced below are well past it.
            SendScene s(5.0);
            s.scene.set("Dictation", "ReadMode", "keys");
            c.arrange(s);
            EXPECT_FALSE(s.pipes.forward());
            EXPECT_EQ(s.last_title(), c.title);
            EXPECT_TRUE(s.browser()->imports().empty());
            // The wipe must still be pending when the send gives up, although waiting for a page
            // to open can take longer than the 5 s delay. A wipe counted only from the copy would
            // already have run in that case.
            ASSERT_TRUE(s.janitor.pending());
            for (const auto& a : s.scene.audits()) {
                EXPECT_NE(a.outcome, "ok");
            }
            if (user_copies) {
                // This copy comes from the editor's window, like the draft did, so the owner alone
                // can't tell them apart: the janitor has to notice that the clipboard changed
                // after the send.
                s.scene.desk.clipboard().copy_text(s.editor, u"the user's own words");
            }
            s.scene.desk.advance(20s);
            EXPECT_FALSE(s.janitor.pending());
            // One check for both halves: without a later copy the clipboard must hold no text, and
            // with one the text must have survived the wipe time.
            EXPECT_EQ(s.scene.clipboard.get_text().has_value(), user_copies);
        }
    }
}

// An unreadable chord never reaches the settings (the rule refuses it where
// it is written); a blank one stops the send here.
TEST(Send, ABlankOrUnreadableImportChordStopsBeforeTheClipboardIsTouched) {
    EXPECT_FALSE(SendScene().scene.config->set(QStringLiteral("Tessal"), QStringLiteral("TriggerKey"),
                                               QStringLiteral("Ctrl+Alt+Nope")));
    for (const char* chord : {""}) {
        for (bool automatic : {false, true}) {
            SCOPED_TRACE(std::string("chord '") + chord + (automatic ? "', automatic" : "', manual"));
            SendScene s;
            s.scene.set("Tessal", "TriggerKey", chord);
            // The clipboard's sequence number changes with every write, so an equal number
            // afterwards shows that nothing was written, not merely that the same text is there.
            const auto before = s.scene.clipboard.sequence();
            EXPECT_FALSE(s.pipes.forward(false, automatic));
            EXPECT_EQ(s.scene.clipboard.sequence(), before);
            EXPECT_EQ(s.count({"program", TraceKind::key}), 0);
            EXPECT_TRUE(s.scene.audits().empty());
            EXPECT_FALSE(s.janitor.pending());
            const QString line = QString("%1: [Tessal] TriggerKey is blank or unreadable; nothing sent")
                                     .arg(automatic ? "forward(auto)" : "forward");
            EXPECT_TRUE(s.scene.logs.contains(line));
            if (automatic) {
                EXPECT_TRUE(s.scene.notifier.messages().empty());
            } else {
                // Both kinds of send log the line under their own label, but only the manual one
                // shows a message, which names the setting to correct.
                ASSERT_EQ(s.scene.notifier.messages().size(), 1u);
                EXPECT_EQ(s.scene.notifier.messages()[0].level, "warn");
                EXPECT_TRUE(s.scene.notifier.messages()[0].text.contains("[Tessal] TriggerKey"));
            }
        }
    }
    // The template send names its own key.
    SendScene s;
    // A single space counts as blank. TriggerKey keeps its value here, so the refusal shows that a
    // template send checks its own setting and doesn't fall back to the ordinary chord.
    s.scene.set("Tessal", "TriggerKeyTemplate", " ");
    EXPECT_FALSE(s.pipes.forward(true));
    EXPECT_TRUE(s.scene.logs.contains("forward(template): [Tessal] TriggerKeyTemplate is blank or unreadable"));
}

TEST(Send, VariantsNameTheirLabelAndChordKey) {
    struct Case {
        bool with_template, automatic, final_report;
        const char* label;
        const char* key;
    };
    // A final send wins over both other flags, for the label and the key. An automatic send
    // changes the label only: with a template it is logged as "forward(auto)" but still uses
    // TriggerKeyTemplate.
    const Case cases[] = {
        {false, false, false, "forward", "TriggerKey"},
        {true, false, false, "forward(template)", "TriggerKeyTemplate"},
        {false, false, true, "forward(final)", "TriggerKeyFinal"},
        {true, true, true, "forward(final)", "TriggerKeyFinal"},
        {false, true, false, "forward(auto)", "TriggerKey"},
        {true, true, false, "forward(auto)", "TriggerKeyTemplate"},
    };
    for (const auto& c : cases) {
        const auto v = send_variant(c.with_template, c.automatic, c.final_report);
        EXPECT_EQ(v.label, c.label);
        EXPECT_EQ(v.chord_key, c.key);
    }
    // The setting is compared without regard to case or surrounding spaces. Only the listed words
    // switch exam names off; another value, such as "uia", leaves them on.
    for (const char* off : {"off", "None", "0", "FALSE", " false "}) {
        EXPECT_TRUE(exam_names_off(off)) << off;
    }
    for (const char* on : {"uia", "", "on"}) {
        EXPECT_FALSE(exam_names_off(on)) << on;
    }
}

TEST(Send, TrustGoesByWhatTheBrowserShows) {
    {
        SCOPED_TRACE("the top window on another site, the second on the service");
        SendScene s;
        const auto stranger = s.scene.launch_browser({.url = u"https://elsewhere.example/"});
        // Bringing the stranger forward and then the editor leaves the stranger as the browser
        // window nearest the top. Its title matches but its address doesn't, so the program has to
        // pass over it and go on to the next window instead of giving up.
        s.scene.desk.set_foreground(stranger);
        s.scene.desk.set_foreground(s.editor);
        ASSERT_TRUE(s.pipes.forward());
        EXPECT_EQ(s.browser()->imports().size(), 1u);
        EXPECT_TRUE(s.scene.app<FakeBrowser>(stranger)->imports().empty());
    }
    {
        SCOPED_TRACE("only other sites");
        SendScene s;
        s.browser()->navigate(u"https://elsewhere.example/");
        EXPECT_FALSE(s.pipes.forward());
        EXPECT_TRUE(s.browser()->imports().empty());
        ASSERT_EQ(s.scene.audits().size(), 1u);
        // A title that matches with an address that doesn't is a refusal, audited with its reason.
        // It differs from the block below, where no address can be read at all and the title is
        // enough.
        EXPECT_EQ(s.scene.audits()[0].outcome, "failed");
        EXPECT_EQ(s.scene.audits()[0].fields["reason"], "tessal window not on tessal.ai");
        EXPECT_TRUE(s.scene.logs.contains("forward: 1 window(s) titled Tessal AI, none on tessal.ai"));
        EXPECT_TRUE(s.scene.clipboard.get_text().has_value());  // the report stays for F3
    }
    {
        SCOPED_TRACE("no page address exposed: the title stands");
        SendScene s;
        // The first page is renamed so that only the window without a readable address is left to
        // match.
        s.scene.desk.windows().set_title(s.page, u"New tab");
        const auto blind = s.scene.launch_browser({.expose_address = false});
        s.scene.desk.set_foreground(s.editor);
        ASSERT_TRUE(s.pipes.forward());
        EXPECT_EQ(s.scene.app<FakeBrowser>(blind)->imports().size(), 1u);
    }
}

TEST(Send, WithoutAPageTheDefaultBrowserGetsTheAddressAndTheWaitEndsOnTheNextStep) {
    SendScene s;
    s.scene.desk.windows().set_title(s.page, u"New tab");
    s.scene.desk.set_foreground(s.editor);
    std::optional<std::chrono::nanoseconds> appeared;
    s.scene.at({"program", TraceKind::shell_open}, [&s, &appeared] {
        s.scene.desk.after(5s, [&s, &appeared] {
            // Taken just before the window is launched, so the whole delay of noticing it counts
            // in the difference checked at the end.
            appeared = s.scene.desk.clock().monotonic();
            s.scene.launch_browser();
        });
    });
    ASSERT_TRUE(s.pipes.forward());
    ASSERT_EQ(s.scene.desk.shell().opens().size(), 1u);
    EXPECT_EQ(s.scene.desk.shell().opens()[0], u"https://tessal.ai/tessal-ai");
    ASSERT_TRUE(appeared);
    EXPECT_EQ(s.scene.notifier.messages()[0].title, "Opening Tessal AI");
    // Polled every 0.4 s: found at the first step after +5 s, then a 1.0 s settle.
    std::optional<std::chrono::nanoseconds> chord;
    for (const auto& e : s.trace()) {
        if (e.actor == "program" && e.kind == TraceKind::key && e.what.find("{Ctrl+Alt+F3}") != std::string::npos) {
            chord = e.at;
        }
    }
    ASSERT_TRUE(chord);
    // The trust test at the first 0.4 s step after the window came, the 1.0 s
    // settle, the 0.15 s readiness wait, then the chord's pacing.
    EXPECT_GE(*chord - *appeared, 1150ms);
    // The 1150 ms are the 1.0 s settle plus the 0.15 s readiness wait. Polling can add up to one
    // 0.4 s step and the chord's pacing is allowed 0.1 s, so the chord must come less than 1650 ms
    // after the window.
    EXPECT_LT(*chord - *appeared, 1150ms + 400ms + 100ms);
}

TEST(Send, AFinalSendGivesTheFocusBackUnlessThePageWasInFront) {
    SendScene s;
    const auto other = s.scene.launch_editor({});
    s.scene.desk.set_foreground(other);
    // The fourth argument makes this a final send, which has its own chord, {Ctrl+Alt+F2}. The
    // focus goes back to the window that was in front before the send, which here is not the
    // PowerScribe editor.
    ASSERT_TRUE(s.pipes.forward(false, false, false, true));
    EXPECT_EQ(s.scene.windows.foreground(), other);
    EXPECT_TRUE(s.scene.logs.contains("forward(final): focus restored"));
    EXPECT_EQ(s.scene.audits().back().event, "forward(final)");
    EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+Alt+F2}", s.page}), 1);
}

TEST(Send, InTheBrowserWithoutPowerScribeOnlyTheCopyAndTheChordGoToThePage) {
    PipelineRig r;
    const auto page = r.scene.launch_browser({.report = u"FINDINGS: typed in the page."});
    r.scene.desk.set_foreground(page);
    // The page is source and target at once. The focus has to be in its report field, since
    // {Ctrl+A} and {Ctrl+C} act on whatever has it.
    r.scene.desk.uia().set_window_focus(r.scene.app<FakeBrowser>(page)->report_area());
    ASSERT_TRUE(r.pipes.forward());
    EXPECT_TRUE(trace_shows(r.trace(), {{"program", TraceKind::key, "{Ctrl+A}", page},
                                        {"program", TraceKind::key, "{Ctrl+C}", page},
                                        {"msedge.exe", TraceKind::clipboard_write},
                                        {"program", TraceKind::key, "{Ctrl+Alt+F3}", page}},
                            {{"program", TraceKind::clipboard_write}, {"program", TraceKind::clipboard_read}}));
    ASSERT_EQ(r.scene.audits().size(), 1u);
    EXPECT_EQ(r.scene.audits()[0].outcome, "ok");
    EXPECT_EQ(r.scene.audits()[0].fields["source_app"], "browser");
    EXPECT_EQ(r.scene.audits()[0].fields["in_browser"], true);
    EXPECT_TRUE(r.janitor.pending()) << "the page's text on the clipboard is wiped like any report";
    // last_source remembers an editor window; a send from the page has none, so it stays unset.
    EXPECT_FALSE(r.pipes.last_source);
}

TEST(Send, WithoutAWatcherTheGuardNeverFiresAndTheStudyIsBlank) {
    PipelineRig r(20.0, false);
    const auto editor = r.scene.launch_ps360({.report = kSendDraft});
    const auto page = r.scene.launch_browser();
    r.scene.open_study("ACC1");
    // The same switch at {Right} stops a send when a watcher is present. Here the rig is built
    // without one, so there is no study to compare before and after: the send goes through, and
    // the audit's study field is blank.
    r.scene.at({"program", TraceKind::key, "{Right}"}, [&r] { r.scene.switch_study("ACC2"); });
    r.scene.desk.set_foreground(editor);
    ASSERT_TRUE(r.pipes.forward());
    EXPECT_EQ(r.scene.app<FakeBrowser>(page)->imports().size(), 1u);
    EXPECT_EQ(r.scene.audits().back().fields["study"], "");
}

TEST(Send, AnExamNameReadWhileTheStudyChangedIsNeitherCachedNorPublished) {
    SendScene s;
    s.scene.set("Dictation", "ReadMode", "keys");
    tessal::platform::sim::add_ps360_order_panel(*s.ps(), {.labels = {u"CT CHEST WITHOUT CONTRAST"}});
    // The inner trigger is set only once {Right} has been sent, so it catches the first UI
    // Automation access after the copy, the exam name read. Set from the start, it could fire on
    // an earlier access and change the study too soon.
    s.scene.at({"program", TraceKind::key, "{Right}"}, [&s] {
        s.scene.at({"program", TraceKind::uia, "", }, [&s] { s.scene.switch_study("ACC2"); });
    });
    EXPECT_FALSE(s.pipes.forward());
    EXPECT_FALSE(s.pipes.exam_name_cache);
    EXPECT_EQ(s.scene.watcher->state().exam_name, "");
    EXPECT_TRUE(s.scene.logs.contains("forward: exam name dropped, the study changed during the read"));

    // Read on a steady study: cached under it and announced; the next send reuses it.
    ASSERT_TRUE(s.pipes.forward());
    ASSERT_TRUE(s.pipes.exam_name_cache);
    // The name is stored with the accession and the window it was read from, here the study
    // switched to above, so it can be matched to its study later.
    EXPECT_EQ(s.pipes.exam_name_cache->accessions, QStringList{"ACC2"});
    EXPECT_EQ(s.pipes.exam_name_cache->window, s.editor);
    EXPECT_EQ(s.scene.watcher->state().exam_name, "CT CHEST WITHOUT CONTRAST");
    // Counted after the second send, so the difference below holds only the third send's accesses
    // to the editor.
    const int reads = s.count({"program", TraceKind::uia, "", s.editor});
    ASSERT_TRUE(s.pipes.forward());
    EXPECT_EQ(s.count({"program", TraceKind::uia, "", s.editor}) - reads, 0) << "the cached name spares the walk";
}

TEST(Send, AnAutomaticSendWhosePageClosedAfterTheCopyStillArmsTheJanitor) {
    SendScene s;
    // The page disappears after the copy, so unlike an automatic send that finds no page at the
    // start, this one has already put the draft on the clipboard. It still skips without a message
    // and opens no browser, but the wipe has to be armed.
    s.scene.at({"program", TraceKind::key, "{Right}"},
               [&s] { s.scene.desk.windows().set_title(s.page, u"New tab"); });
    EXPECT_FALSE(s.pipes.forward(false, true));
    EXPECT_TRUE(s.scene.logs.contains("forward(auto): Tessal AI closed mid-sync, skipped"));
    EXPECT_TRUE(s.scene.notifier.messages().empty());
    EXPECT_TRUE(s.janitor.pending());
}

TEST(Send, ARemoteViewerSourceIsCopiedByKeysWithTheLongWaitEvenInUiaMode) {
    PipelineRig r;
    const auto viewer = r.scene.launch_remote_viewer({.report = kSendDraft});
    const auto page = r.scene.launch_browser();
    r.scene.open_study("ACC1");
    r.scene.set("Dictation", "ReadMode", "uia");
    // The 5 s delay is within the longer first wait for a remote viewer, so one {Ctrl+C} is
    // enough; for PowerScribe itself a 2 s delay already brings a second one.
    r.scene.app<tessal::platform::sim::FakeEditorApp>(viewer)->set_copy_delay(5s);
    r.scene.desk.set_foreground(viewer);
    ASSERT_TRUE(r.pipes.forward());
    EXPECT_EQ(r.count({"program", TraceKind::key, "{Ctrl+C}", viewer}), 1) << "5 s is within the first 6 s wait";
    EXPECT_EQ(r.count({"program", TraceKind::uia, "read", viewer}), 0);
    EXPECT_TRUE(r.scene.logs.contains("forward: keystroke copy instead"));
    EXPECT_EQ(r.scene.app<FakeBrowser>(page)->imports().size(), 1u);
    // The audit records how the text was really obtained, not the "uia" that the setting asked
    // for.
    EXPECT_EQ(r.scene.audits().back().fields["read_mode"], "keys");
}
