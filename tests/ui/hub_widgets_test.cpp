// The application object over the real widgets, offscreen, on a simulated
// desktop on real time, with a real loopback state feed.
#include "app/hub_app.h"
#include "app/hub_rig.h"
#include "app/widget_ui.h"
#include "core/audit_trail.h"
#include "core/config.h"
#include "core/log.h"
#include "core/paths.h"
#include "platform/sim/desktop.h"
#include "platform/sim/processes.h"
#include "platform/sim/uia.h"
#include "support/audit_fixture.h"
#include "support/eventually.h"
#include "support/gate.h"
#include "support/loopback_probe.h"
#include "support/ui_harness.h"
#include "ui/editor_tool_dialogs.h"
#include "ui/main_window.h"
#include "ui/pages/dashboard_page.h"
#include "ui/pages/dictation_page.h"
#include "ui/pages/settings_page.h"
#include "ui/toast_manager.h"
#include "ui/toast_window.h"
#include "ui/tray.h"
#include "support/qt_eventually.h"

#include <QLabel>
#include <QThread>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

using namespace tessal;

namespace {

class HubWidgets : public test::UiTest {};

QString shown_port(app::WidgetUi& widgets) {
    auto* page = dynamic_cast<ui::SettingsPage*>(widgets.main_window()->page(QStringLiteral("settings")));
    auto* field = page ? qobject_cast<QLineEdit*>(page->field(QStringLiteral("Tessal"), QStringLiteral("SyncPort"))) : nullptr;
    return field ? field->text() : QStringLiteral("<no field>");
}

}  // namespace

// Reload through the action table: a new port moves GET /state there and
// closes the old one; a change of another key leaves the running feed alone.
TEST_F(HubWidgets, ReloadMovesTheFeedToANewPortAndAnUnrelatedKeyLeavesItRunning) {
    test::BasicHubRig<app::WidgetUi> rig;
    const int first = test::free_port();
    rig.set("Tessal", "SyncServer", QStringLiteral("on"));
    rig.set("Tessal", "SyncPort", QString::number(first));
    auto& app = rig.start();
    ASSERT_TRUE(rig.ui.tray() && rig.ui.main_window() && rig.ui.pace_widget());
    ASSERT_TRUE(test::eventually([&] { return test::state_answers(first); }));

    int second = test::free_port();
    while (second == first) {
        second = test::free_port();
    }
    rig.set("Tessal", "SyncPort", QString::number(second));
    rig.write_settings();
    EXPECT_EQ(app.act(QStringLiteral("app.reload")), std::nullopt);
    EXPECT_EQ(app.server_port(), second);
    EXPECT_TRUE(test::state_answers(second));
    EXPECT_FALSE(test::accepts_connections(first)) << "the old port is closed";
    EXPECT_EQ(shown_port(rig.ui), QString::number(second));

    const auto feed = app.server();
    rig.set("Privacy", "ClipboardClearDelay", QStringLiteral("7"));
    rig.write_settings();
    EXPECT_EQ(app.act(QStringLiteral("app.reload")), std::nullopt);
    EXPECT_EQ(app.cfg()->value(u"Privacy", u"ClipboardClearDelay"), QStringLiteral("7"));
    EXPECT_EQ(app.server(), feed) << "the same feed runs on";
    EXPECT_TRUE(test::state_answers(second));

    app.shutdown();
    EXPECT_FALSE(test::accepts_connections(second));
}

// Detect my editor through the application's own action: the control it
// binds lands in the Dictation fields of the form (unsaved).
TEST_F(HubWidgets, DetectMyEditorFillsTheFormFromTheApplicationsAnswer) {
    test::BasicHubRig<app::WidgetUi> rig;
    rig.start();
    const auto pid = rig.desk.processes().add(platform::sim::ProcessSpec{u"risedit.exe", {}});
    const platform::WindowId w =
        rig.desk.add_window({.title = u"Reporting", .class_name = u"RisMain", .rect = {0, 0, 1200, 900}, .pid = pid});
    auto editor = rig.desk.uia().root(w)->add({.control_type = platform::control_type::kDocument,
                                               .automation_id = u"report", .class_name = u"RisEdit",
                                               .rect = {10, 60, 1100, 850},
                                               .patterns = {platform::UiaPattern::text, platform::UiaPattern::value},
                                               .text = u"FINDINGS: none.\rIMPRESSION: Normal."});
    rig.desk.set_foreground(w);
    rig.desk.uia().focus(editor);

    auto* page = dynamic_cast<ui::SettingsPage*>(rig.ui.main_window()->page(QStringLiteral("settings")));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->tool_button(QStringLiteral("Detect my editor"))->isEnabled());
    page->tool_button(QStringLiteral("Detect my editor"))->click();
    ASSERT_NE(page->countdown(), nullptr);
    for (int i = 0; i < 5; ++i) {
        page->countdown()->tick();
    }
    ASSERT_EVENTUALLY(page->tool_status_label()->text().startsWith(QStringLiteral("Bound to risedit.exe")), 10000);
    EXPECT_EQ(page->dictation_form_values().value(QStringLiteral("Processes")), QStringLiteral("risedit.exe"));
    EXPECT_EQ(page->dictation_form_values().value(QStringLiteral("Source")), QStringLiteral("Custom"));
    EXPECT_TRUE(page->is_dirty());
    rig.app->shutdown();
}

