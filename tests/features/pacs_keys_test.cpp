/*
 * Drives the dictation actions against a simulated desktop and checks where the key strokes land,
 * when they land and what is reported. The fixture starts an editor and a Sectra viewer; a test
 * then changes settings, the foreground window or the simulated faults, and calls an action. The
 * outcome is read back from several sides: the returned route, the text each window received, the
 * tips, the log lines and the key-down times. Settings and faults have to be in place before the
 * action is called, because the action runs to its end inside that call.
 */
#include "dictation_rig.h"

#include "platform/sim/fake_pacs.h"
#include "platform/sim/input.h"
#include "platform/sim/processes.h"
#include "platform/sim/windows.h"
#include "support/sim_keyboard.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace std::chrono_literals;
using namespace tessal;
using features::Route;
using platform::KeyInput;
using platform::WindowId;
using platform::sim::AppSpec;
using platform::sim::FakeApp;
using platform::sim::FakePacsViewer;
using platform::sim::WindowSpec;
using platform::sim::PacsViewerOptions;

namespace {

class PacsKeys : public ::testing::Test {
protected:
    // The editor stays the foreground window after the viewer has started. The cases that expect
    // an activation, and the one that signs in foreground mode, rely on this and don't set the
    // foreground themselves.
    PacsKeys() {
        editor = test::launch_editor_in_front(rig.desk);
        sectra = rig.desk.launch(FakePacsViewer(FakePacsViewer::sectra()));
        // launch() returns a window id, so the running viewer object is looked up from the desk to
        // reach its dialog and panes.
        viewer = rig.desk.app<FakePacsViewer>(sectra);
    }

    // Every window of the viewer that received anything, with what it got.
    std::map<WindowId, std::u16string> viewer_trace() {
        // Windows that got nothing are left out. Comparing with a map of one entry therefore also
        // proves that the dialog and the other panes stayed silent, and an empty map means no key
        // reached any of these windows.
        std::map<WindowId, std::u16string> out;
        std::vector<WindowId> all{viewer->viewer(), viewer->dialog()};
        all.insert(all.end(), viewer->panes().begin(), viewer->panes().end());
        for (WindowId w : all) {
            if (const auto text = rig.desk.typed_text(w); !text.empty()) {
                out[w] = text;
            }
        }
        return out;
    }

    // The constructor body needs a complete rig, which it has because members are built before the
    // body runs.
    test::DictationRig rig;
    WindowId editor = 0;
    // The id of the viewer's main window, the same one viewer_trace() uses as its key for that
    // window.
    WindowId sectra = 0;
    // Not owned here. Tests that terminate the viewer's process must not go through this pointer
    // afterwards, so they avoid viewer_trace().
    FakePacsViewer* viewer = nullptr;
};

// One row of the send table. The send count matters for a plain key after an activation: with a
// count of 3, a viewer behind gets "qqq", a viewer in front gets one "q", and the chord Ctrl+K
// goes out once either way.
struct SendCase {
    bool in_front;
    const char16_t* method;
    int sends_after_activate;
    std::u16string expected;  // what the viewer's main window receives
    QString detail;
};

class PacsSendTable : public PacsKeys, public ::testing::WithParamInterface<SendCase> {};

}  // namespace

