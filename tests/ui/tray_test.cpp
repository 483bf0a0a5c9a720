/*
 * Drives Tray through a fake notification-area icon and checks what reaches that icon, the menu
 * and the log. Each test builds its own Rig, whose Tray owns the fake while the test keeps a raw
 * pointer to read counters and to play the shell's part. Calls go in through Tray's setters,
 * build_menu() and reshow_tick(); results are read back from the fake, from the QMenu's action
 * list or from captured log messages. Where a menu is popped up or rebuilt from its own row, the
 * events have to be drained before the result is read.
 */
#include "ui/tray.h"

#include "support/log_capture.h"
#include "support/ui_fit.h"
#include "support/ui_harness.h"
#include "ui/theme.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QWidgetAction>

#include <algorithm>

#include <stdexcept>

namespace tessal::ui {
namespace {

// Stands in for the shell's notification area.
class FakeTrayIcon final : public TrayIcon {
public:
    void set_icon(const QIcon& icon) override { icon_ = icon; ++icon_sets; }
    // Counts calls, not changes, so a test can tell whether Tray itself held back a repeated text.
    void set_tooltip(const QString& text) override {
        tooltip = text;
        ++tooltip_sets;
    }
    void set_menu(QMenu* menu) override { this->menu = menu; }
    // Without a notification area the icon stays hidden though show() was called; that is how a
    // test plays a desktop whose tray comes up late.
    void show() override { visible = available; ++shows; }
    void hide() override { visible = false; }
    bool is_visible() const override { return visible; }
    bool system_tray_available() const override { return available; }

