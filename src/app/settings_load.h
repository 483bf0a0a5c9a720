#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace tessal::platform {
class Os;
}
namespace tessal::core {
class Config;
}

namespace tessal::app {

// The settings as the program starts with them, and what the one-time import
// of the older tools' settings copied ("<file>: [<section>] <key>", never a
// value).
struct LoadedConfig {
    std::shared_ptr<core::Config> cfg;
    QStringList imported;
    // Why the first run's save failed (a full disk, the file held open);
    // empty when it worked or did not run. Said once the notifier is up.
    QString save_error;
};

// TessalHub.ini next to the program: written fresh when missing (prompt files
// of the personal build beside it), loaded, and on the first run of an edition
// that imports, the older tools' values taken in and the import marked done.
// extra_search_dirs are searched for the older files before the usual places.
LoadedConfig load_config(platform::Os& os, const QStringList& extra_search_dirs = {});

}  // namespace tessal::app
