/*
 * Builds the dictation page and keeps it in step with settings and modules that can change behind
 * its back. Which cards appear is decided once, in the constructor, from the edition and the
 * modules built in; refresh() then updates sites, button captions, switches and the feed note. Key
 * buttons send an action to the context, while switches call the hotkey registry directly. Because
 * the page also sets its own buttons and switches from the stored state, syncing_ marks those
 * moments so that they are not taken for a user's choice.
 */
#include "ui/pages/dictation_page.h"

#include "core/config.h"
#include "core/edition.h"
#include "core/hotkey_grammar.h"
#include "core/hotkeys.h"
#include "core/log.h"
#include "core/shipped_settings.h"
#include "features/dictation/dictation_actions.h"
#include "features/editions/module_settings.h"
#include "features/tessal/report_window.h"
#include "ui/error_text.h"
#include "ui/flow_layout.h"
#include "ui/pages/dashboard_page.h"
#include "ui/switch.h"
#include "ui/log_feed.h"
#include "ui/theme.h"
#include "ui/ui_context.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tessal::ui {

namespace {

// The component is "ui.dictation", which does not begin with "dictation". The feed filter below
// therefore passes over these lines, and flipping a group switch is logged without being listed as
// a key's action.
void dictation_log(const QString& message) { core::log(QStringLiteral("ui.dictation"), message); }

}  // namespace

