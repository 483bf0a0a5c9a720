#include "ui/editor_tool_run.h"

#include "core/notifier.h"
#include "ui/editor_tool_dialogs.h"
#include "ui/ui_context.h"

#include "core/log.h"

#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace tessal::ui {

EditorToolRun::EditorToolRun(UiContext& context, QWidget* page, StatusSink status)
    : QObject(page), context_(context), page_(page), status_(std::move(status)) {
    deadline_ = new QTimer(this);
    deadline_->setSingleShot(true);
}

EditorToolRun::~EditorToolRun() {
    if (countdown_) {
        // The countdown is a window of its own: it must not outlive the page
        // and run the tool for nobody.
        countdown_->disconnect(this);
        delete countdown_.data();
    }
    if (state_ != State::idle && context_.editor_tool) {
        *context_.editor_tool = {};
    }
}

bool EditorToolRun::start(Tool tool) {
    const EditorToolSlot busy = context_.editor_tool ? *context_.editor_tool : EditorToolSlot{};
    if (!busy.tool.isEmpty()) {
        say({busy.counting ? QStringLiteral("Not started: %1 is counting down. Wait for it or press its Cancel.").arg(busy.tool)
                           : QStringLiteral("Not started: %1 is still running. Try again when it answers.").arg(busy.tool),
             QStringLiteral("ERR")},
            true);
        return false;
    }
    tool_ = std::move(tool);
    ++run_;
    const bool counts = !tool_.countdown.isEmpty();
    state_ = counts ? State::counting : State::working;
    if (context_.editor_tool) {
        *context_.editor_tool = {tool_.name, counts};
    }
    emit runningChanged(true);
    say({tool_.waiting});
    if (!counts) {
        run_action();
        return true;
    }
    const std::uint64_t run = run_;
    countdown_ = new CountdownDialog(tool_.countdown, [this, run] {
        if (run == run_ && state_ == State::counting) {
            run_action();
        }
    });
    const auto ended = [this, run] {
        if (run == run_ && state_ == State::counting) {
            finish({tool_.cancelled.isEmpty() ? tool_.name + QStringLiteral(" cancelled.") : tool_.cancelled});
        }
    };
    connect(countdown_, &CountdownDialog::cancelled, this, ended);
    // Closed some other way before zero: the tool did not run either.
    connect(countdown_, &QObject::destroyed, this, ended);
    countdown_->start();
    return true;
}

void EditorToolRun::cancel() {
    if (state_ != State::counting) {
        return;
    }
    if (countdown_) {
        countdown_->cancel();  // says the cancel through its signal
    }
    if (state_ == State::counting) {
        finish({tool_.cancelled.isEmpty() ? tool_.name + QStringLiteral(" cancelled.") : tool_.cancelled});
    }
}

void EditorToolRun::run_action() {
    state_ = State::working;
    if (context_.editor_tool) {
        context_.editor_tool->counting = false;
    }
    const std::uint64_t run = run_;
    deadline_->disconnect(this);
    connect(deadline_, &QTimer::timeout, this, [this, run] { give_up(run); });
    deadline_->start(std::max(0, context_.editor_tool_deadline_ms));
    auto* bridge = new ResultBridge([this, run](const QVariant& result) { take(run, result); }, this);
    connect(bridge, &ResultBridge::ready, bridge, &QObject::deleteLater, Qt::QueuedConnection);
    if (!context_.has_action(tool_.action)) {
        take(run, QVariant::fromValue(ActionFailure{QStringLiteral("Not run: %1 is not available.").arg(tool_.name)}));
        return;
    }
    ActionArgs args;
    args.form = tool_.form;
    args.done = bridge->deliverer();
    if (context_.act(tool_.action, args) == false) {
        // The refusal the action may also hand to done is the same news: the
        // run has ended when it arrives.
        take(run, QVariant::fromValue(ActionFailure{QString::fromUtf16(TOOL_BUSY_TEXT)}));
    }
}

