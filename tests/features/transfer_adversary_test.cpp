// The seeded adversary over the report transfers: thousands of random days on
// the workstation kinds and with the foreign acts listed below, judged from
// what the page imported, what each window received and what the clipboard
// and the program's outputs hold. The seeds are split over rows, so each
// CTest entry stays short on a busy machine.
//
// One seed alone, with its whole schedule printed (a failing row prints this line):
//   TESSAL_ADVERSARY_SEED=1234 TESSAL_ADVERSARY_KIND=3 TESSAL_ADVERSARY_ACTS=second-tab,slow-read
//     build/.../features_tests --gtest_filter=TransferAdversary.OneSeedReplays
// With the program's log: TESSAL_ADVERSARY_LOG=1 as well; with every key it sent: TESSAL_ADVERSARY_KEYS=1.
// More seeds per row than the suite's: TESSAL_ADVERSARY_SEEDS=5000 ...
// Every kind and act, on any number of seeds: bench/transfer_adversary.
#include "support/transfer_adversary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

using tessal::test::AdversaryConfig;
using tessal::test::AdversaryResult;
using tessal::test::AdversaryTally;
using tessal::test::LookAlike;
using tessal::test::WorkstationKind;

namespace {

// Every invariant's program faults (class fault or *_unflagged) fail the
// suite; the inherent classes are counted and printed.
const std::set<std::string> kAsserted = {
    tessal::test::kClipboardLeft,
    tessal::test::kLeaked,
    tessal::test::kImportNotAReport,
    tessal::test::kImportWrongStudy,
    tessal::test::kPasteNotForStudy,
    tessal::test::kIntoOtherWindow,
    // kWatcherNamesOpen joins once the watcher lets a closed report go at once
    // (PowerScribe One's close still names its study for a while): the
    // benchmark counts it.
};

// The workstation kinds and foreign acts the suite runs: those the program
// withstands. The benchmark runs every one; a kind or act joins this list
// once the benchmark finds no program fault with it.
const std::vector<WorkstationKind> kSuiteKinds = {
    {false, LookAlike::none},        {true, LookAlike::none},        {false, LookAlike::email},
    {true, LookAlike::email},        {false, LookAlike::browser_tab}, {true, LookAlike::browser_tab},
    {false, LookAlike::citrix},      {true, LookAlike::citrix},
};
constexpr unsigned kSuiteActs = tessal::test::kActLateCopy | tessal::test::kActReadInHold;

constexpr int kRows = 20;

int seeds_per_row() {
    if (const char* n = std::getenv("TESSAL_ADVERSARY_SEEDS")) {
        return std::max(1, std::atoi(n));
    }
#ifdef _WIN32
    // Under Wine a seed costs some 400 ms of file work: a sample there, the
    // thousands on Linux, where the same seeds give the same days.
    return 2;
#else
    return 100;
#endif
}

bool asserted_fault(const AdversaryResult& r) {
    for (const auto& v : r.violations) {
        if (kAsserted.count(v.invariant) && !tessal::test::is_inherent(v.klass)) {
            return true;
        }
    }
    return false;
}

class TransferAdversaryRows : public ::testing::TestWithParam<int> {};

// Runs one row's seeds over the suite's kinds, prints the counts and the
// schedule of the first seeds that broke each (invariant, class).
TEST_P(TransferAdversaryRows, SeedsOfTheRow) {
    AdversaryTally tally;
    std::set<std::pair<std::string, std::string>> shown;
    int failed = 0;
    const int n = seeds_per_row();
    for (int i = 0; i < n; ++i) {
        const std::uint64_t seed = static_cast<std::uint64_t>(GetParam()) * static_cast<std::uint64_t>(n) + i;
        const AdversaryConfig config = tessal::test::adversary_config_for(seed, kSuiteKinds, kSuiteActs);
        const AdversaryResult r = tessal::test::run_adversary(seed, config);
        tally.add(r);
        bool print = false;
        for (const auto& v : r.violations) {
            print = shown.insert({v.invariant, v.klass}).second || print;
        }
        if (asserted_fault(r)) {
            ++failed;
            print = print || failed <= 3;
        }
        if (print) {
            std::cout << r.schedule << "  replay: " << tessal::test::replay_command(seed, config) << "\n";
        }
    }
    std::cout << tally.table();
    EXPECT_EQ(failed, 0) << "seeds with a fault in an asserted invariant; each printed above with its schedule";
}

INSTANTIATE_TEST_SUITE_P(TransferAdversary, TransferAdversaryRows, ::testing::Range(0, kRows));

}  // namespace

TEST(TransferAdversary, OneSeedReplays) {
    const char* one = std::getenv("TESSAL_ADVERSARY_SEED");
    const std::uint64_t seed = one ? std::strtoull(one, nullptr, 10) : 7;
    AdversaryConfig config = tessal::test::adversary_config_for(seed, kSuiteKinds, kSuiteActs);
    if (const char* kind = std::getenv("TESSAL_ADVERSARY_KIND")) {
        const WorkstationKind k = tessal::test::workstation_kind(std::atoi(kind));
        config.psone = k.psone;
        config.look_alike = k.look_alike;
        config.two_editors = k.two_editors;
    }
    if (const char* acts = std::getenv("TESSAL_ADVERSARY_ACTS")) {
        config.acts = tessal::test::acts_from_name(acts);
    }
    const AdversaryResult a = tessal::test::run_adversary(seed, config);
    const AdversaryResult b = tessal::test::run_adversary(seed, config);
    if (one) {
        std::cout << a.schedule;
    }
    EXPECT_EQ(a.schedule, b.schedule) << "the same seed gives the same schedule and the same result";
    EXPECT_FALSE(asserted_fault(a)) << a.schedule;
}
