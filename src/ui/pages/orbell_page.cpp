/*
 * Shows the pace timer in a page, with its quick actions and a form for its settings. The tracker
 * in the shared context holds the state: apply() and apply_options() write to it, while
 * load_form() and refresh() read it back into the controls. The timer widget is either shared
 * through the context or created here, and it moves between this page and a floating window;
 * update_buttons() follows that state. refilling_ marks the times when code, not the user, changes
 * the check boxes. With no tracker the form is disabled and refresh() does nothing.
 */
#include "ui/pages/orbell_page.h"

#include "core/log.h"
#include "features/orbell/pace_tracker.h"
#include "ui/error_text.h"
#include "ui/orbell_widget.h"
#include "ui/theme.h"
#include "ui/ui_context.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tessal::ui {

namespace {
void orbell_log(const QString& message) { core::log(QStringLiteral("ui.orbell"), message); }
}  // namespace

OrbellPage::OrbellPage(UiContext& context, QWidget* parent) : Page(parent), context_(context) {
    QVBoxLayout* layout = scrolling_body(this);
    QWidget* content = layout->parentWidget();

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Tessal Productivity Timer"), content);
    title->setProperty("role", QStringLiteral("title"));
    header->addWidget(title);
    header->addStretch();
    pop_out_ = button(QStringLiteral("Pop out"), [this] { pop_out(); }, QStringLiteral("primary"),
                      QStringLiteral("Float the timer window (restores its saved position)"), content);
    dock_ = button(QStringLiteral("Dock"), [this] { dock(); }, {},
                   QStringLiteral("Bring the timer window back into this page"), content);
    header->addWidget(pop_out_);
    header->addWidget(dock_);
    layout->addLayout(header);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(14);
    auto [left, left_layout] = card(QString(), content);
    left_layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    host_ = new QVBoxLayout;
    host_->setAlignment(Qt::AlignHCenter);
    left_layout->addLayout(host_);
    placeholder_ = muted(QString(), left);
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setMinimumSize(320, 178);
    left_layout->addWidget(placeholder_);
    auto* quick = new QHBoxLayout;
    quick->addWidget(button(QStringLiteral("+ Case"), [this] { context_.act(QStringLiteral("orbell.add")); },
                            QStringLiteral("primary"), {}, left));
    quick->addWidget(button(QStringLiteral("Undo"), [this] { context_.act(QStringLiteral("orbell.undo")); }, {}, {}, left));
    pause_ = button(QStringLiteral("Pause"), [this] { context_.act(QStringLiteral("orbell.pause")); }, {}, {}, left);
    quick->addWidget(pause_);
    quick->addWidget(button(QStringLiteral("Reset block"), [this] { context_.act(QStringLiteral("orbell.reset")); },
                            QStringLiteral("danger"), {}, left));
    left_layout->addLayout(quick);
    columns->addWidget(left, 0, Qt::AlignTop);

    auto [right, form] = card(QStringLiteral("PACE SETTINGS"), content);
    blocks_met_ = muted(QStringLiteral("0/0 blocks met"), right);
    form->addWidget(blocks_met_);
    auto* fields = new QHBoxLayout;
    // Each pair carries the address of a member, so the loop creates both cases_ and minutes_. The
    // event filter set on them is what lets eventFilter() see their Esc key.
    for (auto [caption, slot] : {std::pair{QStringLiteral("CASES PER BLOCK"), &cases_},
                                 std::pair{QStringLiteral("MINUTES PER BLOCK"), &minutes_}}) {
        auto* column = new QVBoxLayout;
        column->addWidget(muted(caption, right));
        *slot = new QLineEdit(right);
        (*slot)->setMaximumWidth(120);
        (*slot)->installEventFilter(this);
        column->addWidget(*slot);
        fields->addLayout(column);
    }
    fields->addStretch();
    form->addLayout(fields);
    on_top_ = new QCheckBox(QStringLiteral("Always on top"), right);
    sound_ = new QCheckBox(QStringLiteral("Sound cues"), right);
    auto_ = new QCheckBox(QStringLiteral("Auto-count PowerScribe"), right);
    for (QCheckBox* box : {on_top_, sound_, auto_}) {
        form->addWidget(box);
        // A user's click is applied at once, without Apply. Changes made by load_form() and
        // refresh() also emit toggled, and refilling_ keeps those from being written back to the
        // tracker.
        connect(box, &QCheckBox::toggled, this, [this] {
            if (!refilling_ && context_.tracker != nullptr) {
                apply_options();
            }
        });
    }
    form->addWidget(muted(QStringLiteral("Same report: Draft → Final · Total unchanged"), right));
    error_ = muted(QString(), right);
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(token(u"ERR")));
    form->addWidget(error_);
    auto* apply_row = new QHBoxLayout;
    apply_ = button(QStringLiteral("Apply + new block"), [this] { apply(); }, QStringLiteral("primary"), {}, right);
    apply_row->addWidget(apply_);
    apply_row->addStretch();
    form->addLayout(apply_row);
    form->addStretch();
    columns->addWidget(right, 1);
    layout->addLayout(columns);
    layout->addStretch();

    // This has to follow the building of the buttons and the placeholder, which host_widget() uses
    // straight away.
    host_widget();
    load_form();
    refresh();
}

