/*
 * Shows the results of the workstation checks, the audit trail and the statements on where data
 * goes, and keeps them current. Slow work goes through run(): a worker computes and hands back a
 * closure, which the GUI thread calls to fill the widgets and then finish() the task. A Re-check
 * takes that way only when the application offers no run of its own; otherwise the page waits for
 * compliance_changed(). The last audit view is kept, so that later periodic reads need not count
 * the whole trail again. Widgets are reused, and mostly touched only where a value changed.
 */
#include "ui/pages/compliance_page.h"

#include "core/audit_trail.h"
#include "core/config.h"
#include "core/edition.h"
#include "core/job_runner.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/shipped_settings.h"
#include "core/site.h"
#include "ui/editor_tool_dialogs.h"
#include "ui/error_text.h"
#include "ui/theme.h"
#include "ui/ui_context.h"
#include "ui/updates_card.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tessal::ui {

namespace {

// The constructor, run() and finish() share these texts, so a button goes back to exactly the
// words it started with.
const QString RECHECK_TEXT = QStringLiteral("Re-check");
const QString RECHECKING_TEXT = QStringLiteral("Re-checking…");
const QString VERIFY_TEXT = QStringLiteral("Verify chain");
const QString VERIFYING_TEXT = QStringLiteral("Verifying…");

// The theme token that colours a status; a word not listed here gets the muted colour rather than
// an error.
QStringView status_token(const QString& status) {
    if (status == u"ok") {
        return u"OK";
    }
    if (status == u"warn") {
        return u"WARN";
    }
    if (status == u"fail") {
        return u"ERR";
    }
    if (status == u"info") {
        return u"INFO";
    }
    return u"MUTED";
}

// The sort key of a status in the checks grid, smaller first. A status the table lacks gets the
// table's size as its rank.
int status_rank(const QString& status) {
    for (const auto& [name, rank] : core::STATUS_ORDER) {
        if (status == QStringView(name)) {
            return rank;
        }
    }
    return static_cast<int>(core::STATUS_ORDER.size());
}

// A check's detail as this page shows it. The audit card below counts the
// trail as it grows; the audit check counted it when it ran, a record or more
// ago (the start-up record follows the checks), so its figure is left to the
// card and the trail has one count on the page.
QString shown_detail(const core::Check& check) {
    if (!check.records) {
        return check.detail;
    }
    const QString figure = core::audit_records_text(*check.records) + QStringLiteral(", ");
    // The detail is cut only when it opens with exactly this figure and more text follows; the
    // size test also means rest[0] below has a character to read. Were the figure "12 records",
    // the detail "12 records, chain intact" would show as "Chain intact", while "12 records, "
    // alone would stay whole.
    if (!check.detail.startsWith(figure) || check.detail.size() == figure.size()) {
        return check.detail;
    }
    QString rest = check.detail.mid(figure.size());
    rest[0] = rest[0].toUpper();
    return rest;
}

}  // namespace

// Counting reads every month file (a year's trail takes a second), so the
// periodic read counts from `since`, the last view, by the sequence numbers
// the chain gives its records; a gap it cannot read counts afresh.
CompliancePage::AuditView CompliancePage::AuditView::read(const core::AuditTrail* audit,
                                                          const std::optional<AuditView>& since) {
    AuditView view;
    // A missing trail and a disabled one look the same to the page: an off view with no lines,
    // which later reads refuse as a base for counting.
    if (audit == nullptr || !audit->enabled()) {
        view.off = true;
        return view;
    }
    try {
        const auto records = audit->recent(RECENT);
        for (const auto& record : records) {
            view.lines << core::format_record(record);
        }
        // The last record returned is taken as the newest. If there is none, or it has no
        // whole-number seq, last_seq keeps its default and the count below comes from the files
        // unless the comparison with `since` still holds.
        if (!records.empty() && records.back().contains("seq") && records.back()["seq"].is_number_integer()) {
            view.last_seq = records.back()["seq"].get<std::int64_t>();
        }
        // The short way needs an earlier view that was on, read without error and had a sequence
        // number, and a trail that has not gone back behind it. For example, 120 records at seq
        // 119 and a newest seq of 124 give 120 + 5 = 125.
        if (since && !since->off && since->error.isEmpty() && since->last_seq >= 0 && view.last_seq >= since->last_seq) {
            view.count = since->count + (view.last_seq - since->last_seq);
        } else {
            view.count = audit->count();
        }
    } catch (...) {
        // Nothing may be thrown out of the worker's job, so a failure travels as text in the view.
        // Lines formatted before the failure stay in it, which is why readers test error first.
        view.error = error_text(std::current_exception());
    }
    return view;
}

