// The send against the desktop's bad timing: another program writing while
// the editor copies, a slow editor answering both copy chords, and a study or
// focus change while the user still holds the hotkey's keys.
#include "features/tessal/send_pipeline.h"

#include "core/input.h"
#include "platform/sim/input.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/windows.h"
#include "support/pipeline_rig.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using tessal::platform::WindowId;
using tessal::platform::sim::AppSpec;
using tessal::platform::sim::FakeApp;
using tessal::platform::sim::FakeBrowser;
using tessal::platform::sim::FakePs360;
using tessal::platform::sim::TraceKind;
using tessal::test::PipelineRig;
using tessal::test::TracePoint;

namespace {

const char16_t kGuardedSendDraft[] = u"FINDINGS: CANARY-7741 small nodule.\rIMPRESSION: CANARY-7741 benign.";
const char16_t kGuardedSendTheirs[] = u"another program's words";

// The draft as the page receives it from the editor's copy.
std::u16string guarded_draft_as_copied() {
    return std::u16string(kGuardedSendDraft).replace(35, 1, u"\r\n");
}

// On real time the janitor is off (its timer runs on virtual time) and the
// fakes answer at once.
struct SendGuardScene : PipelineRig {
    explicit SendGuardScene(const char* mode, bool virtual_time = true)
        : PipelineRig(virtual_time ? 20.0 : 0.0, true, tessal::test::TransferScene::Options{virtual_time}) {
        editor = scene.launch_ps360({.report = kGuardedSendDraft});
        page = scene.launch_browser({.polished = u"FINDINGS: polished.\nIMPRESSION: polished."});
        other = scene.desk.launch(FakeApp(AppSpec{u"notepad.exe", {}, {}}));
        scene.open_study("ACC1");
        scene.set("Dictation", "ReadMode", mode);
        scene.desk.set_foreground(editor);
    }
    FakePs360* ps() { return scene.app<FakePs360>(editor); }
    FakeBrowser* browser() { return scene.app<FakeBrowser>(page); }
    void other_copies() { scene.desk.clipboard().copy_text(other, kGuardedSendTheirs); }
    // Where the program brings the page in front, on either clock.
    tessal::test::TracePoint page_forward() const { return {"program", TraceKind::foreground, "granted", page}; }
    // Runs `action` `delay` after the program brings the page in front.
    void after_page_forward(std::chrono::milliseconds delay, std::function<void()> action) {
        auto fired = std::make_shared<bool>(false);
        scene.desk.trace().add_hook([this, fired, delay, action](const tessal::platform::sim::TraceEvent& e) {
            if (!*fired && e.actor == "program" && e.kind == TraceKind::foreground && e.window == page &&
                e.what.find("granted") != std::string::npos) {
                *fired = true;
                scene.desk.after(delay, action);
            }
        });
    }

    WindowId editor = 0;
    WindowId page = 0;
    WindowId other = 0;
};

}  // namespace

