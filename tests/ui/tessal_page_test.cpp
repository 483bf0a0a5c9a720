/*
 * Checks what the Tessal page shows and does, using real pipelines over a simulated desktop. A
 * test changes the scene, by launching a browser or setting a config value, then calls refresh()
 * or open_external() and reads the page's lines back. The shell records the addresses it is asked
 * to open, which shows whether a request got through. The last three tests cover the page's
 * polling, which needs two things at once: the page is the current one, and it is visible.
 */
#include "ui/pages/tessal_page.h"

#include "core/site.h"
#include "features/tessal/pipelines.h"
#include "platform/sim/shell.h"
#include "support/transfer_scene.h"
#include "support/ui_harness.h"
#include "ui/theme.h"
#include "ui/ui_context.h"

#include <QLabel>

namespace tessal::ui {
namespace {

using TessalPageTest = test::UiTest;

// The real pipelines on a transfer scene, lent to a context.
struct Scene {
    // The order of the members matters. The pipelines hold on to parts of the scene and the
    // context points at both, so the scene is built first and destroyed last. Tests declare a
    // Scene before the page, so the page goes before what it uses.
    test::TransferScene scene;
    features::TessalPipelines pipes{*scene.config, scene.notifier, nullptr, scene.watcher.get(), scene.clipboard,
                                    features::PipelineServices{scene.windows, scene.input, scene.uia, scene.browsers,
                                                               scene.editors, scene.study_key}};
    // Runs once, during construction, when the members above already exist. The pointers lead into
    // this object, so a copy of a Scene would have a context that still points at the first one.
    UiContext context = [this] {
        UiContext c;
        c.cfg = scene.config.get();
        c.tessal = &pipes;
        c.windows = &scene.windows;
        c.browsers = &scene.browsers;
        return c;
    }();
};

// Known programs are matched whatever their case. Others lose ".exe" and keep the rest as written,
// and an empty name stays empty.
TEST(BrowserName, KnownBrowsersAndOthers) {
    EXPECT_EQ(browser_name(QStringLiteral("msedge.exe")), QStringLiteral("Edge"));
    EXPECT_EQ(browser_name(QStringLiteral("CHROME.EXE")), QStringLiteral("Chrome"));
    EXPECT_EQ(browser_name(QStringLiteral("vivaldi.exe")), QStringLiteral("vivaldi"));
    EXPECT_EQ(browser_name(QString()), QString());
}

TEST_F(TessalPageTest, StatusFollowsTheTessalWindow) {
    Scene s;
    TessalPage page(s.context);
    page.refresh();
    EXPECT_EQ(page.status_line(), QStringLiteral("Tessal AI window: not open - open it in your browser"));
    EXPECT_TRUE(page.status_style().isEmpty());
    s.scene.launch_browser();
    // The launch alone does not change the line. The page looks for the window again on refresh(),
    // called here directly so that the test need not wait for the timer.
    page.refresh();
    EXPECT_EQ(page.status_line(), QStringLiteral("Tessal AI window: open (Edge)"));
    EXPECT_EQ(page.status_style(), QStringLiteral("color: %1;").arg(token(u"OK")));
}

TEST_F(TessalPageTest, AnUnlistedBrowserShowsItsProcessName) {
    Scene s;
    // Sets up a program that browser_name does not know, with a window title that contains "Tessal
    // AI".
    platform::sim::AppSpec spec;
    spec.exe_file = u"vivaldi.exe";
    spec.window.title = u"Tessal AI - Vivaldi";
    s.scene.launch_editor(spec);
    TessalPage page(s.context);
    page.refresh();
    EXPECT_EQ(page.status_line(), QStringLiteral("Tessal AI window: open (vivaldi)"));
}

TEST_F(TessalPageTest, BlankKeysShowADashAndABlankUrlOpensTheShippedAddress) {
    Scene s;
    s.scene.set(QStringLiteral("Hotkeys"), QStringLiteral("ForwardFinal"), QString());
    s.scene.set(QStringLiteral("Tessal"), QStringLiteral("Url"), QString());
    TessalPage page(s.context);
    EXPECT_EQ(page.button_texts().last(), QStringLiteral("Send signed report (training) (—)"));
    const QString shipped = QString::fromUtf16(core::TESSAL_AI_URL.data(), static_cast<qsizetype>(core::TESSAL_AI_URL.size()));
    EXPECT_EQ(page.address_line(), shipped);
    page.open_external();
    // Stops the test if nothing was opened, since back() on an empty list is undefined.
    ASSERT_FALSE(s.scene.desk.shell().opens().empty());
    EXPECT_EQ(QString::fromStdU16String(s.scene.desk.shell().opens().back()), shipped);
}

// An address the browser road refuses is said on the page, not only in the
// log; a good one opens and clears the message.
TEST_F(TessalPageTest, AnAddressThatCannotBeOpenedIsSaidOnThePage) {
    Scene s;
    s.scene.set(QStringLiteral("Tessal"), QStringLiteral("Url"), QStringLiteral("file:///C:/Windows/notepad.exe"));
    TessalPage page(s.context);
    page.open_external();
    EXPECT_TRUE(s.scene.desk.shell().opens().empty());
    EXPECT_TRUE(page.open_error().startsWith(QStringLiteral("Could not open Tessal AI: ")));
    s.scene.set(QStringLiteral("Tessal"), QStringLiteral("Url"), QStringLiteral("https://tessal.example/tessal-ai"));
    // No refresh() comes between the new address and this call, so the page must read the address
    // when it opens it.
    page.open_external();
    ASSERT_FALSE(s.scene.desk.shell().opens().empty());
    EXPECT_EQ(page.open_error(), QString());
    EXPECT_EQ(page.address_line(), QStringLiteral("https://tessal.example/tessal-ai"));
}

// A reload (or a Save) that re-keys the transfers reaches the buttons and the
// hotkey line on the next refresh, without a restart.
TEST_F(TessalPageTest, NewKeysFromAReloadReachTheButtonsAndTheHotkeyLine) {
    Scene s;
    s.scene.set(QStringLiteral("Hotkeys"), QStringLiteral("Forward"), QStringLiteral("F9"));
    TessalPage page(s.context);
    EXPECT_EQ(page.button_texts().first(), QStringLiteral("Send draft (F9)"));
    s.scene.set(QStringLiteral("Hotkeys"), QStringLiteral("Forward"), QStringLiteral("Ctrl+Alt+K"));
    page.refresh();
    EXPECT_EQ(page.button_texts().first(), QStringLiteral("Send draft (Ctrl+Alt+K)"));
    // The button and the hotkey line each build their own text from the key, so both are checked.
    EXPECT_TRUE(page.hotkey_line().startsWith(QStringLiteral("Hotkeys: Ctrl+Alt+K send draft · ")));
}

TEST_F(TessalPageTest, TheTimerPausesWhileTheWindowIsHidden) {
    Scene s;
    QWidget window;
    auto* page = new TessalPage(s.context, &window);
    window.show();
    page->set_current(true);
    ASSERT_TRUE(page->polling());
    window.hide();  // to the tray
    EXPECT_FALSE(page->polling());
    window.show();
    EXPECT_TRUE(page->polling());
    // Leaving the page stops polling, and the hide and show that follow prove that showing the
    // window does not restart it alone.
    page->set_current(false);
    window.hide();
    window.show();
    EXPECT_FALSE(page->polling());  // shown again, but no longer the current page
}

// The window in the tray when the page is chosen (a tray or key action shows
// the page before the window): its timer waits for the window to be shown.
TEST_F(TessalPageTest, MadeCurrentWhileTheWindowIsHiddenItPollsOnlyOnceShown) {
    Scene s;
    QWidget window;
    auto* page = new TessalPage(s.context, &window);
    page->set_current(true);
    EXPECT_FALSE(page->polling());
    window.show();
    EXPECT_TRUE(page->polling());
}

// The opposite half of the rule: a visible page does not poll until it is made current.
TEST_F(TessalPageTest, TheTimerRunsOnlyWhileCurrent) {
    Scene s;
    TessalPage page(s.context);
    page.show();
    EXPECT_FALSE(page.polling());
    page.set_current(true);
    EXPECT_TRUE(page.polling());
    page.set_current(false);
    EXPECT_FALSE(page.polling());
}

}  // namespace
}  // namespace tessal::ui
