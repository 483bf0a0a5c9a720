#include "ui/log_feed.h"

#include "support/ui_harness.h"
#include "support/ui_rig.h"
#include "ui/pages/dashboard_page.h"
#include "ui/pages/dictation_page.h"
#include "ui/pages/log_page.h"
#include "ui/ui_context.h"

#include <QAbstractScrollArea>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <memory>

namespace tessal::ui {
namespace {

using LogFeedTest = test::UiTest;

// Every feed follows by its scroll position, whatever moved it: a reader who
// went up with the keyboard stays where they are as new lines arrive, and one
// back at the bottom with the keyboard follows again.
TEST_F(LogFeedTest, AKeyboardReaderIsNotPulledToTheNewestLine) {
    struct Row {
        const char* name;
        std::function<Page*(UiContext&)> make;
        std::function<QAbstractScrollArea*(Page*)> feed;
    };
    const auto list = [](Page* page) -> QAbstractScrollArea* { return page->findChild<QListWidget*>(); };
    const std::vector<Row> rows = {
        {"dashboard", [](UiContext& c) -> Page* { return new DashboardPage(c); }, list},
        {"dictation", [](UiContext& c) -> Page* { return new DictationPage(c); }, list},
        {"log", [](UiContext& c) -> Page* { return new LogPage(c); },
         [](Page* page) -> QAbstractScrollArea* { return page->findChild<QPlainTextEdit*>(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::UiRig rig;
        UiContext context = rig.context();
        std::unique_ptr<Page> page(row.make(context));
        page->resize(1000, 700);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        QStringList lines;
        // Far more than any of the pages shows at once, whatever the system's font.
        for (int i = 0; i < 200; ++i) {
            lines << QStringLiteral("2026-01-01 10:00:00 dictation: F%1 -> PowerScribe").arg(i);
        }
        page->append_log_lines(lines);
        test::drain_events();
        QAbstractScrollArea* feed = row.feed(page.get());
        ASSERT_NE(feed, nullptr);
        QScrollBar* bar = feed->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "the feed must overflow for this test";
        ASSERT_EQ(bar->value(), bar->maximum());

        feed->setFocus();
        // From the newest row up to the oldest, as a reader goes back.
        QTest::keyClick(feed, Qt::Key_End);
        QTest::keyClick(feed, Qt::Key_Home);
        test::drain_events();
        const int read_at = bar->value();
        ASSERT_LT(read_at, bar->maximum()) << "the key scrolled up";
        page->append_log_line(QStringLiteral("2026-01-01 10:00:01 dictation: F12 -> PowerScribe"));
        test::drain_events();
        EXPECT_EQ(bar->value(), read_at) << "the reader's place is kept";

        QTest::keyClick(feed, Qt::Key_End);
        test::drain_events();
        ASSERT_EQ(bar->value(), bar->maximum());
        page->append_log_line(QStringLiteral("2026-01-01 10:00:02 dictation: F13 -> PowerScribe"));
        test::drain_events();
        EXPECT_EQ(bar->value(), bar->maximum()) << "back at the bottom, it follows";
    }
}

}  // namespace
}  // namespace tessal::ui