OrbellPage::~OrbellPage() {
    // The shared widget outlives this page: hand it back before the page's
    // children are destroyed.
    if (widget_ && !owns_widget_ && widget_->parent() != nullptr && isAncestorOf(widget_)) {
        widget_->setParent(nullptr);
    }
}

// Prefers the shared widget and creates its own only when there is none and a tracker exists. A
// failed creation is logged and ends in the same disabled state as having no widget, with the
// placeholder telling the two causes apart.
void OrbellPage::host_widget() {
    widget_ = context_.orbell_widget;
    if (!widget_ && context_.tracker != nullptr) {
        try {
            widget_ = new OrbellWidget(*context_.tracker, true, placeholder_->parentWidget());
            owns_widget_ = true;
        } catch (...) {
            orbell_log(QStringLiteral("Orbell widget failed: ") + error_text(std::current_exception()));
        }
    }
    if (!widget_) {
        pop_out_->setEnabled(false);
        dock_->setEnabled(false);
        placeholder_->setText(context_.tracker != nullptr ? QStringLiteral("Timer widget unavailable.")
                                                          : QStringLiteral("Timer not running."));
        dock_->hide();
        return;
    }
    connect(widget_, &OrbellWidget::floatingChanged, this, [this](bool) { update_buttons(); });
    // A widget that is already floating stays where it is; update_buttons() then offers Dock and
    // shows the placeholder in its place.
    if (!widget_->is_floating()) {
        host_->addWidget(widget_, 0, Qt::AlignHCenter);
        widget_->show();
    }
    update_buttons();
}

// Exactly one of Pop out and Dock is shown, and the placeholder fills the card while the timer is
// away. It can be called repeatedly, as it derives everything from is_floating().
void OrbellPage::update_buttons() {
    if (!widget_) {
        return;
    }
    const bool floating = widget_->is_floating();
    pop_out_->setVisible(!floating);
    dock_->setVisible(floating);
    placeholder_->setVisible(floating);
    placeholder_->setText(floating ? QStringLiteral("The timer is popped out as a floating window. Use Dock to bring it back here.")
                                   : QString());
}

void OrbellPage::pop_out() {
    if (!widget_) {
        return;
    }
    // A shared widget is popped out through the program's action when one is registered. A widget
    // owned by this page, or a missing action, is handled directly below.
    if (!owns_widget_ && context_.has_action(QStringLiteral("orbell.popout"))) {
        context_.act(QStringLiteral("orbell.popout"));
    } else {
        widget_->set_floating(true);
        widget_->show();
        widget_->raise();
    }
    update_buttons();
}

void OrbellPage::dock() {
    if (!widget_) {
        return;
    }
    if (widget_->is_floating()) {
        // The position must be saved before docking, because x() and y() are relative to the
        // parent once the widget has one. The position of a hidden window is not recorded.
        if (widget_->isVisible()) {
            context_.tracker->set_position(widget_->x(), widget_->y());
        }
        widget_->set_floating(false);
    }
    // This runs even when the widget was not floating, so a shared widget that sits elsewhere is
    // also brought into this page.
    host_->addWidget(widget_, 0, Qt::AlignHCenter);
    widget_->show();
    update_buttons();
}

