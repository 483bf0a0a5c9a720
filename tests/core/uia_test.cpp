/*
 * Checks core::Uia against a simulated desktop whose element trees, focus, faults and clock are
 * set by hand. A typical test adds a window, hangs elements under its root, calls one lookup and
 * compares the element, text or click point that comes back; the order in which elements are added
 * serves as the tree order the lookups follow. UiaTest takes its desktop, windows and Uia from the
 * shared rig, while the warm-up and client tests at the end use real time, because real threads
 * wait on each other there. Faults set on the desktop or an element stay until they are cleared or
 * used up.
 */
#include "core/uia.h"

#include "platform/sim/desktop.h"
#include "platform/sim/fake_browser.h"
#include "platform/sim/fake_ps360.h"
#include "platform/sim/fake_psone.h"
#include "platform/sim/uia.h"
#include "platform/sim/windows.h"
#include "support/log_capture.h"
#include "support/uia_rig.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace tessal;
using core::Uia;
using platform::Point;
using platform::Rect;
using platform::UiaPattern;
using platform::WindowId;
using platform::sim::ElementPtr;
using platform::sim::ElementSpec;
namespace ct = platform::control_type;
namespace sim = platform::sim;

namespace {

// The rig is a base class and the log a member, so the log is built after the rig and destroyed
// before it. Tests that need lines written while Uia goes away declare their own LogCapture first
// instead.
class UiaTest : public ::testing::Test, protected test::UiaRig {
protected:
    test::LogCapture log;
};

// Offers the invoke pattern and nothing else, so a test that needs the default action as a
// fallback has to add the legacy pattern itself.
ElementSpec button(std::u16string name, std::u16string id = {}, Rect rect = {10, 10, 100, 40}) {
    return {.control_type = ct::kButton, .name = std::move(name), .automation_id = std::move(id), .rect = rect,
            .patterns = {UiaPattern::invoke}};
}

// Leaves the automation id and the password flag unset; callers that need them fill in the
// returned spec before adding it.
ElementSpec edit(std::u16string name, Rect rect = {10, 50, 200, 74}) {
    return {.control_type = ct::kEdit, .name = std::move(name), .rect = rect, .patterns = {UiaPattern::value}};
}

// Carries its content as the value and has no name, so a lookup that finds its text must have read
// the value pattern.
ElementSpec document(std::u16string value, Rect rect) {
    return {.control_type = ct::kDocument, .rect = rect, .patterns = {UiaPattern::value}, .text = std::move(value)};
}

}  // namespace

// ---------------------------------------------------------------- buttons

TEST_F(UiaTest, FindButtonPrefersTheAutomationIdOverAnEarlierNameMatch) {
    const auto w = add_window();
    root(w)->add(button(u"Copy polished report"));
    // The name is just Copy, which lacks the word report that both alternatives below ask for. If
    // this button is returned, the automation id found it.
    auto by_id = root(w)->add(button(u"Copy", u"tessal-copy-full-report"));

    const auto found = uia.find_button(w, "copy polished report|copy full report", "tessal-copy-full-report");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->automation_id(), "tessal-copy-full-report");

    // Without an id the name decides: the first button holds copy, polished and report, the three
    // words of the first alternative.
    const auto by_name = uia.find_button(w, "copy polished report|copy full report");
    ASSERT_TRUE(by_name);
    EXPECT_EQ(by_name->name(), "Copy polished report");

    // With the id asked for but absent, the remembered name match is used.
    by_id->remove();
    const auto fallback = uia.find_button(w, "copy polished report", "tessal-copy-full-report");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->name(), "Copy polished report");
}

