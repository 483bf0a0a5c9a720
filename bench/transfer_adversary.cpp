// The transfers' seeded adversary over many more seeds than the suite runs:
//   transfer_adversary [seeds] [first-seed]
// (or TESSAL_ADVERSARY_SEEDS). Seeds cycle through PowerScribe 360 and One,
// with and without the look-alike e-mail. Prints the counts per invariant and
// class, the seeds of the first failures of each, and the CPU per seed.
#include "support/transfer_adversary.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    long seeds = 20000;
    if (const char* n = std::getenv("TESSAL_ADVERSARY_SEEDS")) {
        seeds = std::atol(n);
    }
    if (argc > 1) {
        seeds = std::atol(argv[1]);
    }
    const unsigned long long first = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 0;
    const bool verbose = std::getenv("TESSAL_ADVERSARY_VERBOSE") != nullptr;
    tessal::test::AdversaryTally tally;
    tessal::test::AdversaryTally per_kind[4];  // seed % 4: PowerScribe 360 / One, with the e-mail or not
    std::map<std::pair<std::string, std::string>, std::vector<unsigned long long>> examples;
    const auto wall0 = std::chrono::steady_clock::now();
    const std::clock_t cpu0 = std::clock();
    for (long i = 0; i < seeds; ++i) {
        const unsigned long long seed = first + static_cast<unsigned long long>(i);
        const auto r = tessal::test::run_adversary(seed, tessal::test::adversary_config_for(seed));
        tally.add(r);
        per_kind[seed % 4].add(r);
        for (const auto& v : r.violations) {
            auto& list = examples[{v.invariant, v.klass}];
            if (list.size() < 8 && (list.empty() || list.back() != seed)) {
                list.push_back(seed);
            }
        }
        if (verbose && !r.violations.empty()) {
            std::cout << r.schedule;
        }
    }
    const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    std::cout << tally.table();
    const char* kinds[] = {"PowerScribe 360", "PowerScribe One", "PowerScribe 360 with the look-alike e-mail",
                           "PowerScribe One with the look-alike e-mail"};
    for (int k = 0; k < 4; ++k) {
        std::cout << kinds[k] << ": " << per_kind[k].seeds() << " seeds, " << per_kind[k].seeds_with_fault()
                  << " with a program fault, " << per_kind[k].seeds_with_violation() << " with any violation\n";
    }
    std::cout << "first seeds per invariant and class (replay one: TESSAL_ADVERSARY_SEED=<seed> features_tests "
                 "--gtest_filter=TransferAdversary.OneSeedReplays):\n";
    for (const auto& [key, list] : examples) {
        std::cout << "  " << key.first << " [" << key.second << "]:";
        for (auto s : list) {
            std::cout << " " << s;
        }
        std::cout << "\n";
    }
    std::printf("%ld seeds in %.1f s wall, %.1f s CPU (%.2f ms CPU per seed)\n", seeds, wall, cpu,
                seeds > 0 ? cpu * 1000.0 / static_cast<double>(seeds) : 0.0);
    return 0;
}
