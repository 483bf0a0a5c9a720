#include "ui/editor_tool_run.h"

#include "support/qt_eventually.h"
#include "support/ui_harness.h"
#include "support/ui_rig.h"
#include "ui/detect_answer.h"
#include "ui/editor_tool_dialogs.h"
#include "ui/pages/dashboard_page.h"
#include "ui/pages/settings_page.h"
#include "ui/toast_window.h"
#include "ui/theme.h"
#include "ui/ui_context.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <thread>

namespace tessal::ui {
namespace {

using EditorToolRunTest = test::UiTest;

// The countdown windows on screen, as the user sees them.
int countdowns_shown() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<CountdownDialog*>(w) != nullptr && w->isVisible()) {
            ++n;
        }
    }
    return n;
}

void press_cancel(CountdownDialog* countdown) {
    for (QPushButton* b : countdown->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Cancel")) {
            b->click();
            return;
        }
    }
    FAIL() << "no Cancel button";
}

void close_dialogs(QWidget* page) {
    for (QDialog* dialog : page->findChildren<QDialog*>()) {
        dialog->reject();
    }
    test::drain_events();
}

QString label_colour(const QLabel* label) { return label->styleSheet(); }

// Each countdown tool of the Settings page: pressed twice it counts down once
// and runs once, any other tool is refused meanwhile, Cancel ends the run in
// its own words and frees the tools, and a run that reached its action refuses
// a new start until the answer is in.
TEST_F(EditorToolRunTest, OneRunAtATimeAndCancelSaysItEnded) {
    struct Row {
        const char* button;
        const char* action;
        QString cancelled;
        QVariant answer;
        QString shown;
    };
    const std::vector<Row> rows = {
        {"Detect my editor", "editor.detect", QStringLiteral("Detect my editor cancelled; nothing was bound."),
         QVariant::fromValue(features::DetectResult{.ok = true, .message = QStringLiteral("Bound: notepad.exe."), .values = {}}),
         QStringLiteral("Bound: notepad.exe.")},
        {"Probe editor", "editor.probe", QStringLiteral("Probe editor cancelled; nothing was probed."),
         QStringList{QStringLiteral("Document")}, QStringLiteral("Editor probe done; the lines are also in the log.")},
        {"Check my setup", "editor.check_setup", QStringLiteral("Check my setup cancelled; nothing was checked."),
         QVariantMap{{QStringLiteral("summary"), QStringLiteral("All clear.")}, {QStringLiteral("levels"), QStringList{}}},
         QStringLiteral("All clear.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        test::UiRig rig;
        UiContext context = rig.context();
        std::map<QString, int> runs;
        std::function<void(QVariant)> done;
        for (const char* key : {"editor.detect", "editor.test_read", "editor.probe", "editor.check_setup"}) {
            context.actions[QString::fromUtf8(key)] = [&runs, &done, key = QString::fromUtf8(key)](const ActionArgs& args) -> ActionResult {
                ++runs[key];
                done = args.done;
                return std::nullopt;
            };
        }
        SettingsPage page(context);
        QPushButton* button = page.tool_button(QString::fromUtf8(row.button));
        QLabel* status = page.tool_status_label();
        const QString busy_counting =
            QStringLiteral("Not started: %1 is counting down. Wait for it or press its Cancel.").arg(row.button);

        button->click();
        ASSERT_NE(page.countdown(), nullptr);
        button->click();
        page.tool_button(QStringLiteral("Test read"))->click();
        EXPECT_EQ(countdowns_shown(), 1);
        EXPECT_EQ(status->text(), busy_counting);
        EXPECT_TRUE(label_colour(status).contains(token(u"ERR")));
        EXPECT_EQ(runs[QStringLiteral("editor.test_read")], 0);

        press_cancel(page.countdown());
        test::drain_events();
        EXPECT_EQ(status->text(), row.cancelled);
        EXPECT_EQ(countdowns_shown(), 0);
        EXPECT_EQ(runs[QString::fromUtf8(row.action)], 0);

        button->click();
        ASSERT_NE(page.countdown(), nullptr) << "a cancelled run frees the tools";
        for (int i = 0; i < 5; ++i) {
            page.countdown()->tick();
        }
        EXPECT_EQ(runs[QString::fromUtf8(row.action)], 1);
        button->click();
        EXPECT_EQ(status->text(), QStringLiteral("Not started: %1 is still running. Try again when it answers.").arg(row.button));
        EXPECT_EQ(countdowns_shown(), 0);
        EXPECT_EQ(runs[QString::fromUtf8(row.action)], 1);

        std::thread([&] { done(row.answer); }).join();
        ASSERT_EVENTUALLY_EQ(status->text(), row.shown, 2000);
        close_dialogs(&page);
        button->click();
        EXPECT_EQ(countdowns_shown(), 1) << "the answer frees the tools";
        page.countdown()->cancel();
        test::drain_events();
        EXPECT_EQ(status->text(), row.cancelled);
    }
}

// The user has one editor to click into: the dashboard's Check my setup waits
// for the Settings page's run and says so; the Settings page's tools wait for
// the dashboard's.
TEST_F(EditorToolRunTest, TheDashboardAndTheSettingsPageShareOneRun) {
    test::UiRig rig;
    UiContext context = rig.context();
    int checks = 0;
    context.actions[QStringLiteral("editor.detect")] = [](const ActionArgs&) -> ActionResult { return std::nullopt; };
    context.actions[QStringLiteral("editor.check_setup")] = [&](const ActionArgs&) -> ActionResult {
        ++checks;
        return std::nullopt;
    };
    SettingsPage settings(context);
    DashboardPage dashboard(context);
    QPushButton* dashboard_check = nullptr;
    for (QPushButton* b : dashboard.findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Check my setup")) {
            dashboard_check = b;
        }
    }
    ASSERT_NE(dashboard_check, nullptr);

    settings.tool_button(QStringLiteral("Detect my editor"))->click();
    dashboard_check->click();
    EXPECT_EQ(countdowns_shown(), 1);
    test::drain_events();
    QStringList tips;
    for (ToastWindow* toast : rig.toasts.visible_toasts()) {
        tips << toast->spec().title;
    }
    EXPECT_TRUE(tips.contains(
        QStringLiteral("Not started: Detect my editor is counting down. Wait for it or press its Cancel.")))
        << tips.join(u'|').toStdString();
    settings.countdown()->cancel();
    test::drain_events();

    dashboard_check->click();
    EXPECT_EQ(countdowns_shown(), 1);
    settings.tool_button(QStringLiteral("Probe editor"))->click();
    EXPECT_EQ(countdowns_shown(), 1);
    EXPECT_EQ(settings.tool_status_label()->text(),
              QStringLiteral("Not started: Check my setup is counting down. Wait for it or press its Cancel."));
    EXPECT_EQ(checks, 0);
    rig.toasts.dismiss_all();
}

// A page that goes while its tool counts down takes the countdown with it:
// nothing runs for a page that is gone, and the tools are free again.
TEST_F(EditorToolRunTest, APageThatGoesEndsItsCountdown) {
    test::UiRig rig;
    UiContext context = rig.context();
    int detects = 0;
    context.actions[QStringLiteral("editor.detect")] = [&](const ActionArgs&) -> ActionResult {
        ++detects;
        return std::nullopt;
    };
    {
        SettingsPage page(context);
        page.tool_button(QStringLiteral("Detect my editor"))->click();
        EXPECT_EQ(countdowns_shown(), 1);
    }
    test::drain_events();
    EXPECT_EQ(countdowns_shown(), 0);
    EXPECT_EQ(detects, 0);
    EXPECT_TRUE(context.editor_tool->tool.isEmpty());
}

// A tool stuck behind a hung editor never answers: at its deadline the page
// says so instead of waiting for good, another tool runs, and the stuck one's
// late answer changes nothing. Without a status line (the dashboard) a tip says it.
TEST_F(EditorToolRunTest, AToolThatNeverAnswersIsGivenUpAtItsDeadline) {
    test::UiRig rig;
    UiContext context = rig.context();
    context.editor_tool_deadline_ms = 300;
    std::function<void(QVariant)> stuck;
    int probes = 0;
    context.actions[QStringLiteral("editor.detect")] = [&](const ActionArgs& args) -> ActionResult {
        stuck = args.done;  // and never called
        return std::nullopt;
    };
    context.actions[QStringLiteral("editor.probe")] = [&](const ActionArgs&) -> ActionResult {
        ++probes;
        return std::nullopt;
    };
    context.actions[QStringLiteral("editor.check_setup")] = [](const ActionArgs&) -> ActionResult { return std::nullopt; };
    SettingsPage page(context);
    page.show();
    QLabel* status = page.tool_status_label();
    page.tool_button(QStringLiteral("Detect my editor"))->click();
    for (int i = 0; i < 5; ++i) {
        page.countdown()->tick();
    }
    ASSERT_TRUE(stuck);
    const QString given_up =
        QStringLiteral("Detect my editor gave no answer in 1 s; the Hub stopped waiting for it. Try again in a moment.");
    ASSERT_EVENTUALLY_EQ(status->text(), given_up, 5000);
    EXPECT_TRUE(status->isVisible());
    EXPECT_TRUE(label_colour(status).contains(token(u"ERR")));

    page.tool_button(QStringLiteral("Probe editor"))->click();
    ASSERT_NE(page.countdown(), nullptr) << "the tools are free again";
    EXPECT_EQ(countdowns_shown(), 1);
    for (int i = 0; i < 5; ++i) {
        page.countdown()->tick();
    }
    EXPECT_EQ(probes, 1);
    std::thread([&] {
        stuck(QVariant::fromValue(features::DetectResult{.ok = true, .message = QStringLiteral("Bound: late.exe."), .values = {}}));
    }).join();
    test::drain_events();
    EXPECT_NE(status->text(), QStringLiteral("Bound: late.exe."));

    DashboardPage dashboard(context);
    QPushButton* dashboard_check = nullptr;
    for (QPushButton* b : dashboard.findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Check my setup")) {
            dashboard_check = b;
        }
    }
    ASSERT_NE(dashboard_check, nullptr);
    ASSERT_EVENTUALLY(context.editor_tool->tool.isEmpty(), 5000);  // the probe is given up too
    dashboard_check->click();
    CountdownDialog* countdown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* c = qobject_cast<CountdownDialog*>(w); c != nullptr && c->isVisible()) {
            countdown = c;
        }
    }
    ASSERT_NE(countdown, nullptr);
    for (int i = 0; i < 5; ++i) {
        countdown->tick();
    }
    const auto tips = [&rig] {
        QStringList shown;
        for (ToastWindow* toast : rig.toasts.visible_toasts()) {
            if (toast->isVisible()) {
                shown << toast->title_lines().join(u' ');
            }
        }
        return shown.join(u'|');
    };
    ASSERT_EVENTUALLY(tips().contains(QStringLiteral("Check my setup gave no answer in 1 s")), 5000);
    rig.toasts.dismiss_all();
}

}  // namespace
}  // namespace tessal::ui
