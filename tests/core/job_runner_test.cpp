/*
 * Drives the job runner with real worker threads and a virtual clock. Long and short jobs share
 * the pipeline worker, dictation jobs have a lane and a worker of their own, and each bypass job
 * gets its own thread. A typical test parks a worker inside a job at a Gate, waits until it has
 * arrived, submits more jobs or moves the clock, and then opens the gate. What happened is read
 * from the recorded toasts, the captured log and counters the jobs raise. Waiting for the arrival
 * matters: before it, the first job might still be in the queue.
 */
#include "core/job_runner.h"

#include "platform/sim/desktop.h"
#include "support/eventually.h"
#include "support/gate.h"
#include "support/log_capture.h"
#include "support/qt_print.h"
#include "support/recording_notifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tessal::core::BusyMessage;
using tessal::core::JobKind;
using tessal::core::JobRunner;
using tessal::platform::sim::Desktop;
using tessal::test::eventually;
using tessal::test::Gate;
using tessal::test::LogCapture;
using tessal::test::RecordingNotifier;

namespace {

// Virtual time decides how long a job waited, so staleness costs no real time;
// the workers themselves are real threads.
class JobRunnerTest : public ::testing::Test {
protected:
    // Plain defaults. The tests depend on them: the 1.5 s wait limit and the four dictation places
    // appear in the expected log texts.
    JobRunner::Options options() const {
        JobRunner::Options o;
        return o;
    }

    // Waits until neither lane has a job running or queued. It does not ask about bypass jobs, so
    // tests that need the end of one wait for its effect instead.
    bool idle(JobRunner& runner) {
        return eventually([&] {
            return !runner.running() && runner.queued() == 0 && !runner.dictation_running() &&
                   runner.dictation_queued() == 0;
        });
    }

    LogCapture log_;
    Desktop desk_;
    // Shared with the runner, so a test can read the recorded toasts while the workers are still
    // adding to them.
    std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
};

}  // namespace

TEST_F(JobRunnerTest, SecondLongJobIsRefusedWithOneBusyToastUntilTheFirstEnds) {
    JobRunner runner(desk_.os(), notifier_, options());
    Gate gate;
    std::atomic<int> ran{0};
    // No kind is given, which makes this a long job; only long jobs set busy().
    ASSERT_TRUE(runner.submit(QStringLiteral("forward"), [&] { gate.pass(); ++ran; }));
    ASSERT_TRUE(gate.arrived(1));
    EXPECT_TRUE(runner.busy());
    EXPECT_EQ(runner.current_job().value_or(QString()), QStringLiteral("forward"));

    EXPECT_FALSE(runner.submit(QStringLiteral("reverse"), [&] { ++ran; }, JobKind::Long,
                               BusyMessage{QStringLiteral("Still working"), QStringLiteral("A transfer is running.")}));
    // Refused like the one before, but without a BusyMessage, so it brings no toast. That is why
    // exactly one message is expected below.
    EXPECT_FALSE(runner.submit(QStringLiteral("integrate"), [&] { ++ran; }));
    const auto messages = notifier_->messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("Still working"));
    EXPECT_EQ(messages[0].text, QStringLiteral("A transfer is running."));
    EXPECT_EQ(messages[0].level, QStringLiteral("warn"));
    EXPECT_TRUE(log_.contains(QStringLiteral("jobs: reverse: ignored, pipeline busy")));

    // Read before the clock moves. The job cannot end until the gate opens, so its release must be
    // stamped at least five seconds later.
    const auto before = desk_.os().clock().monotonic();
    desk_.advance(5s);
    gate.open();
    ASSERT_TRUE(eventually([&] { return !runner.busy(); }));
    EXPECT_GE(runner.last_release_monotonic(), before + 5s);
    EXPECT_TRUE(runner.submit(QStringLiteral("reverse"), [&] { ++ran; }));
    ASSERT_TRUE(idle(runner));
    // The two are the first forward and the last reverse.
    EXPECT_EQ(ran, 2) << "refused jobs never run later";
}

