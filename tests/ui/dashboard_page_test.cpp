#include "ui/pages/dashboard_page.h"

#include "platform/sim/message_loop.h"
#include "support/bound_environment.h"
#include "support/log_capture.h"
#include "support/ui_harness.h"
#include "support/ui_rig.h"
#include "ui/theme.h"

#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

namespace tessal::ui {
namespace {

using DashboardTest = test::UiTest;

core::HotkeyOptions dictation() {
    core::HotkeyOptions options;
    options.group = QStringLiteral("dictation");
    return options;
}

TEST(LogComponent, TakesTheWordBeforeTheFirstColon) {
    EXPECT_EQ(log_component(QStringLiteral("2026-12-15 08:00:00 tessal: forward: sent")), QStringLiteral("tessal"));
    EXPECT_EQ(log_component(QStringLiteral("2026-12-15 08:00:00 State Server: up")), QStringLiteral("state server"));
    EXPECT_EQ(log_component(QStringLiteral("2026-12-15 08:00:00")), QString());
}

// A user reading older lines is not pulled down by new ones; at the bottom the
// feed follows the newest line.
TEST_F(DashboardTest, TheFeedFollowsNewLinesOnlyWhileScrolledToTheBottom) {
    test::UiRig rig;
    UiContext context = rig.context();
    DashboardPage page(context);
    page.resize(1000, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    test::drain_events();
    QStringList first;
    for (int i = 0; i < 30; ++i) {
        first << QStringLiteral("2026-01-01 10:00:00 app: line %1").arg(i);
    }
    page.append_log_lines(first);
    QListWidget* feed = page.findChild<QListWidget*>();
    ASSERT_NE(feed, nullptr);
    QScrollBar* bar = feed->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the feed must overflow for this test";
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    page.append_log_line(QStringLiteral("2026-01-01 10:00:01 app: newer"));
    EXPECT_EQ(bar->value(), 0) << "reading older lines";
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    page.append_log_line(QStringLiteral("2026-01-01 10:00:02 app: newest"));
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(DashboardTest, FeedKeepsThirtyAndOnlyTessalLinesSetTheLastAction) {
    test::UiRig rig;
    UiContext context = rig.context();
    DashboardPage page(context);
    for (int i = 1; i <= 31; ++i) {
        page.append_log_line(QStringLiteral("2026-12-15 08:00:00 jobs: line %1").arg(i));
    }
    ASSERT_EQ(page.feed().size(), 30);
    EXPECT_TRUE(page.feed().front().endsWith(QStringLiteral("line 2")));
    page.append_log_line(QStringLiteral("2026-12-15 08:00:01 ui.tessal: page opened"));
    EXPECT_EQ(page.last_action(), QStringLiteral("Last action: —"));
    page.append_log_line(QStringLiteral("2026-12-15 08:00:02 tessal: forward: sent to Tessal AI"));
    EXPECT_EQ(page.last_action(), QStringLiteral("Last action: forward: sent to Tessal AI"));
}

TEST_F(DashboardTest, ARefusedHotkeyShowsARedDotAndPausingGreysEveryRow) {
    test::UiRig rig;
    rig.desk.message_loop().take_hotkey_elsewhere(0x0002 | 0x0001, 0x4B);
    rig.desk.message_loop().refuse_hooks(true);
    rig.hotkeys.register_hotkey(QStringLiteral("dict.ctrlaltk"), QStringLiteral("Ctrl+Alt+K"), [] {},
                                dictation());
    rig.hotkeys.register_hotkey(QStringLiteral("dict.f13"), QStringLiteral("F13"), [] {},
                                dictation());
    UiContext context = rig.context();
    DashboardPage page(context);
    QLabel* refused = page.dot(QStringLiteral("dict.ctrlaltk"));
    QLabel* fine = page.dot(QStringLiteral("dict.f13"));
    ASSERT_NE(refused, nullptr);
    ASSERT_NE(fine, nullptr);
    EXPECT_TRUE(refused->styleSheet().contains(token(u"ERR")));
    EXPECT_FALSE(refused->toolTip().isEmpty());
    EXPECT_NE(refused->toolTip(), QStringLiteral("registered"));
    EXPECT_TRUE(fine->styleSheet().contains(token(u"OK")));
    EXPECT_EQ(fine->toolTip(), QStringLiteral("registered"));
    EXPECT_EQ(page.key_label(QStringLiteral("dict.f13"))->text(), QStringLiteral("F13"));

    // A quiet second touches nothing.
    EXPECT_FALSE(set_style_once(fine, fine->styleSheet()));
    const int builds = page.sheet_builds();
    page.refresh();
    EXPECT_EQ(page.sheet_builds(), builds);

    rig.hotkeys.set_all_enabled(false);
    page.refresh();
    for (const QString& id : {QStringLiteral("dict.ctrlaltk"), QStringLiteral("dict.f13")}) {
        EXPECT_TRUE(page.dot(id)->styleSheet().contains(token(u"GREY"))) << id.toStdString();
        EXPECT_FALSE(page.key_label(id)->isEnabled()) << id.toStdString();
    }
    EXPECT_EQ(page.sheet_builds(), builds);

    // A new binding changes the sheet's shape: rebuilt once.
    rig.hotkeys.register_hotkey(QStringLiteral("dict.f14"), QStringLiteral("F14"), [] {},
                                dictation());
    page.refresh();
    EXPECT_EQ(page.sheet_builds(), builds + 1);
    EXPECT_NE(page.dot(QStringLiteral("dict.f14")), nullptr);
}

TEST_F(DashboardTest, TheBannerNamesLegacyToolsAndHidesWithoutThem) {
    test::UiRig rig;
    UiContext context = rig.context();
    QStringList running{QStringLiteral("TessalHotkey.ahk")};
    context.legacy_running = [&] { return running; };
    DashboardPage page(context);
    EXPECT_TRUE(page.banner_shown());
    EXPECT_TRUE(page.banner_text().startsWith(
        QStringLiteral("Legacy apps are running and will double-claim hotkeys: TessalHotkey.ahk. 'Exit them for me'")));
    running.clear();
    page.refresh();
    EXPECT_FALSE(page.banner_shown());
}

TEST_F(DashboardTest, TheComplianceCardFollowsTheCachedResult) {
    test::BoundEnvironment secure(u"hipaa");  // the card ships where compliance does
    test::UiRig rig;
    UiContext context = rig.context();
    std::optional<core::ChecksResult> result;
    context.compliance_checks = [&](bool) { return result; };
    DashboardPage page(context);
    EXPECT_EQ(page.compliance_line(), QStringLiteral("Not checked yet"));
    core::ChecksResult warn;
    warn.checks.push_back({QStringLiteral("a"), QStringLiteral("Screen lock"), QStringLiteral("warn"), {}, {}});
    warn.checks.push_back({QStringLiteral("b"), QStringLiteral("Updates"), QStringLiteral("warn"), {}, {}});
    result = warn;
    page.refresh();
    EXPECT_EQ(page.compliance_line(), QStringLiteral("2 warning(s): Screen lock; Updates"));
    result->checks.push_back({QStringLiteral("c"), QStringLiteral("Clipboard sync"), QStringLiteral("fail"), {}, {}});
    page.refresh();
    EXPECT_EQ(page.compliance_line(), QStringLiteral("Attention: Clipboard sync"));
}

TEST_F(DashboardTest, WithoutServicesItShowsNeutralValues) {
    test::UiRig rig;
    UiContext context;
    context.cfg = &rig.config;
    DashboardPage page(context);
    EXPECT_EQ(page.ps_line(), QStringLiteral("PowerScribe: unknown"));
    EXPECT_FALSE(page.banner_shown());
}

}  // namespace
}  // namespace tessal::ui