CompliancePage::CompliancePage(UiContext& context, QWidget* parent) : Page(parent), context_(context) {
    QVBoxLayout* layout = scrolling_body(this);
    QWidget* content = layout->parentWidget();

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Compliance"), content);
    title->setProperty("role", QStringLiteral("title"));
    header->addWidget(title);
    header->addStretch();
    chip_ = new QLabel(content);
    chip_->setProperty("role", QStringLiteral("chip"));
    header->addWidget(chip_);
    recheck_ = button(RECHECK_TEXT, [this] { recheck(); }, QStringLiteral("primary"),
                      QStringLiteral("Re-read the Windows settings and the ini"), content);
    header->addWidget(recheck_);
    layout->addLayout(header);

    QLabel* intro = muted(QStringLiteral("Tessal Hub %1 edition. These checks describe this build and this workstation; "
                                         "they change nothing. Fixes marked with an arrow are for you or your IT.")
                              .arg(core::label()),
                          content);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto [checks, checks_layout] = card(QStringLiteral("Workstation and build checks"), content);
    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(10);
    grid_->setVerticalSpacing(4);
    // The detail and fix columns share the width left over by the dot and the label about 3 to 2.
    grid_->setColumnStretch(2, 3);
    grid_->setColumnStretch(3, 2);
    checks_layout->addLayout(grid_);
    layout->addWidget(checks);

    updates_ = std::make_unique<UpdatesCard>(context_, content);
    layout->addWidget(updates_->frame());

    auto [audit, audit_layout] = card(QStringLiteral("Audit trail (hash-chained, no report text, no identifiers)"), content);
    auto* audit_row = new QHBoxLayout;
    audit_status_ = new QLabel(audit);
    audit_status_->setWordWrap(true);
    audit_row->addWidget(audit_status_, 1);
    verify_ = button(VERIFY_TEXT, [this] { verify_audit(); }, QStringLiteral("secondary"), {}, audit);
    audit_row->addWidget(verify_, 0, Qt::AlignTop);
    audit_row->addWidget(button(QStringLiteral("Open audit folder"),
                                [this] {
                                    // Lifts the hold a verification has on the status line, so the
                                    // next audit read may put the record count there again.
                                    verify_shown_ = false;
                                    context_.act(QStringLiteral("app.open_audit"));
                                },
                                QStringLiteral("secondary"), {}, audit),
                         0, Qt::AlignTop);
    audit_layout->addLayout(audit_row);
    QString folder;
    // The trail's own directory comes first; without a trail the folder is worked out from the
    // environment, and with neither the line is blank.
    if (context_.audit != nullptr) {
        folder = context_.audit->directory();
    } else if (context_.environment != nullptr) {
        folder = core::audit_dir(*context_.environment);
    }
    audit_folder_ = muted(folder, audit);
    audit_folder_->setWordWrap(true);
    audit_layout->addWidget(audit_folder_);
    audit_view_ = new QPlainTextEdit(audit);
    audit_view_->setReadOnly(true);
    // One record a line, as in the file: a long one scrolls sideways rather
    // than wrap into what reads as two records.
    audit_view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    audit_view_->setMinimumHeight(180);
    use_mono_font(audit_view_);
    audit_layout->addWidget(audit_view_);
    layout->addWidget(audit);

    auto [where, where_layout] = card(QStringLiteral("Where data goes in this edition"), content);
    // One label for each sentence of data_statements(), paired by position. A sixth sentence would
    // need a sixth label here, since render_statements() stops at the shorter of the two lists.
    for (int i = 0; i < 5; ++i) {
        QLabel* line = new QLabel(where);
        line->setWordWrap(true);
        where_layout->addWidget(line);
        statement_lines_.push_back(line);
    }
    layout->addWidget(where);
    layout->addStretch();

    // These come last because both write to widgets made above, the buttons included. Without a
    // result yet, the grid gets its "not run" line instead of rows.
    render_checks(context_.compliance(false));
    read_audit_view();
}

// Defined here, where the UpdatesCard header is included, because destroying the card through
// updates_ needs the complete type.
CompliancePage::~CompliancePage() = default;

