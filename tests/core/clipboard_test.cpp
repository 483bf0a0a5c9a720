/*
 * Runs Clipboard against a simulated Desktop whose clipboard can be held open, stalled or told to
 * refuse a step, and checks writing, reading, watching, leasing and image conversion. Where a test
 * needs both, the Desktop is built first, so it outlives the Clipboard that works through
 * desk.os(). Faults and rival copies are armed on desk.clipboard() before the call under test,
 * some as hooks that fire in the middle of it. Waits, retries and lingers are measured on a
 * virtual clock and can be compared exactly, while budgeted reads use real time because reader
 * threads do the work. Results are taken from the clipboard's contents, its sequence, the trace
 * and captured log lines, so the wording of those log lines counts as behaviour here.
 */
#include "core/clipboard.h"

#include "core/input.h"
#include "core/windows.h"

#include "platform/sim/desktop.h"
#include "platform/sim/thread_registry.h"
#include "platform/windows.h"
#include "support/log_capture.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using tessal::core::BudgetedRead;
using tessal::core::Clipboard;
using tessal::core::Lease;
using tessal::platform::Bytes;
using tessal::platform::FORMAT_DIB;
using tessal::platform::FORMAT_UNICODE_TEXT;
using tessal::platform::OleTextRead;
using tessal::platform::sim::Desktop;
using tessal::platform::sim::unicode_text_bytes;
using tessal::test::LogCapture;

