#include "features/tessal/clipboard_janitor.h"

#include "core/clipboard.h"
#include "platform/sim/desktop.h"
#include "platform/sim/fake_app.h"
#include "platform/sim/thread_registry.h"
#include "platform/windows.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/sim_janitor_timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <functional>
#include <stdexcept>
#include <thread>
#include <memory>

using namespace std::chrono_literals;
using tessal::core::Clipboard;
using tessal::core::ClipboardMark;
using tessal::features::ClipboardJanitor;
using tessal::platform::sim::Desktop;
using tessal::test::LogCapture;
using tessal::test::SimJanitorTimer;
using Outcome = ClipboardJanitor::Outcome;

namespace {

constexpr tessal::platform::WindowId kEditor = 0x5150;
constexpr tessal::platform::WindowId kUserApp = 0x7070;

// The clipboard as a transfer left it just now.
ClipboardMark left_now(Clipboard& clipboard) {
    return ClipboardMark::written(clipboard.sequence());
}

// A janitor on the virtual clock; `cleared` lists every reason on_cleared got.
struct JanitorRig {
    explicit JanitorRig(double delay_s = 20.0)
        : clipboard(desk.os()),
          janitor(clipboard, delay_s, [this](const QString& reason) { cleared.push_back(reason); },
                  std::make_unique<SimJanitorTimer>(desk)) {}

    // What a send leaves behind: the editor's copy on the clipboard, and its mark.
    void transfer_leaves_report() {
        ASSERT_TRUE(desk.clipboard().copy_text(kEditor, u"REPORT-CANARY"));
        left = left_now(clipboard);
    }
    bool wiped() { return desk.clipboard_text() == std::nullopt && desk.clipboard().formats().empty(); }

    LogCapture logs;
    Desktop desk;
    Clipboard clipboard;
    std::vector<QString> cleared;
    ClipboardJanitor janitor;
    ClipboardMark left;
};

}  // namespace

TEST(ClipboardJanitor, FireDecidesFromTheSequenceTheLeaseAndTheClear) {
    struct Case {
        const char* name;
        bool arm;
        std::function<void(JanitorRig&)> meanwhile;
        Outcome expected;
        bool wiped;
        const char* log;
    };
    const Case cases[] = {
        {"nothing armed", false, [](JanitorRig&) {}, Outcome::idle, false, nullptr},
        {"untouched", true, [](JanitorRig&) {}, Outcome::cleared, true, "janitor: clipboard wiped (forward)"},
        {"the user copied", true, [](JanitorRig& r) { r.desk.clipboard().copy_text(kUserApp, u"word"); },
         Outcome::skipped, false, "janitor: clipboard changed since the transfer, left alone"},
        {"the same text copied again", true, [](JanitorRig& r) { r.desk.clipboard().copy_text(kEditor, u"REPORT-CANARY"); },
         Outcome::skipped, false, "janitor: clipboard changed since the transfer, left alone"},
        {"a transfer's lease", true, [](JanitorRig& r) { r.clipboard.acquire("tessal.reverse"); }, Outcome::deferred,
         false, nullptr},
        {"another program keeps it open", true, [](JanitorRig& r) { r.desk.clipboard().hold_open_until_released(); },
         Outcome::skipped, false, nullptr},
        // The user's copy lands after the sequence check, right before the wipe opens the clipboard.
        {"a copy just before the clear", true,
         [](JanitorRig& r) {
             r.desk.clipboard().on_next_open([&r] { r.desk.clipboard().copy_text(kUserApp, u"word"); });
         },
         Outcome::skipped, false, "janitor: clipboard changed since the transfer, left alone"},
    };
    for (const auto& c : cases) {
        JanitorRig rig;
        rig.transfer_leaves_report();
        if (c.arm) {
            ASSERT_TRUE(rig.janitor.arm("forward", rig.left)) << c.name;
        }
        c.meanwhile(rig);
        EXPECT_EQ(rig.janitor.fire(), c.expected) << c.name;
        EXPECT_EQ(rig.wiped(), c.wiped) << c.name;
        EXPECT_EQ(rig.cleared.size(), c.wiped ? 1u : 0u) << c.name;
        EXPECT_EQ(rig.janitor.pending(), c.expected == Outcome::deferred) << c.name;
        if (c.log) {
            EXPECT_TRUE(rig.logs.contains(c.log)) << c.name << "\n" << rig.logs.text().toStdString();
        }
        if (c.expected == Outcome::skipped && !c.wiped && std::string(c.name).find("copy") != std::string::npos) {
            EXPECT_EQ(rig.desk.clipboard_text(), u"word") << c.name << ": the user's copy stays";
        }
        EXPECT_FALSE(rig.logs.contains("REPORT-CANARY"));
    }
}

