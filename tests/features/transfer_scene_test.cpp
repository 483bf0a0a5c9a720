// The workstation the transfer tests run on: its fakes, the watcher it steps
// and the trace it keeps, driven here by hand the way a transfer drives it.
#include "support/trace_match.h"
#include "support/transfer_scene.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using tessal::platform::sim::FakeBrowser;
using tessal::platform::sim::FakePs360;
using tessal::platform::sim::TraceKind;
using tessal::test::TransferScene;
using tessal::test::trace_shows;

namespace {

// Virtual key codes as send_chord takes them: the held modifiers go in the list and the struck key
// comes last, with letters given as their upper-case character.
constexpr int kCtrl = 17, kAlt = 18, kF3 = 114;
// The editor side breaks lines with a lone carriage return, while the import and the paste below
// expect other breaks. The canary string marks the report text so that the leak check at the end
// has something unmistakable to look for.
const char16_t kSceneReport[] = u"FINDINGS: CANARY-7731 lung nodule.\rIMPRESSION: CANARY-7731 stable.";

}  // namespace

// One whole round trip on scene time: copy from the editor, import into the page, a study switch,
// copy from the page, paste into the editor. The steps share one clipboard and one foreground
// window, so each depends on the state the last one left.
TEST(TransferScene, CopyImportPasteAndAStudySwitchAsTheFakesPlayThem) {
    TransferScene scene;
    const auto editor = scene.launch_ps360({.report = kSceneReport});
    const auto page = scene.launch_browser({.polished = u"FINDINGS: polished.\nIMPRESSION: polished."});
    auto* ps = scene.app<FakePs360>(editor);
    auto* browser = scene.app<FakeBrowser>(page);
    ps->set_copy_delay(400ms);
    scene.open_study("ACC1");
    ASSERT_EQ(scene.accessions(), QStringList{"ACC1"});

    // A copy out of the editor lands late, by delayed rendering.
    scene.desk.set_foreground(editor);
    ASSERT_TRUE(scene.input.send_chord({kCtrl}, 'A'));
    // The sequence number has to be read before Ctrl+C. Taken afterwards, it could already include
    // the write being waited for.
    const auto before = scene.clipboard.sequence();
    ASSERT_TRUE(scene.input.send_chord({kCtrl}, 'C'));
    const auto copied = tessal::core::ClipboardMark::awaited(before, {ps->pid()});
    // The copy is delayed by 400 ms. Waiting 0.3 s ends too early, and the next 0.2 s brings the
    // total to 0.5 s, past the delay, so the same mark is then met.
    EXPECT_FALSE(scene.clipboard.wait_for(copied, 0.3).has_value());
    EXPECT_TRUE(scene.clipboard.wait_for(copied, 0.2).has_value());

    // The import chord while the page is behind never reaches it.
    ASSERT_TRUE(scene.input.send_chord({kCtrl, kAlt}, kF3));
    EXPECT_TRUE(browser->imports().empty());
    scene.desk.set_foreground(page);
    ASSERT_TRUE(scene.input.send_chord({kCtrl, kAlt}, kF3));
    EXPECT_TRUE(browser->imports().empty()) << "the page reads a moment after it handles the key";
    scene.desk.advance(200ms);
    ASSERT_EQ(browser->imports().size(), 1u);
    // Index 34 is the carriage return, right after the 34 characters of the FINDINGS line; the
    // page receives it as CR LF. Changing the wording of that line means changing this index.
    EXPECT_EQ(browser->imports()[0].text, std::u16string(kSceneReport).replace(34, 1, u"\r\n"));
    // The import is filed under ACC1, the study open when the page read the clipboard. The switch
    // to ACC2 comes only later.
    EXPECT_EQ(browser->imports()[0].study, scene.study_key.study_key({"ACC1"}).toStdString());
    EXPECT_FALSE(browser->report_ready());

    // The study switches while the page works; the watcher sees it at once.
    scene.switch_study("ACC2");
    EXPECT_EQ(scene.accessions(), QStringList{"ACC2"});
    scene.desk.advance(3s);
    ASSERT_TRUE(browser->report_ready());
    ASSERT_TRUE(browser->copy_button());

    // The page copies its report; the editor reads it 2 s after its paste chord.
    ASSERT_TRUE(scene.input.send_chord({kCtrl, kAlt}, 192));
    EXPECT_EQ(scene.clipboard.get_text(), "FINDINGS: polished.\nIMPRESSION: polished.");
    scene.desk.set_foreground(editor);
    ASSERT_TRUE(scene.input.send_chord({kCtrl}, 'A'));
    ASSERT_TRUE(scene.input.send_chord({kCtrl}, 'V'));
    // The two advances straddle the 2 s delay: nothing is pasted at 1.9 s, and one paste is there
    // at 2.1 s.
    scene.desk.advance(1900ms);
    EXPECT_EQ(ps->pastes(), 0);
    scene.desk.advance(200ms);
    EXPECT_EQ(ps->pastes(), 1);
    // The line feed from the page's copy has become a vertical tab in the editor, so comparing
    // this text with the clipboard text directly would fail.
    EXPECT_EQ(ps->editor()->text(), u"FINDINGS: polished.\vIMPRESSION: polished.");

    // The list is in the order of the steps but leaves out chords sent above, such as Ctrl+A and
    // Ctrl+V, so the match has to allow other events between its entries. The Ctrl+Alt+F3 entry
    // carries the editor's window: it is the chord sent while the page was behind.
    EXPECT_TRUE(trace_shows(scene.desk.trace_events(),
                            {{"program", TraceKind::key, "{Ctrl+C}", editor},
                             {"Nuance.PowerScribe360.exe", TraceKind::clipboard_write, "unicode_text"},
                             {"program", TraceKind::key, "{Ctrl+Alt+F3}", editor},
                             {"msedge.exe", TraceKind::clipboard_read, "unicode_text", page},
                             {"msedge.exe", TraceKind::app, "import {Ctrl+Alt+F3}"},
                             {"msedge.exe", TraceKind::app, "ready"},
                             {"msedge.exe", TraceKind::clipboard_write, "unicode_text"},
                             {"Nuance.PowerScribe360.exe", TraceKind::clipboard_read, "unicode_text", editor},
                             {"Nuance.PowerScribe360.exe", TraceKind::app, "paste"}}));
    EXPECT_FALSE(scene.leaked("CANARY-7731"));
}

