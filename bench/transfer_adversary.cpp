// The transfers' seeded adversary over many more seeds than the suite runs,
// on every workstation kind (PowerScribe 360 and One, each with no look-alike
// or one of the look-alikes) and with the foreign acts asked for:
//   transfer_adversary [seeds] [first-seed] [acts]
// (or TESSAL_ADVERSARY_SEEDS; acts as "second-tab,slow-read", "all" by
// default, "base" for none beyond the transfers' own). Prints the counts per
// invariant and class, then per workstation kind, the first seeds of each
// with the line that replays one, and the CPU per seed.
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
    namespace t = tessal::test;
    long seeds = 20000;
    if (const char* n = std::getenv("TESSAL_ADVERSARY_SEEDS")) {
        seeds = std::atol(n);
    }
    if (argc > 1) {
        seeds = std::atol(argv[1]);
    }
    const unsigned long long first = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 0;
    const unsigned acts = argc > 3 ? t::acts_from_name(argv[3]) : t::kAllActs;
    const bool verbose = std::getenv("TESSAL_ADVERSARY_VERBOSE") != nullptr;
    t::AdversaryTally tally;
    std::vector<t::AdversaryTally> per_kind(t::kWorkstationKinds);
    struct Example {
        unsigned long long seed;
        t::AdversaryConfig config;
    };
    std::map<std::pair<std::string, std::string>, std::vector<Example>> examples;
    std::map<int, std::vector<unsigned long long>> faults_per_kind;
    const auto wall0 = std::chrono::steady_clock::now();
    const std::clock_t cpu0 = std::clock();
    for (long i = 0; i < seeds; ++i) {
        const unsigned long long seed = first + static_cast<unsigned long long>(i);
        const t::AdversaryConfig config = t::adversary_config_for(seed, acts);
        const auto r = t::run_adversary(seed, config);
        const int kind = t::kind_index({config.psone, config.look_alike, config.two_editors});
        tally.add(r);
        per_kind[static_cast<std::size_t>(kind)].add(r);
        for (const auto& v : r.violations) {
            auto& list = examples[{v.invariant, v.klass}];
            if (list.size() < 8 && (list.empty() || list.back().seed != seed)) {
                list.push_back({seed, config});
            }
        }
        if (r.has_fault() && faults_per_kind[kind].size() < 5) {
            faults_per_kind[kind].push_back(seed);
        }
        if (verbose && !r.violations.empty()) {
            std::cout << r.schedule;
        }
    }
    const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    std::cout << "acts: " << t::acts_name(acts) << "\n" << tally.table();
    std::cout << "per workstation kind:\n";
    for (int k = 0; k < t::kWorkstationKinds; ++k) {
        const auto& one = per_kind[static_cast<std::size_t>(k)];
        if (one.seeds() == 0) {
            continue;
        }
        std::cout << "  [" << k << "] " << t::kind_name(t::workstation_kind(k)) << ": " << one.seeds() << " seeds, "
                  << one.seeds_with_fault() << " with a program fault, " << one.seeds_with_violation()
                  << " with any violation";
        for (auto s : faults_per_kind[k]) {
            std::cout << (s == faults_per_kind[k].front() ? "; first faults:" : "") << " " << s;
        }
        std::cout << "\n";
        for (const auto& [key, n] : one.counts()) {
            std::cout << "      " << key.first << " [" << key.second << "]: " << n << "\n";
        }
    }
    std::cout << "first seeds per invariant and class:\n";
    for (const auto& [key, list] : examples) {
        std::cout << "  " << key.first << " [" << key.second << "]:";
        for (const auto& e : list) {
            std::cout << " " << e.seed;
        }
        std::cout << "\n    replay: " << t::replay_command(list.front().seed, list.front().config) << "\n";
    }
    std::printf("%ld seeds in %.1f s wall, %.1f s CPU (%.2f ms CPU per seed)\n", seeds, wall, cpu,
                seeds > 0 ? cpu * 1000.0 / static_cast<double>(seeds) : 0.0);
    return 0;
}