namespace {

// The real trail over the rig's audit folder, noting the thread of every
// chain verification the compliance checks ask for.
class WatchedTrail : public core::AuditTrail {
public:
    using core::AuditTrail::AuditTrail;
    core::VerifyResult verify() const override {
        std::shared_ptr<test::Gate> held;
        {
            std::lock_guard lock(mutex_);
            threads_.push_back(QThread::currentThread());
            held = hold_;
        }
        if (held) {
            (void)held->pass();
        }
        return core::AuditTrail::verify();
    }
    std::vector<QThread*> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    // Every verification from now on waits at the gate until it opens.
    void hold(std::shared_ptr<test::Gate> gate) {
        std::lock_guard lock(mutex_);
        hold_ = std::move(gate);
    }

private:
    mutable std::mutex mutex_;
    mutable std::vector<QThread*> threads_;
    std::shared_ptr<test::Gate> hold_;
};

constexpr int YEAR_OF_RECORDS = 100000;

}  // namespace

// With a year's trail the checks (a full chain verification) run once at
// start-up and never on the GUI thread: the window's first tick and the
// start-up notices share one run, Re-check hands its run to a worker, and the
// chip and the tray row follow the result when it arrives.
TEST_F(HubWidgets, ComplianceRunsOffTheGuiThreadWithAYearsTrail) {
    test::BasicHubRig<app::WidgetUi> rig(u"hipaa");
    rig.set("Privacy", "AuditTrail", QStringLiteral("on"));
    const QString folder = core::audit_dir(rig.desk.os().environment());
    test::write_trail(folder, YEAR_OF_RECORDS);
    WatchedTrail* trail = nullptr;
    app::HubFactories factories;
    factories.audit = [&](app::HubApp& app) {
        core::AuditTrail::Setup setup;
        setup.directory = folder;
        setup.enabled = true;
        setup.locks = &app.os().locks();
        auto made = std::make_unique<WatchedTrail>(setup);
        trail = made.get();
        return made;
    };
    auto& app = rig.start(std::move(factories));
    ASSERT_NE(trail, nullptr);
    QThread* gui = QThread::currentThread();
    ASSERT_TRUE(test::compliance_settled(app));
    ASSERT_TRUE(app.compliance());
    ASSERT_EQ(trail->threads().size(), 1u) << "one run at start-up";
    EXPECT_NE(trail->threads()[0], gui);
    // The chip shows the result without waiting for a tick.
    EXPECT_NE(rig.ui.main_window()->chip(3)->text(), QStringLiteral("Compliance —"));
    EXPECT_TRUE(rig.ui.main_window()->chip(3)->text().startsWith(QStringLiteral("Compliance ")));

    // The cached result answers without a run; Re-check returns while its run,
    // held at the gate, still verifies on a worker.
    rig.ui.main_window()->tick();
    EXPECT_EQ(trail->threads().size(), 1u) << "main window tick";
    auto* dashboard = rig.ui.main_window()->page(QStringLiteral("dashboard"));
    QPushButton* recheck = nullptr;
    for (QPushButton* b : dashboard->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Re-check")) {
            recheck = b;
        }
    }
    ASSERT_NE(recheck, nullptr);
    auto gate = std::make_shared<test::Gate>();
    trail->hold(gate);
    recheck->click();
    EXPECT_TRUE(app.compliance_running()) << "dashboard Re-check waited for its run";
    EXPECT_TRUE(gate->arrived(1)) << "dashboard Re-check started no run";
    gate->open();
    ASSERT_TRUE(test::compliance_settled(app));
    ASSERT_EQ(trail->threads().size(), 2u);
    EXPECT_NE(trail->threads()[1], gui);
    app.shutdown();
}

namespace {

QStringList tips(app::WidgetUi& widgets) {
    QStringList out;
    for (ui::ToastWindow* toast : widgets.toasts()->visible_toasts()) {
        if (toast->spec().kind == QStringLiteral("tip")) {
            out << toast->spec().title;
        }
    }
    return out;
}

}  // namespace

