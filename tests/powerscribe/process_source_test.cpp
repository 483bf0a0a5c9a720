/*
 * Tests how a source that reads the list of running processes turns it into product events.
 * detect() names the product at once, seed() gives the first event, and poll() then reports
 * changes no more often than every two seconds. The process table is passed in as a callable, so
 * the fixture can change the running names, or make the read throw, between two polls. Time comes
 * from a virtual clock, which a test must advance before a poll looks again. The desktop tests run
 * the same source over the simulated process table, once directly and once through the snapshot
 * that core::Windows shares.
 */
#include "powerscribe/process_source.h"
#include "powerscribe/window.h"

#include "core/input.h"
#include "core/windows.h"
#include "platform/sim/clocks.h"
#include "platform/sim/desktop.h"
#include "platform/sim/processes.h"
#include "support/powerscribe_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace tessal::ps {
namespace {

using namespace std::chrono_literals;
using testing::LogFolder;
using Texts = std::vector<std::string>;

struct DetectCase {
    std::set<QString> running;
    Product product;
};

class ProcessDetect : public ::testing::TestWithParam<DetectCase> {};

ProcessTable table_of(const std::set<QString>& names) {
    // The set is copied into the lambda because the source calls it after table_of has returned,
    // when a temporary argument would be gone.
    return [names] {
        std::vector<RunningProcess> out;
        for (const QString& name : names) {
            out.push_back({name, 0, std::nullopt});
        }
        return out;
    };
}

TEST_P(ProcessDetect, NamesTheRunningProduct) {
    platform::sim::VirtualClock clock;
    ProcessSource source(table_of(GetParam().running), std::nullopt, clock);
    EXPECT_EQ(source.detect(), GetParam().product);
}

// A name has to match whole, but in either case: "nuance.powerscribe360.exe.bak" and "psone.exe"
// both count as nothing. When both products run, PowerScribe One wins.
INSTANTIATE_TEST_SUITE_P(
    ProcessLists, ProcessDetect,
    ::testing::Values(DetectCase{{}, Product::none}, DetectCase{{"explorer.exe", "chrome.exe"}, Product::none},
                      DetectCase{{"nuance.powerscribe360.exe"}, Product::ps360},
                      DetectCase{{"Nuance.PowerScribe360.EXE"}, Product::ps360},
                      DetectCase{{"nuance.psone.exe"}, Product::psone},
                      DetectCase{{"nuance.powerscribe360.exe", "nuance.psone.exe"}, Product::psone},
                      DetectCase{{"nuance.powerscribe360.exe.bak", "psone.exe"}, Product::none}));

class ProcessSourceTest : public ::testing::Test {
protected:
    void SetUp() override { testing::use_new_york_time(); }
    Texts texts(const std::vector<PSEvent>& events) const {
        // The clock's present wall time goes along with the events, and an event stamped with it
        // prints as "@wall". Call this before the clock moves on, or the stamp no longer matches.
        return testing::event_texts(events, testing::wall_seconds(clock_));
    }
    ProcessTable names() {
        // Captures the fixture rather than a copy of the names, so a later change to running_ or
        // fail_ shows at the source's next read. The fixture must outlive the table.
        return [this] {
            if (fail_) {
                throw std::runtime_error("snapshot failed");
            }
            std::vector<RunningProcess> out;
            platform::ProcessId pid = 100;
            for (const QString& name : running_) {
                // The id is raised before it is used, so the first process gets 104, the next 108,
                // and no two share one.
                out.push_back({name, pid += 4, std::nullopt});
            }
            return out;
        };
    }

