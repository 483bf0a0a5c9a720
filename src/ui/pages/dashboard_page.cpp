/*
 * Builds the first page once and then keeps it current by polling the shared context. The
 * constructor lays out the banner, cards, activity feed and hotkey sheet and ends in refresh(), so
 * a new page is filled at once. Each later refresh() compares new text with what a label already
 * shows and writes only differences. Log lines arrive separately through append_log_lines(), which
 * feeds the activity list and the last-action line. The sheet has two paths: a change in bindings
 * or captions rebuilds its rows, while a change in registration state only recolours the dots.
 */
#include "ui/pages/dashboard_page.h"

#include "core/config.h"
#include "core/edition.h"
#include "core/hotkey_grammar.h"
#include "core/log.h"
#include "features/editions/tarvik_pipelines.h"
#include "features/orbell/pace_tracker.h"
#include "features/tessal/pipelines.h"
#include "features/tessal/setup_check.h"
#include "ui/editor_tool_dialogs.h"
#include "ui/editor_tool_run.h"
#include "ui/error_text.h"
#include "ui/flow_layout.h"
#include "ui/hint_fence.h"
#include "ui/hotkey_labels.h"
#include "ui/ps_summary.h"
#include "ui/log_feed.h"
#include "ui/theme.h"
#include "ui/ui_context.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tessal::ui {

namespace {

// The result is the name of a theme token, not a colour: build_sheet() passes it through token()
// to get one. A group without an entry here falls back to the muted token, so a new group shows up
// in the sheet even before it is given a colour.
QStringView group_colour(QStringView group) {
    if (group == u"tessal") return u"ACCENT_HOVER";
    if (group == u"tarvik") return u"TEAL";
    if (group == u"dictation") return u"PURPLE";
    if (group == u"epic") return u"INFO";
    if (group == u"login") return u"WARN";
    return u"MUTED";
}

// A card's buttons, left-aligned; they wrap to a second row rather than make
// the page wider than the window.
FlowLayout* button_row(QVBoxLayout* card) {
    auto* row = new FlowLayout;
    card->addLayout(row);
    return row;
}

}  // namespace

// refresh() calls this with no handler of its own around it, so an exception has to end here. If
// it escaped, the cards, the banner and the hotkey sheet that refresh() handles afterwards would
// be skipped for that round.
QString editor_line(features::TessalPipelines* pipelines) {
    if (pipelines == nullptr) {
        return {};
    }
    try {
        return pipelines->editor_status_text();
    } catch (...) {
        return {};
    }
}

// The line "a b Tessal.Forward: done" splits into four parts; the parts from the third on are
// joined again as "Tessal.Forward: done", and the text before the colon gives "tessal.forward".
// Two blanks in a row make an empty part that counts, so the first two fields must each be free of
// blanks. Callers test the result with startsWith, which is why it is lower-cased.
QString log_component(const QString& line) {
    const QStringList parts = line.split(QLatin1Char(' '));
    if (parts.size() < 3) {
        return {};
    }
    const QString rest = parts.mid(2).join(QLatin1Char(' '));
    return rest.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
}

DashboardPage::DashboardPage(UiContext& context, QWidget* parent) : Page(parent), context_(context) {
    QVBoxLayout* layout = scrolling_body(this);
    QWidget* content = layout->parentWidget();

    auto* title = new QLabel(QStringLiteral("Dashboard"), content);
    title->setProperty("role", QStringLiteral("title"));
    layout->addWidget(title);

    banner_ = new QFrame(content);
    banner_->setProperty("banner", QStringLiteral("warn"));
    auto* banner_row = new QHBoxLayout(banner_);
    banner_row->setContentsMargins(12, 8, 12, 8);
    banner_label_ = new QLabel(banner_);
    banner_label_->setWordWrap(true);
    banner_row->addWidget(banner_label_, 1);
    banner_row->addWidget(button(QStringLiteral("Exit them for me"),
                                 [this] { context_.act(QStringLiteral("app.kill_legacy")); },
                                 QStringLiteral("primary"), {}, banner_));
    // The banner starts hidden and is laid out all the same; the refresh() that ends the
    // constructor shows it if legacy apps are found.
    banner_->hide();
    layout->addWidget(banner_);

    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    build_cards(grid);
    layout->addLayout(grid);

    auto* lower = new QHBoxLayout;
    lower->setSpacing(12);
    auto [activity, activity_layout] = card(QStringLiteral("Recent activity"), content);
    feed_ = new QListWidget(activity);
    feed_->setSelectionMode(QAbstractItemView::NoSelection);
    feed_->setMinimumHeight(220);
    follow_newest(feed_);
    // The log is cut to FEED_MAX lines before activity_lines() filters it, so the feed can start
    // shorter than its limit: 30 lines with 10 setup findings among them leave 20.
    append_to_feed(feed_, activity_lines(recent_log_lines(FEED_MAX)), FEED_MAX);
    activity_layout->addWidget(feed_);
    lower->addWidget(activity, 3);
    auto [hotkeys, hotkeys_layout] = card(QStringLiteral("Hotkeys"), content);
    sheet_ = new QGridLayout;
    sheet_->setHorizontalSpacing(10);
    sheet_->setVerticalSpacing(3);
    hotkeys_layout->addLayout(sheet_);
    hotkeys_layout->addStretch();
    lower->addWidget(hotkeys, 2);
    layout->addLayout(lower, 1);

    // Fills the sheet before the first refresh(), whose update_sheet() then finds a matching shape
    // and has only the dots to look at. Both need sheet_ and the card labels, so they stay at the
    // end of the constructor.
    build_sheet(bindings_snapshot());
    refresh();
}

