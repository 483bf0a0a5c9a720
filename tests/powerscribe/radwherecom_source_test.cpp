/*
 * Drives a source that follows the daily RadWhereCOM logs, using small files in a temporary
 * folder. seed() replays the newest day's file, and poll() then returns what was added since,
 * going on to a newer day's file when one appears. The source remembers the study between lines,
 * so a line that names no accessions is given those of the last open. Events are compared as text
 * with local times, which is why the time zone is fixed before each test.
 */
#include "powerscribe/radwherecom_source.h"

#include "platform/sim/clocks.h"
#include "support/powerscribe_harness.h"

#include <gtest/gtest.h>

namespace tessal::ps {
namespace {

using testing::LogFolder;
using Texts = std::vector<std::string>;

class RadWhereComSourceTest : public ::testing::Test {
protected:
    // The workstation's clock reads after the logs it wrote (a log named more
    // than a day ahead of it is not followed).
    void SetUp() override {
        testing::use_new_york_time();
        clock_.set_wall(std::chrono::system_clock::now());
    }
    Texts texts(const std::vector<PSEvent>& events) const {
        return testing::event_texts(events, testing::wall_seconds(clock_));
    }

    platform::sim::VirtualClock clock_;
    LogFolder folder_;
};

TEST_F(RadWhereComSourceTest, GrammarScriptForPowerScribeOne) {
    RadWhereComSource source(folder_.path(), Product::psone, clock_);
    testing::run_script("radwherecom_grammar.script", source, folder_, "RadWhereCOM_20261001.log", clock_);
}

TEST_F(RadWhereComSourceTest, GrammarScriptForPowerScribe360) {
    // Runs the same script over the same file name as the test above; the product is all that
    // differs.
    RadWhereComSource source(folder_.path(), Product::ps360, clock_);
    testing::run_script("radwherecom_grammar.script", source, folder_, "RadWhereCOM_20261001.log", clock_);
}

TEST_F(RadWhereComSourceTest, SeedReturnsTheTailsEventsWithHeldClosesReleased) {
    // The older day's login must not appear in the result, as the seed takes up the newest file
    // alone.
    folder_.write("RadWhereCOM_20260930.log", "09:00:00  PID:1 -->UserLoggedIn Event: Username:old\r\n");
    folder_.write("RadWhereCOM_20261001.log",
                  "08:00:00  PID:1 -->UserLoggedIn Event: Username:drjones\r\n"
                  "08:01:00  PID:1 -->ReportOpened Event: Accessions:ACC1\r\n"
                  "08:02:00  PID:1 -->DictationStopped Event\r\n"
                  "08:03:00  PID:1 -->RW_ReportClosed Event: Status:Pending\r\n");
    RadWhereComSource source(folder_.path(), Product::ps360, clock_);
    // The microphone and close lines name no study and get ACC1 from the open before them. The
    // close is the last line of the file, and the seed hands it out at once instead of holding it
    // for a line that might follow.
    EXPECT_EQ(texts(source.seed()), (Texts{"login drjones [] @2026-10-01 08:00:00.000",
                                            "opened [ACC1] @2026-10-01 08:01:00.000",
                                            "mic_off [ACC1] @2026-10-01 08:02:00.000",
                                            "closed pending [ACC1] @2026-10-01 08:03:00.000"}));
    // The released close must not come a second time from the first poll.
    EXPECT_TRUE(source.poll().empty());
    // The study stays current after the close.
    folder_.append("RadWhereCOM_20261001.log", "08:04:00  PID:1 -->DictationStarted Event\r\n");
    EXPECT_EQ(texts(source.poll()), Texts{"mic_on [ACC1] @2026-10-01 08:04:00.000"});
}

TEST_F(RadWhereComSourceTest, UnknownStatusesAreLoggedOnceEachCappedAndEscaped) {
    testing::LogCapture log;
    folder_.write("RadWhereCOM_20261001.log", "");
    RadWhereComSource source(folder_.path(), Product::psone, clock_);
    source.seed();
    // Longer than the 64 characters a logged word may have. It is also logged in lower case, hence
    // the 'q' expected below.
    const std::string longest(100, 'Q');
    for (int i = 0; i < 3; ++i) {
        folder_.append("RadWhereCOM_20261001.log",
                       "10:00:00  PID:1 -->RW_ReportClosed Event: Accessions:A1 Status:Approved\r\n"
                       "10:00:01  PID:1 -->RW_ReportClosed Event: Accessions:A1 Status:" + longest + "\r\n");
        // Each round still yields both closes; only the log line about the status is limited to
        // the first time.
        EXPECT_EQ(texts(source.poll()), (Texts{"closed unknown [A1] @2026-10-01 10:00:00.000",
                                                "closed unknown [A1] @2026-10-01 10:00:01.000"}));
    }
    EXPECT_EQ(log.count_containing("ps-watcher: radwherecom: unknown status approved"), 1u);
    EXPECT_EQ(log.count_containing("ps-watcher: radwherecom: unknown status " + std::string(64, 'q') + "..."), 1u);
    EXPECT_EQ(log.count_containing("ps-watcher: radwherecom: tailing RadWhereCOM_"), 1u);
    // Six closes with an unknown status leave three lines in all: one for each of the two words
    // and one for the file being followed.
    EXPECT_EQ(log.lines().size(), 3u);
}

TEST_F(RadWhereComSourceTest, FollowsTheNewestDayAcrossMidnight) {
    folder_.write("RadWhereCOM_20261001.log", "");
    RadWhereComSource source(folder_.path(), Product::ps360, clock_);
    source.seed();
    folder_.append("RadWhereCOM_20261001.log", "23:59:59  PID:1 -->DictationStarted Event\r\n");
    folder_.write("RadWhereCOM_20261002.log", "00:00:01  PID:1 -->DictationStopped Event\r\n");
    // One poll finishes the old file before it starts the new one, so the events stay in order.
    // The lines carry only a time of day, and the date in each stamp is that of the file's name.
    EXPECT_EQ(texts(source.poll()), (Texts{"mic_on [] @2026-10-01 23:59:59.000",
                                            "mic_off [] @2026-10-02 00:00:01.000"}));
}

}  // namespace
}  // namespace tessal::ps
