// How long a Re-check pressed on the Compliance page holds the window, with a
// year's trail (100,000 records in twelve month files) and the program's own
// style: the press, the checks on a worker as the application runs them, the
// result shown on the page and the trail's read that follows it. Reported per
// press: the longest turn of the GUI thread's event loop (the longest the
// window could not answer) and the time the page took to show the result.
// Needs no benchmark library, so the Windows build has it too (run it under
// Wine): build/default/bench/recheck_gui_bench [presses],
// wine64 build/windows/bench/recheck_gui_bench.exe [presses].
#include "support/audit_fixture.h"
#include "core/audit_trail.h"
#include "core/compliance.h"
#include "core/config.h"
#include "core/console_notifier.h"
#include "core/job_runner.h"
#include "platform/sim/desktop.h"
#include "ui/pages/compliance_page.h"
#include "ui/theme.h"
#include "ui/ui_context.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace tessal;

constexpr int TRAIL_RECORDS = 100'000;

double ms(qint64 ns) { return static_cast<double>(ns) / 1e6; }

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
        context.compliance_checks = [this](bool refresh) -> std::optional<core::ChecksResult> {
            if (!refresh) {
                return cached;
            }
            core::ChecksInputs inputs;
            inputs.edition = core::Edition::Hipaa;
            inputs.audit = audit.get();
            inputs.audit_dir = dir.path();
            return core::run_checks(*config.snapshot(), inputs);
        };
        // As the application wires it: the checks on its worker, then every
        // page told on the GUI thread.
        context.actions[QStringLiteral("app.compliance")] = [this](const ui::ActionArgs&) -> ui::ActionResult {
            jobs.submit(QStringLiteral("compliance"), [this] {
                std::optional<core::ChecksResult> result = context.compliance_checks(true);
                QMetaObject::invokeMethod(
                    qApp,
                    [this, result = std::move(result)] {
                        cached = result;
                        QElapsedTimer shown;
                        shown.start();
                        if (page) {
                            static_cast<ui::Page*>(page.data())->compliance_changed();
                        }
                        show_ns = shown.nsecsElapsed();
                        answered = true;
                    },
                    Qt::QueuedConnection);
            }, core::JobKind::Bypass);
            return std::nullopt;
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
    std::optional<core::ChecksResult> cached;
    QPointer<ui::CompliancePage> page;
    qint64 show_ns = 0;
    bool answered = false;
};

// Turns the event loop until the page is idle; the longest turn.
qint64 spin_until(const std::function<bool()>& done) {
    QElapsedTimer turn;
    qint64 longest = 0;
    do {
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, turn.nsecsElapsed());
    } while (!done());
    return longest;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::apply_theme(app);
    const int presses = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    Scene scene;
    ui::CompliancePage page(scene.context);
    scene.page = &page;
    page.resize(1100, 900);
    page.show();
    page.set_current(true);
    spin_until([&] { return scene.answered && !page.working(); });

    std::vector<double> longest;
    std::vector<double> shown;
    for (int i = 0; i < presses; ++i) {
        scene.answered = false;
        page.recheck();
        const qint64 turn = spin_until([&] { return scene.answered && !page.working(); });
        longest.push_back(ms(turn));
        shown.push_back(ms(scene.show_ns));
        std::printf("press %2d: longest GUI-thread turn %7.2f ms, result shown in %7.2f ms\n", i + 1, longest.back(),
                    shown.back());
    }
    std::sort(longest.begin(), longest.end());
    std::sort(shown.begin(), shown.end());
    const double worst = longest.back();
    std::printf("%d presses, %d records: longest turn median %.2f ms, max %.2f ms; shown median %.2f ms, max %.2f ms\n",
                presses, TRAIL_RECORDS, longest[longest.size() / 2], worst, shown[shown.size() / 2], shown.back());
    std::printf("%s\n", worst < 50.0 ? "under 50 ms" : "50 ms or more: the window was held");
    return worst < 50.0 ? 0 : 1;
}
