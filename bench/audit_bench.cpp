// The audit trail's costs over a year's trail: one record with the folder
// lock and the tail read, and the full verify the Secure start waits for.
// Run: build/default/bench/audit_bench
// The trail (100,000 records written by the trail itself) goes under
// AUDIT_BENCH_DIR when set (say /dev/shm, to leave out the disk); with
// AUDIT_BENCH_TRAIL set it is written into that folder, or taken from it when
// it is already there, and kept, so bench/audit_verify.py can verify the same
// files. For the median: --benchmark_repetitions=9.
#include "support/audit_fixture.h"
#include "core/audit_trail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace tessal::core;
using tessal::test::fields;
using tessal::test::write_real_trail;

namespace {

constexpr int kYear = 100'000;

QString bench_root() {
    const QByteArray root = qgetenv("AUDIT_BENCH_DIR");
    return root.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(root);
}

// The year's trail, written once per run (or found where AUDIT_BENCH_TRAIL says).
const QString& year_trail() {
    static std::unique_ptr<QTemporaryDir> scratch;
    static const QString folder = [] {
        QString dir = QString::fromLocal8Bit(qgetenv("AUDIT_BENCH_TRAIL"));
        if (dir.isEmpty()) {
            scratch = std::make_unique<QTemporaryDir>(bench_root() + QStringLiteral("/audit-bench-XXXXXX"));
            dir = scratch->path();
        }
        QDir().mkpath(dir);
        AuditTrail::Setup setup;
        setup.directory = dir;
        if (AuditTrail(std::move(setup)).count() != kYear) {
            for (const QString& f : audit_files(dir)) {
                QFile::remove(f);
            }
            write_real_trail(dir, kYear);
        }
        return dir;
    }();
    return folder;
}

// A record costs the folder's OS lock, a directory listing, a tail read and
// one append; the folder holds a copy of the year's trail.
void record_with_lock(benchmark::State& state) {
    QTemporaryDir tmp(bench_root() + QStringLiteral("/audit-bench-XXXXXX"));
    for (const QString& f : audit_files(year_trail())) {
        QFile::copy(f, QDir(tmp.path()).filePath(QFileInfo(f).fileName()));
    }
    AuditTrail::Setup setup;
    setup.directory = tmp.path();
    setup.locks = &tessal::test::system_locks();
    AuditTrail trail(std::move(setup));
    for (auto _ : state) {
        benchmark::DoNotOptimize(trail.record(QStringLiteral("forward"), QStringLiteral("ok"), fields()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(record_with_lock)->Unit(benchmark::kMicrosecond);

// The full verify of the year's 100,000 records in their twelve month
// files. Wall time: the files are verified on several threads.
void verify_year(benchmark::State& state) {
    const QString& dir = year_trail();
    for (auto _ : state) {
        const VerifyResult result = verify(dir);
        if (!result.ok || result.records != kYear) {
            state.SkipWithError("trail did not verify");
        }
    }
    state.SetItemsProcessed(state.iterations() * kYear);
}
BENCHMARK(verify_year)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
