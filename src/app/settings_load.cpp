#include "app/settings_load.h"

#include "app/legacy_cutover.h"
#include "core/config.h"
#include "core/config_template.h"
#include "core/edition.h"
#include "core/legacy_import.h"
#include "core/log.h"
#include "core/paths.h"
#include "platform/local_files.h"
#include "platform/os.h"
#include "platform/system.h"
#include "ui/error_text.h"

#include <QFileInfo>

#include <exception>
#include <filesystem>

namespace tessal::app {

namespace {

void app_log(const QString& message) { core::log(QStringLiteral("app"), message); }

}  // namespace

LoadedConfig load_config(platform::Os& os, const QStringList& extra_search_dirs) {
    const auto& env = os.environment();
    const QString path = core::config_path(env);
    // Saves a kill cut short leave their temporary siblings; those of
    // processes no longer running go at every start.
    for (const QString& folder : {QFileInfo(path).absolutePath(), core::data_dir(env)}) {
        platform::remove_stale_saves(std::filesystem::path(folder.toStdU16String()));
    }
    const bool missing = !QFileInfo::exists(path);
    const bool written = core::write_default_config(path);
    const QStringList prompts = core::materialize_first_run(env);
    if (missing || !prompts.isEmpty()) {
        app_log(QStringLiteral("first run in %1: ini %2, prompts created: %3")
                    .arg(core::app_dir(env), written ? QStringLiteral("written") : QStringLiteral("present"),
                         prompts.isEmpty() ? QStringLiteral("none") : prompts.join(QStringLiteral(", "))));
    }

    LoadedConfig loaded;
    loaded.cfg = std::make_shared<core::Config>(path, os.data_protection());
    loaded.cfg->load();

    auto& cfg = *loaded.cfg;
    if (core::feature_enabled(u"legacy_import") && !cfg.on(u"General", u"LegacyImportDone")) {
        QStringList folders = extra_search_dirs;
        folders += legacy_search_dirs(env);
        try {
            loaded.imported = core::import_legacy(cfg, folders, &os.system()).imported;
        } catch (...) {
            app_log(QStringLiteral("legacy import failed: ") + ui::error_text(std::current_exception()));
            loaded.imported.clear();
        }
        // Marked done whatever happened, so a failing import is never retried.
        cfg.set(QStringLiteral("General"), QStringLiteral("LegacyImportDone"), QStringLiteral("on"));
        if (const core::ConfigResult saved = cfg.save(); !saved.ok()) {
            loaded.save_error = saved.error;
        }
        if (!loaded.imported.isEmpty()) {
            app_log(QStringLiteral("first run: imported %1 legacy value(s)").arg(loaded.imported.size()));
        }
    }
    return loaded;
}

}  // namespace tessal::app