TEST(ClipboardJanitor, DelayZeroArmsNothing) {
    JanitorRig rig(0.0);
    rig.transfer_leaves_report();
    EXPECT_FALSE(rig.janitor.enabled());
    EXPECT_FALSE(rig.janitor.arm("forward", rig.left));
    rig.desk.advance(1h);
    EXPECT_FALSE(rig.wiped());
    EXPECT_EQ(rig.desk.virtual_clock()->pending_events(), 0u);
}

TEST(ClipboardJanitor, ArmingAgainRestartsForTheClipboardAsTheSecondSendLeftIt) {
    JanitorRig rig;
    rig.transfer_leaves_report();
    ASSERT_TRUE(rig.janitor.arm("forward", rig.left));
    EXPECT_TRUE(rig.logs.contains("janitor: armed after forward, wipe in 20s"));
    rig.desk.advance(5s);
    rig.transfer_leaves_report();
    ASSERT_TRUE(rig.janitor.arm("forward(template)", rig.left));
    rig.desk.advance(19999ms);
    EXPECT_FALSE(rig.wiped()) << "the first arming's time has passed; it was replaced";
    rig.desk.advance(1ms);
    EXPECT_TRUE(rig.wiped());
    EXPECT_EQ(rig.cleared, (std::vector<QString>{"forward(template)"}));
}

TEST(ClipboardJanitor, AUserCopyThreeSecondsLaterStays) {
    JanitorRig rig;
    rig.transfer_leaves_report();
    ASSERT_TRUE(rig.janitor.arm("forward", rig.left));
    rig.desk.advance(3s);
    ASSERT_TRUE(rig.desk.clipboard().copy_text(kUserApp, u"word"));
    rig.desk.advance(30s);
    EXPECT_EQ(rig.desk.clipboard_text(), u"word");
    EXPECT_FALSE(rig.janitor.pending());
    EXPECT_TRUE(rig.cleared.empty());
}

TEST(ClipboardJanitor, APasteBacksLeaseDefersTheWipeBySecondsNotForever) {
    JanitorRig rig(2.0);
    rig.transfer_leaves_report();
    rig.clipboard.acquire("tessal.reverse");
    rig.clipboard.release("tessal.reverse", 2.5);  // the paste-back's hold lingers 2.5 s
    ASSERT_TRUE(rig.janitor.arm("reverse", rig.left));
    rig.desk.advance(2s);
    EXPECT_FALSE(rig.wiped()) << "deferred while the hold lingers";
    EXPECT_TRUE(rig.janitor.pending());
    rig.desk.advance(1s);
    EXPECT_TRUE(rig.wiped());
    EXPECT_EQ(rig.cleared, (std::vector<QString>{"reverse"}));
}

TEST(ClipboardJanitor, ATransferHoldingTheClipboardLongDelaysTheWipeButNeverCancelsIt) {
    JanitorRig rig(2.0);
    rig.transfer_leaves_report();
    ASSERT_TRUE(rig.janitor.arm("forward", rig.left));
    rig.clipboard.acquire("tessal.forward");  // a send waiting out a slow editor, far past ten looks
    rig.desk.advance(2s);
    for (int retry = 1; retry <= 15; ++retry) {
        ASSERT_TRUE(rig.janitor.pending()) << retry;
        rig.desk.advance(1s);
    }
    EXPECT_FALSE(rig.wiped());
    rig.clipboard.release("tessal.forward");
    rig.desk.advance(2s);
    EXPECT_TRUE(rig.wiped()) << "the report that transfer left does not stay on the clipboard";
    EXPECT_FALSE(rig.logs.contains("janitor: gave up, clipboard busy for too long"));
}

// A process end that waits for no one (a console closing) wipes at once what
// a transfer still holding the clipboard left there, and what it leaves later.
TEST(ClipboardJanitor, EndNowWipesFromUnderATransferStillHoldingTheClipboard) {
    JanitorRig rig(20.0);
    rig.transfer_leaves_report();
    ASSERT_TRUE(rig.janitor.arm("reverse", rig.left));
    rig.clipboard.acquire("tessal.reverse");  // the paste-back goes on
    rig.janitor.end_now();
    EXPECT_TRUE(rig.wiped());
    EXPECT_EQ(rig.cleared, std::vector<QString>{QStringLiteral("reverse")});
    rig.transfer_leaves_report();  // the transfer writes again before it ends
    EXPECT_FALSE(rig.janitor.arm("reverse", rig.left));
    EXPECT_TRUE(rig.wiped());
    rig.clipboard.release("tessal.reverse");
    EXPECT_TRUE(rig.janitor.shutdown());
}