TEST(TransferScene, AHookAtATracePointActsMidTransfer) {
    TransferScene scene;
    const auto editor = scene.launch_ps360({.report = u"FINDINGS: ok."});
    scene.open_study("ACC1");
    // The hook must be set before the chord that trips it. It runs inside send_chord, which is why
    // the new accession shows with no advance of the clock in between.
    scene.at({"program", TraceKind::key, "{Ctrl+C}"}, [&] { scene.switch_study("ACC9"); });
    scene.desk.set_foreground(editor);
    ASSERT_TRUE(scene.input.send_chord({17}, 'C'));
    EXPECT_EQ(scene.accessions(), QStringList{"ACC9"}) << "switched at the chord";
    scene.desk.advance(1s);
    EXPECT_EQ(scene.accessions(), QStringList{"ACC9"}) << "the hook fires once";
}

TEST(TransferScene, APageWithoutAnAddressAndATessalTitleOutsideABrowser) {
    TransferScene scene;
    // The page has an address but does not expose it, so the lookup comes back empty rather than
    // with a guess from the title.
    const auto hidden = scene.launch_browser({.url = u"https://tessal.ai/tessal-ai", .expose_address = false});
    EXPECT_TRUE(scene.uia.page_urls(hidden).isEmpty());
    const auto shown = scene.launch_browser({});
    EXPECT_TRUE(scene.uia.page_urls(shown).contains("https://tessal.ai/tessal-ai"));
    // An ordinary program whose title contains the page's name. Its process name is still found
    // with an empty image path, and it yields no address, so a title match alone does not make a
    // window a browser page.
    const auto notes = scene.launch_editor({.exe_file = u"notes.exe", .image_path = {}, .window = {.title = u"Tessal AI - Notes"}});
    EXPECT_EQ(scene.windows.window_process_name(notes), "notes.exe");
    EXPECT_TRUE(scene.windows.window_title(notes).contains("Tessal AI"));
    EXPECT_TRUE(scene.uia.page_urls(notes).isEmpty());
}
