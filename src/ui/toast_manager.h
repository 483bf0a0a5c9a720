#pragma once

#include "core/notifier.h"
#include "ui/toast_window.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tessal::ui {

class ToastNotifier;

// The tray application's toasts: small windows of its own, bottom right of the
// monitor the user is looking at, stacked upward; one status-line window for
// flash, refilled in place. Lives on the GUI thread; other threads reach it
// only through its notifier().
class ToastManager : public QObject {
    Q_OBJECT
public:
    // The work area that should host the toasts, in Qt's device-independent
    // pixels, or nothing for the primary screen's.
    using MonitorProvider = std::function<std::optional<QRect>()>;

    explicit ToastManager(MonitorProvider provider = {}, ToastSurface surface = system_toast_surface(),
                          QObject* parent = nullptr);
    ~ToastManager() override;

    // The thread-safe Notifier services hold. A message posted after this
    // manager is gone is logged and dropped.
    std::shared_ptr<ToastNotifier> notifier() const { return notifier_; }

    // GUI thread.
    bool busy() const { return busy_; }
    QList<ToastWindow*> visible_toasts() const { return toasts_; }
    ToastWindow* flash_window() const { return flash_window_; }
    void dismiss_all();
    void set_monitor_provider(MonitorProvider provider);
    QRect work_area() const;

    // The slots the notifier posts to (GUI thread).
    void show_flash(const QString& text, int ms, const QString& accent, const QByteArray& thumb);
    void show_notify(const QString& title, const QString& body, const QString& level);
    void show_tip(const QString& text, int ms);
    void apply_busy(bool busy);

signals:
    void busyChanged(bool busy);

private:
    void show_toast(ToastWindow* window);
    // A notify or tip: renews a live toast showing the same, else a new one.
    void show_stacked(const ToastSpec& spec);
    void on_dismissed(ToastWindow* window);
    // The oldest live toast that may make room (closing, or routine), or none.
    ToastWindow* evictable() const;
    bool has_room() const;
    // Shows what waited for a place, oldest first, as far as room allows.
    void show_waiting();
    void layout_stack();

    MonitorProvider provider_;
    ToastSurface surface_;
    QList<ToastWindow*> toasts_;
    QPointer<ToastWindow> flash_window_;
    // Toasts waiting for an error or warning to run its time, oldest first.
    QList<ToastSpec> pending_;
    std::optional<ToastSpec> pending_flash_;
    bool busy_ = false;
    std::shared_ptr<ToastNotifier> notifier_;
};

// Thread-safe front of the toast manager: scrubs, logs and posts to the GUI
// thread; never touches a widget itself.
class ToastNotifier final : public core::Notifier {
public:
    void flash(const QString& text, int ms = 1400, QStringView accent = u"info",
               const QByteArray& thumb_png = {}) override;
    void notify(const QString& title, const QString& body, QStringView level = u"info") override;
    void tip(const QString& text, int ms = 1600) override;
    void set_busy(bool busy) override;

    // The manager itself, for connecting to busyChanged; GUI thread only.
    ToastManager* manager_on_gui_thread();

private:
    friend class ToastManager;
    // Runs fn on the GUI thread with the manager, or logs and drops it.
    void post(const char* what, std::function<void(ToastManager&)> fn);

    std::mutex mutex_;
    ToastManager* manager_ = nullptr;  // cleared by the manager's destructor
};

}  // namespace tessal::ui
