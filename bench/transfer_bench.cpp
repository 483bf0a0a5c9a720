// One send and one section paste-back on PowerScribe 360, on the simulated
// desktop with the virtual clock: the prescribed pauses and the chord pacing
// cost nothing, so what is measured is the program's CPU time for a transfer
// (window lookups, the page trust test, UI Automation reads and the
// placement, the clipboard, keystrokes, log lines) with the simulated
// desktop's own work included, as an upper bound.
#include "core/clipboard.h"
#include "features/tessal/pipelines.h"
#include "platform/sim/fake_browser.h"
#include "platform/sim/fake_ps360.h"
#include "support/transfer_scene.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace tessal;
using namespace std::chrono_literals;

const char16_t kDraft[] =
    u"EXAM: CT chest without contrast.\rHISTORY: cough.\rFINDINGS: A 4 mm nodule in the right upper lobe. No effusion. "
    u"Heart size normal.\rIMPRESSION: Small nodule.\r\rDictated by the radiologist.";
const char16_t kPolished[] =
    u"FINDINGS:\nLungs: A 4 mm solid nodule in the right upper lobe.\nPleura: No effusion.\nHeart: Normal size.\n"
    u"IMPRESSION:\n1. 4 mm right upper lobe nodule; no follow-up needed.\n2. No acute finding.";

struct Bench {
    Bench()
        : pipes(*scene.config, scene.notifier, nullptr, scene.watcher.get(), scene.clipboard,
                features::PipelineServices{scene.windows, scene.input, scene.uia, scene.browsers, scene.editors,
                                           scene.study_key}) {
        editor = scene.launch_ps360({.report = kDraft});
        page = scene.launch_browser({.polished = kPolished, .processing_time = 500ms});
        scene.open_study("ACC1");
    }
    // Between transfers, untimed: the editor's lazy paste, the lease hold and
    // the page's processing run out, and the trace starts afresh.
    void settle(benchmark::State& state) {
        state.PauseTiming();
        scene.desk.advance(4s);
        scene.desk.trace().clear();
        state.ResumeTiming();
    }

    test::TransferScene scene;
    features::TessalPipelines pipes;
    platform::WindowId editor = 0;
    platform::WindowId page = 0;
};

void BM_SendFromPs360(benchmark::State& state) {
    Bench b;
    for (auto _ : state) {
        b.scene.desk.set_foreground(b.editor);
        if (!b.pipes.forward()) {
            state.SkipWithError("the send did not go through");
            break;
        }
        b.settle(state);
    }
}
BENCHMARK(BM_SendFromPs360)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_PasteBackSectionsOnPs360(benchmark::State& state) {
    Bench b;
    b.scene.set("Dictation", "ReverseMode", "sections");
    for (auto _ : state) {
        b.scene.desk.set_foreground(b.page);
        if (!b.pipes.reverse()) {
            state.SkipWithError("the paste-back did not go through");
            break;
        }
        b.settle(state);
    }
    if (!b.scene.logs.contains(QStringLiteral("chars on the clipboard as text and RTF"))) {
        state.SkipWithError("the paste-back did not place the sections");
    }
}
BENCHMARK(BM_PasteBackSectionsOnPs360)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