DictationPage::DictationPage(UiContext& context, QWidget* parent, features::BuiltModules modules)
    : Page(parent), context_(context) {
    QVBoxLayout* layout = scrolling_body(this);
    QWidget* content = layout->parentWidget();
    auto* title = new QLabel(QStringLiteral("Dictation"), content);
    title->setProperty("role", QStringLiteral("title"));
    layout->addWidget(title);

    const bool login = core::feature_enabled(u"login");
    // Just one of the two cards is built, so either site_row_ or editor_text_ stays null for the
    // life of the page. sync_sites() and refresh() test those pointers instead of asking for the
    // feature again.
    if (login) {
        auto [site_card, site_layout] =
            card(QStringLiteral("Site (password hotkey %1 · toggle %2)")
                     .arg(hotkey_caption(context_.cfg, QStringLiteral("SitePassword")),
                          hotkey_caption(context_.cfg, QStringLiteral("SiteToggle"))),
                 content);
        // One site is checked at a time, kept by the page itself (sync_sites),
        // not by a button group: Qt makes a group's buttons one Tab stop, so
        // the keyboard could never reach the other sites.
        site_row_ = new QHBoxLayout;
        site_row_->setSpacing(0);
        build_site_buttons(site_names());
        site_layout->addLayout(site_row_);
        site_layout->addWidget(muted(QStringLiteral("The selected site's password is typed by the site-password hotkey."), site_card));
        layout->addWidget(site_card);
    } else {
        auto [editor_card, editor_layout] = card(QStringLiteral("Dictation editor"), content);
        editor_text_ = muted(editor_line(), editor_card);
        editor_layout->addWidget(editor_text_);
        layout->addWidget(editor_card);
    }

    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // The browser logins need their module: the page asks the question the
    // Settings page asks of their keys, so a build without it shows neither
    // the keys nor buttons that would run nothing.
    struct BrowserKey {
        const char16_t* text;
        const char16_t* key;
        const char16_t* action;
    };
    std::vector<BrowserKey> browser_keys;
    if (login) {
        for (const BrowserKey& b : {BrowserKey{u"Chrome", u"BrowserChrome", u"dict.browser.chrome"},
                                    BrowserKey{u"Brave", u"BrowserBrave", u"dict.browser.brave"},
                                    BrowserKey{u"Edge", u"BrowserEdge", u"dict.browser.edge"}}) {
            if (!features::absent_module_setting(u"Hotkeys", b.key, modules)) {
                browser_keys.push_back(b);
            }
        }
    }
    const bool browser_card = !browser_keys.empty();
    if (browser_card) {
        auto [browser, browser_layout] = card(QStringLiteral("Browser login (QGenda + work tabs)"), content);
        auto* row = new FlowLayout;
        for (const BrowserKey& b : browser_keys) {
            add_key_button(row, QString::fromUtf16(b.text), QString::fromUtf16(b.key), QString::fromUtf16(b.action));
        }
        browser_layout->addLayout(row);
        browser_layout->addStretch();
        grid->addWidget(browser, 0, 0);
    }
    auto [epic, epic_layout] = card(QStringLiteral("Epic helpers"), content);
    auto* epic_row = new FlowLayout;
    add_key_button(epic_row, QStringLiteral("Open PDF"), QStringLiteral("EpicOpenPdf"), QStringLiteral("dict.epic.pdf"));
    add_key_button(epic_row, QStringLiteral("Approve"), QStringLiteral("EpicApprove"), QStringLiteral("dict.epic.approve"));
    add_key_button(epic_row, QStringLiteral("Search"), QStringLiteral("EpicSearch"), QStringLiteral("dict.epic.search"));
    epic_layout->addLayout(epic_row);
    epic_layout->addStretch();
    // With the browser card the four cards fill two rows of two: browser and Epic, then utilities
    // and groups. Without it Epic moves to column 0, the utilities to column 1 beside it, and the
    // groups card spans the second row. The three placements depend on the same flag and have to
    // change together.
    grid->addWidget(epic, 0, browser_card ? 1 : 0);

    auto [utilities, utilities_layout] = card(QStringLiteral("Window utilities"), content);
    auto* util_row = new FlowLayout;
    add_key_button(util_row, QStringLiteral("Always on top"), QStringLiteral("AlwaysOnTop"), QStringLiteral("util.topmost"),
                   QStringLiteral("Toggle always-on-top for the active window"));
    add_key_button(util_row, QStringLiteral("Monitors off"), QStringLiteral("MonitorsOff"), QStringLiteral("util.monitors_off"));
    utilities_layout->addLayout(util_row);
    utilities_layout->addStretch();
    // Without the browser card the utilities fill the first row beside Epic.
    grid->addWidget(utilities, browser_card ? 1 : 0, browser_card ? 0 : 1);

    auto [groups, groups_layout] = card(QStringLiteral("Hotkey groups"), content);
    auto* switch_grid = new QGridLayout;
    switch_grid->setColumnStretch(1, 1);
    switch_grid->setColumnStretch(3, 1);
    int index = 0;
    for (const HotkeyGroup& group : hotkey_groups()) {
        // No switch for a module this build does not carry.
        if (group.id == u"tarvik" && context_.tarvik == nullptr) {
            continue;
        }
        auto* toggle = new Switch(groups, true);
        auto* label = new QLabel(group.label.toString(), groups);
        const QString id = group.id.toString();
        connect(toggle, &Switch::toggled, this, [this, id](bool on) {
            // refresh() sets the switches from the registry's state; without this test a signal
            // raised by that would be written back as a new choice. If set_group_enabled() throws,
            // the switch stays as the user left it until the next refresh() reads the real state.
            if (syncing_ || context_.hotkeys == nullptr) {
                return;
            }
            try {
                context_.hotkeys->set_group_enabled(id, on);
                dictation_log(QStringLiteral("hotkey group %1 %2").arg(id, on ? QStringLiteral("enabled") : QStringLiteral("disabled")));
            } catch (...) {
                dictation_log(QStringLiteral("set_group_enabled(%1) failed: %2").arg(id, error_text(std::current_exception())));
            }
        });
        // Each group takes two columns, switch and label, with two groups to a row: index 0 goes
        // to row 0, columns 0 and 1; index 1 to row 0, columns 2 and 3; index 2 to row 1, columns
        // 0 and 1. A skipped group does not advance the index, so it leaves no gap.
        switch_grid->addWidget(toggle, index / 2, (index % 2) * 2);
        switch_grid->addWidget(label, index / 2, (index % 2) * 2 + 1);
        switches_[id] = {toggle, label};
        ++index;
    }
    groups_layout->addLayout(switch_grid);
    groups_layout->addStretch();
    if (browser_card) {
        grid->addWidget(groups, 1, 1);
    } else {
        grid->addWidget(groups, 1, 0, 1, 2);
    }
    layout->addLayout(grid);

    auto [last, last_layout] = card(QStringLiteral("Last actions (key → target)"), content);
    feed_ = new QListWidget(last);
    feed_->setSelectionMode(QAbstractItemView::NoSelection);
    follow_newest(feed_);
    feed_->setMinimumHeight(180);
    // An empty list says why while the keys that fill it are off.
    feed_note_ = muted(QStringLiteral("The Dictation keys are off, so no key has run yet. Turn them on in Settings, "
                                      "Hotkeys (Use these keys) and each key you press is listed here."),
                       last);
    feed_note_->setWordWrap(true);
    last_layout->addWidget(feed_note_);
    QStringList kept;
    // Many of the recent lines belong to other components, so far more are read than the feed can
    // hold, and the limit is applied after filtering.
    for (const QString& line : recent_log_lines(500)) {
        if (log_component(line).startsWith(QStringLiteral("dictation"))) {
            kept << line;
        }
    }
    append_to_feed(feed_, kept, FEED_MAX);
    last_layout->addWidget(feed_, 1);
    layout->addWidget(last, 1);

    refresh();
}

