/*
 * Tests OrbellPage against a real PaceTracker and OrbellWidget, with no mocks between them.
 * PagePace builds the tracker on a state file in a temporary rig, hands it to the widget, then
 * puts pointers to both into the context the page is built from. The tests drive the page through
 * its own controls and check the outcome in the tracker's state, in the widget, or in the state
 * file read back from disk. Where a display has to follow a change, the tests call refresh() or
 * tick() themselves.
 */
#include "ui/pages/orbell_page.h"

#include "features/orbell/pace_state.h"
#include "features/orbell/pace_tracker.h"
#include "support/ui_harness.h"
#include "support/ui_rig.h"
#include "ui/orbell_widget.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace tessal::ui {
namespace {

using OrbellPageTest = test::UiTest;

// Member order matters: the tracker needs the rig's desktop and directory, the widget needs the
// tracker, and the context stores the addresses of both. Each test declares its page after this
// struct, so the page is destroyed first.
struct PagePace {
    test::UiRig rig;
    features::PaceTracker tracker{rig.desk.os(), rig.dir.filePath(QStringLiteral("orbell/state.json"))};
    OrbellWidget widget{tracker};
    UiContext context = [this] {
        UiContext c = rig.context();
        c.tracker = &tracker;
        c.orbell_widget = &widget;
        return c;
    }();
};

TEST_F(OrbellPageTest, PopOutDockPopOutKeepsTheSavedPosition) {
    PagePace p;
    p.widget.show();
    p.widget.move(700, 400);
    OrbellPage page(p.context);
    EXPECT_FALSE(p.widget.isHidden());
    // isVisibleTo() asks whether the button would show if the page did, so this works although the
    // page itself is never shown.
    EXPECT_TRUE(page.dock_button()->isVisibleTo(&page));
    EXPECT_FALSE(page.pop_out_button()->isVisibleTo(&page));
    EXPECT_EQ(page.placeholder()->text(),
              QStringLiteral("The timer is popped out as a floating window. Use Dock to bring it back here."));
    page.dock();
    EXPECT_FALSE(p.widget.is_floating());
    EXPECT_TRUE(page.isAncestorOf(&p.widget));
    // The last floating position went to state.json before docking.
    const features::PaceStateRead stored = features::read_pace_state(p.tracker.path());
    EXPECT_EQ(stored.state.x, std::optional<std::int64_t>(700));
    EXPECT_EQ(stored.state.y, std::optional<std::int64_t>(400));
    page.pop_out();
    EXPECT_TRUE(p.widget.is_floating());
    EXPECT_EQ(p.widget.pos(), QPoint(700, 400));
    EXPECT_TRUE(page.dock_button()->isVisibleTo(&page));
}

TEST_F(OrbellPageTest, ATypedValueSurvivesRefreshesUntilApplyOrEscape) {
    PagePace p;
    OrbellPage page(p.context);
    test::GrabOnFailure grab(&page);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    const int target = p.tracker.state().target;
    // If the stored target were already 12, the checks below could not tell typed text from a
    // restored value.
    ASSERT_NE(target, 12);
    page.cases_field()->setFocus();
    page.cases_field()->selectAll();
    // keyClicks() types as a user would; setText() would not emit textEdited.
    QTest::keyClicks(page.cases_field(), QStringLiteral("12"));
    page.refresh();
    EXPECT_EQ(page.cases_field()->text(), QStringLiteral("12"));
    // Focus leaving the field is no reason to put the old value back.
    page.minutes_field()->setFocus();
    page.refresh();
    page.setFocus();
    page.refresh();
    EXPECT_EQ(page.cases_field()->text(), QStringLiteral("12"));
    // A 1 s refresh between the press and the release on Apply.
    QTest::mousePress(page.apply_button(), Qt::LeftButton);
    page.refresh();
    QTest::mouseRelease(page.apply_button(), Qt::LeftButton);
    EXPECT_EQ(p.tracker.state().target, 12);
    EXPECT_EQ(page.cases_field()->text(), QStringLiteral("12"));

    // Esc in an edited field puts the stored value back; an untouched field
    // follows changes made elsewhere (the floating widget) again.
    page.minutes_field()->setFocus();
    page.minutes_field()->selectAll();
    QTest::keyClicks(page.minutes_field(), QStringLiteral("7"));
    page.refresh();
    EXPECT_EQ(page.minutes_field()->text(), QStringLiteral("7"));
    QTest::keyClick(page.minutes_field(), Qt::Key_Escape);
    EXPECT_EQ(page.minutes_field()->text(), QString::number(p.tracker.state().minutes));
    // apply_settings() returns something truthy on failure, so false means 9 was accepted. The
    // minutes are passed back unchanged.
    ASSERT_FALSE(p.tracker.apply_settings(QStringLiteral("9"), QString::number(p.tracker.state().minutes)));
    page.refresh();
    EXPECT_EQ(page.cases_field()->text(), QStringLiteral("9"));
}

// Zero is just below the allowed 1–999. The target is read beforehand, so the check holds whatever
// the default is.
TEST_F(OrbellPageTest, ApplyingZeroCasesShowsTheErrorOnly) {
    PagePace p;
    OrbellPage page(p.context);
    const int target = p.tracker.state().target;
    page.cases_field()->setText(QStringLiteral("0"));
    page.apply();
    EXPECT_EQ(page.shown_error(), QStringLiteral("Cases must be 1–999 and minutes must be 1–240."));
    EXPECT_EQ(p.tracker.state().target, target);
}

TEST_F(OrbellPageTest, UntickingSoundReachesTheTrackerAndTheWidget) {
    PagePace p;
    OrbellPage page(p.context);
    QSignalSpy rebuilt(&p.widget, &OrbellWidget::optionsChanged);
    // Unticking a box that is already clear emits no signal, so the test needs it ticked first.
    ASSERT_TRUE(page.sound_box()->isChecked());
    page.sound_box()->setChecked(false);
    EXPECT_FALSE(p.tracker.state().sound);
    // Exactly one signal: the change must not echo back and announce itself twice.
    EXPECT_EQ(rebuilt.count(), 1);
    p.widget.tick();
    EXPECT_FALSE(p.widget.sound_box()->isChecked());
}

TEST_F(OrbellPageTest, WithoutATrackerEverythingIsOff) {
    // Uses the rig's context as it comes, without the tracker and widget pointers that PagePace
    // fills in.
    test::UiRig rig;
    UiContext context = rig.context();
    OrbellPage page(context);
    EXPECT_EQ(page.placeholder()->text(), QStringLiteral("Timer not running."));
    EXPECT_FALSE(page.pop_out_button()->isEnabled());
    EXPECT_FALSE(page.cases_field()->isEnabled());
    EXPECT_FALSE(page.sound_box()->isEnabled());
}

}  // namespace
}  // namespace tessal::ui
