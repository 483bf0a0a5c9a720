/*
 * Lets the application object run without real widgets and keeps what it asked for. Commands such
 * as showing a page add a line to calls, so their order can be checked, while setters such as the
 * tray tooltip only overwrite a field and show the last value. A test sets the answers for screens
 * and widget presence itself, and can play the toast manager through monitor and busy_changed.
 * Nothing is locked, so calls and reads must not overlap on different threads.
 */
#pragma once

#include "app/hub_ui.h"
#include "support/recording_notifier.h"

#include <QStringList>

#include <memory>
#include <mutex>

namespace tessal::test {

// The application object's user interface for headless tests: toasts go to a
// recording notifier, the tray, window and pace widget are plain records of
// what they were told. The widgets count as present once `widgets` is set.
class RecordingUi final : public app::HubUi {
public:
    // Hands out the same notifier on each call and shares its ownership, so a test can read the
    // toasts through its own member. A second call replaces both callbacks.
    std::shared_ptr<core::Notifier> make_notifier(MonitorProvider monitor, std::function<void(bool)> on_busy) override {
        monitor_ = std::move(monitor);
        on_busy_ = std::move(on_busy);
        return notifier;
    }
    QList<ui::ScreenRecord> screens() const override { return screen_list; }

    bool has_tray() const override { return widgets; }
    void set_tray_menu(ui::Menu sections) override {
        menu = std::move(sections);
        // Only the latest menu is kept; the counter tells a rebuild with equal content from no
        // rebuild.
        ++menu_builds;
    }
    void set_tray_busy(bool busy) override { tray_busy = busy; }
    void set_tray_paused(bool paused) override { tray_paused = paused; }
    void set_tray_tooltip(const QString& text) override { tooltip = text; }

    bool has_main_window() const override { return widgets; }
    void show_page(const QString& key) override { calls << QStringLiteral("show_page ") + key; }
    void show_dashboard() override { calls << QStringLiteral("show_dashboard"); }
    void bring_to_front() override { calls << QStringLiteral("bring_to_front"); }

    bool has_pace_widget() const override { return widgets; }
    bool pace_widget_visible() const override { return pace_visible; }
    bool pace_widget_floating() const override { return pace_floating; }
    void float_pace_widget() override {
        // Floating and visible are independent: hiding the widget leaves this flag as it was.
        pace_floating = true;
        calls << QStringLiteral("float");
    }
    void show_pace_widget() override {
        pace_visible = true;
        calls << QStringLiteral("show widget");
    }
    void hide_pace_widget() override {
        pace_visible = false;
        calls << QStringLiteral("hide widget");
    }
    bool pace_widget_active() const override { return pace_active; }

    void build(Parts parts) override {
        parts_ = std::move(parts);
        calls << QStringLiteral("build");
    }
    void show_tray() override { calls << QStringLiteral("show tray"); }
    void hide_tray() override { calls << QStringLiteral("hide tray"); }
    void show_main_window() override { calls << QStringLiteral("show window"); }
    // Only the title is recorded; the body text is dropped.
    void show_info_box(const QString& title, const QString&) override { calls << QStringLiteral("info box ") + title; }
    void set_quitting() override { calls << QStringLiteral("quitting"); }
    void shutdown_pace_widget() override { calls << QStringLiteral("shutdown widget"); }
    void shutdown_main_window() override { calls << QStringLiteral("shutdown window"); }
    void compliance_changed() override { calls << QStringLiteral("compliance changed"); }
    // What build was given.
    const Parts& parts() const { return parts_; }

    // What the toast manager would ask and tell.
    std::optional<QRect> monitor() const { return monitor_ ? monitor_() : std::nullopt; }
    // Does nothing until make_notifier has supplied a callback, as calling an empty std::function
    // would throw. In the same state monitor returns no rectangle.
    void busy_changed(bool busy) const {
        if (on_busy_) {
            on_busy_(busy);
        }
    }

    // Exists from construction, so a test may hold it before the application asks for a notifier.
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    QList<ui::ScreenRecord> screen_list;
    bool widgets = false;
    ui::Menu menu;
    int menu_builds = 0;
    bool tray_busy = false;
    bool tray_paused = false;
    QString tooltip;
    QStringList calls;
    bool pace_visible = false;
    bool pace_floating = true;
    bool pace_active = false;

private:
    Parts parts_;
    MonitorProvider monitor_;
    std::function<void(bool)> on_busy_;
};

}  // namespace tessal::test