void DictationPage::build_site_buttons(const QStringList& names) {
    for (auto& [name, b] : site_buttons_) {
        delete b;
    }
    site_buttons_.clear();
    // Null on the first call, which comes before the row is added to the card's layout; the
    // buttons get their parent when it is. On a later rebuild the row is in place and its widget
    // becomes the parent at once.
    QWidget* card = site_row_->parentWidget();
    for (const QString& name : names) {
        auto* b = new QPushButton(name, card);
        b->setCheckable(true);
        // The chosen site must stand out: checked takes the accent. 44 px in
        // all: the sheet's min-height counts the text box only.
        b->setStyleSheet(QStringLiteral("QPushButton { font-size: 15px; font-weight: 600; min-height: 30px; } "
                                        "QPushButton:checked { background: %1; border-color: %1; color: white; }")
                             .arg(token(u"ACCENT")));
        // Listens to clicked, not toggled: setChecked() in sync_sites() raises toggled but not
        // clicked, so only a real press reaches click_site(). The name is captured by value
        // because the loop's reference is gone by the time of a press.
        connect(b, &QPushButton::clicked, this, [this, name] { click_site(name); });
        site_buttons_.emplace_back(name, b);
        site_row_->addWidget(b, 1);
    }
}

QPushButton* DictationPage::add_key_button(QLayout* row, const QString& text, const QString& hotkey_key,
                                          const QString& action, const QString& tooltip) {
    QPushButton* b = button(text, [this, action] { context_.act(action); }, {}, tooltip);
    // The entry is stored before the caption is made, because caption() reads the plain text and
    // the settings key from it. refresh() uses the same entry later to follow a changed hotkey.
    // The action is the map's key, so two buttons for one action would leave only the second one
    // updated.
    keys_[action] = {b, text, hotkey_key};
    b->setText(caption(keys_[action]));
    row->addWidget(b);
    return b;
}

// Adds the hotkey in brackets only when it can be of use: a button "Search" whose key reads
// "Ctrl+F" becomes "Search (Ctrl+F)". Missing settings, a switched-off group, an empty or
// unreadable spec and an error all give the plain text.
QString DictationPage::caption(const KeyButton& key) const {
    try {
        if (context_.cfg == nullptr) {
            return key.text;
        }
        const QString group = core::hotkey_group_of(key.hotkey_key);
        if (!group.isEmpty() && !core::hotkey_group_enabled(*context_.cfg->snapshot(), group)) {
            return key.text;
        }
        const QString spec = context_.cfg->hotkey(key.hotkey_key).trimmed();
        const QString human = spec.isEmpty() ? QString() : core::human_hotkey(spec);
        return human.isEmpty() ? key.text : key.text + QStringLiteral(" (") + human + QLatin1Char(')');
    } catch (...) {
        return key.text;
    }
}

