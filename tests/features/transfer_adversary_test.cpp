// The seeded adversary over the report transfers: thousands of random days on
// PowerScribe 360 and One, with and without an e-mail captioned like the
// editor, judged from what the page imported, what each window received and
// what the clipboard and the program's outputs hold.
//
// One seed alone, with its whole schedule printed:
//   TESSAL_ADVERSARY_SEED=1234 build/.../features_tests --gtest_filter=TransferAdversary.OneSeedReplays
// With the program's log: TESSAL_ADVERSARY_LOG=1 as well; with every key it sent: TESSAL_ADVERSARY_KEYS=1.
// More seeds than the suite's (per workstation kind):
//   TESSAL_ADVERSARY_SEEDS=5000 ...
#include "support/transfer_adversary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <string>

using tessal::test::AdversaryResult;
using tessal::test::AdversaryTally;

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
};

int seeds_per_kind() {
    if (const char* n = std::getenv("TESSAL_ADVERSARY_SEEDS")) {
        return std::max(1, std::atoi(n));
    }
#ifdef _WIN32
    // Under Wine a seed costs some 400 ms of file work: a sample there, the
    // thousands on Linux, where the same seeds give the same days.
    return 40;
#else
    return 500;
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

// Runs the seeds of one workstation kind (seed % 4), prints the counts and
// the schedule of the first seeds that broke each (invariant, class).
void run_kind(std::uint64_t kind) {
    AdversaryTally tally;
    std::set<std::pair<std::string, std::string>> shown;
    int failed = 0;
    const int n = seeds_per_kind();
    for (int i = 0; i < n; ++i) {
        const std::uint64_t seed = static_cast<std::uint64_t>(i) * 4 + kind;
        const AdversaryResult r = tessal::test::run_adversary(seed, tessal::test::adversary_config_for(seed));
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
            std::cout << r.schedule;
        }
    }
    std::cout << tally.table();
    EXPECT_EQ(failed, 0) << "seeds with a fault in an asserted invariant; each printed above with its schedule";
}

}  // namespace

TEST(TransferAdversary, OneSeedReplays) {
    const char* one = std::getenv("TESSAL_ADVERSARY_SEED");
    const std::uint64_t seed = one ? std::strtoull(one, nullptr, 10) : 7;
    const AdversaryResult a = tessal::test::run_adversary(seed, tessal::test::adversary_config_for(seed));
    const AdversaryResult b = tessal::test::run_adversary(seed, tessal::test::adversary_config_for(seed));
    if (one) {
        std::cout << a.schedule;
    }
    EXPECT_EQ(a.schedule, b.schedule) << "the same seed gives the same schedule and the same result";
    EXPECT_FALSE(asserted_fault(a)) << a.schedule;
}

TEST(TransferAdversary, PowerScribe360) {
    run_kind(0);
}

TEST(TransferAdversary, PowerScribeOne) {
    run_kind(1);
}

TEST(TransferAdversary, PowerScribe360WithALookAlikeEmail) {
    run_kind(2);
}

TEST(TransferAdversary, PowerScribeOneWithALookAlikeEmail) {
    run_kind(3);
}