// A click on a site button selects it at once and says so; a rename of the
// sites reaches the site buttons and the password rows on the next reload,
// without a restart.
TEST_F(HubWidgets, SiteButtonsAndPasswordRowsFollowClicksAndRenames) {
    test::BasicHubRig<app::WidgetUi> rig;  // personal: the sites ship
    rig.set("Sites", "Names", QStringLiteral("Alpha, Bravo, Charlie"));
    auto& app = rig.start();
    ui::MainWindow* window = rig.ui.main_window();
    window->resize(1180, 760);
    window->show();
    window->show_page(QStringLiteral("dictation"));
    auto* page = dynamic_cast<ui::DictationPage*>(window->page(QStringLiteral("dictation")));
    ASSERT_NE(page, nullptr);
    test::GrabOnFailure grab(window);
    test::drain_events();
    ASSERT_EQ(page->site_buttons(), (QStringList{"Alpha", "Bravo", "Charlie"}));
    auto* settings = dynamic_cast<ui::SettingsPage*>(window->page(QStringLiteral("settings")));
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(settings->field(QStringLiteral("Credentials"), QStringLiteral("Alpha")), nullptr);
    for (const QString& name : page->site_buttons()) {
        EXPECT_GE(page->site_button(name)->height(), 44) << name.toStdString();
    }
    QTest::mouseClick(page->site_button(QStringLiteral("Charlie")), Qt::LeftButton);
    EXPECT_EQ(page->checked_site(), QStringLiteral("Charlie")) << "right after the click";
    page->refresh();
    EXPECT_EQ(page->checked_site(), QStringLiteral("Charlie")) << "while the choice is being stored";
    EXPECT_TRUE(test::eventually([&] {
        test::drain_events();
        return tips(rig.ui).contains(QStringLiteral("Password site: Charlie"));
    }, std::chrono::seconds(5)));
    EXPECT_TRUE(test::eventually([&] {
        test::drain_events();
        return app.cfg()->value(u"Sites", u"Current") == QStringLiteral("Charlie");
    }, std::chrono::seconds(5)));
    page->refresh();
    EXPECT_EQ(page->checked_site(), QStringLiteral("Charlie"));

    rig.set("Sites", "Names", QStringLiteral("North, South"));
    rig.set("Sites", "Current", QStringLiteral("South"));
    rig.write_settings();
    ASSERT_EQ(app.act(QStringLiteral("app.reload")), std::nullopt);
    page->refresh();
    EXPECT_EQ(page->site_buttons(), (QStringList{"North", "South"}));
    EXPECT_EQ(page->checked_site(), QStringLiteral("South"));
    EXPECT_NE(settings->field(QStringLiteral("Credentials"), QStringLiteral("North")), nullptr);
    EXPECT_NE(settings->field(QStringLiteral("Credentials"), QStringLiteral("South")), nullptr);
    EXPECT_EQ(settings->field(QStringLiteral("Credentials"), QStringLiteral("Alpha")), nullptr);
    EXPECT_FALSE(settings->is_dirty());
    app.shutdown();
}

// With the shipped bindings on its Hotkeys card, the dashboard fits the
// window's minimum size without a horizontal scroll bar, in every edition.
TEST_F(HubWidgets, TheDashboardFitsTheMinimumWindowWithTheShippedBindings) {
    for (const char16_t* edition : {u"personal", u"portable", u"hipaa"}) {
        SCOPED_TRACE(QString::fromUtf16(edition).toStdString());
        test::BasicHubRig<app::WidgetUi> rig(edition);
        auto& app = rig.start();
        ui::MainWindow* window = rig.ui.main_window();
        window->resize(900, 560);
        window->show();
        window->show_page(QStringLiteral("dashboard"));
        test::GrabOnFailure grab(window);
        test::drain_events();
        QWidget* dashboard = window->page(QStringLiteral("dashboard"));
        auto* scroll = dashboard->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        ASSERT_GT(dynamic_cast<ui::DashboardPage*>(dashboard)->findChildren<QLabel*>().size(), 20) << "bindings shown";
        EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width());
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        app.shutdown();
    }
}

// Each start-up line shows once in Recent activity, also the compliance lines
// that arrive while the window is being built.
TEST_F(HubWidgets, RecentActivityShowsEachStartUpLineOnce) {
    core::reset_log();  // earlier tests' programs logged the same lines
    test::BasicHubRig<app::WidgetUi> rig(u"hipaa");
    rig.set("Privacy", "AuditTrail", QStringLiteral("on"));
    auto& app = rig.start();
    ASSERT_TRUE(test::compliance_settled(app));
    test::drain_events();
    auto* dashboard = dynamic_cast<ui::DashboardPage*>(rig.ui.main_window()->page(QStringLiteral("dashboard")));
    ASSERT_NE(dashboard, nullptr);
    const QStringList feed = dashboard->feed();
    ASSERT_FALSE(feed.isEmpty());
    for (const QString& line : feed) {
        EXPECT_EQ(feed.count(line), 1) << line.toStdString();
    }
    app.shutdown();
}
