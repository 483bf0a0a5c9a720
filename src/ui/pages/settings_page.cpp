#include "ui/pages/settings_page.h"

#include "core/config.h"
#include "core/edition.h"
#include "core/hotkey_spec.h"
#include "core/install.h"
#include "core/legacy_import.h"
#include "core/log.h"
#include "core/numbers.h"
#include "core/setting_rules.h"
#include "core/shipped_settings.h"
#include "core/paths.h"
#include "features/editions/module_settings.h"
#include "platform/environment.h"
#include "platform/os.h"
#include "platform/system.h"
#include "ui/detect_answer.h"
#include "ui/editor_tool_dialogs.h"
#include "ui/editor_tool_run.h"
#include "ui/error_text.h"
#include "ui/flow_layout.h"
#include "ui/hotkey_edit.h"
#include "ui/humanise.h"
#include "ui/pages/settings_save.h"
#include "ui/secret_edit.h"
#include "ui/theme.h"
#include "ui/ui_context.h"
#include "ui/updates_card.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace tessal::ui {

namespace {

void settings_log(const QString& message) { core::log(QStringLiteral("ui.settings"), message); }

QString text(std::u16string_view view) {
    return QString::fromUtf16(view.data(), static_cast<qsizetype>(view.size()));
}

struct EnumChoices {
    QStringView section;
    QStringView key;
    std::initializer_list<QStringView> choices;
};

// The editable suggestion lists; a key of a choice rule without one here
// takes its list from the rule.
const std::array<EnumChoices, 12>& enums() {
    static const std::array<EnumChoices, 12> table = {{
        {u"PACS", u"Type", {u"Auto", u"velox", u"sectra", u"impax", u"intellispace", u"other"}},
        {u"Dictation", u"Source", {u"Auto", u"PowerScribe", u"Foreground", u"Custom"}},
        {u"Dictation", u"ReverseMode", {u"auto", u"sections", u"impression", u"replace", u"insert"}},
        {u"Dictation", u"ReadMode", {u"shadow", u"uia", u"keys"}},
        {u"Dictation", u"ImpressionList", {u"auto", u"rtf", u"plain"}},
        {u"PowerScribe", u"CapsLockMode", {u"activate_ps", u"ps_foreground_only"}},
        {u"PowerScribe", u"CtrlZScope", {u"global", u"ps_or_pacs_foreground"}},
        {u"Tessal", u"TriggerKey", {u"Ctrl+Alt+F3", u"F3"}},
        {u"General", u"Theme", {u"dark"}},
        {u"General", u"AutoInstall", {u"ask", u"on", u"off"}},
        {u"PowerScribe", u"SaveAnswer", {u"Yes", u"No"}},
        {u"Velox", u"ConfirmAnswer", {u"No", u"Yes"}},
    }};
    return table;
}

QStringList choices_of(const QString& section, const QString& key) {
    for (const EnumChoices& e : enums()) {
        if (section == e.section && key == e.key) {
            QStringList out;
            for (QStringView c : e.choices) {
                out << c.toString();
            }
            return out;
        }
    }
    if (const core::SettingRule& rule = core::setting_rule(section, key); rule.kind == core::SettingRule::Kind::choice) {
        return text(rule.choices).split(u'|');
    }
    return {};
}

struct GroupRow {
    QStringView id;
    QStringView title;
    std::initializer_list<QStringView> keys;  // empty: the group's keys in the shipped table
};

const std::array<GroupRow, 6>& hotkey_group_rows() {
    static const std::array<GroupRow, 6> table = {{
        {u"tessal",
         u"Tessal AI",
         {u"Forward", u"ForwardWithTemplate", u"ForwardFinal", u"Reverse", u"ReverseImpression", u"ReverseAnyway",
          u"Integrate", u"ForwardAlias"}},
        {u"tarvik", u"Tarvik", {u"Capture", u"Send", u"Repaste", u"Mode", u"Case", u"Grab", u"Batch"}},
        {u"dictation", u"Dictation", {}},
        {u"epic", u"Epic", {}},
        {u"login", u"Login / sites", {u"SitePassword", u"BrowserChrome", u"BrowserBrave", u"BrowserEdge", u"SiteToggle"}},
        {u"utility", u"Utilities", {}},
    }};
    return table;
}

QStringList group_keys(const GroupRow& group) {
    if (group.keys.size() == 0) {
        return core::hotkey_group_keys(group.id);
    }
    QStringList keys;
    for (QStringView k : group.keys) {
        keys << k.toString();
    }
    return keys;
}

QString group_switch_tooltip(QStringView group) {
    if (group == u"dictation") {
        return QStringLiteral("Registers the PowerScribe and PACS keys below. While on, Caps Lock sends Tab to "
                              "PowerScribe, Ctrl+Z anywhere undoes in PowerScribe and F12 signs.");
    }
    if (group == u"epic") {
        return QStringLiteral("Registers F1, F2 and Ctrl+Shift+3 for Epic Hyperspace (F1 and F2 stop working elsewhere).");
    }
    return QStringLiteral("Registers the window utilities below. While on, Win+M turns the monitors off instead of "
                          "minimizing all windows and Ctrl+Space toggles always-on-top.");
}

QString section_title(const QString& section) {
    static const std::array<std::pair<QStringView, QStringView>, 18> titles = {{
        {u"General", u"General"},
        {u"Hotkeys", u"Hotkeys"},
        {u"PowerScribe", u"PowerScribe"},
        {u"PACS", u"PACS"},
        {u"Dictation", u"Dictation editor (any system)"},
        {u"Privacy", u"Privacy & compliance"},
        {u"Velox", u"Velox"},
        {u"BMD", u"BMD"},
        {u"Batch", u"Batch"},
        {u"Tessal", u"Tessal AI"},
        {u"Tarvik", u"Tarvik"},
        {u"Gemini", u"Gemini"},
        {u"Epic", u"Epic"},
        {u"Browsers", u"Browsers"},
        {u"QGenda", u"QGenda"},
        {u"Sites", u"Sites"},
        {u"Credentials", u"Credentials"},
        {u"Orbell", u"Productivity Timer"},
    }};
    for (const auto& [name, title] : titles) {
        if (section == name) {
            return title.toString();
        }
    }
    return humanise(section);
}

QString section_help(const QString& section) {
    if (section == u"Hotkeys") {
        return QStringLiteral("Click a field and press the key combination. Backspace clears (blank = disabled), Esc "
                              "cancels. The Dictation, Epic and Utilities sets change ordinary keys (Caps Lock, Ctrl+Z, "
                              "F1, F12, Win+M), so each set works only while Use these keys is ticked.");
    }
    if (section == u"Dictation") {
        return QStringLiteral("Which application the Tessal AI hotkeys copy from and paste into. Auto = PowerScribe "
                              "when it runs, otherwise the window in front. Foreground works with any dictation system; "
                              "Custom names one by process or window title, or by the control Detect my editor binds. "
                              "Test read and Probe editor show counts and control types only, never report text.");
    }
    if (section == u"Privacy") {
        return QStringLiteral("Clipboard wipe delay after each transfer, the clipboard-history / cloud-sync policy, "
                              "and the local hash-chained audit trail (no report text, no identifiers).");
    }
    if (section == u"Credentials") {
        return QStringLiteral("Stored in TessalHub.ini next to the exe. Never logged. One row per site in [Sites] "
                              "Names - rename the sites there and these rows follow.");
    }
    if (section == u"Gemini") {
        return QStringLiteral("API key for the worksheet reports (Tarvik).");
    }
    return {};
}

// A key's comment in the shipped template, on one line; blank without one.
QString shipped_comment(const QString& section, const QString& key) {
    const core::ShippedKey* shipped = core::shipped_key(section, key);
    return shipped ? QString::fromUtf16(shipped->comment.data(), static_cast<qsizetype>(shipped->comment.size()))
                         .replace(u'\n', u' ')
                   : QString();
}

// A setting whose effect is not plain from its name carries its template
// comment as its tooltip: one text for the file and the page.
QString key_help(const QString& section, const QString& key) {
    if (section != u"Tessal" || key != u"LocalDevOrigins") {
        return {};
    }
    return shipped_comment(section, key);
}

// Why a setting with one choice cannot be changed: its comment in the shipped
// table, which says so, else a plain line.
QString only_choice_help(const QString& section, const QString& key, const QString& choice) {
    const QString comment = shipped_comment(section, key);
    return comment.isEmpty() ? QStringLiteral("%1 is the only choice this build offers.").arg(choice) : comment;
}

bool yes_no_default(const QString& fallback) {
    static const QStringList words = {QStringLiteral("no"),   QStringLiteral("on"),   QStringLiteral("off"),
                                      QStringLiteral("yes"),  QStringLiteral("true"), QStringLiteral("false")};
    return words.contains(fallback.toLower());
}

// The switchable group whose [HotkeyGroups] switch is this key; blank otherwise.
QString group_of_switch(const QString& key) {
    for (const core::HotkeyGroupSwitch& s : core::HOTKEY_GROUP_SWITCHES) {
        if (key == text(s.switch_key)) {
            return text(s.group);
        }
    }
    return {};
}

QString switch_key_of(QStringView group) {
    for (const core::HotkeyGroupSwitch& s : core::HOTKEY_GROUP_SWITCHES) {
        if (group == text(s.group)) {
            return text(s.switch_key);
        }
    }
    return {};
}

void restyle(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// A wrapped label whose hints are the height its text needs at its present
// width. A form sizes its rows by their hints, and a plain wrapped label's
// hint is the height of the narrow shape it guesses for itself.
class FittedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize sizeHint() const override { return fitted(QLabel::sizeHint()); }
    QSize minimumSizeHint() const override { return fitted(QLabel::minimumSizeHint()); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        if (event->size().width() != event->oldSize().width()) {
            updateGeometry();
        }
    }

private:
    QSize fitted(QSize hint) const { return width() > 0 ? QSize(hint.width(), heightForWidth(width())) : hint; }
};

// A wrapped line in the error colour, hidden until it has something to say.
QLabel* error_label() {
    auto* label = new FittedLabel;
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    set_style_once(label, QStringLiteral("color: %1;").arg(token(u"ERR")));
    label->hide();
    return label;
}

}  // namespace