// A system that cannot bound the automation calls (a wrong interface id, a
// system without the time-outs) would let each call hang for 20 s: nothing is
// asked of it, the log says why once, and bounded again it is used again.
TEST_F(UiaTest, ABackendWhoseCallsCannotBeBoundedIsNotUsed) {
    const auto w = add_window();
    auto copy = root(w)->add(button(u"Copy", u"tessal-copy-full-report"));
    // The refusal stays in force until it is reset, so both lookups below meet it although the
    // button matches by name and by id.
    desk.uia().refuse_timeouts(platform::OsError{0x80004002, u"No such interface supported."});
    EXPECT_FALSE(uia.find_button(w, "copy", "tessal-copy-full-report"));
    EXPECT_FALSE(uia.find_button(w, "copy", "tessal-copy-full-report"));
    // Two refused lookups leave one line: the reason is logged on the first and not repeated.
    EXPECT_EQ(log.messages(QStringLiteral("uia")).filter(QStringLiteral("not used: its calls cannot be bounded")).size(),
              1);
    // Lifting the refusal is enough for the same Uia object to work again, so a refused backend
    // must not be remembered as lost for good.
    desk.uia().refuse_timeouts(std::nullopt);
    const auto found = uia.find_button(w, "copy", "tessal-copy-full-report");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->automation_id(), "tessal-copy-full-report");
}

// Bars separate alternatives, and a name matches when it contains the words of one alternative,
// whatever their case or order. For "polished | full copy" the first alternative fails on the
// report button, then full and copy are both found in it.
TEST_F(UiaTest, FindButtonMatchesWordsOfOneAlternativeInAnyOrder) {
    const auto w = add_window();
    root(w)->add(button(u"Save draft"));
    root(w)->add(button(u"Report: copy the FULL text"));
    struct Case {
        const char* name_contains;
        const char* expected;  // nullptr: nothing
    };
    // The third row fails on one absent word, polished. The blank alternatives in the last row
    // must match nothing: a plain test that no word is missing would accept the first button in
    // the window.
    const Case cases[] = {
        {"copy full report", "Report: copy the FULL text"},
        {"polished | full copy", "Report: copy the FULL text"},
        {"copy polished report", nullptr},
        {"", nullptr},
        {" | ", nullptr},
    };
    for (const auto& c : cases) {
        const auto found = uia.find_button(w, c.name_contains);
        if (c.expected) {
            ASSERT_TRUE(found) << c.name_contains;
            EXPECT_EQ(found->name(), c.expected);
        } else {
            EXPECT_FALSE(found) << c.name_contains;
        }
    }
    // Window 0 stands for no window, and the lookup answers with nothing rather than failing.
    EXPECT_FALSE(uia.find_button(0, "save"));
}

// Pressing a button tries the invoke pattern first and the legacy default action second. The
// counters on the simulated element show which of the two ran.
TEST_F(UiaTest, InvokeFallsBackToTheDefaultActionAndReportsWhatFailed) {
    const auto w = add_window();
    auto copy = root(w)->add(button(u"Copy full report"));
    copy->add_pattern(UiaPattern::legacy_iaccessible);
    // The pattern is present but fails when used, which differs from an element that lacks it; the
    // log line below records that failure even though the press succeeds in the end.
    copy->fail_pattern(UiaPattern::invoke);

    EXPECT_TRUE(uia.invoke_button(w, "copy full report"));
    EXPECT_EQ(copy->invokes(), 0);
    EXPECT_EQ(copy->default_actions(), 1);
    EXPECT_TRUE(log.contains("uia: Invoke failed: "));

    EXPECT_FALSE(uia.invoke_button(w, "sign report"));
    EXPECT_TRUE(log.contains("uia: button containing 'sign report' not found"));

    // A Text element, not a button: the exact lookup goes by name and accepts other control types.
    // With no pattern to act through, being found is not enough for success.
    auto label = root(w)->add({.control_type = ct::kText, .name = u"Done"});
    EXPECT_FALSE(uia.invoke_button_exact(w, "Done"));  // neither pattern
    label->add_pattern(UiaPattern::invoke);
    EXPECT_TRUE(uia.invoke_button_exact(w, "Done"));
    EXPECT_EQ(label->invokes(), 1);
    EXPECT_FALSE(uia.invoke_button_exact(w, "done"));  // exact Name only
}

// ---------------------------------------------------------------- edits

TEST_F(UiaTest, FindEditTakesOnlyAFlagThatReadsAsAskedFor) {
    const auto w = add_window();
    auto unreadable = root(w)->add(edit(u"Password"));
    // Makes reading the flag fail, so this field is neither known to be a password field nor known
    // to be a plain one.
    unreadable->fail_property(sim::ElementProperty::password);
    root(w)->add(edit(u"User name"));
    auto secret_spec = edit(u"Password");
    secret_spec.password = true;
    auto secret = root(w)->add(secret_spec);

    // The unreadable field comes first in the tree and is passed over, as is the plain one; the
    // match is the last field, whose flag reads true.
    const auto password = uia.find_edit(w, {}, true);
    ASSERT_TRUE(password);
    EXPECT_EQ(password->raw()->is_password().value_or(false), true);

    // Two fields share the name Password, so the name cannot decide between them. The readable
    // flag does.
    const auto named = uia.find_edit(w, "password", true);
    ASSERT_TRUE(named);
    EXPECT_TRUE(named->raw()->is_password().value_or(false));

    // Asking for a plain field skips the unreadable one as well: a failed read counts as neither
    // answer.
    const auto user = uia.find_edit(w, {}, false);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->name(), "User name");

    // Without a flag asked for, the first Edit in tree order, whatever its flag.
    const auto any = uia.find_edit(w);
    ASSERT_TRUE(any);
    // The failed read identifies the element, since the first field is the one whose flag was made
    // unreadable.
    EXPECT_FALSE(any->raw()->is_password().ok());

    // An unreadable flag never makes a plain field the password field.
    secret->remove();
    EXPECT_FALSE(uia.find_edit(w, {}, true));
}

// The name and the automation id are both compared as substrings without regard to case, so
// UserName is found inside loginUSERNAME. The earlier field matches by name but is off-screen and
// must not win.
TEST_F(UiaTest, FindEditMatchesNameOrAutomationIdAndSkipsOffscreen) {
    const auto w = add_window();
    auto hidden = root(w)->add(edit(u"Username"));
    hidden->set_offscreen(true);
    root(w)->add({.control_type = ct::kEdit, .automation_id = u"loginUSERNAME", .rect = {0, 0, 50, 20}});
    const auto found = uia.find_edit(w, "UserName");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->automation_id(), "loginUSERNAME");
}

// The sleeps are counted on the virtual clock, so the test measures the polling without waiting
// for it.
TEST_F(UiaTest, FindEditPollsUntilItsTimeoutOnVirtualTime) {
    const auto w = add_window();
    const auto before = desk.virtual_clock()->slept();
    EXPECT_FALSE(uia.find_edit(w, "missing", std::nullopt, 1.0));
    const auto slept = desk.virtual_clock()->slept() - before;
    // A time-out of 1.0 s must be used up in full, and the last poll may overshoot it by less than
    // 10 ms.
    EXPECT_GE(slept, std::chrono::milliseconds(1000));
    EXPECT_LT(slept, std::chrono::milliseconds(1010));

    const auto again = desk.virtual_clock()->slept();
    // A missing window is refused before the first poll: the 5 s time-out adds nothing to the time
    // slept.
    EXPECT_FALSE(uia.find_edit(0, {}, std::nullopt, 5.0));
    EXPECT_EQ(desk.virtual_clock()->slept(), again);
}

// ---------------------------------------------------------------- page addresses

TEST_F(UiaTest, PageUrlsListsEachOnScreenPageAddressOnceInOrder) {
    const auto w = add_window({0, 0, 1400, 900});
    // The browser's own address bar is an Edit inside a Pane. Its name is no page address and must
    // not appear in the result.
    auto chrome = root(w)->add({.control_type = ct::kPane, .rect = {0, 0, 1400, 90}});
    chrome->add(edit(u"Address and search bar"));
    // The surrounding blanks are trimmed before comparing, so this page and the later one with the
    // same address count as one. The document nested inside it is not read, since the search stops
    // at a page.
    auto left = root(w)->add(document(u"  https://reports.example/tessal-ai?id=1 ", {0, 90, 700, 900}));
    left->add(document(u"https://inner.example/never-read", {10, 100, 600, 800}));
    root(w)->add(document(u"about:blank", {700, 90, 1400, 900}));
    root(w)->add(document(u"https://reports.example/tessal-ai?id=1", {700, 90, 1400, 900}));
    // Text that does not read as an address is dropped, as are an empty value and an off-screen
    // page.
    root(w)->add(document(u"tessal ai reports", {0, 0, 10, 10}));
    root(w)->add(document(u"", {0, 0, 10, 10}));
    auto hidden = root(w)->add(document(u"https://hidden.example/", {0, 0, 10, 10}));
    hidden->set_offscreen(true);

    EXPECT_EQ(uia.page_urls(w), QStringList({"https://reports.example/tessal-ai?id=1", "about:blank"}));
    EXPECT_TRUE(uia.page_urls(0).isEmpty());
}

TEST_F(UiaTest, PageUrlsQueuesAtMostFiveHundredElements) {
    const auto w = add_window();
    // The 510 panes stand before the page in the tree, so the limit of 500 is spent before the
    // page's turn comes.
    for (int i = 0; i < 510; ++i) {
        root(w)->add({.control_type = ct::kPane});
    }
    root(w)->add(document(u"https://late.example/", {0, 0, 100, 100}));
    EXPECT_TRUE(uia.page_urls(w).isEmpty());
}

TEST_F(UiaTest, PageUrlsReadsTheFakeBrowsersPages) {
    sim::BrowserOptions options;
    options.url = u"https://reports.example/tessal-ai";
    options.second_url = u"https://pacs.example/viewer";
    // Runs the same lookups on the simulated browser's tree instead of a hand-made one; the pages
    // are expected in the order first address, second address.
    const auto w = desk.launch(sim::FakeBrowser(options));
    EXPECT_EQ(uia.page_urls(w), QStringList({"https://reports.example/tessal-ai", "https://pacs.example/viewer"}));
    const auto copy = uia.find_button(w, "copy polished report|copy full report", "tessal-copy-full-report");
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->invoke());
    // Counts on the browser's side, which shows that the press reached the element itself.
    EXPECT_EQ(desk.app<sim::FakeBrowser>(w)->copy_button()->invokes(), 1);
}

// ---------------------------------------------------------------- labels

TEST_F(UiaTest, CollectElementNamesKeepsDistinctVisibleShortLabels) {
    // Labels are trimmed first and then compared, so the first two texts give one entry. The
    // length limit lies between 160, kept, and 161, dropped.
    const auto w = add_window();
    root(w)->add({.control_type = ct::kText, .name = u" CT HEAD WO CONTRAST "});
    root(w)->add({.control_type = ct::kText, .name = u"CT HEAD WO CONTRAST"});
    root(w)->add({.control_type = ct::kText, .name = std::u16string(161, u'x')});
    root(w)->add({.control_type = ct::kText, .name = std::u16string(160, u'y')});
    auto hidden = root(w)->add({.control_type = ct::kText, .name = u"Hidden"});
    hidden->set_offscreen(true);
    // The names of edits and documents are left out, whereas the names of texts and tab items are
    // kept.
    root(w)->add({.control_type = ct::kEdit, .name = u"Edit label"});
    root(w)->add({.control_type = ct::kDocument, .name = u"Document label"});
    // The text sits two levels down, in a row of a data grid, so leaving out grid content has to
    // cover what lies below the rows too.
    auto grid = root(w)->add({.control_type = ct::kDataGrid});
    auto row = grid->add({.control_type = ct::kPane});
    row->add({.control_type = ct::kText, .name = u"MR KNEE (earlier study)"});
    root(w)->add({.control_type = ct::kTabItem, .name = u"Report"});

    const QStringList all = uia.collect_element_names(w);
    EXPECT_EQ(all, QStringList({"CT HEAD WO CONTRAST", QString(160, 'y'), "MR KNEE (earlier study)", "Report"}));

    // The last argument leaves out what lies inside data grids; labels elsewhere in the window
    // stay.
    const QStringList no_rows = uia.collect_element_names(w, 0.35, {}, true);
    EXPECT_FALSE(no_rows.contains("MR KNEE (earlier study)"));
    EXPECT_TRUE(no_rows.contains("CT HEAD WO CONTRAST"));

    const QStringList accepted =
        uia.collect_element_names(w, 0.35, [](const QString& n) { return n.startsWith("CT"); });
    EXPECT_EQ(accepted, QStringList({"CT HEAD WO CONTRAST"}));
}

TEST_F(UiaTest, AutomationIdTextGivesTheWindowsIdAndTheFirstNamedOnScreenMatch) {
    const auto w = add_window();
    // Three elements share one automation id. The first is off-screen and the second has a blank
    // name, so the third supplies the text, trimmed.
    auto hidden = root(w)->add({.control_type = ct::kText, .name = u"Old", .automation_id = u"procedureField"});
    hidden->set_offscreen(true);
    root(w)->add({.control_type = ct::kText, .name = u"  ", .automation_id = u"procedureField"});
    root(w)->add({.control_type = ct::kText, .name = u" XR CHEST 2V ", .automation_id = u"procedureField"});
    // The pair holds the window's own automation id, which this window lacks, and the name found
    // under the id asked for.
    const auto [own, name] = uia.automation_id_text(w, "procedureField");
    EXPECT_EQ(own, "");
    EXPECT_EQ(name, "XR CHEST 2V");
    EXPECT_EQ(uia.automation_id_text(w, "other"), std::pair(QString(), QString()));
    EXPECT_EQ(uia.automation_id_text(0, "procedureField"), std::pair(QString(), QString()));
}

// ---------------------------------------------------------------- PowerScribe 360

TEST_F(UiaTest, Ps360ClickPointPrefersTheReportEditorOverALargerViewer) {
    sim::Ps360Options options;
    options.report = u"FINDINGS: x";
    options.prior_report = u"IMPRESSION: old";
    // The editor covers 580 x 780 = 452,400 pixels and the prior viewer 980 x 930 = 911,400, so a
    // choice by area alone would click into the old report.
    options.editor = {20, 120, 600, 900};
    options.prior = {610, 60, 1590, 990};
    const auto w = desk.launch(sim::FakePs360(options));
    // The point is the horizontal middle, (20 + 600) / 2 = 310, and 60 pixels below the top, 120 +
    // 60 = 180.
    EXPECT_EQ(uia.editor_click_point(w, "ps360"), (Point{310, 180}));

    desk.app<sim::FakePs360>(w)->editor()->set_offscreen(true);
    // With the editor off-screen the viewer is what remains: (610 + 1590) / 2 = 1100 and 60 + 60 =
    // 120.
    EXPECT_EQ(uia.editor_click_point(w, "ps360"), (Point{1100, 120}));
    EXPECT_TRUE(uia.has_visible_document(w));
}

TEST_F(UiaTest, Ps360ClickPointIsSixtyPixelsDownOrTheMiddleOfAShortEditor) {
    const auto w = add_window();
    auto tall = root(w)->add(document(u"", {100, 100, 400, 500}));
    EXPECT_EQ(uia.editor_click_point(w, ""), (Point{250, 160}));
    // The height falls to 110. Half of that, 55, is less than 60, so y becomes 100 + 55 = 155 and
    // the point stays inside the field.
    tall->set_rect({100, 100, 400, 210});
    EXPECT_EQ(uia.editor_click_point(w, ""), (Point{250, 155}));
    // Equal areas: the first stays; Documents are searched before Edits.
    tall->set_rect({0, 0, 200, 100});
    // Both fields are 200 x 100. A later field has to be larger, not equal, to replace the one
    // already chosen.
    root(w)->add({.control_type = ct::kEdit, .rect = {500, 500, 700, 600}});
    EXPECT_EQ(uia.editor_click_point(w, ""), (Point{100, 50}));
}

TEST_F(UiaTest, SmallFieldsGiveNoPs360PointAndFallBackToPowerScribeOne) {
    const auto w = add_window();
    // One field is 149 pixels wide and the other 79 tall. Ample size in the other direction does
    // not make up for it.
    root(w)->add({.control_type = ct::kEdit, .rect = {0, 0, 149, 500}});
    root(w)->add({.control_type = ct::kDocument, .rect = {0, 0, 500, 79}});
    EXPECT_FALSE(uia.has_visible_document(w));
    EXPECT_FALSE(uia.editor_click_point(w, "ps360"));

    const auto one = desk.launch(sim::FakePsOne({.report = u"FINDINGS: x"}));
    desk.app<sim::FakePsOne>(one)->editor()->remove();  // no editor-sized control left
    desk.app<sim::FakePsOne>(one)->prior_viewer()->remove();
    // Although the caller names ps360, the search goes on to the PowerScribe One rules when no
    // field is large enough, and takes the first point they give.
    const auto point = uia.editor_click_point(one, "ps360");
    ASSERT_TRUE(point);
    EXPECT_EQ(*point, uia.psone_editor(one, true).points.front());
}

// ---------------------------------------------------------------- PowerScribe One

TEST_F(UiaTest, PsOneFocusedCaretWithAZeroRectangleCountsAsFocusedButGivesNoPoint) {
    const auto w = desk.launch(sim::FakePsOne({.report = u"FINDINGS: x"}));
    auto* app = desk.app<sim::FakePsOne>(w);
    EXPECT_FALSE(uia.psone_editor_focused(w));
    app->focus_caret(true);
    EXPECT_TRUE(uia.psone_editor_focused(w));

    // The quick form stops once the focus is known to be in the editor: no click is needed, so no
    // points are worked out. The anchor is still reported.
    const auto quick = uia.psone_editor(w);
    EXPECT_TRUE(quick.focused);
    EXPECT_TRUE(quick.points.empty());
    EXPECT_TRUE(quick.anchor);

    // The full form works out the points although the editor has the focus.
    const auto full = uia.psone_editor(w, true);
    EXPECT_TRUE(full.focused);
    ASSERT_EQ(full.points.size(), 4u);
    // The zero-sized caret box is no click point: the column under Bold comes first.
    EXPECT_EQ(full.points.front(), (Point{208, 137}));
}

TEST_F(UiaTest, PsOnePointsStartAtTheCaretBoxAndStayInsideTheReport) {
    const auto w = desk.launch(sim::FakePsOne({.report = u"FINDINGS: x"}));
    const auto editor = uia.psone_editor(w);
    EXPECT_FALSE(editor.focused);
    EXPECT_TRUE(editor.anchor);
    // The caret box comes first, then points down one column at x = 208. That column has five
    // candidates when nothing is in the way, yet the list ends at four.
    EXPECT_EQ(editor.points, (std::vector<Point>{{301, 309}, {208, 137}, {208, 409}, {208, 591}}));
    EXPECT_EQ(uia.editor_click_point(w, "psone"), (Point{301, 309}));
}

TEST_F(UiaTest, PsOneKeepsOnlyPointsThatHitItsOwnReport) {
    const auto w = desk.launch(sim::FakePsOne({.report = u"FINDINGS: x"}));
    auto* app = desk.app<sim::FakePsOne>(w);
    app->caret()->remove();
    // Another window covers the lower part of the editor.
    platform::sim::WindowSpec cover;
    cover.title = u"Speech";
    // The cover spans y from 500 to 1000 and so hides the column points at 591 and 773. The caret
    // box is gone as well, which leaves 137, 409 and 273 in that order.
    cover.rect = {0, 500, 1600, 1000};
    desk.add_window(cover);
    EXPECT_EQ(uia.psone_editor(w).points, (std::vector<Point>{{208, 137}, {208, 409}, {208, 273}}));
}

