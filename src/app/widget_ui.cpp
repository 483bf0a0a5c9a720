#include "app/widget_ui.h"

#include "core/app_info.h"
#include "ui/main_window.h"
#include "ui/pages/settings_page.h"
#include "ui/orbell_widget.h"
#include "ui/toast_manager.h"
#include "ui/tray.h"

#include <QMessageBox>

namespace tessal::app {

WidgetUi::WidgetUi() = default;

// The window first: its pages hold the pace widget docked, and the tray and
// toasts may still be told something while it closes.
WidgetUi::~WidgetUi() {
    window_.reset();
    pace_.reset();
    tray_.reset();
    toasts_.reset();
}

std::shared_ptr<core::Notifier> WidgetUi::make_notifier(MonitorProvider monitor, std::function<void(bool)> on_busy) {
    toasts_ = std::make_unique<ui::ToastManager>(std::move(monitor));
    if (on_busy) {
        QObject::connect(toasts_.get(), &ui::ToastManager::busyChanged, toasts_.get(),
                         [on_busy = std::move(on_busy)](bool busy) { on_busy(busy); });
    }
    return toasts_->notifier();
}

QList<ui::ScreenRecord> WidgetUi::screens() const {
    return ui::toolkit_screens();
}

bool WidgetUi::has_tray() const {
    return tray_ != nullptr;
}

void WidgetUi::set_tray_menu(ui::Menu sections) {
    if (tray_) {
        tray_->build_menu(std::move(sections));
    }
}

void WidgetUi::set_tray_busy(bool busy) {
    if (tray_) {
        tray_->set_busy(busy);
    }
    if (window_) {
        window_->set_busy(busy);
    }
}

void WidgetUi::set_tray_paused(bool paused) {
    if (tray_) {
        tray_->set_paused(paused);
    }
}

void WidgetUi::set_tray_tooltip(const QString& text) {
    if (tray_) {
        tray_->set_tooltip(text);
    }
}

bool WidgetUi::has_main_window() const {
    return window_ != nullptr;
}

void WidgetUi::show_page(const QString& key) {
    if (window_) {
        window_->show_page(key);
    }
}

void WidgetUi::show_dashboard() {
    if (window_) {
        window_->show_dashboard();
    }
}

void WidgetUi::bring_to_front() {
    if (window_) {
        window_->bring_to_front();
    }
}

bool WidgetUi::has_pace_widget() const {
    return pace_ != nullptr;
}

bool WidgetUi::pace_widget_visible() const {
    return pace_ && pace_->isVisible();
}

bool WidgetUi::pace_widget_floating() const {
    return pace_ && pace_->is_floating();
}

void WidgetUi::float_pace_widget() {
    if (pace_) {
        pace_->set_floating(true);
    }
}

void WidgetUi::show_pace_widget() {
    if (pace_) {
        pace_->show();
        pace_->raise();
    }
}

void WidgetUi::hide_pace_widget() {
    if (pace_) {
        pace_->hide();
    }
}

bool WidgetUi::pace_widget_active() const {
    return pace_ && pace_->isActiveWindow();
}

void WidgetUi::refresh_pace_widget() {
    if (pace_) {
        pace_->refresh();
    }
}

void WidgetUi::build(Parts parts) {
    context_ = std::make_unique<ui::UiContext>(std::move(parts.context));
    if (context_->tracker) {
        pace_ = std::make_unique<ui::OrbellWidget>(*context_->tracker);
        const auto changed = parts.pace_changed;
        QObject::connect(pace_.get(), &ui::OrbellWidget::closed, pace_.get(), [changed] { changed(); });
        QObject::connect(pace_.get(), &ui::OrbellWidget::optionsChanged, pace_.get(), [changed] { changed(); });
        QObject::connect(pace_.get(), &ui::OrbellWidget::floatingChanged, pace_.get(), [changed](bool) { changed(); });
        context_->orbell_widget = pace_.get();
    }
    window_ = std::make_unique<ui::MainWindow>(*context_);
    tray_ = std::make_unique<ui::Tray>(nullptr, QString::fromUtf16(core::APP_NAME));
    const auto open = parts.open_dashboard;
    QObject::connect(tray_.get(), &ui::Tray::activated_left, tray_.get(), [open] { open(); });
    QObject::connect(tray_.get(), &ui::Tray::activated_double, tray_.get(), [open] { open(); });
}

void WidgetUi::show_tray() {
    if (tray_) {
        tray_->show();
    }
}

void WidgetUi::hide_tray() {
    if (tray_) {
        tray_->hide();
    }
}

void WidgetUi::show_main_window() {
    if (window_) {
        window_->show();
    }
}

void WidgetUi::show_info_box(const QString& title, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, window_.get());
    box->setModal(false);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    box->raise();
}

void WidgetUi::set_quitting() {
    if (context_) {
        context_->quitting = true;
    }
}

void WidgetUi::shutdown_pace_widget() {
    if (pace_) {
        pace_->shutdown();
    }
}

void WidgetUi::shutdown_main_window() {
    if (window_) {
        window_->shutdown();
    }
}

void WidgetUi::compliance_changed() {
    if (window_ != nullptr) {
        window_->compliance_changed();
    }
}

void WidgetUi::sync_settings_page() {
    if (window_ == nullptr) {
        return;
    }
    if (auto* page = dynamic_cast<ui::SettingsPage*>(window_->built_page(QStringLiteral("settings")))) {
        page->sync_from_cfg();
    }
}

}  // namespace tessal::app
