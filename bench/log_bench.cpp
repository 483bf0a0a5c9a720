// What a log call costs its caller, and how fast the writer thread gets lines
// into the file. Run: build/default/bench/log_bench
#include "core/log.h"
#include "core/log_file.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

using namespace tessal::core;

namespace {

// A line with something for every mask to do, and an everyday one with none.
const QString kComponent = QStringLiteral("tessal");
const QString kMessage =
    QStringLiteral("forward: copied 1834 chars for accession A1234567KOVB (study CT1234567, mrn 12345678) in 212 ms");
const QString kPlainMessage = QStringLiteral("forward: copied 1834 chars into the page in 212 ms");

class LogFolder {
public:
    LogFolder() {
        reset_log();
        set_log_path(dir_.filePath("TessalHub.log"));
    }
    ~LogFolder() { reset_log(); }

private:
    QTemporaryDir dir_;
};

// The caller's cost of one line with the writer running: every call is timed
// on its own and the median of those samples is reported as median_ns.
void log_call(benchmark::State& state, const QString& message) {
    LogFolder folder;
    start_writer();
    std::vector<double> samples;
    samples.reserve(1 << 20);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        log(kComponent, message);
        const auto t1 = std::chrono::steady_clock::now();
        if (samples.size() < samples.capacity()) {
            samples.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        }
    }
    flush(30.0);
    stop_writer(30.0);
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2), samples.end());
    state.counters["median_ns"] = samples.empty() ? 0.0 : samples[samples.size() / 2];
}
void BM_LogCallMasked(benchmark::State& state) { log_call(state, kMessage); }
void BM_LogCallPlain(benchmark::State& state) { log_call(state, kPlainMessage); }
BENCHMARK(BM_LogCallMasked)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogCallPlain)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_MaskAccessions(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(mask_accessions(kMessage));
    }
}
BENCHMARK(BM_MaskAccessions)->Unit(benchmark::kMicrosecond);

// Holds the writer inside its first append until the test has queued its lines.
class Gate {
public:
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = true;
};

// The writer's lines per second into the file: the queue is filled while the
// writer is held, then the time from its release until every line is in the
// file is measured (batches of 64, rotation included).
void BM_WriterThroughput(benchmark::State& state) {
    LogFolder folder;
    auto gate = std::make_shared<Gate>();
    LogTimings timings;
    timings.before_writer_append = [gate] { gate->pass(); };
    set_log_timings(timings);
    start_writer();
    constexpr int kLines = 50'000;
    for (auto _ : state) {
        gate->close();
        for (int i = 0; i < kLines; ++i) {
            log(kComponent, kMessage);
        }
        const auto t0 = std::chrono::steady_clock::now();
        gate->open();
        if (!flush(30.0)) {
            state.SkipWithError("flush timed out");
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    stop_writer(30.0);
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_WriterThroughput)->Unit(benchmark::kMillisecond)->UseManualTime();

// The file half alone: appends of full 64-line batches.
void BM_FileBatchAppend(benchmark::State& state) {
    QTemporaryDir dir;
    LogFile file;
    file.set_path(dir.filePath("TessalHub.log"));
    QStringList batch;
    for (std::size_t i = 0; i < LOG_BATCH_LINES; ++i) {
        batch << QStringLiteral("2025-01-01 12:00:00 tessal: forward: copied 1834 chars for accession A####KOVB");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(file.write_batch(batch));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(LOG_BATCH_LINES));
}
BENCHMARK(BM_FileBatchAppend)->UseRealTime();

}  // namespace


BENCHMARK_MAIN();