    platform::sim::VirtualClock clock_;
    LogFolder folder_;
    std::set<QString> running_;
    bool fail_ = false;
};

TEST_F(ProcessSourceTest, SeedNamesTheProductAndPollsAnnounceChangesAtMostEveryInterval) {
    running_ = {"nuance.powerscribe360.exe"};
    ProcessSource source(names(), std::nullopt, clock_);
    // Building the source settles nothing: the product stays none until seed() has run.
    EXPECT_EQ(source.product(), Product::none);
    const auto seeded = source.seed();
    EXPECT_EQ(texts(seeded), Texts{"product ps360 [] @wall"});
    EXPECT_EQ(seeded[0].product, Product::ps360);

    running_ = {"nuance.psone.exe"};
    clock_.advance(1900ms);
    EXPECT_TRUE(source.poll().empty());  // too soon
    // 1900 ms and 100 ms make the full two seconds since the seed, so the interval counts from the
    // last read and its end is included.
    clock_.advance(100ms);
    const auto changed = source.poll();
    EXPECT_EQ(texts(changed), Texts{"product psone [] @wall"});
    EXPECT_EQ(changed[0].product, Product::psone);
    EXPECT_EQ(source.product(), Product::psone);

    clock_.advance(2s);
    EXPECT_TRUE(source.poll().empty());  // unchanged
    fail_ = true;
    clock_.advance(2s);
    // A table that cannot be read counts as one with nothing running, so the product goes from
    // psone to none and the exception stays inside poll().
    EXPECT_EQ(texts(source.poll()), Texts{"product none [] @wall"});
}

TEST_F(ProcessSourceTest, ARewrittenShutdownLogMeansPowerScribe360Exited) {
    testing::LogCapture log;
    running_ = {"nuance.powerscribe360.exe"};
    const QString shutdown = folder_.file("ShutDownLog.txt");
    ProcessSource source(names(), shutdown, clock_);
    // Seeded while the file is missing, which is what makes its first appearance below a creation
    // and not a rewrite.
    source.seed();

    // Created where none existed: not an exit.
    folder_.write("ShutDownLog.txt", "shutdown\r\n");
    folder_.set_mtime("ShutDownLog.txt", testing::local_epoch_of("2026-03-09 17:00:00"));
    clock_.advance(2s);
    EXPECT_TRUE(source.poll().empty());

    // Rewritten: an exit, stamped with the file's time and the product seen before.
    running_.clear();
    // Nothing is written here. Moving the file's time from 17:00 to 18:30 is enough to count as a
    // rewrite.
    folder_.set_mtime("ShutDownLog.txt", testing::local_epoch_of("2026-03-09 18:30:00"));
    clock_.advance(2s);
    const auto events = source.poll();
    EXPECT_EQ(texts(events), (Texts{"logout exit [] @2026-03-09 18:30:00.000", "product none [] @wall"}));
    ASSERT_EQ(events.size(), 2u);
    // The process list is already empty at this poll, yet the exit still names ps360, because it
    // is reported ahead of the change to none.
    EXPECT_EQ(events[0].product, Product::ps360);
    EXPECT_EQ(log.count_containing("ps-watcher: ShutDownLog.txt rewritten - PowerScribe 360 exited"), 1u);

    // Removed, then written again: the absence is not an exit, the return is not either.
    QFile::remove(shutdown);
    // This poll must come between the removal and the new file, since the source learns of the
    // absence only by looking while the file is gone.
    clock_.advance(2s);
    EXPECT_TRUE(source.poll().empty());
    folder_.write("ShutDownLog.txt", "shutdown\r\n");
    clock_.advance(2s);
    EXPECT_TRUE(source.poll().empty());
}

TEST(ProcessSourceOnTheDesktop, FollowsTheSimulatedProcessTable) {
    testing::use_new_york_time();
    platform::sim::Desktop desk;
    auto& table = desk.processes();
    const auto running = [&table](const char16_t* exe) {
        platform::sim::ProcessSpec spec;
        spec.exe_file = exe;
        return table.add(spec);
    };
    running(u"explorer.exe");
    const auto ps360 = running(u"Nuance.PowerScribe360.exe");
    // No shutdown log is given, so the events below come from the process table alone.
    ProcessSource source(process_table(desk.os().processes()), std::nullopt, desk.os().clock());
    EXPECT_EQ(source.seed().at(0).status, QStringLiteral("ps360"));

    running(u"Nuance.PSOne.exe");
    desk.advance(2s);
    // PowerScribe 360 is still running here; the change to psone comes from the order of
    // preference, not from an exit.
    EXPECT_EQ(source.poll().at(0).status, QStringLiteral("psone"));

    table.terminate(ps360, 0);
    desk.advance(2s);
    EXPECT_TRUE(source.poll().empty());  // PowerScribe One still runs

    // Exactly one snapshot fails. The source says none at that poll and finds psone again at the
    // next, with no new seed.
    table.fail_snapshots(1);
    desk.advance(2s);
    EXPECT_EQ(source.poll().at(0).status, QStringLiteral("none"));
    desk.advance(2s);
    EXPECT_EQ(source.poll().at(0).status, QStringLiteral("psone"));
}

TEST(ProcessSourceOnTheDesktop, ReadsTheSharedCachedSnapshot) {
    platform::sim::Desktop desk;
    core::Input input(desk.os());
    core::Windows windows(desk.os(), input);
    platform::sim::ProcessSpec spec;
    spec.exe_file = u"Nuance.PSOne.exe";
    desk.processes().add(spec);
    // input and windows are declared before the source that reads through them, so they are
    // destroyed after it.
    ProcessSource source(shared_process_table(windows), std::nullopt, desk.os().clock());
    EXPECT_EQ(source.detect(), Product::psone);
}

}  // namespace
}  // namespace tessal::ps
