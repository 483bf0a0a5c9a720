#include "features/orbell/pace_tracker.h"

#include "features/orbell/fingerprint.h"
#include "features/orbell/pace_stamp.h"
#include "platform/sim/desktop.h"
#include "support/log_capture.h"
#include "support/powerscribe_harness.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tessal::features {
namespace {

using namespace std::chrono_literals;
using platform::Beep;

// The tracker on the simulated desktop's virtual clock, with a key of its own
// per launch.
class PaceTrackerTest : public ::testing::Test {
protected:
    void SetUp() override { ps::testing::use_new_york_time(); }

    std::unique_ptr<PaceTracker> launch() {
        const char seed = static_cast<char>(++launches_);
        return std::make_unique<PaceTracker>(desk_.os(), path(), [seed](int n) { return QByteArray(n, seed); });
    }
    QString path() const { return dir_.filePath(QStringLiteral("state.json")); }
    double now() const {
        return std::chrono::duration<double>(desk_.os().clock().wall().time_since_epoch()).count();
    }
    // Ticks every 250 ms, as the timer window does, for the span; a coarser
    // step where only minutes matter (each tenth second saves).
    DisplayModel run(PaceTracker& t, std::chrono::milliseconds span, std::chrono::milliseconds step = 250ms) {
        DisplayModel m = t.display();
        for (auto done = 0ms; done < span; done += step) {
            desk_.advance(step);
            m = t.tick();
        }
        return m;
    }
    long beeps(Beep which) const {
        const auto all = desk_.beeps();
        return std::count(all.begin(), all.end(), which);
    }
    static QByteArray key(const PaceTracker& t, const char* accession) {
        return *fingerprint({QString::fromLatin1(accession)}, t.session_key());
    }
    // An event stamped with the current time, a second after the last one.
    bool event(PaceTracker& t, const char* kind, const std::optional<QByteArray>& key, const char* origin = "") {
        desk_.advance(1s);
        return t.on_ps_event(QString::fromLatin1(kind), now(), key, QString::fromLatin1(origin));
    }
    static void expect_counts(const PaceState& s, long long drafts, long long finals, long long manual,
                              long long unresolved) {
        EXPECT_EQ(s.draft_count, drafts);
        EXPECT_EQ(s.final_count, finals);
        EXPECT_EQ(s.manual_count, manual);
        EXPECT_EQ(s.completed, drafts + finals + manual);
        EXPECT_EQ(s.unresolved_draft_count, unresolved);
    }

    QTemporaryDir dir_;
    mutable platform::sim::Desktop desk_;
    int launches_ = 0;
};

TEST_F(PaceTrackerTest, TheSessionKeyIsDrawnOnFirstUseOnceAndAFailedDrawIsRetried) {
    int draws = 0;
    bool fail = true;
    PaceTracker t(desk_.os(), path(), [&](int n) {
        ++draws;
        if (fail) {
            fail = false;
            throw std::runtime_error("secure random source failed");
        }
        return QByteArray(n, 'k');
    });
    t.tick();
    EXPECT_EQ(draws, 0);  // nothing drawn while no report is fingerprinted
    EXPECT_THROW(t.session_key(), std::runtime_error);
    EXPECT_EQ(t.session_key(), QByteArray(PaceTracker::SESSION_KEY_BYTES, 'k'));
    EXPECT_EQ(t.session_key(), QByteArray(PaceTracker::SESSION_KEY_BYTES, 'k'));
    EXPECT_EQ(draws, 2);
}

TEST_F(PaceTrackerTest, ComparesTheCasesWithTheEvenPace) {
    struct Row {
        int cases;
        const char* color;
        const char* pace;
        const char* due;
    };
    // Target 10 in 20 minutes, 5 minutes in: 2.5 cases expected, the third due.
    const Row rows[] = {
        {3, "green", "On pace", "Next due in 01:30"},
        {2, "amber", "1 case due", "Log a case now"},
        {1, "red", "1 case behind", "Log a case now"},
        {10, "green", "Target complete", "Block secured"},
    };
    auto t = launch();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cases);
        t->reset_block();
        for (int i = 0; i < row.cases; ++i) {
            t->add_case();
        }
        desk_.advance(5min);
        const DisplayModel m = t->tick();
        EXPECT_EQ(m.color_key, QString::fromLatin1(row.color));
        EXPECT_EQ(m.pace_text, QString::fromLatin1(row.pace));
        EXPECT_EQ(m.due_label, QString::fromLatin1(row.due));
        EXPECT_EQ(m.time_label, QStringLiteral("15:00"));
        EXPECT_DOUBLE_EQ(m.time_progress, 0.25);
        EXPECT_EQ(m.count_label, QStringLiteral("%1 / 10").arg(row.cases));
    }
}