SettingsPage::SettingsPage(UiContext& context, QWidget* parent, features::BuiltModules modules)
    : Page(parent), context_(context), modules_(modules) {
    validator_ = [this](const std::vector<std::pair<QString, QString>>& form) {
        return core::validate_hotkeys(form, form_settings());
    };
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // In a narrow window (900 px) the controls go under the title, on one
    // row, rather than leave a button alone below; only a row wider than the
    // page wraps (large fonts), and no text is cut.
    auto* header_box = new QWidget(this);
    auto* header = new FlowLayout(header_box);
    header->setContentsMargins(18, 14, 18, 6);
    QSizePolicy wrap(QSizePolicy::Preferred, QSizePolicy::Preferred);
    wrap.setHeightForWidth(true);
    header_box->setSizePolicy(wrap);
    auto* title = new QLabel(QStringLiteral("Settings"), header_box);
    title->setProperty("role", QStringLiteral("title"));
    header->addWidget(title);
    auto* controls_box = new QWidget(header_box);
    auto* controls = new FlowLayout(controls_box);
    controls_box->setSizePolicy(wrap);
    header->addWidget(controls_box);
    header->setAlignment(controls_box, Qt::AlignRight);
    start_box_ = new QCheckBox(QStringLiteral("Start with Windows"), this);
    start_box_->setChecked(read_run_value());
    start_loaded_ = start_box_->isChecked();
    start_box_->setEnabled(context_.os != nullptr);
    controls->addWidget(start_box_);
    if (core::feature_enabled(u"legacy_import")) {
        controls->addWidget(button(QStringLiteral("Import legacy settings"), [this] { import_legacy(); },
                                 QStringLiteral("secondary"),
                                 QStringLiteral("Copy values from Tarvik.ini / TessalBridge.ini found next to the app"),
                                 this));
    }
    controls->addWidget(button(QStringLiteral("Open TessalHub.ini"),
                             [this] { context_.act(QStringLiteral("app.open_config")); }, QStringLiteral("flat"), {}, this));
    controls->addWidget(button(QStringLiteral("Reload"), [this] { reload_from_disk(); }, QStringLiteral("secondary"),
                             QStringLiteral("Discard edits and re-read the file"), this));
    save_ = button(QStringLiteral("Save"), [this] { save(); }, QStringLiteral("primary"), {}, this);
    controls->addWidget(save_);
    outer->addWidget(header_box);

    status_ = muted(QString(), this);
    status_->setWordWrap(true);
    status_->setContentsMargins(18, 0, 18, 4);
    status_->hide();  // shown with its first message
    outer->addWidget(status_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // No Tab stop of its own (it would show no mark): Tab goes from control
    // to control and the page scrolls to each.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll, 1);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(18, 4, 18, 16);
    body->setSpacing(12);
    if (!core::feature_enabled(u"compliance") && core::feature_enabled(u"self_update")) {
        updates_ = std::make_unique<UpdatesCard>(context_, content);
        body->addWidget(updates_->frame());
    }
    build_form(body);
    body->addStretch();
    loaded_ = values();
}

SettingsPage::~SettingsPage() = default;

void SettingsPage::build_form(QVBoxLayout* body) {
    const QSet<QString> skipped_sections = core::skipped_sections();
    const QSet<core::SectionKey> skipped = core::skipped_keys();
    auto left_out = [&](const QString& section, const QString& key) {
        return skipped.contains({section, key}) || features::absent_module_setting(section, key, modules_) ||
               (section == u"General" && (key == u"LegacyImportDone" || key == u"StartWithWindows"));
    };
    for (const core::ShippedSection& shipped : core::DEFAULTS) {
        const QString section = text(shipped.name);
        if (skipped_sections.contains(section) || section == u"HotkeyGroups") {
            continue;
        }
        // "&" would read as a mnemonic marker in a box title.
        auto* box = new QGroupBox(core::scrub_text(section_title(section)).replace(QLatin1Char('&'), QStringLiteral("&&")));
        box->setToolTip(QStringLiteral("[%1] in TessalHub.ini").arg(section));
        auto* box_layout = new QVBoxLayout(box);
        box_layout->setSpacing(6);
        if (const QString help = section_help(section); !help.isEmpty()) {
            QLabel* note = muted(core::scrub_text(help), box);
            note->setWordWrap(true);
            box_layout->addWidget(note);
        }
        const std::size_t before = entries_.size();
        auto new_form = [&] {
            auto* form = new QFormLayout;
            form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
            form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
            form->setHorizontalSpacing(12);
            form->setVerticalSpacing(6);
            box_layout->addLayout(form);
            return form;
        };

        if (section == u"Hotkeys") {
            QStringList grouped;
            for (const GroupRow& group : hotkey_group_rows()) {
                QStringList keys;
                for (const QString& key : group_keys(group)) {
                    grouped << key;
                    if (core::shipped_key(section, key) != nullptr && !left_out(section, key)) {
                        keys << key;
                    }
                }
                if (keys.isEmpty()) {
                    continue;
                }
                auto* heading = new QLabel(group.title.toString(), box);
                heading->setProperty("role", QStringLiteral("subtitle"));
                set_style_once(heading, QStringLiteral("color: %1; font-weight: 600; letter-spacing: 0.5px; margin-top: 6px;")
                                            .arg(token(u"MUTED")));
                box_layout->addWidget(heading);
                QFormLayout* form = new_form();
                const QString switch_key = switch_key_of(group.id);
                if (!switch_key.isEmpty() && !skipped_sections.contains(QStringLiteral("HotkeyGroups")) &&
                    !left_out(QStringLiteral("HotkeyGroups"), switch_key)) {
                    add_row(form, QStringLiteral("HotkeyGroups"), switch_key,
                            core::edition_default(u"HotkeyGroups", switch_key), QString::fromUtf16(GROUP_SWITCH_LABEL),
                            group_switch_tooltip(group.id));
                    auto* toggle = static_cast<QCheckBox*>(entries_.back().widget);
                    switches_[group.id.toString()] = toggle;
                    connect(toggle, &QCheckBox::toggled, this, [this] { validate_hotkeys(); });
                }
                for (const QString& key : keys) {
                    add_row(form, section, key, core::edition_default(section, key));
                    group_of_key_[key] = group.id.toString();
                }
            }
            QFormLayout* rest = nullptr;
            for (const core::ShippedKey& k : shipped.keys) {
                const QString key = text(k.key);
                if (grouped.contains(key) || left_out(section, key)) {
                    continue;
                }
                if (rest == nullptr) {
                    rest = new_form();
                }
                add_row(rest, section, key, core::edition_default(section, key));
            }
            hotkey_error_ = error_label();
            box_layout->addWidget(hotkey_error_);
        } else if (section == u"Credentials") {
            credentials_form_ = new_form();
            if (!left_out(section, QStringLiteral("QGendaPassword"))) {
                add_row(credentials_form_, section, QStringLiteral("QGendaPassword"),
                        core::edition_default(section, u"QGendaPassword"));
            }
            add_site_rows();
        } else {
            QFormLayout* form = new_form();
            for (const core::ShippedKey& k : shipped.keys) {
                const QString key = text(k.key);
                if (!left_out(section, key)) {
                    add_row(form, section, key, core::edition_default(section, key));
                }
            }
            if (section == u"Dictation") {
                build_tool_row(box_layout);
            }
        }

        const bool own_rows = std::any_of(entries_.begin() + static_cast<std::ptrdiff_t>(before), entries_.end(),
                                          [&](const Entry& e) { return e.section == section; });
        if (!own_rows) {
            for (auto it = entries_.begin() + static_cast<std::ptrdiff_t>(before); it != entries_.end(); ++it) {
                hotkeys_.erase(it->key);
                hotkey_messages_.erase(it->key);
            }
            entries_.resize(before);
            delete box;
            continue;
        }
        // One label column per box, although the box holds several forms.
        int label_width = 0;
        for (auto it = entries_.begin() + static_cast<std::ptrdiff_t>(before); it != entries_.end(); ++it) {
            label_width = std::max(label_width, it->label->sizeHint().width());
        }
        for (auto it = entries_.begin() + static_cast<std::ptrdiff_t>(before); it != entries_.end(); ++it) {
            it->label->setMinimumWidth(label_width);
            it->label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        body->addWidget(box);
        sections_ << section;
    }
    validate_hotkeys();
    check_values();
}

QStringList SettingsPage::password_sites() const {
    QStringList sites;
    try {
        sites = context_.cfg->get_list(u"Sites", u"Names", core::edition_default(u"Sites", u"Names"));
    } catch (...) {
        sites.clear();
    }
    if (sites.isEmpty()) {
        for (const core::ShippedSection& shipped : core::DEFAULTS) {
            if (text(shipped.name) == u"Credentials") {
                for (std::size_t i = 1; i < shipped.keys.size(); ++i) {
                    sites << text(shipped.keys[i].key);
                }
            }
        }
    }
    return sites;
}

void SettingsPage::add_site_rows() {
    const QSet<core::SectionKey> skipped = core::skipped_keys();
    shown_sites_ = password_sites();
    for (const QString& key : shown_sites_) {
        if (key != u"QGendaPassword" && !skipped.contains({QStringLiteral("Credentials"), key})) {
            add_row(credentials_form_, QStringLiteral("Credentials"), key, QString());
        }
    }
}

void SettingsPage::follow_site_names() {
    if (credentials_form_ == nullptr || password_sites() == shown_sites_) {
        return;
    }
    // The sites were renamed: one password row per site as the settings now
    // name them (their values are filled from the settings afterwards).
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->section == u"Credentials" && it->key != u"QGendaPassword") {
            credentials_form_->removeRow(it->widget);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    add_site_rows();
    int label_width = 0;
    for (const Entry& e : entries_) {
        if (e.section == u"Credentials") {
            label_width = std::max(label_width, e.label->sizeHint().width());
        }
    }
    for (const Entry& e : entries_) {
        if (e.section == u"Credentials") {
            e.label->setMinimumWidth(label_width);
            e.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
    }
}

void SettingsPage::add_row(QFormLayout* form, const QString& section, const QString& key, const QString& fallback,
                           const QString& label, const QString& given_tooltip) {
    QString tooltip = given_tooltip.isEmpty() ? key_help(section, key) : given_tooltip;
    Entry e{section, key, nullptr, nullptr, {}, {}};
    const bool secret = core::Config::is_secret(section, key);
    const QString value = shown_value(section, key);
    if (section == u"Hotkeys") {
        auto* edit = new HotkeyEdit(value);
        edit->set_hotkeys(context_.hotkeys);
        connect(edit, &HotkeyEdit::specChanged, this, [this] { validate_hotkeys(); });
        hotkeys_[key] = edit;
        e.widget = edit;
        e.get = [edit] { return edit->spec(); };
        e.set = [edit](const QString& v) { edit->set_spec(v); };
    } else if (secret) {
        auto* edit = new SecretEdit(value);
        e.widget = edit;
        e.get = [edit] { return edit->text(); };
        e.set = [edit](const QString& v) { edit->setText(v); };
    } else if (const QStringList choices = choices_of(section, key); !choices.isEmpty()) {
        auto* combo = new QComboBox;
        combo->setEditable(true);
        if (choices.size() == 1) {
            // A list of one offers nothing to pick: the value is shown as it
            // stands (a hand-written one too, and saved so), and the tooltip
            // says why it cannot be changed here.
            combo->setEnabled(false);
            if (tooltip.isEmpty()) {
                tooltip = only_choice_help(section, key, choices.first());
            }
        }
        int longest = 0;
        for (const QString& c : choices) {
            combo->addItem(c);
            longest = std::max(longest, static_cast<int>(c.size()));
        }
        combo->setMinimumContentsLength(std::max(8, longest + 2));
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        combo->setCurrentText(value);
        connect(combo, &QComboBox::currentTextChanged, this, [this] { check_values(); });
        e.widget = combo;
        e.get = [combo] { return combo->currentText(); };
        e.set = [combo](const QString& v) { combo->setCurrentText(v); };
    } else if (section == u"HotkeyGroups" || yes_no_default(fallback)) {
        auto* box = new QCheckBox;
        box->setChecked(core::is_true_word(value));
        e.widget = box;
        e.get = [box] { return box->isChecked() ? QStringLiteral("on") : QStringLiteral("off"); };
        e.set = [box](const QString& v) { box->setChecked(core::is_true_word(v)); };
    } else {
        auto* edit = new QLineEdit(value);
        if (fallback.size() > 60 || (fallback.contains(QLatin1Char(',')) && fallback.size() > 30)) {
            edit->setToolTip(value);
        }
        // The hotkeys are judged against other settings too (the chords the
        // Hub sends), so an edited value is judged with them.
        connect(edit, &QLineEdit::editingFinished, this, [this] {
            validate_hotkeys();
            check_values();
        });
        e.widget = edit;
        e.get = [edit] { return edit->text(); };
        e.set = [edit](const QString& v) { edit->setText(v); };
    }
    const QString where = QStringLiteral("[%1] %2").arg(section, key);
    e.label = new QLabel(label.isEmpty() ? humanise(key) : label);
    e.label->setToolTip((tooltip.isEmpty() ? QString() : tooltip + QLatin1Char('\n')) + where +
                        QStringLiteral("\ndefault: ") + (secret ? QStringLiteral("•••") : fallback));
    if (e.widget->toolTip().isEmpty()) {
        e.widget->setToolTip(tooltip.isEmpty() ? where : tooltip);
    }
    form->addRow(e.label, e.widget);
    if (section == u"Hotkeys") {
        // Under its field, so a refusal is read where the chord is.
        QLabel* message = error_label();
        form->addRow(static_cast<QWidget*>(nullptr), message);
        hotkey_messages_[key] = message;
    } else if (core::setting_rule(section, key).kind != core::SettingRule::Kind::text) {
        e.message = error_label();
        form->addRow(static_cast<QWidget*>(nullptr), e.message);
    }
    entries_.push_back(std::move(e));
}

void SettingsPage::build_tool_row(QVBoxLayout* box) {
    box->addSpacing(6);
    auto* row = new FlowLayout;
    auto add = [&](const QString& label, const QString& kind, const QString& tooltip, void (SettingsPage::*run)()) {
        QPushButton* b = button(label, [this, run] { (this->*run)(); }, kind, tooltip);
        tool_buttons_[label] = b;
        row->addWidget(b);
        return b;
    };
    const bool tools = context_.has_action(QStringLiteral("editor.detect"));
    add(QStringLiteral("Check my setup"), QStringLiteral("primary"),
        QStringLiteral("Click into the report you dictate in during the countdown. The Hub then checks its keys, the "
                       "keyboard, your editor, Tessal AI and the clipboard without typing anything, and lists what to fix."),
        &SettingsPage::check_setup)
        ->setEnabled(tools && context_.has_action(QStringLiteral("editor.check_setup")));
    add(QStringLiteral("Detect my editor"), QStringLiteral("secondary"),
        QStringLiteral("Click into your report editor during the 5-second countdown; the Hub records its program, window "
                       "class and control (never the window title)."),
        &SettingsPage::detect_editor)
        ->setEnabled(tools);
    add(QStringLiteral("Test read"), QStringLiteral("secondary"),
        QStringLiteral("Reads the editor once through UI Automation and shows how many characters it found and whether "
                       "FINDINGS and IMPRESSION are there (never the text)."),
        &SettingsPage::test_read)
        ->setEnabled(tools);
    add(QStringLiteral("Probe editor"), QStringLiteral("flat"),
        QStringLiteral("Lists what UI Automation sees in the editor window: control types, class names, AutomationIds, "
                       "pattern names and character counts. Also written to the log."),
        &SettingsPage::probe_editor)
        ->setEnabled(tools);
    box->addLayout(row);
    tool_status_ = muted(QString());
    tool_status_->setWordWrap(true);
    tool_status_->hide();  // shown with its first message
    box->addWidget(tool_status_);
    tool_run_ = new EditorToolRun(context_, this, [this](const QString& text, const QString& colour_token) {
        set_tool_status(text, colour_token);
    });
}

core::ConfigSnapshot SettingsPage::form_settings() const {
    core::ConfigSnapshot settings = *context_.cfg->snapshot();
    for (const Entry& e : entries_) {
        if (const QString value = e.get(); value != shown_value(e.section, e.key)) {
            settings = settings.with_value(e.section, e.key, value);
        }
    }
    return settings;
}

QString SettingsPage::shown_value(const QString& section, const QString& key) const {
    try {
        if (section == u"HotkeyGroups") {
            const QString group = group_of_switch(key);
            if (!group.isEmpty()) {
                return context_.cfg->hotkey_group_enabled(group) ? QStringLiteral("on") : QStringLiteral("off");
            }
        }
        // A value the load refused is shown as the file holds it (marked
        // beside its field) until the user changes it; a switch, choice or
        // number shows the value in force (a blank runs the edition's default).
        if (const std::optional<QString> refused = context_.cfg->refused_text(section, key)) {
            return refused->trimmed();
        }
        if (section != u"Hotkeys" && core::setting_rule(section, key).kind != core::SettingRule::Kind::text &&
            core::setting_rule(section, key).kind != core::SettingRule::Kind::chord) {
            return context_.cfg->word(section, key);
        }
        return context_.cfg->value(section, key);
    } catch (...) {
        return core::edition_default(section, key);
    }
}

QMap<core::SectionKey, QString> SettingsPage::values() const {
    QMap<core::SectionKey, QString> out;
    for (const Entry& e : entries_) {
        out.insert({e.section, e.key}, e.get());
    }
    return out;
}

QMap<QString, QString> SettingsPage::dictation_form_values() const {
    QMap<QString, QString> out;
    for (const Entry& e : entries_) {
        if (e.section == u"Dictation") {
            out.insert(e.key, e.get());
        }
    }
    return out;
}

bool SettingsPage::is_dirty() const { return values() != loaded_; }

const SettingsPage::Entry* SettingsPage::entry(const QString& section, const QString& key) const {
    for (const Entry& e : entries_) {
        if (e.section == section && e.key == key) {
            return &e;
        }
    }
    return nullptr;
}

QWidget* SettingsPage::field(const QString& section, const QString& key) const {
    const Entry* e = entry(section, key);
    return e == nullptr ? nullptr : e->widget;
}

QLabel* SettingsPage::field_label(const QString& section, const QString& key) const {
    const Entry* e = entry(section, key);
    return e == nullptr ? nullptr : e->label;
}

HotkeyEdit* SettingsPage::hotkey_field(const QString& key) const {
    auto it = hotkeys_.find(key);
    return it == hotkeys_.end() ? nullptr : it->second;
}

QLabel* SettingsPage::hotkey_message(const QString& key) const {
    auto it = hotkey_messages_.find(key);
    return it == hotkey_messages_.end() ? nullptr : it->second;
}

QLabel* SettingsPage::field_message(const QString& section, const QString& key) const {
    const Entry* e = entry(section, key);
    return e == nullptr ? nullptr : e->message;
}

QCheckBox* SettingsPage::group_switch(const QString& group) const {
    auto it = switches_.find(group);
    return it == switches_.end() ? nullptr : it->second;
}

QStringList SettingsPage::shown_sections() const { return sections_; }

QString SettingsPage::hotkey_errors() const { return errors_.join(QLatin1Char('\n')); }

QPushButton* SettingsPage::tool_button(const QString& text) const {
    auto it = tool_buttons_.find(text);
    return it == tool_buttons_.end() ? nullptr : it->second;
}

void SettingsPage::set_validator(Validator validator) {
    validator_ = std::move(validator);
    validate_hotkeys();
}

bool SettingsPage::read_run_value() const {
    if (context_.os == nullptr) {
        return false;
    }
    try {
        return core::read_start_with_windows(*context_.os);
    } catch (...) {
        return false;
    }
}

void SettingsPage::validate_hotkeys() {
    std::vector<std::pair<QString, QString>> form;
    for (const Entry& e : entries_) {
        auto hk = hotkeys_.find(e.key);
        if (e.section != u"Hotkeys" || hk == hotkeys_.end()) {
            continue;
        }
        bool on = true;
        if (auto g = group_of_key_.find(e.key); g != group_of_key_.end()) {
            if (auto s = switches_.find(g->second); s != switches_.end()) {
                on = s->second->isChecked();
            }
        }
        hk->second->setEnabled(on);
        if (on) {
            form.emplace_back(e.key, hk->second->spec());
        }
    }
    try {
        errors_ = validator_(form);
    } catch (...) {
        errors_ = QStringList{QStringLiteral("validator unavailable: ") + error_text(std::current_exception())};
    }
    // Each line goes beside the field it names first (for a duplicate, the
    // later of the two), without the name the row already shows. A duplicate
    // goes beside the earlier field too when this form changed that one: it is
    // the field the user is looking at, and the later may be out of view.
    std::map<QString, QStringList> by_key;
    QStringList unplaced;
    for (const QString& line : errors_) {
        QString name = line.section(QLatin1Char(':'), 0, 0);
        const qsizetype joined = name.indexOf(QStringLiteral(" and "));
        const QString other = joined < 0 ? QString() : name.mid(joined + 5).section(QLatin1Char(' '), 0, 0);
        name = name.left(joined < 0 ? name.size() : joined).trimmed();
        if (!hotkeys_.count(name)) {
            unplaced << line;
            continue;
        }
        const QString prefix = name + QStringLiteral(": ");
        by_key[name] << (line.startsWith(prefix) ? line.mid(prefix.size()) : line);
        if (auto edited = hotkeys_.find(other); edited != hotkeys_.end()) {
            const auto loaded = loaded_.constFind({QStringLiteral("Hotkeys"), other});
            if (loaded != loaded_.constEnd() && *loaded != edited->second->spec()) {
                by_key[other] << line;
            }
        }
    }
    for (auto& [key, edit] : hotkeys_) {
        const auto found = by_key.find(key);
        const bool invalid = found != by_key.end();
        if (edit->property("invalid").toBool() != invalid) {
            edit->setProperty("invalid", invalid);
            restyle(edit);
        }
        if (auto m = hotkey_messages_.find(key); m != hotkey_messages_.end()) {
            m->second->setText(invalid ? found->second.join(QLatin1Char('\n')) : QString());
            m->second->setVisible(invalid);
        }
    }
    if (hotkey_error_ != nullptr) {
        hotkey_error_->setText(unplaced.join(QLatin1Char('\n')));
        hotkey_error_->setVisible(!unplaced.isEmpty());
    }
}

int SettingsPage::check_values() {
    int refused = 0;
    for (const Entry& e : entries_) {
        if (e.message == nullptr) {
            continue;
        }
        const QString value = e.get();
        const QString why = core::read_setting(e.section, e.key, value).refusal();
        e.message->setText(why);
        e.message->setVisible(!why.isEmpty());
        if (e.widget->property("invalid").toBool() != !why.isEmpty()) {
            e.widget->setProperty("invalid", !why.isEmpty());
            restyle(e.widget);
        }
        // A refused value the file held is only shown; saving leaves it as it is.
        refused += why.isEmpty() || value == loaded_.value({e.section, e.key}) ? 0 : 1;
    }
    return refused;
}

void SettingsPage::set_status(const QString& message, const QString& colour_token) {
    status_->setText(message);
    status_->show();
    set_style_once(status_, QStringLiteral("color: %1;").arg(token(colour_token)));
}

void SettingsPage::set_tool_status(const QString& message, const QString& colour_token) {
    tool_status_->setText(message);
    tool_status_->show();
    set_style_once(tool_status_, QStringLiteral("color: %1;").arg(token(colour_token)));
}

bool SettingsPage::save() {
    // Whatever the outcome, a secret shown to type it goes back behind its dots.
    for (SecretEdit* secret : findChildren<SecretEdit*>()) {
        secret->conceal();
    }
    validate_hotkeys();
    if (!errors_.isEmpty()) {
        set_status(QStringLiteral("Fix the hotkey errors before saving."), QStringLiteral("ERR"));
        return false;
    }
    if (check_values() > 0) {
        set_status(QStringLiteral("Fix the marked settings before saving; nothing was saved."), QStringLiteral("ERR"));
        return false;
    }
    core::Config& cfg = *context_.cfg;
    std::vector<FormValue> form;
    for (const Entry& e : entries_) {
        form.push_back({e.section, e.key, e.get(), loaded_.value({e.section, e.key})});
    }
    const WrittenValues set = set_values(cfg, values_to_save(form, cfg));
    bool run_ok = true;
    bool run_elsewhere = false;
    // Without the OS lent there is no Run value to write or to read back, so
    // the file's word for it is left as it is. The value is written only when
    // the box was changed, and only by the installed copy: a copy run from
    // Downloads would point the sign-in start at a file soon deleted.
    if (context_.os != nullptr && start_box_->isChecked() != start_loaded_) {
        if (!core::is_installed_copy(context_.os->environment())) {
            run_elsewhere = true;
            run_ok = false;
        } else {
            run_ok = core::write_start_with_windows(*context_.os, start_box_->isChecked());
        }
        if (!run_ok) {
            start_box_->setChecked(read_run_value());
        }
        cfg.set(QStringLiteral("General"), QStringLiteral("StartWithWindows"),
                start_box_->isChecked() ? QStringLiteral("on") : QStringLiteral("off"));
    }
    const core::ConfigResult written = cfg.save();
    if (!written.ok() && written.status != core::ConfigResult::Status::KeysRefused) {
        set_status(QStringLiteral("Could not save settings: %1").arg(written.error), QStringLiteral("ERR"));
        return false;
    }
    settings_log(QStringLiteral("settings saved (%1 value(s) changed)").arg(set.changed));
    loaded_ = values();
    start_loaded_ = start_box_->isChecked();
    const StatusLine line = save_status({written, set.refused, run_elsewhere, run_ok});
    set_status(line.text, line.colour_token);
    context_.act(QStringLiteral("app.reload"));
    return true;
}

void SettingsPage::fill_from_cfg() {
    for (const Entry& e : entries_) {
        e.set(shown_value(e.section, e.key));
    }
}

void SettingsPage::sync_from_cfg(bool force) {
    if (!force && is_dirty()) {
        set_status(QStringLiteral("Settings file reloaded; this form has unsaved edits (press Reload to discard them)."),
                   QStringLiteral("MUTED"));
        return;
    }
    follow_site_names();
    fill_from_cfg();
    start_box_->setChecked(read_run_value());
    start_loaded_ = start_box_->isChecked();
    loaded_ = values();
    validate_hotkeys();
    check_values();
}

void SettingsPage::reload_from_disk() {
    const core::ConfigResult result = context_.cfg->load();
    if (!result.ok()) {
        settings_log(QStringLiteral("reload failed: %1").arg(result.error));
    }
    sync_from_cfg(true);
    set_status(QStringLiteral("Reloaded from disk."), QStringLiteral("MUTED"));
}

void SettingsPage::import_legacy() {
    QStringList folders;
    if (context_.environment != nullptr) {
        const QString app = core::app_dir(*context_.environment);
        folders << app << QFileInfo(app).dir().absolutePath();
        const QString downloads = QString::fromStdU16String(context_.environment->downloads_dir());
        if (!downloads.isEmpty()) {
            folders << downloads;
        }
    }
    core::LegacyImport result;
    try {
        result = core::import_legacy(*context_.cfg, folders, context_.os != nullptr ? &context_.os->system() : nullptr);
    } catch (...) {
        result.status = core::LegacyImport::Status::Refused;
        result.error = error_text(std::current_exception());
    }
    if (!result.imported.isEmpty()) {
        fill_from_cfg();  // not saved: the form stays dirty until Save or Reload
    }
    if (result.status != core::LegacyImport::Status::Done) {
        set_status(QStringLiteral("Import failed: %1").arg(result.error), QStringLiteral("ERR"));
    } else if (result.imported.isEmpty() && result.refused.isEmpty()) {
        set_status(QStringLiteral("No legacy settings found (Tarvik.ini / TessalBridge.ini)."), QStringLiteral("MUTED"));
    } else {
        QStringList parts;
        if (!result.imported.isEmpty()) {
            QString message = QStringLiteral("Imported %1 value(s): ").arg(result.imported.size()) +
                              result.imported.mid(0, 6).join(QStringLiteral(", "));
            if (result.imported.size() > 6) {
                message += QStringLiteral(" …");
            }
            parts << message + QStringLiteral(" — press Save to keep them.");
        }
        if (!result.refused.isEmpty()) {
            parts << QStringLiteral("Not imported: %1.").arg(result.refused.join(QStringLiteral("; ")));
        }
        set_status(parts.join(u' '), result.refused.isEmpty() ? QStringLiteral("MUTED") : QStringLiteral("ERR"));
    }
    validate_hotkeys();
}

void SettingsPage::refresh() {
    if (updates_) {
        updates_->render();
    }
}

CountdownDialog* SettingsPage::countdown() const { return tool_run_ ? tool_run_->countdown() : nullptr; }

void SettingsPage::detect_editor() {
    EditorToolRun::Tool tool;
    tool.name = QStringLiteral("Detect my editor");
    tool.waiting = QStringLiteral("Waiting for you to click into your report editor...");
    tool.cancelled = QStringLiteral("Detect my editor cancelled; nothing was bound.");
    tool.countdown = QString::fromUtf16(DETECT_TEXT);
    tool.action = QStringLiteral("editor.detect");
    tool.answer = [this](const QVariant& result) -> EditorToolRun::Said {
        const auto answer = result.value<features::DetectResult>();
        for (const auto& [key, value] : answer.values) {
            if (const Entry* e = entry(QStringLiteral("Dictation"), key)) {
                e->set(value);
            }
        }
        const QString message = answer.message.isEmpty() ? QStringLiteral("Nothing was bound.") : answer.message;
        return {message, answer.ok ? QStringLiteral("OK") : QStringLiteral("ERR")};
    };
    tool_run_->start(std::move(tool));
}

void SettingsPage::test_read() {
    EditorToolRun::Tool tool;
    tool.name = QStringLiteral("Test read");
    tool.waiting = QStringLiteral("Reading the editor once...");
    tool.action = QStringLiteral("editor.test_read");
    tool.form = dictation_form_values();
    tool.answer = [](const QVariant& result) -> EditorToolRun::Said {
        const QString answer = result.toString();
        return {answer, answer.startsWith(QStringLiteral("Found")) ? QStringLiteral("OK") : QStringLiteral("ERR")};
    };
    tool_run_->start(std::move(tool));
}

void SettingsPage::probe_editor() {
    EditorToolRun::Tool tool;
    tool.name = QStringLiteral("Probe editor");
    tool.waiting = QStringLiteral("Waiting for you to click into your report editor...");
    tool.cancelled = QStringLiteral("Probe editor cancelled; nothing was probed.");
    tool.countdown = QString::fromUtf16(PROBE_TEXT);
    tool.action = QStringLiteral("editor.probe");
    tool.answer = [this](const QVariant& result) -> EditorToolRun::Said {
        auto* dialog = new ProbeDialog(result.toStringList(), this);
        dialog->open();
        return {QStringLiteral("Editor probe done; the lines are also in the log.")};
    };
    tool_run_->start(std::move(tool));
}

void SettingsPage::check_setup() { start_setup_check(*tool_run_, this); }

}  // namespace tessal::ui
