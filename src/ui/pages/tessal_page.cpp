/*
 * Builds a page of two cards, one for the browser window and one for the pipeline buttons, and
 * keeps both current by polling. The constructor makes the widgets and a stopped timer; refresh
 * then rereads the hotkeys and looks for the window, on each tick and whenever the page comes into
 * use. The timer runs only while the page is both current and shown, which set_current and the
 * show and hide events settle between them through current_. Buttons pass an action id to the
 * context, and a failed lookup or a null service in it becomes fallback text.
 */
#include "ui/pages/tessal_page.h"

#include "core/browsers.h"
#include "core/config.h"
#include "core/hotkey_grammar.h"
#include "core/log.h"
#include "core/site.h"
#include "core/windows.h"
#include "features/tessal/pipelines.h"
#include "ui/flow_layout.h"
#include "ui/theme.h"
#include "ui/ui_context.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tessal::ui {

namespace {

void tessal_log(const QString& message) { core::log(QStringLiteral("ui.tessal"), message); }

}  // namespace

// Matching ignores case and outer spaces, so " MSEDGE.EXE " gives "Edge". Another program loses
// its four-character ending, "abc.exe" giving "abc", and an empty name stays empty, which
// status_text takes as no name known.
QString browser_name(const QString& process_name) {
    const QString name = process_name.trimmed().toLower();
    if (name == u"msedge.exe") return QStringLiteral("Edge");
    if (name == u"chrome.exe") return QStringLiteral("Chrome");
    if (name == u"firefox.exe") return QStringLiteral("Firefox");
    if (name == u"brave.exe") return QStringLiteral("Brave");
    return name.endsWith(QStringLiteral(".exe")) ? name.chopped(4) : name;
}

TessalPage::TessalPage(UiContext& context, QWidget* parent) : Page(parent), context_(context) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);

    auto [service, service_layout] = card(QStringLiteral("Tessal AI"), this);
    service_layout->addWidget(muted(QStringLiteral("Tessal AI runs in your normal browser (Edge/Chrome) - Google sign-in only "
                                                   "works there. Keep a tab titled \"Tessal AI\" open; the Backtick hotkeys "
                                                   "and the buttons below drive that window."),
                                    service));
    QPushButton* open = button(QStringLiteral("Open Tessal AI in browser ↗"), [this] { open_external(); },
                               QStringLiteral("primary"), QStringLiteral("Open the [Tessal] Url in the default browser"),
                               service);
    // 44 px in all: the sheet's min-height counts the text box only.
    open->setStyleSheet(QStringLiteral("QPushButton { min-height: 30px; }"));
    service_layout->addWidget(open, 0, Qt::AlignLeft);
    address_ = muted(url(), service);
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    service_layout->addWidget(address_);
    open_error_ = muted(QString(), service);
    open_error_->setWordWrap(true);
    set_style_once(open_error_, QStringLiteral("color: %1;").arg(token(u"ERR")));
    open_error_->hide();
    service_layout->addWidget(open_error_);
    status_ = new QLabel(QStringLiteral("Tessal AI window: checking…"), service);
    status_->setWordWrap(true);
    service_layout->addWidget(status_);
    layout->addWidget(service);

    auto [pipelines, pipelines_layout] = card(QStringLiteral("Pipelines"), this);
    // Five buttons need more than one row of a normal window: they wrap.
    auto* row = new FlowLayout(nullptr, 8);
    // The order here must match texts in show_keys, which labels the buttons by index. A row added
    // here needs a text at the same place there, because that loop runs to the number of buttons.
    const struct {
        QString action;
        QString kind;
        QString tooltip;
    } rows[] = {
        {QStringLiteral("tessal.forward"), QStringLiteral("primary"),
         QStringLiteral("PowerScribe report → Tessal AI (same as the hotkey)")},
        {QStringLiteral("tessal.forward_template"), {}, {}},
        {QStringLiteral("tessal.reverse"), {}, QStringLiteral("Copy polished report → PowerScribe")},
        {QStringLiteral("tessal.integrate"), {}, {}},
        {QStringLiteral("tessal.forward_final"), {},
         QStringLiteral("Signed PowerScribe report → Tessal AI training capture (press right before signing)")},
    };
    for (const auto& r : rows) {
        // Copied so that the click handler owns its id: r refers into a local array that is gone
        // once the constructor returns.
        const QString action = r.action;
        buttons_.push_back(button(QString(), [this, action] { context_.act(action); }, r.kind, r.tooltip, pipelines));
        row->addWidget(buttons_.back());
    }
    pipelines_layout->addLayout(row);
    hotkeys_ = muted(QString(), pipelines);
    // Comes after the buttons and the hotkey label exist, since it fills in both; the buttons were
    // made with empty text.
    show_keys();
    pipelines_layout->addWidget(hotkeys_);
    layout->addWidget(pipelines);
    layout->addStretch();

    timer_ = new QTimer(this);
    // Only the interval is set here. Polling starts in set_current or showEvent, so a page that is
    // built but not in use looks for no window.
    timer_->setInterval(STATUS_POLL_MS);
    connect(timer_, &QTimer::timeout, this, &TessalPage::refresh);
}

// Gives the trimmed [Tessal] Url, or the built-in address when the config is null, the value is
// blank or reading it throws. The result is not checked for being a web address; open_url's answer
// decides that.
QString TessalPage::url() const {
    try {
        const QString value = context_.cfg != nullptr ? context_.cfg->value(u"Tessal", u"Url").trimmed() : QString();
        if (!value.isEmpty()) {
            return value;
        }
    } catch (...) {
    }
    // The size is passed along, so the conversion does not depend on a terminating zero.
    return QString::fromUtf16(core::TESSAL_AI_URL.data(), static_cast<qsizetype>(core::TESSAL_AI_URL.size()));
}

