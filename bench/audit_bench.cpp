// The audit trail's costs: one record with the folder lock and the tail read,
// and verifying a long trail. Run: build/default/bench/audit_bench
// The folders go under AUDIT_BENCH_DIR when set (say /dev/shm, to leave out
// the disk: QLockFile syncs and removes its lock file on every record).
#include "support/audit_fixture.h"
#include "core/audit_trail.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tessal::core;
using tessal::test::fields;
using tessal::test::write_trail;

namespace {

QString bench_root() {
    const QByteArray root = qgetenv("AUDIT_BENCH_DIR");
    return root.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(root);
}

// A record costs a lock file, a directory listing, a tail read and one append;
// the folder already holds a year of records.
void record_with_lock(benchmark::State& state) {
    QTemporaryDir tmp(bench_root() + QStringLiteral("/audit-bench-XXXXXX"));
    AuditTrail::Setup setup;
    setup.directory = tmp.path();
    AuditTrail trail(std::move(setup));
    for (int i = 0; i < 2000; ++i) {
        trail.record(QStringLiteral("forward"), QStringLiteral("ok"), fields());
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(trail.record(QStringLiteral("forward"), QStringLiteral("ok"), fields()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(record_with_lock)->Unit(benchmark::kMicrosecond);

// 100,000 records over twelve month files, written as the trail writes them.
void verify_100k(benchmark::State& state) {
    QTemporaryDir tmp(bench_root() + QStringLiteral("/audit-bench-XXXXXX"));
    const int total = 100'000;
    write_trail(tmp.path(), total);
    for (auto _ : state) {
        const VerifyResult result = verify(tmp.path());
        if (!result.ok || result.records != total) {
            state.SkipWithError("trail did not verify");
        }
    }
    state.SetItemsProcessed(state.iterations() * total);
}
BENCHMARK(verify_100k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