// Through a fresh 10-per-20-minute block the pace line and the due line never
// disagree: a case is called due exactly when the due line stops counting
// down, and "behind" counts whole cases behind the even pace (2 minutes each).
TEST_F(PaceTrackerTest, ThePaceLineAndTheDueLineTellTheSameStory) {
    struct Row {
        std::chrono::milliseconds at;  // into the block
        int cases;                     // logged by then, all at the start
        const char* color;
        const char* pace;
        const char* due;
    };
    const Row rows[] = {
        {0ms, 0, "green", "On pace", "Next due in 00:30"},
        {20s, 0, "green", "On pace", "Next due in 00:10"},
        {38s, 0, "amber", "1 case due", "Log a case now"},
        {120s, 0, "amber", "1 case due", "Log a case now"},
        {120250ms, 0, "red", "1 case behind", "Log a case now"},
        {240250ms, 0, "red", "2 cases behind", "Log a case now"},
        {60s, 1, "green", "On pace", "Next due in 01:30"},
        {170s, 1, "amber", "1 case due", "Log a case now"},
    };
    auto t = launch();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at.count());
        t->reset_block();
        for (int i = 0; i < row.cases; ++i) {
            t->add_case();
        }
        desk_.advance(row.at);
        const DisplayModel m = t->tick();
        EXPECT_EQ(m.color_key, QString::fromLatin1(row.color));
        EXPECT_EQ(m.pace_text, QString::fromLatin1(row.pace));
        EXPECT_EQ(m.due_label, QString::fromLatin1(row.due));
    }
}

TEST_F(PaceTrackerTest, CuesOncePerFurtherWholeCaseBehind) {
    auto t = launch();
    t->add_case();
    desk_.advance(5min);
    t->tick();
    EXPECT_EQ(beeps(Beep::asterisk), 1);  // 1.5 behind: one whole case
    run(*t, 59s, 1s);
    EXPECT_EQ(beeps(Beep::asterisk), 1);
    run(*t, 1s);                           // 6:00, three expected: two behind
    EXPECT_EQ(beeps(Beep::asterisk), 2);
    t->add_case();
    t->add_case();
    EXPECT_EQ(t->display().pace_text, QStringLiteral("On pace"));
    // Falling two behind again does not cue again; the third case behind does.
    const DisplayModel at_ten = run(*t, 4min, 1s);
    EXPECT_EQ(at_ten.color_key, QStringLiteral("red"));
    run(*t, 119s, 1s);
    EXPECT_EQ(beeps(Beep::asterisk), 2);
    run(*t, 1s);
    EXPECT_EQ(beeps(Beep::asterisk), 3);
}

TEST_F(PaceTrackerTest, ABlockShortOfItsTargetRunsIntoOvertime) {
    auto t = launch();
    for (int i = 0; i < 4; ++i) {
        t->add_case();
    }
    DisplayModel m = run(*t, 20min, 5s);
    EXPECT_TRUE(t->state().overtime);
    EXPECT_EQ(beeps(Beep::exclamation), 1);
    EXPECT_EQ(m.time_label, QStringLiteral("+00:00"));
    EXPECT_EQ(m.color_key, QStringLiteral("red"));
    EXPECT_EQ(m.pace_text, QStringLiteral("6 cases to finish"));
    EXPECT_EQ(m.due_label, QStringLiteral("Over time"));
    m = run(*t, 65s, 5s);
    EXPECT_EQ(m.time_label, QStringLiteral("+01:05"));
    EXPECT_EQ(t->state().blocks_total, 0);
    for (int i = 0; i < 5; ++i) {
        t->add_case();
    }
    EXPECT_EQ(t->display().pace_text, QStringLiteral("1 case to finish"));
    t->add_case();
    desk_.advance(250ms);
    t->tick();
    EXPECT_EQ(t->state().blocks_total, 1);
    EXPECT_EQ(t->state().blocks_met, 0);
    EXPECT_FALSE(t->state().overtime);
    EXPECT_EQ(t->state().completed, 0);
    EXPECT_EQ(t->state().block_started_at, now());
    EXPECT_EQ(beeps(Beep::exclamation), 1);  // the late end plays no cue
}

TEST_F(PaceTrackerTest, RollsOverIdleAndMetBlocksOnTheirGrid) {
    auto t = launch();
    const double start = t->state().block_started_at;
    // Three hours away with nothing counted: nine blocks, none met.
    desk_.advance(3h);
    t->tick();
    EXPECT_EQ(t->state().blocks_total, 9);
    EXPECT_EQ(t->state().blocks_met, 0);
    EXPECT_EQ(t->state().block_started_at, start + 3 * 3600.0);
    EXPECT_EQ(beeps(Beep::exclamation), 1);

    // A met block ends on the grid, not at the tick that noticed it.
    for (int i = 0; i < 10; ++i) {
        t->add_case();
    }
    desk_.advance(20min + 7s);
    const DisplayModel m = t->tick();
    EXPECT_EQ(t->state().blocks_total, 10);
    EXPECT_EQ(t->state().blocks_met, 1);
    EXPECT_EQ(t->state().block_started_at, start + 3 * 3600.0 + 1200.0);
    EXPECT_EQ(t->state().completed, 0);
    EXPECT_EQ(m.time_label, QStringLiteral("19:53"));
    EXPECT_EQ(m.stats_label, QStringLiteral("1/10 blocks met"));
    EXPECT_EQ(beeps(Beep::exclamation), 2);
}

