// The window utilities: details of the window in front, always on top,
// transparency and the monitors.

#include "features/dictation/dictation_actions.h"

#include "core/log.h"
#include "core/notifier.h"
#include "core/windows.h"
#include "features/dictation/action_settings.h"

#include <stdexcept>

namespace tessal::features {

using namespace actions;

namespace {

constexpr int kTransparentAlpha = 150;

}  // namespace


std::optional<WindowInfo> DictationActions::window_info() {
    WindowInfo info;
    try {
        const WindowId front = desk_.windows.foreground();
        if (front == 0) {
            throw std::runtime_error("no window in front");
        }
        info.title = desk_.windows.window_title(front);
        info.exe = desk_.windows.window_process_name(front);
        info.pid = desk_.windows.window_pid(front);
        info.cls = desk_.windows.window_class(front);
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("window info failed: ") + error_text(e));
        return std::nullopt;
    }
    if (hooks_.on_window_info) {
        try {
            hooks_.on_window_info(info);
        } catch (const std::exception& e) {
            core::log(kComponent, QStringLiteral("on_window_info failed: ") + error_text(e));
        }
    } else {
        try {
            notifier_->notify(QStringLiteral("Window Info"), info.text(), u"info");
        } catch (const std::exception& e) {
            core::log(kComponent, QStringLiteral("window info notify failed: ") + error_text(e));
        }
    }
    finish({QStringLiteral("Ctrl+Shift+9"), QStringLiteral("local"), QStringLiteral("exe ") + info.exe, {}});
    return info;
}

Route DictationActions::always_on_top() {
    const QString key = QStringLiteral("Ctrl+Space");
    const WindowId front = desk_.windows.foreground();
    if (front == 0) {
        return finish({key, QStringLiteral("none"), QStringLiteral("no foreground window"), {}});
    }
    const bool on = !desk_.windows.is_topmost(front);
    desk_.windows.set_topmost(front, on);
    const QString state = on ? QStringLiteral("ON") : QStringLiteral("OFF");
    tip(QStringLiteral("Always On Top: ") + state);
    return finish({key, QStringLiteral("local"), state, {}});
}

Route DictationActions::monitors_off() {
    sleep(1.0);  // lets the key's own release pass before the screens go dark
    desk_.windows.monitors_off();
    return finish({QStringLiteral("Win+M"), QStringLiteral("local"), QStringLiteral("monitors off"), {}});
}

Route DictationActions::transparent() {
    if (const WindowId front = desk_.windows.foreground()) {
        desk_.windows.set_window_alpha(front, kTransparentAlpha);
    }
    return finish({QStringLiteral("Win+Alt+1"), QStringLiteral("local"), QStringLiteral("alpha 150"), {}});
}

Route DictationActions::opaque() {
    if (const WindowId front = desk_.windows.foreground()) {
        desk_.windows.set_window_alpha(front, std::nullopt);
    }
    return finish({QStringLiteral("Win+Alt+2"), QStringLiteral("local"), QStringLiteral("opaque"), {}});
}

}  // namespace tessal::features
