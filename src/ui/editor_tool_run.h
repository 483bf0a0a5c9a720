#pragma once

#include "ui/action_entry.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>

class QTimer;
class QWidget;

namespace tessal::ui {

struct UiContext;
class CountdownDialog;

// The one owner of an editor tool run (Detect my editor, Test read, the probe,
// Check my setup): it starts the countdown, runs the action, takes the answer
// back on the GUI thread and says each step on the page's status line. The
// user has one editor to click into, so one run at a time in the whole window:
// a second start, from this page or another, is refused with words, and
// Cancel ends the run with its own.
class EditorToolRun : public QObject {
    Q_OBJECT
public:
    // A status line's words and its colour token (MUTED, OK or ERR).
    struct Said {
        QString text;
        QString colour = QStringLiteral("MUTED");
    };
    struct Tool {
        QString name;        // as on its button: "Detect my editor"
        QString waiting;     // said while it counts down and runs
        QString cancelled;   // said when its countdown is cancelled
        QString countdown;   // the countdown's text with {n}; blank runs at once
        QString action;      // the action key
        QMap<QString, QString> form;  // handed to the action
        // The answer into its words; may fill the page or open a window. A
        // failure (ActionFailure) is said as its reason in ERR unless the
        // tool takes failures too.
        std::function<Said(const QVariant&)> answer;
        bool takes_failures = false;
    };
    using StatusSink = std::function<void(const QString& text, const QString& colour_token)>;

    // status: the page's tool status line; without one, a refusal is said in a
    // tip (the rest shows in the countdown and the result windows).
    EditorToolRun(UiContext& context, QWidget* page, StatusSink status = {});
    ~EditorToolRun() override;

    // Starts the tool, or says why not and answers false.
    bool start(Tool tool);
    // Ends a run still counting down; its action never runs.
    void cancel();
    bool running() const { return state_ != State::idle; }
    // The countdown of this run while it counts.
    CountdownDialog* countdown() const { return countdown_.data(); }

signals:
    void runningChanged(bool running);

private:
    enum class State { idle, counting, working };
    void run_action();
    void take(std::uint64_t run, const QVariant& result);
    void finish(const Said& said, bool tip_without_status = false);
    void give_up(std::uint64_t run);
    // tip_without_status: said in a tip where the page has no status line.
    void say(const Said& said, bool tip_without_status = false);

    UiContext& context_;
    QPointer<QWidget> page_;
    StatusSink status_;
    Tool tool_;
    State state_ = State::idle;
    std::uint64_t run_ = 0;  // the answer of an ended run is ignored
    QPointer<CountdownDialog> countdown_;
    QTimer* deadline_ = nullptr;
};

// Check my setup as a tool of a page: the answer opens the result window over
// the page, after on_summary has the summary and the levels.
EditorToolRun::Tool setup_check_tool(QWidget* parent_page,
                                     std::function<void(const QString&, const QStringList&)> on_summary = {});

// Runs Check my setup through the page's run; the started countdown, or null
// when the run refused it.
QPointer<CountdownDialog> start_setup_check(EditorToolRun& run, QWidget* parent_page,
                                            std::function<void(const QString&, const QStringList&)> on_summary = {});

}  // namespace tessal::ui
