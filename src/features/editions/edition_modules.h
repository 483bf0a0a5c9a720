#pragma once

#include "features/editions/auto_sync.h"
#include "features/editions/browser_login.h"
#include "features/editions/tarvik_pipelines.h"

#include "core/edition.h"

#include <memory>
#include <string_view>

namespace tessal::features {

// The modules only some editions contain. This code base carries neither, so
// both answer nothing whatever the edition, and every caller takes its
// "module absent" path. Callers ask module_here("tarvik") or
// module_here("autosync") first and build nothing when it is false.
inline std::unique_ptr<TarvikPipelines> make_tarvik_pipelines(const TarvikDeps&) {
    return nullptr;
}

inline std::unique_ptr<AutoSync> make_auto_sync(const AutoSyncDeps&) {
    return nullptr;
}

// Which of those modules this build carries. A module the build lacks counts
// as one the edition does not ship: its keys are not registered, not listed
// by --check, and its console flags say the build has none.
struct BuiltModules {
    bool tarvik = false;
    bool autosync = false;
    bool browser_login = false;
};

inline BuiltModules built_modules() {
    // The worksheet and sync factories above answer nothing.
    return {.tarvik = false, .autosync = false, .browser_login = static_cast<bool>(make_browser_launcher())};
}

// The one question every caller asks of a module ("tarvik", "autosync",
// "browser_login"): the build carries it and the edition ships it.
inline bool module_here(std::u16string_view name, const BuiltModules& modules = built_modules()) {
    const bool built = (name == u"tarvik" && modules.tarvik) || (name == u"autosync" && modules.autosync) ||
                       (name == u"browser_login" && modules.browser_login);
    return built && core::feature_enabled(name);
}

}  // namespace tessal::features
