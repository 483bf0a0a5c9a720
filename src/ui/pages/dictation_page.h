#pragma once

#include "features/editions/edition_modules.h"
#include "ui/page.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLayout;
class QLabel;
class QListWidget;
class QPushButton;

namespace tessal::ui {

struct UiContext;
class Switch;

// The dictation keys' page: Epic and window-utility buttons, the hotkey group
// switches, the password site and browser logins (where they ship), and what
// each dictation key did.
class DictationPage : public Page {
    Q_OBJECT
public:
    static constexpr int FEED_MAX = 40;

    // The buttons of a module this build lacks are left out (modules: the
    // modules the build carries).
    explicit DictationPage(UiContext& context, QWidget* parent = nullptr,
                           features::BuiltModules modules = features::built_modules());

    void refresh() override;
    void append_log_line(const QString& line) override;
    void append_log_lines(const QStringList& lines) override;

    // What a user sees, for tests.
    QStringList site_buttons() const;
    QString checked_site() const;
    QPushButton* site_button(const QString& name) const;
    void click_site(const QString& site);
    QPushButton* key_button(const QString& action) const;
    Switch* group_switch(const QString& group) const;
    bool has_site_card() const { return site_row_ != nullptr; }
    QString editor_card_text() const;
    // Why Last actions is empty, while it says so; blank otherwise.
    QString feed_note() const;
    QStringList feed() const;

private:
    void show_feed_note();
    QString editor_line() const;
    struct KeyButton {
        QPushButton* button;
        QString text;
        QString hotkey_key;  // the [Hotkeys] key
    };
    struct GroupSwitch {
        Switch* toggle;
        QLabel* label;
    };

    struct Pending {
        QString site;  // clicked
        QString from;  // the site when it was clicked
    };

    QStringList site_names() const;
    QStringList site_button_names() const;
    void build_site_buttons(const QStringList& names);
    QString current_site() const;
    void sync_sites();
    QString caption(const KeyButton& key) const;
    QPushButton* add_key_button(QLayout* row, const QString& text, const QString& hotkey_key,
                                const QString& action, const QString& tooltip = {});

    UiContext& context_;
    QHBoxLayout* site_row_ = nullptr;
    std::vector<std::pair<QString, QPushButton*>> site_buttons_;  // in list order
    std::optional<Pending> pending_;
    QLabel* editor_text_ = nullptr;
    std::map<QString, KeyButton> keys_;  // by action key
    std::map<QString, GroupSwitch> switches_;
    QListWidget* feed_ = nullptr;
    QLabel* feed_note_ = nullptr;
    bool syncing_ = false;
};

}  // namespace tessal::ui