void DashboardPage::build_cards(QGridLayout* grid) {
    // This is null when the constructor calls in, because the grid joins the page's layout only
    // afterwards. The cards are therefore made without a parent and get one when the grid is
    // added; a card that is never put into the grid would stay a window of its own that nothing
    // deletes.
    QWidget* parent = grid->parentWidget();
    auto [ps, ps_layout] = card(QStringLiteral("PowerScribe"), parent);
    ps_status_ = new QLabel(QStringLiteral("—"), ps);
    ps_status_->setWordWrap(true);
    ps_layout->addWidget(ps_status_);
    ps_sources_ = muted(QString(), ps);
    ps_layout->addWidget(ps_sources_);
    ps_editor_ = muted(QString(), ps);
    ps_layout->addWidget(ps_editor_);
    ps_layout->addStretch();
    grid->addWidget(ps, 0, 0);

    // The second cell of the first row goes to one card at most: captures when that module is
    // present, otherwise compliance when the feature is on. captures_label_, thumbs_ and
    // compliance_label_ stay null for the card that was not built, and the refresh methods and
    // compliance_line() test for that.
    if (context_.tarvik != nullptr) {
        auto [captures, captures_layout] = card(QStringLiteral("Captures"), parent);
        captures_label_ = new QLabel(QStringLiteral("0 captures"), captures);
        captures_layout->addWidget(captures_label_);
        thumbs_ = new QHBoxLayout;
        thumbs_->setSpacing(6);
        captures_layout->addLayout(thumbs_);
        FlowLayout* row = button_row(captures_layout);
        row->addWidget(button(QStringLiteral("Snip"), [this] { context_.act(QStringLiteral("tvk.capture")); }));
        row->addWidget(button(QStringLiteral("Send"), [this] { context_.act(QStringLiteral("tvk.send")); },
                              QStringLiteral("primary")));
        row->addWidget(button(QStringLiteral("Clear"), [this] { context_.act(QStringLiteral("tvk.clear")); },
                              QStringLiteral("danger")));
        captures_layout->addStretch();
        grid->addWidget(captures, 0, 1);
    } else if (core::feature_enabled(u"compliance")) {
        auto [compliance, compliance_layout] = card(QStringLiteral("Compliance"), parent);
        compliance_label_ = new QLabel(QStringLiteral("Not checked yet"), compliance);
        compliance_label_->setWordWrap(true);
        compliance_layout->addWidget(compliance_label_);
        compliance_layout->addWidget(muted(core::label() + QStringLiteral(
            " edition · no cloud report engine, no stored passwords, loopback-only state feed, audit trail on this PC."),
            compliance));
        FlowLayout* row = button_row(compliance_layout);
        row->addWidget(button(QStringLiteral("Open Compliance page"), [this] {
            context_.act(QStringLiteral("app.show_page"), ActionArgs{.text = QStringLiteral("compliance")});
        }, QStringLiteral("primary")));
        // The application runs the checks off the GUI thread and tells the
        // pages when the result is in; without it there is nothing to run.
        QPushButton* recheck = button(QStringLiteral("Re-check"), [this] { context_.act(QStringLiteral("app.compliance")); });
        recheck->setEnabled(context_.has_action(QStringLiteral("app.compliance")));
        row->addWidget(recheck);
        compliance_layout->addStretch();
        grid->addWidget(compliance, 0, 1);
    } else {
        // Neither card ships: PowerScribe takes the whole row.
        grid->removeWidget(ps);
        // The card already sits in cell 0,0 from above. It is taken out first because a grid would
        // otherwise hold two items for the same widget; it goes back in spanning one row and two
        // columns.
        grid->addWidget(ps, 0, 0, 1, 2);
    }

    auto [tessal, tessal_layout] = card(QStringLiteral("Tessal AI"), parent);
    last_action_ = new QLabel(QStringLiteral("Last action: —"), tessal);
    last_action_->setWordWrap(true);
    tessal_layout->addWidget(last_action_);
    FlowLayout* tessal_row = button_row(tessal_layout);
    tessal_row->addWidget(button(QStringLiteral("Send draft"), [this] { context_.act(QStringLiteral("tessal.forward")); },
                                 QStringLiteral("primary")));
    tessal_row->addWidget(button(QStringLiteral("Paste back"), [this] { context_.act(QStringLiteral("tessal.reverse")); }));
    tessal_row->addWidget(button(QStringLiteral("Integrate"), [this] { context_.act(QStringLiteral("tessal.integrate")); }));
    if (context_.has_action(QStringLiteral("editor.check_setup"))) {
        tessal_row->addWidget(button(
            QStringLiteral("Check my setup"), [this] {
                // The run object is made on the first click and used again for later ones, so
                // repeated clicks do not pile up children on the page.
                if (!tool_run_) {
                    tool_run_ = new EditorToolRun(context_, this);
                }
                start_setup_check(*tool_run_, this);
            }, {},
            QStringLiteral("Click into the report you dictate in during the countdown; the Hub checks its keys, your "
                           "editor, Tessal AI and the clipboard without typing anything.")));
    }
    tessal_layout->addStretch();
    grid->addWidget(tessal, 1, 0);

    auto [timer, timer_layout] = card(QStringLiteral("Productivity Timer"), parent);
    count_ = new QLabel(QStringLiteral("—"), timer);
    count_->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700;"));
    timer_layout->addWidget(count_);
    pace_ = muted(QString(), timer);
    // Its clock changes every second.
    timer_layout->addWidget(new HintFence(pace_, timer));
    stats_ = muted(QString(), timer);
    timer_layout->addWidget(stats_);
    FlowLayout* timer_row = button_row(timer_layout);
    timer_row->addWidget(button(QStringLiteral("+ Case"), [this] { context_.act(QStringLiteral("orbell.add")); },
                                QStringLiteral("primary")));
    timer_row->addWidget(button(QStringLiteral("Undo"), [this] { context_.act(QStringLiteral("orbell.undo")); }));
    timer_row->addWidget(button(QStringLiteral("Pause"), [this] { context_.act(QStringLiteral("orbell.pause")); }));
    timer_layout->addStretch();
    grid->addWidget(timer, 1, 1);
}