TEST_F(PaceTrackerTest, APausedTimerStaysPausedInTheNewBlock) {
    auto t = launch();
    const double start = t->state().block_started_at;
    for (int i = 0; i < 10; ++i) {
        t->add_case();
    }
    desk_.advance(21min);
    t->toggle_pause();
    const double paused_at = now();
    desk_.advance(1s);
    DisplayModel m = t->tick();
    EXPECT_TRUE(t->state().paused);
    EXPECT_EQ(t->state().paused_at, paused_at);
    EXPECT_EQ(t->state().block_started_at, start + 1200.0);
    EXPECT_EQ(m.pace_text, QStringLiteral("Paused"));
    EXPECT_EQ(m.due_label, QStringLiteral("Timer stopped"));
    EXPECT_EQ(m.pause_button, QStringLiteral("Resume"));
    EXPECT_EQ(m.time_label, QStringLiteral("19:00"));
    desk_.advance(5min);
    EXPECT_EQ(t->tick().time_label, QStringLiteral("19:00"));
    t->toggle_pause();
    EXPECT_EQ(t->state().total_paused_seconds, 301.0);
    EXPECT_EQ(t->display().time_label, QStringLiteral("19:00"));
}

TEST_F(PaceTrackerTest, ADraftSignedLaterCountsOnceAndUndoGivesTheDraftBack) {
    auto t = launch();
    const QByteArray acc1 = key(*t, "ACC1");
    ASSERT_TRUE(event(*t, "draft", acc1));
    expect_counts(t->state(), 1, 0, 0, 1);
    const QString drafted = stamp_text(now());
    EXPECT_EQ(PaceState::load(path()).unresolved_draft_events,
              std::vector<RecoveryRecord>{RecoveryRecord(QStringLiteral("ps360"), drafted)});

    ASSERT_TRUE(event(*t, "final", acc1));
    expect_counts(t->state(), 0, 1, 0, 0);
    EXPECT_TRUE(PaceState::load(path()).unresolved_draft_events.empty());

    t->remove_case();
    expect_counts(t->state(), 1, 0, 0, 1);
    EXPECT_EQ(PaceState::load(path()).unresolved_draft_events,
              std::vector<RecoveryRecord>{RecoveryRecord(QStringLiteral("ps360"), drafted)});
    // The draft is open again: its next final converts it once more.
    ASSERT_TRUE(event(*t, "final", acc1));
    expect_counts(t->state(), 0, 1, 0, 0);
    EXPECT_EQ(beeps(Beep::default_sound), 3);  // undo plays nothing
}

TEST_F(PaceTrackerTest, ADiscardedDraftIsTakenOffAndUndoRestoresIt) {
    auto t = launch();
    const QByteArray acc1 = key(*t, "ACC1");
    ASSERT_TRUE(event(*t, "draft", acc1));
    ASSERT_TRUE(event(*t, "discarded", acc1));
    expect_counts(t->state(), 0, 0, 0, 0);
    EXPECT_TRUE(PaceState::load(path()).unresolved_draft_events.empty());
    t->remove_case();
    expect_counts(t->state(), 1, 0, 0, 1);
    EXPECT_EQ(PaceState::load(path()).unresolved_draft_events.size(), 1u);
    ASSERT_TRUE(event(*t, "final", acc1));
    expect_counts(t->state(), 0, 1, 0, 0);

    // Nothing to take off: an unknown report, or none at all.
    ASSERT_TRUE(event(*t, "discard", key(*t, "ACC2")));
    ASSERT_TRUE(event(*t, "discard", std::nullopt));
    expect_counts(t->state(), 0, 1, 0, 0);
    EXPECT_EQ(beeps(Beep::default_sound), 3);
}

TEST_F(PaceTrackerTest, ANewBlockForgetsItsOpenDrafts) {
    auto t = launch();
    ASSERT_EQ(t->apply_settings(1, 20), std::nullopt);
    ASSERT_TRUE(event(*t, "draft", key(*t, "ACC1")));
    desk_.advance(20min);
    t->tick();
    EXPECT_EQ(t->state().blocks_met, 1);
    // Signed in the next block, it counts there.
    ASSERT_TRUE(event(*t, "final", key(*t, "ACC1"), "open"));
    expect_counts(t->state(), 0, 1, 0, 0);
    ASSERT_TRUE(event(*t, "draft", key(*t, "ACC2")));
    t->reset_block();
    ASSERT_TRUE(event(*t, "discarded", key(*t, "ACC2")));
    expect_counts(t->state(), 0, 0, 0, 0);
    EXPECT_TRUE(PaceState::load(path()).unresolved_draft_events.empty());
}