TEST(ClipboardJanitor, SetDelayZeroWhileArmedStillWipesThenArmsNoMore) {
    JanitorRig rig(20.0);
    rig.transfer_leaves_report();
    ASSERT_TRUE(rig.janitor.arm("forward", rig.left));
    rig.janitor.set_delay(0);
    rig.desk.advance(20s);
    EXPECT_TRUE(rig.wiped());
    rig.transfer_leaves_report();
    EXPECT_FALSE(rig.janitor.arm("forward", rig.left));
}

TEST(ClipboardJanitor, CancelDuringRetriesLeavesTheClipboard) {
    JanitorRig rig(2.0);
    rig.transfer_leaves_report();
    ASSERT_TRUE(rig.janitor.arm("forward", rig.left));
    rig.clipboard.acquire("tessal.forward");
    rig.desk.advance(2s);
    ASSERT_TRUE(rig.janitor.pending()) << "deferred";
    rig.janitor.cancel();
    rig.clipboard.release("tessal.forward");
    rig.desk.advance(1min);
    EXPECT_FALSE(rig.wiped());
    EXPECT_EQ(rig.desk.virtual_clock()->pending_events(), 0u);
}

TEST(ClipboardJanitor, ATimerThreadWipesAndShutdownJoinsIt) {
    LogCapture logs;
    Desktop desk({.virtual_time = false});
    Clipboard clipboard(desk.os());
    std::atomic<int> cleared{0};
    ClipboardJanitor janitor(clipboard, desk.os().threads(), 0.02, [&](const QString&) {
        ++cleared;
        throw std::runtime_error("audit down");
    });
    ASSERT_TRUE(desk.clipboard().copy_text(kEditor, u"REPORT-CANARY"));
    ASSERT_TRUE(janitor.arm("forward", left_now(clipboard)));
    EXPECT_TRUE(tessal::test::eventually([&] { return cleared.load() == 1; }));
    EXPECT_TRUE(desk.clipboard().formats().empty());
    EXPECT_TRUE(tessal::test::eventually([&] { return logs.contains("janitor: on_cleared failed: std::runtime_error: audit down"); }));
    const auto names = desk.thread_registry().names();
    EXPECT_NE(std::find(names.begin(), names.end(), u"clipboard-janitor"), names.end());
    janitor.shutdown();
    ASSERT_TRUE(desk.clipboard().copy_text(kEditor, u"REPORT-CANARY"));
    EXPECT_FALSE(janitor.arm("forward", left_now(clipboard))) << "nothing after shutdown";
}

TEST(ClipboardJanitor, DestroyedWithAWipePendingWipesNothingAfterwards) {
    Desktop desk({.virtual_time = false});
    Clipboard clipboard(desk.os());
    ASSERT_TRUE(desk.clipboard().copy_text(kEditor, u"REPORT-CANARY"));
    for (double delay : {0.0005, 0.001, 0.002, 5.0}) {
        auto janitor = std::make_unique<ClipboardJanitor>(clipboard, desk.os().threads(), delay);
        ASSERT_TRUE(janitor->arm("forward", left_now(clipboard)));
        janitor.reset();  // may race the timer; the join makes it safe
    }
    const auto sequence = desk.os().clipboard()->sequence_number();
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(desk.os().clipboard()->sequence_number(), sequence) << "no wipe after destruction";
}

