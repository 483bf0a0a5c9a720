/*
 * Tests how events from several sources are folded into one PowerScribe state, and when an event
 * is news, a repeat or a silent correction. The same save or open often arrives twice, from
 * different logs, so the fold compares study, status, source and the time since the last one that
 * counted. Each test feeds events through live() or seeded() in a fixed order and then looks at
 * the returned outcome and the state. The state carries over from event to event within a test, so
 * neither the order nor the times can be changed freely.
 */
#include "powerscribe/state_fold.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessal::ps {
namespace {

using Outcome = StateFold::Outcome;

// A missing status (nullopt) means the source gave none, which is not the same as an empty one.
// The ts given here is the event's own time stamp; the time at which it arrives is passed to
// live() separately.
PSEvent event(EventKind kind, QStringList accessions = {}, std::optional<QString> status = std::nullopt,
              QString source = QStringLiteral("ps360app"), double ts = 1000.0) {
    PSEvent e;
    e.kind = kind;
    e.accessions = std::move(accessions);
    e.status = std::move(status);
    e.ts = ts;
    e.source = std::move(source);
    e.product = Product::ps360;
    return e;
}

const QString APP = QStringLiteral("ps360app");
const QString XML = QStringLiteral("ps360xml");
const QString RWC = QStringLiteral("radwherecom");
const QStringList ACC{QStringLiteral("A1"), QStringLiteral("A2")};
// The same study as ACC: the order of the accessions makes no difference to the fold.
const QStringList ACC_REVERSED{QStringLiteral("A2"), QStringLiteral("A1")};
const QStringList OTHER{QStringLiteral("B1")};

// Feeds live events at monotonic times and keeps the outcomes.
class Folding : public ::testing::Test {
protected:
    // `at` is the monotonic time that the repeat window is measured with. It is independent of
    // e.ts, which ends up in the state.
    Outcome live(const PSEvent& e, double at) { return fold_.fold(e, true, at); }
    // A seeded event comes from replayed history, so it is folded as not live and its arrival time
    // is of no interest.
    Outcome seeded(const PSEvent& e) { return fold_.fold(e, false, 0.0); }
    const PSState& state() const { return fold_.state(); }
    // Which sources are active decides whose draft or final event counts when both report the same
    // save.
    void both_sources_active() { fold_.state().sources = {APP, XML}; }