void OrbellPage::load_form() {
    const bool enabled = context_.tracker != nullptr;
    for (QWidget* w : std::initializer_list<QWidget*>{cases_, minutes_, on_top_, sound_, auto_}) {
        w->setEnabled(enabled);
    }
    if (!enabled) {
        return;
    }
    const features::PaceState& state = context_.tracker->state();
    // Without the flag, the first box to change would call apply_options() while the others still
    // show old values. If the tracker has always_on_top and sound on and both boxes are off,
    // checking on_top_ would write sound back as off.
    refilling_ = true;
    // setText() also clears the field's modified mark, which drops typed text and lets refresh()
    // update the field again.
    cases_->setText(QString::number(state.target));
    minutes_->setText(QString::number(state.minutes));
    on_top_->setChecked(state.always_on_top);
    sound_->setChecked(state.sound);
    auto_->setChecked(state.auto_count_enabled);
    refilling_ = false;
}

// The three options are written together from the boxes, so all of them must show current values
// when this runs. A failure is logged, and the next refresh() sets the boxes back to what the
// tracker holds.
void OrbellPage::apply_options() {
    try {
        features::PaceTracker::Options options;
        options.always_on_top = on_top_->isChecked();
        options.sound = sound_->isChecked();
        options.auto_count = auto_->isChecked();
        context_.tracker->set_options(options);
    } catch (...) {
        orbell_log(QStringLiteral("set_options failed: ") + error_text(std::current_exception()));
    }
    if (widget_) {
        emit widget_->optionsChanged();
    }
}

// Hands the raw text to the tracker, which returns a message when it refuses it. An exception is
// turned into a message too. After an error the typed text stays in the fields for correction;
// after success the message is cleared and the form is reloaded from the tracker.
void OrbellPage::apply() {
    if (context_.tracker == nullptr) {
        return;
    }
    std::optional<QString> error;
    try {
        error = context_.tracker->apply_settings(cases_->text(), minutes_->text());
    } catch (...) {
        error = error_text(std::current_exception());
    }
    error_->setText(error.value_or(QString()));
    if (!error) {
        apply_options();
        load_form();
    }
}

bool OrbellPage::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    const bool field = edit != nullptr && (edit == cases_ || edit == minutes_);
    // The type is tested before the cast, as only key events may be read as QKeyEvent. An edit in
    // either field is enough, so Esc in minutes_ also drops what was typed in cases_. With nothing
    // edited, Esc passes on as usual.
    if (field && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && (cases_->isModified() || minutes_->isModified())) {
        // Esc drops the typed values; the override keeps the key from the
        // pace widget's own Esc while docked.
        event->accept();
        if (event->type() == QEvent::KeyPress) {
            load_form();
            return true;
        }
        return false;
    }
    return Page::eventFilter(watched, event);
}

QString OrbellPage::shown_error() const { return error_->text(); }

// Pulls the tracker's current state into the page. If display() throws, the page keeps what it
// last showed.
void OrbellPage::refresh() {
    if (context_.tracker == nullptr) {
        return;
    }
    features::DisplayModel display;
    try {
        display = context_.tracker->display();
    } catch (...) {
        return;
    }
    if (blocks_met_->text() != display.stats_label) {
        blocks_met_->setText(display.stats_label);
    }
    if (pause_->text() != display.pause_button) {
        pause_->setText(display.pause_button);
    }
    const features::PaceState& state = context_.tracker->state();
    refilling_ = true;
    // A field the user edited keeps the typed text until Apply or Esc, even
    // after focus left it (a press on Apply takes the focus first).
    for (auto [edit, value] : {std::pair{cases_, state.target}, std::pair{minutes_, state.minutes}}) {
        // If the target is 12 and the user has typed 15, isModified() keeps the 15 in place. A
        // focused field is skipped even when unedited, so the caret is not moved under the user.
        if (!edit->hasFocus() && !edit->isModified() && edit->text() != QString::number(value)) {
            edit->setText(QString::number(value));
        }
    }
    // Boxes have no pending edits, since a click is applied at once, so they simply follow the
    // tracker.
    for (auto [box, value] : {std::pair{on_top_, state.always_on_top}, std::pair{sound_, state.sound},
                              std::pair{auto_, state.auto_count_enabled}}) {
        if (box->isChecked() != value) {
            box->setChecked(value);
        }
    }
    refilling_ = false;
}

}  // namespace tessal::ui