// The copy is the editor's only when the editor's process owns the clipboard:
// a write by anyone else in the meantime is neither imported nor taken as the
// end of the wait.
TEST(SendGuards, TheCopyCountsOnlyOnceTheEditorsProcessOwnsTheClipboard) {
    struct Case {
        const char* name;
        std::function<void(SendGuardScene&)> arrange;
        bool sent;
    };
    const Case cases[] = {
        {"another program writes at the Ctrl+C, the editor never copies",
         [](SendGuardScene& s) {
             s.ps()->set_copies(false);
             s.scene.at({"program", TraceKind::key, "{Ctrl+C}"}, [&s] { s.other_copies(); });
         },
         false},
        {"another program writes at the Ctrl+C, the editor's copy follows",
         [](SendGuardScene& s) {
             s.ps()->set_copy_delay(800ms);
             s.scene.at({"program", TraceKind::key, "{Ctrl+C}"}, [&s] { s.other_copies(); });
         },
         true},
        {"an ownerless write at the Ctrl+C, the editor's copy follows",
         [](SendGuardScene& s) {
             s.ps()->set_copy_delay(500ms);
             s.scene.at({"program", TraceKind::key, "{Ctrl+C}"},
                        [&s] { s.scene.desk.clipboard().copy_text(0, kGuardedSendTheirs); });
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendGuardScene s("keys");
        c.arrange(s);
        EXPECT_EQ(s.pipes.forward(), c.sent);
        const auto imports = s.browser()->imports();
        const auto audits = s.scene.audits();
        ASSERT_FALSE(audits.empty());
        if (c.sent) {
            ASSERT_EQ(imports.size(), 1u);
            EXPECT_EQ(imports[0].text, guarded_draft_as_copied());
            EXPECT_EQ(audits.back().outcome, "ok");
        } else {
            EXPECT_TRUE(imports.empty());
            EXPECT_EQ(s.last_title(), "Could not copy the report");
            EXPECT_EQ(audits.back().outcome, "failed");
            EXPECT_EQ(audits.back().fields["reason"], "copy not registered");
            EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+Alt+F3}"}), 0);
        }
    }
}

// An editor slower than the first wait answers both copy chords: the second
// copy lands after the send armed the wipe and is wiped too, unless the user
// copied something of their own afterwards.
TEST(SendGuards, ASlowEditorsSecondCopyIsWipedLikeTheFirst) {
    struct Case {
        const char* name;
        std::optional<std::chrono::seconds> user_copies_at;  // after the send returned
        bool wiped;
    };
    const Case cases[] = {
        {"nothing else happens", std::nullopt, true},
        {"the user copies in another program later", 8s, false},
    };
    for (const char* mode : {"keys", "shadow"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(mode) + ": " + c.name);
            SendGuardScene s(mode);
            s.ps()->set_copy_delay(2s);
            ASSERT_TRUE(s.pipes.forward());
            ASSERT_EQ(s.count({"program", TraceKind::key, "{Ctrl+C}", s.editor}), 2);
            if (c.user_copies_at) {
                s.scene.desk.after(*c.user_copies_at, [&s] { s.other_copies(); });
            }
            s.scene.desk.advance(40s);
            EXPECT_EQ(s.count({"Nuance.PowerScribe360.exe", TraceKind::clipboard_write}), 2) << "both copies landed";
            EXPECT_FALSE(s.janitor.pending());
            if (c.wiped) {
                // The late copy is offered for delayed rendering, so it shows
                // no text until read: only an empty clipboard is wiped.
                EXPECT_TRUE(s.scene.desk.clipboard().formats().empty());
            } else {
                EXPECT_EQ(s.scene.desk.clipboard_text(), std::u16string(kGuardedSendTheirs));
            }
            EXPECT_FALSE(s.scene.leaked("CANARY-7741"));
        }
    }
}

