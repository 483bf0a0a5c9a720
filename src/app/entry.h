#pragma once

#include "features/editions/edition_modules.h"

#include <QStringList>

namespace tessal::platform {
class Os;
}

namespace tessal::app {

// The one-shot and diagnostic flags of the console modes.
extern const QStringList CLI_FLAGS;

// What --help prints: every option the program takes, the worksheet steps
// only where the build carries them and the edition ships them.
QString usage_text(const features::BuiltModules& modules = features::built_modules());

// The process's three roads: --install anywhere is the console install;
// else any console flag runs the console modes (an exception there is
// logged and printed with its trace, exit code 2); else the tray
// application. --help (-h, /?) prints usage_text and exits 0. Arguments are
// compared lower-cased, in any position; an option that matches nothing is
// named on standard error and in the log, then ignored.
int dispatch(platform::Os& os, const QStringList& args);

}  // namespace tessal::app
