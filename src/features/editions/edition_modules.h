#pragma once

#include "features/editions/auto_sync.h"
#include "features/editions/tarvik_pipelines.h"

#include <memory>

namespace tessal::features {

// The modules only some editions contain. This code base carries neither, so
// both answer nothing whatever the edition, and every caller takes its
// "module absent" path. Callers ask feature_enabled("tarvik") or
// feature_enabled("autosync") first and build nothing when it is false.
inline std::unique_ptr<TarvikPipelines> make_tarvik_pipelines(const TarvikDeps&) {
    return nullptr;
}

inline std::unique_ptr<AutoSync> make_auto_sync(const AutoSyncDeps&) {
    return nullptr;
}

}  // namespace tessal::features
