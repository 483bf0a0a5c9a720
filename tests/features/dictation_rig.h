#pragma once

#include "core/clipboard.h"
#include "core/config.h"
#include "core/input.h"
#include "core/job_runner.h"
#include "core/windows.h"
#include "features/dictation/dictation_actions.h"
#include "features/dictation/json_state_store.h"
#include "platform/sim/desktop.h"
#include "platform/sim/input.h"
#include "support/log_capture.h"
#include "support/recording_notifier.h"

#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>

namespace tessal::features {

// A failed compare shows the route, not its bytes.
inline void PrintTo(const Route& route, std::ostream* os) {
    *os << route.key.toStdString() << " -> " << route.target.toStdString() << " (" << route.detail.toStdString()
        << ") sent [" << route.sent.join(QStringLiteral(", ")).toStdString() << "]";
}

}  // namespace tessal::features

namespace tessal::test {

// The dictation keys on a simulated desktop: the program's real window, input
// and clipboard services on the desktop's virtual clock, settings in memory, a
// state file in a scratch folder. Build the actions after arranging settings
// that the constructor reads (the sites).
class DictationRig {
public:
    DictationRig()
        : input(desk.os()),
          windows(desk.os(), input),
          clipboard(desk.os(), &windows),
          cfg(dir.filePath(QStringLiteral("TessalHub.ini")), desk.os().data_protection()),
          notifier(std::make_shared<RecordingNotifier>()),
          jobs(desk.os(), notifier),
          services{desk.os(), windows, input, clipboard} {
        cfg.load();
    }
    ~DictationRig() { jobs.stop(); }  // no key may still run on the actions
    DictationRig(const DictationRig&) = delete;
    DictationRig& operator=(const DictationRig&) = delete;

    void set(const char* section, const char* key, const QString& value) {
        cfg.set(QString::fromUtf8(section), QString::fromUtf8(key), value);
    }

    QString state_path() const { return dir.filePath(QStringLiteral("state/dictation.json")); }

    features::DictationActions& actions(features::DictationHooks hooks = {}) {
        if (!actions_) {
            rebuild(std::move(hooks));
        }
        return *actions_;
    }
    // A new object over the same settings and state file (a restart).
    features::DictationActions& rebuild(features::DictationHooks hooks = {}) {
        actions_.reset();
        actions_ = std::make_unique<features::DictationActions>(
            cfg, notifier, jobs, [this] { return pacs_type(); },
            std::make_shared<features::JsonStateStore>(state_path()), services, std::move(hooks));
        return *actions_;
    }

    QString pacs_type() const {
        std::lock_guard lock(pacs_mutex_);
        return pacs_source_ ? pacs_source_() : pacs_type_;
    }
    // The detected type from elsewhere (a PACS detector) instead of set_pacs_type.
    void set_pacs_source(std::function<QString()> source) {
        std::lock_guard lock(pacs_mutex_);
        pacs_source_ = std::move(source);
    }
    void set_pacs_type(const QString& type) {
        std::lock_guard lock(pacs_mutex_);
        pacs_type_ = type;
    }

    std::chrono::nanoseconds now() { return desk.os().clock().monotonic(); }

    // A plain PowerScribe 360 window (the process the editor keys look for).
    platform::WindowId launch_powerscribe() {
        return desk.launch(platform::sim::FakeApp(platform::sim::AppSpec{
            u"Nuance.PowerScribe360.exe", {}, platform::sim::WindowSpec{.title = u"PowerScribe 360"}}));
    }

    // Key-down times of the keys a window received (modifiers left out), in order.
    std::vector<std::chrono::nanoseconds> key_downs(platform::WindowId window) {
        std::vector<std::chrono::nanoseconds> out;
        for (const auto& r : desk.events()) {
            const auto* key = std::get_if<platform::KeyInput>(&r.event);
            if (key && r.target == window && !(key->flags & platform::kKeyUp) && !r.token.empty()) {
                out.push_back(r.at);
            }
        }
        return out;
    }

    QStringList tips() const {
        QStringList out;
        for (const auto& m : notifier->messages()) {
            if (m.op == u"tip") {
                out << m.text;
            }
        }
        return out;
    }

    QTemporaryDir dir;
    LogCapture logs;
    platform::sim::Desktop desk;
    core::Input input;
    core::Windows windows;
    core::Clipboard clipboard;
    core::Config cfg;
    std::shared_ptr<RecordingNotifier> notifier;
    core::JobRunner jobs;
    features::DictationServices services;

private:
    mutable std::mutex pacs_mutex_;
    QString pacs_type_ = QStringLiteral("sectra");
    std::function<QString()> pacs_source_;
    std::unique_ptr<features::DictationActions> actions_;
};

}  // namespace tessal::test