// Works out the sentences from the settings as they stand at the call. One copy of the settings
// serves the whole list, so a change made meanwhile cannot make two sentences disagree.
QStringList CompliancePage::data_statements(const UiContext& context) {
    const QString site = QString::fromUtf16(core::SITE_HOST);
    // Without settings lent, an empty view: every key reads as its default.
    const core::ConfigSnapshot settings = context.cfg != nullptr ? *context.cfg->snapshot() : core::ConfigSnapshot();
    const bool feed = settings.on(u"Tessal", u"SyncServer");
    // A delay of 0 or less counts as no wiping: 5 gives the sentence about wiping, 0 the one
    // saying the text stays.
    const bool wiped = settings.number(u"Privacy", u"ClipboardClearDelay") > 0;
    const QString policy = settings.word(u"Privacy", u"ClipboardPolicy");

    QString listener =
        feed ? QStringLiteral("The Hub's single listener is the state feed on 127.0.0.1 (this computer only), read by %1 "
                              "in your browser to follow the open case; it carries an opaque per-install study token, "
                              "never the accession number.")
                   .arg(site)
             : QStringLiteral("The Hub opens no listener: the state feed is off ([Tessal] SyncServer).");
    QString clipboard = wiped ? QStringLiteral("Report text is wiped from the clipboard shortly after each transfer.")
                              : QStringLiteral("Report text stays on the clipboard until the next copy.");
    if (policy == u"strict") {
        clipboard += QStringLiteral(" The report hotkeys refuse to run while Windows clipboard sync across devices or "
                                    "clipboard history (Win+V) is on.");
    } else if (policy == u"block") {
        clipboard += QStringLiteral(" The report hotkeys refuse to run while Windows clipboard sync across devices is on "
                                    "(it uploads copied text); clipboard history (Win+V) is reported as a warning.");
    } else {
        // Any other word lets the transfers run, as the clipboard gate does.
        clipboard += QStringLiteral(" The report hotkeys run even while clipboard sync across devices or clipboard "
                                    "history is on; the checks above report them.");
    }
    const QString bullet = QStringLiteral("•  ");
    return {
        bullet + QStringLiteral("Report text moves only when you press a hotkey or a button: from your report editor to "
                                "the Windows clipboard, into the Tessal AI tab in your own browser (which de-identifies "
                                "it before anything leaves the browser), and back. The Hub reads it only to carry it "
                                "between your editor and that tab; it never stores, logs or sends it anywhere else."),
        bullet + listener +
            QStringLiteral(" Its only outbound connection is the update check: an HTTPS request to %1 every few hours "
                           "that sends nothing about you or your reports ([Update] AutoUpdate=off turns it off).")
                .arg(site),
        bullet + QStringLiteral("Nothing patient-related is written to disk: the log masks identifiers and never contains "
                                "report or clipboard text; the audit trail records who did what and when, with the same "
                                "opaque study token; the productivity timer stores counts and timestamps only."),
        bullet + clipboard,
        bullet + QStringLiteral("Not part of this edition: the cloud worksheet engine, stored passwords, browser login "
                                "automation and unattended auto-sync. Their code is not in this executable."),
    };
}

// Runs on each refresh() as well as with new checks, so a changed setting shows without a
// Re-check; labels whose sentence is the same are left alone.
void CompliancePage::render_statements() {
    const QStringList lines = data_statements(context_);
    for (std::size_t i = 0; i < statement_lines_.size() && i < static_cast<std::size_t>(lines.size()); ++i) {
        const QString& line = lines[static_cast<qsizetype>(i)];
        if (statement_lines_[i]->text() != line) {
            statement_lines_[i]->setText(line);
        }
    }
}

// Reads the labels rather than building the sentences again, so it returns what the page shows at
// this moment.
QStringList CompliancePage::statements() const {
    QStringList out;
    for (const QLabel* line : statement_lines_) {
        out << line->text();
    }
    return out;
}

namespace {

void show_text(QLabel* label, const QString& text) {
    if (label->text() != text) {
        label->setText(text);
    }
}

}  // namespace