void EditorToolRun::take(std::uint64_t run, const QVariant& result) {
    if (run != run_ || state_ != State::working) {
        return;
    }
    const std::optional<QString> why = failure_of(result);
    if (why && !tool_.takes_failures) {
        finish({*why, QStringLiteral("ERR")});
        return;
    }
    // Ended before the answer's own effects, so a window it opens finds the
    // tools free again.
    Tool tool = tool_;
    state_ = State::idle;
    deadline_->stop();
    if (context_.editor_tool) {
        *context_.editor_tool = {};
    }
    const Said said = tool.answer ? tool.answer(result) : Said{};
    say(said);
    emit runningChanged(false);
}

void EditorToolRun::give_up(std::uint64_t run) {
    if (run != run_ || state_ != State::working) {
        return;
    }
    const int seconds = (context_.editor_tool_deadline_ms + 999) / 1000;
    try {
        core::log(QStringLiteral("ui"), QStringLiteral("%1: no answer after %2 s; stopped waiting").arg(tool_.name).arg(seconds));
    } catch (...) {
    }
    // A late answer of this run is ignored (run_ moves on with the next start).
    finish({QStringLiteral("%1 gave no answer in %2 s; the Hub stopped waiting for it. Try again in a moment.")
                .arg(tool_.name)
                .arg(seconds),
            QStringLiteral("ERR")},
           true);
}

void EditorToolRun::finish(const Said& said, bool tip_without_status) {
    state_ = State::idle;
    deadline_->stop();
    if (context_.editor_tool) {
        *context_.editor_tool = {};
    }
    say(said, tip_without_status);
    emit runningChanged(false);
}

void EditorToolRun::say(const Said& said, bool tip_without_status) {
    if (status_) {
        status_(said.text, said.colour);
    } else if (tip_without_status && context_.notifier) {
        context_.notifier->tip(said.text, 3000);
    }
}

EditorToolRun::Tool setup_check_tool(QWidget* parent_page,
                                     std::function<void(const QString&, const QStringList&)> on_summary) {
    QPointer<QWidget> page = parent_page;
    EditorToolRun::Tool tool;
    tool.name = QStringLiteral("Check my setup");
    tool.waiting = QStringLiteral("Waiting for you to click into the report you dictate in...");
    tool.cancelled = QStringLiteral("Check my setup cancelled; nothing was checked.");
    tool.countdown = QString::fromUtf16(CHECK_TEXT);
    tool.action = QStringLiteral("editor.check_setup");
    tool.takes_failures = true;  // a check that did not run still says so in its window
    tool.answer = [page, on_summary = std::move(on_summary)](const QVariant& result) -> EditorToolRun::Said {
        const QVariantMap map = result.typeId() == QMetaType::QVariantMap ? result.toMap() : QVariantMap();
        const std::optional<QString> why = failure_of(result);
        QString summary = why ? *why : map.value(QStringLiteral("summary")).toString();
        if (summary.trimmed().isEmpty()) {
            summary = QStringLiteral("The check did not run.");
        }
        const QStringList levels =
            why ? QStringList{QStringLiteral("fail")} : map.value(QStringLiteral("levels")).toStringList();
        const QStringList lines = map.value(QStringLiteral("lines")).toStringList();
        if (on_summary) {
            on_summary(summary, levels);
        }
        if (page) {
            auto* dialog = new SetupCheckDialog(summary, lines, page);
            dialog->open();
        }
        const bool failed = levels.contains(QStringLiteral("fail"));
        const bool warned = levels.contains(QStringLiteral("warn"));
        return {summary, failed   ? QStringLiteral("ERR")
                         : warned ? QStringLiteral("MUTED")
                                  : QStringLiteral("OK")};
    };
    return tool;
}

QPointer<CountdownDialog> start_setup_check(EditorToolRun& run, QWidget* parent_page,
                                            std::function<void(const QString&, const QStringList&)> on_summary) {
    if (!run.start(setup_check_tool(parent_page, std::move(on_summary)))) {
        return nullptr;
    }
    return run.countdown();
}

}  // namespace tessal::ui
