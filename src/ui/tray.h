#pragma once

#include "ui/menu_item.h"
#include "ui/tray_icon.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QTimer;

namespace tessal::ui {

class MenuText;

// The program's icon in the notification area and its menu: a thin,
// data-driven wrapper the application object feeds with sections of rows.
// The tray, not the main window, keeps the program alive. GUI thread only.
class Tray : public QObject {
    Q_OBJECT
public:
    static constexpr int TOOLTIP_MAX = 127;
    static constexpr int RESHOW_INTERVAL_MS = 5000;

    // icon: the notification-area icon; the system's when null.
    explicit Tray(QObject* parent = nullptr, const QString& app_name = QStringLiteral("Tessal Hub"),
                  std::unique_ptr<TrayIcon> icon = nullptr);
    ~Tray() override;

    void show();
    void hide();
    void set_busy(bool busy);
    void set_paused(bool paused);
    void set_tooltip(const QString& text);
    void build_menu(Menu sections);
    void rebuild_menu();

    QString state() const { return state_; }
    QIcon icon() const { return icons_.at(state_); }
    QString tooltip() const { return tooltip_; }
    QMenu* menu() const { return menu_; }
    const QList<QAction*>& rendered_rows() const { return rows_; }
    bool is_visible() const;
    bool system_tray_available() const;
    TrayIcon& tray_icon() { return *icon_; }
    // The 5 s re-show check, exposed so tests can run it without waiting.
    void reshow_tick();

    // Carriage returns removed; longer than 127 characters: the first 126 and "…".
    static QString clamp_tooltip(const QString& text);

signals:
    void activated_left();
    void activated_double();
    void activated_middle();

private:
    void update_state();
    void render_rows(QMenu* menu, std::vector<MenuItem>& rows);
    void add_text(QMenu* menu, const QString& text, bool heading, bool enabled, const QString& tooltip);
    void fit_texts();
    void fire(MenuItem& row, QAction* action);

    QString app_name_;
    QString state_ = QStringLiteral("idle");
    bool busy_ = false;
    bool paused_ = false;
    Menu sections_;
    std::optional<Menu> pending_sections_;
    std::map<QString, QIcon> icons_;
    std::unique_ptr<TrayIcon> icon_;
    QMenu* menu_ = nullptr;
    QList<QAction*> rows_;
    struct Text {
        QMenu* menu;
        QAction* action;
        MenuText* label;
    };
    std::vector<Text> texts_;
    QTimer* reshow_ = nullptr;
    QString tooltip_;
    bool wanted_ = false;
    bool no_tray_logged_ = false;
    bool firing_ = false;
    bool rebuild_pending_ = false;
};

}  // namespace tessal::ui