void TessalPage::open_external() {
    const QString address = url();
    // The setting may have changed since the page was built. The label is brought up to date
    // before the attempt because the error text speaks of "the address above".
    if (address_->text() != address) {
        address_->setText(address);
    }
    if (context_.browsers != nullptr && context_.browsers->open_url(address)) {
        // A success also takes away the message left by an earlier failed attempt.
        open_error_->hide();
        open_error_->clear();
        return;
    }
    tessal_log(QStringLiteral("open in browser failed: the address is not an http or https address, or the shell "
                              "refused it"));
    open_error_->setText(QStringLiteral("Could not open Tessal AI: the address above is not an http or https address, "
                                        "or Windows refused to open it. Check [Tessal] Url in Settings."));
    open_error_->show();
}

// isHidden tells whether the label itself was hidden, so the error can be read even while the
// whole page is not on screen; isVisible would be false then.
QString TessalPage::open_error() const { return open_error_->isHidden() ? QString() : open_error_->text(); }

QString TessalPage::status_text() const {
    std::optional<platform::WindowId> window;
    try {
        window = context_.tessal != nullptr ? context_.tessal->find_tessal_window() : std::nullopt;
    } catch (...) {
        // A lookup that throws counts as no window found, so a timer tick never fails because of
        // it.
        window.reset();
    }
    if (!window) {
        return QStringLiteral("Tessal AI window: not open - open it in your browser");
    }
    QString name;
    try {
        // The window is already found at this point, so a failure to name its process costs only
        // the name in brackets, and the line still says open.
        name = context_.windows != nullptr ? browser_name(context_.windows->window_process_name(*window)) : QString();
    } catch (...) {
        name.clear();
    }
    return name.isEmpty() ? QStringLiteral("Tessal AI window: open")
                          : QStringLiteral("Tessal AI window: open (%1)").arg(name);
}

void TessalPage::show_keys() {
    // Read on every refresh, so a reload or a Save shows the new keys.
    const QString forward = hotkey_caption(context_.cfg, QStringLiteral("Forward"));
    const QString with_template = hotkey_caption(context_.cfg, QStringLiteral("ForwardWithTemplate"));
    const QString reverse = hotkey_caption(context_.cfg, QStringLiteral("Reverse"));
    const QString integrate = hotkey_caption(context_.cfg, QStringLiteral("Integrate"));
    const QString final_key = hotkey_caption(context_.cfg, QStringLiteral("ForwardFinal"));
    const QString texts[] = {
        QStringLiteral("Send draft (%1)").arg(forward),
        QStringLiteral("Send + template (%1)").arg(with_template),
        QStringLiteral("Paste back (%1)").arg(reverse),
        QStringLiteral("Integrate marker (%1)").arg(integrate),
        QStringLiteral("Send signed report (training) (%1)").arg(final_key),
    };
    // This runs on every poll, so texts are compared first and only a changed caption touches its
    // button.
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (buttons_[i]->text() != texts[i]) {
            buttons_[i]->setText(texts[i]);
        }
    }
    const QString line = QStringLiteral("Hotkeys: ") + forward + QStringLiteral(" send draft · ") + with_template +
                         QStringLiteral(" send + template · ") + reverse + QStringLiteral(" paste back · ") + integrate +
                         QStringLiteral(" integrate marker · ") + final_key +
                         QStringLiteral(" send signed report (training). They work from PowerScribe or from the Tessal "
                                        "AI tab.");
    if (hotkeys_->text() != line) {
        hotkeys_->setText(line);
    }
}

void TessalPage::refresh() {
    show_keys();
    const QString line = status_text();
    if (status_->text() != line) {
        status_->setText(line);
    }
    // The state is read back from the wording of status_text, so the two must change together.
    // "open (Edge)" meets the first test and a nameless ": open" the second, while "not open -
    // open it in your browser" meets neither and gets the empty style.
    const bool open = line.contains(QStringLiteral("open (")) || line.endsWith(QStringLiteral(": open"));
    set_style_once(status_, open ? QStringLiteral("color: %1;").arg(token(u"OK")) : QString());
}

void TessalPage::set_current(bool current) {
    current_ = current;
    if (current) {
        // Refreshes at once, so the page does not show old text until the first tick.
        refresh();
        if (isVisible()) {  // else it starts when the page is shown
            timer_->start();
        }
    } else {
        timer_->stop();
    }
}

void TessalPage::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // Covers a page made current before it was shown. With the timer already running, the refresh
    // and the restart of the interval are skipped.
    if (current_ && !timer_->isActive()) {
        refresh();
        timer_->start();
    }
}

void TessalPage::hideEvent(QHideEvent* event) {
    // current_ is left as it is, so showing the page again resumes the polling without another
    // set_current call.
    timer_->stop();
    Page::hideEvent(event);
}

// These accessors report what the widgets hold now and look nothing up, so the status is as old as
// the last refresh.
QString TessalPage::status_line() const { return status_->text(); }
QString TessalPage::status_style() const { return status_->styleSheet(); }
QString TessalPage::address_line() const { return address_->text(); }
bool TessalPage::polling() const { return timer_->isActive(); }
QStringList TessalPage::button_texts() const {
    QStringList texts;
    for (const QPushButton* b : buttons_) {
        texts << b->text();
    }
    return texts;
}
QString TessalPage::hotkey_line() const { return hotkeys_->text(); }

}  // namespace tessal::ui
