#include "app/pacs_detector.h"

#include "core/config.h"
#include "core/edition.h"
#include "core/log.h"
#include "features/editions/edition_modules.h"
#include "platform/clock.h"
#include "platform/os.h"
#include "powerscribe/log_folder.h"
#include "powerscribe/ps_dirs.h"
#include "powerscribe/watcher.h"

#include <chrono>
#include <exception>
#include <set>

namespace tessal::app {

namespace {

const QString kComponent = QStringLiteral("pacs");
const QString kRadWherePattern = QStringLiteral("RadWhereCOM_*.log");

QString setting_lower(const core::Config& settings, QStringView key, const QString& fallback) {
    const QString value = settings.value(u"PACS", key).trimmed().toLower();
    return value.isEmpty() ? fallback : value;
}

}  // namespace

PacsDetector::PacsDetector(platform::Os& os, const core::Config& settings, const ps::PSStateWatcher* watcher,
                           ps::ProcessNames names)
    : os_(os), settings_(settings), watcher_(watcher), names_(std::move(names)) {
    refresh();
}

QString PacsDetector::type() const {
    std::lock_guard lock(mutex_);
    return type_;
}

QString PacsDetector::detail() const {
    std::lock_guard lock(mutex_);
    return detail_;
}

bool PacsDetector::fresh_radwhere_log() const {
    try {
        QString folder;
        if (watcher_) {
            folder = watcher_->dirs().pacs;
        }
        if (folder.isEmpty()) {
            folder = ps::default_dirs(os_.environment(), settings_).pacs;
        }
        const double now = std::chrono::duration<double>(os_.clock().wall().time_since_epoch()).count();
        return ps::fresh(folder, kRadWherePattern, ps::RADWHERE_FRESH_S, now);
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("pacs log check failed: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

PacsDetector::Evaluation PacsDetector::evaluate() const {
    const QString configured = settings_.word(u"PACS", u"Type").toLower();
    if (!configured.isEmpty() && configured != u"auto") {
        return {configured, QStringLiteral("[PACS] Type=") + configured};
    }
    std::set<QString> running;
    try {
        for (const QString& name : names_()) {
            running.insert(name.toLower());
        }
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("process snapshot failed: ") + QString::fromUtf8(e.what()));
    }
    for (const QString& velox : VELOX_PROCESSES) {
        if (running.count(velox)) {
            return {QStringLiteral("velox"), QStringLiteral("veloxviewer.exe is running")};
        }
    }
    const std::pair<QString, QString> viewers[] = {
        {QStringLiteral("sectra"), setting_lower(settings_, u"SectraProcess", QStringLiteral("sectraworkstation.exe"))},
        {QStringLiteral("impax"), setting_lower(settings_, u"ImpaxProcess", QStringLiteral("impax-client-main.exe"))},
        {QStringLiteral("intellispace"),
         setting_lower(settings_, u"IntelliSpaceProcess", QStringLiteral("intellispacepacsradiology.exe"))},
    };
    for (const auto& [type, process] : viewers) {
        if (running.count(process)) {
            return {type, process + QStringLiteral(" is running")};
        }
    }
    if (fresh_radwhere_log()) {
        return {QStringLiteral("velox"), QStringLiteral("fresh RadWhereCOM_*.log under the PS360 PACS log folder")};
    }
    return {QStringLiteral("sectra"), features::module_here(u"tarvik")
                                          ? QStringLiteral("no PACS process found; manual snips")
                                          : QStringLiteral("no PACS process found; set [PACS] Type=Other for another viewer")};
}

bool PacsDetector::refresh() {
    const Evaluation now = evaluate();
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        changed = now.type != type_;
        type_ = now.type;
        detail_ = now.reason;
    }
    if (changed) {
        core::log(kComponent, QStringLiteral("PACS type -> %1 (%2)").arg(now.type, now.reason));
    }
    return changed;
}

}  // namespace tessal::app