// Reads every source afresh and lets each part fail by itself. The three card methods return early
// when their card or module is absent, so the order among them does not matter. update_sheet()
// comes last and may replace the sheet's rows, so a pointer from dot() or key_label() must not be
// kept across this call.
void DashboardPage::refresh() {
    const QString status = ps_summary(context_.ps_state());
    if (ps_status_->text() != status) {
        ps_status_->setText(status);
    }
    const QString sources = context_.source_summary();
    if (ps_sources_->text() != sources) {
        ps_sources_->setText(sources);
    }
    const QString editor = editor_line(context_.tessal);
    if (ps_editor_->text() != editor) {
        ps_editor_->setText(editor);
    }
    refresh_captures_card();
    refresh_compliance_card();
    refresh_timer_card();

    QStringList legacy;
    try {
        // No callback and a failing callback both count as no legacy app running, so the banner is
        // hidden in those cases instead of showing an old list.
        legacy = context_.legacy_running ? context_.legacy_running() : QStringList();
    } catch (...) {
        legacy.clear();
    }
    if (!legacy.isEmpty()) {
        const QString text = QStringLiteral("Legacy apps are running and will double-claim hotkeys: ") +
                             legacy.join(QStringLiteral(", ")) +
                             QStringLiteral(". 'Exit them for me' closes them and moves TessalHotkey.ahk from the "
                                            "Startup folder to %LOCALAPPDATA%\\TessalHub\\legacy-backup (nothing is "
                                            "deleted).");
        if (banner_label_->text() != text) {
            banner_label_->setText(text);
        }
        // isHidden() tells whether the banner itself was hidden, even while the whole page is off
        // screen. isVisible() would be false on a page in the background, and show() would then be
        // called on each refresh. banner_shown() relies on the same distinction.
        if (banner_->isHidden()) {
            banner_->show();
        }
    } else if (!banner_->isHidden()) {
        banner_->hide();
    }
    update_sheet();
}