// Takes the first source that has names: the dictation module, then the settings, then the shipped
// default. An empty list counts as no answer, and so does an error. The shipped value is one
// string, so "A, B" is split at the comma and each part trimmed to match the form of a site's
// name.
QStringList DictationPage::site_names() const {
    if (context_.dictation != nullptr) {
        try {
            const QStringList names = context_.dictation->site_names();
            if (!names.isEmpty()) {
                return names;
            }
        } catch (...) {
        }
    }
    QStringList names;
    try {
        names = context_.cfg != nullptr ? context_.cfg->get_list(u"Sites", u"Names") : QStringList();
    } catch (...) {
        names.clear();
    }
    if (names.isEmpty()) {
        names = core::Config::shipped_default(u"Sites", u"Names").split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (QString& name : names) {
            name = name.trimmed();
        }
    }
    return names;
}

QString DictationPage::current_site() const {
    if (context_.dictation != nullptr) {
        try {
            return context_.dictation->site();
        } catch (...) {
        }
    }
    const QString current = context_.cfg != nullptr ? context_.cfg->value(u"Sites", u"Current").trimmed() : QString();
    const QStringList names = site_names();
    // Without the module's answer the stored site counts only if it is among the names. With sites
    // A and B and a stored C the result is A, so one button can still be checked; with no names at
    // all the stored text is returned as it is.
    return names.contains(current) || names.isEmpty() ? current : names.front();
}

void DictationPage::click_site(const QString& site) {
    if (syncing_) {
        return;
    }
    // The clicked site itself: a toggle would pick the next one, and the
    // password key would then type that site's password into this site's login.
    if (const QString current = current_site(); site != current) {
        // The choice is stored by a job: until it lands the clicked site
        // stays checked, unless something else changes the site meanwhile.
        const QString action = QStringLiteral("dict.site.set");
        // Only a request that returns nullopt is remembered as pending. Otherwise pending_ is not
        // set by this click, and sync_sites() below goes by the site still in force.
        if (context_.has_action(action) && context_.act(action, ActionArgs{.text = site}) == std::nullopt) {
            pending_ = Pending{site, current};
        }
    }
    // Needed even when nothing was requested: a checkable button flips itself when pressed, so
    // pressing the site already chosen would leave it unchecked.
    sync_sites();
}

void DictationPage::sync_sites() {
    if (site_row_ == nullptr) {
        return;
    }
    if (const QStringList names = site_names(); names != site_button_names()) {
        build_site_buttons(names);  // renamed in the settings
    }
    QString current = current_site();
    // Say B was clicked while A was in force: pending_ holds B, from A. As long as the site reads
    // A, B is shown as checked. Once it reads B the job has landed, and if it reads C something
    // else changed it; in both cases the pending choice is dropped and the real site is shown.
    if (pending_ && current == pending_->from) {
        current = pending_->site;
    } else {
        pending_.reset();
    }
    syncing_ = true;
    for (const auto& [name, b] : site_buttons_) {
        if (b->isChecked() != (name == current)) {
            b->setChecked(name == current);
        }
    }
    syncing_ = false;
}

// Not the free function of the same name that the dashboard uses: inside this class the plain name
// means this method, which describes the report source from the settings. If the mode cannot be
// read its place stays blank and the rest of the text is still given.
QString DictationPage::editor_line() const {
    QString mode;
    try {
        mode = context_.cfg != nullptr ? features::describe_mode(*context_.cfg->snapshot()) : QString();
    } catch (...) {
        mode.clear();
    }
    return QStringLiteral("Report source: ") + mode +
           QStringLiteral(". The F13-F24 keys, Ctrl+Z and CapsLock follow the same rule ([Dictation] "
                          "Source in Settings). They, the Epic keys and the window utilities are "
                          "registered only when their set is switched on in Settings, Hotkeys (Use "
                          "these keys). No passwords or logins are stored by this edition.");
}

