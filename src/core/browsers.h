#pragma once

#include "platform/types.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <set>

namespace tessal::platform {
class Os;
}

namespace tessal::core {

class Windows;

// Finding and starting browsers, and opening addresses with the system's
// default handler. Log lines go under "browsers".
class Browsers {
public:
    Browsers(platform::Os& os, Windows& windows);

    // The full path of an executable registered under App Paths (current user,
    // then machine; default, 64-bit and 32-bit views) or found on PATH.
    std::optional<QString> resolve_browser(QStringView exe_name);
    // Starts it detached; every argument is quoted by the Windows rules, so an
    // address can never split into extra switches.
    bool launch(QStringView exe_name, const QStringList& arguments = {});
    // Only http and https addresses; anything else is refused.
    bool open_url(QStringView address);
    // An existing local file or folder, with the shell's default handler.
    bool open_path(QStringView path);
    // The visible, titled top-level windows of that process.
    std::set<platform::WindowId> snapshot_windows(QStringView exe_name);
    // Polls every 100 ms for a window of that process not among `before`.
    std::optional<platform::WindowId> wait_new_window(QStringView exe_name, const std::set<platform::WindowId>& before,
                                                      double timeout_s);

private:
    QString expand_environment(const QString& text);

    platform::Os& os_;
    Windows& windows_;
};

}  // namespace tessal::core