// An owner that never answers the empty keeps a wipe in flight: shutdown
// gives up after its wait and says so, and the thread ends once the owner
// answers; the destructor waits for it rather than pulling the janitor away.
TEST(ClipboardJanitor, AShutdownGivesUpOnAWipeHungOnItsOwnerAndTheThreadEndsLater) {
    Desktop desk({.virtual_time = false});
    Clipboard clipboard(desk.os());
    std::atomic<int> cleared{0};
    auto janitor = std::make_unique<ClipboardJanitor>(clipboard, desk.os().threads(), 0.001,
                                                      [&](const QString&) { ++cleared; });
    ASSERT_TRUE(desk.clipboard().copy_text(kEditor, u"REPORT-CANARY"));
    desk.clipboard().hang_next_empty();
    ASSERT_TRUE(janitor->arm("forward", left_now(clipboard)));
    ASSERT_TRUE(tessal::test::eventually([&] { return desk.clipboard().empties_waiting() == 1; }));

    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(janitor->shutdown(50ms));
    // A shutdown that waited for the hung owner would never return; a quiet machine takes the 50 ms.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_GE(took, 50ms) << took.count() << " ms";
    EXPECT_LT(took, 10s) << took.count() << " ms";

    desk.clipboard().unstall();
    EXPECT_TRUE(janitor->shutdown(5s)) << "joined once the owner answered";
    EXPECT_EQ(cleared.load(), 1) << "the wipe in flight completes";
    EXPECT_TRUE(desk.clipboard().formats().empty());
    janitor.reset();
}

