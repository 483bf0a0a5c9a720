#include "support/transfer_scene.h"

#include "platform/sim/processes.h"
#include "platform/sim/windows.h"
#include "powerscribe/feed_payload.h"
#include "powerscribe/process_source.h"
#include "support/ps_log_lines.h"

#include "support/time_zone.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace tessal::test {

using namespace std::chrono;
namespace sim = platform::sim;

namespace {

system_clock::time_point scene_start() {
    test::use_new_york_time();
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-12-15 08:00:00"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return system_clock::time_point(milliseconds(start.toMSecsSinceEpoch()));
}

sim::Desktop::Options desktop_options(const TransferScene::Options& options) {
    sim::Desktop::Options out;
    out.virtual_time = options.virtual_time;
    return out;
}

}  // namespace

TransferScene::TransferScene() : TransferScene(Options{}) {}

TransferScene::TransferScene(Options options)
    : desk(desktop_options(options)),
      input(desk.os()),
      windows(desk.os(), input),
      uia(desk.os(), windows),
      browsers(desk.os(), windows),
      clipboard(desk.os(), &windows),
      editors(windows),
      study_key(desk.os()),
      virtual_time_(options.virtual_time),
      psone_log_(options.psone_log) {
    if (virtual_time_) {
        desk.virtual_clock()->set_wall(scene_start());
    } else {
        test::use_new_york_time();
    }
    desk.scripted_environment().set_variable(u"TESSALHUB_DATA_DIR", root_.filePath(QStringLiteral("data")).toStdU16String());
    dirs_.applog = root_.filePath(QStringLiteral("App"));
    dirs_.pacs = root_.filePath(QStringLiteral("PACS"));
    dirs_.psone = root_.filePath(QStringLiteral("PSOnePACS"));
    dirs_.status = root_.filePath(QStringLiteral("status.xml"));
    dirs_.shutdown = root_.filePath(QStringLiteral("ShutDownLog.txt"));
    for (const QString& dir : {dirs_.applog, dirs_.pacs, dirs_.psone}) {
        QDir().mkpath(dir);
    }
    if (!options.app_log_at_start.empty()) {
        append_app_log(options.app_log_at_start);
    }
    config = std::make_unique<core::Config>(root_.filePath(QStringLiteral("TessalHub.ini")), desk.os().data_protection());
    config->load();
    ps::PSStateWatcher::Options watch;
    if (!virtual_time_) {
        watch.detect_s = 0;  // no real seconds spent waiting for the product detection
    }
    watcher = std::make_unique<ps::PSStateWatcher>(desk.os(), dirs_, ps::process_table(desk.os().processes()),
                                                   watch);
    step_watcher();
    if (virtual_time_) {
        schedule_steps();
    }
}

TransferScene::~TransferScene() {
    for (int id : hooks_) {
        desk.trace().remove_hook(id);
    }
    if (next_step_) {
        desk.cancel_after(*next_step_);
    }
}

void TransferScene::set(const QString& section, const QString& key, const QString& value) {
    config->set(section, key, value);
}

void TransferScene::step_watcher() {
    watcher->step();
}

void TransferScene::detect_product() {
    // The watcher picks its sources for a product it has just seen running at its next detection.
    if (virtual_time_) {
        desk.advance(duration_cast<nanoseconds>(duration<double>(ps::PSStateWatcher::DETECT_S)));
    } else {
        step_watcher();
    }
}

void TransferScene::schedule_steps() {
    const auto poll = duration_cast<nanoseconds>(duration<double>(ps::PSStateWatcher::POLL_S));
    next_step_ = desk.after(poll, [this] {
        step_watcher();
        schedule_steps();
    });
}

