// The compliance page's Re-check and Verify over a trail of 100,000 records,
// offscreen: the time from the press to the result on the page, and the
// longest the GUI thread went without answering meanwhile (gui_max_ms; the
// work runs on a worker, so this stays below 50 ms).
// Run: build/default/bench/compliance_bench
#include "support/audit_fixture.h"
#include "core/audit_trail.h"
#include "core/compliance.h"
#include "core/config.h"
#include "core/job_runner.h"
#include "core/console_notifier.h"
#include "platform/sim/desktop.h"
#include "ui/pages/compliance_page.h"
#include "ui/ui_context.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using namespace tessal;

constexpr int TRAIL_RECORDS = 100'000;

struct Scene {
    Scene() {
        test::write_trail(dir.path(), TRAIL_RECORDS);
        QFile ini(config.path());
        ini.open(QIODevice::WriteOnly);
        ini.write("[Privacy]\r\nAuditTrail = on\r\n");  // so the checks verify the chain
        ini.close();
        config.load();
        core::AuditTrail::Setup setup;
        setup.directory = dir.path();
        audit = std::make_unique<core::AuditTrail>(setup);
        context.cfg = &config;
        context.jobs = &jobs;
        context.audit = audit.get();
        context.compliance_checks = [this](bool) {
            // The checks as the application runs them: settings and the
            // trail's full chain verification, no registry off Windows.
            core::ChecksInputs inputs;
            inputs.edition = core::Edition::Hipaa;
            inputs.audit = audit.get();
            inputs.audit_dir = dir.path();
            return std::optional<core::ChecksResult>(core::run_checks(*config.snapshot(), inputs));
        };
    }
    ~Scene() { jobs.stop(std::chrono::milliseconds(5000)); }

    platform::sim::Desktop desk{platform::sim::Desktop::Options{false, false, {}}};
    QTemporaryDir dir;
    QTemporaryDir settings_dir;
    core::Config config{settings_dir.filePath(QStringLiteral("TessalHub.ini")), desk.os().data_protection()};
    core::JobRunner jobs{desk.os(), std::make_shared<core::ConsoleNotifier>()};
    std::unique_ptr<core::AuditTrail> audit;
    ui::UiContext context;
};

// Runs the GUI thread's event loop until the page is idle; the longest gap
// between two turns of the loop is the longest the window could not answer.
double spin_until_idle(const ui::CompliancePage& page) {
    QElapsedTimer turn;
    turn.start();
    qint64 longest = 0;
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, turn.nsecsElapsed());
        turn.restart();
    } while (page.working());
    return static_cast<double>(longest) / 1e6;
}

void run(benchmark::State& state, void (ui::CompliancePage::*press)()) {
    Scene scene;
    ui::CompliancePage page(scene.context);
    page.resize(1100, 900);
    page.show();
    spin_until_idle(page);
    double gui_max = 0;
    for (auto _ : state) {
        (page.*press)();
        gui_max = std::max(gui_max, spin_until_idle(page));
    }
    state.counters["gui_max_ms"] = gui_max;
    state.counters["records"] = TRAIL_RECORDS;
    if (gui_max >= 50.0) {
        state.SkipWithError("the GUI thread went 50 ms or more without answering");
    }
}

void BM_Recheck100k(benchmark::State& state) { run(state, &ui::CompliancePage::recheck); }
BENCHMARK(BM_Recheck100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Verify100k(benchmark::State& state) { run(state, &ui::CompliancePage::verify_audit); }
BENCHMARK(BM_Verify100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