    QIcon icon_;
    int icon_sets = 0;
    QString tooltip;
    int tooltip_sets = 0;
    QMenu* menu = nullptr;
    bool visible = false;
    bool available = true;
    int shows = 0;
};

// The member order matters: fake is initialised first because the Tray's initialiser wraps it in
// the unique_ptr. The Tray then owns the icon, so fake is only a view into it and must not be
// deleted here.
struct Rig {
    FakeTrayIcon* fake = new FakeTrayIcon;
    Tray tray{nullptr, QStringLiteral("Tessal Hub"), std::unique_ptr<TrayIcon>(fake)};
};

using TrayTest = test::UiTest;

// The two flags are kept apart, and the state is worked out from both: lifting the pause while
// busy is still set falls back to busy, not to idle.
TEST_F(TrayTest, PausedWinsOverBusy) {
    Rig r;
    EXPECT_EQ(r.tray.state(), QStringLiteral("idle"));
    // The count is taken after construction, so an icon set while the Tray was built does not
    // enter the sum: busy adds one, paused adds one, the second set_paused(true) adds none.
    const int sets = r.fake->icon_sets;
    r.tray.set_busy(true);
    EXPECT_EQ(r.tray.state(), QStringLiteral("busy"));
    r.tray.set_paused(true);
    EXPECT_EQ(r.tray.state(), QStringLiteral("paused"));
    r.tray.set_paused(true);
    EXPECT_EQ(r.fake->icon_sets, sets + 2);  // an unchanged state sets nothing
    r.tray.set_paused(false);
    EXPECT_EQ(r.tray.state(), QStringLiteral("busy"));
    r.tray.set_busy(false);
    EXPECT_EQ(r.tray.state(), QStringLiteral("idle"));
}

TEST_F(TrayTest, TooltipIsClampedForTheShell) {
    Rig r;
    EXPECT_EQ(r.fake->tooltip, QStringLiteral("Tessal Hub"));
    r.tray.set_tooltip(QString(200, QLatin1Char('a')));
    // 200 characters come out as 126 of the text plus one ellipsis (U+2026), 127 in all, so the
    // ellipsis counts towards the limit.
    ASSERT_EQ(r.tray.tooltip().size(), 127);
    EXPECT_EQ(r.tray.tooltip().back(), QChar(0x2026));
    EXPECT_EQ(r.tray.tooltip().left(126), QString(126, QLatin1Char('a')));
    // CR LF is folded to a single LF before the text reaches the shell.
    r.tray.set_tooltip(QStringLiteral("a\r\nb"));
    EXPECT_EQ(r.fake->tooltip, QStringLiteral("a\nb"));
    // The same text again (every second, as the application sets it) reaches
    // the shell once; it is the clamped text that counts.
    const int sets = r.fake->tooltip_sets;
    // The middle text differs as given but equals the others once its line break is folded, so
    // comparing raw texts would send it again.
    for (const QString& again : {QStringLiteral("a\nb"), QStringLiteral("a\r\nb"), QStringLiteral("a\nb")}) {
        r.tray.set_tooltip(again);
    }
    EXPECT_EQ(r.fake->tooltip_sets, sets);
    r.tray.set_tooltip(QStringLiteral("a\nb · hotkeys paused"));
    EXPECT_EQ(r.fake->tooltip_sets, sets + 1);
    EXPECT_EQ(r.fake->tooltip, QStringLiteral("a\nb · hotkeys paused"));
    // A text of exactly 127 characters sits on the limit and passes whole, with no ellipsis.
    EXPECT_EQ(Tray::clamp_tooltip(QString(127, QLatin1Char('x'))), QString(127, QLatin1Char('x')));
}

TEST_F(TrayTest, MenuRendersSectionsCaptionsAndSubmenus) {
    Rig r;
    int opened = 0;
    Menu menu;
    // Designated initialisers have to follow the order in which MenuItem declares its fields; a
    // new field goes in its declared place here too.
    menu.push_back({QString(), {MenuItem{.label = QStringLiteral("Open dashboard"), .callback = [&] { ++opened; }}}});
    menu.push_back({QStringLiteral("Tessal AI"),
                    {MenuItem{.label = QStringLiteral("Send report\tCtrl+Alt+S"), .callback = [] {}},
                     MenuItem{.label = QStringLiteral("-")},
                     MenuItem{.label = QStringLiteral("Disabled"), .enabled = false, .tooltip = QStringLiteral("why")},
                     MenuItem{.label = QStringLiteral("More"),
                              .children = {MenuItem{.label = QStringLiteral("Inner"), .callback = [] {}}}}}});
    r.tray.build_menu(std::move(menu));
    // The seven top-level actions are, by index: the first row, a separator before the captioned
    // section, the caption, the report row, the "-" row as a separator, the disabled row and the
    // submenu.
    const QList<QAction*> actions = r.tray.menu()->actions();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Open dashboard"));  // no caption, no separator first
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Tessal AI"));
    EXPECT_FALSE(actions[2]->isEnabled());
    EXPECT_EQ(actions[3]->text(), QStringLiteral("Send report\tCtrl+Alt+S"));
    EXPECT_TRUE(actions[4]->isSeparator());
    EXPECT_FALSE(actions[5]->isEnabled());
    EXPECT_EQ(actions[5]->toolTip(), QStringLiteral("why"));
    ASSERT_NE(actions[6]->menu(), nullptr);
    EXPECT_EQ(actions[6]->menu()->actions().at(0)->text(), QStringLiteral("Inner"));
    // Rows of a submenu count as well: four top-level rows, one caption and "Inner" make 6.
    EXPECT_EQ(r.tray.rendered_rows().size(), 6);  // rows and the caption, not separators
    actions[0]->trigger();
    EXPECT_EQ(opened, 1);
}

TEST_F(TrayTest, AThrowingCheckableRowIsContained) {
    // Declared before the Rig, so the capture is in place for the Tray's whole life.
    test::LogCapture log;
    Rig r;
    Menu menu;
    menu.push_back({QString(),
                    {MenuItem{.label = QStringLiteral("Pause all"),
                              .toggled = [](bool) { throw std::runtime_error("hotkeys gone"); },
                              .checkable = true},
                     MenuItem{.label = QStringLiteral("Next"), .callback = [] {}}}});
    r.tray.build_menu(std::move(menu));
    QAction* pause = r.tray.menu()->actions().at(0);
    // trigger() flips the tick of a checkable action before its handlers run, so the throw comes
    // after the change. The exception has to be caught on the way, or it would leave through Qt's
    // signal call.
    pause->trigger();
    EXPECT_TRUE(pause->isChecked());
    EXPECT_TRUE(log.messages(QStringLiteral("tray")).contains(QStringLiteral("menu 'Pause all' failed: hotkeys gone")));
    r.tray.rebuild_menu();
    // The action is fetched anew, since the rebuild may have replaced the one held in pause.
    EXPECT_TRUE(r.tray.menu()->actions().at(0)->isChecked());  // the tick kept its new state
}

TEST_F(TrayTest, ARowThatRebuildsTheMenuWhileFiring) {
    Rig r;
    int fired = 0;
    std::function<Menu()> make;
    // make refers to itself through its reference capture, so each menu's row can build the next.
    // The label takes the value of fired at build time: "Rebuild 0" first, then "Rebuild 1" after
    // one trigger.
    make = [&] {
        Menu menu;
        menu.push_back({QString(), {MenuItem{.label = QStringLiteral("Rebuild %1").arg(fired), .callback = [&] {
                                                 ++fired;
                                                 r.tray.build_menu(make());
                                             }}}});
        return menu;
    };
    r.tray.build_menu(make());
    r.tray.menu()->actions().at(0)->trigger();
    EXPECT_EQ(fired, 1);
    // The menu was replaced while its own row was still firing; whatever was put off until that
    // call returned gets done here, before the new actions are read.
    test::drain_events();
    EXPECT_EQ(r.tray.menu()->actions().at(0)->text(), QStringLiteral("Rebuild 1"));
    r.tray.menu()->actions().at(0)->trigger();
    test::drain_events();
    EXPECT_EQ(r.tray.menu()->actions().at(0)->text(), QStringLiteral("Rebuild 2"));
}

TEST_F(TrayTest, WithoutASystemTrayItRunsOnAndShowsTheIconLater) {
    test::LogCapture log;
    Rig r;
    r.fake->available = false;
    r.tray.show();
    // The second call finds the tray still absent and must not log again: the count below is 1 for
    // two calls.
    r.tray.show();
    EXPECT_FALSE(r.tray.is_visible());
    EXPECT_EQ(log.messages(QStringLiteral("tray")).count(QStringLiteral("no system tray; running without the tray icon")), 1);
    r.fake->available = true;
    // No second show() is needed: the earlier request stands, and the tick carries it out once a
    // tray exists.
    r.tray.reshow_tick();
    EXPECT_TRUE(r.tray.is_visible());
    // The shell restarted and dropped the icon: the check puts it back.
    r.fake->visible = false;
    r.tray.reshow_tick();
    EXPECT_TRUE(r.tray.is_visible());
    r.tray.hide();
    // hide() withdraws the request, so the tick leaves the icon hidden although the tray is
    // available.
    r.tray.reshow_tick();
    EXPECT_FALSE(r.tray.is_visible());
}

TEST_F(TrayTest, ClicksBecomeSignals) {
    Rig r;
    QSignalSpy left(&r.tray, &Tray::activated_left);
    QSignalSpy twice(&r.tray, &Tray::activated_double);
    // The signals are emitted on the fake directly, in place of the shell; each has to come out of
    // the Tray as its own signal exactly once.
    emit r.fake->clicked();
    emit r.fake->double_clicked();
    EXPECT_EQ(left.count(), 1);
    EXPECT_EQ(twice.count(), 1);
}

}  // namespace
}  // namespace tessal::ui

