/*
 * Drives DashboardPage against a simulated desktop and checks what its activity feed, hotkey
 * sheet, compliance card and legacy banner show. A typical test binds an edition if it needs one,
 * builds a UiRig, takes a UiContext from it, fills in callbacks and only then builds the page,
 * which reads the context during construction. Later changes reach the page through
 * append_log_line, take_log_lines or refresh(), and the test then reads the page's accessors or
 * its Qt child widgets. Tests that measure positions or pixels also show the page and drain the
 * event queue first. The core log is shared by the whole process, so tests that depend on its
 * content reset it.
 */
#include "ui/pages/dashboard_page.h"

#include "core/log.h"
#include "features/tessal/setup_check.h"
#include "platform/sim/message_loop.h"
#include "support/bound_environment.h"
#include "support/log_capture.h"
#include "support/ui_harness.h"
#include "support/ui_rig.h"
#include "ui/scroll_fade.h"
#include "ui/theme.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cstdlib>

namespace tessal::ui {
namespace {

using DashboardTest = test::UiTest;

// Puts a test hotkey in the dictation group and leaves the other options at their defaults.
core::HotkeyOptions dictation() {
    core::HotkeyOptions options;
    options.group = QStringLiteral("dictation");
    return options;
}

// The component is the lower-cased text between the timestamp and the next colon. "tessal:
// forward: sent" gives tessal and not forward, a name may hold a space, and a bare timestamp gives
// an empty string although it has colons of its own.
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
    // Lets the queued show and layout events run, so the feed has its real height before the
    // scroll range is measured.
    test::drain_events();
    QStringList first;
    // Thirty lines fill the feed to its limit without dropping one, and are enough to overflow the
    // view.
    for (int i = 0; i < 30; ++i) {
        first << QStringLiteral("2026-01-01 10:00:00 app: line %1").arg(i);
    }
    page.append_log_lines(first);
    QListWidget* feed = page.findChild<QListWidget*>();
    ASSERT_NE(feed, nullptr);
    QScrollBar* bar = feed->verticalScrollBar();
    // Without overflow the bar's minimum and maximum are both 0, and the top could not be told
    // from the bottom.
    ASSERT_GT(bar->maximum(), 0) << "the feed must overflow for this test";
    EXPECT_EQ(bar->value(), bar->maximum());
    // triggerAction emits actionTriggered as a user's scroll does; setValue would move the bar
    // without that signal.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    page.append_log_line(QStringLiteral("2026-01-01 10:00:01 app: newer"));
    EXPECT_EQ(bar->value(), 0) << "reading older lines";
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    page.append_log_line(QStringLiteral("2026-01-01 10:00:02 app: newest"));
    EXPECT_EQ(bar->value(), bar->maximum());
}

namespace {

// True only for a feed that overflows and stands at its lower end. The first condition matters
// because a feed that fits has value 0 and maximum 0, which would otherwise count as being at the
// bottom.
bool shows_newest(const QListWidget* feed) {
    const QScrollBar* bar = feed->verticalScrollBar();
    return bar->maximum() > 0 && bar->value() == bar->maximum();
}

}  // namespace

// Built over a full log, the feed opens on its newest line; out of sight it
// does no work for new lines and, shown again, opens on the newest of them.
// Scrolled up by the user, it stays where the user left it.
TEST_F(DashboardTest, TheFeedOpensOnItsNewestLineWhenBuiltAndWhenShownAgain) {
    // Lines left in the shared log by an earlier test would otherwise enter this page's feed when
    // it is built.
    core::reset_log();
    // With "started" this makes 41 lines, more than the thirty the feed keeps, so the page has to
    // take the newest end of the log.
    for (int i = 0; i < 40; ++i) {
        core::log(QStringLiteral("app"), QStringLiteral("line %1").arg(i));
    }
    core::log(QStringLiteral("app"), QStringLiteral("started"));
    test::UiRig rig;
    UiContext context = rig.context();
    DashboardPage page(context);
    page.resize(1000, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    test::drain_events();
    QListWidget* feed = page.findChild<QListWidget*>();
    ASSERT_NE(feed, nullptr);
    EXPECT_TRUE(page.feed().back().endsWith(QStringLiteral("app: started")));
    EXPECT_TRUE(shows_newest(feed)) << "built";

    page.hide();
    // Each line travels with its sequence number. The batch further down continues with 1001, so
    // the numbers keep rising.
    page.take_log_lines({{1000, QStringLiteral("2026-01-01 10:00:01 app: while hidden")}});
    EXPECT_FALSE(page.feed().contains(QStringLiteral("2026-01-01 10:00:01 app: while hidden"))) << "no work while hidden";
    page.show();
    test::drain_events();
    // The line taken while hidden was held back and not lost: showing the page brings it into the
    // feed.
    EXPECT_EQ(page.feed().back(), QStringLiteral("2026-01-01 10:00:01 app: while hidden"));
    EXPECT_TRUE(shows_newest(feed)) << "shown again";

    // The position at the moment of hiding decides where the feed reopens. Left at the bottom
    // above, it moved on to the newest line; left at the top here, it stays at 0 although a newer
    // line has arrived.
    feed->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    page.hide();
    page.take_log_lines({{1001, QStringLiteral("2026-01-01 10:00:02 app: later")}});
    page.show();
    test::drain_events();
    EXPECT_EQ(feed->verticalScrollBar()->value(), 0) << "the user's place is kept";
    core::reset_log();
}

// Check my setup logs its summary and then each of its ten or so findings:
// Recent activity shows one line per run, the summary, whether the run was
// logged before the page was built or arrives while it is shown; every other
// line stays, and the findings stay in the log.
TEST_F(DashboardTest, CheckMySetupTakesOneLineOfRecentActivityPerRun) {
    namespace check = features::setup_check;
    // Four findings carry named levels and the fifth a level that is none of them, so keeping
    // findings out of the feed must not depend on recognising the level.
    const std::vector<check::Item> items = {
        {check::OK, QStringLiteral("Send key"), QStringLiteral("Ctrl+Alt+S is registered")},
        {check::WARN, QStringLiteral("Clipboard history"), QStringLiteral("on"), QStringLiteral("turn it off")},
        {check::FAIL, QStringLiteral("PowerScribe"), QStringLiteral("not running")},
        {check::INFO, QStringLiteral("Read mode"), QStringLiteral("uia")},
        {QStringLiteral("odd"), QStringLiteral("Unknown level")},
    };
    // Writes one run as the log sees it: the summary, then the five findings, six lines in all.
    // They share one prefix, so the prefix alone does not tell the summary from a finding.
    const auto log_run = [&items] {
        core::log(QStringLiteral("app"), check::LOG_PREFIX + check::summary(items));
        for (const check::Item& item : items) {
            core::log(QStringLiteral("app"), check::LOG_PREFIX + item.line());
        }
    };
    core::reset_log();
    core::log(QStringLiteral("app"), QStringLiteral("started"));
    log_run();
    test::UiRig rig;
    UiContext context = rig.context();
    DashboardPage page(context);
    page.resize(1000, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    test::drain_events();
    // The prefix is spelled out here instead of taken from LOG_PREFIX, so a change to the logged
    // wording fails the test.
    const QString summary = QStringLiteral("app: setup check: ") + check::summary(items);
    EXPECT_EQ(page.feed().filter(QStringLiteral("setup check")).size(), 1) << page.feed().join(u'\n').toStdString();
    EXPECT_TRUE(page.feed().back().endsWith(summary));
    EXPECT_TRUE(page.feed().front().endsWith(QStringLiteral("app: started")));

    // The sequence number of the newest logged line, read before the second run so that the lines
    // of that run can be numbered onward from it.
    const std::uint64_t through = core::recent_lines_through(1).through;
    log_run();
    core::log(QStringLiteral("tessal"), QStringLiteral("forward: sent"));
    std::vector<core::LogLine> arrived;
    std::uint64_t seq = through;
    // Fetches exactly what was logged since: one summary, five findings and the tessal line are 7,
    // which is items.size() + 2. The increment comes before the use, so the first of them gets
    // through + 1, the number after the last line the page was built over.
    for (const QString& line : core::recent_lines(static_cast<int>(items.size()) + 2)) {
        arrived.push_back({++seq, line});
    }
    page.take_log_lines(arrived);
    test::drain_events();
    const QStringList shown = page.feed();
    EXPECT_EQ(shown.filter(QStringLiteral("setup check")).size(), 2) << shown.join(u'\n').toStdString();
    // Guards the size() - 2 index on the next line, which would be out of range with fewer than
    // two lines.
    ASSERT_GE(shown.size(), 2);
    EXPECT_TRUE(shown[shown.size() - 2].endsWith(summary));
    EXPECT_TRUE(shown.back().endsWith(QStringLiteral("tessal: forward: sent")));
    // Two runs of 1 + 5 lines make 12, well inside the 50 asked for.
    EXPECT_EQ(core::recent_lines(50).filter(QStringLiteral("setup check")).size(), 2 * (1 + static_cast<int>(items.size())))
        << "the log keeps every finding";
    core::reset_log();
}

// Re-check has one road: the application's action, which runs the checks off
// the GUI thread. Without it the button does nothing and says so by being off.
TEST_F(DashboardTest, ReCheckRunsOnlyThroughTheApplicationsAction) {
    // Bound before the page is built, because the compliance controls are there only in an edition
    // that ships compliance.
    test::BoundEnvironment secure(u"hipaa");
    test::UiRig rig;
    for (const bool wired : {false, true}) {
        SCOPED_TRACE(wired ? "action wired" : "no action");
        // Taken anew on each pass, so the two passes do not share an action map or the counters.
        UiContext context = rig.context();
        int fresh_runs = 0;
        int actions = 0;
        // A true argument asks for a fresh run and is counted; false asks for the cached result.
        // The empty optional stands for no result yet.
        context.compliance_checks = [&](bool refresh) -> std::optional<core::ChecksResult> {
            fresh_runs += refresh ? 1 : 0;
            return std::nullopt;
        };
        if (wired) {
            // Has to be in the context before the page is built, since the button's enabled state
            // is checked straight after construction.
            context.actions[QStringLiteral("app.compliance")] = [&](const ActionArgs&) -> ActionResult {
                ++actions;
                return std::nullopt;
            };
        }
        DashboardPage page(context);
        QPushButton* recheck = nullptr;
        // The button is found by its caption, so renaming it trips the null check below.
        for (QPushButton* b : page.findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("Re-check")) {
                recheck = b;
            }
        }
        ASSERT_NE(recheck, nullptr);
        EXPECT_EQ(recheck->isEnabled(), wired);
        // click() does nothing on a disabled button. Emitting the signal reaches the handler in
        // both passes, which shows that the handler itself starts no check when the action is
        // missing.
        emit recheck->clicked();
        EXPECT_EQ(fresh_runs, 0) << "never a run of the checks on the GUI thread";
        EXPECT_EQ(actions, wired ? 1 : 0);
    }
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
    // The component here is ui.tessal. Only an exact match on tessal counts, so neither this line
    // nor the jobs lines above replace the dash.
    page.append_log_line(QStringLiteral("2026-12-15 08:00:01 ui.tessal: page opened"));
    EXPECT_EQ(page.last_action(), QStringLiteral("Last action: —"));
    // Everything after the component's colon becomes the action text, and the second colon stays
    // in it.
    page.append_log_line(QStringLiteral("2026-12-15 08:00:02 tessal: forward: sent to Tessal AI"));
    EXPECT_EQ(page.last_action(), QStringLiteral("Last action: forward: sent to Tessal AI"));
}

TEST_F(DashboardTest, ARefusedHotkeyShowsARedDotAndPausingGreysEveryRow) {
    test::UiRig rig;
    // Both refusals are in place before the keys are registered: the combination claimed elsewhere
    // is the Ctrl+Alt+K asked for below. F13 is not claimed and still registers, which gives one
    // red and one green row.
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
    // Later counts are compared with this one, so the test does not depend on how many builds
    // construction took.
    const int builds = page.sheet_builds();
    page.refresh();
    EXPECT_EQ(page.sheet_builds(), builds);

    // Pausing outranks the state of the single key: the refused row loses its red and turns grey
    // like the registered one.
    rig.hotkeys.set_all_enabled(false);
    page.refresh();
    for (const QString& id : {QStringLiteral("dict.ctrlaltk"), QStringLiteral("dict.f13")}) {
        EXPECT_TRUE(page.dot(id)->styleSheet().contains(token(u"GREY"))) << id.toStdString();
        EXPECT_FALSE(page.key_label(id)->isEnabled()) << id.toStdString();
    }
    // Colours and the enabled state changed in place, without building the sheet again.
    EXPECT_EQ(page.sheet_builds(), builds);

    // A new binding changes the sheet's shape: rebuilt once.
    rig.hotkeys.register_hotkey(QStringLiteral("dict.f14"), QStringLiteral("F14"), [] {},
                                dictation());
    // The refused and fine pointers are not used past this refresh, because a rebuild may replace
    // the row widgets; the new dot is looked up by its id.
    page.refresh();
    EXPECT_EQ(page.sheet_builds(), builds + 1);
    EXPECT_NE(page.dot(QStringLiteral("dict.f14")), nullptr);
}

// The Secure edition's dashboard with the legacy banner is taller than its
// share of the default 1180 x 760 window: at the window's lower edge the cut
// Hotkeys card fades into the page, so it reads as going on below. Scrolled
// to the end, the card ends in view and nothing fades.
TEST_F(DashboardTest, APageTallerThanItsWindowFadesAtTheLowerEdge) {
    test::BoundEnvironment secure(u"hipaa");
    test::UiRig rig;
    rig.hotkeys.register_hotkey(QStringLiteral("dict.f13"), QStringLiteral("F13"), [] {}, dictation());
    UiContext context = rig.context();
    // Reporting one running tool makes the page show its banner, which adds to the height above
    // the Hotkeys card.
    context.legacy_running = [] { return QStringList{QStringLiteral("TessalHotkey.ahk")}; };
    DashboardPage page(context);
    // Gives the page 1012 x 708, the space it has inside the default window.
    page.resize(1180 - 168, 760 - 52);  // less the rail and the top bar
    page.show();
    page.refresh();
    test::drain_events();
    auto* scroll = page.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QWidget* view = scroll->viewport();
    QWidget* card = nullptr;
    for (QLabel* label : page.findChildren<QLabel*>()) {
        // The text alone could match another label, so the parent must also be a widget named
        // card.
        if (label->text() == u"Hotkeys" && label->parentWidget()->objectName() == u"card") {
            card = label->parentWidget();
        }
    }
    ASSERT_NE(card, nullptr);
    // The card's rectangle in viewport coordinates. It is computed on each call because scrolling
    // moves the card under the viewport.
    const auto shown = [&] { return QRect(card->mapTo(view, QPoint(0, 0)), card->size()); };
    ASSERT_GT(shown().bottom(), view->height()) << "the card runs past the window's edge";
    // Adds up the differences of the three channels and accepts up to 3, for example one step in
    // each, so the last row of the fade need not match the page colour exactly.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 3;
    };
    // Just inside the card's right edge, where it holds no text.
    const int x = shown().right() - 4;
    QImage image = view->grab().toImage();
    // Four pixels above the fade the card must still have its plain colour, which shows that the
    // fade keeps to its own height.
    EXPECT_EQ(image.pixelColor(x, view->height() - ScrollFade::HEIGHT - 4).rgb(), qcolor(u"PANEL").rgb());
    const QColor edge = image.pixelColor(x, view->height() - 1);
    EXPECT_TRUE(near(edge, qcolor(u"BG"))) << edge.name().toStdString() << ": the card at the edge fades into the page";

    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    test::drain_events();
    // QRect::bottom() is the last row inside the rectangle, so height() - 1 is the lowest value at
    // which the whole card is in view.
    ASSERT_LE(shown().bottom(), view->height() - 1);
    image = view->grab().toImage();
    EXPECT_EQ(image.pixelColor(x, shown().bottom() - 3).rgb(), qcolor(u"PANEL").rgb()) << "the card's end, unfaded";
}

TEST_F(DashboardTest, TheBannerNamesLegacyToolsAndHidesWithoutThem) {
    test::UiRig rig;
    UiContext context = rig.context();
    QStringList running{QStringLiteral("TessalHotkey.ahk")};
    // Captures the list by reference, so clearing it below changes the answer the page gets at its
    // next refresh.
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
    // Hands out whatever result holds at the time of the call. The page sees a change only once
    // refresh() asks again.
    context.compliance_checks = [&](bool) { return result; };
    DashboardPage page(context);
    EXPECT_EQ(page.compliance_line(), QStringLiteral("Not checked yet"));
    core::ChecksResult warn;
    warn.checks.push_back({QStringLiteral("a"), QStringLiteral("Screen lock"), QStringLiteral("warn"), {}, {}});
    warn.checks.push_back({QStringLiteral("b"), QStringLiteral("Updates"), QStringLiteral("warn"), {}, {}});
    result = warn;
    page.refresh();
    EXPECT_EQ(page.compliance_line(), QStringLiteral("2 warning(s): Screen lock; Updates"));
    // One failure outranks the two warnings still in the list: the line switches to "Attention"
    // and names only the failed check. The check is added to result, the copy the callback
    // returns, and not to warn.
    result->checks.push_back({QStringLiteral("c"), QStringLiteral("Clipboard sync"), QStringLiteral("fail"), {}, {}});
    page.refresh();
    EXPECT_EQ(page.compliance_line(), QStringLiteral("Attention: Clipboard sync"));
}

TEST_F(DashboardTest, WithoutServicesItShowsNeutralValues) {
    test::UiRig rig;
    // Apart from the configuration, the context keeps its defaults. The page must build without
    // the other services and show an unknown state instead of a guess.
    UiContext context;
    context.cfg = &rig.config;
    DashboardPage page(context);
    EXPECT_EQ(page.ps_line(), QStringLiteral("PowerScribe: unknown"));
    EXPECT_FALSE(page.banner_shown());
}

}  // namespace
}  // namespace tessal::ui
