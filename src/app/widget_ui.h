#pragma once

#include "app/hub_ui.h"

#include <QPointer>

#include <memory>

namespace tessal::ui {
class MainWindow;
class OrbellWidget;
class ToastManager;
class Tray;
}  // namespace tessal::ui

namespace tessal::app {

// The application object's user interface made of the real widgets: the
// toast manager, the tray icon and menu, the main window with its pages and
// the floating pace widget. Created by the tray application on the GUI thread
// before the application object and destroyed after it.
class WidgetUi final : public HubUi {
public:
    WidgetUi();
    ~WidgetUi() override;
    WidgetUi(const WidgetUi&) = delete;
    WidgetUi& operator=(const WidgetUi&) = delete;

    std::shared_ptr<core::Notifier> make_notifier(MonitorProvider monitor, std::function<void(bool)> on_busy) override;
    QList<ui::ScreenRecord> screens() const override;

    bool has_tray() const override;
    void set_tray_menu(ui::Menu sections) override;
    void set_tray_busy(bool busy) override;
    void set_tray_paused(bool paused) override;
    void set_tray_tooltip(const QString& text) override;

    bool has_main_window() const override;
    void show_page(const QString& key) override;
    void show_dashboard() override;
    void bring_to_front() override;

    bool has_pace_widget() const override;
    bool pace_widget_visible() const override;
    bool pace_widget_floating() const override;
    void float_pace_widget() override;
    void show_pace_widget() override;
    void hide_pace_widget() override;
    bool pace_widget_active() const override;
    void refresh_pace_widget() override;

    void build(Parts parts) override;
    void show_tray() override;
    void hide_tray() override;
    void show_main_window() override;
    void show_info_box(const QString& title, const QString& text) override;
    void set_quitting() override;
    void shutdown_pace_widget() override;
    void shutdown_main_window() override;
    void sync_settings_page() override;
    void compliance_changed() override;

    // For tests and the tray application's own checks.
    ui::Tray* tray() const { return tray_.get(); }
    ui::MainWindow* main_window() const { return window_.get(); }
    ui::OrbellWidget* pace_widget() const { return pace_.get(); }
    ui::ToastManager* toasts() const { return toasts_.get(); }

private:
    std::unique_ptr<ui::ToastManager> toasts_;
    // The main window reads the context for its whole life.
    std::unique_ptr<ui::UiContext> context_;
    std::unique_ptr<ui::OrbellWidget> pace_;
    std::unique_ptr<ui::MainWindow> window_;
    std::unique_ptr<ui::Tray> tray_;
};

}  // namespace tessal::app