TEST_F(JobRunnerTest, StaleShortJobIsDroppedAndASecondWaitingOneRefused) {
    JobRunner runner(desk_.os(), notifier_, options());
    Gate gate;
    std::atomic<int> shorts{0};
    ASSERT_TRUE(runner.submit(QStringLiteral("forward"), [&] { gate.pass(); }));
    ASSERT_TRUE(gate.arrived(1));
    EXPECT_TRUE(runner.submit(QStringLiteral("detect"), [&] { ++shorts; }, JobKind::Short));
    // One short job may wait behind a long one. A second is turned away at once, not queued to be
    // dropped later.
    EXPECT_FALSE(runner.submit(QStringLiteral("probe"), [&] { ++shorts; }, JobKind::Short));
    EXPECT_TRUE(log_.contains(QStringLiteral("jobs: probe: dropped, a short job is already waiting")));
    // The running job is not counted, only the waiting one.
    EXPECT_EQ(runner.queued(), 1);

    desk_.advance(3s);  // the long job "ran" for three seconds
    gate.open();
    ASSERT_TRUE(idle(runner));
    // The wait is judged when the worker takes the job: 3.0 s is over the 1.5 s limit, so its body
    // does not run.
    EXPECT_EQ(shorts, 0);
    EXPECT_TRUE(eventually(
        [&] { return log_.contains(QStringLiteral("jobs: detect: dropped, waited 3.0s behind a long job (limit 1.5s)")); }));

    // The clock does not move between this submit and the run, so the wait is 0 and well within
    // the limit.
    EXPECT_TRUE(runner.submit(QStringLiteral("detect"), [&] { ++shorts; }, JobKind::Short));
    ASSERT_TRUE(idle(runner));
    EXPECT_EQ(shorts, 1) << "a fresh short job runs";
}

TEST_F(JobRunnerTest, DictationLaneHoldsFourAndDropsStalePresses) {
    JobRunner runner(desk_.os(), notifier_, options());
    Gate gate;
    std::vector<int> order;
    std::mutex order_mutex;
    // The index is captured by value because the returned job runs long after this call has ended.
    // The mutex is there because the jobs write the list on the worker thread.
    const auto record = [&](int i) {
        return [&, i] {
            std::lock_guard lock(order_mutex);
            order.push_back(i);
        };
    };
    // Keeps the dictation worker occupied, so the presses that follow stay in the queue. This job
    // is running and takes none of the four places.
    ASSERT_TRUE(runner.submit(QStringLiteral("dict.hold"), [&] { gate.pass(); }, JobKind::Dictation));
    ASSERT_TRUE(gate.arrived(1));
    // Whoever submitted a press is told when it is dropped unrun.
    std::atomic<int> told{0};
    const auto tell = [&] { ++told; };
    for (int i = 1; i <= 2; ++i) {
        EXPECT_TRUE(runner.submit(QStringLiteral("dict.old%1").arg(i), record(i), JobKind::Dictation, std::nullopt, tell));
    }
    // Splits the presses into two ages: when the gate opens, the first two have waited 2.0 s and
    // the next two 0 s.
    desk_.advance(2s);
    for (int i = 3; i <= 4; ++i) {
        EXPECT_TRUE(runner.submit(QStringLiteral("dict.new%1").arg(i), record(i), JobKind::Dictation, std::nullopt, tell));
    }
    // The first two presses are already past the limit here but still hold their places, because
    // age is checked only when a job is taken out. So the lane is full and the fifth is refused.
    EXPECT_FALSE(runner.submit(QStringLiteral("dict.fifth"), record(5), JobKind::Dictation));
    EXPECT_TRUE(log_.contains(QStringLiteral("jobs: dict.fifth: dropped, 4 dictation jobs already waiting")));
    EXPECT_FALSE(runner.busy()) << "dictation jobs never make the pipeline busy";
    EXPECT_TRUE(runner.submit(QStringLiteral("forward"), [] {})) << "a transfer key right after a macro";

    gate.open();
    ASSERT_TRUE(idle(runner));
    // The presses that were still fresh run in the order they were submitted.
    EXPECT_EQ(order, (std::vector<int>{3, 4}));
    EXPECT_EQ(told.load(), 2) << "the two stale presses, not the ones that ran";
    EXPECT_TRUE(eventually([&] {
        return log_.contains(QStringLiteral("jobs: dict.old1: dropped, waited 2.0s in the dictation lane (limit 1.5s)"));
    }));
}

