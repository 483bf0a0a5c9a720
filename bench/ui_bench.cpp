// The interface's periodic work on the GUI thread, offscreen: one pace widget
// tick (four a second for the program's life) and one quiet dashboard refresh
// (once a second while it is shown). Both must stay far below a frame. And a
// burst of 100,000 log lines from a worker into the main window with its feeds
// built: under 1 s of GUI-thread time (the CPU time shown), memory bounded.
#include "core/config.h"
#include "core/hotkeys.h"
#include "core/log.h"
#include "features/orbell/pace_tracker.h"
#include "platform/sim/desktop.h"
#include "ui/main_window.h"
#include "ui/orbell_widget.h"
#include "ui/pages/log_page.h"
#include "ui/pages/dashboard_page.h"
#include "ui/ui_context.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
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


// Resident memory in kB where the system says (Linux), else 0.
long resident_kb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

constexpr int BURST = 100000;

void BM_LogBurstIntoTheMainWindow(benchmark::State& state) {
    platform::sim::Desktop desk(platform::sim::Desktop::Options{false, false, {}});
    QTemporaryDir dir;
    core::Config config(dir.filePath(QStringLiteral("TessalHub.ini")), desk.os().data_protection());
    config.load();
    ui::UiContext context;
    context.cfg = &config;
    ui::MainWindow window(context);
    window.show();
    // Every page that keeps a feed is built and listens.
    for (const char* key : {"log", "dictation", "dashboard"}) {
        window.show_page(QString::fromLatin1(key));
    }
    auto* log_page = dynamic_cast<ui::LogPage*>(window.page(QStringLiteral("log")));
    const long before = resident_kb();
    long peak = before;
    int round = 0;
    for (auto _ : state) {
        const QString last = QStringLiteral("burst %1 done").arg(++round);
        std::atomic<bool> written{false};
        std::thread worker([&] {
            for (int i = 0; i < BURST; ++i) {
                core::log(i % 10 == 0 ? QStringLiteral("dictation") : QStringLiteral("tessal"),
                          QStringLiteral("line %1 of the burst").arg(i));
            }
            core::log(QStringLiteral("tessal"), last);
            written = true;
        });
        // The GUI thread takes the lines as they come, as the event loop would,
        // then the last batch.
        while (!written) {
            QApplication::processEvents();
            peak = std::max(peak, resident_kb());
        }
        worker.join();
        QApplication::processEvents();
        if (!log_page->view_text().endsWith(last)) {
            state.SkipWithError("the last line did not reach the log page");
            break;
        }
    }
    state.counters["lines"] = BURST;
    state.counters["rss_growth_MB"] = static_cast<double>(peak - before) / 1024.0;
    window.shutdown();
}
BENCHMARK(BM_LogBurstIntoTheMainWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
