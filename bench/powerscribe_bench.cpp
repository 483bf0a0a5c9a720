// PowerScribe log reading: App log parsing throughput, and the cost of one poll
// of a source when nothing changed (the watcher polls every 0.3 s).
#include "platform/sim/clocks.h"
#include "powerscribe/app_log_source.h"
#include "powerscribe/log_tailer.h"
#include "powerscribe/radwherecom_source.h"
#include "powerscribe/xml_status_source.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using tessal::platform::sim::VirtualClock;
using tessal::ps::AppLogSource;
using tessal::ps::PSEvent;

// A day of App log: mostly loggers the source skips, long text and server
// payload lines, and the study, close and dictation lines it acts on.
std::string synthetic_app_log(std::size_t bytes) {
    static const char* const templates[] = {
        "%s 12 DEBUG Nuance.Framework.Messaging Dispatching+message+WorkItemChanged+to+14+subscribers",
        "%s 12 INFO IRadWhere IRadWhere+OpenReport(0,+ACC%06d,ACC%06d,+False)",
        "%s 12 INFO IRadWhere IRadWhere+ReportOpened()",
        "%s 19 DEBUG FieldNavigation Speech_UtteranceEnded:+Utterance+%d",
        "%s 19 DEBUG CursorMoves Dragon+get+changes:+IsRecognizing=True",
        "%s 19 DEBUG CursorMoves Text+changed:+the+lungs+are+clear+without+focal+consolidation+effusion+or+"
        "pneumothorax+the+cardiomediastinal+silhouette+is+within+normal+limits+no+acute+osseous+abnormality",
        "%s 23 INFO ReportWorkflow State+changed+from+Dictating+to+Editing",
        "%s 31 INFO Commissure.RASXmlLogging ReportManagement.GetReport|<request><site>1</site><id>%d</id></request>",
        "%s 12 INFO IRadWhere IRadWhere+ReportClosed()",
        "%s 31 INFO Commissure.RASXmlLogging ReportAuthoring.SaveReport|<request><site>1</site><id>%d</id>"
        "<body>......................................................................</body></request>",
        "%s 12 INFO IRadWhere IRadWhere+ReportClosed()",
        "%s 40 WARN Nuance.Audio.DeviceMonitor Device+poll+returned+0+changes+in+12+ms",
        "%s 41 DEBUG Nuance.Speech.Engine Engine+state+Idle+buffer+0+of+65536",
    };
    std::string out;
    out.reserve(bytes + 512);
    char stamp[40];
    char line[512];
    long ms = 8L * 3600 * 1000;
    for (int i = 0; out.size() < bytes; ++i) {
        ms += 37;
        std::snprintf(stamp, sizeof stamp, "2026-03-09 %02ld:%02ld:%02ld,%03ld", (ms / 3600000) % 24, (ms / 60000) % 60,
                      (ms / 1000) % 60, ms % 1000);
        const int n = std::snprintf(line, sizeof line, templates[i % std::size(templates)], stamp, i, i + 1);
        out.append(line, static_cast<std::size_t>(n));
        out.append("\r\n");
    }
    return out;
}

void write_file(const QString& path, const std::string& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::abort();
    }
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Splitting and parsing only: the bytes are already in memory.
void BM_AppLogParse(benchmark::State& state) {
    const std::string log = synthetic_app_log(64 << 20);
    VirtualClock clock;
    clock.set_wall(std::chrono::system_clock::now());  // later than the logs' names
    for (auto _ : state) {
        AppLogSource source(QStringLiteral("/nonexistent"), clock);
        std::vector<std::string> lines;
        std::vector<PSEvent> events;
        std::size_t count = 0;
        for (std::size_t at = 0; at < log.size(); at += 1 << 20) {
            lines.clear();
            tessal::ps::split_lines(std::string_view(log).substr(at, 1 << 20), lines);
            for (const std::string& line : lines) {
                source.handle_line(line, events);
            }
            count += events.size();
            events.clear();
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(log.size()));
}
BENCHMARK(BM_AppLogParse)->Unit(benchmark::kMillisecond);

// The whole road from the file: open, read at most 256000 bytes per poll, split, parse.
void BM_AppLogDrainFromFile(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string log = synthetic_app_log(64 << 20);
    VirtualClock clock;
    clock.set_wall(std::chrono::system_clock::now());  // later than the logs' names
    std::size_t polls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        write_file(dir.filePath("PS360APP030926080000WS01.log"), "");
        AppLogSource source(dir.path(), clock);
        source.seed();
        write_file(dir.filePath("PS360APP030926080000WS01.log"), log);
        state.ResumeTiming();
        std::size_t count = 0;
        polls = 0;
        while (source.tailer().offset() < static_cast<std::int64_t>(log.size())) {
            count += source.poll().size();
            ++polls;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(log.size()));
    // The watcher polls once a tick, so the backlog drains in polls x 0.3 s of
    // wall time however fast each poll is; "behind" stays set for that long.
    state.counters["polls"] = static_cast<double>(polls);
    state.counters["drain_s_at_0.3s_tick"] = static_cast<double>(polls) * 0.3;
}
BENCHMARK(BM_AppLogDrainFromFile)->Unit(benchmark::kMillisecond);

// A poll that finds nothing new, with a week of App logs in the folder.
void BM_AppLogPollUnchanged(benchmark::State& state) {
    QTemporaryDir dir;
    for (int day = 2; day <= 9; ++day) {
        write_file(dir.filePath(QStringLiteral("PS360APP03%1").arg(day, 2, 10, QLatin1Char('0')) + "26080000WS01.log"),
                   synthetic_app_log(1 << 20));
    }
    write_file(dir.filePath("PS360PERF030926080000WS01.log"), "perf\r\n");
    VirtualClock clock;
    clock.set_wall(std::chrono::system_clock::now());  // later than the logs' names
    AppLogSource source(dir.path(), clock);
    source.seed();
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.poll());
    }
}
BENCHMARK(BM_AppLogPollUnchanged)->Unit(benchmark::kMicrosecond);

void BM_RadWhereComPollUnchanged(benchmark::State& state) {
    QTemporaryDir dir;
    for (int day = 1; day <= 30; ++day) {
        write_file(dir.filePath(QStringLiteral("RadWhereCOM_202609%1").arg(day, 2, 10, QLatin1Char('0')) + ".log"),
                   "10:00:00  PID:1 -->DictationStarted Event\r\n");
    }
    VirtualClock clock;
    clock.set_wall(std::chrono::system_clock::now());  // later than the logs' names
    tessal::ps::RadWhereComSource source(dir.path(), tessal::ps::Product::psone, clock);
    source.seed();
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.poll());
    }
}
BENCHMARK(BM_RadWhereComPollUnchanged)->Unit(benchmark::kMicrosecond);

void BM_StatusFilePollUnchanged(benchmark::State& state) {
    QTemporaryDir dir;
    write_file(dir.filePath("status.xml"),
               "<PACSStatus><AccessionNumber>ACC1</AccessionNumber><Event1>Signed</Event1></PACSStatus>");
    write_file(dir.filePath("PowerScribeXML_20260309.log"), "09:00:00 - Initializing PACS integration..\r\n");
    VirtualClock clock;
    clock.set_wall(std::chrono::system_clock::now());  // later than the logs' names
    tessal::ps::XmlStatusSource source(dir.filePath("status.xml"), dir.path(), clock);
    source.seed();
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.poll());
    }
}
BENCHMARK(BM_StatusFilePollUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
