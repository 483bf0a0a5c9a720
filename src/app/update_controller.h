#pragma once

#include "core/edition.h"
#include "core/update_facts.h"
#include "core/updater.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessal::platform {
class Os;
}

namespace tessal::core {
class Config;
class Notifier;
}

namespace tessal::app {

// Appends one audit event with its extra fields.
using AuditRecord = std::function<void(const QString& event, const nlohmann::ordered_json& fields)>;

// What decides whether this copy updates itself and how.
struct UpdateSetup {
    bool packaged = false;   // the packaged executable, not a source run
    bool installed = false;  // the installed copy
    bool auto_update = true;  // [Update] AutoUpdate
    QString manifest_value;   // [Update] ManifestUrl
    core::Edition edition = core::Edition::Personal;
    QString install_folder;
    std::optional<QString> updated_from;  // --updated-from
    // The checker's means; tests inject their own.
    std::shared_ptr<core::UpdateOpener> opener;
    std::vector<core::ReleaseKey> keys = core::release_keys();
    double first_delay_s = core::FIRST_CHECK_DELAY_S;
};
// The running program's setup from its environment and settings.
UpdateSetup update_setup(platform::Os& os, const core::Config& config, std::optional<QString> updated_from);

// A tray row of the updater: its text and the action it runs.
struct UpdateRow {
    QString label;
    QString action;
    friend bool operator==(const UpdateRow&, const UpdateRow&) = default;
};

// The application's side of the self-update, on the GUI thread: the checker,
// the tray rows, the manual check, the ready and status toasts and applying.
// The checker's callbacks arrive on its thread and are posted here.
class UpdateController : public QObject {
    Q_OBJECT
public:
    UpdateController(platform::Os& os, std::shared_ptr<core::Notifier> notifier, AuditRecord audit,
                     QObject* parent = nullptr);
    ~UpdateController() override;

    // Called to rebuild the tray menu, and to leave the event loop after a
    // successful apply.
    std::function<void()> rebuild_tray;
    std::function<void()> request_exit;

    // After the UI is up: the "updated" toast and audit record, then the
    // checker when this copy updates itself.
    void start(UpdateSetup setup);
    // At shutdown: false when the checker's thread missed the deadline; it may
    // then still call this object's handlers, so the caller keeps it alive.
    bool stop(double deadline_s = 2.0);

    // Whether the checker runs, or why not; the channel and the host asked.
    core::UpdateFacts update_facts() const;
    // {enabled, status, ready}
    QVariantMap update_state() const;
    std::vector<UpdateRow> menu_items() const;
    void check_for_update();
    void apply_update();
    // The installed executable to start once the program has shut down,
    // after a successful apply; empty otherwise.
    QString restart_target() const { return restart_target_; }
    // The executable of the version the apply replaced; empty without one.
    QString restart_fallback() const { return restart_fallback_; }

    core::UpdateChecker* checker() const { return checker_.get(); }

public slots:
    void on_update_ready(const QString& version);
    void on_update_status(const QString& text, bool manual);

private:
    platform::Os& os_;
    std::shared_ptr<core::Notifier> notifier_;
    AuditRecord audit_;
    UpdateSetup setup_;
    std::unique_ptr<core::UpdateChecker> checker_;
    QString announced_;
    QString restart_target_;
    QString restart_fallback_;
};

// After shutdown: logs and starts the new executable with --updated-from and
// this version. When it does not start, `previous` is put back in its place
// and started instead and a box says so, so the user is never left with
// nothing running. True when the
// new executable started. The caller releases the single-instance mutex first.
bool restart_into(platform::Os& os, const QString& target, const QString& previous = {});

// The status text as a toast shows it: at most 200 characters, the first
// upper-cased and the rest lower-cased.
QString status_toast_text(const QString& status);

}  // namespace tessal::app
