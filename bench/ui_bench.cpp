// The interface's periodic work on the GUI thread, offscreen: one pace widget
// tick (four a second for the program's life) and one quiet dashboard refresh
// (once a second while it is shown). Both must stay far below a frame.
#include "core/config.h"
#include "core/hotkeys.h"
#include "features/orbell/pace_tracker.h"
#include "platform/sim/desktop.h"
#include "ui/orbell_widget.h"
#include "ui/pages/dashboard_page.h"
#include "ui/ui_context.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace tessal;

void BM_PaceWidgetTick(benchmark::State& state) {
    platform::sim::Desktop desk(platform::sim::Desktop::Options{false, false, {}});
    QTemporaryDir dir;
    features::PaceTracker tracker(desk.os(), dir.filePath(QStringLiteral("state.json")));
    ui::OrbellWidget widget(tracker);
    widget.show();
    for (auto _ : state) {
        widget.tick();
    }
}
BENCHMARK(BM_PaceWidgetTick)->Unit(benchmark::kMicrosecond);

void BM_DashboardQuietRefresh(benchmark::State& state) {
    platform::sim::Desktop desk(platform::sim::Desktop::Options{false, false, {}});
    QTemporaryDir dir;
    core::Config config(dir.filePath(QStringLiteral("TessalHub.ini")), desk.os().data_protection());
    config.load();
    core::HotkeyService hotkeys(desk.os());
    hotkeys.start();
    for (const char* key : {"F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20"}) {
        core::HotkeyOptions options;
        options.group = QStringLiteral("dictation");
        hotkeys.register_hotkey(QStringLiteral("dict.") + QString::fromLatin1(key).toLower(), QString::fromLatin1(key),
                                [] {}, options);
    }
    features::PaceTracker tracker(desk.os(), dir.filePath(QStringLiteral("state.json")));
    ui::UiContext context;
    context.cfg = &config;
    context.hotkeys = &hotkeys;
    context.tracker = &tracker;
    ui::DashboardPage page(context);
    page.show();
    page.refresh();
    for (auto _ : state) {
        page.refresh();
    }
    hotkeys.stop();
}
BENCHMARK(BM_DashboardQuietRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace
