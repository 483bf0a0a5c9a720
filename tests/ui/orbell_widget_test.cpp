/*
 * Tests the pace widget from its pure helpers up to its drawn pixels. The first tests call the
 * pace:: functions for placement, bar segments, frame timing and colours with fixed numbers. The
 * next ones drive an OrbellWidget over a real PaceTracker: actions go in through widget methods or
 * simulated input, and results are read from the tracker's state, the widget or a grabbed image.
 * The last two sweep a table of extreme states over screens and views to prove that every text
 * fits. There FrameRig replays each state on a simulated desktop, so elapsed time comes from
 * advance() and not from waiting.
 */
#include "ui/orbell_widget.h"

#include "features/orbell/pace_state.h"
#include "features/orbell/pace_tracker.h"
#include "support/colour_contrast.h"
#include "support/ui_fit.h"
#include "support/ui_harness.h"
#include "support/ui_rig.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <string_view>

namespace tessal::ui {
namespace {

using OrbellTest = test::UiTest;

// The tracker is declared after the rig because it is built from the rig's desktop and directory,
// and it is destroyed before them.
struct Pace {
    test::UiRig rig;
    features::PaceTracker tracker{rig.desk.os(), rig.dir.filePath(QStringLiteral("orbell/state.json"))};
};

TEST(PacePlace, TheHarnessScreens) {
    const QList<QRect> screens = {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
    // With no saved position the widget goes to the primary screen: 1572 + 320 leaves 28 pixels to
    // the right edge at 1920.
    EXPECT_EQ(pace::place(std::nullopt, std::nullopt, screens, 0), QPoint(1572, 303));
    EXPECT_EQ(pace::place(3000, 600, screens, 0), QPoint(3000, 600));
    // The point (4470, 1400) lies on the second screen, but a 320 by 209 widget there would stick
    // out, so it is pulled back to (4160, 1231).
    EXPECT_EQ(pace::place(4470, 1400, screens, 0), QPoint(1920 + 2560 - 320, 1440 - 209));  // clamped to its screen
    // A point on no screen falls back to the primary one and is clamped there, giving (1600, 871).
    EXPECT_EQ(pace::place(5000, 5000, screens, 0), QPoint(1920 - 320, 1080 - 209));
    EXPECT_EQ(pace::place(std::nullopt, 10, screens, 0), QPoint(1572, 10));  // one coordinate: the primary screen
    // With an empty screen list and no primary index, the same default position comes back.
    EXPECT_EQ(pace::place(std::nullopt, std::nullopt, {}, -1), QPoint(1572, 303));
}

TEST(PaceBar, TwelveAgainstTenFillsTheBarExactly) {
    const std::vector<features::ProgressSegment> segments = {{4, QStringLiteral("amber")},
                                                             {6, QStringLiteral("green")},
                                                             {2, QStringLiteral("cyan")}};
    // Twelve done against a target of 10 scales the bar to the 12, so the segments end at 296 and
    // do not run past it. The 0.5 is the time marker's share of the width.
    const std::vector<pace::BarFill> fills = pace::bar_fills(296, 10, 12, segments, 0.5);
    ASSERT_EQ(fills.size(), 4u);
    EXPECT_EQ(fills[0].left, 0);
    EXPECT_EQ(fills[2].right, 296);
    // Neighbours share an edge, so rounding leaves neither a gap nor an overlap between segments.
    EXPECT_EQ(fills[0].right, fills[1].left);
    EXPECT_EQ(fills[1].right, fills[2].left);
    EXPECT_EQ(fills[0].colour, pace::AMBER);
    // The marker comes last, two pixels wide around the middle: 296 * 0.5 = 148 gives 147 to 149.
    EXPECT_EQ(fills[3], (pace::BarFill{147, 149, pace::TEXT}));
    // Against a target of 10 with 5 done, half the bar; a negative count draws nothing.
    const auto half = pace::bar_fills(300, 10, 5, {{5, QStringLiteral("cyan")}, {-3, QStringLiteral("amber")}}, 7.0);
    ASSERT_EQ(half.size(), 2u);
    EXPECT_EQ(half[0].right, 150);
    // A time share of 7.0 is limited to the full width, so the marker still lies inside the bar,
    // at 298 to 300.
    EXPECT_EQ(half[1], (pace::BarFill{298, 300, pace::TEXT}));
}

// One frame a second, just after the block's clock turns: the texts change
// once a second, so the frames between would paint nothing.
TEST(PaceFrames, TheNextFrameLandsJustAfterTheClockTurns) {
    features::PaceState running;
    running.block_started_at = 1'000'000.25;
    running.total_paused_seconds = 10.0;
    struct Row {
        double now;
        int ms;
    };
    // The block clock is now minus start minus paused time, and each wait ends 15 ms after the
    // turn. For the first row 15.75 - 0.25 - 10 = 5.5 s, so 500 ms remain and the result is 515.
    // Exactly on a turn, a whole second is waited: 1000 + 15.
    for (const Row& row : {Row{1'000'015.75, 515}, Row{1'000'015.25, 1015} /* on the turn */, Row{1'000'016.125, 140},
                           Row{1'000'000.0, 1000} /* before the block started */}) {
        EXPECT_EQ(pace::ms_to_next_second(running, row.now), row.ms) << row.now;
    }
    features::PaceState paused = running;
    paused.paused = true;
    EXPECT_EQ(pace::ms_to_next_second(paused, 1'000'015.55), 1000) << "nothing turns while paused";
    EXPECT_EQ(pace::ms_to_next_second(features::PaceState{}, 1'000'015.55), 1000) << "no block yet";
}

TEST(PacePalette, HoverAndKeys) {
    EXPECT_EQ(pace::hover(pace::PANEL_2), QColor(0x38, 0x3F, 0x4B));
    EXPECT_EQ(pace::hover(pace::CYAN), QColor(0x69, 0xDD, 0xFF));
    // An unknown key still gives a colour, but a different one for each function: green for the
    // pace, the text colour for the bar.
    EXPECT_EQ(pace::pace_colour(QStringLiteral("whatever")), pace::GREEN);
    EXPECT_EQ(pace::bar_colour(QStringLiteral("whatever")), pace::TEXT);
}

TEST_F(OrbellTest, FirstFloatAndTheThreeViews) {
    Pace p;
    OrbellWidget widget(p.tracker);
    EXPECT_TRUE(widget.is_floating());
    EXPECT_EQ(widget.pos(), QPoint(1572, 303));
    // The full and settings heights are lower bounds; only the width and the mini height are
    // fixed.
    EXPECT_GE(widget.height(), 169);
    EXPECT_EQ(widget.width(), 320);
    widget.toggle_settings();
    EXPECT_GE(widget.height(), 367);
    widget.toggle_mini();
    EXPECT_EQ(widget.height(), 64);
    EXPECT_FALSE(widget.settings_open());
    EXPECT_TRUE(p.tracker.state().mini_mode);
    // Settings from the mini view bring the full view back first, saved.
    widget.toggle_settings();
    EXPECT_FALSE(widget.mini());
    EXPECT_FALSE(p.tracker.state().mini_mode);
    EXPECT_TRUE(widget.settings_open());
}

// An unticked option box of the settings panel is found by its outline,
// which stands out from the box's fill and from the panel around it.
TEST_F(OrbellTest, AnUntickedOptionShowsItsOutlineOnThePanel) {
    Pace p;
    OrbellWidget widget(p.tracker);
    widget.show();
    widget.toggle_settings();
    test::drain_events();
    QCheckBox* sound = nullptr;
    for (QCheckBox* box : widget.findChildren<QCheckBox*>()) {
        sound = box->text() == u"Sound cues" ? box : sound;
    }
    ASSERT_NE(sound, nullptr);
    // Cleared explicitly, so the test does not depend on the default of the option.
    sound->setChecked(false);
    test::drain_events();
    QStyleOptionButton option;
    // The style needs the box's current state and size to work out the indicator. Its rectangle is
    // in the box's own coordinates, so it is moved into those of the widget, which is what gets
    // grabbed.
    option.initFrom(sound);
    const QRect indicator = sound->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, sound)
                                .translated(sound->mapTo(&widget, QPoint(0, 0)));
    const QImage image = widget.grab().toImage();
    // Three samples at mid-height: the left edge is the outline, the centre is the fill, and three
    // pixels further left is the panel. Logical coordinates match image pixels only at a device
    // pixel ratio of 1.
    const QColor outline = image.pixelColor(indicator.left(), indicator.center().y());
    const QColor fill = image.pixelColor(indicator.center());
    const QColor around = image.pixelColor(indicator.left() - 3, indicator.center().y());
    EXPECT_EQ(around, pace::PANEL);
    EXPECT_GE(test::contrast(outline, fill), 3.0) << outline.name().toStdString() << " on " << fill.name().toStdString();
    EXPECT_GE(test::contrast(outline, around), 3.0) << outline.name().toStdString() << " on " << around.name().toStdString();
}

TEST_F(OrbellTest, ApplyingZeroCasesShowsTheMessageAndStartsNoBlock) {
    Pace p;
    OrbellWidget widget(p.tracker);
    QStringList boxes;
    // Replaces the message box with a recorder, so the test can compare the title and text the
    // widget hands over.
    widget.error_box = [&](const QString& title, const QString& text) { boxes << title + QStringLiteral(": ") + text; };
    // Gives the block one counted case. Applying valid settings starts a new block and drops the
    // counts, so a count still at 1 afterwards shows that none was started.
    widget.add_case();
    widget.toggle_settings();
    widget.cases_field()->setText(QStringLiteral("0"));
    widget.apply_settings();
    EXPECT_EQ(widget.error_text(), QStringLiteral("Cases must be 1–999 and minutes must be 1–240."));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Tessal Productivity Timer: Cases must be 1–999 and minutes must be 1–240.")});
    EXPECT_EQ(p.tracker.state().manual_count, 1);
    EXPECT_TRUE(widget.settings_open());
}

// Counts the paint events of a widget and all its children.
class Paints : public QObject {
public:
    // Watches the children that exist now; a child created later would not be counted.
    explicit Paints(QWidget* root) {
        root->installEventFilter(this);
        for (QWidget* child : root->findChildren<QWidget*>()) {
            child->installEventFilter(this);
        }
    }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Paint ? 1 : 0;
        // Returning false lets the event go on to its widget, so counting does not alter the
        // painting.
        return false;
    }
};

TEST_F(OrbellTest, AFrameThatMovesNoPixelPaintsNothing) {
    platform::sim::Desktop desk;  // virtual time
    QTemporaryDir dir;
    features::PaceTracker tracker{desk.os(), dir.filePath(QStringLiteral("orbell/state.json"))};
    OrbellWidget widget(tracker);
    widget.add_case();
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // The first paints after showing must be over before the counter is attached, or they would be
    // counted as well.
    test::drain_events();
    Paints paints(&widget);
    // Four frames a second: within one second neither a text nor the time
    // marker (a pixel per several seconds) moves.
    for (int frame = 0; frame < 3; ++frame) {
        // Three steps of 100 ms come to 300 ms of virtual time, less than one second. Real time
        // spent in the event loop does not move this clock.
        desk.advance(std::chrono::milliseconds(100));
        widget.tick();
        test::drain_events();
    }
    EXPECT_EQ(paints.count, 0);
    // Ninety seconds change the texts, which proves that the counter does see paints. The count
    // was 0 until here, so whatever it holds now comes from this step.
    desk.advance(std::chrono::seconds(90));
    widget.tick();
    test::drain_events();
    EXPECT_GT(paints.count, 0);
}

TEST_F(OrbellTest, UntickingAlwaysOnTopDropsTheFlagWithinOneTick) {
    Pace p;
    OrbellWidget widget(p.tracker);
    widget.show();
    EXPECT_TRUE(widget.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    features::PaceTracker::Options options;
    options.always_on_top = false;
    // Set on the tracker and not through the widget, so the widget can learn of it only by its own
    // tick().
    p.tracker.set_options(options);  // as the pace page would
    widget.tick();
    EXPECT_FALSE(widget.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(widget.on_top_box()->isChecked());
    // Qt hides a window whose flags change, so the widget has to show itself again after dropping
    // the flag.
    EXPECT_TRUE(widget.isVisible());
}

TEST_F(OrbellTest, ClosingHidesSavesAndSaysSo) {
    Pace p;
    OrbellWidget widget(p.tracker);
    QSignalSpy closed(&widget, &OrbellWidget::closed);
    widget.show();
    widget.move(400, 300);
    widget.close();
    EXPECT_FALSE(widget.isVisible());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(p.tracker.state().x, std::optional<std::int64_t>(400));
    EXPECT_EQ(p.tracker.state().y, std::optional<std::int64_t>(300));
    EXPECT_TRUE(QFile::exists(p.tracker.path()));
}

TEST_F(OrbellTest, AHeaderDragStoresThePositionAButtonPressDoesNot) {
    Pace p;
    OrbellWidget widget(p.tracker);
    widget.show();
    QWidget* header = widget.findChild<QWidget*>();  // the full shell
    ASSERT_NE(header, nullptr);
    auto* add = [&] {
        for (QPushButton* b : widget.findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("+  CASE")) return b;
        }
        // The cast is needed because both returns of the lambda must have the same type, and a
        // bare nullptr has its own.
        return static_cast<QPushButton*>(nullptr);
    }();
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    // The click landed on the button and counted a case, but it must not be taken for a drag, so
    // no position is stored.
    EXPECT_FALSE(p.tracker.state().x);
    EXPECT_EQ(p.tracker.state().manual_count, 1);
    // The header is the first row of the full shell: press at its left, where the dot sits.
    const QPoint at = widget.mapToGlobal(QPoint(40, 16));
    // Sends the events to whichever child lies under the point, as a real press would.
    QWidget* target = QApplication::widgetAt(at);
    ASSERT_NE(target, nullptr);
    QTest::mousePress(target, Qt::LeftButton, {}, target->mapFromGlobal(at));
    QTest::mouseMove(target, target->mapFromGlobal(at) + QPoint(30, 20));
    // The local point is worked out anew for each event, because the window may have moved under
    // the cursor. The release therefore hits the same screen point as the move, 30 right and 20
    // down from the press.
    QTest::mouseRelease(target, Qt::LeftButton, {}, target->mapFromGlobal(at) + QPoint(30, 20));
    EXPECT_TRUE(p.tracker.state().x.has_value());
}

TEST_F(OrbellTest, SpaceAddsACaseButAFocusedFieldOrButtonKeepsTheKey) {
    Pace p;
    OrbellWidget widget(p.tracker, true);
    QWidget host;  // the main window while docked
    auto* layout = new QVBoxLayout(&host);
    layout->addWidget(&widget);
    auto* field = new QLineEdit(&host);
    auto* box = new QCheckBox(QStringLiteral("Sound cues"), &host);
    layout->addWidget(field);
    layout->addWidget(box);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    host.setFocus();
    // The key goes to the host and not to the pace widget, so the shortcut has to work for the
    // whole window while docked.
    QTest::keyClick(&host, Qt::Key_Space);
    EXPECT_EQ(p.tracker.state().manual_count, 1);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Space);
    // Undo belongs to the focused field as well: the count must stay at 1 and not drop to 0.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(p.tracker.state().manual_count, 1);
    box->setFocus();
    const bool ticked = box->isChecked();
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_EQ(p.tracker.state().manual_count, 1);
    EXPECT_NE(box->isChecked(), ticked);
    host.setFocus();
    QTest::keyClick(&host, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(p.tracker.state().manual_count, 0);
    // The host is declared after the widget and so destroyed first. It would delete the widget as
    // its child, although that is a local object, unless the widget is taken out beforehand.
    layout->removeWidget(&widget);
    widget.setParent(nullptr);
}

}  // namespace
}  // namespace tessal::ui

namespace tessal::ui {
namespace {

// Counts a long day leaves in the state file: four digits each.
struct Carried {
    std::int64_t drafts = 0;
    std::int64_t finals = 0;
    std::int64_t manual = 0;
    std::int64_t blocks_met = 0;
    std::int64_t blocks_total = 0;
};

// The widget's longest texts: an overtime block of 240 minutes with the AUTO
// badge and its longest status, the shortest block paused, three-digit
// counts behind and to finish, and four-digit counts past the target; and a
// block met as an everyday block meets it.
struct Frame {
    const char* name;
    int target;
    int minutes;
    int done;
    std::chrono::minutes elapsed;
    bool paused;
    // Empty means manual counting, without the AUTO badge.
    std::optional<QString> auto_status;
    // Left at zero, the frame starts from applied settings; otherwise from a state file written in
    // advance.
    Carried carried = {};
};

// The numbers sit at the edges: 241 minutes is one past a 240 minute block, 481 is one past two of
// them, and 998 of 999 leaves a single case. At an even pace 999 cases in 240 minutes would mean
// about 832 after 200, so 100 done is hundreds behind.
const Frame FRAMES[] = {
    {"overtime, auto", 12, 240, 2, std::chrono::minutes(241), false, QStringLiteral("PowerScribe logs not found")},
    {"paused, manual", 999, 1, 998, std::chrono::minutes(0), true, std::nullopt},
    {"behind, manual", 60, 240, 0, std::chrono::minutes(200), false, std::nullopt},
    {"hundreds behind", 999, 240, 100, std::chrono::minutes(200), false, std::nullopt, {0, 0, 0, 999, 999}},
    {"hundreds to finish", 999, 240, 1, std::chrono::minutes(481), false, QStringLiteral("PowerScribe logs not found")},
    {"thousands done", 999, 240, 0, std::chrono::minutes(30), false, QStringLiteral("Watching PowerScribe"),
     {4321, 2345, 1234, 1234, 5678}},
    {"target met", 10, 20, 10, std::chrono::minutes(5), false, std::nullopt},
};

// A tracker in the state a frame describes, on a desktop of its own (virtual
// time); `ready` once every step took.
struct FrameRig {
    // Each early return leaves `ready` false, and the tracker is null if the state file could not
    // be written. Callers must check `ready` before they use the tracker.
    explicit FrameRig(const Frame& frame) {
        const QString path = dir.filePath(QStringLiteral("orbell/state.json"));
        const bool carries = frame.carried.drafts + frame.carried.finals + frame.carried.manual + frame.carried.blocks_total > 0;
        if (carries) {
            features::PaceState carried;
            carried.target = frame.target;
            carried.minutes = frame.minutes;
            carried.draft_count = frame.carried.drafts;
            carried.final_count = frame.carried.finals;
            carried.manual_count = frame.carried.manual;
            carried.completed = carried.counted();
            carried.blocks_met = frame.carried.blocks_met;
            carried.blocks_total = frame.carried.blocks_total;
            // A truthy result means the write failed. The file has to exist before the tracker is
            // built on its path, or the carried counts would not be picked up.
            if (features::write_pace_state(carried, path)) {
                return;
            }
        }
        tracker = std::make_unique<features::PaceTracker>(desk.os(), path);
        // Applying starts a new block, which would drop the carried counts.
        if (!carries && tracker->apply_settings(frame.target, frame.minutes)) {
            return;
        }
        // All cases are added before time moves, so they count as done at the start of the elapsed
        // span.
        for (int i = 0; i < frame.done; ++i) {
            tracker->add_case();
        }
        desk.advance(frame.elapsed);
        // Pausing comes after the advance, so the elapsed time still counts as running time.
        if (frame.paused) {
            tracker->toggle_pause();
        }
        tracker->set_auto_status(frame.auto_status);
        ready = true;
    }

