/*
 * Carries the result of an editor tool back to the GUI and provides the windows around it: a
 * countdown that runs an action at zero, and two read-only dialogs that list what was found. A
 * result passes from the deliverer's callable through the ready signal to the handler, with a
 * shared, locked pointer telling whether the bridge still exists. The countdown's action_ is both
 * the job and the sign that it is still pending, so cancel() and tick() each clear it before
 * closing. The windows delete themselves on close.
 */
#include "ui/editor_tool_dialogs.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>


namespace tessal::ui {

ResultBridge::ResultBridge(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), shared_(std::make_shared<Shared>()) {
    shared_->bridge = this;
    // Queued even when ready is emitted on the bridge's own thread: the handler runs later from
    // that thread's event loop, not inside deliver().
    connect(this, &ResultBridge::ready, this, [this](const QVariant& result) {
        if (handler_) {
            handler_(result);
        }
    }, Qt::QueuedConnection);
}

ResultBridge::~ResultBridge() {
    // Waits for a delivery in progress on another thread, then clears the pointer that the
    // deliverers check under the same lock.
    std::lock_guard lock(shared_->mutex);
    shared_->bridge = nullptr;
}

void ResultBridge::deliver(const QVariant& result) { emit ready(result); }

std::function<void(QVariant)> ResultBridge::deliverer() const {
    // Captures the shared block and not this, so the mutex and the pointer stay valid for as long
    // as a callable is held, even after the bridge is gone.
    return [shared = shared_](const QVariant& result) {
        // The bridge cannot be destroyed while the lock is held, and the queued
        // emission to a destroyed receiver is discarded by Qt.
        std::lock_guard lock(shared->mutex);
        if (shared->bridge != nullptr) {
            shared->bridge->deliver(result);
        }
    };
}

CountdownDialog::CountdownDialog(const QString& text, std::function<void()> action, int seconds, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      text_(text), action_(std::move(action)), seconds_(seconds) {
    setWindowTitle(QStringLiteral("Tessal Hub"));
    // Works with WindowDoesNotAcceptFocus and the NoFocus policies: showing the window or clicking
    // Cancel must not take the keyboard from the editor.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("countdown"));
    // A QWidget subclass needs this attribute to paint the background and border from its style
    // sheet.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#countdown { background: %1; border: 1px solid %2; }")
                      .arg(token(u"PANEL"), token(u"BORDER")));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 12, 12);
    label_ = new QLabel(shown_text(), this);
    label_->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 600;"));
    row->addWidget(label_, 1);
    auto* cancel_button = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_button->setFocusPolicy(Qt::NoFocus);
    connect(cancel_button, &QPushButton::clicked, this, &CountdownDialog::cancel);
    row->addWidget(cancel_button);
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &CountdownDialog::tick);
}

QString CountdownDialog::shown_text() const {
    // Replaced in a copy, so {n} stays in text_ for the next tick: with 5 left, "Detecting in
    // {n}..." reads "Detecting in 5...".
    QString text = text_;
    return text.replace(QStringLiteral("{n}"), QString::number(seconds_));
}

void CountdownDialog::start() {
    // Sized first, because the position depends on the width: a window 400 wide on a 1920 by 1040
    // area at 0,0 goes to x 760, y 208.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + area.height() / 5);
    }
    show();
    timer_->start();
}

void CountdownDialog::cancel() {
    timer_->stop();
    // Noted before action_ is cleared: a second cancel(), or one after the countdown has run out,
    // emits nothing.
    const bool pending = static_cast<bool>(action_);
    action_ = nullptr;
    close();
    if (pending) {
        emit cancelled();
    }
}

void CountdownDialog::tick() {
    // Starting from 5, four ticks show 4 down to 1 and the fifth runs the action without showing
    // 0.
    --seconds_;
    if (seconds_ > 0) {
        label_->setText(shown_text());
        return;
    }
    timer_->stop();
    // Moved to a local so that it can run after close(). action_ is then cleared explicitly,
    // because a moved-from std::function is left in an unspecified state and cancel() tests it.
    std::function<void()> action = std::move(action_);
    action_ = nullptr;
    close();  // deleted later; the action below must not touch this window
    if (action) {
        action();
    }
}

namespace {

QPlainTextEdit* read_only_view(const QStringList& lines, QWidget* parent) {
    auto* view = new QPlainTextEdit(parent);
    view->setReadOnly(true);
    // Each entry stays on one row, and long ones scroll sideways.
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setPlainText(lines.join(QLatin1Char('\n')));
    return view;
}

QLabel* note(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setProperty("role", QStringLiteral("muted"));
    return label;
}

QDialogButtonBox* close_box(QDialog* dialog) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // The theme's cross on both systems, not the platform's black one (or none).
    box->button(QDialogButtonBox::Close)->setIcon(nav_icon(u"close", 16));
    // Qt gives the Close button the reject role, so a click on it arrives as rejected.
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

}  // namespace

ProbeDialog::ProbeDialog(const QStringList& lines, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Editor probe"));
    resize(760, 460);
    // The dialog must be created with new, and a plain pointer to it dangles once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note(QStringLiteral("What UI Automation sees in the editor window: control types, class names, "
                                          "AutomationIds, pattern names and character counts. No report text and no "
                                          "window titles. The same lines are in the Tessal Hub log."),
                           this));
    // The stretch of 1 gives the list the extra height when the dialog grows.
    layout->addWidget(read_only_view(lines, this), 1);
    layout->addWidget(close_box(this));
}

// Keeps the summary and the lines besides showing them, so that summary() and lines() return what
// was passed in without reading the widgets.
SetupCheckDialog::SetupCheckDialog(const QString& summary, const QStringList& lines, QWidget* parent)
    : QDialog(parent), summary_(summary), lines_(lines) {
    setWindowTitle(QStringLiteral("Check my setup"));
    resize(820, 440);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(summary, this);
    heading->setWordWrap(true);
    heading->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 600;"));
    layout->addWidget(heading);
    layout->addWidget(note(QStringLiteral("What the next send and paste-back would meet, checked without typing into "
                                          "your editor or Tessal AI. [OK] fine, [!] worth a look, [X] needs fixing, "
                                          "[i] for your information. No report text and no window titles; the same "
                                          "lines are in the Tessal Hub log."),
                           this));
    layout->addWidget(read_only_view(lines, this), 1);
    layout->addWidget(close_box(this));
}

}  // namespace tessal::ui