    StateFold fold_;
};

TEST_F(Folding, ASaveSeenByTheAppLogAndTheStatusFileCountsOnce) {
    both_sources_active();
    ASSERT_EQ(live(event(EventKind::opened, ACC, {}, APP), 0.0), Outcome::changed);
    EXPECT_EQ(live(event(EventKind::closed, ACC, QStringLiteral("draft"), APP), 10.0), Outcome::changed);
    EXPECT_EQ(live(event(EventKind::draft, ACC, QStringLiteral("draft"), APP), 10.0), Outcome::changed);
    // One second after the app log's close, with the accessions the other way round, this is still
    // the same close.
    EXPECT_EQ(live(event(EventKind::closed, ACC_REVERSED, QStringLiteral("draft"), XML), 11.0), Outcome::nothing);
    EXPECT_EQ(live(event(EventKind::draft, ACC_REVERSED, QStringLiteral("draft"), XML), 11.0), Outcome::nothing);
    EXPECT_FALSE(state().report_open);
    // The close is kept as the app log told it, with its order of accessions, and not as the
    // status file repeated it.
    EXPECT_EQ(state().last_close, (LastClose{ACC, QStringLiteral("draft"), 1000.0}));
}

TEST_F(Folding, TheStatusFilesClassEventCountsWhenTheAppLogIsNotActive) {
    fold_.state().sources = {XML};
    live(event(EventKind::closed, ACC, QStringLiteral("final"), XML), 0.0);
    // The close and the final arrive at the same moment from the same source, and both count, as
    // they are different kinds of event.
    EXPECT_EQ(live(event(EventKind::final, ACC, QStringLiteral("final"), XML), 0.0), Outcome::changed);
    // ... and a second one for the same study within the window is a repeat.
    EXPECT_EQ(live(event(EventKind::final, {}, QStringLiteral("final"), XML), 1.0), Outcome::nothing);
    // 4.5 seconds after the final that counted, the window is over.
    EXPECT_EQ(live(event(EventKind::final, ACC, QStringLiteral("final"), XML), 4.5), Outcome::changed);
}

TEST_F(Folding, AnAddendumKeepsItsStatusAgainstTheStatusFilesFinal) {
    both_sources_active();
    live(event(EventKind::closed, ACC, QStringLiteral("addendum"), APP), 0.0);
    // The status file's word for an addendum is final. Folding it in as a correction would lose
    // what the app log knew.
    EXPECT_EQ(live(event(EventKind::closed, ACC, QStringLiteral("final"), XML), 2.0), Outcome::nothing);
    EXPECT_EQ(state().last_close->status, QStringLiteral("addendum"));
}

TEST_F(Folding, TheAppLogsLateStatusCorrectsTheCloseSilently) {
    live(event(EventKind::closed, ACC, QStringLiteral("final"), XML, 500.0), 0.0);
    // Two and a half seconds after the status file's close, the app log brings another status and
    // no accessions. The state is corrected, but the outcome tells the caller not to announce it.
    EXPECT_EQ(live(event(EventKind::closed, {}, QStringLiteral("draft"), APP, 501.0), 2.5), Outcome::silent);
    // Only the status is replaced; the study and the time stamp 500 stay those of the first close.
    EXPECT_EQ(state().last_close, (LastClose{ACC, QStringLiteral("draft"), 500.0}));
    EXPECT_EQ(state().accessions, ACC);
}

TEST_F(Folding, ClosesOfOneSourceMergeOnlyWithTheSameOrAnUnknownStatus) {
    live(event(EventKind::closed, ACC, QStringLiteral("pending"), RWC), 0.0);
    // One second apart and from the same source, but pending and final are two statuses, so these
    // are two closes.
    EXPECT_EQ(live(event(EventKind::closed, ACC, QStringLiteral("final"), RWC), 1.0), Outcome::changed);
    // A close without a status can say nothing new about the final half a second earlier, so it
    // merges with it.
    EXPECT_EQ(live(event(EventKind::closed, ACC, std::nullopt, RWC), 1.5), Outcome::nothing);
    // After the window the same close is news again.
    EXPECT_EQ(live(event(EventKind::closed, ACC, QStringLiteral("final"), RWC), 5.0), Outcome::changed);
}

// A study closed, opened again and closed within the window: the second
// close is that open's, not an echo of the first, while the other source's
// late word of the first close is still an echo.
TEST_F(Folding, ACloseAfterTheSameStudyReopenedIsANewClose) {
    both_sources_active();
    live(event(EventKind::opened, ACC, {}, APP), 0.0);
    ASSERT_EQ(live(event(EventKind::closed, ACC, QStringLiteral("draft"), APP), 10.0), Outcome::changed);
    ASSERT_EQ(live(event(EventKind::opened, ACC, {}, APP), 11.0), Outcome::changed);
    // 1.2 seconds after the first close but 0.2 after the study was opened again. Taking it as
    // news would close a report that is open.
    EXPECT_EQ(live(event(EventKind::closed, ACC, QStringLiteral("draft"), XML), 11.2), Outcome::nothing);
    EXPECT_TRUE(state().report_open);
    // Same source, study and status as the close at 10.0 and only 1.6 seconds later; the open at
    // 11.0 is what makes it news.
    EXPECT_EQ(live(event(EventKind::closed, ACC, QStringLiteral("draft"), APP), 11.6), Outcome::changed);
    EXPECT_FALSE(state().report_open);
}

TEST_F(Folding, TwoSourcesOpeningOneStudyCountOnceUntilTheWindowPasses) {
    EXPECT_EQ(live(event(EventKind::opened, ACC, {}, RWC), 0.0), Outcome::changed);
    EXPECT_EQ(live(event(EventKind::opened, ACC_REVERSED, {}, XML), 2.0), Outcome::nothing);
    // An open that names no study is taken as a repeat of the one just seen.
    EXPECT_EQ(live(event(EventKind::opened, {}, {}, APP), 2.9), Outcome::nothing);
    // The window runs from the open that counted, at 0.0, and repeats do not extend it: 4.0 is
    // only 1.1 seconds after the last repeat.
    EXPECT_EQ(live(event(EventKind::opened, ACC, {}, XML), 4.0), Outcome::changed);
    // Another study is never a repeat.
    EXPECT_EQ(live(event(EventKind::opened, OTHER, {}, RWC), 4.5), Outcome::changed);
    EXPECT_EQ(state().accessions, OTHER);
}

TEST_F(Folding, AWorklistOpenClearsTheOldStudyOnlyWhenNoReportIsOpen) {
    live(event(EventKind::opened, ACC, {}, APP), 0.0);
    live(event(EventKind::closed, ACC, QStringLiteral("draft"), APP), 1.0);
    ASSERT_EQ(state().accessions, ACC);
    // No report is open and the event names no study, so the study left from the close would be
    // wrong for the new report and is dropped.
    live(event(EventKind::opened, {}, {}, APP), 10.0);
    EXPECT_TRUE(state().accessions.isEmpty());
    EXPECT_TRUE(state().report_open);

    live(event(EventKind::opened, ACC, {}, RWC), 20.0);
    live(event(EventKind::opened, {}, {}, APP), 30.0);
    // Here a report is open. The empty open at 30.0 is well past the window, so it is no repeat,
    // and it still leaves the known study alone.
    EXPECT_EQ(state().accessions, ACC);
}

TEST_F(Folding, OpensTrackAuthorityExamNameAndStops) {
    live(event(EventKind::opened, ACC, {}, XML), 0.0);
    EXPECT_FALSE(state().authoritative);
    // Five seconds on, so this open is outside the window and is folded in full. It is the source
    // that makes the study authoritative.
    live(event(EventKind::opened, ACC, {}, RWC), 5.0);
    EXPECT_TRUE(state().authoritative);

    // Set by hand, because the fold itself does not take the name from an exam_name event.
    fold_.state().exam_name = QStringLiteral("CT HEAD");
    live(event(EventKind::opened, ACC_REVERSED, {}, RWC), 10.0);  // the same study again
    EXPECT_EQ(state().exam_name, QStringLiteral("CT HEAD"));
    live(event(EventKind::mic_off, {}, {}, RWC, 1010.0), 11.0);
    EXPECT_EQ(state().dict_stops, 1);

    live(event(EventKind::opened, OTHER, {}, RWC), 12.0);
    // A different study takes away the old one's exam name and shows its own count of stops, which
    // is 0 so far.
    EXPECT_EQ(state().exam_name, QString());
    EXPECT_EQ(state().dict_stops, 0);
    live(event(EventKind::opened, ACC, {}, RWC), 13.0);
    EXPECT_EQ(state().dict_stops, 1);  // the study's stops are remembered
}

TEST_F(Folding, ClosingKeepsTheStudyAndRecordsTheClose) {
    live(event(EventKind::opened, ACC, {}, RWC), 0.0);
    fold_.state().exam_name = QStringLiteral("CT HEAD");
    live(event(EventKind::mic_on, {}, {}, RWC, 1001.0), 1.0);
    live(event(EventKind::closed, {}, std::nullopt, RWC, 1002.0), 2.0);
    EXPECT_FALSE(state().report_open);
    EXPECT_EQ(state().accessions, ACC);
    // The close names neither study nor status, so the current study is recorded and the status
    // becomes "unknown".
    EXPECT_EQ(state().last_close, (LastClose{ACC, QStringLiteral("unknown"), 1002.0}));
    EXPECT_EQ(state().exam_name, QString());
    EXPECT_EQ(state().mic, Mic::on);  // the microphone is left as it was
}

TEST_F(Folding, ProductNoneAndLogoutResetTheSession) {
    seeded(event(EventKind::product, {}, QStringLiteral("ps360"), QStringLiteral("process")));
    live(event(EventKind::login, {}, QStringLiteral("jdoe"), APP), 0.0);
    live(event(EventKind::login, {}, QString(), APP), 0.5);
    // The second login carries an empty name and must not wipe out the one already known.
    EXPECT_EQ(state().user, QStringLiteral("jdoe"));
    live(event(EventKind::opened, ACC, {}, APP), 1.0);
    // The product was seeded as ps360, so hearing it again changes nothing.
    EXPECT_EQ(live(event(EventKind::product, {}, QStringLiteral("ps360"), QStringLiteral("process")), 1.5),
              Outcome::nothing);
    EXPECT_EQ(live(event(EventKind::product, {}, QStringLiteral("none"), QStringLiteral("process")), 2.0),
              Outcome::changed);
    EXPECT_FALSE(state().report_open);
    EXPECT_FALSE(state().logged_in);
    EXPECT_FALSE(state().authoritative);
    EXPECT_EQ(state().product, Product::none);

    live(event(EventKind::login, {}, QStringLiteral("jdoe"), RWC), 3.0);
    live(event(EventKind::opened, ACC, {}, RWC), 4.0);
    live(event(EventKind::mic_on, {}, {}, RWC, 1004.0), 4.5);
    live(event(EventKind::logout, {}, {}, RWC), 5.0);
    EXPECT_FALSE(state().logged_in);
    EXPECT_FALSE(state().report_open);
    // A logout sets the microphone back to unknown, whereas a close leaves it as it was.
    EXPECT_EQ(state().mic, Mic::unknown);
}

TEST_F(Folding, SeededStopsRebuildTheCountButSeededDictationDoesNot) {
    seeded(event(EventKind::opened, ACC, {}, RWC));
    seeded(event(EventKind::mic_off, {}, {}, RWC, 1001.0));
    seeded(event(EventKind::dictating, {}, {}, APP, 1003.0));
    // One stop, from mic_off. The seeded dictation moves the time stamp to 1003 but adds nothing
    // to the count.
    EXPECT_EQ(state().dict_stops, 1);
    EXPECT_DOUBLE_EQ(state().last_dictation_ts, 1003.0);
    live(event(EventKind::dictating, {}, {}, APP, 1002.0), 1.0);
    // The live dictation does count, even though its stamp of 1002 is older than the one already
    // held.
    EXPECT_EQ(state().dict_stops, 2);
    EXPECT_DOUBLE_EQ(state().last_dictation_ts, 1003.0);  // never moves back
}

TEST_F(Folding, TheStopTableStartsOverPastItsLimit) {
    double at = 0.0;
    for (int i = 0; i <= static_cast<int>(StateFold::MAX_STOP_KEYS); ++i) {  // 513 studies
        // Each pass opens a study of its own, so no open is a repeat, and one stop is then stored
        // for it.
        live(event(EventKind::opened, {QStringLiteral("S%1").arg(i)}, {}, RWC), at += 1.0);
        live(event(EventKind::mic_off, {}, {}, RWC), at += 0.1);
    }
    live(event(EventKind::opened, {QStringLiteral("S0")}, {}, RWC), at += 1.0);
    // The table now holds one study more than its limit and has not been emptied yet, so the stop
    // of S0 is still there.
    EXPECT_EQ(state().dict_stops, 1);
    live(event(EventKind::mic_off, {}, {}, RWC), at += 0.1);
    EXPECT_EQ(state().dict_stops, 1);  // emptied first, so this study restarts
    live(event(EventKind::opened, {QStringLiteral("S5")}, {}, RWC), at += 1.0);
    // S5 had one stop before the table was emptied and has none now.
    EXPECT_EQ(state().dict_stops, 0);
}

TEST_F(Folding, EventsThatChangeNothing) {
    EXPECT_EQ(live(event(EventKind::open_refused, {}, {}, RWC), 0.0), Outcome::changed);  // still announced
    // The name is not stored by the fold, and the caller has nothing to announce.
    EXPECT_EQ(live(event(EventKind::exam_name, ACC, QStringLiteral("CT HEAD"), QStringLiteral("uia")), 0.0),
              Outcome::nothing);
    EXPECT_EQ(live(event(EventKind::closed, ACC, QStringLiteral("draft"), APP), 0.0), Outcome::changed);
    // A repeat close with nothing to correct.
    EXPECT_EQ(live(event(EventKind::closed, ACC, QStringLiteral("draft"), XML), 0.5), Outcome::nothing);
}

}  // namespace
}  // namespace tessal::ps