TEST_F(JobRunnerTest, ShortAndDictationJobsDoNotCountAsBusy) {
    JobRunner runner(desk_.os(), notifier_, options());
    Gate gate;
    ASSERT_TRUE(runner.submit(QStringLiteral("probe"), [&] { gate.pass(); }, JobKind::Short));
    ASSERT_TRUE(runner.submit(QStringLiteral("dict.tab"), [&] { gate.pass(); }, JobKind::Dictation));
    // Both jobs are inside the gate at once, which takes two threads: a short job does not hold up
    // dictation.
    ASSERT_TRUE(gate.arrived(2));
    EXPECT_TRUE(runner.running());
    EXPECT_TRUE(runner.dictation_running());
    EXPECT_FALSE(runner.busy());
    gate.open();
}

// An idle runner costs nothing: both workers sleep until a job or the stop
// comes, and never wake on a timer to look.
TEST_F(JobRunnerTest, IdleWorkersSleepUntilAJobOrTheStopComes) {
    JobRunner runner(desk_.os(), notifier_, options());
    std::atomic<int> ran{0};
    // One job for each lane, so both workers have run something and gone back to sleep before the
    // count is read.
    ASSERT_TRUE(runner.submit(QStringLiteral("probe"), [&] { ++ran; }, JobKind::Short));
    ASSERT_TRUE(runner.submit(QStringLiteral("dict.f13"), [&] { ++ran; }, JobKind::Dictation));
    ASSERT_TRUE(idle(runner));
    const int wakes = runner.idle_wakes();
    // A real sleep, not a step of the virtual clock: a worker polling on a timer would wake in
    // real time and raise the count.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(runner.idle_wakes(), wakes);

    ASSERT_TRUE(runner.submit(QStringLiteral("forward"), [&] { ++ran; }));
    ASSERT_TRUE(runner.submit(QStringLiteral("dict.f14"), [&] { ++ran; }, JobKind::Dictation));
    ASSERT_TRUE(eventually([&] { return ran == 4; }));
    const auto begun = std::chrono::steady_clock::now();
    runner.stop();
    EXPECT_TRUE(runner.still_running().isEmpty());
    // Unwoken, a worker would sleep on for good: the bound only keeps that failure short.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s) << "the stop wakes both workers";
    // Two more jobs and the stop have woken the workers since, yet the number is the same: a wake
    // that brings work or the stop is not an idle one.
    EXPECT_EQ(runner.idle_wakes(), wakes);
}

TEST_F(JobRunnerTest, StopRunsWhatIsQueuedThenEnds) {
    JobRunner runner(desk_.os(), notifier_, options());
    Gate gate;
    std::atomic<int> ran{0};
    ASSERT_TRUE(runner.submit(QStringLiteral("forward"), [&] { gate.pass(); }));
    ASSERT_TRUE(gate.arrived(1));
    ASSERT_TRUE(runner.submit(QStringLiteral("detect"), [&] { ++ran; }, JobKind::Short));
    ASSERT_TRUE(runner.submit(QStringLiteral("dict.tab"), [&] { ++ran; }, JobKind::Dictation));
    // The stop needs its own thread because it blocks until the held job ends, and this thread has
    // to open the gate.
    std::thread stopper([&] { runner.stop(2000ms); });
    // Instant bypass probes are accepted until the stop flag is up.
    ASSERT_TRUE(eventually([&] { return !runner.submit(QStringLiteral("late"), [] {}, JobKind::Bypass); }));
    // Opened only once the stop flag is known to be up. The short job is therefore still queued
    // behind the long one at that point and shows that queued work is finished, not thrown away.
    // The clock has not moved, so it is not stale either.
    gate.open();
    stopper.join();
    EXPECT_EQ(ran, 2);
    EXPECT_FALSE(runner.is_running());
    EXPECT_TRUE(log_.contains(QStringLiteral("jobs: late: ignored, job runner stopped")));
}

