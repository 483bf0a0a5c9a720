#pragma once

#include "ui/menu_item.h"
#include "ui/screen_area.h"
#include "ui/ui_context.h"

#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tessal::core {
class Notifier;
}

namespace tessal::app {

// What the application object asks of the user interface: the toasts, the
// tray, the main window, the pace widget and the screens. The widgets live
// behind it, so the object runs headless in tests (a recording fake) and with
// the real widgets in the tray application. GUI thread only, except that the
// notifier it hands out may be used from any thread. Before the widgets exist
// the has_ questions answer false and the object leaves them alone.
class HubUi {
public:
    using MonitorProvider = std::function<std::optional<QRect>()>;

    virtual ~HubUi() = default;

    // The program's one notifier. `monitor` gives the work area that should
    // host the toasts; `on_busy` is told every change of the busy state, on
    // the GUI thread.
    virtual std::shared_ptr<core::Notifier> make_notifier(MonitorProvider monitor, std::function<void(bool)> on_busy) = 0;

    // The toolkit's screens, in its order.
    virtual QList<ui::ScreenRecord> screens() const = 0;

    virtual bool has_tray() const = 0;
    virtual void set_tray_menu(ui::Menu sections) = 0;
    virtual void set_tray_busy(bool busy) = 0;
    virtual void set_tray_paused(bool paused) = 0;
    virtual void set_tray_tooltip(const QString& text) = 0;

    virtual bool has_main_window() const = 0;
    virtual void show_page(const QString& key) = 0;
    virtual void show_dashboard() = 0;
    virtual void bring_to_front() = 0;

    virtual bool has_pace_widget() const = 0;
    virtual bool pace_widget_visible() const = 0;
    virtual bool pace_widget_floating() const = 0;
    virtual void float_pace_widget() = 0;
    // Shows and raises it.
    virtual void show_pace_widget() = 0;
    virtual void hide_pace_widget() = 0;
    // The pace widget is the active window.
    virtual bool pace_widget_active() const = 0;
    // The tracker changed outside the widget (a key, a button, PowerScribe):
    // it shows the change now rather than on its next frame.
    virtual void refresh_pace_widget() {}

    // What the widgets are built over and tell back.
    struct Parts {
        ui::UiContext context;               // the pace widget is filled in by build
        std::function<void()> pace_changed;  // closed, options changed, floated or docked
        std::function<void()> open_dashboard;  // the tray icon clicked or double-clicked
    };
    // Builds the widgets once: the pace widget over the context's tracker
    // (none without one), the main window over the context, the tray icon
    // (not yet shown).
    virtual void build(Parts parts) = 0;
    virtual void show_tray() = 0;
    virtual void hide_tray() = 0;
    virtual void show_main_window() = 0;
    // A non-modal information box over the main window, gone when closed.
    virtual void show_info_box(const QString& title, const QString& text) = 0;
    // The program is leaving: windows close for good instead of hiding.
    virtual void set_quitting() = 0;
    // Each stops its timers and saves what it keeps; harmless twice.
    virtual void shutdown_pace_widget() = 0;
    virtual void shutdown_main_window() = 0;
    // After a reload: the Settings page shows the file's values again.
    virtual void sync_settings_page() {}
    // A compliance result arrived; the interface shows it.
    virtual void compliance_changed() {}
};

}  // namespace tessal::app