// The hotkey's keys may still be down when the page comes forward: the study
// and the focus are checked once they are up, right before the chord, and the
// audit names the study that was checked.
TEST(SendGuards, TheLastChecksComeAfterTheHeldKeysAreUp) {
    struct Case {
        const char* name;
        std::function<void(SendGuardScene&)> meanwhile;  // 200 ms into the hold
        const char* title;                           // blank: sent
    };
    const Case cases[] = {
        {"the study switches", [](SendGuardScene& s) { s.scene.switch_study("ACC2"); }, "Report changed"},
        {"the editor comes in front", [](SendGuardScene& s) { s.scene.desk.set_foreground(s.editor); },
         "Could not focus Tessal AI"},
        {"nothing changes", [](SendGuardScene&) {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendGuardScene s("keys");
        s.after_page_forward(10ms, [&s] {
            s.scene.desk.user_key(tessal::core::VK_CONTROL, true);
            s.scene.desk.user_key(tessal::core::VK_MENU, true);
        });
        s.after_page_forward(210ms, [&s, &c] { c.meanwhile(s); });
        s.after_page_forward(600ms, [&s] {
            s.scene.desk.user_key(tessal::core::VK_MENU, false);
            s.scene.desk.user_key(tessal::core::VK_CONTROL, false);
        });
        const bool sent = std::string(c.title).empty();
        EXPECT_EQ(s.pipes.forward(), sent);
        if (sent) {
            ASSERT_EQ(s.browser()->imports().size(), 1u);
            EXPECT_EQ(s.scene.audits().back().outcome, "ok");
        } else {
            EXPECT_EQ(s.last_title(), c.title);
            EXPECT_TRUE(s.browser()->imports().empty());
            EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+Alt+F3}"}), 0);
        }
    }
}

// The page files the draft under the study the feed shows when it reads: a
// switch at the chord is flagged, and the audit names the study the draft was
// copied from.
TEST(SendGuards, TheAuditedStudyIsTheOneOpenBeforeTheChord) {
    SendGuardScene s("keys");
    s.scene.at({"program", TraceKind::key, "{Ctrl+Alt+F3}"}, [&s] { s.scene.switch_study("ACC2"); });
    ASSERT_FALSE(s.pipes.forward());
    ASSERT_EQ(s.scene.audits().back().outcome, "attention");
    EXPECT_EQ(s.scene.audits().back().fields["study"], s.scene.study_key.study_key({"ACC1"}).toStdString());
}

// The import chord makes the page read whatever is on the clipboard: a write
// after the copy registered (while the page is brought forward, or the keys
// come up) is refused right before the chord, on either clock, while the
// editor's own late copy of the report still goes through.
TEST(SendGuards, AWriteAfterTheCopyIsNeverImported) {
    struct Row {
        const char* name;
        const char* mode;
        std::function<void(SendGuardScene&)> at_page_forward;
        bool sent;
        bool on_real_time_too;
    };
    const Row rows[] = {
        {"another program copies", "keys", [](SendGuardScene& s) { s.other_copies(); }, false, true},
        {"an ownerless write", "keys", [](SendGuardScene& s) { s.scene.desk.clipboard().copy_text(0, kGuardedSendTheirs); }, false,
         false},
        {"another program copies over the read text", "uia", [](SendGuardScene& s) { s.other_copies(); }, false, false},
        {"the editor copies the report again", "keys",
         [](SendGuardScene& s) { s.scene.desk.clipboard().copy_text(s.editor, guarded_draft_as_copied()); }, true, true},
    };
    for (const bool virtual_time : {true, false}) {
        for (const auto& row : rows) {
            if (!virtual_time && !row.on_real_time_too) {
                continue;
            }
            SCOPED_TRACE(std::string(row.name) + (virtual_time ? ", virtual time" : ", real time"));
            SendGuardScene s(row.mode, virtual_time);
            s.scene.at(s.page_forward(), [&s, &row] { row.at_page_forward(s); });
            EXPECT_EQ(s.pipes.forward(), row.sent);
            if (std::string(row.mode) == "uia") {
                EXPECT_TRUE(s.scene.logs.contains("copy registered")) << "the read text went on the clipboard";
                EXPECT_TRUE(s.scene.logs.contains("(read through UI Automation)"));
            }
            const auto imports = s.browser()->imports();
            const auto audits = s.scene.audits();
            ASSERT_FALSE(audits.empty());
            if (row.sent) {
                ASSERT_EQ(imports.size(), 1u);
                EXPECT_EQ(imports[0].text, guarded_draft_as_copied());
                EXPECT_EQ(audits.back().outcome, "ok");
            } else {
                EXPECT_TRUE(imports.empty());
                EXPECT_EQ(s.count({"program", TraceKind::key, "{Ctrl+Alt+F3}"}), 0);
                EXPECT_EQ(s.last_title(), "Clipboard changed - nothing was imported");
                EXPECT_EQ(audits.back().event, "forward");
                EXPECT_EQ(audits.back().outcome, "failed");
                EXPECT_EQ(audits.back().fields["reason"], "clipboard changed");
                if (virtual_time) {
                    // What is there is that program's: it is not wiped.
                    s.scene.desk.advance(40s);
                    EXPECT_FALSE(s.janitor.pending());
                }
                EXPECT_EQ(s.scene.desk.clipboard_text(), std::u16string(kGuardedSendTheirs));
            }
            EXPECT_FALSE(s.scene.leaked("CANARY-7741"));
        }
    }
}

// An editor that copies seconds late answers both copy chords, the second
// copy landing well after the first, or neither before the send gives up:
// the draft is wiped in the end however late each copy lands.
TEST(SendGuards, ASlowEditorsDraftIsWipedWhateverItsDelay) {
    struct Row {
        std::chrono::milliseconds delay;
        bool sent;
    };
    for (const Row row : {Row{3700ms, true}, Row{4600ms, true}, Row{5200ms, false}}) {
        SCOPED_TRACE(row.delay.count());
        SendGuardScene s("keys");
        s.ps()->set_copy_delay(row.delay);
        EXPECT_EQ(s.pipes.forward(), row.sent);
        if (!row.sent) {
            EXPECT_EQ(s.last_title(), "Could not copy the report");
        }
        ASSERT_EQ(s.count({"program", TraceKind::key, "{Ctrl+C}", s.editor}), 2);
        s.scene.desk.advance(60s);
        EXPECT_EQ(s.count({"Nuance.PowerScribe360.exe", TraceKind::clipboard_write}), 2) << "both copies landed";
        EXPECT_TRUE(s.scene.desk.clipboard().formats().empty()) << "the draft is wiped";
        EXPECT_FALSE(s.janitor.pending());
        EXPECT_TRUE(s.scene.logs.contains("janitor: clipboard wiped (forward)"));
        EXPECT_FALSE(s.scene.leaked("CANARY-7741"));
    }
}

// A copy the user makes right after the send, once the focus went back to
// the window they were in, is theirs: the wipe armed for the send leaves it
// alone.
TEST(SendGuards, AUserCopyRightAfterTheSendStays) {
    SendGuardScene s("keys");
    s.scene.at({"program", TraceKind::key, "{Ctrl+Alt+F3}"},
               [&s] { s.scene.desk.after(3100ms, [&s] { s.other_copies(); }); });  // past the send's hold
    ASSERT_TRUE(s.pipes.forward(false, false, true));
    ASSERT_EQ(s.browser()->imports().size(), 1u);
    s.scene.desk.advance(40s);
    EXPECT_EQ(s.scene.desk.clipboard_text(), std::u16string(kGuardedSendTheirs));
    EXPECT_FALSE(s.janitor.pending());
    EXPECT_FALSE(s.scene.logs.contains("janitor: clipboard wiped"));
}

// Some editors never own their copy: a remote session's engine writes it
// while the window belongs to the viewer, a hosted page's web process writes
// it for the editor's window. Such a helper's copy is the report; one the
// send gave up on is still wiped when it lands, and a writer that is no
// helper of the source is named in the log.
TEST(SendGuards, AHelperProcessThatCopiesForTheEditorIsItsCopy) {
    struct Row {
        const char* name;
        const char16_t* viewer_exe;  // blank: a custom editor, not a viewer
        const char16_t* helper_exe;
        std::chrono::seconds copy_delay;
        bool sent;
    };
    const Row rows[] = {
        {"Citrix's desktop viewer copies through its ICA engine", u"cdviewer.exe", u"wfica32.exe", 0s, true},
        {"Remote Desktop's app copies through its connection process", u"msrdcw.exe", u"msrdc.exe", 0s, true},
        {"a hosted page copies through its web process", u"", u"msedgewebview2.exe", 0s, true},
        {"the engine copies after the send gave up", u"cdviewer.exe", u"wfica32.exe", 13s, false},
        {"another product's engine is no helper of this viewer", u"mstsc.exe", u"wfica32.exe", 0s, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PipelineRig r;
        const auto helper = r.scene.desk.launch(
            FakeApp(AppSpec{row.helper_exe, {}, tessal::platform::sim::WindowSpec{.visible = false}}));
        WindowId editor = 0;
        if (std::u16string_view(row.viewer_exe).empty()) {
            editor = r.scene.launch_editor(AppSpec{u"notes.exe", {}, {.title = u"Report - Notes"}});
            r.scene.set("Dictation", "Source", "custom");
            r.scene.set("Dictation", "Processes", "notes.exe,msedgewebview2.exe");
            r.scene.set("Dictation", "TitleFragments", "Report - Notes");
            r.scene.app<tessal::platform::sim::FakeEditorApp>(editor)->text_target()->set_text(kGuardedSendDraft);
        } else {
            editor = r.scene.launch_remote_viewer({.exe = row.viewer_exe, .report = kGuardedSendDraft});
        }
        auto* app = r.scene.app<tessal::platform::sim::FakeEditorApp>(editor);
        app->set_copies_through(helper);
        if (row.copy_delay > 0s) {
            app->set_copy_delay(row.copy_delay);
        }
        const auto page = r.scene.launch_browser();
        r.scene.open_study("ACC1");
        r.scene.set("Dictation", "ReadMode", "keys");
        r.scene.desk.set_foreground(editor);
        EXPECT_EQ(r.pipes.forward(), row.sent);
        const auto imports = r.scene.app<FakeBrowser>(page)->imports();
        if (row.sent) {
            ASSERT_EQ(imports.size(), 1u);
            EXPECT_EQ(r.scene.audits().back().outcome, "ok");
        } else {
            EXPECT_TRUE(imports.empty());
            EXPECT_EQ(r.last_title(), "Could not copy the report");
        }
        if (row.copy_delay == 0s && !row.sent) {
            EXPECT_TRUE(r.scene.logs.contains("forward: copy owned by wfica32.exe"));
        }
        r.scene.desk.advance(60s);
        if (row.sent || row.copy_delay > 0s) {
            EXPECT_TRUE(r.scene.desk.clipboard().formats().empty()) << "the draft is wiped";
            EXPECT_TRUE(r.scene.logs.contains("janitor: clipboard wiped (forward)"));
        }
        EXPECT_FALSE(r.scene.leaked("CANARY-7741"));
    }
}

// PowerScribe on a worklist or a dialog is not on its report editor, for
// either product: a send copies nothing there, as the paste-back, the marker,
// the round trip and Check my setup refuse that screen.
TEST(SendGuards, NothingIsCopiedFromAWorklist) {
    struct Row {
        const char* name;
        bool psone;
        bool automatic;
    };
    for (const Row row : {Row{"PowerScribe 360", false, false}, Row{"PowerScribe One", true, false},
                          Row{"PowerScribe 360, automatic", false, true}}) {
        SCOPED_TRACE(row.name);
        PipelineRig r;
        const WindowId editor =
            row.psone ? r.scene.launch_psone({.report = kGuardedSendDraft}) : r.scene.launch_ps360({.report = kGuardedSendDraft});
        const WindowId page = r.scene.launch_browser();
        r.scene.open_study("ACC1");
        r.scene.set("Dictation", "ReadMode", "keys");
        r.scene.desk.windows().set_title(editor, row.psone ? u"PowerScribe One - Worklist" : u"PowerScribe 360 | Worklist");
        r.scene.desk.set_foreground(editor);
        EXPECT_FALSE(r.pipes.forward(false, row.automatic));
        EXPECT_EQ(r.count({"program", TraceKind::key, "{Ctrl+C}"}), 0);
        EXPECT_EQ(r.count({"program", TraceKind::key, "{Ctrl+A}"}), 0);
        EXPECT_TRUE(r.scene.app<FakeBrowser>(page)->imports().empty());
        if (!row.automatic) {
            EXPECT_EQ(r.last_title(), "Open the report editor");
            EXPECT_EQ(r.scene.notifier.messages().back().text, "PowerScribe is showing a worklist or dialog.");
        }
    }
}

// A modifier still held when a transfer would send its first chord would merge
// with every chord (Shift turns Ctrl+A/C into Ctrl+Shift+A/C, Alt makes the
// integrate's Ctrl+End a Ctrl+Alt+End): nothing goes out, and it says so.
TEST(SendGuards, AModifierHeldPastTheWaitStopsEveryTransferBeforeItsFirstChord) {
    struct Case {
        const char* name;
        int held;
        std::function<bool(SendGuardScene&)> run;
        const char* title;
    };
    const Case cases[] = {
        {"send with Shift", tessal::core::VK_SHIFT, [](SendGuardScene& s) { return s.pipes.forward(); },
         "Release Shift and press again"},
        {"integrate with Alt", tessal::core::VK_MENU, [](SendGuardScene& s) { return s.pipes.integrate(); },
         "Release Alt and press again"},
        {"paste-back with Shift", tessal::core::VK_SHIFT, [](SendGuardScene& s) { return s.pipes.reverse(); },
         "Release Shift and press again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SendGuardScene s("keys");
        s.scene.desk.input().hold_key(c.held, true);
        EXPECT_FALSE(c.run(s));
        EXPECT_EQ(s.last_title(), c.title);
        EXPECT_EQ(s.scene.desk.typed_text(s.editor), u"");
        EXPECT_EQ(s.scene.desk.typed_text(s.page), u"");
        EXPECT_TRUE(s.browser()->imports().empty());
    }
}

// A send whose copy fails, right after one that went through (the next
// study's report is empty), keeps the first send's wipe: its draft does not
// stay on the clipboard for good.
TEST(SendGuards, AFailedSendKeepsTheWipeOfTheDraftBeforeIt) {
    SendGuardScene s("keys");
    ASSERT_TRUE(s.pipes.forward());
    ASSERT_EQ(s.browser()->imports().size(), 1u);
    s.ps()->set_copies(false);
    EXPECT_FALSE(s.pipes.forward());
    EXPECT_EQ(s.last_title(), "Could not copy the report");
    s.scene.desk.advance(60s);
    EXPECT_TRUE(s.scene.desk.clipboard().formats().empty()) << "the first send's draft is wiped";
    EXPECT_TRUE(s.scene.logs.contains("janitor: clipboard wiped (forward)"));
    EXPECT_FALSE(s.janitor.pending());
}

// A copy whose owner never renders it leaves a read waiting: the next send
// names that owner, the page as often as the editor.
TEST(SendGuards, AStuckCopyIsBlamedOnTheProgramThatOwnsIt) {
    struct Case {
        const char* owner;
        const char* named;
    };
    const Case cases[] = {{"page", "Still waiting for Tessal AI to release"},
                          {"editor", "Still waiting for PowerScribe to release"},
                          {"other", "Still waiting for another program to release"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        SendGuardScene s("keys");
        const std::string owner = c.owner;
        const WindowId window = owner == "page" ? s.page : owner == "editor" ? s.editor : s.other;
        ASSERT_TRUE(s.scene.desk.clipboard().copy_stalled_text(window, u"CANARY-7741 never rendered"));
        (void)s.scene.clipboard.read_with_budget(0.04);
        ASSERT_TRUE(s.scene.clipboard.reader_stuck());
        EXPECT_FALSE(s.pipes.forward());
        EXPECT_EQ(s.last_title(), "Clipboard is busy");
        EXPECT_TRUE(s.scene.notifier.messages().back().text.contains(QString::fromUtf8(c.named)))
            << s.scene.notifier.messages().back().text.toStdString();
        EXPECT_TRUE(s.browser()->imports().empty());
        s.scene.desk.clipboard().unstall();
        (void)s.scene.clipboard.read_with_budget(1.0);
    }
}