TEST_F(PaceTrackerTest, TheSameLogLineOrReportCountsOnce) {
    auto t = launch();
    const QByteArray acc1 = key(*t, "ACC1");
    const QString line_time = QStringLiteral("2025-12-06 09:00:00,250");
    EXPECT_TRUE(t->on_ps_event(QStringLiteral("draft"), line_time, acc1, {}));
    EXPECT_TRUE(t->on_ps_event(QStringLiteral("draft"), line_time, acc1, {}));
    EXPECT_TRUE(t->on_ps_event(QStringLiteral("draft"), QStringLiteral("2025-12-06 09:00:05,000"), acc1, {}));
    expect_counts(t->state(), 1, 0, 0, 1);
    EXPECT_TRUE(t->on_ps_event(QStringLiteral("final"), line_time, key(*t, "ACC2"), {}));
    EXPECT_TRUE(t->on_ps_event(QStringLiteral("final"), line_time, key(*t, "ACC2"), {}));
    expect_counts(t->state(), 1, 1, 0, 1);
    EXPECT_EQ(t->state().last_draft_event_at, QStringLiteral("2025-12-06 09:00:05,000"));
    EXPECT_EQ(beeps(Beep::default_sound), 2);
    // Kinds the tracker does not count.
    EXPECT_FALSE(t->on_ps_event(QStringLiteral("opened"), now(), acc1, {}));
    EXPECT_FALSE(t->on_ps_event(QStringLiteral("closed"), now(), acc1, {}));
}

TEST_F(PaceTrackerTest, ADraftFromBeforeTheBlockIsResolvedWithoutConverting) {
    auto t = launch();
    const QByteArray acc1 = key(*t, "ACC1");
    // Stamps are local times: this one lies years before the block.
    ASSERT_TRUE(t->on_ps_event(QStringLiteral("draft"), QStringLiteral("2020-01-01T08:00:00"), acc1, {}));
    ASSERT_TRUE(event(*t, "final", acc1));
    expect_counts(t->state(), 1, 0, 0, 0);
    // An unreadable stamp stands for the current time.
    const QByteArray acc2 = key(*t, "ACC2");
    ASSERT_TRUE(t->on_ps_event(QStringLiteral("draft"), QStringLiteral("yesterday"), acc2, {}));
    ASSERT_TRUE(event(*t, "final", acc2));
    expect_counts(t->state(), 1, 1, 0, 0);
}

