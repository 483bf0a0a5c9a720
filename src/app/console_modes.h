#pragma once

#include "features/editions/edition_modules.h"

#include <QStringList>

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>

namespace tessal::platform {
class Os;
}
namespace tessal::core {
class Config;
class Notifier;
}  // namespace tessal::core

namespace tessal::app {

inline constexpr int PROBE_COUNTDOWN_S = 5;
// The exit code of one-shots ended by Ctrl+C or a stop request (128 plus
// SIGINT, as shells report an interrupted command).
inline constexpr int INTERRUPTED_EXIT = 130;

// Where the console modes write: their own lines to `out`, the notifier's
// messages to `notices` (standard output when null).
struct ConsoleStreams {
    std::ostream& out;
    std::FILE* notices = nullptr;
};

// Builds the worksheet pipelines where the edition ships them; nothing when
// this build carries no such module.
using TarvikMaker = std::function<std::unique_ptr<features::TarvikPipelines>(const features::TarvikDeps&)>;

// The one-shot and diagnostic modes: one job on the calling thread, then the
// exit code. `args` are lower-cased. Exceptions escape to the caller.
// `modules` says which modules the build carries (what --check lists).
int run_cli(platform::Os& os, const QStringList& args, ConsoleStreams io,
            const TarvikMaker& make_tarvik = features::make_tarvik_pipelines,
            const features::BuiltModules& modules = features::built_modules());
// The --check report; its hotkey rows leave out the keys of modules the build lacks.
int run_check(platform::Os& os, core::Config& cfg, std::ostream& out,
              const features::BuiltModules& modules = features::built_modules());
int run_probe_editor(platform::Os& os, std::ostream& out, int countdown_s = PROBE_COUNTDOWN_S);
int run_setup_check(platform::Os& os, core::Config& cfg, core::Notifier& notifier, std::ostream& out,
                    int countdown_s = PROBE_COUNTDOWN_S);

}  // namespace tessal::app