void DictationPage::refresh() {
    sync_sites();
    if (editor_text_ != nullptr) {
        // A reload or a Save may have chosen another report source.
        if (const QString line = editor_line(); editor_text_->text() != line) {
            editor_text_->setText(line);
        }
    }
    for (auto& [action, key] : keys_) {
        const QString text = caption(key);
        if (key.button->text() != text) {
            key.button->setText(text);
        }
    }
    QStringList shown;
    // The constructor makes the switches once; here the groups that apply under the current
    // settings decide which are seen. A hidden switch is kept and goes on following its group's
    // state, so it is right when it appears again.
    for (const HotkeyGroup& group : hotkey_groups(core::current_edition(), context_.cfg)) {
        shown << group.id.toString();
    }
    // Set only after sync_sites() has returned, since that method clears the flag when it ends.
    // Moving that call into this stretch would leave the switches below unguarded.
    syncing_ = true;
    for (auto& [id, entry] : switches_) {
        const bool visible = shown.contains(id);
        // Equal values mean a mismatch here, as one side says hidden and the other visible. Only
        // then are the switch and its label changed, always as a pair.
        if (entry.toggle->isHidden() == visible) {
            entry.toggle->setVisible(visible);
            entry.label->setVisible(visible);
        }
        bool on = true;
        try {
            // Without a registry, or if it fails, a group is shown as on.
            on = context_.hotkeys == nullptr || context_.hotkeys->group_enabled(id);
        } catch (...) {
            on = true;
        }
        if (entry.toggle->isChecked() != on) {
            entry.toggle->setChecked(on, false);
        }
    }
    syncing_ = false;
    show_feed_note();
}

// The note needs both conditions: the dictation keys are off and the list is empty. If the setting
// cannot be read the keys count as on, so the note does not claim something unknown. It depends on
// the feed's count and must be called again after lines are added.
void DictationPage::show_feed_note() {
    bool keys_on = true;
    try {
        keys_on = context_.cfg == nullptr || context_.cfg->hotkey_group_enabled(u"dictation");
    } catch (...) {
        keys_on = true;
    }
    const bool note = !keys_on && feed_->count() == 0;
    if (feed_note_->isHidden() == note) {
        feed_note_->setVisible(note);
    }
}

void DictationPage::append_log_line(const QString& line) { append_log_lines({line}); }

void DictationPage::append_log_lines(const QStringList& lines) {
    QStringList mine;
    for (const QString& line : lines) {
        if (log_component(line).startsWith(QStringLiteral("dictation"))) {
            mine << line;
        }
    }
    append_to_feed(feed_, mine, FEED_MAX);
    show_feed_note();
}

// Returns the names the buttons were built from, which sync_sites() compares with the current list
// to decide on a rebuild. site_buttons() and checked_site() return the text on the buttons
// instead, since they report what a user sees.
QStringList DictationPage::site_button_names() const {
    QStringList names;
    for (const auto& [name, b] : site_buttons_) {
        names << name;
    }
    return names;
}

QStringList DictationPage::site_buttons() const {
    QStringList names;
    for (const auto& [name, b] : site_buttons_) {
        names << b->text();
    }
    return names;
}

QString DictationPage::checked_site() const {
    for (const auto& [name, b] : site_buttons_) {
        if (b->isChecked()) {
            return b->text();
        }
    }
    return {};
}

// The pointer holds until the site names change, when build_site_buttons() deletes the old
// buttons. Those from key_button() and group_switch() are made once in the constructor and are not
// replaced.
QPushButton* DictationPage::site_button(const QString& name) const {
    const auto it = std::find_if(site_buttons_.begin(), site_buttons_.end(),
                                 [&](const auto& entry) { return entry.first == name; });
    return it == site_buttons_.end() ? nullptr : it->second;
}

// Null also for a browser action whose module is absent or whose edition has no logins, because no
// button was made for it.
QPushButton* DictationPage::key_button(const QString& action) const {
    const auto it = keys_.find(action);
    return it == keys_.end() ? nullptr : it->second.button;
}

Switch* DictationPage::group_switch(const QString& group) const {
    const auto it = switches_.find(group);
    return it == switches_.end() ? nullptr : it->second.toggle;
}

QString DictationPage::editor_card_text() const { return editor_text_ ? editor_text_->text() : QString(); }

QString DictationPage::feed_note() const { return feed_note_->isHidden() ? QString() : feed_note_->text(); }

QStringList DictationPage::feed() const {
    QStringList lines;
    for (int i = 0; i < feed_->count(); ++i) {
        lines << feed_->item(i)->text();
    }
    return lines;
}

}  // namespace tessal::ui
