// The application object over the real widgets, offscreen, on a simulated
// desktop on real time, with a real loopback state feed.
#include "app/hub_app.h"
#include "app/hub_rig.h"
#include "app/widget_ui.h"
#include "core/config.h"
#include "support/eventually.h"
#include "support/loopback_probe.h"
#include "support/ui_harness.h"
#include "ui/main_window.h"
#include "ui/pages/settings_page.h"
#include "ui/tray.h"

#include <QLineEdit>

#include <gtest/gtest.h>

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