TEST_F(PaceTrackerTest, InTheRepeatedAutumnHourABlockComparesTheEventsRealTimes) {
    // New York leaves daylight time at 06:00 UTC on 1 November 2026: the local
    // hour from 01:00 to 02:00 comes twice.
    constexpr double kSecondOneAm = 1793512800.0;  // 01:00 EST, 06:00 UTC
    struct Row {
        const char* name;
        double block_start, drafted, signed_at;
        long long drafts, finals;
    };
    const Row rows[] = {
        // Block and draft in the second 01:00 hour: the signed draft converts.
        {"second hour", kSecondOneAm + 300, kSecondOneAm + 360, kSecondOneAm + 420, 0, 1},
        // Drafted at 01:40 daylight time, before a block started at 01:50: it
        // resolves without converting.
        {"first hour", kSecondOneAm - 600, kSecondOneAm - 1200, kSecondOneAm - 540, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(path());
        desk_.virtual_clock()->set_wall(std::chrono::system_clock::time_point(
            std::chrono::milliseconds(static_cast<long long>(row.block_start * 1000))));
        auto t = launch();
        const QByteArray acc = key(*t, "ACC1");
        ASSERT_TRUE(t->on_ps_event(QStringLiteral("draft"), row.drafted, acc, {}));
        ASSERT_TRUE(t->on_ps_event(QStringLiteral("final"), row.signed_at, acc, {}));
        expect_counts(t->state(), row.drafts, row.finals, 0, 0);
        EXPECT_EQ(t->state().last_draft_event_at, stamp_text(row.drafted)) << "the duplicate filter keeps its text";
    }
}

TEST_F(PaceTrackerTest, AClockSetBackRestartsTheBlockAndKeepsTheCounts) {
    auto t = launch();
    t->add_case();
    t->add_case();
    run(*t, 5min, 1s);
    // The clock goes back an hour (a time sync, a user's correction).
    desk_.virtual_clock()->set_wall(desk_.os().clock().wall() - 1h);
    t->tick();
    run(*t, 5min, 1s);
    const DisplayModel m = t->tick();
    EXPECT_EQ(m.time_label, QStringLiteral("15:00"));
    EXPECT_EQ(t->state().completed, 2);
    t->close();

    // A file whose block (and pause) start lies ahead of the clock: both move
    // back, so the 100 s the block had run before its pause stay.
    PaceState ahead = PaceState::load(path());
    ahead.block_started_at = now() + 3600;
    ahead.paused = true;
    ahead.paused_at = now() + 3700;
    ASSERT_TRUE(ahead.save(path()));
    auto later = launch();
    EXPECT_EQ(later->state().completed, 2);
    later->toggle_pause();
    const DisplayModel resumed = run(*later, 1min, 1s);
    EXPECT_EQ(resumed.time_label, QStringLiteral("17:20"));
}

TEST_F(PaceTrackerTest, AJumpForwardHeldInAPauseRestartsTheBlockOnceTheClockIsCorrected) {
    auto t = launch();
    t->add_case();
    t->add_case();
    run(*t, 2min, 1s);
    t->toggle_pause();
    desk_.virtual_clock()->set_wall(desk_.os().clock().wall() + 2h);
    t->toggle_pause();  // the whole jump counts as paused
    desk_.virtual_clock()->set_wall(desk_.os().clock().wall() - 2h);
    t->tick();
    const DisplayModel m = run(*t, 1min, 1s);
    EXPECT_EQ(m.time_label, QStringLiteral("19:00"));
    EXPECT_EQ(t->state().completed, 2);
}

TEST_F(PaceTrackerTest, AClockSetBackDuringAPauseKeepsTheTimeTheBlockHadRun) {
    auto t = launch();
    t->add_case();
    run(*t, 5min, 1s);
    t->toggle_pause();
    desk_.virtual_clock()->set_wall(desk_.os().clock().wall() - 1h);
    EXPECT_EQ(t->tick().time_label, QStringLiteral("15:00"));
    t->toggle_pause();
    const DisplayModel m = run(*t, 1min, 1s);
    EXPECT_EQ(m.time_label, QStringLiteral("14:00"));
    EXPECT_EQ(t->state().completed, 1);
}

// A file with times no running clock wrote: the counts stay, the block
// restarts (damaged times logged once), and the timer runs from there.
TEST_F(PaceTrackerTest, AFileWithImplausibleTimesKeepsItsCountsAndRunsAFreshBlock) {
    struct Row {
        const char* name;
        void (*change)(PaceState& s, double now);
        const char* label;  // a minute after load (and resume, when paused)
        qsizetype logged;
    };
    const Row rows[] = {
        {"paused without a pause time", [](PaceState& s, double) { s.paused = true; }, "17:00", 0},
        {"far-past block start", [](PaceState& s, double) { s.block_started_at = -1e300; }, "19:00", 1},
        {"block start before 2000", [](PaceState& s, double) { s.block_started_at = 631152000.0; }, "19:00", 1},
        {"block start days ahead", [](PaceState& s, double now) { s.block_started_at = now + 3 * 86400.0; }, "19:00",
         1},
        {"far-past pause time",
         [](PaceState& s, double) {
             s.paused = true;
             s.paused_at = -1e300;
         },
         "19:00", 1},
        {"negative paused total", [](PaceState& s, double) { s.total_paused_seconds = -1e300; }, "19:00", 1},
        {"paused total ahead of the clock", [](PaceState& s, double) { s.total_paused_seconds = 1e9; }, "19:00", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PaceState s;
        s.manual_count = s.completed = 3;
        s.blocks_met = 2;
        s.blocks_total = 4;
        s.block_started_at = now() - 120.0;
        row.change(s, now());
        ASSERT_TRUE(s.save(path()));
        test::LogCapture log;
        auto t = launch();
        if (t->state().paused) {
            t->toggle_pause();
        }
        const DisplayModel m = run(*t, 1min, 1s);
        EXPECT_EQ(m.time_label, QString::fromLatin1(row.label));
        EXPECT_EQ(t->state().completed, 3);
        EXPECT_EQ(t->state().blocks_total, 4);
        EXPECT_EQ(log.messages(QStringLiteral("orbell")).size(), row.logged);
    }
}

TEST_F(PaceTrackerTest, AfterARestartAFinalOfAnOpenedReportResolvesTheCarriedDraft) {
    struct Row {
        const char* origin;
        long long drafts, finals;
    };
    const Row rows[] = {{"open", 0, 1}, {"new", 1, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.origin);
        QFile::remove(path());
        {
            auto before = launch();
            ASSERT_TRUE(event(*before, "draft", key(*before, "ACC1")));
            before->close();
        }
        auto t = launch();
        expect_counts(t->state(), 1, 0, 0, 1);
        ASSERT_TRUE(event(*t, "final", key(*t, "ACC1"), row.origin));
        expect_counts(t->state(), row.drafts, row.finals, 0, row.drafts);
    }
}

TEST_F(PaceTrackerTest, UndoAfterARestartGoesByTheCounts) {
    {
        auto before = launch();
        before->add_case();
        ASSERT_TRUE(event(*before, "final", key(*before, "ACC1")));
        before->add_case();
    }
    auto t = launch();
    t->remove_case();
    expect_counts(t->state(), 0, 1, 1, 0);
    t->remove_case();
    t->remove_case();
    expect_counts(t->state(), 0, 0, 0, 0);
    t->remove_case();
    expect_counts(t->state(), 0, 0, 0, 0);
}

TEST_F(PaceTrackerTest, SavesEveryTenSecondsOfBlockTimeAndNotWhilePaused) {
    auto t = launch();
    ASSERT_FALSE(QFile::exists(path()));
    // The first tick sees second 0; the tenth distinct second saves.
    t->tick();
    run(*t, 8750ms);
    EXPECT_FALSE(QFile::exists(path()));
    run(*t, 250ms);
    EXPECT_TRUE(QFile::exists(path()));
    ASSERT_TRUE(QFile::remove(path()));
    run(*t, 9750ms);
    EXPECT_FALSE(QFile::exists(path()));
    run(*t, 250ms);
    EXPECT_TRUE(QFile::exists(path()));
    ASSERT_TRUE(QFile::remove(path()));
    run(*t, 6s);  // 25 s in all: two saves
    EXPECT_FALSE(QFile::exists(path()));

    t->toggle_pause();
    ASSERT_TRUE(QFile::remove(path()));
    run(*t, 60s);
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(PaceTrackerTest, PlaysOneBeepPerCueAndNoneWithSoundOff) {
    auto t = launch();
    t->add_case();
    ASSERT_TRUE(event(*t, "draft", key(*t, "ACC1")));
    EXPECT_EQ(desk_.beeps(), (std::vector<Beep>{Beep::default_sound, Beep::default_sound}));
    t->set_options({.sound = false, .mini_mode = true});
    EXPECT_TRUE(t->state().mini_mode);
    EXPECT_TRUE(t->state().always_on_top);
    t->add_case();
    ASSERT_TRUE(event(*t, "final", key(*t, "ACC1")));
    run(*t, 20min, 5s);  // overtime, behind: all silent
    EXPECT_TRUE(t->state().overtime);
    EXPECT_EQ(desk_.beeps().size(), 2u);
    EXPECT_FALSE(PaceState::load(path()).sound);
}

TEST_F(PaceTrackerTest, AManualCaseResumesAPausedBlock) {
    auto t = launch();
    t->toggle_pause();
    desk_.advance(90s);
    t->add_case();
    EXPECT_FALSE(t->state().paused);
    EXPECT_EQ(t->state().total_paused_seconds, 90.0);
    EXPECT_EQ(t->state().manual_count, 1);
}

TEST_F(PaceTrackerTest, AppliesOnlyWholeSettingsInRange) {
    auto t = launch();
    t->add_case();
    desk_.advance(1min);
    EXPECT_EQ(t->apply_settings(QStringLiteral(" 15 "), QStringLiteral("30")), std::nullopt);
    EXPECT_EQ(t->state().target, 15);
    EXPECT_EQ(t->state().minutes, 30);
    EXPECT_EQ(t->state().completed, 0);
    EXPECT_EQ(t->state().block_started_at, now());
    EXPECT_EQ(PaceState::load(path()).target, 15);

    const QString error = QStringLiteral("Cases must be 1\u2013999 and minutes must be 1\u2013240.");
    const std::pair<const char*, const char*> refused[] = {{"0", "20"}, {"10", "241"}, {"1.5", "20"}, {"ten", "20"},
                                                           {"10", ""}};
    for (const auto& [target, minutes] : refused) {
        SCOPED_TRACE(target);
        EXPECT_EQ(t->apply_settings(QString::fromLatin1(target), QString::fromLatin1(minutes)), error);
    }
    EXPECT_EQ(t->apply_settings(1000, 20), error);
    EXPECT_EQ(t->state().target, 15);
    EXPECT_EQ(t->apply_settings(10, 240), std::nullopt);
    EXPECT_EQ(t->display().time_label, QStringLiteral("240:00"));
    EXPECT_EQ(t->display().block_label, QStringLiteral("\u00B7 240 min block"));
}

TEST_F(PaceTrackerTest, ShowsTheCountsAndTheBadge) {
    auto t = launch();
    t->add_case();
    ASSERT_TRUE(event(*t, "draft", key(*t, "ACC1")));
    ASSERT_TRUE(event(*t, "final", key(*t, "ACC2")));
    ASSERT_TRUE(event(*t, "draft", key(*t, "ACC3")));
    DisplayModel m = t->display();
    EXPECT_EQ(m.draft_label, QStringLiteral("DRAFT  2"));
    EXPECT_EQ(m.final_label, QStringLiteral("FINAL  1"));
    EXPECT_EQ(m.total_label, QStringLiteral("TOTAL  4"));
    EXPECT_EQ((std::vector<QString>{m.mini_draft, m.mini_final, m.mini_total}),
              (std::vector<QString>{QStringLiteral("D 2"), QStringLiteral("F 1"), QStringLiteral("T 4")}));
    EXPECT_EQ(m.progress, (std::vector<ProgressSegment>{{2, QStringLiteral("amber")},
                                                        {1, QStringLiteral("green")},
                                                        {1, QStringLiteral("cyan")}}));
    EXPECT_EQ(m.auto_badge, QStringLiteral("MANUAL"));
    EXPECT_EQ(m.auto_status, QStringLiteral("Manual only"));
    t->set_auto_status(QStringLiteral("Watching PowerScribe"));
    m = t->display();
    EXPECT_EQ(m.auto_badge, QStringLiteral("AUTO"));
    EXPECT_EQ(m.auto_status, QStringLiteral("Watching PowerScribe"));
    t->set_position(-1280, 300);
    EXPECT_EQ(PaceState::load(path()).x, -1280);
    EXPECT_EQ(PaceState::load(path()).y, 300);
}

TEST_F(PaceTrackerTest, AStateFileHeldAtStartIsTakenUpOnceItReadsAndTheSessionsCasesAdded) {
    PaceState before;
    before.target = 12;
    before.blocks_met = 7;
    before.blocks_total = 9;
    before.manual_count = before.completed = 3;
    before.block_started_at = now();
    ASSERT_TRUE(before.save(path()));
    bool held = true;
    PaceTracker t(desk_.os(), path(), {}, {}, [&](const QString& p) -> std::optional<QByteArray> {
        return held ? std::nullopt : read_file_bytes(p);
    });
    EXPECT_EQ(t.state().blocks_total, 0);
    t.add_case();
    run(t, 20s);
    EXPECT_EQ(PaceState::load(path()), before) << "left as it is while it cannot be read";

    held = false;
    t.add_case();
    EXPECT_EQ(t.state().target, 12);
    EXPECT_EQ(t.state().blocks_met, 7);
    EXPECT_EQ(t.state().blocks_total, 9);
    EXPECT_EQ(t.state().manual_count, 5);
    EXPECT_EQ(t.state().completed, 5);
    EXPECT_EQ(PaceState::load(path()).completed, 5);
}

// Saves written in the background: while the disk holds a write, the ticks
// and the actions go on; the states reach the file in order on one thread
// that is not the caller's, and closing lands the last one.
TEST_F(PaceTrackerTest, BackgroundSavesNeverHoldTheCallerAndLandInOrder) {
    std::mutex mutex;
    std::condition_variable opened;
    bool gate_open = false;
    std::vector<long long> written;
    std::set<std::thread::id> writers;
    auto t = launch();
    t->save_in_background([&](const QByteArray& bytes, const QString& p) -> std::optional<QString> {
        std::unique_lock lock(mutex);
        // Bounded, so a save made on the caller's thread fails the test instead of hanging it.
        opened.wait_for(lock, 5s, [&] { return gate_open; });
        writers.insert(std::this_thread::get_id());
        written.push_back(pace_state_from_text(bytes).state.completed);
        return write_pace_state_bytes(bytes, p);
    });
    for (int i = 0; i < 3; ++i) {
        t->add_case();
    }
    run(*t, 20s);
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(written.empty());
        gate_open = true;
    }
    opened.notify_all();
    t->add_case();
    t->close();
    EXPECT_EQ(PaceState::load(path()).completed, 4);
    std::lock_guard lock(mutex);
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
    EXPECT_EQ(written.back(), 4);
    EXPECT_EQ(writers.size(), 1u);
    EXPECT_EQ(writers.count(std::this_thread::get_id()), 0u);
}

TEST_F(PaceTrackerTest, ASaveStillWaitingWhenTheTrackerGoesIsWritten) {
    auto t = launch();
    t->save_in_background();
    t->add_case();
    t->add_case();
    t.reset();
    EXPECT_EQ(PaceState::load(path()).completed, 2);
}

// The state file is held (a scan, a sync client) from the launch on, while
// the user counts three cases in the first three minutes; then it reads again.
// Its block is two hours old: it ends as a tick at load would have ended it,
// and only then do the session's cases go in.
class HeldStateFile : public PaceTrackerTest {
protected:
    std::unique_ptr<PaceTracker> launch_held(const PaceState& file) {
        EXPECT_TRUE(file.save(path()));
        return std::make_unique<PaceTracker>(desk_.os(), path(), PaceTracker::RandomSource{}, PaceStateFile::MoveFile{},
                                             [this](const QString& p) -> std::optional<QByteArray> {
                                                 return held_ ? std::nullopt : read_file_bytes(p);
                                             });
    }
    void three_cases(PaceTracker& t) {
        for (int i = 0; i < 3; ++i) {
            t.add_case();
            run(t, 1min, 1s);
        }
    }
    // The next save reads the file again.
    void release(PaceTracker& t) {
        held_ = false;
        run(t, 10s);
    }
    PaceState stale_block(int cases) const {
        PaceState file;
        file.manual_count = file.completed = cases;
        file.blocks_met = 4;
        file.blocks_total = 7;
        file.block_started_at = now() - 2 * 3600.0;
        return file;
    }

    bool held_ = true;
};

TEST_F(HeldStateFile, AStaleMetBlockCountsAsMetAndTheSessionsCasesFillTheBlockOfNow) {
    const double launched = now();
    auto t = launch_held(stale_block(10));
    three_cases(*t);
    release(*t);
    EXPECT_EQ(t->state().blocks_met, 5);
    EXPECT_EQ(t->state().blocks_total, 13);  // six blocks of 20 minutes in two hours
    expect_counts(t->state(), 0, 0, 3, 0);
    EXPECT_DOUBLE_EQ(t->state().block_started_at, launched) << "the file's grid, two hours on";
    const DisplayModel m = t->tick();
    EXPECT_EQ(m.count_label, QStringLiteral("3 / 10"));
    EXPECT_EQ(m.pace_text, QStringLiteral("On pace"));
    EXPECT_EQ(PaceState::load(path()).completed, 3);
}

TEST_F(HeldStateFile, AStaleIdleBlockRollsInsteadOfRunningIntoOvertime) {
    auto t = launch_held(stale_block(0));
    three_cases(*t);
    release(*t);
    EXPECT_EQ(t->state().blocks_met, 4);
    EXPECT_EQ(t->state().blocks_total, 13);
    EXPECT_FALSE(t->state().overtime);
    expect_counts(t->state(), 0, 0, 3, 0);
    const DisplayModel m = run(*t, 1s);
    EXPECT_FALSE(m.time_label.startsWith(u'+')) << m.time_label.toStdString();
    // On the file's grid: 3:12 into the block (the held load's retries took a second).
    EXPECT_EQ(m.time_label, QStringLiteral("16:48"));
}

// The file's grid puts the block of now 30 s after the launch, so a draft
// counted in the first seconds lies before it; its cases are still this
// block's, and its sign-off turns it into a final.
TEST_F(HeldStateFile, ADraftCountedBeforeTheFilesBlockStartIsSignedAsAFinal) {
    PaceState file = stale_block(0);
    file.block_started_at += 30.0;
    auto t = launch_held(file);
    const QByteArray acc1 = key(*t, "ACC1");
    ASSERT_TRUE(event(*t, "draft", acc1));
    const double drafted = now();
    run(*t, 30s);  // still held
    release(*t);
    ASSERT_GT(t->state().block_started_at, drafted) << "the draft lies before the block's start";
    expect_counts(t->state(), 1, 0, 0, 1);

    ASSERT_TRUE(event(*t, "final", acc1));
    expect_counts(t->state(), 0, 1, 0, 0);
    expect_counts(PaceState::load(path()), 0, 1, 0, 0);
    // Undone, it is a draft of this block again, and signed again it converts once more.
    t->remove_case();
    expect_counts(t->state(), 1, 0, 0, 1);
    ASSERT_TRUE(event(*t, "final", acc1));
    expect_counts(t->state(), 0, 1, 0, 0);
}

TEST_F(HeldStateFile, SettingsTheUserChangedMeanwhileAreKept) {
    PaceState file = stale_block(2);
    file.target = 12;
    file.block_started_at = now();
    file.x = 40;
    file.y = 50;
    auto t = launch_held(file);
    ASSERT_EQ(t->apply_settings(8, 15), std::nullopt);
    t->set_options({.sound = false});
    three_cases(*t);
    release(*t);
    EXPECT_EQ(t->state().target, 8);
    EXPECT_EQ(t->state().minutes, 15);
    EXPECT_FALSE(t->state().sound);
    EXPECT_TRUE(t->state().always_on_top) << "an option the user left alone stays the file's";
    EXPECT_EQ(t->state().x, 40);
    EXPECT_EQ(t->state().blocks_met, 4);
    EXPECT_EQ(t->state().blocks_total, 7);
    expect_counts(t->state(), 0, 0, 3, 0);  // the new block the user began holds the cases
    const PaceState saved = PaceState::load(path());
    EXPECT_EQ(saved.target, 8);
    EXPECT_EQ(saved.minutes, 15);
    EXPECT_FALSE(saved.sound);
}

TEST_F(PaceTrackerTest, WhileADamagedFileCannotBeKeptAsideNothingOverwritesIt) {
    test::LogCapture log;
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"target\": 12, \"completed\": 40");
    }
    PaceTracker t(desk_.os(), path(), {}, [](const QString&, const QString&) { return false; });
    EXPECT_EQ(t.state().target, 10);
    for (int i = 0; i < 6; ++i) {
        t.add_case();
        run(t, 5s);
    }
    EXPECT_EQ(t.state().completed, 6);
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "{\"target\": 12, \"completed\": 40");
    EXPECT_EQ(log.messages(QStringLiteral("orbell")).size(), 1);
}

}  // namespace
}  // namespace tessal::features