// Quitting inside the wipe delay: what is armed goes now, unless the user
// copied since; a send's lingering hold does not keep it, since no later
// attempt comes.
TEST(ClipboardJanitor, ShutdownWipesWhatIsArmedIfTheClipboardIsUnchanged) {
    struct Case {
        const char* name;
        bool arm;
        std::function<void(JanitorRig&)> meanwhile;
        bool wiped;
    };
    const Case cases[] = {
        {"armed, unchanged", true, [](JanitorRig&) {}, true},
        {"armed, the send's hold still lingers", true,
         [](JanitorRig& r) {
             r.clipboard.acquire(QStringLiteral("tessal.forward"));
             r.clipboard.release(QStringLiteral("tessal.forward"), 3.0);
         },
         true},
        {"armed, the user copied since", true,
         [](JanitorRig& r) { ASSERT_TRUE(r.desk.clipboard().copy_text(kUserApp, u"mine")); }, false},
        {"nothing armed", false, [](JanitorRig&) {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JanitorRig r;
        r.transfer_leaves_report();
        if (c.arm) {
            ASSERT_TRUE(r.janitor.arm("forward", r.left));
        }
        r.desk.advance(5s);
        c.meanwhile(r);
        EXPECT_TRUE(r.janitor.shutdown());
        EXPECT_EQ(r.wiped(), c.wiped);
        EXPECT_EQ(r.cleared, c.wiped ? std::vector<QString>{"forward"} : std::vector<QString>{});
        EXPECT_FALSE(r.janitor.pending());
        EXPECT_FALSE(r.clipboard.leased_by().has_value());
    }
}

// A transfer still running when the program exits ends after the janitor's
// exit step: no timer will ever wipe what it leaves, so that is wiped at
// once, except that a paste's editor, which reads the clipboard lazily within
// the paste's hold, reads it first.
TEST(ClipboardJanitor, ATransferEndingAfterShutdownHasItsTextWipedOnceNothingStillReadsIt) {
    struct Row {
        const char* reason;
        const char* lease;  // blank: none
        double hold_s;
        bool editor_reads;  // a read 2 s on still finds the report
    };
    const Row rows[] = {
        {"forward", "", 0, false},
        {"forward", "tessal.forward", 3.0, false},
        {"reverse", "tessal.reverse", 2.5, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.reason) + " " + row.lease);
        JanitorRig r;
        EXPECT_TRUE(r.janitor.shutdown());
        r.transfer_leaves_report();
        if (*row.lease) {
            r.clipboard.acquire(row.lease);
            r.clipboard.release(row.lease, row.hold_s);
        }
        std::optional<std::u16string> read;
        r.desk.after(2s, [&r, &read] { read = r.desk.clipboard_text(); });
        EXPECT_FALSE(r.janitor.arm(row.reason, r.left));
        EXPECT_TRUE(r.wiped());
        EXPECT_EQ(read == std::u16string(u"REPORT-CANARY"), row.editor_reads);
        EXPECT_EQ(r.cleared, std::vector<QString>{row.reason});
        EXPECT_FALSE(r.janitor.pending());
        EXPECT_FALSE(r.clipboard.leased_by().has_value());
    }
}

// The wipe at exit waits on the clipboard's owner like any other, so it is
// bounded: an owner that does not answer costs the wait, not the exit.
TEST(ClipboardJanitor, AWipeAtExitHungOnItsOwnerCostsOnlyTheWait) {
    Desktop desk({.virtual_time = false});
    Clipboard clipboard(desk.os());
    std::atomic<int> cleared{0};
    ClipboardJanitor janitor(clipboard, desk.os().threads(), 20.0, [&](const QString&) { ++cleared; });
    ASSERT_TRUE(desk.clipboard().copy_text(kEditor, u"REPORT-CANARY"));
    ASSERT_TRUE(janitor.arm("forward", left_now(clipboard)));
    desk.clipboard().hang_next_empty();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(janitor.shutdown(50ms));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_LT(took, 10s) << took.count() << " ms for a 50 ms wait";
    desk.clipboard().unstall();
    EXPECT_TRUE(janitor.shutdown(5s));
    EXPECT_EQ(cleared.load(), 1);
    EXPECT_TRUE(desk.clipboard().formats().empty());
}

// A wipe hung on an owner that does not answer holds no lock the next
// transfer needs: arm() and pending() answer at once.
TEST(ClipboardJanitor, AHungWipeHoldsUpNeitherArmNorPending) {
    Desktop desk({.virtual_time = false});
    Clipboard clipboard(desk.os());
    ClipboardJanitor janitor(clipboard, desk.os().threads(), 0.001);
    ASSERT_TRUE(desk.clipboard().copy_text(kEditor, u"REPORT-CANARY"));
    desk.clipboard().hang_next_empty();
    ASSERT_TRUE(janitor.arm("forward", left_now(clipboard)));
    ASSERT_TRUE(tessal::test::eventually([&] { return desk.clipboard().empties_waiting() == 1; }));
    auto asked = std::async(std::launch::async, [&] {
        const bool pending = janitor.pending();
        return std::pair{pending, janitor.arm("reverse", left_now(clipboard))};
    });
    const bool answered = asked.wait_for(2s) == std::future_status::ready;
    desk.clipboard().unstall();
    EXPECT_TRUE(answered) << "arm() or pending() waited behind the hung clear";
    const auto [pending, armed] = asked.get();
    EXPECT_TRUE(pending);
    EXPECT_TRUE(armed);
    EXPECT_TRUE(janitor.shutdown(5s));
    EXPECT_TRUE(desk.clipboard().formats().empty());
}

// The wipe is armed on the mark of what the transfer left, not on whatever is
// on the clipboard when the transfer ends: a copy the user made in the
// seconds between (the page's activation, the focus restore) stays.
TEST(ClipboardJanitor, ArmsOnlyWhileTheClipboardHoldsWhatTheTransferLeft) {
    using tessal::platform::sim::AppSpec;
    using tessal::platform::sim::FakeApp;
    struct Case {
        const char* name;
        std::function<void(JanitorRig&, tessal::platform::WindowId editor)> before_arm;
        bool armed;
        bool wiped;
    };
    const Case cases[] = {
        {"untouched", [](JanitorRig&, auto) {}, true, true},
        {"the user copied in another program", [](JanitorRig& r, auto) { r.desk.clipboard().copy_text(kUserApp, u"word"); },
         false, false},
        {"the editor copied the report again", [](JanitorRig& r, auto editor) {
             r.desk.clipboard().copy_text(editor, u"REPORT-CANARY");
         },
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JanitorRig rig;
        const auto editor = rig.desk.launch(FakeApp(AppSpec{u"PowerScribe360.exe", {}, {}}));
        ASSERT_TRUE(rig.desk.clipboard().copy_text(editor, u"REPORT-CANARY"));
        const auto left = ClipboardMark::written(rig.clipboard.sequence())
                              .or_copied_by({rig.desk.os().windows().process_id(editor)});
        c.before_arm(rig, editor);
        EXPECT_EQ(rig.janitor.arm("forward", left), c.armed);
        EXPECT_EQ(rig.janitor.pending(), c.armed);
        rig.desk.advance(30s);
        EXPECT_EQ(rig.wiped(), c.wiped);
        if (!c.wiped) {
            EXPECT_EQ(rig.desk.clipboard_text(), u"word");
            EXPECT_TRUE(rig.logs.contains("janitor: clipboard changed since the transfer, left alone"));
        }
        EXPECT_FALSE(rig.logs.contains("REPORT-CANARY"));
    }
}

// A copy asked of the editor that had not landed when the transfer ended:
// the watch arms the wipe for each copy the mark holds until it runs out.
TEST(ClipboardJanitor, AWatchArmsTheWipeForEachCopyItsMarkHolds) {
    using tessal::platform::sim::AppSpec;
    using tessal::platform::sim::FakeApp;
    struct Case {
        const char* name;
        std::vector<std::pair<std::chrono::milliseconds, bool>> copies;  // when, and whether the editor's
        bool wiped;
    };
    const Case cases[] = {
        {"the editor's copy in the watch", {{3s, true}}, true},
        {"another program's, then the editor's", {{1s, false}, {4s, true}}, true},
        {"the editor's, then another program's", {{1s, true}, {4s, false}}, false},
        {"the editor's copy after the watch", {{6s, true}}, false},
        {"only another program's", {{2s, false}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JanitorRig rig;
        const auto editor = rig.desk.launch(FakeApp(AppSpec{u"PowerScribe360.exe", {}, {}}));
        const auto asked = ClipboardMark::awaited(rig.clipboard.sequence(), {rig.desk.os().windows().process_id(editor)});
        ASSERT_TRUE(rig.janitor.arm("forward", asked, 5.0)) << "a watch, no wipe yet";
        EXPECT_TRUE(rig.logs.contains("janitor: armed after forward, watching 5.0s for its copy"));
        for (const auto& [at, by_editor] : c.copies) {
            const auto owner = by_editor ? editor : kUserApp;
            rig.desk.after(at, [&rig, owner] { rig.desk.clipboard().copy_text(owner, u"REPORT-CANARY"); });
        }
        rig.desk.advance(60s);
        EXPECT_EQ(rig.wiped(), c.wiped);
        EXPECT_EQ(rig.cleared.size(), c.wiped ? 1u : 0u);
        EXPECT_FALSE(rig.janitor.pending());
        EXPECT_EQ(rig.desk.virtual_clock()->pending_events(), 0u) << "the watch ended";
    }
}

// A shutdown that lands between arm()'s look at the clipboard and its
// arming: no timer would ever run the wipe, so it happens at once.
TEST(ClipboardJanitor, AShutdownDuringArmStillWipesWhatTheTransferLeft) {
    JanitorRig rig;
    rig.transfer_leaves_report();
    rig.desk.clipboard().on_next_owner_read([&rig] { EXPECT_TRUE(rig.janitor.shutdown()); });
    EXPECT_FALSE(rig.janitor.arm("forward", rig.left));
    EXPECT_TRUE(rig.wiped());
    EXPECT_EQ(rig.cleared, std::vector<QString>{"forward"});
    EXPECT_FALSE(rig.janitor.pending());
}

// A transfer that left nothing on the clipboard (its copy failed, or is still
// awaited) arms again while an earlier transfer's text is still there: the
// earlier wipe stays armed with its own time, beside the new watch.
TEST(ClipboardJanitor, ATransferThatLeftNothingKeepsTheEarlierWipeAndItsTime) {
    using tessal::platform::sim::AppSpec;
    using tessal::platform::sim::FakeApp;
    struct Case {
        const char* name;
        double watch_s;
        bool editor_copies_late;  // the second transfer's copy lands 2 s into its watch
        std::vector<QString> cleared;
        std::chrono::milliseconds wiped_at;  // from the first arming
    };
    const Case cases[] = {
        {"a failed copy, no watch", 0.0, false, {"forward"}, 20s},
        {"a copy still awaited that never lands", 5.0, false, {"forward"}, 20s},
        {"a copy still awaited that lands", 5.0, true, {"forward(second)"}, 5s + 2s + 20s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JanitorRig rig;
        const auto editor = rig.desk.launch(FakeApp(AppSpec{u"PowerScribe360.exe", {}, {}}));
        rig.transfer_leaves_report();
        ASSERT_TRUE(rig.janitor.arm("forward", rig.left));
        rig.desk.advance(5s);
        const auto second = c.watch_s > 0
                                ? ClipboardMark::awaited(rig.clipboard.sequence(), {rig.desk.os().windows().process_id(editor)})
                                : ClipboardMark::written(rig.clipboard.sequence() + 7);
        if (c.editor_copies_late) {
            rig.desk.after(2s, [&rig, editor] { rig.desk.clipboard().copy_text(editor, u"REPORT-CANARY"); });
        }
        EXPECT_TRUE(rig.janitor.arm("forward(second)", second, c.watch_s));
        EXPECT_TRUE(rig.janitor.pending());
        rig.desk.advance(c.wiped_at - 5s - 1ms);
        EXPECT_FALSE(rig.wiped());
        rig.desk.advance(1ms);
        EXPECT_TRUE(rig.wiped()) << "the first transfer's text is wiped on its own time";
        EXPECT_EQ(rig.cleared, c.cleared);
        rig.desk.advance(60s);
        EXPECT_FALSE(rig.janitor.pending());
    }
}