TEST_F(UiaTest, PsOneClickPathsThroughControlsAreRefused) {
    const auto w = desk.launch(sim::FakePsOne({.report = u"FINDINGS: x"}));
    auto* app = desk.app<sim::FakePsOne>(w);
    app->caret()->remove();
    auto editor = app->editor();
    // Column points: y = 137, 409, 591, 273, 773 at x = 208.
    editor->add({.control_type = ct::kText, .name = u"Label", .rect = {150, 120, 300, 150}});
    editor->add({.control_type = ct::kEdit, .rect = {150, 400, 300, 420}});  // a small input field
    editor->add({.control_type = ct::kTabItem, .rect = {150, 580, 300, 600}});
    editor->add({.control_type = ct::kPane, .class_name = u"RadRtbViewer", .rect = {150, 260, 300, 280}});
    editor->add({.control_type = ct::kButton, .rect = {150, 760, 300, 780}});
    const auto result = uia.psone_editor(w);
    // The anchor is still there, so an empty list means that the points were refused and not that
    // the Bold button was missing.
    EXPECT_TRUE(result.anchor);
    EXPECT_TRUE(result.points.empty());
}

TEST_F(UiaTest, PsOneWithoutItsBoldButtonOnScreenGivesNoPoints) {
    const auto w = desk.launch(sim::FakePsOne({.report = u"FINDINGS: x", .bold_on_screen = false}));
    // The column is measured from the Bold button, so without it even the full form has nothing to
    // start from.
    const auto editor = uia.psone_editor(w, true);
    EXPECT_FALSE(editor.anchor);
    EXPECT_TRUE(editor.points.empty());
    EXPECT_FALSE(uia.editor_click_point(w, "psone"));
}

TEST_F(UiaTest, PsOneFocusInThePriorViewerOrAPasswordFieldIsNotTheEditor) {
    const auto w = desk.launch(sim::FakePsOne({.report = u"FINDINGS: x"}));
    auto* app = desk.app<sim::FakePsOne>(w);
    desk.uia().focus(app->prior_viewer());
    EXPECT_FALSE(uia.psone_editor_focused(w));
    desk.uia().focus(app->editor());
    EXPECT_TRUE(uia.psone_editor_focused(w));
    // A password flag that cannot be read counts against the element: the focus has not moved
    // since the check above, yet the answer changes.
    app->editor()->fail_property(sim::ElementProperty::password);
    EXPECT_FALSE(uia.psone_editor_focused(w));
}

// ---------------------------------------------------------------- threads

TEST_F(UiaTest, EachThreadGetsItsOwnClientAndElementsStayOnTheirs) {
    const auto w = add_window();
    root(w)->add(button(u"Sign"));
    const auto found = uia.find_button(w, "sign");
    ASSERT_TRUE(found);
    // The first lookup created this thread's client and initialised COM once. These counts are the
    // baseline for the second thread.
    EXPECT_EQ(desk.uia().clients_created(), 1);
    EXPECT_EQ(desk.counting_com().calls(), 1);

    // Both variables start with values the other thread must overwrite, so a thread that did
    // nothing could not pass.
    QString name_elsewhere = "unset";
    bool invoked_elsewhere = true;
    std::thread other([&] {
        name_elsewhere = found->name();
        invoked_elsewhere = found->invoke();
        (void)uia.find_button(w, "sign");
    });
    // The join makes the other thread's writes visible here, so the plain variables need no lock.
    other.join();
    EXPECT_EQ(name_elsewhere, "");
    EXPECT_FALSE(invoked_elsewhere);
    // The lookup on the second thread made the second client; using the foreign element there
    // neither worked nor borrowed the first thread's client.
    EXPECT_EQ(desk.uia().clients_created(), 2);
    EXPECT_EQ(found->name(), "Sign");  // still fine on its own thread
}

