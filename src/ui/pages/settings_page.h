#pragma once

#include "core/config_snapshot.h"
#include "core/shipped_settings.h"
#include "features/editions/edition_modules.h"
#include "ui/action_entry.h"
#include "ui/editor_tool_dialogs.h"
#include "ui/page.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QCheckBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tessal::ui {

struct UiContext;
class EditorToolRun;
class HotkeyEdit;
class UpdatesCard;

// The settings form, generated from the shipped settings table less what the
// edition leaves out: hotkeys captured and validated live, secrets masked,
// Save writes TessalHub.ini and the Start-with-Windows value and asks the
// application to reload. Hosts the editor tools of [Dictation] and, in the
// personal edition, the updates card. GUI thread only.
class SettingsPage : public Page {
    Q_OBJECT
public:
    static constexpr char16_t GROUP_SWITCH_LABEL[] = u"Use these keys";
    using Validator = std::function<QStringList(const std::vector<std::pair<QString, QString>>&)>;

    // The fields of a module this build lacks are left out (modules: the
    // modules the build carries).
    explicit SettingsPage(UiContext& context, QWidget* parent = nullptr,
                          features::BuiltModules modules = features::built_modules());
    ~SettingsPage() override;

    // Each shown field's value as settings text.
    QMap<core::SectionKey, QString> values() const;
    bool save();
    bool is_dirty() const;
    void sync_from_cfg(bool force = false);
    void reload_from_disk();
    void import_legacy();
    void refresh() override;
    // The [Dictation] fields as they stand, saved or not.
    QMap<QString, QString> dictation_form_values() const;

    // What a user sees, for tests and screenshots.
    QWidget* field(const QString& section, const QString& key) const;
    QLabel* field_label(const QString& section, const QString& key) const;
    HotkeyEdit* hotkey_field(const QString& key) const;
    // The refusal shown under a hotkey field (hidden while the chord is accepted).
    QLabel* hotkey_message(const QString& key) const;
    // The refusal shown under a switch, choice, number or chord field (hidden
    // while its value reads); null for a text field.
    QLabel* field_message(const QString& section, const QString& key) const;
    QCheckBox* group_switch(const QString& group) const;
    QStringList shown_sections() const;
    // Every hotkey error line, joined by line feeds.
    QString hotkey_errors() const;
    QLabel* status_label() const { return status_; }
    QLabel* tool_status_label() const { return tool_status_; }
    QCheckBox* start_with_windows_box() const { return start_box_; }
    UpdatesCard* updates_card() const { return updates_.get(); }
    QPushButton* tool_button(const QString& text) const;
    // The countdown of the editor tool run, while it counts.
    CountdownDialog* countdown() const;
    // Replaces the hotkey validator (core's, over the settings with this
    // form's values laid over, by default) and validates.
    void set_validator(Validator validator);

private:
    struct Entry {
        QString section;
        QString key;
        QWidget* widget = nullptr;
        QLabel* label = nullptr;
        std::function<QString()> get;
        std::function<void(const QString&)> set;
        QLabel* message = nullptr;  // a ruled key's refusal, under its field
    };

    void build_form(QVBoxLayout* body);
    void add_row(QFormLayout* form, const QString& section, const QString& key, const QString& fallback,
                 const QString& label = {}, const QString& tooltip = {});
    void build_tool_row(QVBoxLayout* box);
    // [Sites] Names, else the shipped password keys: one password row each.
    QStringList password_sites() const;
    void add_site_rows();
    void follow_site_names();
    QString shown_value(const QString& section, const QString& key) const;
    // The settings as this form would save them.
    core::ConfigSnapshot form_settings() const;
    void fill_from_cfg();
    void validate_hotkeys();
    // Shows under each field the refusal of its value (read_setting); the
    // number of fields changed here to a refused value.
    int check_values();
    // The mark of a switch whose word in the file was refused, while it shows
    // the value in force; empty otherwise.
    QString refused_switch_mark(const QString& section, const QString& key, const QString& value) const;
    void set_status(const QString& text, const QString& colour_token);
    void set_tool_status(const QString& text, const QString& colour_token);
    const Entry* entry(const QString& section, const QString& key) const;
    bool read_run_value() const;

    void detect_editor();
    void test_read();
    void probe_editor();
    void check_setup();

    UiContext& context_;
    const features::BuiltModules modules_;
    std::vector<Entry> entries_;
    std::map<QString, HotkeyEdit*> hotkeys_;   // by [Hotkeys] key
    std::map<QString, QLabel*> hotkey_messages_;  // by [Hotkeys] key
    std::map<QString, QCheckBox*> switches_;   // by group id
    std::map<QString, QString> group_of_key_;  // hotkey key -> switchable group shown
    QMap<core::SectionKey, QString> loaded_;
    QStringList sections_;
    QFormLayout* credentials_form_ = nullptr;
    QStringList shown_sites_;
    std::unique_ptr<UpdatesCard> updates_;
    QLabel* status_ = nullptr;
    QLabel* hotkey_error_ = nullptr;  // the lines that name no field shown
    QLabel* tool_status_ = nullptr;
    QCheckBox* start_box_ = nullptr;
    bool start_loaded_ = false;  // the Run value as last read or written
    QPushButton* save_ = nullptr;
    std::map<QString, QPushButton*> tool_buttons_;
    QStringList errors_;
    Validator validator_;
    EditorToolRun* tool_run_ = nullptr;  // child of the page
};

}  // namespace tessal::ui
