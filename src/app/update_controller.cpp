#include "app/update_controller.h"

#include "core/app_info.h"
#include "core/config.h"
#include "core/install.h"
#include "core/log.h"
#include "core/notifier.h"
#include "core/paths.h"
#include "core/site.h"
#include "platform/os.h"
#include "platform/system.h"

#include <QFileInfo>
#include <QMetaObject>

namespace tessal::app {

namespace {

QString app_name() {
    return QString::fromUtf16(core::APP_NAME);
}

QString app_version() {
    return QString::fromUtf16(core::APP_VERSION);
}

QString site() {
    return QString::fromUtf16(core::SITE_HOST);
}

}  // namespace

UpdateSetup update_setup(platform::Os& os, const core::Config& config, std::optional<QString> updated_from) {
    const platform::Environment& env = os.environment();
    UpdateSetup setup;
    setup.packaged = core::is_frozen(env);
    setup.installed = core::is_installed_copy(env);
    setup.auto_update = config.on(u"Update", u"AutoUpdate");
    setup.manifest_value = config.get(u"Update", u"ManifestUrl");
    setup.edition = core::current_edition();
    setup.install_folder = core::install_dir(env);
    setup.updated_from = std::move(updated_from);
    return setup;
}

QString status_toast_text(const QString& status) {
    const QString cut = status.left(200);
    return cut.left(1).toUpper() + cut.mid(1).toLower();
}

UpdateController::UpdateController(platform::Os& os, std::shared_ptr<core::Notifier> notifier, AuditRecord audit,
                                   QObject* parent)
    : QObject(parent), os_(os), notifier_(std::move(notifier)), audit_(std::move(audit)) {}

UpdateController::~UpdateController() {
    stop();
}

core::UpdateFacts UpdateController::update_facts() const {
    return core::update_facts(os_.environment(), setup_.packaged, setup_.installed, setup_.auto_update, setup_.edition,
                              setup_.manifest_value);
}

void UpdateController::start(UpdateSetup setup) {
    setup_ = std::move(setup);
    if (setup_.updated_from) {
        notifier_->notify(QStringLiteral("%1 updated to %2").arg(app_name(), app_version()),
                          QStringLiteral("Was %1. Your settings are unchanged.").arg(*setup_.updated_from),
                          u"ok");
        if (audit_) {
            audit_(QStringLiteral("update_applied"), {{"from_version", setup_.updated_from->toStdString()}});
        }
    }
    if (!update_facts().runs()) {
        return;
    }
    core::UpdateChecker::Options options;
    options.folder = setup_.install_folder;
    options.opener = setup_.opener;
    options.first_delay_s = setup_.first_delay_s;
    options.edition = setup_.edition;
    options.keys = setup_.keys;
    // The private-channel edition asks its own address, or the override.
    if (core::is_private_channel(setup_.edition)) {
        options.private_manifest = core::manifest_url(os_.environment(), setup_.edition, setup_.manifest_value);
    }
    // Both run on the checker's thread; the handlers run here, posted.
    options.on_ready = [this](const QString& version) {
        QMetaObject::invokeMethod(this, [this, version] { on_update_ready(version); }, Qt::QueuedConnection);
    };
    checker_ = std::make_unique<core::UpdateChecker>(os_, std::move(options));
    checker_->on_status = [this](const QString& text, bool manual) {
        QMetaObject::invokeMethod(this, [this, text, manual] { on_update_status(text, manual); }, Qt::QueuedConnection);
    };
    checker_->start();
    if (const auto ready = checker_->ready_version()) {
        on_update_ready(*ready);
    }
}

bool UpdateController::stop(double deadline_s) {
    return checker_ ? checker_->stop(deadline_s) : true;
}

QVariantMap UpdateController::update_state() const {
    if (!checker_) {
        return {{QStringLiteral("enabled"), false}, {QStringLiteral("status"), QString()},
                {QStringLiteral("ready"), QVariant()}};
    }
    const auto ready = checker_->ready_version();
    return {{QStringLiteral("enabled"), true},
            {QStringLiteral("status"), checker_->last_status()},
            {QStringLiteral("ready"), ready ? QVariant(*ready) : QVariant()}};
}

std::vector<UpdateRow> UpdateController::menu_items() const {
    if (!checker_) {
        return {};
    }
    if (const auto ready = checker_->ready_version()) {
        return {{QStringLiteral("Restart to update to %1").arg(*ready), QStringLiteral("app.update_apply")}};
    }
    return {{QStringLiteral("Check for updates"), QStringLiteral("app.update_check")}};
}

void UpdateController::check_for_update() {
    const bool is_private = core::is_private_channel(setup_.edition);
    if (!checker_) {
        notifier_->notify(QStringLiteral("Updates"),
                          is_private ? QStringLiteral("This copy does not update itself. Set [Update] ManifestUrl to "
                                                      "your private update folder, or install new builds by hand.")
                                     : QStringLiteral("This copy does not update itself. Download the latest Tessal "
                                                      "Hub from %1/download.")
                                           .arg(site()),
                          u"info");
        return;
    }
    notifier_->notify(QStringLiteral("Checking for updates"),
                      QStringLiteral("Looking for a newer Tessal Hub %1.")
                          .arg(is_private ? QStringLiteral("at your private update address")
                                          : QStringLiteral("on %1").arg(site())),
                      u"info");
    checker_->check_now();
}

void UpdateController::on_update_ready(const QString& version) {
    if (rebuild_tray) {
        rebuild_tray();
    }
    if (version == announced_) {
        return;
    }
    announced_ = version;
    if (audit_) {
        audit_(QStringLiteral("update_ready"), {{"to_version", version.toStdString()}});
    }
    notifier_->notify(QStringLiteral("%1 %2 is ready").arg(app_name(), version),
                      QStringLiteral("Right-click the tray icon and choose 'Restart to update' when convenient. It "
                                     "takes a few seconds and changes no settings."),
                      u"info");
}

void UpdateController::on_update_status(const QString& text, bool manual) {
    if (!manual || !checker_ || checker_->ready_version()) {
        return;
    }
    notifier_->notify(QStringLiteral("Updates"), status_toast_text(text),
                      text.startsWith(QStringLiteral("check failed")) ? u"warn" : u"ok");
}

void UpdateController::apply_update() {
    if (!checker_ || !checker_->ready_version()) {
        return;
    }
    try {
        const auto [installed, version, previous] =
            core::apply_staged(os_.files(), setup_.install_folder, core::running_exe(os_.environment()));
        if (audit_) {
            audit_(QStringLiteral("update_restart"), {{"to_version", version.toStdString()}});
        }
        restart_target_ = installed;
        restart_fallback_ = previous;
        if (request_exit) {
            request_exit();
        }
    } catch (const core::UpdateError& e) {
        core::log(QStringLiteral("update"), QStringLiteral("update not applied: %1").arg(e.message()));
        checker_->clear_ready_version();
        if (rebuild_tray) {
            rebuild_tray();
        }
        notifier_->notify(QStringLiteral("Update not applied"),
                          QStringLiteral("%1. Tessal Hub keeps running the current version and will try again later.")
                              .arg(e.message()),
                          u"warn");
    }
}

bool restart_into(platform::Os& os, const QString& target, const QString& previous) {
    core::log(QStringLiteral("update"),
              QStringLiteral("restarting into %1 after the update").arg(QFileInfo(target).fileName()));
    if (core::launch(os, target, {QStringLiteral("--updated-from"), app_version()})) {
        return true;
    }
    // The previous version goes back in place first, so what starts at the
    // next sign-in, and what a later download hands over to, is a copy that runs.
    const bool back = !previous.isEmpty() &&
                      core::launch(os, core::roll_back(os.files(), QFileInfo(target).absolutePath(), previous), {});
    core::log(QStringLiteral("update"), back ? QStringLiteral("the updated version did not start; started the previous one")
                                             : QStringLiteral("the updated version did not start, nor the previous one"));
    const QString text =
        back ? QStringLiteral("The updated %1 could not be started. The previous version (%2) was started instead; "
                              "the update will be offered again.")
                   .arg(app_name(), app_version())
             : QStringLiteral("The updated %1 could not be started, nor the previous version. Start %1 again from "
                              "the Start menu.")
                   .arg(app_name());
    os.system().message_box(0, text.toStdU16String(), app_name().toStdU16String(),
                            platform::kMbOk | platform::kMbIconWarning);
    return false;
}

}  // namespace tessal::app