TEST(UiaWarmUp, NamesItsThreadAndLogsTheSetUp) {
    test::LogCapture log;
    // The warm-up runs on a thread of its own, and the loop below waits for it in real time, so
    // virtual time is off.
    sim::Desktop desk({.virtual_time = false});
    core::Input input(desk.os());
    core::Windows windows(desk.os(), input);
    {
        Uia uia(desk.os(), windows);
        uia.warm_up();
        // Polls up to 2000 times, sleeping a millisecond or more between tries, so a warm-up that
        // hangs fails the test instead of blocking it.
        for (int i = 0; i < 2000 && uia.warm_up_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(uia.warm_up_running());
    }
    EXPECT_EQ(desk.thread_registry().names(), std::vector<std::u16string>{u"uia-warmup"});
    EXPECT_EQ(desk.uia().clients_created(), 1);
    EXPECT_TRUE(log.text().contains(QRegularExpression("uia: warm-up complete \\(\\d+\\.\\d\\ds\\)")));
}

TEST(UiaWarmUp, ShutdownWaitsForAWarmUpStillLoadingTheClient) {
    test::LogCapture log;
    sim::Desktop desk({.virtual_time = false});
    core::Input input(desk.os());
    core::Windows windows(desk.os(), input);
    auto uia = std::make_unique<Uia>(desk.os(), windows);
    // Must be set before the warm-up starts, or the client could be created before the test gets
    // to hold it.
    desk.uia().hold_create_client();
    uia->warm_up();
    for (int i = 0; i < 2000 && desk.uia().creations_waiting() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Makes certain that the warm-up is inside the creation call; destroying Uia any earlier would
    // test a different moment.
    ASSERT_EQ(desk.uia().creations_waiting(), 1);
    std::atomic<bool> destroyed{false};
    // Destroying Uia is expected to block, so it runs on another thread while this one checks on
    // it and then releases the client.
    std::thread shutdown([&] {
        uia.reset();
        destroyed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(destroyed) << "the warm-up is still loading the client";
    // The release has to come before the join: the shutdown waits for the warm-up, and the warm-up
    // waits for this.
    desk.uia().release_create_client();
    shutdown.join();
    // The warm-up ended, and logged, before its owner went away.
    EXPECT_TRUE(log.text().contains(QRegularExpression("uia: warm-up complete")));
}

TEST(UiaClients, AThreadsAutomationObjectGoesWithTheThread) {
    test::UiaRig rig({.virtual_time = false});
    // A weak pointer watches the client without keeping it alive, so it expires as soon as the
    // thread's own reference is gone.
    std::weak_ptr<platform::UiaClient> seen;
    std::thread worker([&] { seen = rig.uia.client(); });
    worker.join();
    EXPECT_TRUE(seen.expired()) << "released when its thread ended";
    // Another thread sets up its own again.
    std::thread next([&] { EXPECT_NE(rig.uia.client(), nullptr); });
    next.join();
    // Two worker threads made one client each. The calling thread has not asked for one yet and is
    // not in the count.
    EXPECT_EQ(rig.desk.uia().clients_created(), 2);
    // The calling thread's own object stays while the thread lives.
    const auto mine = rig.uia.client();
    EXPECT_EQ(rig.uia.client(), mine);
}

TEST(UiaWarmUp, AFailedClientIsLoggedAndTheCallerSeesTheFailure) {
    test::LogCapture log;
    test::UiaRig rig({.virtual_time = false});
    auto& desk = rig.desk;
    auto& uia = rig.uia;
    desk.counting_com().set_failure("apartment changed");
    // Two failures are set up: the warm-up uses the first and the first with_uia call the second,
    // so the third creation succeeds.
    desk.uia().fail_create_client({platform::kClassNotRegistered, u"Class not registered"}, 2);
    uia.warm_up();
    for (int i = 0; i < 2000 && uia.warm_up_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The COM failure is logged without ending the set-up: the warm-up goes on to create the
    // client and logs that failure too.
    EXPECT_TRUE(log.contains("uia: CoInitialize: apartment changed"));
    EXPECT_TRUE(log.contains("uia: warm-up failed: "));
    EXPECT_TRUE(log.contains("Class not registered"));
    EXPECT_THROW(uia.with_uia([](platform::UiaClient&) { return 0; }), core::UiaFailure);
    // A later set-up succeeds again.
    EXPECT_EQ(uia.with_uia([](platform::UiaClient& c) { return c.focused_element().ok(); }), true);
}
