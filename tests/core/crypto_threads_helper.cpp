// A process of its own for the several-thread digest test: its threads make
// the process's first use of OpenSSL at one moment, where a library without
// its locks races in its set-up, then go on digesting side by side. Prints the
// hex of what the first thread computed and exits 0 when every thread, every
// round, computed the same; 1 when one differed.
// Usage: crypto_threads_helper <threads> <rounds>
#include "crypto_workload.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: crypto_threads_helper <threads> <rounds>\n");
        return 2;
    }
    const int threads = std::atoi(argv[1]);
    const int rounds = std::atoi(argv[2]);
    // A spun start gate: std::latch's wait under mingw's libstdc++ can miss
    // its wake-up and leave every thread waiting.
    std::atomic<int> arrived{0};
    std::vector<QByteArray> first(static_cast<std::size_t>(threads));
    std::atomic<int> differing{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            ++arrived;
            while (arrived.load() < threads) {
                std::this_thread::yield();
            }
            QByteArray& own = first[static_cast<std::size_t>(t)];
            own = tessal::test::every_digest();
            for (int round = 1; round < rounds; ++round) {
                if (tessal::test::every_digest() != own) {
                    ++differing;
                }
            }
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
    for (const QByteArray& f : first) {
        if (f != first.front()) {
            ++differing;
        }
    }
    std::printf("%s\n", first.front().toHex().constData());
    return differing == 0 ? 0 : 1;
}