// The label and the thumbnail strip are updated separately. The label follows the count and mode
// at each call; the strip is rebuilt only when the number of images differs from thumbs_shown_,
// since scaling pictures costs far more than comparing a number. That field starts at -1, so the
// first call fills the strip even for zero images.
void DashboardPage::refresh_captures_card() {
    if (captures_label_ == nullptr || context_.tarvik == nullptr) {
        return;
    }
    QList<QByteArray> items;
    QString mode = QStringLiteral("US");
    int count = 0;
    try {
        // The count is taken first so that it survives a failure in the calls after it: if mode()
        // throws, the label still gives the right number with the default mode "US", and the strip
        // is emptied. Where there are no thumbnails, the captures themselves are used as images.
        count = static_cast<int>(context_.tarvik->captures().size());
        mode = context_.tarvik->mode();
        items = context_.tarvik->thumbnails().value_or(context_.tarvik->captures());
    } catch (...) {
        items.clear();
    }
    const QString text = QStringLiteral("%1 capture%2 · mode %3").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"), mode);
    if (captures_label_->text() != text) {
        captures_label_->setText(text);
    }
    if (static_cast<int>(items.size()) == thumbs_shown_) {
        return;
    }
    thumbs_shown_ = static_cast<int>(items.size());
    // takeAt() hands the layout item to the caller but leaves the widget with its parent, so both
    // are deleted. The closing stretch has no widget; deleting the null pointer it returns does
    // nothing.
    while (QLayoutItem* item = thumbs_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The strip stops at 8 pictures, but thumbs_shown_ holds the full number. Going from 9 to 10
    // images therefore still rebuilds it, with the same limit. An image that cannot be decoded
    // leaves an empty frame, so the others keep their places.
    for (qsizetype i = 0; i < items.size() && i < 8; ++i) {
        auto* label = new QLabel;
        label->setFixedSize(THUMB_W, THUMB_H);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 6px;").arg(token(u"BORDER")));
        const QPixmap pixmap = pixmap_from(items[i]);
        if (!pixmap.isNull()) {
            label->setPixmap(pixmap.scaled(THUMB_W, THUMB_H, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        thumbs_->addWidget(label);
    }
    thumbs_->addStretch();
}

// Runs from refresh() and also from compliance_changed(), so a finished check shows without
// waiting for the next refresh. Without a result the text goes back to "Not checked yet" and the
// style sheet to blank, which removes the colour of an earlier result.
void DashboardPage::refresh_compliance_card() {
    if (compliance_label_ == nullptr) {
        return;
    }
    const std::optional<core::ChecksResult> result = context_.compliance(false);
    QString text = QStringLiteral("Not checked yet");
    QString sheet;
    const auto labels = [](const std::vector<core::Check>& checks) {
        QStringList out;
        for (const core::Check& c : checks) {
            out << c.label;
        }
        return out.join(QStringLiteral("; "));
    };
    if (result) {
        const auto failures = result->failures();
        const auto warnings = result->warnings();
        QStringView colour = u"OK";
        // Failures hide warnings: with one failure and two warnings only the failure's label is
        // listed, in the error colour. With no failure and two warnings A and B the text is "2
        // warning(s): A; B".
        if (!failures.empty()) {
            text = QStringLiteral("Attention: ") + labels(failures);
            colour = u"ERR";
        } else if (!warnings.empty()) {
            text = QStringLiteral("%1 warning(s): ").arg(warnings.size()) + labels(warnings);
            colour = u"WARN";
        } else {
            text = QStringLiteral("All checks passed");
        }
        sheet = QStringLiteral("color: %1; font-weight: 600;").arg(token(colour));
    }
    if (compliance_label_->text() != text) {
        compliance_label_->setText(text);
    }
    set_style_once(compliance_label_, sheet);
}

void DashboardPage::refresh_timer_card() {
    if (context_.tracker == nullptr) {
        if (count_->text() != QStringLiteral("—")) {
            count_->setText(QStringLiteral("—"));
        }
        return;
    }
    features::DisplayModel display;
    try {
        display = context_.tracker->display();
    } catch (...) {
        // Only the pace line reports the error. The count and the statistics keep their last
        // values, and the next successful call overwrites all three.
        pace_->setText(QStringLiteral("unavailable (%1)").arg(error_text(std::current_exception())));
        return;
    }
    QString pace = display.pace_text;
    // The pause mark joins the pace text if there is one and stands alone if not, and the time
    // label follows in both cases: "ahead" gives "ahead · paused · " and then the time, an empty
    // pace gives "paused · " and the time.
    if (display.paused) {
        pace = pace.isEmpty() ? QStringLiteral("paused") : pace + QStringLiteral(" · paused");
    }
    pace += QStringLiteral(" · ") + display.time_label;
    const auto set = [](QLabel* label, const QString& text) {
        if (label->text() != text) {
            label->setText(text);
        }
    };
    set(count_, display.count_label);
    set(pace_, pace);
    set(stats_, display.stats_label);
}

void DashboardPage::append_log_line(const QString& line) { append_log_lines({line}); }

void DashboardPage::append_log_lines(const QStringList& lines) {
    // Walks from the newest line back and stops at the first match, so a batch sets the last
    // action once, to its latest tessal line. For "a b tessal: sent 3" the ": " is at 10 and the
    // message starts at 12, giving "sent 3"; it is cut to 160 characters. A batch without such a
    // line leaves the label as it was.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (log_component(*it).startsWith(QStringLiteral("tessal"))) {
            const qsizetype colon = it->indexOf(QStringLiteral(": "));
            const QString message = colon < 0 ? QString() : it->mid(colon + 2).left(160);
            last_action_->setText(QStringLiteral("Last action: ") + message);
            break;
        }
    }
    append_to_feed(feed_, activity_lines(lines), FEED_MAX);
}

QStringList activity_lines(const QStringList& lines) {
    QStringList kept;
    kept.reserve(lines.size());
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        // Check my setup says its summary here; its ten or so findings stay
        // in the log and in its own window.
        if (colon < 0 || !features::setup_check::is_item_log(QStringView(line).mid(colon + 2))) {
            kept << line;
        }
    }
    return kept;
}

// An error gives the same empty list as a missing hotkey registry. update_sheet() then sees
// another shape and rebuilds, so the sheet says that no hotkeys are registered until the bindings
// can be read again.
std::vector<core::Binding> DashboardPage::bindings_snapshot() const {
    if (context_.hotkeys == nullptr) {
        return {};
    }
    try {
        return context_.hotkeys->bindings();
    } catch (...) {
        return {};
    }
}

// Collects what the rows' layout and captions depend on: the ids, their key specs, the editor's
// name used by describe(), and the note on switched-off groups. Anything new that build_sheet()
// draws must be added here, or a change to it will not reach the screen. Registration state is
// left out on purpose, since update_sheet() can show it without a rebuild.
DashboardPage::Shape DashboardPage::shape_of(const std::vector<core::Binding>& bindings) const {
    Shape shape;
    for (const core::Binding& b : bindings) {
        shape[b.id] = b.spec;
    }
    // Keys starting with a blank never meet a binding id.
    shape[QStringLiteral(" editor")] = editor_name(context_.cfg);
    shape[QStringLiteral(" note")] = context_.cfg != nullptr ? off_groups_note(*context_.cfg) : QString();
    return shape;
}

void DashboardPage::build_sheet(const std::vector<core::Binding>& bindings) {
    ++sheet_builds_;
    while (QLayoutItem* item = sheet_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // rows_ points at the labels just deleted and has to go with them. states_ must be cleared
    // too: the new dots have no colour yet, and update_sheet() would skip each binding whose state
    // had not changed.
    rows_.clear();
    states_.clear();
    // Set before update_sheet() is called below. That method compares against shape_ and calls
    // back into this one on a difference, so an old shape here would make the two call each other
    // without end.
    shape_ = shape_of(bindings);
    QWidget* parent = sheet_->parentWidget();
    const QString editor = editor_name(context_.cfg);
    // Headers and bindings share this counter. Two groups with 2 and 1 bindings give a header in
    // row 0, keys in rows 1 and 2, a header in row 3 and a key in row 4. A group without bindings
    // takes no row.
    int row = 0;
    for (const HotkeyGroup& group : hotkey_groups()) {
        std::vector<const core::Binding*> members;
        for (const core::Binding& b : bindings) {
            if (b.group == group.id) {
                members.push_back(&b);
            }
        }
        if (members.empty()) {
            continue;
        }
        auto* header = new QLabel(group.label.toString(), parent);
        header->setStyleSheet(QStringLiteral("color: %1; font-weight: 600; padding-top: 6px;").arg(token(group_colour(group.id))));
        sheet_->addWidget(header, row++, 0, 1, 3);
        for (const core::Binding* b : members) {
            auto* dot = new QLabel(QStringLiteral("●"), parent);
            dot->setFixedWidth(14);
            QString human = core::human_hotkey(b->spec);
            // A spec that has no readable form is shown as it was written, so the key column is
            // not left blank.
            auto* key = new QLabel(human.isEmpty() ? b->spec : human, parent);
            key->setStyleSheet(QStringLiteral("font-weight: 600;"));
            const auto [label_text, tooltip] = describe(b->id, editor);
            // Wraps in a narrow window instead of widening the page.
            QLabel* label = muted(label_text, parent);
            if (!tooltip.isEmpty()) {
                label->setToolTip(tooltip);
                key->setToolTip(tooltip);
            }
            sheet_->addWidget(dot, row, 0);
            sheet_->addWidget(key, row, 1);
            sheet_->addWidget(label, row, 2);
            rows_[b->id] = Row{dot, key};
            ++row;
        }
    }
    if (rows_.empty()) {
        sheet_->addWidget(muted(QStringLiteral("No hotkeys registered."), parent), row++, 0, 1, 3);
    }
    const QString note = shape_.at(QStringLiteral(" note"));
    if (!note.isEmpty()) {
        QLabel* label = muted(note, parent);
        label->setStyleSheet(QStringLiteral("padding-top: 8px;"));
        sheet_->addWidget(label, row++, 0, 1, 3);
    }
    sheet_->setColumnStretch(2, 1);
    update_sheet();
}

void DashboardPage::update_sheet() {
    const std::vector<core::Binding> bindings = bindings_snapshot();
    if (shape_of(bindings) != shape_) {
        build_sheet(bindings);
        return;
    }
    for (const core::Binding& b : bindings) {
        const auto it = rows_.find(b.id);
        // A binding whose group is not among hotkey_groups() got no row in build_sheet(), so there
        // is nothing to colour for it.
        if (it == rows_.end()) {
            continue;
        }
        const RowState state{b.ok, b.enabled, b.reason};
        const auto last = states_.find(b.id);
        if (last != states_.end() && last->second == state) {
            continue;
        }
        states_[b.id] = state;
        // Disabled is tested before registered, so a disabled binding is grey whatever its ok flag
        // says. The tooltip takes another order: a given reason comes first, and only without one
        // does the ok flag choose the words.
        const QStringView colour = !b.enabled ? u"GREY" : b.ok ? u"OK" : u"ERR";
        set_style_once(it->second.dot, QStringLiteral("color: %1; font-size: 14px;").arg(token(colour)));
        it->second.dot->setToolTip(!b.reason.isEmpty() ? b.reason
                                   : b.ok              ? QStringLiteral("registered")
                                                       : QStringLiteral("not registered"));
        it->second.key->setEnabled(b.enabled);
    }
}

QString DashboardPage::ps_line() const { return ps_status_->text(); }
QString DashboardPage::last_action() const { return last_action_->text(); }
// The label exists only if build_cards() chose the compliance card, hence the test that the other
// getters here do without.
QString DashboardPage::compliance_line() const { return compliance_label_ ? compliance_label_->text() : QString(); }
QString DashboardPage::banner_text() const { return banner_label_->text(); }
bool DashboardPage::banner_shown() const { return !banner_->isHidden(); }

QStringList DashboardPage::feed() const {
    QStringList lines;
    for (int i = 0; i < feed_->count(); ++i) {
        lines << feed_->item(i)->text();
    }
    return lines;
}

// The pointer is good until the next rebuild of the sheet, which deletes each row's labels; look
// it up again after a refresh.
QLabel* DashboardPage::dot(const QString& binding_id) const {
    const auto it = rows_.find(binding_id);
    return it == rows_.end() ? nullptr : it->second.dot;
}

QLabel* DashboardPage::key_label(const QString& binding_id) const {
    const auto it = rows_.find(binding_id);
    return it == rows_.end() ? nullptr : it->second.key;
}

}  // namespace tessal::ui
