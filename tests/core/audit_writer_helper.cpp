// A second process for the audit trail's two-writer test: appends records to
// one folder from several threads at once, then prints the longest and the
// mean time one record took, its wait for the folder's lock included
// ("longest_us <n> mean_us <n>").
// Usage: audit_writer_helper <folder> <threads> <records per thread> [<start folder>]
// With a start folder it writes one record first (a process's first record
// pays for its set-up: the chain read, the digest's first use), leaves a file
// "ready-<process id>" there, and writes the others, timed, once a file "go"
// appears there: so several writers start at one moment, none of them still
// setting up while the others write.
#include "core/audit_trail.h"
#include "platform/sim/locks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: audit_writer_helper <folder> <threads> <records> [<start folder>]\n");
        return 2;
    }
    tessal::platform::sim::Locks locks;  // the system's own
    tessal::core::AuditTrail::Setup setup;
    setup.directory = QString::fromLocal8Bit(argv[1]);
    setup.edition = QStringLiteral("hipaa");
    setup.locks = &locks;
    tessal::core::AuditTrail trail(std::move(setup));
    const int threads = std::atoi(argv[2]);
    const int records = std::atoi(argv[3]);
    std::vector<std::thread> workers;
    std::vector<int> failures(static_cast<std::size_t>(threads), 0);
    if (argc == 5) {
        if (!trail.record(QStringLiteral("startup"))) {
            std::fprintf(stderr, "the first record failed: %s\n", trail.lost_record_error().toUtf8().constData());
            return 1;
        }
        const QDir start(QString::fromLocal8Bit(argv[4]));
        QFile ready(start.filePath(QStringLiteral("ready-%1").arg(QCoreApplication::applicationPid())));
        if (!ready.open(QIODevice::WriteOnly)) {
            return 2;
        }
        ready.close();
        while (!start.exists(QStringLiteral("go"))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    using Steady = std::chrono::steady_clock;
    std::vector<Steady::duration> longest(static_cast<std::size_t>(threads), Steady::duration::zero());
    const auto began = Steady::now();
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const auto at = static_cast<std::size_t>(t);
            for (int i = 0; i < records; ++i) {
                const auto start = Steady::now();
                if (!trail.record(QStringLiteral("forward"), QStringLiteral("ok"), {{"thread", t}, {"n", i}})) {
                    ++failures[at];
                }
                longest[at] = std::max(longest[at], Steady::now() - start);
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    const auto us = [](Steady::duration d) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    };
    const long long total = std::max(1, threads * records);
    std::printf("longest_us %lld mean_us %lld\n", us(*std::max_element(longest.begin(), longest.end())),
                us(Steady::now() - began) * threads / total);
    int failed = 0;
    for (const int f : failures) {
        failed += f;
    }
    if (failed != 0) {
        std::fprintf(stderr, "%d records failed, the last because: %s\n", failed,
                     trail.lost_record_error().toUtf8().constData());
        return 1;
    }
    return 0;
}