namespace tessal::ui {
namespace {

// A menu as the program builds it: the long status line first, then a
// section of rows with their keys. It is as wide as its rows and keys need
// (the status line wraps inside that), its captions read as headings rather
// than greyed rows, and the row the keyboard is on carries the accent.
TEST_F(TrayTest, TheMenuIsAsWideAsItsRowsWithHeadingsAndAnAccentOnTheActiveRow) {
    // The status line is longer than any of the rows, so a menu that sized itself by its widest
    // text would break the width limit below.
    Rig r;
    const QString status = QStringLiteral("Tessal Hub 1.3.27 · Secure (HIPAA) · PS360 · report open · PACS Sectra");
    const QStringList rows = {QStringLiteral("Send draft to Tessal AI\tBacktick"),
                              QStringLiteral("Paste polished report back\tCtrl+Backtick"),
                              QStringLiteral("Send signed report (training)\tCtrl+Shift+Backtick")};
    Menu menu;
    menu.push_back({QString(), {MenuItem{.label = status, .enabled = false}}});
    MenuSection tessal{QStringLiteral("Tessal AI"), {}};
    for (const QString& row : rows) {
        tessal.rows.push_back(MenuItem{.label = row, .callback = [] {}});
    }
    tessal.rows.push_back(MenuItem{.label = QStringLiteral("Disabled for now"), .callback = [] {}, .enabled = false});
    menu.push_back(std::move(tessal));
    r.tray.build_menu(std::move(menu));
    QMenu* shown = r.tray.menu();
    shown->popup(QPoint(100, 100));
    test::drain_events();

    int labels = 0;
    int keys = 0;
    for (const QString& row : rows) {
        // A row's text is "label, tab, keys". Labels and keys stand in two columns, so the widest
        // of each is taken apart, even when they come from different rows.
        labels = std::max(labels, shown->fontMetrics().horizontalAdvance(row.section(QLatin1Char('\t'), 0, 0)));
        keys = std::max(keys, shown->fontMetrics().horizontalAdvance(row.section(QLatin1Char('\t'), 1)));
    }
    // The 120 pixels are the allowance for all that is not text; a menu stretched to hold the
    // status line on one line would need more.
    EXPECT_LE(shown->width(), labels + keys + 120) << "labels " << labels << ", keys " << keys;

    const QList<QAction*> actions = shown->actions();
    ASSERT_GE(actions.size(), 4);
    auto* status_row = qobject_cast<QWidgetAction*>(actions[0]);
    ASSERT_NE(status_row, nullptr);
    auto* status_text = qobject_cast<QLabel*>(status_row->defaultWidget());
    ASSERT_NE(status_text, nullptr);
    EXPECT_EQ(status_text->text(), status);
    // The height the wrapped text needs at the label's real width must not exceed the height it
    // was given.
    EXPECT_LE(status_text->heightForWidth(status_text->width()), status_text->height()) << "the status line is cut";
    EXPECT_EQ(test::fit_problems(*shown), QStringList());

    auto* caption = qobject_cast<QWidgetAction*>(actions[2]);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), QStringLiteral("Tessal AI"));
    EXPECT_FALSE(caption->isEnabled());
    auto* heading = qobject_cast<QLabel*>(caption->defaultWidget());
    ASSERT_NE(heading, nullptr);
    EXPECT_GE(heading->font().weight(), QFont::DemiBold);
    EXPECT_NE(heading->palette().color(heading->foregroundRole()), qcolor(u"GREY")) << "a caption in the greyed rows' colour";

    // Index 3 is the section's first row, after the status line, the separator and the caption.
    QAction* active = actions[3];
    shown->setActiveAction(active);
    test::drain_events();
    const QImage row_image = shown->grab(shown->actionGeometry(active)).toImage();
    int accent = 0;
    for (int y = 0; y < row_image.height(); ++y) {
        for (int x = 0; x < row_image.width(); ++x) {
            // Alpha is forced to opaque because QColor::rgb() gives an opaque value; otherwise
            // equal colours could compare unequal.
            accent += (row_image.pixel(x, y) | 0xff000000) == qcolor(u"ACCENT_HOVER").rgb() ? 1 : 0;
        }
    }
    // The bar is one accent pixel per column on average: a row 300 pixels wide needs at least 300,
    // wherever they lie.
    EXPECT_GE(accent, row_image.width()) << "the active row shows no accent";
    shown->hide();
}

}  // namespace
}  // namespace tessal::ui