namespace {

// Has to print as 0.0 with one decimal: the parked OLE test expects "read budget expired after
// 0.0s", which a budget of 0.05 or more could turn into 0.1s.
constexpr double kBudget = 0.04;  // seconds; threaded reads use tens of milliseconds

// Budgets, render delays and stalls in the threaded tests play out between real threads, so those
// tests switch off the virtual clock that a default Desktop has.
Desktop::Options real_time() {
    return {.virtual_time = false};
}

// Lets a parked reader end before the test does, so its late log line cannot
// land in the next test's log.
void let_reader_finish(Clipboard& cb) {
    // Polls for at most about 400 x 5 ms = 2 s and leaves as soon as the reader is done, so a
    // reader that is never released fails the test instead of hanging it.
    for (int i = 0; i < 400 && cb.reader_stuck(); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    // A fatal assertion returns only from this helper, which is why the helper must be void. The
    // calling test is marked as failed but carries on after the call.
    ASSERT_FALSE(cb.reader_stuck());
}

// Uses the steady clock, so a change of the system time during a read cannot distort the result.
// What f returns is dropped; callers store the read through a captured variable.
template <class F>
double seconds_taken(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

// --- writes and change detection ---

TEST(Clipboard, WritingTheSameTextTwiceIsSeenAsTwoCopies) {
    Desktop desk;
    Clipboard cb(desk.os());
    const auto s0 = cb.sequence();
    ASSERT_TRUE(cb.set_text("report"));
    const auto s1 = cb.sequence();
    ASSERT_TRUE(cb.set_text("report"));
    // The text is equal both times, so only the sequence can tell the second copy from the first.
    // Change detection must therefore compare sequences and not contents.
    EXPECT_NE(s0, s1);
    EXPECT_NE(s1, cb.sequence());
    EXPECT_EQ(desk.clipboard_text(), u"report");
    EXPECT_EQ(cb.get_text(), "report");
}

// Counts the formats to show what each write adds: 1 for the text alone, 4 with the privacy
// formats, 5 when rich text joins them. The switch acts on later writes, and a single switch
// covers set_text and set_rich alike.
TEST(Clipboard, PrivacyFormatsGoWithEveryTextWriteOnlyWhenSwitchedOn) {
    Desktop desk;
    Clipboard cb(desk.os());
    ASSERT_TRUE(cb.set_text("a"));
    EXPECT_EQ(desk.clipboard().formats().size(), 1u);

    cb.set_privacy_formats(true);
    ASSERT_TRUE(cb.set_text("a"));
    const auto formats = desk.clipboard().formats();
    // Fatal because the loop below indexes formats[i + 1]; a shorter list would be read out of
    // range. Position 0 belongs to the text, and the privacy formats follow in the order of their
    // name table.
    ASSERT_EQ(formats.size(), 4u);
    EXPECT_EQ(formats[0], FORMAT_UNICODE_TEXT);
    for (std::size_t i = 0; i < tessal::core::PRIVACY_FORMAT_NAMES.size(); ++i) {
        const auto id = desk.clipboard().registered_id(tessal::core::PRIVACY_FORMAT_NAMES[i]);
        ASSERT_TRUE(id);
        EXPECT_EQ(formats[i + 1], *id);
        // Parentheses matter: Bytes(4, 0) is four zero bytes, whereas braces would make the two
        // bytes 4 and 0.
        EXPECT_EQ(desk.clipboard().data(*id), Bytes(4, 0));
    }

    ASSERT_TRUE(cb.set_rich("a", "{\\rtf1 a}"));
    EXPECT_EQ(desk.clipboard().formats().size(), 5u);
}

TEST(Clipboard, APrivacyFormatThatCannotBeRegisteredIsSkipped) {
    Desktop desk;
    Clipboard cb(desk.os());
    cb.set_privacy_formats(true);
    // Refused only after the switch was turned on, so the test passes only if the formats are
    // registered for the write itself and not kept from set_privacy_formats. The text must still
    // go on alone and the write still count as a success.
    desk.clipboard().refuse_registration(true);
    EXPECT_TRUE(cb.set_text("a"));
    EXPECT_EQ(desk.clipboard().formats(), std::vector<std::uint32_t>{FORMAT_UNICODE_TEXT});
}

TEST(Clipboard, RichWritePlacesTextAndAsciiRtfWithQuestionMarks) {
    Desktop desk;
    Clipboard cb(desk.os());
    // The RTF holds one two-byte and one four-byte UTF-8 character. Each becomes a single question
    // mark, although the second takes two UTF-16 units in a QString, so the replacement has to go
    // by character and not by unit. The plain text keeps its umlaut.
    ASSERT_TRUE(cb.set_rich(QString::fromUtf8("Befund: \xc3\xa4"), QString::fromUtf8("{\\rtf1 \xc3\xa4 \xf0\x9f\x98\x80}")));
    const auto rich = desk.clipboard().registered_id(u"Rich Text Format");
    ASSERT_TRUE(rich);
    // The NUL is appended as a char because a "\0" inside the literal would end the string there.
    // The block on the clipboard must include this terminator.
    const std::string expected = std::string("{\\rtf1 ? ?}") + '\0';
    EXPECT_EQ(desk.clipboard().data(*rich), Bytes(expected.begin(), expected.end()));
    EXPECT_EQ(desk.clipboard_text(), u"Befund: \u00e4");
}

TEST(Clipboard, RefusedHandOverFailsTheWrite) {
    Desktop desk;
    Clipboard cb(desk.os());
    // Refuses one hand-over. By then the write has already emptied the clipboard, so failure means
    // the old contents are gone too, and a caller cannot count on them after a false.
    desk.clipboard().refuse_set_data(1);
    EXPECT_FALSE(cb.set_text("a"));
    EXPECT_FALSE(desk.clipboard_text().has_value()) << "the clipboard stays emptied";

    // The rich text refused after the plain text: false, and the plain text stays.
    const auto rich = desk.clipboard().register_format(u"Rich Text Format");
    // Limits the refusal to the rich format's id, so the plain text, which is handed over first,
    // gets through. A false from set_rich therefore does not mean that nothing was placed.
    desk.clipboard().refuse_set_data(1, rich);
    EXPECT_FALSE(cb.set_rich("plain", "{\\rtf1 plain}"));
    EXPECT_EQ(desk.clipboard().formats(), std::vector<std::uint32_t>{FORMAT_UNICODE_TEXT});
    EXPECT_EQ(desk.clipboard_text(), u"plain");
}

// Measures the retries by the time slept on the virtual clock, then shows that reading and
// clearing give up on a held clipboard as well.
TEST(Clipboard, BusyClipboardIsRetriedTenTimesThirtyMillisecondsApart) {
    Desktop desk;
    Clipboard cb(desk.os());
    ASSERT_TRUE(cb.set_text("kept"));
    desk.clipboard().hold_open_until_released();
    const auto slept0 = desk.virtual_clock()->slept();
    EXPECT_FALSE(cb.set_text("new"));
    // Ten tries have nine pauses between them: 9 x 30 ms = 270 ms. A pause after the last try
    // would make it 300 ms.
    EXPECT_EQ(desk.virtual_clock()->slept() - slept0, 270ms);
    EXPECT_FALSE(cb.get_text().has_value());
    EXPECT_FALSE(cb.clear());
    desk.clipboard().release_hold();

    // Another program letting go within the tries: the write goes through.
    desk.hold_clipboard_open(100ms);
    EXPECT_TRUE(cb.set_text("new"));
    EXPECT_EQ(desk.clipboard_text(), u"new");
}

TEST(Clipboard, ClearEmptiesTheClipboard) {
    Desktop desk;
    Clipboard cb(desk.os());
    ASSERT_TRUE(desk.clipboard().copy_text(9, u"secret"));
    EXPECT_TRUE(cb.clear("privacy.janitor"));
    EXPECT_TRUE(desk.clipboard().formats().empty());
}

TEST(Clipboard, GuardedClearEmptiesOnlyWhatItWasToldOf) {
    using G = Clipboard::GuardedClear;
    // The returned value and the state of the clipboard are checked apart, so a wipe that happened
    // but was reported as changed or refused would show up.
    struct Case {
        const char* name;
        std::function<void(Desktop&, Clipboard&)> meanwhile;
        G expected;
        bool wiped;
    };
    // The two ways of not clearing mean different things. "changed" says the contents are no
    // longer those the caller armed for; "refused" says the clipboard could not be touched,
    // through a lease or a failed open, though its contents may be the same. The copy just before
    // the wipe passes only if the sequence is compared once more with the clipboard already open.
    const Case cases[] = {
        {"unchanged", [](Desktop&, Clipboard&) {}, G::cleared, true},
        {"the user copied since", [](Desktop& d, Clipboard&) { d.clipboard().copy_text(7, u"mine"); }, G::changed, false},
        // The copy lands after the caller's own look at the sequence, right
        // before the clipboard is opened for the wipe.
        {"the user copied just before the wipe",
         [](Desktop& d, Clipboard&) { d.clipboard().on_next_open([&d] { d.clipboard().copy_text(7, u"mine"); }); },
         G::changed, false},
        {"another owner's lease", [](Desktop&, Clipboard& c) { c.acquire("tessal.reverse"); }, G::refused, false},
        {"held open too long", [](Desktop& d, Clipboard&) { d.clipboard().hold_open_until_released(); }, G::refused, false},
    };
    for (const auto& c : cases) {
        // A new Desktop and Clipboard for each case, so a lease or hold set by one cannot decide
        // the result of the next.
        Desktop desk;
        Clipboard cb(desk.os());
        ASSERT_TRUE(desk.clipboard().copy_text(9, u"report"));
        const auto armed = cb.sequence();
        c.meanwhile(desk, cb);
        EXPECT_EQ(cb.clear_if_unchanged(armed, "privacy.janitor"), c.expected) << c.name;
        EXPECT_EQ(desk.clipboard().formats().empty(), c.wiped) << c.name;
        // The changed case is found out after opening, so that path has to close again too. The
        // held-open case also expects false, so is_open() does not count the simulated outside
        // hold.
        EXPECT_FALSE(desk.clipboard().is_open()) << c.name;
    }
}

// --- reading ---

TEST(Clipboard, TextStopsAtItsNulAndNeverReadsPastTheBlock) {
    struct Case {
        const char* name;
        Bytes block;
        QString expected;
    };
    // The blocks are cut from real ones. "abc" with its NUL is 8 bytes; without the last 2 it is
    // 6, still three whole characters. One more byte makes 7, and the half character must be
    // dropped, not completed from beyond the block. The padded block is "ab", NUL, "xy", of which
    // only "ab" counts.
    Bytes no_nul = unicode_text_bytes(u"abc");
    no_nul.resize(no_nul.size() - 2);
    Bytes odd = no_nul;
    odd.push_back('d');
    Bytes padded = unicode_text_bytes(u"ab");
    padded.insert(padded.end(), {'x', 0, 'y', 0});
    const Case cases[] = {
        {"terminated", unicode_text_bytes(u"abc"), "abc"},
        {"no terminator", no_nul, "abc"},
        {"odd trailing byte", odd, "abc"},
        {"padding after the NUL", padded, "ab"},
        {"empty block", Bytes{}, ""},
    };
    for (const auto& c : cases) {
        Desktop desk;
        Clipboard cb(desk.os());
        ASSERT_TRUE(desk.clipboard().copy(1, {{FORMAT_UNICODE_TEXT, c.block}}));
        // The empty block must give a present but empty text. That differs from get_bytes, where
        // an empty block counts as no data, and from a busy clipboard, where get_text gives no
        // value.
        EXPECT_EQ(cb.get_text(), c.expected) << c.name;
    }
}

TEST(Clipboard, GetBytesGivesTheWholeBlockOrNothing) {
    Desktop desk;
    Clipboard cb(desk.os());
    EXPECT_FALSE(cb.get_bytes(FORMAT_DIB).has_value());
    ASSERT_TRUE(desk.clipboard().copy(1, {{FORMAT_DIB, Bytes{1, 2, 3}}, {5, Bytes{}}}));
    EXPECT_EQ(cb.get_bytes(FORMAT_DIB), QByteArray("\x01\x02\x03", 3));
    EXPECT_FALSE(cb.get_bytes(5).has_value()) << "an empty block counts as absent";
}

// A copy is confirmed by who made it: another program's write while the
// editor is still copying is not the editor's copy.
TEST(Clipboard, WaitForCountsOnlyTheAwaitedOwnersCopy) {
    using tessal::core::ClipboardMark;
    using tessal::platform::sim::AppSpec;
    using tessal::platform::sim::FakeApp;
    // Times are offsets from the start of the wait, and an unset one means that program never
    // copies. returns_at is the editor's time when its copy falls within the wait of 1 s, and
    // otherwise the full 1000 ms.
    struct Case {
        const char* what;
        std::optional<std::chrono::milliseconds> other_at, editor_at;
        bool confirmed;
        std::chrono::milliseconds returns_at;
    };
    const Case cases[] = {
        {"the editor copies", std::nullopt, 300ms, true, 300ms},
        {"another program first, then the editor", 100ms, 600ms, true, 600ms},
        {"only another program", 100ms, std::nullopt, false, 1000ms},
        {"the editor, then another program over it", 400ms, 200ms, true, 200ms},
        {"the editor too late", std::nullopt, 1500ms, false, 1000ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Desktop desk;
        Clipboard cb(desk.os());
        const auto editor = desk.launch(FakeApp(AppSpec{u"PowerScribe360.exe", {}, {}}));
        const auto other = desk.launch(FakeApp(AppSpec{u"notepad.exe", {}, {}}));
        if (c.other_at) {
            // The callback runs on the virtual clock while wait_for is sleeping, so no second
            // thread is needed. It captures by reference, which works because the desktop and both
            // window ids live until the end of this pass.
            desk.after(*c.other_at, [&] { desk.clipboard().copy_text(other, u"theirs"); });
        }
        std::uint32_t editor_sequence = 0;
        if (c.editor_at) {
            desk.after(*c.editor_at, [&] {
                desk.clipboard().copy_text(editor, u"report");
                // Noted at the moment of the editor's copy, so the mark can be compared with that
                // very write and not with whichever came before it.
                editor_sequence = desk.os().clipboard()->sequence_number();
            });
        }
        const auto start = desk.clock().monotonic();
        // The mark starts from the sequence before any copy, so nothing already on the clipboard
        // can confirm the wait. The owner is given as a process id, not as the window that copied.
        const auto copied =
            cb.wait_for(ClipboardMark::awaited(cb.sequence(), {desk.os().windows().process_id(editor)}), 1.0);
        EXPECT_EQ(copied.has_value(), c.confirmed);
        if (copied) {
            EXPECT_EQ(copied->sequence, editor_sequence) << "the mark stands at the editor's copy";
        }
        // Exact equality works only on virtual time. It also ties down the waiting steps inside
        // wait_for, which have to land on 200, 300, 600 and 1000 ms without overshooting.
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(desk.clock().monotonic() - start), c.returns_at);
    }
}

// The mark of our own write is taken while the clipboard is still open, after
// every format went on: it holds at once, and no later write passes for ours.
TEST(Clipboard, AWritesMarkHoldsUntilAnyOtherWrite) {
    struct Case {
        const char* what;
        bool privacy_formats;
        bool rich;
    };
    const Case cases[] = {
        {"text", false, false},
        {"text with the privacy formats", true, false},
        {"rich text", false, true},
        {"rich text with the privacy formats", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Desktop desk;
        Clipboard cb(desk.os());
        cb.set_privacy_formats(c.privacy_formats);
        // write_text and write_rich return the mark itself, where set_text and set_rich only tell
        // success from failure.
        const auto mark = c.rich ? cb.write_rich("report", "{\\rtf1 report}") : cb.write_text("report");
        ASSERT_TRUE(mark.has_value());
        // Every format placed moves the write further along, so a mark taken too early, say before
        // the privacy formats, would already be behind the current sequence here.
        EXPECT_EQ(mark->sequence, cb.sequence());
        EXPECT_TRUE(mark->holds(cb.look()).has_value());
        // This copy has owner 0, just like our own write, so comparing owners could not tell them
        // apart. Only the changed sequence can end the mark.
        ASSERT_TRUE(desk.clipboard().copy_text(0, u"another ownerless write"));
        EXPECT_FALSE(mark->holds(cb.look()).has_value());
    }
    Desktop desk;
    Clipboard cb(desk.os());
    cb.acquire("tessal.forward");
    // A write refused by a lease returns no mark, so the caller has nothing it could later take
    // for its own copy.
    EXPECT_FALSE(cb.write_text("refused", "tessal.reverse").has_value());
}

// The sequence and the owner are read as one pair: a copy landing between the
// two reads is seen whole, never as the old sequence with the new owner.
TEST(Clipboard, ALookPairsTheSequenceWithItsOwnOwner) {
    using tessal::core::ClipboardMark;
    using tessal::platform::sim::AppSpec;
    using tessal::platform::sim::FakeApp;
    Desktop desk;
    Clipboard cb(desk.os());
    const auto editor = desk.launch(FakeApp(AppSpec{u"PowerScribe360.exe", {}, {}}));
    const auto other = desk.launch(FakeApp(AppSpec{u"notepad.exe", {}, {}}));
    const auto editor_pid = desk.os().windows().process_id(editor);
    ASSERT_TRUE(desk.clipboard().copy_text(editor, u"report"));
    // This mark holds at the given sequence and also for later copies by the editor's process, so
    // it can fail below only because of the other program's process id.
    const auto copied = ClipboardMark::written(cb.sequence()).or_copied_by({editor_pid});
    const auto quiet = cb.look();
    EXPECT_EQ(quiet.sequence, cb.sequence());
    EXPECT_EQ(quiet.owner, editor_pid);

    // Fires when the owner is read, after look() has taken the sequence. To return a matching
    // pair, look() has to notice that the sequence moved and read both again.
    desk.clipboard().on_next_owner_read([&] { desk.clipboard().copy_text(other, u"theirs"); });
    // Clears the events of the setup, so the loop at the end judges this look alone.
    desk.trace().clear();
    const auto moved = cb.look();
    EXPECT_EQ(moved.sequence, cb.sequence());
    EXPECT_EQ(moved.owner, desk.os().windows().process_id(other));
    EXPECT_FALSE(copied.holds(moved).has_value()) << "another program's copy is not ours";
    EXPECT_FALSE(desk.clipboard().is_open());
    for (const auto& e : desk.trace_events()) {
        EXPECT_NE(e.kind, tessal::platform::sim::TraceKind::clipboard_read) << "a look never reads";
    }
}

// The watch after a paste chord: it ends early at the first write that is not
// the mark's, and never reads.
TEST(Clipboard, KeepsWatchesAMarkForItsTime) {
    using tessal::core::ClipboardMark;
    using tessal::platform::sim::AppSpec;
    using tessal::platform::sim::FakeApp;
    struct Case {
        const char* what;
        // Each action runs one virtual second into the watch. The window ids are passed in because
        // the windows are launched anew for every case.
        std::function<void(Desktop&, tessal::platform::WindowId page, tessal::platform::WindowId other)> at_one_second;
        bool kept;
        std::chrono::milliseconds returns_at;
    };
    const Case cases[] = {
        {"nothing happens", [](Desktop&, auto, auto) {}, true, 2500ms},
        {"the page writes again", [](Desktop& d, auto page, auto) { d.clipboard().copy_text(page, u"polished"); }, true,
         2500ms},
        {"another program writes", [](Desktop& d, auto, auto other) { d.clipboard().copy_text(other, u"theirs"); },
         false, 1000ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Desktop desk;
        Clipboard cb(desk.os());
        const auto page = desk.launch(FakeApp(AppSpec{u"msedge.exe", {}, {}}));
        const auto other = desk.launch(FakeApp(AppSpec{u"notepad.exe", {}, {}}));
        ASSERT_TRUE(desk.clipboard().copy_text(page, u"polished"));
        // Accepting the page's process as well as this one sequence is what lets the page write
        // its text again, at a new sequence, without ending the watch.
        const auto placed = ClipboardMark::written(cb.sequence()).or_copied_by({desk.os().windows().process_id(page)});
        desk.after(1s, [&] { c.at_one_second(desk, page, other); });
        desk.trace().clear();
        const auto start = desk.clock().monotonic();
        // Watches for 2.5 s. The foreign write at 1 s has to end it right there with false, while
        // a kept mark uses the full 2500 ms.
        EXPECT_EQ(cb.keeps(placed, 2.5), c.kept);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(desk.clock().monotonic() - start), c.returns_at);
        for (const auto& e : desk.trace_events()) {
            EXPECT_NE(e.kind, tessal::platform::sim::TraceKind::clipboard_read);
        }
    }
}

TEST(Clipboard, BudgetedReadCompletesWithTextAndWithout) {
    Desktop desk(real_time());
    Clipboard cb(desk.os());
    // An empty clipboard is a finished read: no text and still_rendering false. Callers need both
    // fields, since a read that ran out of budget has no text either.
    BudgetedRead none = cb.read_with_budget(kBudget);
    EXPECT_FALSE(none.text.has_value());
    EXPECT_FALSE(none.still_rendering);

    ASSERT_TRUE(desk.clipboard().copy_delayed_text(4, u"rendered", 5ms));
    BudgetedRead read = cb.read_with_budget(1.0);
    EXPECT_EQ(read.text, "rendered");
    EXPECT_FALSE(read.still_rendering);

    cb.set_fast_read(true);
    cb.read_with_budget(1.0);
    const auto names = dynamic_cast<tessal::platform::sim::ThreadRegistry&>(desk.os().threads()).names();
    // The count covers the whole test, including threads that have ended. The two reads made
    // before set_fast_read each started a classic reader; the fast one added only an OLE reader,
    // which shows that it never fell back.
    EXPECT_EQ(std::count(names.begin(), names.end(), u"clipboard-reader"), 2) << "one thread per classic read";
    EXPECT_EQ(std::count(names.begin(), names.end(), u"clipboard-ole-reader"), 1);
}

TEST(Clipboard, OwnerThatNeverAnswersCostsOneBudgetAndLeavesOneStuckReader) {
    // Declared before the Desktop and the Clipboard so that it is destroyed after them and still
    // catches what they log on the way out.
    LogCapture logs;
    Desktop desk(real_time());
    Clipboard cb(desk.os());
    ASSERT_TRUE(desk.clipboard().copy_stalled_text(0x77, u"PATIENT-CANARY"));

    BudgetedRead first;
    const double took = seconds_taken([&] { first = cb.read_with_budget(kBudget); });
    EXPECT_FALSE(first.text.has_value());
    EXPECT_TRUE(first.still_rendering);
    // Without its budget the read would wait for good; a quiet machine takes the budget.
    EXPECT_GE(took, kBudget) << took << " s";
    // The 5 s of slack leaves room for a slow machine; the check only has to tell a read that ends
    // from one that waits for the owner for good.
    EXPECT_LT(took, kBudget + 5.0) << took << " s";
    EXPECT_TRUE(cb.reader_stuck());

    // Every write and clear is refused while the reader is stuck.
    EXPECT_FALSE(cb.set_text("x"));
    EXPECT_FALSE(cb.set_rich("x", "y"));
    EXPECT_FALSE(cb.clear());
    // The sequence passed is the current one, so the refusal can come only from the stuck reader
    // and not from a changed clipboard.
    EXPECT_EQ(cb.clear_if_unchanged(cb.sequence()), Clipboard::GuardedClear::refused);
    const QStringList lines = logs.messages("clipboard");
    EXPECT_TRUE(lines.contains("set_text refused: previous reader still stuck"));
    EXPECT_TRUE(lines.contains("set_rich refused: previous reader still stuck"));
    EXPECT_TRUE(lines.contains("clear refused: previous reader still stuck"));

    // Later reads wait for the stuck one instead of starting another.
    for (int i = 0; i < 3; ++i) {
        BudgetedRead again = cb.read_with_budget(kBudget);
        EXPECT_TRUE(again.still_rendering);
    }
    // A single waiting render proves that the three repeated reads started no reader of their own.
    EXPECT_EQ(desk.clipboard().renders_waiting(), 1);
    // Counting in a string list matches whole entries, so the "set_text refused: ..." lines above,
    // which end in the same words, are not included. Each repeated read logs the bare message
    // once.
    EXPECT_EQ(logs.messages("clipboard").count("previous reader still stuck"), 3);

    desk.clipboard().unstall();
    // Once the owner answers, a read delivers the text and clears the stuck state, and writes are
    // accepted again straight away.
    BudgetedRead after = cb.read_with_budget(1.0);
    EXPECT_EQ(after.text, "PATIENT-CANARY");
    EXPECT_FALSE(cb.reader_stuck());
    EXPECT_TRUE(cb.set_text("x"));
    EXPECT_FALSE(logs.contains("PATIENT-CANARY")) << "clipboard text never reaches the log";
}

TEST(Clipboard, ReadWaitsForAStuckReaderThatFinishesWithinTheBudget) {
    Desktop desk(real_time());
    Clipboard cb(desk.os());
    // Rendering takes 150 ms against a budget of 40 ms, so the first read must give up. About 110
    // ms are then left, which the second read's 2 s easily cover.
    ASSERT_TRUE(desk.clipboard().copy_delayed_text(1, u"slow", 150ms));
    EXPECT_TRUE(cb.read_with_budget(kBudget).still_rendering);
    ASSERT_TRUE(cb.reader_stuck());
    BudgetedRead read = cb.read_with_budget(2.0);
    EXPECT_EQ(read.text, "slow");
    EXPECT_FALSE(read.still_rendering);
    EXPECT_FALSE(cb.reader_stuck());
}

TEST(Clipboard, ASecondReaderKeepsItsBudgetWhileAnotherReadHoldsTheReaderLock) {
    Desktop desk(real_time());
    Clipboard cb(desk.os());
    ASSERT_TRUE(desk.clipboard().copy_stalled_text(1, u"t"));
    // The first read's budget far longer than the second's, so that a second
    // read waiting it out cannot pass for one slowed by a busy machine.
    auto first = std::async(std::launch::async, [&] { return cb.read_with_budget(2.0); });
    // Goes on only when the first read's reader is waiting for the owner. Without this the second
    // read might run first, and the test would no longer show two reads overlapping.
    while (desk.clipboard().renders_waiting() == 0) {
        std::this_thread::yield();
    }
    BudgetedRead second;
    const double took = seconds_taken([&] { second = cb.read_with_budget(kBudget); });
    EXPECT_TRUE(second.still_rendering);
    // The limit of 1 s lies between the second read's 0.04 s and the first one's 2 s, far enough
    // from both to tell which budget was waited out.
    EXPECT_LT(took, 1.0) << "did not wait for the first read's budget: " << took << " s";
    // Fetched before unstall(), so that the first read runs out of budget too. The other way round
    // it could still receive the text.
    EXPECT_TRUE(first.get().still_rendering);
    desk.clipboard().unstall();
    let_reader_finish(cb);
}

TEST(Clipboard, FastReadUsesOleFirst) {
    LogCapture logs;
    Desktop desk(real_time());
    Clipboard cb(desk.os());
    cb.set_fast_read(true);
    ASSERT_TRUE(desk.clipboard().copy_text(0x1A2B, u"via ole"));
    desk.clipboard().hold_open_until_released();  // the OLE path does not need it open
    BudgetedRead read = cb.read_with_budget(1.0);
    EXPECT_EQ(read.text, "via ole");
    const QStringList lines = logs.messages("clipboard");
    ASSERT_GE(lines.size(), 2);
    // The question mark stands where the owner's process name would go. This Clipboard was given
    // no Windows object, and 0x1A2B is no launched window.
    EXPECT_EQ(lines[0], "read: owner=0x1A2B ? formats=[CF_UNICODETEXT]");
    EXPECT_TRUE(lines[1].startsWith("read finished in ")) << lines[1].toStdString();
    // Only the start and end are compared, as the seconds in between vary. The 7 is the length of
    // the copied text "via ole"; the closing "via ole" names the route taken, not the clipboard's
    // contents.
    EXPECT_TRUE(lines[1].endsWith("s, 7 chars via ole")) << lines[1].toStdString();
}

// An OLE read that ends without usable text hands over to the classic reader within the same call.
// Empty text counts as such a miss even though OLE itself worked (Step::none), and the classic
// reader then confirms it as a present, empty text.
TEST(Clipboard, OleMissHandsTheReadToTheClassicReader) {
    struct Case {
        const char* name;
        std::u16string text;
        OleTextRead::Step failure;
        const char* log_fragment;
    };
    const Case cases[] = {
        {"empty text", u"", OleTextRead::Step::none, "(empty) - classic reader takes over"},
        {"no data object", u"classic", OleTextRead::Step::get_clipboard, "(unavailable) - classic reader takes over"},
        {"no OLE", u"classic", OleTextRead::Step::initialize, "(unavailable) - classic reader takes over"},
    };
    for (const auto& c : cases) {
        LogCapture logs;
        Desktop desk(real_time());
        Clipboard cb(desk.os());
        cb.set_fast_read(true);
        ASSERT_TRUE(desk.clipboard().copy_text(1, c.text));
        desk.clipboard().fail_ole(c.failure, 0x800401D0);
        BudgetedRead read = cb.read_with_budget(1.0);
        EXPECT_EQ(read.text, QString::fromStdU16String(c.text)) << c.name;
        EXPECT_FALSE(read.still_rendering) << c.name;
        EXPECT_TRUE(logs.contains(c.log_fragment)) << c.name;
        EXPECT_TRUE(logs.contains("via win32")) << c.name;
    }
}

TEST(Clipboard, OleFailuresAreLoggedWithTheirResultCode) {
    LogCapture logs;
    Desktop desk(real_time());
    Clipboard cb(desk.os());
    cb.set_fast_read(true);
    ASSERT_TRUE(desk.clipboard().copy_text(1, u"x"));
    desk.clipboard().fail_ole(OleTextRead::Step::get_clipboard, 0x800401D0);
    cb.read_with_budget(1.0);
    // For this step the second argument is the medium's number and not a result code, so it is
    // logged in decimal as "tymed 4" where the other failure prints a hexadecimal hr.
    desk.clipboard().fail_ole(OleTextRead::Step::unexpected_medium, 4);
    cb.read_with_budget(1.0);
    const QStringList lines = logs.messages("clipboard");
    EXPECT_TRUE(lines.contains("ole read unavailable: OleGetClipboard hr=0x800401D0"));
    EXPECT_TRUE(lines.contains("ole read: unexpected tymed 4"));
}

// Unlike an OLE miss, an OLE read that is still running must not be followed by the classic
// reader. The read ends with the budget, the OLE thread stays parked as the stuck reader, and its
// result is only logged.
TEST(Clipboard, StalledOleReadIsParkedAndTheClassicReaderNeverRunsBesideIt) {
    LogCapture logs;
    Desktop desk(real_time());
    Clipboard cb(desk.os());
    cb.set_fast_read(true);
    ASSERT_TRUE(desk.clipboard().copy_stalled_text(1, u"late text"));
    BudgetedRead read = cb.read_with_budget(kBudget);
    EXPECT_TRUE(read.still_rendering);
    EXPECT_TRUE(cb.reader_stuck());
    EXPECT_FALSE(desk.clipboard().is_open()) << "no classic reader opened the clipboard";
    EXPECT_TRUE(logs.messages("clipboard").contains("read budget expired after 0.0s (ole parked)"));
    desk.clipboard().unstall();
    // Has to come before the two checks below, since the parked thread writes its "read late" line
    // only when it finishes. The line gives the length of "late text", 9 characters, and not the
    // text.
    let_reader_finish(cb);
    EXPECT_TRUE(logs.contains("read late: ole finished in "));
    EXPECT_TRUE(logs.contains("s, 9 chars"));
}

TEST(Clipboard, DiagnosticLineNamesFormatsWithoutOpening) {
    Desktop desk;
    Clipboard cb(desk.os());
    auto& sim = desk.clipboard();
    const auto png = sim.register_format(u"PNG");
    // Covers the ways a format is named: the two constants by their CF_ names, a registered format
    // by its own name, and ids without a known name in hexadecimal. The order on the clipboard is
    // kept.
    ASSERT_TRUE(sim.copy(0xABC, {{FORMAT_DIB, {1}}, {FORMAT_UNICODE_TEXT, {0, 0}}, {png, {1}}, {0x5, {1}}, {0xC123, {1}}}));
    EXPECT_EQ(cb.owner_and_formats(), "owner=0xABC ? formats=[CF_DIB,CF_UNICODETEXT,PNG,0x5,0xC123]");
    sim.fail_format_list(true);
    // When the formats cannot be listed the line still names the owner and leaves the brackets
    // empty, so a diagnostic never stops a read over it.
    EXPECT_EQ(cb.owner_and_formats(), "owner=0xABC ? formats=[]");
    ASSERT_TRUE(cb.clear());
    // Listing works again here, so the empty brackets now come from the cleared clipboard and not
    // from the failure.
    sim.fail_format_list(false);
    EXPECT_EQ(cb.owner_and_formats(), "owner=0x0 ? formats=[]");
    EXPECT_FALSE(sim.is_open());
}

TEST(Clipboard, DiagnosticLineNamesTheOwnersProcess) {
    Desktop desk;
    tessal::core::Input input(desk.os());
    tessal::core::Windows windows(desk.os(), input);
    // The Clipboard gets a pointer to windows, so input and windows are declared before it and
    // destroyed after it.
    Clipboard cb(desk.os(), &windows);
    const auto editor = desk.launch(tessal::platform::sim::FakeApp(tessal::platform::sim::AppSpec{u"PowerScribe360.exe", {}, {}}));
    ASSERT_TRUE(desk.clipboard().copy_text(editor, u"x"));
    // The process name is expected in lower case although it was launched with capitals. toUpper()
    // is applied to the digits alone, which keeps the "0x" prefix in lower case.
    EXPECT_EQ(cb.owner_and_formats(),
              QStringLiteral("owner=0x%1 powerscribe360.exe formats=[CF_UNICODETEXT]").arg(QString::number(editor, 16).toUpper()));
}

// Who copied last, told by the owner window's process; the clipboard is never
// opened for it, so a slow owner is never asked to render.
TEST(Clipboard, OwnerProcessIsTheOwnerWindowsProcessWithoutOpening) {
    Desktop desk;
    Clipboard cb(desk.os());
    auto& sim = desk.clipboard();
    const auto editor = desk.launch(tessal::platform::sim::FakeApp(tessal::platform::sim::AppSpec{u"PowerScribe360.exe", {}, {}}));
    const auto other = desk.launch(tessal::platform::sim::FakeApp(tessal::platform::sim::AppSpec{u"notepad.exe", {}, {}}));
    const auto editor_pid = desk.os().windows().process_id(editor);
    const auto other_pid = desk.os().windows().process_id(other);
    // Zero is the answer for "no owner process", so the editor's id must differ from it, and from
    // the other program's, or the cases below would prove nothing.
    ASSERT_NE(editor_pid, 0u);
    ASSERT_NE(editor_pid, other_pid);

    struct Case {
        const char* what;
        std::function<bool()> write;
        std::uint32_t expected;
    };
    // The cases share one desktop and run in this order, each write replacing the one before. The
    // stalled copy is therefore unstalled just before our own write. An ownerless write and a
    // window that does not exist both give 0, so 0 does not mean that the clipboard is empty.
    const Case cases[] = {
        {"nothing copied yet", [] { return true; }, 0},
        {"the editor copies", [&] { return sim.copy_text(editor, u"x"); }, editor_pid},
        {"another program copies", [&] { return sim.copy_text(other, u"y"); }, other_pid},
        {"a delayed copy not yet rendered", [&] { return sim.copy_stalled_text(editor, u"z"); }, editor_pid},
        {"an ownerless write (ours)", [&] { sim.unstall(); return cb.set_text(QStringLiteral("w")); }, 0},
        {"a window that no longer exists", [&] { return sim.copy_text(0xABC, u"v"); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.write());
        // Cleared after the write, so that an empty trace speaks for owner_process_id() alone.
        desk.trace().clear();
        EXPECT_EQ(cb.owner_process_id(), c.expected);
        EXPECT_FALSE(sim.is_open());
        EXPECT_TRUE(desk.trace_events().empty());
    }
}

// --- leases ---

TEST(Clipboard, LeaseRefusesForeignWritersAndNamesTheRequester) {
    LogCapture logs;
    Desktop desk;
    Clipboard cb(desk.os());
    {
        // Held by a scope, so it is released before the log is compared. A writer passing no owner
        // is refused just like one with another name; only the holder's own name gets through.
        Lease lease = cb.lease("tessal.forward");
        EXPECT_FALSE(cb.set_text("x"));
        EXPECT_FALSE(cb.set_text("x", "tessal.reverse"));
        EXPECT_FALSE(cb.set_rich("x", "y", "tessal.reverse"));
        EXPECT_FALSE(cb.clear("privacy.janitor"));
        EXPECT_TRUE(cb.set_text("x", "tessal.forward"));
        EXPECT_EQ(cb.get_text(), "x") << "a lease never blocks reads";
    }
    const QStringList lines = logs.messages("clipboard");
    // The whole list is compared, so taking the lease, the permitted write and the read must log
    // nothing. The requester is added for set_text and set_rich when one was given, while the
    // clear line names only the holder.
    EXPECT_EQ(lines, (QStringList{
                         "set_text refused: clipboard leased by tessal.forward",
                         "set_text refused: clipboard leased by tessal.forward (requested by tessal.reverse)",
                         "set_rich refused: clipboard leased by tessal.forward (requested by tessal.reverse)",
                         "clear refused: clipboard leased by tessal.forward",
                     }));
}

// A dictation key writes without an owner while a clipboard manager holds the
// clipboard open; the paste-back's lease starts during the key's open retries.
// The key must not overwrite the polished report once it gets the clipboard.
TEST(Clipboard, LeaseThatStartsWhileAWriterWaitsForTheClipboardStillRefusesIt) {
    struct Case {
        const char* op;
        std::function<bool(Clipboard&)> write;
        const char* line;
    };
    const Case cases[] = {
        {"set_text", [](Clipboard& cb) { return cb.set_text("dictated"); }, "set_text refused: clipboard leased by tessal.reverse"},
        {"set_rich", [](Clipboard& cb) { return cb.set_rich("dictated", "{\\rtf1 d}", QStringLiteral("privacy.janitor")); },
         "set_rich refused: clipboard leased by tessal.reverse (requested by privacy.janitor)"},
        {"clear", [](Clipboard& cb) { return cb.clear(); }, "clear refused: clipboard leased by tessal.reverse"},
    };
    for (const auto& c : cases) {
        LogCapture logs;
        Desktop desk;
        Clipboard cb(desk.os());
        ASSERT_TRUE(cb.set_text("polished report", "tessal.reverse"));
        desk.clipboard().hold_open_until_released();
        // Declared after the Clipboard so that it is destroyed first and can still release its
        // lease there.
        std::optional<Lease> lease;
        // At the writer's first refused open the lease begins and the outside hold ends, so the
        // next retry does open the clipboard. A lease check made only before the retries would
        // miss this; it must be repeated with the clipboard open and before it is emptied.
        desk.clipboard().on_next_refused_open([&] {
            lease.emplace(cb, QStringLiteral("tessal.reverse"), 2.5);
            desk.clipboard().release_hold();
        });
        EXPECT_FALSE(c.write(cb)) << c.op;
        EXPECT_EQ(desk.clipboard_text(), u"polished report") << c.op;
        EXPECT_TRUE(lease.has_value()) << c.op << ": the lease began inside the retries";
        EXPECT_TRUE(logs.messages("clipboard").contains(QString::fromLatin1(c.line))) << c.op;
        EXPECT_FALSE(desk.clipboard().is_open()) << c.op << ": closed again after the refusal";
    }
}

TEST(Clipboard, ReleasedLeaseLingersForItsHoldTime) {
    Desktop desk;
    Clipboard cb(desk.os());
    {
        Lease lease = cb.lease("tessal.forward", 3.0);
    }
    EXPECT_EQ(cb.leased_by(), "tessal.forward");
    EXPECT_FALSE(cb.set_text("dictation key")) << "refused while it lingers";
    // The hold of 3 s counts from the end of the scope. At 2900 ms the lease stands, and at
    // exactly 3000 ms it is over.
    desk.advance(2900ms);
    EXPECT_EQ(cb.leased_by(), "tessal.forward");
    desk.advance(100ms);
    EXPECT_FALSE(cb.leased_by().has_value());
    EXPECT_TRUE(cb.set_text("dictation key"));
}

TEST(Clipboard, HoldChangedInsideTheScopeIsTheOneUsed) {
    Desktop desk;
    Clipboard cb(desk.os());
    {
        Lease lease = cb.lease("tessal.forward", 3.0);
        // The value is read when the Lease is destroyed, so a change up to that moment replaces
        // the 3 s it was made with.
        lease.hold_after_s = 0.0;  // the send stopped before its text was copied
    }
    EXPECT_FALSE(cb.leased_by().has_value());
}

TEST(Clipboard, LeaseIsReleasedWhenTheScopeIsLeftByAnError) {
    Desktop desk;
    Clipboard cb(desk.os());
    try {
        // Taken without a hold time, so release during stack unwinding leaves no linger and
        // leased_by() is empty at once.
        Lease lease = cb.lease("tessal.reverse");
        throw std::runtime_error("paste failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(cb.leased_by().has_value());
}

TEST(Clipboard, SameOwnerNestsAndOnlyTheOuterHoldApplies) {
    Desktop desk;
    Clipboard cb(desk.os());
    {
        Lease outer = cb.lease("tessal.reverse", 1.0);
        {
            // An owner that already holds the lease gets it again without waiting. Leaving this
            // inner scope only undoes the nesting: its 60 s are ignored, and the lease does not
            // pass into a linger.
            Lease inner = cb.lease("tessal.reverse", 60.0);
        }
        EXPECT_EQ(cb.leased_by(), "tessal.reverse");
        desk.advance(10s);
        EXPECT_EQ(cb.leased_by(), "tessal.reverse") << "still held by the outer scope";
    }
    // The outer hold of 1 s starts only now, at the end of the outer scope, so 999 ms is still
    // held and 1000 ms is free. The 10 s spent inside do not count.
    desk.advance(999ms);
    EXPECT_EQ(cb.leased_by(), "tessal.reverse");
    desk.advance(1ms);
    EXPECT_FALSE(cb.leased_by().has_value());
}

// The linger keeps the clipboard for a reader still to come: the owner's own
// next transfer waits it out too, and its quick stop cannot cut it short.
TEST(Clipboard, OwnLingerIsWaitedOutLikeAnyOther) {
    Desktop desk;
    Clipboard cb(desk.os());
    cb.acquire("tessal.reverse");
    cb.release("tessal.reverse", 2.5);
    const auto slept0 = desk.virtual_clock()->slept();
    // Not a nested acquire: the lease was released and only lingers, so the same name waits out
    // the full 2.5 s. The 40 ms of tolerance below leave room for the last waiting step.
    cb.acquire("tessal.reverse");
    const auto waited = desk.virtual_clock()->slept() - slept0;
    EXPECT_GE(waited, 2500ms);
    EXPECT_LT(waited, 2500ms + 40ms);
    // Released without a hold time, which ends the lease at once, since the earlier linger was
    // already over when this lease began.
    cb.release("tessal.reverse");
    EXPECT_FALSE(cb.leased_by().has_value());
}

TEST(Clipboard, SecondOwnerTakesOverAfterItsWaitAndTheFirstReleasesNothing) {
    LogCapture logs;
    Desktop desk;
    Clipboard cb(desk.os());
    cb.acquire("tessal.forward");
    const auto slept0 = desk.virtual_clock()->slept();
    // The first owner never releases, so the default wait of 3 s runs out and the lease is taken
    // from it. The log line is the only notice of this; the first owner is not told.
    cb.acquire("tessal.reverse");
    EXPECT_GE(desk.virtual_clock()->slept() - slept0, 3s);
    EXPECT_LT(desk.virtual_clock()->slept() - slept0, 3s + 40ms);
    EXPECT_EQ(cb.leased_by(), "tessal.reverse");
    EXPECT_TRUE(logs.messages("clipboard").contains("lease: tessal.reverse taking over from tessal.forward after 3.0s"));
    // A displaced owner will still run its release later. It must be ignored because the name no
    // longer matches, or it would end the lease of the owner that took over.
    cb.release("tessal.forward");
    EXPECT_EQ(cb.leased_by(), "tessal.reverse");
    cb.release("tessal.reverse");
    EXPECT_FALSE(cb.leased_by().has_value());
}

TEST(Clipboard, WaitingOwnerGetsTheLeaseWhenTheHolderLetsGo) {
    Desktop desk;
    Clipboard cb(desk.os());
    {
        Lease lease = cb.lease("tessal.forward", 1.0);
    }
    const auto slept0 = desk.virtual_clock()->slept();
    // The linger of 1 s is shorter than the default wait of 3 s, so the lease becomes free before
    // any take-over is due.
    cb.acquire("tessal.reverse");  // waits out the linger, no take-over
    const auto waited = desk.virtual_clock()->slept() - slept0;
    EXPECT_GE(waited, 1s);
    EXPECT_LT(waited, 1s + 40ms);
    EXPECT_EQ(cb.leased_by(), "tessal.reverse");
}

TEST(Clipboard, ZeroWaitTakesOverAtOnce) {
    Desktop desk;
    Clipboard cb(desk.os());
    cb.acquire("tessal.forward");
    // A wait of 0 means no patience, not no limit: the lease passes over in this call even though
    // the first owner still holds it.
    cb.acquire("privacy.janitor", 0.0);
    EXPECT_EQ(cb.leased_by(), "privacy.janitor");
}

// --- images ---

namespace {

// A bottom-up 24-bit DIB: two pixels wide, two high (rows padded to 8 bytes).
QByteArray small_dib() {
    // Starts as 40 zero bytes, so fields not set below stay 0, which for a DIB means uncompressed
    // and no explicit colour count.
    QByteArray dib(40, '\0');
    // Writes the lowest byte first, as the header requires on any machine: put(14, 24, 2) stores
    // 0x18 and then 0x00.
    auto put = [&](int at, std::uint32_t v, int size) {
        for (int i = 0; i < size; ++i) {
            dib[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    };
    put(0, 40, 4);
    put(4, 2, 4);
    put(8, 2, 4);
    put(12, 1, 2);
    put(14, 24, 2);
    // Bottom row: blue, green. Top row: red, white (pixels are B, G, R).
    dib.append(QByteArray("\xff\x00\x00\x00\xff\x00\x00\x00", 8));
    // The length is given because the pixels contain zero bytes, at which a plain literal would
    // end. Each row is 2 x 3 = 6 bytes plus 2 of padding, making the whole block 40 + 16 = 56
    // bytes.
    dib.append(QByteArray("\x00\x00\xff\xff\xff\xff\x00\x00", 8));
    return dib;
}

// Builds a header with chosen fields and zeros for the rest. total is independent of what the
// fields claim, which lets a case promise more data than it holds. It must be at least 36, as the
// last field written ends there; size is only stored and does not lengthen the block.
QByteArray header(std::uint32_t size, std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression,
                  std::uint32_t colours, int total) {
    QByteArray dib(total, '\0');
    auto put = [&](int at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            dib[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    };
    put(0, size, 4);
    put(4, static_cast<std::uint32_t>(width), 4);
    // The cast keeps the bit pattern of a negative height: -2 is stored as 0xFFFFFFFE, which marks
    // a top-down image.
    put(8, static_cast<std::uint32_t>(height), 4);
    put(12, 1, 2);
    put(14, bits, 2);
    put(16, compression, 4);
    put(32, colours, 4);
    return dib;
}

}  // namespace

TEST(Clipboard, DibHeaderOffsets) {
    struct Case {
        const char* name;
        QByteArray dib;
        std::optional<std::uint32_t> offset;
    };
    // The pixel offset is the header plus masks plus palette. An 8-bit image without a colour
    // count has 256 x 4 = 1024 palette bytes, 16 colours take 64, and 1 bit takes 2 x 4 = 8.
    // Bit-fields add three 4-byte masks after a 40-byte header (52), but a 124-byte header already
    // contains them. The rows that follow are padded to 4 bytes: a 24-bit row of one pixel takes
    // 4, so two rows take 8.
    const Case cases[] = {
        {"8-bit, no colours used: full palette", header(40, 4, 4, 8, 0, 0, 40 + 1024 + 16), 40 + 1024},
        {"8-bit, 16 colours used", header(40, 4, 4, 8, 0, 16, 40 + 64 + 16), 40 + 64},
        {"1-bit", header(40, 8, 1, 1, 0, 0, 40 + 8 + 4), 48},
        {"32-bit bit-fields with the 40-byte header", header(40, 1, 1, 32, 3, 0, 40 + 12 + 4), 52},
        {"32-bit bit-fields with a V5 header", header(124, 1, 1, 32, 3, 0, 124 + 4), 124},
        {"24-bit top-down", header(40, 1, -2, 24, 0, 0, 40 + 8), 40},
        {"too short for the fields", header(40, 1, 1, 24, 0, 0, 40).left(35), std::nullopt},
        {"header size past the data", header(0xFFFFFFF0, 1, 1, 24, 0, 0, 48), std::nullopt},
        {"palette past the data", header(40, 1, 1, 8, 0, 0, 40 + 4), std::nullopt},
        {"absurd colour count", header(40, 1, 1, 8, 0, 0xFFFFFFFF, 2000), std::nullopt},
        {"rows missing", header(40, 1000, 1000, 24, 0, 0, 100), std::nullopt},
        {"height that cannot be negated", header(40, 1, INT32_MIN, 24, 0, 0, 48), std::nullopt},
        {"width wider than any row", header(40, INT32_MAX, 1, 32, 0, 0, 48), std::nullopt},
        {"no bits per pixel", header(40, 1, 1, 0, 0, 0, 48), std::nullopt},
    };
    for (const auto& c : cases) {
        // The refused cases hold values that would wrap in 32-bit arithmetic: a header size of
        // 0xFFFFFFF0, 0xFFFFFFFF colours at 4 bytes each, INT32_MAX pixels of 32 bits. INT32_MIN
        // has no positive counterpart as a height. The cut to 35 bytes is one short of the end of
        // the colour count, at 36.
        const auto info = Clipboard::dib_header_info(c.dib);
        // Fatal so that below, a present info also means a present expected offset to dereference.
        ASSERT_EQ(info.has_value(), c.offset.has_value()) << c.name;
        if (info) {
            EXPECT_EQ(info->pixel_offset, *c.offset) << c.name;
        }
    }
    // Three pixels take 9 bytes, padded to 12, so two rows need the 24 given here. The negative
    // height must come back with its sign, since it tells the direction of the rows.
    const auto info = Clipboard::dib_header_info(header(40, 3, -2, 24, 0, 0, 40 + 24));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 3);
    EXPECT_EQ(info->height, -2);
}

TEST(Clipboard, DibBecomesAnRgbPng) {
    const auto png = Clipboard::dib_to_png(small_dib());
    ASSERT_TRUE(png);
    ASSERT_TRUE(png->startsWith("\x89PNG\r\n\x1a\n"));
    QImage image;
    ASSERT_TRUE(image.loadFromData(*png, "PNG"));
    EXPECT_EQ(image.size(), QSize(2, 2));
    EXPECT_FALSE(image.hasAlphaChannel());
    // Image row 0 is the second row stored, because the DIB runs bottom-up, and the stored bytes
    // 00 00 ff are blue, green, red. A missing flip would show blue here at the top left.
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(0, 1), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 255, 0));
}

TEST(Clipboard, UnreadableDibGivesNothingWithoutALogLine) {
    LogCapture logs;
    EXPECT_FALSE(Clipboard::dib_to_png(QByteArray(20, '\0')).has_value());
    // Eight bits without a colour count need 40 + 1024 + 16 = 1080 bytes, far more than the 60
    // given.
    EXPECT_FALSE(Clipboard::dib_to_png(header(40, 4, 4, 8, 0, 0, 60)).has_value());
    EXPECT_TRUE(logs.messages("clipboard").isEmpty());
}

TEST(Clipboard, ReadPngPrefersTheRegisteredFormatAndFallsBackToTheDib) {
    LogCapture logs;
    Desktop desk;
    Clipboard cb(desk.os());
    // Only looks the id up, so a value here shows that building the Clipboard registered the name.
    const auto png_id = desk.clipboard().registered_id(u"PNG");
    ASSERT_TRUE(png_id) << "registered once at start";
    EXPECT_FALSE(cb.has_image());
    EXPECT_FALSE(cb.read_png().png.has_value());

    const QByteArray dib = small_dib();
    const Bytes dib_bytes(dib.begin(), dib.end());
    // The 8-byte PNG signature followed by three bytes that form no image. It has to come back
    // unchanged, so read_png may check the signature but must not decode or re-encode this format.
    const Bytes real_png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
    ASSERT_TRUE(desk.clipboard().copy(1, {{*png_id, real_png}, {FORMAT_DIB, dib_bytes}}));
    EXPECT_TRUE(cb.has_image());
    auto direct = cb.read_png();
    ASSERT_TRUE(direct.png);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(real_png.data()), 11), *direct.png);
    EXPECT_FALSE(direct.source.isEmpty());

    // Long enough for a signature but with the wrong bytes, so the registered format is passed
    // over with a log line and the DIB beside it is converted. source has to differ, as it is how
    // a caller tells the two routes apart.
    ASSERT_TRUE(desk.clipboard().copy(1, {{*png_id, Bytes{'n', 'o', 'p', 'e', 0, 0, 0, 0}}, {FORMAT_DIB, dib_bytes}}));
    auto converted = cb.read_png();
    ASSERT_TRUE(converted.png);
    EXPECT_TRUE(converted.png->startsWith("\x89PNG"));
    EXPECT_NE(converted.source, direct.source);
    EXPECT_TRUE(logs.messages("clipboard").contains("capture: PNG format present but unreadable, falling back"));

    ASSERT_TRUE(desk.clipboard().copy(1, {{FORMAT_DIB, dib_bytes}}));
    EXPECT_TRUE(cb.has_image());
}

TEST(Clipboard, WithoutARegisteredPngOnlyTheDibCounts) {
    Desktop desk;
    // Must come before the Clipboard is built, because the PNG name is registered at that point.
    // Without an id, has_image() and read_png() have only the DIB to go by.
    desk.clipboard().refuse_registration(true);
    Clipboard cb(desk.os());
    EXPECT_FALSE(cb.has_image());
    const QByteArray dib = small_dib();
    ASSERT_TRUE(desk.clipboard().copy(1, {{FORMAT_DIB, Bytes(dib.begin(), dib.end())}}));
    EXPECT_TRUE(cb.has_image());
    EXPECT_TRUE(cb.read_png().png.has_value());
}