TEST_F(JobRunnerTest, StopGivesUpOnAHungJobAtItsDeadline) {
    // Shared and captured by value below, because the worker is still inside the job after the
    // runner and this block are gone.
    auto gate = std::make_shared<Gate>();
    {
        JobRunner runner(desk_.os(), notifier_, options());
        // The job hangs far past any bound, so a stop that waits for it fails.
        ASSERT_TRUE(runner.submit(QStringLiteral("forward"), [gate] { gate->pass(60s); }));
        ASSERT_TRUE(gate->arrived(1));
        // Measured on the real clock, as the stop's deadline passes in real time while the virtual
        // clock stands still.
        const auto start = std::chrono::steady_clock::now();
        runner.stop(50ms);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Far above the 50 ms deadline to allow for a slow machine, and far below the 60 s the job
        // would hang.
        EXPECT_LT(took, 5s) << took.count() << " ms for a 50 ms deadline";
        EXPECT_TRUE(log_.contains(QStringLiteral("jobs: tessalhub-jobs did not stop within 50 ms")));
    }
    gate->open();  // the worker outlived its runner and now ends on its own
}

TEST_F(JobRunnerTest, StopKeepsOneDeadlineForEveryThreadItWaitsFor) {
    auto gate = std::make_shared<Gate>();
    {
        JobRunner runner(desk_.os(), notifier_, options());
        ASSERT_TRUE(runner.submit(QStringLiteral("forward"), [gate] { gate->pass(); }));
        ASSERT_TRUE(runner.submit(QStringLiteral("dict.tab"), [gate] { gate->pass(); }, JobKind::Dictation));
        ASSERT_TRUE(runner.submit(QStringLiteral("tvk.stop"), [gate] { gate->pass(); }, JobKind::Bypass));
        // One thread of each sort has to be inside its job before the stop, or there would be
        // fewer than three to wait for.
        ASSERT_TRUE(gate->arrived(3));
        // Waited for in turn, the three threads cost three deadlines at the
        // least, however fast the machine; one deadline leaves two spare for a
        // busy machine's delays (a quiet one takes about 50 ms beyond it).
        constexpr auto deadline = 500ms;
        const auto start = std::chrono::steady_clock::now();
        runner.stop(deadline);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // The gate stays shut during the stop, so no thread can end early and the full 500 ms must
        // pass.
        EXPECT_GE(took, deadline) << took.count() << " ms";
        EXPECT_LT(took, 3 * deadline) << "three hung threads, one deadline: " << took.count() << " ms";
    }
    gate->open();
}

// What the owner must keep alive after stop: every thread still inside a job.
TEST_F(JobRunnerTest, StillRunningNamesEveryThreadLeftInAJobUntilItEnds) {
    JobRunner runner(desk_.os(), notifier_, options());
    EXPECT_TRUE(runner.still_running().isEmpty()) << "nothing started yet";
    // Starts the workers without any job. Tests that skip this call still get their jobs run, so
    // submit starts them when needed.
    runner.start();
    auto gate = std::make_shared<Gate>();
    ASSERT_TRUE(runner.submit(QStringLiteral("forward"), [gate] { gate->pass(); }));
    ASSERT_TRUE(runner.submit(QStringLiteral("dict.tab"), [gate] { gate->pass(); }, JobKind::Dictation));
    ASSERT_TRUE(runner.submit(QStringLiteral("tvk.stop"), [gate] { gate->pass(); }, JobKind::Bypass));
    ASSERT_TRUE(gate->arrived(3));
    runner.stop(50ms);
    // The list has a fixed order: pipeline worker, dictation worker, then the bypass thread, whose
    // name carries the job's name.
    EXPECT_EQ(runner.still_running(), (QStringList{QStringLiteral("tessalhub-jobs"), QStringLiteral("tessalhub-jobs-dictation"),
                                                   QStringLiteral("tessalhub-job-tvk.stop")}));
    gate->open();
    // The list is also current after stop has given up, so the owner can ask again and learn when
    // the last thread has left its job.
    EXPECT_TRUE(eventually([&] { return runner.still_running().isEmpty(); }));
}