std::string TransferScene::now_stamp() const {
    const auto wall = const_cast<sim::Desktop&>(desk).clock().wall();
    const auto ms = duration_cast<milliseconds>(wall.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss,zzz")).toStdString();
}

void TransferScene::write_logs_of(bool ps360, bool psone) {
    ps360_writes_ = ps360;
    psone_writes_ = psone;
}

void TransferScene::append_app_log(const std::string& lines) {
    if (!ps360_writes_) {
        return;
    }
    QFile f(dirs_.applog + u'/' + QString::fromLatin1(ps::testing::APP_LOG_NAME));
    if (f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        f.write(lines.data(), static_cast<qint64>(lines.size()));
    }
}

void TransferScene::append_psone_log(const std::string& event) {
    if (!psone_log_ || !psone_writes_) {
        return;
    }
    const auto wall = desk.clock().wall();
    const auto ms = duration_cast<milliseconds>(wall.time_since_epoch()).count();
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms);
    QFile f(dirs_.psone + QStringLiteral("/RadWhereCOM_") + at.toString(QStringLiteral("yyyyMMdd")) +
            QStringLiteral(".log"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        const std::string line = at.toString(QStringLiteral("HH:mm:ss")).toStdString() + "  PID:1 -->" + event + "\r\n";
        f.write(line.data(), static_cast<qint64>(line.size()));
    }
}

platform::WindowId TransferScene::launch_ps360(sim::Ps360Options options) {
    const auto w = desk.launch(sim::FakePs360(std::move(options)));
    sign_in();
    detect_product();
    return w;
}

platform::WindowId TransferScene::launch_psone(sim::PsOneOptions options) {
    const auto w = desk.launch(sim::FakePsOne(std::move(options)));
    detect_product();
    return w;
}

platform::WindowId TransferScene::launch_remote_viewer(sim::RemoteViewerOptions options) {
    return desk.launch(sim::FakeRemoteViewer(std::move(options)));
}

platform::WindowId TransferScene::launch_editor(sim::AppSpec spec) {
    return desk.launch(sim::FakeEditorApp(std::move(spec)));
}

platform::WindowId TransferScene::launch_browser(sim::BrowserOptions options) {
    if (options.url.empty()) {
        options.url = u"https://tessal.ai/tessal-ai";
    }
    const auto w = desk.launch(sim::FakeBrowser(std::move(options)));
    desk.app<sim::FakeBrowser>(w)->set_study_source([this] {
        const ps::FeedPayload payload =
            ps::payload_for(feed_hold.shown(watcher->state()), study_key, ps::FeedEdition::unknown());
        return nlohmann::json::parse(payload.json).value("studyKey", std::string());
    });
    return w;
}

void TransferScene::sign_in() {
    if (!signed_in_) {
        signed_in_ = true;
        append_app_log(ps::testing::login(now_stamp()));
        append_psone_log("UserLoggedIn Event: Username:drsmith");
    }
    step_watcher();
}

void TransferScene::open_study(const std::string& accession) {
    if (!signed_in_) {
        sign_in();
    }
    append_app_log(ps::testing::open(now_stamp(), accession));
    append_psone_log("ReportOpened Event: Accessions:" + accession);
    open_accession_ = accession;
    step_watcher();
}

void TransferScene::switch_study(const std::string& accession) {
    switch_study_unseen(accession);
    step_watcher();
}

void TransferScene::switch_study_unseen(const std::string& accession) {
    if (open_accession_) {
        append_app_log(ps::testing::save_at(now_stamp()));
        append_psone_log("RW_ReportClosed Event: Status:Pending");
    }
    if (!signed_in_) {
        sign_in();
    }
    append_app_log(ps::testing::open(now_stamp(), accession));
    append_psone_log("ReportOpened Event: Accessions:" + accession);
    open_accession_ = accession;
}

void TransferScene::dictate() {
    append_app_log(ps::testing::dictate(now_stamp()));
    append_psone_log("DictationStopped Event");
    step_watcher();
}

void TransferScene::open_from_worklist() {
    if (open_accession_) {
        append_app_log(ps::testing::save_at(now_stamp()));
    }
    append_app_log(ps::testing::app(now_stamp(), "IRadWhere", "IRadWhere+ReportOpened()"));
    open_accession_ = std::string();
    step_watcher();
}

void TransferScene::close_study() {
    append_app_log(ps::testing::save_at(now_stamp()));
    append_psone_log("RW_ReportClosed Event: Status:Pending");
    open_accession_.reset();
    step_watcher();
}

QStringList TransferScene::accessions() const {
    return watcher->state().accessions;
}

void TransferScene::at(TracePoint point, std::function<void()> action) {
    auto fired = std::make_shared<bool>(false);
    hooks_.push_back(desk.trace().add_hook([point, action = std::move(action), fired](const sim::TraceEvent& event) {
        if (*fired || (!point.actor.empty() && event.actor != point.actor) || (point.kind && event.kind != *point.kind) ||
            (!point.what.empty() && event.what.find(point.what) == std::string::npos) ||
            (point.window != 0 && event.window != point.window)) {
            return;
        }
        *fired = true;
        action();
    }));
}

std::function<void(const QString&, const QString&, const nlohmann::ordered_json&)> TransferScene::audit_hook() {
    return [this](const QString& event, const QString& outcome, const nlohmann::ordered_json& fields) {
        std::lock_guard lock(audit_mutex_);
        audits_.push_back({event, outcome, fields});
    };
}

std::vector<AuditRecord> TransferScene::audits() const {
    std::lock_guard lock(audit_mutex_);
    return audits_;
}

bool TransferScene::leaked(const QString& text) const {
    const std::string needle = text.toStdString();
    for (const auto& event : desk.trace_events()) {
        if (event.what.find(needle) != std::string::npos || event.actor.find(needle) != std::string::npos) {
            return true;
        }
    }
    if (logs.contains(text)) {
        return true;
    }
    for (const auto& m : notifier.messages()) {
        if (m.title.contains(text) || m.text.contains(text)) {
            return true;
        }
    }
    for (const auto& a : audits()) {
        if (a.fields.dump().find(needle) != std::string::npos) {
            return true;
        }
    }
    // Every file the program could have written: the scene's folders and the log's.
    for (const QString& dir : {root_.path(), logs.dir()}) {
        QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text.toUtf8())) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace tessal::test
