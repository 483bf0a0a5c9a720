/*
 * Drives the log page directly, without a main window: lines are appended by hand and the results
 * read back from the page's text, its ring count and the simulated clipboard. Each test builds its
 * own rig and context before the page, which takes the context by reference, so both must outlive
 * it. The ring holds what was logged, while the view holds what the filter lets through, and
 * copying follows the view.
 */
#include "ui/pages/log_page.h"

#include "support/log_capture.h"
#include "support/ui_harness.h"
#include "support/ui_rig.h"

#include <QLineEdit>

namespace tessal::ui {
namespace {

using LogPageTest = test::UiTest;

TEST_F(LogPageTest, KeepsTheLast2000Lines) {
    test::LogCapture log;
    test::UiRig rig;
    UiContext context = rig.context();
    LogPage page(context);
    for (int i = 1; i <= 2500; ++i) {
        page.append_log_line(QStringLiteral("2026-12-15 08:00:00 app: line %1").arg(i));
    }
    EXPECT_EQ(page.ring_size(), 2000);
    const QStringList shown = page.view_text().split(QLatin1Char('\n'));
    ASSERT_EQ(shown.size(), 2000);
    EXPECT_TRUE(shown.front().endsWith(QStringLiteral("line 501")));
    EXPECT_TRUE(shown.back().endsWith(QStringLiteral("line 2500")));
}

TEST_F(LogPageTest, FilterIgnoresCaseAndCopyTakesWhatIsShown) {
    test::LogCapture log;
    test::UiRig rig;
    UiContext context = rig.context();
    LogPage page(context);
    // A new page may already hold recent log lines, so the count below is taken relative to this
    // one.
    const int before = page.ring_size();
    page.append_log_line(QStringLiteral("2026-12-15 08:00:00 tessal: zebra forward: sent"));
    page.append_log_line(QStringLiteral("2026-12-15 08:00:01 hotkeys: registered"));
    // Both the capitals and the surrounding spaces must be ignored for this to match "zebra".
    page.filter_field()->setText(QStringLiteral("  ZEBRA "));
    EXPECT_EQ(page.view_text(), QStringLiteral("2026-12-15 08:00:00 tessal: zebra forward: sent"));
    // A line that does not match enters the ring and shows once the filter goes.
    page.append_log_line(QStringLiteral("2026-12-15 08:00:02 jobs: idle"));
    EXPECT_FALSE(page.view_text().contains(QStringLiteral("jobs: idle")));
    page.copy_all();
    EXPECT_EQ(rig.desk.clipboard_text(), std::u16string(u"2026-12-15 08:00:00 tessal: zebra forward: sent"));
    page.filter_field()->clear();
    EXPECT_EQ(page.ring_size(), before + 3);
    EXPECT_TRUE(page.view_text().endsWith(QStringLiteral("jobs: idle")));
}

// A Copy the clipboard refuses (a transfer holds it) says so on the page; the
// next one that lands clears the message.
TEST_F(LogPageTest, ACopyTheClipboardRefusesIsSaid) {
    test::UiRig rig;
    UiContext context = rig.context();
    LogPage page(context);
    page.append_log_line(QStringLiteral("2026-12-15 08:00:00 jobs: idle"));
    {
        // The lease lasts until the block closes, which frees the clipboard for the second copy.
        const core::Lease transfer = rig.clipboard.lease(QStringLiteral("forward"));
        page.copy_all();
        EXPECT_NE(rig.desk.clipboard_text(), page.view_text().toStdU16String());
        EXPECT_TRUE(page.copy_error().startsWith(QStringLiteral("Nothing was copied: ")));
    }
    page.copy_all();
    EXPECT_EQ(rig.desk.clipboard_text(), page.view_text().toStdU16String());
    EXPECT_EQ(page.copy_error(), QString());
}

TEST_F(LogPageTest, OpenFolderPrefersTheAction) {
    test::LogCapture log;
    test::UiRig rig;
    UiContext context = rig.context();
    int opened = 0;
    context.actions[QStringLiteral("app.open_log")] = [&](const ActionArgs&) -> ActionResult {
        ++opened;
        return std::nullopt;
    };
    LogPage page(context);
    page.open_folder();
    EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace tessal::ui