TEST_F(JobRunnerTest, CrashedJobIsLoggedAndToastedAndTheRunnerGoesOn) {
    JobRunner runner(desk_.os(), notifier_, options());
    ASSERT_TRUE(runner.submit(QStringLiteral("forward"), [] { throw std::runtime_error("editor vanished"); }));
    // The toast is the first sign that the crash was handled. The busy flag may fall a moment
    // later, so it gets its own wait below.
    ASSERT_TRUE(eventually([&] { return !notifier_->messages().empty(); }));
    const auto toast = notifier_->messages().at(0);
    EXPECT_EQ(toast.title, QStringLiteral("Tessal Hub error"));
    // The toast names only the step; the exception's type and text go to the log.
    EXPECT_EQ(toast.text, QStringLiteral("The forward step failed unexpectedly. See the log."));
    EXPECT_EQ(toast.level, QStringLiteral("error"));
    ASSERT_TRUE(eventually([&] { return !runner.busy(); }));
    EXPECT_TRUE(log_.text().contains(QStringLiteral("jobs: forward crashed:")));
    EXPECT_TRUE(log_.text().contains(QStringLiteral("std::runtime_error: editor vanished")));

    std::atomic<bool> ran{false};
    // Needs the pipeline worker again, so it proves that the thread survived the exception.
    EXPECT_TRUE(runner.submit(QStringLiteral("reverse"), [&] { ran = true; }));
    EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

TEST_F(JobRunnerTest, ThrowingNotifierIsLoggedNotPropagated) {
    // Only notify throws, since that is the call a crashed job leads to; the other calls do
    // nothing.
    struct Throwing final : tessal::core::Notifier {
        void flash(const QString&, int, QStringView, const QByteArray&) override {}
        void notify(const QString&, const QString&, QStringView) override { throw std::logic_error("no toast window"); }
        void tip(const QString&, int) override {}
        void set_busy(bool) override {}
    };
    JobRunner runner(desk_.os(), std::make_shared<Throwing>(), options());
    // Two failures in a row: the job throws, and reporting it throws again. The second must not
    // escape either, or it would end the worker.
    ASSERT_TRUE(runner.submit(QStringLiteral("forward"), [] { throw std::runtime_error("boom"); }));
    ASSERT_TRUE(eventually([&] { return log_.text().contains(QStringLiteral("notifier failed:")); }));
    std::atomic<bool> ran{false};
    // Submitted repeatedly because the log line can appear while the crashed job still counts as
    // busy, and a long job is refused until that is over.
    EXPECT_TRUE(eventually([&] { return runner.submit(QStringLiteral("reverse"), [&] { ran = true; }); }));
    EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

TEST_F(JobRunnerTest, RunBlockingRunsOnTheCallerAndRethrowsAFailure) {
    JobRunner runner(desk_.os(), notifier_, options());
    const auto caller = std::this_thread::get_id();
    // The 7 comes back only if the job ran on the calling thread. During the run the pipeline
    // counts as busy, just as for a submitted long job.
    EXPECT_EQ(runner.run_blocking(QStringLiteral("forward"), [&] {
        EXPECT_TRUE(runner.busy());
        return std::this_thread::get_id() == caller ? 7 : 0;
    }), 7);
    EXPECT_FALSE(runner.busy());

    // The caller gets the original exception, and the failure is logged and shown as a toast as
    // well.
    EXPECT_THROW(runner.run_blocking(QStringLiteral("reverse"), [] { throw std::runtime_error("clipboard gone"); }),
                 std::runtime_error);
    EXPECT_FALSE(runner.busy()) << "the flag is cleared after a failure";
    EXPECT_TRUE(log_.text().contains(QStringLiteral("jobs: reverse crashed:")));
    ASSERT_EQ(notifier_->messages().size(), 1u);
    EXPECT_EQ(notifier_->messages()[0].text, QStringLiteral("The reverse step failed unexpectedly. See the log."));

    Gate gate;
    ASSERT_TRUE(runner.submit(QStringLiteral("forward"), [&] { gate.pass(); }));
    ASSERT_TRUE(gate.arrived(1));
    // Refused while another long job runs. For a job that returns nothing the result then tests as
    // false; for one that returns a value it is empty, so it cannot be confused with a real
    // result.
    EXPECT_FALSE(runner.run_blocking(QStringLiteral("integrate"), [] {}));
    EXPECT_EQ(runner.run_blocking(QStringLiteral("integrate"), [] { return 1; }), std::nullopt);
    EXPECT_TRUE(log_.contains(QStringLiteral("jobs: integrate: ignored, pipeline busy")));
    gate.open();
}

TEST_F(JobRunnerTest, EachWorkerInitialisesComOnceAndBypassJobsNever) {
    JobRunner runner(desk_.os(), notifier_, options());
    std::atomic<int> done{0};
    // Plain variables, not atomics: each job writes its id before raising done, and the test reads
    // the ids only after it has seen done reach 7.
    std::thread::id pipeline_thread, dictation_thread, bypass_thread;
    for (int i = 0; i < 3; ++i) {
        // Repeated until accepted, because the forward of the previous round may still be running.
        // Dictation needs no such loop: its three jobs fit into the four places.
        ASSERT_TRUE(eventually([&] {
            return runner.submit(QStringLiteral("forward"), [&] { pipeline_thread = std::this_thread::get_id(); ++done; });
        }));
        ASSERT_TRUE(runner.submit(QStringLiteral("dict.tab"), [&] { dictation_thread = std::this_thread::get_id(); ++done; },
                                  JobKind::Dictation));
    }
    ASSERT_TRUE(runner.submit(QStringLiteral("tvk.stop"), [&] { bypass_thread = std::this_thread::get_id(); ++done; },
                              JobKind::Bypass));
    // Three rounds of two jobs plus the bypass job make 7.
    ASSERT_TRUE(eventually([&] { return done == 7; }));
    auto& com = desk_.counting_com();
    // One call for each worker, however many jobs it ran: the pipeline and dictation threads ran
    // three jobs each.
    EXPECT_EQ(com.calls(), 2);
    EXPECT_EQ(com.calls_on(pipeline_thread), 1);
    EXPECT_EQ(com.calls_on(dictation_thread), 1);
    EXPECT_EQ(com.calls_on(bypass_thread), 0);
    auto& names = desk_.thread_registry();
    EXPECT_EQ(names.name_of(pipeline_thread), u"tessalhub-jobs");
    EXPECT_EQ(names.name_of(dictation_thread), u"tessalhub-jobs-dictation");
    EXPECT_EQ(names.name_of(bypass_thread), u"tessalhub-job-tvk.stop");
}

TEST_F(JobRunnerTest, ConsoleRunnerLeavesComAloneAndAComFailureIsOnlyLogged) {
    {
        auto o = options();
        // With this off, no worker may touch COM, even though a job runs.
        o.com = false;
        JobRunner runner(desk_.os(), notifier_, o);
        runner.start();
        ASSERT_TRUE(runner.submit(QStringLiteral("forward"), [] {}));
        ASSERT_TRUE(idle(runner));
        EXPECT_EQ(desk_.counting_com().calls(), 0);
    }
    // Set only after the first runner is gone and before the second starts its workers, since a
    // worker initialises COM once, ahead of its jobs.
    desk_.counting_com().set_failure("the thread is already in a multithreaded apartment");
    JobRunner runner(desk_.os(), notifier_, options());
    std::atomic<bool> ran{false};
    ASSERT_TRUE(runner.submit(QStringLiteral("forward"), [&] { ran = true; }));
    ASSERT_TRUE(eventually([&] { return ran.load(); }));
    // No waiting is needed here: the worker tries COM before it takes a job, so the line is
    // already there once the job has run.
    EXPECT_TRUE(log_.contains(
        QStringLiteral("jobs: CoInitialize skipped: the thread is already in a multithreaded apartment")));
}

TEST_F(JobRunnerTest, BypassJobRunsWhileALongJobHoldsTheLane) {
    JobRunner runner(desk_.os(), notifier_, options());
    Gate gate;
    std::atomic<bool> toggled{false};
    ASSERT_TRUE(runner.submit(QStringLiteral("capture"), [&] { gate.pass(); }));
    ASSERT_TRUE(gate.arrived(1));
    ASSERT_TRUE(runner.submit(QStringLiteral("tvk.stop"), [&] { toggled = true; }, JobKind::Bypass));
    EXPECT_TRUE(eventually([&] { return toggled.load(); }));
    // The bypass job finished without ending or releasing the long one, which is still held at the
    // gate.
    EXPECT_TRUE(runner.busy());
    gate.open();
}

TEST_F(JobRunnerTest, DeadWorkerRefusesJobsInsteadOfQueueingThem) {
    // Must be set before the runner starts its workers. Unlike a reported failure, which is only
    // logged, an exception here escapes the worker loop and ends the thread.
    desk_.counting_com().set_throwing(true);  // fails outside any job
    JobRunner runner(desk_.os(), notifier_, options());
    std::atomic<int> ran{0};
    // Still accepted, because submit cannot know yet that the worker it has just started will die.
    EXPECT_TRUE(runner.submit(QStringLiteral("forward"), [&] { ++ran; }));
    // The refusals below depend on the runner having noticed that its workers are dead, so both
    // loops are waited for first.
    ASSERT_TRUE(eventually([&] { return !runner.is_running(); }));
    ASSERT_TRUE(eventually([&] { return log_.text().contains(QStringLiteral("dictation worker loop crashed:")); }));
    EXPECT_TRUE(log_.text().contains(QStringLiteral("jobs: worker loop crashed:")));
    EXPECT_TRUE(eventually([&] { return log_.contains(QStringLiteral("jobs: forward: dropped, its worker thread is not running")); }))
        << "accepted, then lost: said by name";
    EXPECT_FALSE(runner.busy()) << "the lost long job does not leave the pipeline busy";

    // Refused because the worker is gone, not because the pipeline is busy; the log texts below
    // tell the two reasons apart.
    EXPECT_FALSE(runner.submit(QStringLiteral("reverse"), [&] { ++ran; }));
    EXPECT_FALSE(runner.submit(QStringLiteral("dict.tab"), [&] { ++ran; }, JobKind::Dictation));
    EXPECT_TRUE(log_.contains(QStringLiteral("jobs: reverse: worker thread is not running")));
    EXPECT_TRUE(log_.contains(QStringLiteral("jobs: dict.tab: dictation worker thread is not running")));
    const auto messages = notifier_->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].title, QStringLiteral("Tessal Hub error"));
    EXPECT_EQ(messages[0].level, QStringLiteral("error"));
    // Neither the accepted job nor the refused ones ran.
    EXPECT_EQ(ran, 0);
}

TEST(JobKind, WordsMapBothWaysAndAnUnknownWordIsAProgrammingError) {
    // Each kind is turned into its word and back. A new kind has to be added to this list by hand
    // to be covered.
    for (JobKind kind : {JobKind::Long, JobKind::Short, JobKind::Bypass, JobKind::Dictation}) {
        EXPECT_EQ(tessal::core::job_kind_from_word(tessal::core::job_kind_word(kind)), kind);
    }
    try {
        tessal::core::job_kind_from_word(u"huge");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        // The text quotes the word that was not recognised, so a mistyped kind can be found from
        // the message alone.
        EXPECT_STREQ(e.what(), "unknown job kind 'huge'");
    }
}