// A Re-check mostly finds what the last one found: the rows stay and only
// what changed is set, since building a styled label costs the window
// milliseconds (tens of them for a page of checks under some systems' styles).
void CompliancePage::render_checks(const std::optional<core::ChecksResult>& result) {
    render_statements();
    const std::size_t wanted = result ? result->checks.size() : 0;
    // Surplus rows go from the bottom, which keeps an index in rows_ equal to its grid row: with
    // 12 rows and 10 wanted, rows 11 and 10 go. Without a result all go. The layout does not
    // delete a widget it lets go of, so each cell is deleted by hand.
    while (rows_.size() > wanted) {
        for (QLabel* cell : rows_.back().cells()) {
            grid_->removeWidget(cell);
            delete cell;
        }
        rows_.pop_back();
    }
    if (!result) {
        // Made once and kept while there is no result. It spans the four columns of grid row 0,
        // which the loop above has just emptied.
        if (not_run_ == nullptr) {
            not_run_ = muted(QStringLiteral("Checks have not run yet (press Re-check)."));
            grid_->addWidget(not_run_, 0, 0, 1, 4);
        }
        chip_->setText(QStringLiteral("not checked"));
        set_style_once(chip_, {});
        return;
    }
    // The placeholder must leave before rows are added, since the first check row takes the same
    // grid cells.
    if (not_run_ != nullptr) {
        grid_->removeWidget(not_run_);
        delete not_run_;
        not_run_ = nullptr;
    }
    std::vector<core::Check> sorted = result->checks;
    // A stable sort, so checks of equal status keep the order in which the result lists them.
    std::stable_sort(sorted.begin(), sorted.end(), [](const core::Check& a, const core::Check& b) {
        return status_rank(a.status) < status_rank(b.status);
    });
    // Only the missing rows are built, at the end. The dot and label are aligned to the top so
    // that they stay beside the first line of a detail that wraps.
    while (rows_.size() < sorted.size()) {
        const int row = static_cast<int>(rows_.size());
        CheckRow cells;
        cells.dot = new QLabel(QStringLiteral("●"));
        cells.dot->setFixedWidth(14);
        cells.label = new QLabel;
        set_style_once(cells.label, QStringLiteral("font-weight: 600;"));
        cells.detail = muted(QString());
        cells.fix = muted(QString());
        grid_->addWidget(cells.dot, row, 0, Qt::AlignTop);
        grid_->addWidget(cells.label, row, 1, Qt::AlignTop);
        grid_->addWidget(cells.detail, row, 2);
        grid_->addWidget(cells.fix, row, 3);
        rows_.push_back(cells);
    }
    // A row belongs to a place in the sorted order, not to a check. After a status changes, a row
    // may hold a different check, so every cell is compared and set anew.
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const core::Check& check = sorted[i];
        const CheckRow& cells = rows_[i];
        set_style_once(cells.dot, QStringLiteral("color: %1; font-size: 14px;").arg(token(status_token(check.status))));
        // check_rows() reads this property back, both for the status word and to tell a check row
        // from the placeholder.
        cells.dot->setProperty("status", check.status);
        show_text(cells.label, check.label);
        show_text(cells.detail, shown_detail(check));
        // An ok check shows no fix even if it carries one; its cell is emptied, not removed, so
        // the row keeps four cells.
        const bool show_fix = !check.fix.isEmpty() && check.status != u"ok";
        show_text(cells.fix, show_fix ? QStringLiteral("→ ") + check.fix : QString());
        const bool warned = show_fix && (check.status == u"fail" || check.status == u"warn");
        // A fix cell that never warned is spared the cost of a style. One already carrying the
        // style property must be set again, with an empty style once its check no longer warns, or
        // the old colour would remain.
        if (warned || cells.fix->property("_tsh_css").isValid()) {
            set_style_once(cells.fix, warned ? QStringLiteral("color: %1;").arg(token(u"WARN")) : QString());
        }
        cells.fix->setProperty("fix_shown", show_fix);
    }
    show_text(chip_, result->summary());
    set_style_once(chip_, QStringLiteral("border-color: %1;").arg(token(status_token(result->worst()))));
}

