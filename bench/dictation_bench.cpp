// One F18 (PACS measure key) on the simulated desktop, with the PACS in front
// and behind another window: the program's own work per key. The desktop runs
// on virtual time, so the prescribed pauses (modifier pace, the 300 ms settle,
// the readiness wait) cost nothing here and what is measured is the CPU time
// beyond them: settings reads, the process snapshot, window lookups, the
// activation, the keystrokes and the route line.
#include "core/clipboard.h"
#include "core/config.h"
#include "core/input.h"
#include "core/job_runner.h"
#include "core/notifier.h"
#include "core/windows.h"
#include "features/dictation/dictation_actions.h"
#include "features/dictation/json_state_store.h"
#include "platform/sim/desktop.h"
#include "platform/sim/fake_pacs.h"
#include "platform/sim/input.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace tessal;

struct Fixture {
    Fixture()
        : input(desk.os()),
          windows(desk.os(), input),
          clipboard(desk.os(), &windows),
          cfg(dir.filePath(QStringLiteral("TessalHub.ini")), desk.os().data_protection()),
          notifier(std::make_shared<core::NullNotifier>()),
          jobs(desk.os(), notifier),
          actions(cfg, notifier, jobs, [] { return QStringLiteral("sectra"); },
                  std::make_shared<features::JsonStateStore>(dir.filePath(QStringLiteral("dictation.json"))),
                  features::DictationServices{desk.os(), windows, input, clipboard}) {
        editor = desk.add_window({.title = u"Notes"});
        sectra = desk.launch(platform::sim::FakePacsViewer(platform::sim::FakePacsViewer::sectra()));
        // Other programs' windows, so lookups walk a realistic z-order.
        for (int i = 0; i < 20; ++i) {
            desk.add_window({.title = u"Window " + std::u16string(1, static_cast<char16_t>(u'A' + i))});
        }
    }

    QTemporaryDir dir;
    platform::sim::Desktop desk;
    core::Input input;
    core::Windows windows;
    core::Clipboard clipboard;
    core::Config cfg;
    std::shared_ptr<core::NullNotifier> notifier;
    core::JobRunner jobs;
    features::DictationActions actions;
    platform::WindowId editor = 0;
    platform::WindowId sectra = 0;
};

void run_f18(benchmark::State& state, bool pacs_in_front) {
    Fixture f;
    int n = 0;
    for (auto _ : state) {
        f.desk.set_foreground(pacs_in_front ? f.sectra : f.editor);
        benchmark::DoNotOptimize(f.actions.pacs_measure());
        if (++n % 1000 == 0) {
            state.PauseTiming();
            f.desk.input().clear_records();
            state.ResumeTiming();
        }
    }
}

void BM_F18PacsInFront(benchmark::State& state) {
    run_f18(state, true);
}
BENCHMARK(BM_F18PacsInFront)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void BM_F18PacsBehind(benchmark::State& state) {
    run_f18(state, false);
}
BENCHMARK(BM_F18PacsBehind)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
