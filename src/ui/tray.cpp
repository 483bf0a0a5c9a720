#include "ui/tray.h"

#include "core/log.h"
#include "ui/icons.h"

#include <QAction>
#include <QActionEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QWidgetAction>

#include <algorithm>

#include <exception>

namespace tessal::ui {

namespace {
void tray_log(const QString& message) { core::log(QStringLiteral("tray"), message); }

// The narrowest a text row wraps at, in a menu of short rows.
constexpr int TEXT_MIN_WIDTH = 240;

}  // namespace

// A caption, or a row that does nothing (the status line): text rather than
// a menu item, so a caption reads as a heading and a long line wraps within
// the width the other rows give the menu instead of widening it (a menu adds
// its shortcut column to every row, and one long line would push the
// shortcuts far from their labels).
class MenuText final : public QLabel {
public:
    MenuText(const QString& text, bool heading, QWidget* parent) : QLabel(heading ? text.toUpper() : text, parent) {
        setProperty("menu", heading ? QStringLiteral("heading") : QStringLiteral("note"));
        setWordWrap(!heading);
        // The rows' own inset: the item padding and its border.
        setContentsMargins(13, heading ? 8 : 5, 13, heading ? 2 : 5);
    }

    // Lays the text out for the menu's width.
    void wrap_at(int width) {
        ensurePolished();
        lines_height_ = wordWrap() ? heightForWidth(width) : QLabel::sizeHint().height();
        setMinimumHeight(lines_height_);
    }

