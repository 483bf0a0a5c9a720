#include "ui/toast_manager.h"

#include "core/edition.h"
#include "core/log.h"
#include "ui/toast_layout.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>

#include <algorithm>
#include <exception>
#include <utility>

namespace tessal::ui {

namespace {

// An error or warning is news the user must be able to read: it keeps its
// place for its whole time, and routine toasts give way or wait for it.
bool holds_its_time(const ToastSpec& spec) { return spec.level == u"error" || spec.level == u"warn"; }

bool same_news(const ToastSpec& a, const ToastSpec& b) {
    return a.kind == b.kind && a.title == b.title && a.body == b.body && a.level == b.level;
}

void ui_log(const QString& message) {
    // Toasts work before the log is ready: a failure to log is ignored.
    try {
        core::log(QStringLiteral("ui"), message);
    } catch (...) {
    }
}

}  // namespace

ToastManager::ToastManager(MonitorProvider provider, ToastSurface surface, QObject* parent)
    : QObject(parent), provider_(std::move(provider)), surface_(surface), notifier_(std::make_shared<ToastNotifier>()) {
    std::lock_guard lock(notifier_->mutex_);
    notifier_->manager_ = this;
}

ToastManager::~ToastManager() {
    {
        std::lock_guard lock(notifier_->mutex_);
        notifier_->manager_ = nullptr;
    }
    for (ToastWindow* window : toasts_) {
        window->disconnect(this);
        delete window;
    }
}

void ToastManager::set_monitor_provider(MonitorProvider provider) { provider_ = std::move(provider); }

QRect ToastManager::work_area() const {
    if (provider_) {
        try {
            const std::optional<QRect> area = provider_();
            if (area && !area->isEmpty()) {
                return *area;
            }
        } catch (const std::exception& error) {
            ui_log(QStringLiteral("toast monitor provider failed: %1").arg(QString::fromUtf8(error.what())));
        } catch (...) {
            ui_log(QStringLiteral("toast monitor provider failed: unknown error"));
        }
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        return screen->availableGeometry();
    }
    return {0, 0, 1280, 720};
}

void ToastManager::show_flash(const QString& text, int ms, const QString& accent, const QByteArray& thumb) {
    ToastSpec spec{QStringLiteral("flash"), text, {}, flash_level(accent), ms, thumb};
    const bool live = flash_window_ && toasts_.contains(flash_window_.data()) && !flash_window_->closing();
    if (live && holds_its_time(flash_window_->spec()) && flash_window_->timer_active() && !holds_its_time(spec)) {
        pending_flash_ = spec;  // the newest routine status waits for the error's time to run out
        return;
    }
    if (live) {
        flash_window_->apply(spec);
        flash_window_->restart_timer();
        layout_stack();
        return;
    }
    auto* window = new ToastWindow(spec, surface_);
    flash_window_ = window;
    show_toast(window);
}

void ToastManager::show_notify(const QString& title, const QString& body, const QString& level) {
    show_stacked(ToastSpec{QStringLiteral("notify"), title, body, core::shown_level(level).toString(), toast::NOTIFY_MS, {}});
}

void ToastManager::show_tip(const QString& text, int ms) {
    show_stacked(ToastSpec{QStringLiteral("tip"), text, {}, QStringLiteral("info"), ms, {}});
}

void ToastManager::show_stacked(const ToastSpec& spec) {
    // The same news again (a key pressed twice, a failure repeated) renews the
    // toast that says it, as the newest, instead of a stack of copies.
    for (ToastWindow* window : toasts_) {
        if (window != flash_window_ && !window->closing() && same_news(window->spec(), spec)) {
            window->apply(spec);
            window->restart_timer();
            toasts_.removeOne(window);
            toasts_.append(window);
            layout_stack();
            return;
        }
    }
    for (const ToastSpec& waiting : pending_) {
        if (same_news(waiting, spec)) {
            return;
        }
    }
    if (!has_room()) {
        pending_.append(spec);
        // Routine news that waited too long gives way to newer news; errors
        // wait their turn (a flood of them as far as a bound).
        while (pending_.size() > toast::MAX_VISIBLE) {
            const auto routine = std::find_if(pending_.begin(), pending_.end(),
                                              [](const ToastSpec& s) { return !holds_its_time(s); });
            if (routine == pending_.end() && pending_.size() <= 4 * toast::MAX_VISIBLE) {
                break;
            }
            pending_.erase(routine == pending_.end() ? pending_.begin() : routine);
        }
        return;
    }
    show_toast(new ToastWindow(spec, surface_));
}

ToastWindow* ToastManager::evictable() const {
    for (ToastWindow* window : toasts_) {
        if (window->closing() || !holds_its_time(window->spec())) {
            return window;
        }
    }
    return nullptr;
}

bool ToastManager::has_room() const {
    return toasts_.size() < toast::MAX_VISIBLE || evictable() != nullptr;
}

void ToastManager::show_waiting() {
    if (pending_flash_ && !(flash_window_ && toasts_.contains(flash_window_.data()))) {
        const ToastSpec spec = *std::exchange(pending_flash_, std::nullopt);
        auto* window = new ToastWindow(spec, surface_);
        flash_window_ = window;
        show_toast(window);
    }
    // Into free places only: what waited never pushes out another that waited.
    while (!pending_.isEmpty() && toasts_.size() < toast::MAX_VISIBLE) {
        show_toast(new ToastWindow(pending_.takeFirst(), surface_));
    }
}

void ToastManager::apply_busy(bool busy) {
    if (busy == busy_) {
        return;
    }
    busy_ = busy;
    emit busyChanged(busy);
}

void ToastManager::show_toast(ToastWindow* window) {
    connect(window, &ToastWindow::dismissed, this, &ToastManager::on_dismissed);
    while (toasts_.size() >= toast::MAX_VISIBLE) {
        ToastWindow* oldest = evictable();
        if (oldest == nullptr) {
            break;  // a new status line while errors hold every place: it shows beside them
        }
        oldest->dismiss_now();  // emits dismissed, which drops it from the list
    }
    toasts_.append(window);
    layout_stack();
    window->show();
    window->fade_in();
}

void ToastManager::on_dismissed(ToastWindow* window) {
    toasts_.removeOne(window);
    if (flash_window_ == window) {
        flash_window_ = nullptr;
    }
    window->deleteLater();
    layout_stack();
    show_waiting();
}

void ToastManager::dismiss_all() {
    pending_.clear();
    pending_flash_.reset();
    const QList<ToastWindow*> all = toasts_;
    for (ToastWindow* window : all) {
        window->dismiss_now();
    }
}

void ToastManager::layout_stack() {
    if (toasts_.isEmpty()) {
        return;
    }
    QList<QSize> sizes;
    for (const ToastWindow* window : toasts_) {
        sizes.append(window->size());
    }
    const QList<QPoint> points = stack_positions(work_area(), sizes);
    for (qsizetype i = 0; i < toasts_.size(); ++i) {
        toasts_[i]->move(points[i]);
    }
}

ToastManager* ToastNotifier::manager_on_gui_thread() {
    std::lock_guard lock(mutex_);
    return manager_;
}

void ToastNotifier::post(const char* what, std::function<void(ToastManager&)> fn) {
    std::lock_guard lock(mutex_);
    if (manager_ == nullptr) {
        ui_log(QStringLiteral("toast dropped after the toasts closed (%1)").arg(QLatin1String(what)));
        return;
    }
    // The manager clears manager_ under this lock before it is destroyed, and a
    // queued call to a destroyed receiver is discarded by Qt.
    ToastManager* manager = manager_;
    QMetaObject::invokeMethod(manager, [manager, fn = std::move(fn)] { fn(*manager); }, Qt::QueuedConnection);
}

void ToastNotifier::flash(const QString& text, int ms, QStringView accent, const QByteArray& thumb_png) {
    const QString clean = core::scrub_text(text);
    ui_log(QStringLiteral("status: ") + clean);
    post("flash", [clean, ms, accent = accent.toString(), thumb_png](ToastManager& m) {
        m.show_flash(clean, ms, accent, thumb_png);
    });
}

void ToastNotifier::notify(const QString& title, const QString& body, QStringView level) {
    const QString t = core::scrub_text(title);
    const QString b = core::scrub_text(body);
    ui_log(QStringLiteral("notify[") + level.toString() + QStringLiteral("]: ") + t +
           (b.isEmpty() ? QString() : QStringLiteral(" - ") + b));
    post("notify", [t, b, level = level.toString()](ToastManager& m) { m.show_notify(t, b, level); });
}

void ToastNotifier::tip(const QString& text, int ms) {
    const QString clean = core::scrub_text(text);
    post("tip", [clean, ms](ToastManager& m) { m.show_tip(clean, ms); });
}

void ToastNotifier::set_busy(bool busy) {
    post("busy", [busy](ToastManager& m) { m.apply_busy(busy); });
}

}  // namespace tessal::ui
