#pragma once

#include "core/browsers.h"
#include "core/clipboard.h"
#include "core/config.h"
#include "core/hotkeys.h"
#include "core/input.h"
#include "core/job_runner.h"
#include "core/windows.h"
#include "platform/sim/desktop.h"
#include "platform/sim/processes.h"
#include "powerscribe/process_source.h"
#include "powerscribe/watcher.h"
#include "support/ps_log_lines.h"
#include "ui/toast_manager.h"
#include "ui/ui_context.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace tessal::test {

// Real services over one simulated desktop on real time, lent to a UiContext
// as the application object lends them: settings in a scratch TessalHub.ini,
// the toasts, the job runner, the hotkey service (started), windows, input,
// clipboard, browsers and a PowerScribe watcher over scratch folders (stepped
// by the test, not started). Build it on the GUI thread.
class UiRig {
public:
    explicit UiRig(const QByteArray& ini = {}) {
        // State files (window.json, ...) stay in this rig's own folder.
        desk.scripted_environment().set_variable(u"TESSALHUB_DATA_DIR",
                                                 (dir.path() + QStringLiteral("/data")).toStdU16String());
        write_settings(ini);
        config.load();
        const QString root = dir.path() + QStringLiteral("/ps");
        for (const char* sub : {"applog", "pacs", "psone"}) {
            QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
        }
        dirs = ps::PsDirs{root + QStringLiteral("/applog"), root + QStringLiteral("/pacs"),
                          root + QStringLiteral("/psone"), root + QStringLiteral("/status.xml"),
                          root + QStringLiteral("/ShutDownLog.txt")};
        watcher = std::make_unique<ps::PSStateWatcher>(desk.os(), dirs, ps::process_table(desk.os().processes()));
        hotkeys.start();
    }
    ~UiRig() {
        hotkeys.stop();
        jobs.stop(std::chrono::milliseconds(500));
    }
    UiRig(const UiRig&) = delete;
    UiRig& operator=(const UiRig&) = delete;

    void write_settings(const QByteArray& ini) {
        QFile file(settings_path());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(ini);
    }
    QString settings_path() const { return dir.filePath(QStringLiteral("TessalHub.ini")); }

    // PowerScribe 360 running, signed in, with a report open on `accession`
    // and, when given, its exam name: as the watcher sees it after one tick.
    void open_report(const std::string& accession, const QString& exam = {}) {
        desk.processes().add(platform::sim::ProcessSpec{u"Nuance.PowerScribe360.exe", {}});
        QFile log(QDir(dirs.applog).filePath(QString::fromLatin1(ps::testing::APP_LOG_NAME)));
        log.open(QIODevice::WriteOnly | QIODevice::Append);
        log.write(QByteArray::fromStdString(ps::testing::login("08:00:00,000") +
                                            ps::testing::open("08:00:01,000", accession)));
        log.close();
        watcher->step();
        if (!exam.isEmpty()) {
            watcher->set_exam_name(exam);
        }
    }

    // A context lending every service the rig has; tests add actions.
    ui::UiContext context() {
        ui::UiContext c;
        c.cfg = &config;
        c.notifier = toasts.notifier();
        c.jobs = &jobs;
        c.watcher = watcher.get();
        c.hotkeys = &hotkeys;
        c.edition = core::edition_name(core::current_edition());
        c.windows = &windows;
        c.browsers = &browsers;
        c.clipboard = &clipboard;
        c.environment = &desk.os().environment();
        c.os = &desk.os();
        return c;
    }

    platform::sim::Desktop desk{platform::sim::Desktop::Options{false, false, {}}};
    QTemporaryDir dir;
    core::Config config{dir.filePath(QStringLiteral("TessalHub.ini")), desk.os().data_protection()};
    ui::ToastManager toasts;
    core::JobRunner jobs{desk.os(), toasts.notifier()};
    core::Input input{desk.os()};
    core::Windows windows{desk.os(), input};
    core::Clipboard clipboard{desk.os(), &windows};
    core::Browsers browsers{desk.os(), windows};
    core::HotkeyService hotkeys{desk.os()};
    ps::PsDirs dirs;
    std::unique_ptr<ps::PSStateWatcher> watcher;
};

}  // namespace tessal::test