    // Asks for no width: the other rows set the menu's.
    QSize sizeHint() const override { return {1, lines_height_ > 0 ? lines_height_ : QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int lines_height_ = 0;
};

Tray::Tray(QObject* parent, const QString& app_name, std::unique_ptr<TrayIcon> icon)
    : QObject(parent), app_name_(app_name), icon_(icon ? std::move(icon) : make_system_tray_icon()) {
    for (const char16_t* state : {u"idle", u"busy", u"paused"}) {
        icons_[QString::fromUtf16(state)] = app_icon(QStringView(state));
    }
    menu_ = new QMenu();
    icon_->set_icon(icons_.at(state_));
    tooltip_ = clamp_tooltip(app_name_);
    icon_->set_tooltip(tooltip_);
    icon_->set_menu(menu_);
    connect(icon_.get(), &TrayIcon::clicked, this, &Tray::activated_left);
    connect(icon_.get(), &TrayIcon::double_clicked, this, &Tray::activated_double);
    connect(icon_.get(), &TrayIcon::middle_clicked, this, &Tray::activated_middle);
    reshow_ = new QTimer(this);
    reshow_->setInterval(RESHOW_INTERVAL_MS);
    connect(reshow_, &QTimer::timeout, this, &Tray::reshow_tick);
}

Tray::~Tray() {
    icon_->set_menu(nullptr);
    icon_->hide();
    delete menu_;
}

QString Tray::clamp_tooltip(const QString& text) {
    QString clean = text;
    clean.remove(QLatin1Char('\r'));
    if (clean.size() <= TOOLTIP_MAX) {
        return clean;
    }
    return clean.left(TOOLTIP_MAX - 1) + QChar(0x2026);
}

void Tray::show() {
    wanted_ = true;
    if (!icon_->system_tray_available() && !no_tray_logged_) {
        no_tray_logged_ = true;
        tray_log(QStringLiteral("no system tray; running without the tray icon"));
    }
    if (icon_->system_tray_available()) {
        icon_->show();
    }
    reshow_->start();
}

void Tray::hide() {
    wanted_ = false;
    reshow_->stop();
    icon_->hide();
}

void Tray::reshow_tick() {
    if (!wanted_ || icon_->is_visible() || !icon_->system_tray_available()) {
        return;
    }
    // The shell restarted (or a tray appeared): add the icon again.
    try {
        icon_->hide();
        icon_->show();
    } catch (...) {
        // tried again at the next check
    }
}

bool Tray::is_visible() const { return icon_->is_visible(); }
bool Tray::system_tray_available() const { return icon_->system_tray_available(); }

void Tray::set_busy(bool busy) {
    busy_ = busy;
    update_state();
}

void Tray::set_paused(bool paused) {
    paused_ = paused;
    update_state();
}

void Tray::update_state() {
    // Paused wins: nothing can run anyway.
    const QString state = paused_ ? QStringLiteral("paused") : busy_ ? QStringLiteral("busy") : QStringLiteral("idle");
    if (state == state_) {
        return;
    }
    state_ = state;
    icon_->set_icon(icons_.at(state_));
}

void Tray::set_tooltip(const QString& text) {
    // Asked every second; the shell hears only of a new text.
    QString clamped = clamp_tooltip(text);
    if (clamped == tooltip_) {
        return;
    }
    tooltip_ = std::move(clamped);
    icon_->set_tooltip(tooltip_);
}

void Tray::build_menu(Menu sections) {
    if (firing_) {
        // The firing row lives in sections_: keep it alive until it returns.
        pending_sections_ = std::move(sections);
        rebuild_pending_ = true;
        return;
    }
    sections_ = std::move(sections);
    rebuild_menu();
}

void Tray::rebuild_menu() {
    // A row may ask for a rebuild while it fires: its action must outlive the
    // callback, so the rebuild runs once the callback has returned.
    if (firing_) {
        rebuild_pending_ = true;
        return;
    }
    menu_->clear();
    rows_.clear();
    texts_.clear();
    bool first = true;
    for (MenuSection& section : sections_) {
        if (!first) {
            menu_->addSeparator();
        }
        first = false;
        if (!section.header.isEmpty()) {
            add_text(menu_, section.header, true, false, QString());
        }
        render_rows(menu_, section.rows);
    }
    fit_texts();
}

void Tray::add_text(QMenu* menu, const QString& text, bool heading, bool enabled, const QString& tooltip) {
    auto* action = new QWidgetAction(menu);
    auto* label = new MenuText(text, heading, menu);
    action->setText(text);
    action->setDefaultWidget(label);
    action->setEnabled(enabled);
    if (!tooltip.isEmpty()) {
        action->setToolTip(tooltip);
        label->setToolTip(tooltip);
    }
    menu->addAction(action);
    rows_.append(action);
    texts_.push_back({menu, action, label});
}

void Tray::fit_texts() {
    // The width the menu's items give it, then each text laid out for it;
    // the menu hears of each change so it measures the row again.
    std::map<QMenu*, int> widths;
    for (const Text& text : texts_) {
        if (widths.find(text.menu) == widths.end()) {
            text.menu->ensurePolished();
            const QMargins chrome = text.menu->contentsMargins();
            const int frame = text.menu->style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, text.menu) +
                              text.menu->style()->pixelMetric(QStyle::PM_MenuHMargin, nullptr, text.menu);
            widths[text.menu] = std::max(TEXT_MIN_WIDTH, text.menu->sizeHint().width() - chrome.left() -
                                                             chrome.right() - 2 * frame);
        }
    }
    for (const Text& text : texts_) {
        text.label->wrap_at(widths[text.menu]);
        QActionEvent changed(QEvent::ActionChanged, text.action);
        QCoreApplication::sendEvent(text.menu, &changed);
    }
}

void Tray::render_rows(QMenu* menu, std::vector<MenuItem>& rows) {
    for (MenuItem& row : rows) {
        if (row.label.isEmpty() || row.label == u"-") {
            menu->addSeparator();
            continue;
        }
        if (!row.children.empty()) {
            QMenu* sub = menu->addMenu(row.label);
            sub->setEnabled(row.enabled);
            rows_.append(sub->menuAction());
            render_rows(sub, row.children);
            continue;
        }
        if (!row.has_callback() && !row.checkable) {
            add_text(menu, row.label, false, row.enabled, row.tooltip);
            continue;
        }
        QAction* action = menu->addAction(row.label);
        action->setEnabled(row.enabled);
        if (!row.tooltip.isEmpty()) {
            action->setToolTip(row.tooltip);
        }
        if (row.checkable) {
            action->setCheckable(true);
            action->setChecked(row.checked);
        }
        if (row.has_callback()) {
            MenuItem* target = &row;  // sections_ is not touched until the next build
            connect(action, &QAction::triggered, this, [this, target, action] { fire(*target, action); });
        }
        rows_.append(action);
    }
}

void Tray::fire(MenuItem& row, QAction* action) {
    // Copies: a callback may rebuild the sections this row lives in.
    const QString label = row.label;
    firing_ = true;
    try {
        if (row.checkable) {
            const bool state = action->isChecked();
            row.checked = state;
            if (row.toggled) {
                auto toggled = row.toggled;
                toggled(state);
            } else if (row.callback) {
                auto callback = row.callback;
                callback();
            }
        } else if (row.callback) {
            auto callback = row.callback;
            callback();
        }
    } catch (const std::exception& error) {
        tray_log(QStringLiteral("menu '%1' failed: %2").arg(label, QString::fromUtf8(error.what())));
    } catch (...) {
        tray_log(QStringLiteral("menu '%1' failed: unknown error").arg(label));
    }
    firing_ = false;
    if (rebuild_pending_) {
        rebuild_pending_ = false;
        // Deferred to the event loop: the triggering action is still on the stack.
        QTimer::singleShot(0, this, [this] {
            if (pending_sections_) {
                sections_ = std::move(*pending_sections_);
                pending_sections_.reset();
            }
            rebuild_menu();
        });
    }
}

}  // namespace tessal::ui
