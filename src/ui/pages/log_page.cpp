/*
 * Keeps the latest log lines in a bounded ring and shows those that pass a substring filter in a
 * read-only text view. The ring is the source: a new batch goes into it first, then its matching
 * lines are appended to the view or the view is rebuilt from the ring. While the page is hidden,
 * batches only mark the view stale, so code that shows or reads the view calls bring_up_to_date()
 * first.
 */
#include "ui/pages/log_page.h"

#include "core/browsers.h"
#include "core/clipboard.h"
#include "core/log.h"
#include "ui/log_feed.h"
#include "ui/theme.h"
#include "ui/ui_context.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tessal::ui {

LogPage::LogPage(UiContext& context, QWidget* parent) : Page(parent), context_(context) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(10);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Log"), this);
    title->setProperty("role", QStringLiteral("title"));
    header->addWidget(title);
    header->addStretch();
    filter_ = new QLineEdit(this);
    filter_->setPlaceholderText(QStringLiteral("Filter (substring, case-insensitive)"));
    filter_->setClearButtonEnabled(true);
    filter_->setMinimumWidth(260);
    header->addWidget(filter_);
    header->addWidget(button(QStringLiteral("Open log folder"), [this] { open_folder(); }, QStringLiteral("secondary"), {}, this));
    header->addWidget(button(QStringLiteral("Copy"), [this] { copy_all(); }, QStringLiteral("secondary"),
                             QStringLiteral("Copy the visible lines"), this));
    layout->addLayout(header);

    view_ = new QPlainTextEdit(this);
    view_->setReadOnly(true);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // With no filter, view and ring drop the same oldest lines, as both hold KEEP. With a filter,
    // the view can keep matches that have already left the ring, until the next render() rebuilds
    // it.
    view_->setMaximumBlockCount(KEEP);
    use_mono_font(view_);
    layout->addWidget(view_, 1);
    path_ = new QLabel(core::current_log_path(), this);
    path_->setProperty("role", QStringLiteral("muted"));
    layout->addWidget(path_);
    copy_error_ = muted(QString(), this);
    copy_error_->setWordWrap(true);
    set_style_once(copy_error_, QStringLiteral("color: %1;").arg(token(u"ERR")));
    copy_error_->hide();
    layout->addWidget(copy_error_);

    follow_newest(view_);
    for (const QString& line : recent_log_lines(KEEP)) {
        ring_.push_back(line);
    }
    while (ring_.size() > static_cast<std::size_t>(KEEP)) {
        ring_.pop_front();
    }
    // The needle is lowercased here because matches() lowers only the line: " Error " becomes
    // "error". The whole ring is filtered again, so clearing the field brings back the lines the
    // old needle hid.
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        needle_ = text.trimmed().toLower();
        render();
    });
    render();
}

bool LogPage::matches(const QString& line) const {
    return needle_.isEmpty() || line.toLower().contains(needle_);
}

void LogPage::bring_up_to_date() {
    if (stale_) {
        render();
    }
}

void LogPage::showEvent(QShowEvent* event) {
    bring_up_to_date();
    Page::showEvent(event);
}

void LogPage::render() {
    stale_ = false;
    QStringList shown;
    for (const QString& line : ring_) {
        if (matches(line)) {
            shown.append(line);
        }
    }
    // Replacing the whole text loses the scroll position, so show_newest() has to come after it.
    view_->setPlainText(shown.join(QLatin1Char('\n')));
    show_newest(view_);
}

void LogPage::append_log_line(const QString& line) { append_log_lines({line}); }

void LogPage::append_log_lines(const QStringList& lines) {
    // Lines that the ring would push out again are skipped: a batch of 2500 with KEEP at 2000
    // starts at index 500.
    const qsizetype first = std::max<qsizetype>(0, lines.size() - KEEP);
    QStringList shown;
    for (qsizetype i = first; i < lines.size(); ++i) {
        ring_.push_back(lines[i]);
        if (matches(lines[i])) {
            shown << lines[i];
        }
    }
    while (ring_.size() > static_cast<std::size_t>(KEEP)) {
        ring_.pop_front();
    }
    // A hidden view is brought up to date once, when it is shown; a batch that
    // replaces most of the view is laid out afresh rather than appended.
    if (!isVisible() || shown.size() >= KEEP / 2) {
        // The flag must be set before bring_up_to_date(), which renders only a stale view. While
        // visible, a batch with 1000 or more matching lines comes this way.
        stale_ = true;
        if (isVisible()) {
            bring_up_to_date();
        }
        return;
    }
    // Appending an empty string would still add a blank line to the view.
    if (shown.isEmpty()) {
        return;
    }
    // One append per batch: the view lays the block out once, and follows
    // the newest line unless the user scrolled up.
    view_->appendPlainText(shown.join(QLatin1Char('\n')));
}

QString LogPage::view_text() const {
    // Reading can trigger a pending render, hence the cast in a const method; without it a hidden
    // page would return old text.
    const_cast<LogPage*>(this)->bring_up_to_date();
    return view_->toPlainText();
}

void LogPage::open_folder() {
    // A registered action takes precedence; the shell is asked directly only when there is none.
    if (context_.has_action(QStringLiteral("app.open_log"))) {
        context_.act(QStringLiteral("app.open_log"));
        return;
    }
    const QString folder = QFileInfo(core::current_log_path()).absolutePath();
    if (context_.browsers == nullptr || !context_.browsers->open_path(folder)) {
        core::log(QStringLiteral("ui.log"), QStringLiteral("could not open log folder: the shell refused it"));
    }
}

void LogPage::copy_all() {
    // The copy is taken from the view, so it holds the filtered lines only, and a stale view must
    // be rendered first.
    bring_up_to_date();
    // Through the clipboard service, so a transfer's lease refuses the write.
    if (context_.clipboard != nullptr && context_.clipboard->set_text(view_->toPlainText())) {
        copy_error_->hide();
        copy_error_->clear();
        return;
    }
    copy_error_->setText(QStringLiteral("Nothing was copied: the clipboard is in use (a transfer may be running, or "
                                        "another program holds it). Try Copy again in a moment."));
    copy_error_->show();
}

// isHidden() reports only the label's own hide(), so the message can be read even while the page
// itself is not on screen.
QString LogPage::copy_error() const { return copy_error_->isHidden() ? QString() : copy_error_->text(); }

}  // namespace tessal::ui