    // The desktop and directory are declared before the tracker that uses them, so they outlive
    // it.
    platform::sim::Desktop desk;
    QTemporaryDir dir;
    std::unique_ptr<features::PaceTracker> tracker;
    bool ready = false;
};

// The failure trace prints these as numbers: 0 is full, 1 settings, 2 mini.
enum class View { full, settings, mini };

// Every text of the pace widget fits, and no control is squashed, in each of
// its views, floating and docked, at 100 % and 150 %.
TEST_F(OrbellTest, EveryTextFitsInEveryViewHostAndScale) {
    for (const Frame& frame : FRAMES) {
        FrameRig rig(frame);
        ASSERT_TRUE(rig.ready) << frame.name;
        features::PaceTracker& tracker = *rig.tracker;
        for (const bool floating : {true, false}) {
            for (const int screen : {0, 1}) {
                for (const View view : {View::full, View::settings, View::mini}) {
                    SCOPED_TRACE(testing::Message() << frame.name << " (" << tracker.display().count_label.toStdString()
                                                    << ", " << tracker.display().pace_text.toStdString() << ")"
                                                    << (floating ? ", floating" : ", docked")
                                                    << (screen == 0 ? ", 100 %" : ", 150 %") << ", view "
                                                    << static_cast<int>(view));
                    const QRect area = QGuiApplication::screens().at(screen)->geometry();
                    // A floating widget opens at the tracker's position, so this picks its screen
                    // and with it the scale. A docked one follows the host, which is moved there
                    // below.
                    tracker.set_position(area.x() + 100, area.y() + 100);
                    QWidget host;  // the main window while docked
                    auto* layout = new QVBoxLayout(&host);
                    // The second argument is true for a docked widget.
                    OrbellWidget widget(tracker, !floating);
                    if (floating) {
                        widget.show();
                    } else {
                        layout->addWidget(&widget);
                        host.move(area.topLeft() + QPoint(50, 50));
                        host.show();
                    }
                    if (view == View::settings) {
                        widget.toggle_settings();
                    } else if (view == View::mini) {
                        widget.toggle_mini();
                    }
                    widget.tick();
                    test::drain_events();
                    test::GrabOnFailure grab(&widget);
                    // Confirms the widget really is on the intended screen; otherwise one scale
                    // would be tested twice.
                    EXPECT_EQ(widget.screen(), QGuiApplication::screens().at(screen));
                    EXPECT_EQ(test::fit_problems(widget).join(u'|'), QString());
                    if (view == View::mini) {
                        // The mini mode is kept in the tracker, which all views, hosts and screens
                        // of this frame share.
                        widget.toggle_mini();  // the next frame starts in the full view
                    }
                    widget.setParent(nullptr);
                }
            }
        }
    }
}

// In the mini view the pace line shows the whole status in every frame, at
// 100 % and 150 %, beside three- and four-digit counts: on one line where the
// row has room for it (an everyday block met), else on two, every line drawn
// whole inside the label and the label inside its row.
TEST_F(OrbellTest, TheMiniPaceLineShowsTheWholeStatus) {
    for (const Frame& frame : FRAMES) {
        FrameRig rig(frame);
        ASSERT_TRUE(rig.ready) << frame.name;
        for (const int screen : {0, 1}) {
            const QRect area = QGuiApplication::screens().at(screen)->geometry();
            rig.tracker->set_position(area.x() + 100, area.y() + 100);
            OrbellWidget widget(*rig.tracker);
            widget.show();
            widget.toggle_mini();
            widget.tick();
            test::drain_events();
            test::GrabOnFailure grab(&widget);
            ASSERT_TRUE(widget.last_model());
            const QString pace = widget.last_model()->pace_text;
            SCOPED_TRACE(testing::Message() << frame.name << " (" << widget.last_model()->count_label.toStdString()
                                            << ", " << pace.toStdString() << ")"
                                            << (screen == 0 ? ", 100 %" : ", 150 %"));
            ASSERT_EQ(widget.screen(), QGuiApplication::screens().at(screen));
            // The row's label that shows the pace line, read as drawn.
            QLabel* line = nullptr;
            for (QLabel* label : widget.findChildren<QLabel*>()) {
                // The label may break the status with a newline where the model has a space, so
                // newlines are turned back before comparing.
                if (label->isVisibleTo(&widget) && label->text().replace(u'\n', u' ') == pace) {
                    line = label;
                }
            }
            ASSERT_NE(line, nullptr) << "the whole status is shown";
            const QStringList lines = line->text().split(u'\n');
            EXPECT_LE(lines.size(), 2);
            const QFontMetrics metrics(line->font());
            for (const QString& drawn : lines) {
                // Measured with the label's own font against the area inside its margins, so a
                // line that would be cut off fails here.
                EXPECT_LE(metrics.horizontalAdvance(drawn), line->contentsRect().width()) << drawn.toStdString();
            }
            // Line spacing includes the gap below a line, and the last line needs none. Two lines
            // take two spacings minus one leading, which is why the leading is added on the right.
            EXPECT_LE(static_cast<int>(lines.size()) * metrics.lineSpacing(), line->contentsRect().height() + metrics.leading());
            // A label's geometry is in its parent's coordinates, so it is compared with the
            // parent's own rectangle.
            EXPECT_TRUE(line->parentWidget()->rect().contains(line->geometry()));
            EXPECT_EQ(test::fit_problems(widget).join(u'|'), QString());
            // The name is a plain char pointer; the string_view makes this compare the text and
            // not the address.
            if (frame.name == std::string_view("target met")) {
                EXPECT_EQ(line->text(), pace) << "an everyday block met reads on one line";
            }
            // Back to the full view, because the tracker keeps the mode and the next screen's
            // toggle would otherwise leave the mini view.
            widget.toggle_mini();
        }
    }
}

}  // namespace
}  // namespace tessal::ui