// Reads the rows back from the grid as status|label|detail|fix, in shown order; an ok row ends in
// a bare "|" since its fix is empty. A grid layout does not lower its rowCount() when rows are
// removed, so empty positions are skipped, as is the placeholder, which has no status.
QStringList CompliancePage::check_rows() const {
    QStringList rows;
    for (int row = 0; row < grid_->rowCount(); ++row) {
        QLayoutItem* dot = grid_->itemAtPosition(row, 0);
        if (dot == nullptr || dot->widget() == nullptr || !dot->widget()->property("status").isValid()) {
            continue;
        }
        QStringList cells{dot->widget()->property("status").toString()};
        for (int column = 1; column < 4; ++column) {
            cells << qobject_cast<QLabel*>(grid_->itemAtPosition(row, column)->widget())->text();
        }
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

QString CompliancePage::audit_text() const { return audit_view_->toPlainText(); }

// The application's own run has no Task here, so awaiting_checks_ stands for it.
bool CompliancePage::working() const {
    return awaiting_checks_ || recheck_task_.running || verify_task_.running || audit_task_.running;
}

void CompliancePage::run(const QString& name, Task& task, std::function<std::function<void()>()> work) {
    task.running = true;
    // The worker fills in what to show; the bridge shows it on the GUI thread
    // and is gone with the page, so a late result is dropped.
    auto shown = std::make_shared<std::function<void()>>();
    auto* bridge = new ResultBridge(
        [shown](const QVariant&) {
            if (*shown) {
                (*shown)();
            }
        },
        this);
    connect(bridge, &ResultBridge::ready, bridge, &QObject::deleteLater, Qt::QueuedConnection);
    auto job = [work = std::move(work), shown, deliver = bridge->deliverer()] {
        *shown = work();
        // Delivered only after the closure is stored: the bridge reads *shown on arrival, and the
        // empty QVariant is just the signal that it is there.
        deliver(QVariant());
    };
    if (context_.jobs == nullptr) {
        job();  // no worker lent: the result still arrives through the event loop
        return;
    }
    // A refused job will bring no result, so what finish() would have done happens here: the
    // bridge goes, the task is freed along with any repeat asked for, and each button gets the
    // text that fits its own task.
    if (!context_.jobs->submit(name, std::move(job), core::JobKind::Bypass)) {
        delete bridge;
        task.running = false;
        task.again = false;
        recheck_->setText(recheck_task_.running ? RECHECKING_TEXT : RECHECK_TEXT);
        verify_->setText(verify_task_.running ? VERIFYING_TEXT : VERIFY_TEXT);
    }
}

// Requests made during a run add up to one repeat: three presses of Verify while it works start it
// once more, not three times. The flag is cleared before the repeat starts, and the button texts
// are set after it, so a repeat that has marked its task as running keeps the busy text.
void CompliancePage::finish(Task& task, void (CompliancePage::*again)()) {
    task.running = false;
    if (task.again && again != nullptr) {
        task.again = false;
        (this->*again)();
    }
    recheck_->setText(recheck_task_.running ? RECHECKING_TEXT : RECHECK_TEXT);
    verify_->setText(verify_task_.running ? VERIFYING_TEXT : VERIFY_TEXT);
}

void CompliancePage::recheck() {
    if (awaiting_checks_) {
        return;  // the application's run under way answers this press too
    }
    if (recheck_task_.running) {
        recheck_task_.again = true;
        return;
    }
    recheck_->setText(RECHECKING_TEXT);
    // A fresh check may replace an earlier verification's answer with the record count.
    verify_shown_ = false;
    if (context_.has_action(QStringLiteral("app.compliance"))) {
        // The application's one run, on its worker, for every page and the tray.
        awaiting_checks_ = true;
        context_.act(QStringLiteral("app.compliance"));
        return;
    }
    UiContext* ctx = &context_;
    run(QStringLiteral("compliance.recheck"), recheck_task_, [this, ctx]() -> std::function<void()> {
        // On the worker: nothing here may touch the page.
        std::optional<core::ChecksResult> result = ctx->compliance(true);
        // Read without an earlier view, so the records are counted from the files; storing the
        // result in counted_ below gives the periodic reads a new base.
        AuditView view = AuditView::read(ctx->audit);
        return [this, result = std::move(result), view = std::move(view)] {
            counted_ = view;
            render_checks(result);
            show_audit_view(view);
            finish(recheck_task_, &CompliancePage::recheck);
        };
    });
}

void CompliancePage::verify_audit() {
    if (context_.audit == nullptr) {
        return;
    }
    if (verify_task_.running) {
        verify_task_.again = true;
        return;
    }
    verify_->setText(VERIFYING_TEXT);
    // The pointer is copied on the GUI thread so that the worker need not reach into the page for
    // it.
    const core::AuditTrail* audit = context_.audit;
    run(QStringLiteral("compliance.verify"), verify_task_, [this, audit]() -> std::function<void()> {
        QString text;
        // Starts as the error colour, so a verification that throws is shown as failed without
        // setting it again.
        QString colour = QStringLiteral("ERR");
        try {
            const core::VerifyResult result = audit->verify();
            text = QStringLiteral("Verify: ") + result.summary();
            colour = result.ok ? QStringLiteral("OK") : QStringLiteral("ERR");
        } catch (...) {
            text = QStringLiteral("Verify failed: ") + error_text(std::current_exception());
        }
        return [this, text, colour] {
            verify_colour_ = colour;
            // From here show_audit_view() leaves the status line alone, until a Re-check or the
            // audit folder button clears the flag.
            verify_shown_ = true;
            audit_status_->setText(text);
            set_style_once(audit_status_, QStringLiteral("color: %1; font-weight: 600;").arg(token(colour)));
            finish(verify_task_, &CompliancePage::verify_audit);
        };
    });
}

void CompliancePage::read_audit_view(bool full) {
    if (audit_task_.running) {
        return;  // the read under way shows the trail as it is
    }
    const core::AuditTrail* audit = context_.audit;
    // A full read passes no earlier view and so counts the files; otherwise the worker gets its
    // own copy of the last view. That one may be off or failed: AuditView::read() tests it and
    // counts afresh.
    std::optional<AuditView> since = full ? std::nullopt : counted_;
    run(QStringLiteral("compliance.audit"), audit_task_, [this, audit, since]() -> std::function<void()> {
        AuditView view = AuditView::read(audit, since);
        return [this, view = std::move(view)] {
            counted_ = view;
            show_audit_view(view);
            // No repeat is named, since a read asked for during another is dropped rather than
            // queued.
            finish(audit_task_, nullptr);
        };
    });
}

void CompliancePage::show_audit_view(const AuditView& view) {
    if (verify_shown_) {
        // The verification's answer stays in view; the records below follow.
        if (!view.off && view.error.isEmpty()) {
            show_audit_records(view);
        }
        return;
    }
    if (view.off) {
        audit_status_->setText(QStringLiteral("Audit trail is off ([Privacy] AuditTrail)."));
        audit_view_->clear();
        return;
    }
    // The records of the last good read stay in the box below; only the status line tells of the
    // failure.
    if (!view.error.isEmpty()) {
        core::log(QStringLiteral("ui.compliance"), QStringLiteral("audit read failed: ") + view.error);
        audit_status_->setText(QStringLiteral("Audit trail unreadable: ") + view.error);
        return;
    }
    // The two numbers differ once the trail outgrows RECENT: the first is the whole trail, the
    // second the lines in the box.
    audit_status_->setText(
        QStringLiteral("%1 record(s) on this PC; showing the last %2.").arg(view.count).arg(view.lines.size()));
    show_audit_records(view);
}

void CompliancePage::show_audit_records(const AuditView& view) {
    const QString text = view.lines.join(QLatin1Char('\n'));
    // Setting the text again would drop the reader's selection, so an unchanged trail is left as
    // it is. The scroll to the last line below happens either way.
    if (audit_view_->toPlainText() != text) {
        audit_view_->setPlainText(text);
    }
    audit_view_->verticalScrollBar()->setValue(audit_view_->verticalScrollBar()->maximum());
}

// Called for any new result, whoever asked for it, so the rows are always redrawn. Only a page
// that was waiting gives its button back and rereads the trail, with a full count.
void CompliancePage::compliance_changed() {
    render_checks(context_.compliance(false));
    if (awaiting_checks_) {
        awaiting_checks_ = false;
        recheck_->setText(RECHECK_TEXT);
        read_audit_view();
    }
}

void CompliancePage::set_current(bool current) {
    current_ = current;
    if (!current) {
        return;
    }
    // Without a result the page starts a check by itself. No separate trail read is needed then,
    // as either way a Re-check takes ends with one.
    if (!context_.compliance(false)) {
        recheck();
    } else {
        read_audit_view();
    }
}

void CompliancePage::refresh() {
    ++ticks_;
    updates_->render();
    render_statements();
    // The tick count also runs while the page is not current, but the trail is read only when it
    // is. If AUDIT_REFRESH_TICKS were 5, calls 5, 10 and 15 would read it, each counting on from
    // the last view.
    if (current_ && ticks_ % AUDIT_REFRESH_TICKS == 0) {
        read_audit_view(false);
    }
}

}  // namespace tessal::ui