TEST_P(PacsSendTable, KeysLandInTheMainWindowWithThePrescribedPauses) {
    const SendCase c = GetParam();
    rig.set("PACS", "SectraSendsAfterActivate", QString::number(c.sends_after_activate));
    rig.desk.set_response_delay(sectra, 40ms);  // the readiness wait takes this long
    if (c.in_front) {
        rig.desk.set_foreground(sectra);
    }
    // Raised after the foreground was set, so the dialog is topmost in the front cases as well.
    viewer->raise_dialog();  // the owned dialog leads the z-order
    // Without the dialog on top, the check that it gets no key would pass without proving
    // anything.
    ASSERT_EQ(rig.desk.windows().z_order().front(), viewer->dialog());

    // The setup may already have moved the focus, so the calls are compared with this count and
    // not with zero.
    const int focus_calls_before = rig.desk.windows().focus_calls();
    const auto start = rig.now();
    ASSERT_TRUE(rig.actions().run(c.method));

    EXPECT_EQ(viewer_trace(), (std::map<WindowId, std::u16string>{{sectra, c.expected}}))
        << "the dialog and the panes never get the key";
    EXPECT_EQ(rig.desk.typed_text(editor), u"");
    // at(0) below throws when no key went down, which fails the test instead of reading past the
    // end.
    const auto downs = rig.key_downs(sectra);
    if (c.in_front) {
        EXPECT_EQ(rig.desk.windows().focus_calls(), focus_calls_before) << "no activation";
        // The 300 ms settle alone would break this limit.
        EXPECT_LT(downs.at(0) - start, 60ms) << "no settle, no readiness wait";
    } else {
        // Activation, 300 ms settle, 40 ms readiness wait, then the first key.
        EXPECT_GE(downs.at(0) - start, 340ms);
        // The two waits take 340 ms, which leaves less than 60 ms for the activation. A settle
        // that ran twice would be caught here.
        EXPECT_LT(downs.at(0) - start, 400ms);
    }
    // Compares neighbouring key-downs exactly. Ten sends give nine gaps, so the last key goes down
    // 1350 ms after the first; a single plain key has no gap to check.
    for (std::size_t i = 1; i < downs.size(); ++i) {
        EXPECT_EQ(downs[i] - downs[i - 1], 150ms) << "30 ms key press, then the 0.12 s gap";
    }
    // The line of this run is the latest one in the category, so it has to be read before another
    // action logs.
    const QString line = rig.logs.messages(QStringLiteral("dictation")).last();
    EXPECT_TRUE(line.contains(QStringLiteral("-> pacs (") + c.detail)) << line.toStdString();
    if (!c.in_front) {
        EXPECT_TRUE(line.contains(QStringLiteral("settle 300 ms, ready 40 ms"))) << line.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    FrontBehindPlainChordSends, PacsSendTable,
    ::testing::Values(SendCase{true, u"pacs_measure", 1, u"q", QStringLiteral("foreground")},
                      SendCase{true, u"pacs_measure", 3, u"q", QStringLiteral("foreground")},
                      SendCase{true, u"pacs_ctrl_k", 1, u"{Ctrl+K}", QStringLiteral("foreground")},
                      SendCase{true, u"pacs_ctrl_k", 3, u"{Ctrl+K}", QStringLiteral("foreground")},
                      SendCase{false, u"pacs_measure", 1, u"q", QStringLiteral("activated")},
                      SendCase{false, u"pacs_measure", 3, u"qqq", QStringLiteral("activated")},
                      SendCase{false, u"pacs_ctrl_k", 1, u"{Ctrl+K}", QStringLiteral("activated")},
                      SendCase{false, u"pacs_ctrl_k", 3, u"{Ctrl+K}", QStringLiteral("activated")},
                      // A mistyped count holds the dictation lane for no more than ten sends.
                      SendCase{false, u"pacs_measure", 10, u"qqqqqqqqqq", QStringLiteral("activated")}),
    [](const ::testing::TestParamInfo<SendCase>& info) {
        // Builds names such as BehindPlainSends3. Test names must be unique within the suite, so a
        // new row has to differ in position, method or count. The string view makes the comparison
        // look at the characters; comparing the bare pointers would look at addresses.
        return std::string(info.param.in_front ? "Front" : "Behind") +
               (std::u16string_view(info.param.method) == u"pacs_ctrl_k" ? "Chord" : "Plain") + "Sends" +
               std::to_string(info.param.sends_after_activate);
    });

TEST_F(PacsKeys, RouteListsEachSendAndTheTimingLine) {
    rig.set("PACS", "SectraSendsAfterActivate", QStringLiteral("3"));
    const Route route = rig.actions().pacs_measure();
    // The fields are the hotkey, the target, the detail and the list of keys sent. Three sends are
    // listed as three entries, not as one entry with a count.
    EXPECT_EQ(route, (Route{QStringLiteral("F18"), QStringLiteral("pacs"), QStringLiteral("activated"),
                            {QStringLiteral("q"), QStringLiteral("q"), QStringLiteral("q")}}));
    const QString line = rig.logs.messages(QStringLiteral("dictation")).last();
    // The settle is pinned to 300 ms because it comes from a setting, while the measured times may
    // be any number. The anchors make the whole line match, so an added or dropped field fails the
    // test.
    static const QRegularExpression shape(QStringLiteral(
        R"(^F18 -> pacs \(activated, activate \d+ ms, settle 300 ms, ready \d+ ms, send \d+ ms, total \d+ ms\)$)"));
    EXPECT_TRUE(shape.match(line).hasMatch()) << line.toStdString();
}

TEST_F(PacsKeys, InFrontThePaneWithTheFocusGetsTheKey) {
    // A pane other than the main window is made the foreground window. A viewer already in front
    // keeps its focus, so the key must go to this pane and not be redirected to the main window.
    const WindowId pane = viewer->panes().at(1);
    rig.desk.set_foreground(pane);
    const Route route = rig.actions().pacs_arrow();
    EXPECT_EQ(route.detail, QStringLiteral("foreground"));
    EXPECT_EQ(viewer_trace(), (std::map<WindowId, std::u16string>{{pane, u"a"}}));
}

TEST_F(PacsKeys, AViewerWhoseWindowsAreAllOwnedIsStillFound) {
    PacsViewerOptions options = FakePacsViewer::impax();
    options.all_owned = true;
    // The Sectra viewer of the fixture keeps running beside this one, so the PACS type decides
    // which of the two is used.
    const WindowId hidden = rig.desk.launch(FakePacsViewer(options));
    auto* impax = rig.desk.app<FakePacsViewer>(hidden);
    rig.set_pacs_type(QStringLiteral("impax"));

    const Route route = rig.actions().pacs_window1();
    EXPECT_EQ(route.target, QStringLiteral("pacs"));
    const WindowId got = rig.desk.os().windows().foreground();
    // Any window of the IMPAX process may be the one brought up. The test therefore compares
    // process ids, then reads the key from whichever window came to the front.
    EXPECT_EQ(rig.desk.os().windows().process_id(got), rig.desk.os().windows().process_id(impax->viewer()));
    EXPECT_EQ(rig.desk.typed_text(got), u"1");
}

TEST_F(PacsKeys, OtherPacsWithNothingConfiguredTipsAndSendsNothing) {
    // No process and no title is set for this type. The running Sectra viewer must not be taken as
    // a substitute, which the empty trace at the end confirms.
    rig.set_pacs_type(QStringLiteral("other"));
    const Route route = rig.actions().pacs_measure();
    EXPECT_EQ(route, (Route{QStringLiteral("F18"), QStringLiteral("none"), QStringLiteral("PACS not found"), {}}));
    EXPECT_EQ(rig.tips(), QStringList{QStringLiteral("PACS not found")});
    EXPECT_TRUE(viewer_trace().empty());
}

TEST_F(PacsKeys, OtherPacsFoundByItsTitleFragment) {
    rig.set_pacs_type(QStringLiteral("Other"));
    // A list separated by commas. The first fragment matches no window and must not end the
    // search; the spaces around the second must not spoil its match. The type is written with a
    // capital here and in lower case elsewhere, and both forms have to work.
    rig.set("PACS", "OtherTitles", QStringLiteral(" nothing here , sh radiology "));
    EXPECT_EQ(rig.actions().pacs_window2().target, QStringLiteral("pacs"));
    EXPECT_EQ(rig.desk.typed_text(sectra), u"2");
}

TEST_F(PacsKeys, SettleSettingIsAWholeNumberOrTheFallback) {
    struct Case {
        const char* value;
        std::chrono::milliseconds settle;
    };
    // A value outside 0 to 3000 ms is never stored: the shipped 300 ms runs.
    for (const Case c : {Case{"250.9", 250ms}, Case{"soon", 300ms}, Case{"inf", 300ms}, Case{"", 300ms},
                         Case{"+80", 80ms}, Case{"1e9", 300ms}, Case{"1e15", 300ms}, Case{"-40", 300ms},
                         Case{"3000", 3000ms}}) {
        // A refused value leaves the stored one in place. Without this reset, "soon" would run
        // with the 250 ms left over from the case before it and not with the fallback.
        rig.set("PACS", "SectraSettleMs", QString());
        rig.set("PACS", "SectraSettleMs", QString::fromUtf8(c.value));
        // The previous pass left the viewer in front, where a press needs no activation and logs
        // no settle.
        rig.desk.set_foreground(editor);
        rig.actions().pacs_measure();
        const QString line = rig.logs.messages(QStringLiteral("dictation")).last();
        EXPECT_TRUE(line.contains(QStringLiteral("settle %1 ms,").arg(c.settle.count()))) << c.value << ": "
                                                                                           << line.toStdString();
    }
}

TEST_F(PacsKeys, AWaitOutOfItsRangeIsRefusedAndTheShippedWaitRuns) {
    rig.set("PACS", "SectraReadyTimeoutMs", QStringLiteral("1e9"));
    // The delay is far longer than any allowed wait, so the readiness wait must run into its
    // timeout.
    rig.desk.set_response_delay(sectra, 3600s);  // a viewer that never answers
    // Pressed twice to show that the refusal is logged once, when the value is set, and not again
    // on each press.
    for (int press = 0; press < 2; ++press) {
        rig.desk.set_foreground(editor);
        const auto start = rig.now();
        // A viewer that doesn't answer in time still gets the key; the timeout ends the wait but
        // doesn't cancel the send.
        EXPECT_EQ(rig.actions().pacs_measure().sent, QStringList{QStringLiteral("q")});
        // The settle and the shipped wait take 300 + 600 = 900 ms. The refused 1e9 ms would be
        // more than eleven days.
        EXPECT_LT(rig.now() - start, 4s);
        const QString line = rig.logs.messages(QStringLiteral("dictation")).last();
        EXPECT_TRUE(line.contains(QStringLiteral("ready 600 ms"))) << line.toStdString();
    }
    EXPECT_EQ(rig.logs.messages(QStringLiteral("config"))
                  .filter(QStringLiteral("[PACS] SectraReadyTimeoutMs 1e9 refused (a number of milliseconds from 0 to "
                                         "3000 is needed)"))
                  .size(),
              1);
}

TEST_F(PacsKeys, ActivationTimeoutIsBounded) {
    // A window that takes every foreground request and keeps the foreground,
    // so each attempt waits out its whole timeout.
    const WindowId squatter =
        rig.desk.launch(FakeApp(AppSpec{u"kiosk.exe", {}, WindowSpec{.title = u"Kiosk"}}));
    rig.desk.set_foreground(squatter);
    rig.desk.windows().squat_foreground(squatter);
    rig.set("PowerScribe", "ActivateTimeout", QStringLiteral("600"));
    const auto start = rig.now();
    // When the viewer can't be brought to the front, the route ends with the target "none".
    EXPECT_EQ(rig.actions().pacs_measure().target, QStringLiteral("none"));
    EXPECT_LT(rig.now() - start, 60s);
}

TEST_F(PacsKeys, EachWindowOfTheViewerIsTriedBeforeGivingUp) {
    // IMPAX keeps a main window on each monitor; the first in z-order refuses
    // the foreground (both of its attempts).
    const WindowId impax = rig.desk.launch(FakePacsViewer(FakePacsViewer::impax()));
    // Sharing the process id is what makes this window count as part of the same viewer.
    const WindowId second = rig.desk.add_window(
        {.title = u"IMPAX monitor 2", .pid = rig.desk.os().windows().process_id(impax)});
    rig.set_pacs_type(QStringLiteral("impax"));
    // The two refusals below hit the first two foreground requests. They use up both attempts on
    // this window only if it is tried first, hence the check that it is topmost.
    ASSERT_EQ(rig.desk.windows().z_order().front(), second);
    rig.desk.refuse_foreground(2);

    const Route route = rig.actions().pacs_window1();
    EXPECT_EQ(route.target, QStringLiteral("pacs"));
    EXPECT_EQ(rig.desk.typed_text(impax), u"1");
    EXPECT_EQ(rig.desk.typed_text(second), u"");
}

// A next-case chord that is no chord never reaches the settings: the shipped
// one is sent and listed.
TEST_F(PacsKeys, AnUnreadableNextCaseChordIsNeverStoredAndTheShippedOneIsSent) {
    rig.set("PACS", "SectraNextCaseKeys", QStringLiteral("Ctrl+Nosuchkey"));
    rig.launch_powerscribe();
    const Route route = rig.actions().sign_off_and_advance();
    // Both keys appear in sending order, F12 for PowerScribe and then the shipped chord for the
    // viewer. An empty detail means there was nothing to report.
    EXPECT_EQ(route, (Route{QStringLiteral("Ctrl+F12"), QStringLiteral("ps+pacs"), {},
                            {QStringLiteral("F12"), QStringLiteral("Ctrl+Numpad0")}}));
    EXPECT_EQ(rig.desk.typed_text(sectra), u"{Ctrl+Numpad0}");
}

TEST_F(PacsKeys, SignOffAndAdvanceSignsThenSendsTheNextCaseChord) {
    const WindowId ps = rig.launch_powerscribe();
    // The user still holds Ctrl of Ctrl+F12 and lets go 0.2 s later.
    rig.desk.input().hold_key(core::VK_CONTROL, true);
    const auto start = rig.now();
    // The callback fires while the action below is waiting for Ctrl to come up. It has to be
    // scheduled first, or the wait would find the key still held.
    rig.desk.after(std::chrono::milliseconds(200), [this] { rig.desk.input().hold_key(core::VK_CONTROL, false); });
    const Route route = rig.actions().sign_off_and_advance();
    EXPECT_EQ(route, (Route{QStringLiteral("Ctrl+F12"), QStringLiteral("ps+pacs"), {},
                            {QStringLiteral("F12"), QStringLiteral("Ctrl+Numpad0")}}));
    EXPECT_EQ(rig.desk.typed_text(ps), u"{F12}") << "not merged with the held Ctrl";
    // F12 goes out after the release at 200 ms. Sent earlier, it would reach PowerScribe as
    // Ctrl+F12.
    EXPECT_GE(rig.key_downs(ps).at(0) - start, 200ms);
    EXPECT_EQ(rig.desk.typed_text(sectra), u"{Ctrl+Numpad0}");
    EXPECT_GE(rig.key_downs(sectra).at(0) - rig.key_downs(ps).at(0), 300ms) << "the sign-off settle";
}

TEST_F(PacsKeys, SignOffWhoseF12NeverWentOutLeavesThePacsOnTheStudy) {
    const WindowId ps = rig.launch_powerscribe();
    // The count is well above one so that a repeated attempt would be refused too.
    rig.desk.refuse_send_input(50);  // every injection from here on
    const QString text = QStringLiteral("F12 not sent to PowerScribe; Sectra advance skipped");
    // The same text serves as the route's detail and as the tip, so the user sees the reason that
    // is reported.
    EXPECT_EQ(rig.actions().sign_off_and_advance(), (Route{QStringLiteral("Ctrl+F12"), QStringLiteral("none"), text, {}}));
    EXPECT_EQ(rig.tips(), QStringList{text});
    EXPECT_TRUE(viewer_trace().empty());
    EXPECT_EQ(rig.desk.typed_text(ps), u"");
    EXPECT_NE(rig.desk.os().windows().foreground(), sectra) << "the viewer is not even brought up";
}

TEST_F(PacsKeys, SignOffWithOtherPacsAndNoChordSignsOnly) {
    rig.set_pacs_type(QStringLiteral("other"));
    rig.launch_powerscribe();
    // The sign-off still counts as done: the target is "ps" and F12 is listed, while the detail
    // tells why the viewer didn't move on.
    EXPECT_EQ(rig.actions().sign_off_and_advance(),
              (Route{QStringLiteral("Ctrl+F12"), QStringLiteral("ps"),
                     QStringLiteral("signed; no next-case chord for this PACS"), {QStringLiteral("F12")}}));
}

TEST_F(PacsKeys, SignOffWithoutPowerScribeSendsNothing) {
    const Route route = rig.actions().sign_off_and_advance();
    EXPECT_EQ(route, (Route{QStringLiteral("Ctrl+F12"), QStringLiteral("none"),
                            QStringLiteral("PowerScribe not found; Sectra advance skipped"), {}}));
    EXPECT_EQ(rig.tips(), QStringList{QStringLiteral("PowerScribe not found; Sectra advance skipped")});
    EXPECT_TRUE(viewer_trace().empty());
    EXPECT_EQ(rig.desk.typed_text(editor), u"");
}

TEST_F(PacsKeys, SignOffWithThePacsMissingSaysSo) {
    // Ending the process takes the viewer away after the fixture has started it. PowerScribe is
    // signed all the same, since a missing viewer is noticed without holding back F12.
    rig.desk.processes().terminate(rig.desk.os().windows().process_id(sectra), 0);
    rig.launch_powerscribe();
    EXPECT_EQ(rig.actions().sign_off_and_advance(),
              (Route{QStringLiteral("Ctrl+F12"), QStringLiteral("ps"), QStringLiteral("Signed PowerScribe; Sectra not found"),
                     {QStringLiteral("F12")}}));
    EXPECT_EQ(rig.tips(), QStringList{QStringLiteral("Signed PowerScribe; Sectra not found")});
}

TEST_F(PacsKeys, F12RouterSignsAndAdvancesOnlyWithCtrlDown) {
    const WindowId ps = rig.launch_powerscribe();
    // No Ctrl is held here, so F12 is passed on to PowerScribe and the viewer stays on its study.
    EXPECT_EQ(rig.actions().f12_router(),
              (Route{QStringLiteral("F12"), QStringLiteral("ps"), {}, {QStringLiteral("F12")}}));
    EXPECT_EQ(rig.desk.typed_text(ps), u"{F12}");
    EXPECT_TRUE(viewer_trace().empty());
}

namespace {

// Another program's window whose caption names the PACS.
struct PacsLookAlikeCase {
    const char* name;
    const char16_t* method;
    QString pacs_type;
    bool pacs_running;
    bool page_in_front;
    Route route;
    std::u16string viewer_gets;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. A failing case is then shown by its name.
void PrintTo(const PacsLookAlikeCase& c, std::ostream* os) {
    *os << c.name;
}

class PacsLookAlike : public PacsKeys, public ::testing::WithParamInterface<PacsLookAlikeCase> {};

}  // namespace

TEST_P(PacsLookAlike, APageNamingThePacsIsNotThePacs) {
    const PacsLookAlikeCase& c = GetParam();
    rig.set_pacs_type(c.pacs_type);
    // With a process configured, a matching title isn't enough. The "other" case expects "PACS not
    // found" although both the page and the running Sectra viewer are there, since neither belongs
    // to viewer.exe.
    rig.set("PACS", "OtherProcess", QStringLiteral("viewer.exe"));
    rig.set("PACS", "OtherTitles", QStringLiteral("Sectra"));
    rig.launch_powerscribe();
    if (!c.pacs_running) {
        rig.desk.processes().terminate(rig.desk.os().windows().process_id(sectra), 0);
    }
    const WindowId page =
        rig.desk.launch(FakeApp(AppSpec{u"chrome.exe", {}, WindowSpec{.title = u"Sectra SH Radiology user guide - Chrome"}}));
    // With the page in front, a check by caption would take it for the viewer and type into it.
    // The expected detail "activated" shows that the real viewer was brought up instead.
    rig.desk.set_foreground(c.page_in_front ? page : editor);

    QList<Route> routes;
    features::DictationHooks hooks;
    // run() only tells whether the method was run, so the route is collected through the hook.
    // Comparing the whole list also proves that one press reports exactly one route.
    hooks.on_route = [&](const Route& r) { routes << r; };
    ASSERT_TRUE(rig.actions(hooks).run(c.method));
    EXPECT_EQ(routes, QList<Route>{c.route});
    EXPECT_EQ(rig.desk.typed_text(page), u"");
    // The viewer's text is read only where its process was left running.
    if (c.pacs_running) {
        EXPECT_EQ(rig.desk.typed_text(sectra), c.viewer_gets);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ByProcess, PacsLookAlike,
    ::testing::Values(
        PacsLookAlikeCase{"SectraNotRunning", u"pacs_measure", QStringLiteral("sectra"), false, false,
                          {QStringLiteral("F18"), QStringLiteral("none"), QStringLiteral("Sectra not found"), {}}, u""},
        PacsLookAlikeCase{"PageInFrontOfSectra", u"pacs_measure", QStringLiteral("sectra"), true, true,
                          {QStringLiteral("F18"), QStringLiteral("pacs"), QStringLiteral("activated"), {QStringLiteral("q")}},
                          u"q"},
        PacsLookAlikeCase{"OtherPacsWithAProcessNotRunning", u"pacs_measure", QStringLiteral("other"), true, false,
                          {QStringLiteral("F18"), QStringLiteral("none"), QStringLiteral("PACS not found"), {}}, u""},
        PacsLookAlikeCase{"SignOffWithSectraNotRunning", u"sign_off_and_advance", QStringLiteral("sectra"), false, false,
                          {QStringLiteral("Ctrl+F12"), QStringLiteral("ps"),
                           QStringLiteral("Signed PowerScribe; Sectra not found"), {QStringLiteral("F12")}},
                          u""}),
    [](const ::testing::TestParamInfo<PacsLookAlikeCase>& info) { return std::string(info.param.name); });

TEST_F(PacsKeys, SignOffSendsNothingWhenPowerScribeLostTheFrontDuringTheWait) {
    const WindowId ps = rig.launch_powerscribe();
    const WindowId email =
        rig.desk.launch(FakeApp(AppSpec{u"outlook.exe", {}, WindowSpec{.title = u"New message - Message (HTML)"}}));
    // While the user still holds Ctrl, a new message window takes the front.
    rig.desk.input().hold_key(core::VK_CONTROL, true);
    // Set to happen at 100 ms, before Ctrl comes up at 200 ms. PowerScribe has thus lost the front
    // by the time F12 could go out, and the front window must be checked again after the wait, or
    // the key would land in the message.
    rig.desk.after(std::chrono::milliseconds(100), [&] { rig.desk.set_foreground(email); });
    rig.desk.after(std::chrono::milliseconds(200), [this] { rig.desk.input().hold_key(core::VK_CONTROL, false); });
    const QString text = QStringLiteral("PowerScribe not in front; Sectra advance skipped");

    EXPECT_EQ(rig.actions().sign_off_and_advance(), (Route{QStringLiteral("Ctrl+F12"), QStringLiteral("none"), text, {}}));
    EXPECT_EQ(rig.tips(), QStringList{text});
    EXPECT_EQ(rig.desk.typed_text(email), u"");
    EXPECT_EQ(rig.desk.typed_text(ps), u"");
    EXPECT_TRUE(viewer_trace().empty());
}

TEST_F(PacsKeys, SignOffInForegroundModeSignsWhateverIsInFrontAndAdvances) {
    // In this mode F12 goes to the foreground window, here the editor, and PowerScribe need not be
    // running. The route still names the target "ps+pacs".
    rig.set("Dictation", "Source", QStringLiteral("foreground"));
    EXPECT_EQ(rig.actions().sign_off_and_advance(),
              (Route{QStringLiteral("Ctrl+F12"), QStringLiteral("ps+pacs"), {},
                     {QStringLiteral("F12"), QStringLiteral("Ctrl+Numpad0")}}));
    EXPECT_EQ(rig.desk.typed_text(editor), u"{F12}");
    EXPECT_EQ(rig.desk.typed_text(sectra), u"{Ctrl+Numpad0}");
}

// What counts is the key-down. With one call let through, F12 goes down and its release is
// refused: the route notes this without a tip and the viewer advances. With none let through, F12
// never went down and the viewer stays put.
TEST_F(PacsKeys, SignOffFollowsWhetherF12WasPressed) {
    struct Case {
        const char* name;
        int refused_after;  // SendInput calls let through before the one refused
        std::u16string ps_gets;
        Route route;
        QStringList tips;
    };
    const QString skipped = QStringLiteral("F12 not sent to PowerScribe; Sectra advance skipped");
    const Case cases[] = {
        // Only the release was refused: PowerScribe signed, so the viewer moves on.
        {"KeyUpRefused", 1, u"{F12}",
         {QStringLiteral("Ctrl+F12"), QStringLiteral("ps+pacs"), QStringLiteral("release not sent: F12"),
          {QStringLiteral("F12"), QStringLiteral("Ctrl+Numpad0")}},
         {}},
        {"KeyDownRefused", 0, u"", {QStringLiteral("Ctrl+F12"), QStringLiteral("none"), skipped, {}}, {skipped}},
    };
    for (const Case& c : cases) {
        // Each case gets a rig of its own, so tips, typed text and the refusal count don't carry
        // over from the case before.
        test::DictationRig fresh;
        const WindowId front = test::launch_editor_in_front(fresh.desk);
        const WindowId pacs = fresh.desk.launch(FakePacsViewer(FakePacsViewer::sectra()));
        const WindowId ps = fresh.launch_powerscribe();
        fresh.desk.set_foreground(front);
        // Armed last, right before the action, so that the calls counted are those of the sign-off
        // and not of the setup.
        fresh.desk.refuse_send_input(1, c.refused_after);

        EXPECT_EQ(fresh.actions().sign_off_and_advance(), c.route) << c.name;
        EXPECT_EQ(fresh.desk.typed_text(ps), c.ps_gets) << c.name;
        // The chord is expected exactly when the route claims to have reached the viewer, which
        // ties the report to what was really typed.
        EXPECT_EQ(fresh.desk.typed_text(pacs), c.route.target == u"ps+pacs" ? u"{Ctrl+Numpad0}" : u"") << c.name;
        EXPECT_EQ(fresh.tips(), c.tips) << c.name;
    }
}
