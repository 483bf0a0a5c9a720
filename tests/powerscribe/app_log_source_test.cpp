/*
 * Feeds app log files from a temporary folder to the log source and compares the resulting events,
 * written as strings, with expected ones. Each test first writes a log, then calls `seed()` for
 * the state the file already describes, and afterwards `poll()` for what was added since. The
 * script tests hand the same source, folder and clock to a shared runner. The clock is virtual and
 * the time zone fixed, so the expected times do not depend on the machine's zone.
 */
#include "powerscribe/app_log_source.h"

#include "platform/sim/clocks.h"
#include "support/powerscribe_harness.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tessal::ps {
namespace {

using testing::LogFolder;
using Texts = std::vector<std::string>;

const QString APP_FILE = QStringLiteral("PS360APP030926080000WS01.log");

class AppLogSourceTest : public ::testing::Test {
protected:
    // The workstation's clock reads after the logs it wrote (a log named more
    // than a day ahead of it is not followed).
    void SetUp() override {
        // The log lines carry no zone, so the zone is set before any source reads them.
        testing::use_new_york_time();
        clock_.set_wall(std::chrono::system_clock::now());
    }

    Texts texts(const std::vector<PSEvent>& events) const {
        return testing::event_texts(events, testing::wall_seconds(clock_));
    }

    platform::sim::VirtualClock clock_;
    LogFolder folder_;
};

TEST_F(AppLogSourceTest, GrammarScript) {
    AppLogSource source(folder_.path(), clock_);
    testing::run_script("applog_grammar.script", source, folder_, APP_FILE, clock_);
}

TEST_F(AppLogSourceTest, FileChangesScript) {
    AppLogSource source(folder_.path(), clock_);
    testing::run_script("applog_files.script", source, folder_, APP_FILE, clock_);
}

TEST_F(AppLogSourceTest, SeedGivesThePresentStateWithoutPastActivity) {
    folder_.write(APP_FILE, testing::read_fixture("app_session.log"));
    AppLogSource source(folder_.path(), clock_);
    EXPECT_EQ(texts(source.seed()), (Texts{
                                        "login drsmith [] @2026-03-09 08:00:00.000",
                                        "open_requested [ACC100] @2026-03-09 08:05:00.000",
                                        "opened [ACC100] @2026-03-09 08:05:00.200",
                                        "closed draft [ACC100] @2026-03-09 08:06:00.400",
                                        "draft draft [ACC100] @2026-03-09 08:06:00.400",
                                        "open_requested [ACC101] @2026-03-09 08:07:00.000",
                                        "opened [ACC101] @2026-03-09 08:07:00.100",
                                        // the close still waiting for its call at the end
                                        "closed unknown [ACC101] @2026-03-09 08:08:00.000",
                                    }));
    // The seed has consumed the file to its end, so with nothing appended there is nothing to
    // report.
    EXPECT_TRUE(source.poll().empty());
}

// One log without a login line, what the process check answers, and the events the seed should
// then give.
struct LoginGuess {
    const char* fixture;
    int running;  // 1 runs, 0 does not, -1 the test fails
    Texts seed;
};

class AppLogSeedLogin : public AppLogSourceTest, public ::testing::WithParamInterface<LoginGuess> {};

// A running program together with report-server traffic counts as a sign-in with an empty user
// name. A check that throws is treated like one that answers yes: -1 and 1 expect the same login,
// and only 0 suppresses it.
TEST_P(AppLogSeedLogin, ReportServerWorkWithoutALoginLineMeansSignedIn) {
    const LoginGuess& c = GetParam();
    folder_.write(APP_FILE, testing::read_fixture(c.fixture));
    AppLogSource::Options options;
    options.ps360_running = [running = c.running] {
        if (running < 0) {
            throw std::runtime_error("process list unavailable");
        }
        return running == 1;
    };
    AppLogSource source(folder_.path(), clock_, options);
    EXPECT_EQ(texts(source.seed()), c.seed);
    // The guessed sign-in is a real one: its sign-out is announced.
    folder_.append(APP_FILE, "2026-03-09 11:00:00,000 7 INFO IRadWhere IRadWhere+Logout()\r\n");
    // Where no sign-in was guessed, the same appended logout line must produce no event, since
    // nobody was signed in.
    const Texts logout = c.seed.empty() ? Texts{} : Texts{"logout [] @2026-03-09 11:00:00.000"};
    EXPECT_EQ(texts(source.poll()), logout);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppLogSeedLogin,
    ::testing::Values(LoginGuess{"app_no_login.log", 1, {"login '' [] @2026-03-09 10:00:01.000"}},
                      LoginGuess{"app_no_login.log", -1, {"login '' [] @2026-03-09 10:00:01.000"}},
                      LoginGuess{"app_no_login.log", 0, {}},
                      // Only sign-in traffic so far: nobody is signed in yet.
                      LoginGuess{"app_before_login.log", 1, {}}));

TEST_F(AppLogSourceTest, AnnouncesEachFileItFollowsOnceAndNoLineContent) {
    // Created before the source, so it also catches whatever is logged while seeding.
    testing::LogCapture log;
    folder_.write(APP_FILE, testing::read_fixture("app_session.log"));
    AppLogSource source(folder_.path(), clock_);
    source.seed();
    // Another look at the same file must not announce it again.
    source.poll();
    // A second log appears in the folder, and the next poll moves on to it and reads it from its
    // first line.
    folder_.write("PS360APP030926120000WS01.log",
                  "2026-03-09 12:00:00,000 7 INFO IRadWhere IRadWhere+UserLoggedIn(CANARYUSER)\r\n");
    EXPECT_EQ(texts(source.poll()), Texts{"login CANARYUSER [] @2026-03-09 12:00:00.000"});
    source.poll();
    EXPECT_EQ(log.count_containing("ps-watcher: app log: tailing PS360APP"), 2u);
    // Two files give two announcements, and a total of two means nothing else was logged. The
    // checks below make sure neither the user name nor an accession number reached the log.
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.count_containing("CANARY"), 0u);
    EXPECT_EQ(log.count_containing("ACC10"), 0u);
}

}  // namespace
}  // namespace tessal::ps
