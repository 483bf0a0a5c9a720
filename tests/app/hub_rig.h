#pragma once

#include "app/bridge.h"
#include "app/hub_app.h"
#include "core/audit_trail.h"
#include "core/edition.h"
#include "platform/sim/desktop.h"
#include "recording_ui.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tessal::test {

// The toolkit application the application object is built with; one per
// test process, made on first use.
inline QCoreApplication& core_application() {
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        new QCoreApplication(argc, argv);  // lives as long as the process
    }
    return *QCoreApplication::instance();
}

// The application object's audit records of `event`, among its latest 200.
inline std::vector<nlohmann::ordered_json> audit_events(app::HubApp& app, const char* event) {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& r : app.audit()->recent(200)) {
        if (r.value("event", std::string()) == event) {
            out.push_back(r);
        }
    }
    return out;
}

// Delivers the GUI thread's events until the compliance run under way (if
// any) has handed its result over; false when it is still running at the end.
inline bool compliance_settled(app::HubApp& app, std::chrono::milliseconds budget = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    for (;;) {
        QCoreApplication::processEvents();
        if (!app.compliance_running()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The application object on a simulated desktop on real time: a packaged
// executable in a scratch folder (so the settings file is the test's own), a
// scratch data folder, the edition chosen through TESSALHUB_EDITION, and the
// interface `Ui` (the headless recording one unless a widget test brings the
// real widgets). Settings are written to the file before start. Code that
// only sleeps on the calling thread may run on virtual time.
template <class Ui>
class BasicHubRig {
public:
    explicit BasicHubRig(std::u16string edition = u"personal", bool virtual_time = false)
        : desk(platform::sim::Desktop::Options{.virtual_time = virtual_time}) {
        core_application();
        auto& env = desk.scripted_environment();
        env.set_executable_path(QDir(dir.path()).filePath(QStringLiteral("app/TessalHub.exe")).toStdU16String());
        env.set_variable(u"TESSALHUB_DATA_DIR", QDir(dir.path()).filePath(QStringLiteral("data")).toStdU16String());
        env.set_variable(u"LOCALAPPDATA", QDir(dir.path()).filePath(QStringLiteral("local")).toStdU16String());
        env.set_variable(u"APPDATA", QDir(dir.path()).filePath(QStringLiteral("roaming")).toStdU16String());
        env.set_variable(u"TESSALHUB_EDITION", std::move(edition));
        QDir().mkpath(QDir(dir.path()).filePath(QStringLiteral("app")));
        core::bind_environment(&desk.os().environment());
        // The feed stays off unless a test wants it: its port is the machine's.
        set("Tessal", "SyncServer", "off");
        // PowerScribe's logs are looked for in the scratch folder only.
        set("PowerScribe", "AppLogDir", dir.filePath(QStringLiteral("ps-logs")));
        set("PowerScribe", "PacsLogDir", dir.filePath(QStringLiteral("ps-pacs")));
        set("PowerScribe", "PsOneLogDir", dir.filePath(QStringLiteral("ps-one")));
    }
    ~BasicHubRig() {
        app.reset();
        core::bind_environment(nullptr);
    }
    BasicHubRig(const BasicHubRig&) = delete;
    BasicHubRig& operator=(const BasicHubRig&) = delete;

    // A settings value written into TessalHub.ini before start.
    void set(const std::string& section, const std::string& key, const QString& value) {
        settings[section][key] = value;
    }

    QString ini_path() const { return QDir(dir.path()).filePath(QStringLiteral("app/TessalHub.ini")); }
    QString data_dir() const { return QDir(dir.path()).filePath(QStringLiteral("data")); }

    void write_settings() {
        QString text;
        for (const auto& [section, values] : settings) {
            text += QStringLiteral("[%1]\r\n").arg(QString::fromStdString(section));
            for (const auto& [key, value] : values) {
                text += QStringLiteral("%1 = %2\r\n").arg(QString::fromStdString(key), value);
            }
            text += QStringLiteral("\r\n");
        }
        QFile file(ini_path());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text.toUtf8());
    }

    app::HubApp& build(app::HubFactories factories = {}) {
        write_settings();
        app = std::make_unique<app::HubApp>(core_application(), bridge, desk.os(), ui, std::move(factories));
        return *app;
    }
    app::HubApp& start(app::HubFactories factories = {}) {
        build(std::move(factories)).start();
        return *app;
    }

    QTemporaryDir dir;
    LogCapture logs;
    platform::sim::Desktop desk;
    Ui ui;
    app::Bridge bridge;
    std::map<std::string, std::map<std::string, QString>> settings;
    std::unique_ptr<app::HubApp> app;
};

using HubRig = BasicHubRig<RecordingUi>;

}  // namespace tessal::test
