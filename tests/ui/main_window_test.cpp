#include "ui/main_window.h"

#include "core/log.h"
#include "core/paths.h"
#include "support/gate.h"
#include "support/log_capture.h"
#include "support/bound_environment.h"
#include "support/ui_fit.h"
#include "support/ui_harness.h"
#include "support/ui_rig.h"
#include "ui/page.h"
#include "ui/pages/dashboard_page.h"
#include "ui/pages/dictation_page.h"
#include "ui/pages/log_page.h"
#include "ui/ps_summary.h"
#include "ui/screen_area.h"
#include "ui/switch.h"
#include "ui/orbell_widget.h"
#include "features/orbell/pace_tracker.h"
#include "support/qt_eventually.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QListWidget>
#include <QScrollBar>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace tessal::ui {
namespace {

using MainWindowTest = test::UiTest;

// A page that records what the window calls.
class RecordingPage : public Page {
public:
    using Page::Page;
    void refresh() override { ++refreshes; }
    void append_log_line(const QString& line) override {
        lines << line;
        on_gui_thread = on_gui_thread && QThread::currentThread() == QApplication::instance()->thread();
    }
    void set_current(bool current) override { currents << current; }
    int refreshes = 0;
    QStringList lines;
    QList<bool> currents;
    bool on_gui_thread = true;
};

PageFactories recording_pages(std::map<QString, RecordingPage*>& made) {
    PageFactories factories;
    for (const PageRow& row : page_order(core::current_edition())) {
        factories[row.key] = [&made, key = row.key](UiContext&, QWidget* parent) -> QWidget* {
            auto* page = new RecordingPage(parent);
            made[key] = page;
            return page;
        };
    }
    return factories;
}

QString window_json(test::UiRig& rig) { return core::state_path(rig.desk.os().environment(), QStringLiteral("window")); }

TEST(PageOrder, ShapedByTheEdition) {
    QStringList secure;
    for (const PageRow& row : page_order(core::Edition::Hipaa, true)) {
        secure << row.label;
    }
    EXPECT_EQ(secure, (QStringList{"Dashboard", "Tessal AI", "Dictation", "Productivity", "Compliance", "Log", "Settings"}));
    QStringList personal;
    for (const PageRow& row : page_order(core::Edition::Personal, false)) {
        personal << row.key;
    }
    EXPECT_FALSE(personal.contains(QStringLiteral("worksheets")));
    bool worksheets = false;
    for (const PageRow& row : page_order(core::Edition::Personal, true)) {
        worksheets = worksheets || row.key == u"worksheets";
    }
    EXPECT_EQ(worksheets, core::feature_enabled(u"tarvik", core::Edition::Personal));
}

TEST_F(MainWindowTest, ClosingHidesUntilTheProgramQuits) {
    test::UiRig rig;
    UiContext context = rig.context();
    std::map<QString, RecordingPage*> made;
    MainWindow window(context, recording_pages(made));
    window.show();
    QFile::remove(window_json(rig));
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(QFile::exists(window_json(rig)));
    window.show();
    context.quitting = true;
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, GeometryRestoreAndItsFailures) {
    test::LogCapture log;
    test::UiRig rig;
    UiContext context = rig.context();
    std::map<QString, RecordingPage*> made;
    {
        // No file: the default size, centred in the primary screen's area.
        MainWindow window(context, recording_pages(made));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_EQ(window.size(), QSize(1180, 760));
        EXPECT_EQ(window.pos(), QPoint(available.x() + (available.width() - 1180) / 2,
                                       available.y() + (available.height() - 760) / 2));
        window.resize(1000, 700);
        window.shutdown();
        window.shutdown();  // harmless twice
    }
    {
        MainWindow window(context, recording_pages(made));
        EXPECT_EQ(window.size(), QSize(1000, 700));
        window.shutdown();
    }
    QFile file(window_json(rig));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not json {");
    file.close();
    MainWindow broken(context, recording_pages(made));
    EXPECT_EQ(broken.size(), QSize(1180, 760));
    EXPECT_TRUE(log.contains(QStringLiteral("could not restore window geometry: not JSON")));
    broken.shutdown();
}

// The client rectangle a default window gets, frame and all inside the area.
TEST(ScreenArea, ADefaultWindowKeepsItsFrameInsideTheArea) {
    const QMargins windows_frame(8, 31, 8, 8);  // a framed window's title bar and borders
    const struct {
        const char* what;
        QRect available;
        QMargins frame;
        QRect client;
    } rows[] = {
        {"1920x1080 at 100 %", {0, 0, 1920, 1040}, windows_frame, {370, 151, 1180, 760}},
        {"1920x1080 at 150 %: the height gives way to the frame", {0, 0, 1280, 688}, windows_frame, {50, 31, 1180, 649}},
        {"a small monitor right of the primary", {1920, 0, 1024, 700}, windows_frame, {1928, 31, 1008, 661}},
        {"a frame the system has not told", {0, 0, 1280, 688}, QMargins(), {50, 0, 1180, 688}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QRect client = centred_in_area(QSize(1180, 760), row.available, row.frame);
        EXPECT_EQ(client, row.client);
        EXPECT_TRUE(row.available.contains(client.marginsAdded(row.frame)));
    }
}

// Run again on a 1920x1080 screen at 150 % with framed windows
// (ui_tests_150): the whole default window, title bar included, is on screen.
using WindowFitTest = test::UiTest;

TEST_F(WindowFitTest, TheDefaultWindowAndItsFrameFitTheScreen) {
    test::UiRig rig;
    UiContext context = rig.context();
    std::map<QString, RecordingPage*> made;
    QFile::remove(window_json(rig));
    MainWindow window(context, recording_pages(made));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    test::drain_events();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(available.contains(window.frameGeometry()))
        << "frame " << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
        << window.frameGeometry().width() << "x" << window.frameGeometry().height() << " on " << available.width()
        << "x" << available.height();
    EXPECT_EQ(window.width(), std::min(1180, available.width()));
    window.shutdown();
}

// A desktop that tells no frame before the window is up (X11 with a window
// manager) has it placed as if frameless: its title bar would push the bottom
// off the screen. Once up, with its frame told, it fits, frame and all.
TEST_F(WindowFitTest, AWindowPlacedWithoutItsFrameFitsOnceShown) {
    test::UiRig rig;
    UiContext context = rig.context();
    std::map<QString, RecordingPage*> made;
    QFile::remove(window_json(rig));
    MainWindow window(context, recording_pages(made));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    window.setGeometry(centred_in_area(QSize(1180, 760), available, QMargins()));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    test::drain_events();
    if (window.windowHandle()->frameMargins().isNull()) {
        window.shutdown();
        GTEST_SKIP() << "windows without frames here; ui_tests_150 runs this with framed windows";
    }
    EXPECT_TRUE(available.contains(window.frameGeometry()))
        << "frame " << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
        << window.frameGeometry().width() << "x" << window.frameGeometry().height() << " on " << available.width()
        << "x" << available.height();
    EXPECT_EQ(window.width(), std::min(1180, available.width()));
    window.shutdown();
}

// The Settings page's controls, in the smallest window and the default one:
// each whole inside the page and, where one row of them fits the page (a font
// as wide as the stand-ins of a bare Wine prefix may not), all on the Save
// button's centre line, none wrapped alone below.
TEST_F(WindowFitTest, TheSettingsControlsKeepOneRowOnOneCentreLine) {
    const struct {
        const char16_t* edition;
        QSize window;
    } rows[] = {
        {u"personal", {900, 560}}, {u"portable", {900, 560}}, {u"hipaa", {900, 560}},
        {u"personal", {1180, 760}}, {u"hipaa", {1180, 760}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 at %2x%3")
                         .arg(QString::fromUtf16(row.edition))
                         .arg(row.window.width())
                         .arg(row.window.height())
                         .toStdString());
        test::BoundEnvironment edition(row.edition);
        test::UiRig rig;
        UiContext context = rig.context();
        MainWindow window(context);
        window.resize(row.window);
        window.show_page(QStringLiteral("settings"));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        test::drain_events();
        QWidget* page = window.page(QStringLiteral("settings"));
        ASSERT_NE(page, nullptr);
        std::map<QString, QRect> placed;  // by text, in the page's coordinates
        for (QAbstractButton* control : page->findChildren<QAbstractButton*>()) {
            const QString text = control->text();
            if (text == u"Start with Windows" || text == u"Import legacy settings" || text == u"Open TessalHub.ini" ||
                text == u"Reload" || text == u"Save") {
                placed[text] = QRect(control->mapTo(page, QPoint(0, 0)), control->size());
            }
        }
        ASSERT_TRUE(placed.count(QStringLiteral("Save")));
        ASSERT_GE(placed.size(), 4U);
        const QRect save = placed.at(QStringLiteral("Save"));
        int one_row = -8;  // the controls' spacing
        for (const auto& [text, rect] : placed) {
            one_row += rect.width() + 8;
        }
        const bool fits = one_row <= page->width() - 2 * 18;  // the page's margins
        for (const auto& [text, rect] : placed) {
            if (fits) {
                EXPECT_LE(std::abs(rect.center().y() - save.center().y()), 1) << text.toStdString();
            }
            EXPECT_GE(rect.left(), 0) << text.toStdString();
            EXPECT_LE(rect.right(), page->width() - 1) << text.toStdString();
        }
        window.shutdown();
    }
}

TEST_F(MainWindowTest, ABrokenPageIsShownAsUnavailable) {
    test::LogCapture log;
    test::UiRig rig;
    UiContext context = rig.context();
    std::map<QString, RecordingPage*> made;
    PageFactories factories = recording_pages(made);
    factories[QStringLiteral("log")] = [](UiContext&, QWidget*) -> QWidget* { throw std::runtime_error("no log today"); };
    MainWindow window(context, factories);
    auto* label = qobject_cast<QLabel*>(window.page(QStringLiteral("log")));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("log page unavailable: no log today"));
    EXPECT_TRUE(log.contains(QStringLiteral("page log failed to build: no log today")));
    window.show_page(QStringLiteral("settings"));
    EXPECT_EQ(window.current_page(), QStringLiteral("settings"));
    EXPECT_TRUE(window.rail_button(QStringLiteral("settings"))->isChecked());
    EXPECT_EQ(made[QStringLiteral("dashboard")]->currents, (QList<bool>{true, false}));
    EXPECT_GE(made[QStringLiteral("settings")]->refreshes, 1);
    window.shutdown();
}

TEST_F(MainWindowTest, APauseOrResumeFromTheTrayMovesTheSwitchAndThePill) {
    test::UiRig rig;
    UiContext context = rig.context();
    int pause_actions = 0;
    context.actions[QStringLiteral("app.pause_all")] = [&](const ActionArgs&) -> ActionResult {
        ++pause_actions;
        return std::nullopt;
    };
    std::map<QString, RecordingPage*> made;
    MainWindow window(context, recording_pages(made));
    EXPECT_FALSE(window.pause_switch()->isChecked());
    rig.hotkeys.set_all_enabled(false);
    window.tick();
    EXPECT_TRUE(window.pause_switch()->isChecked());
    EXPECT_EQ(pause_actions, 0);
    EXPECT_EQ(window.pill()->property("pill").toString(), QStringLiteral("paused"));
    EXPECT_EQ(window.pill()->text(), QStringLiteral("PAUSED")) << "a grey pill says why";
    // Paused from the switch, resumed from the tray: the pill is not left grey.
    window.pause_switch()->setChecked(false);
    window.pause_switch()->setChecked(true);
    EXPECT_EQ(window.pill()->property("pill").toString(), QStringLiteral("paused"));
    rig.hotkeys.set_all_enabled(true);
    window.tick();
    EXPECT_FALSE(window.pause_switch()->isChecked());
    EXPECT_EQ(window.pill()->property("pill").toString(), QStringLiteral("ready"));
    EXPECT_EQ(window.pill()->text(), QStringLiteral("READY"));
    rig.hotkeys.set_all_enabled(false);
    window.tick();
    // The switch itself runs the action with the new flag.
    std::optional<bool> flag;
    context.actions[QStringLiteral("app.pause_all")] = [&](const ActionArgs& args) -> ActionResult {
        flag = args.flag;
        return std::nullopt;
    };
    window.pause_switch()->setChecked(false);
    EXPECT_EQ(flag, std::optional<bool>(false));
    window.shutdown();
}

TEST_F(MainWindowTest, SpaceOnTheFocusedPauseSwitchPausesInsteadOfAddingACase) {
    test::UiRig rig;
    features::PaceTracker tracker{rig.desk.os(), rig.dir.filePath(QStringLiteral("orbell/state.json"))};
    OrbellWidget widget(tracker, true);  // docked in the pace page
    UiContext context = rig.context();
    context.tracker = &tracker;
    context.orbell_widget = &widget;
    MainWindow window(context);
    test::GrabOnFailure grab(&window);
    window.show();
    window.show_page(QStringLiteral("orbell"));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(window.isAncestorOf(&widget));
    // Space with nothing in particular focused is the pace widget's.
    window.setFocus();
    QTest::keyClick(&window, Qt::Key_Space);
    ASSERT_EQ(tracker.state().manual_count, 1);
    window.pause_switch()->setFocus();
    ASSERT_TRUE(window.pause_switch()->hasFocus());
    QTest::keyClick(window.pause_switch(), Qt::Key_Space);
    EXPECT_EQ(tracker.state().manual_count, 1);
    EXPECT_TRUE(window.pause_switch()->isChecked());
    EXPECT_FALSE(rig.hotkeys.all_enabled());
    window.shutdown();
    widget.setParent(nullptr);
}

TEST_F(MainWindowTest, LogLinesFromAWorkerReachEveryPageOnTheGuiThread) {
    test::LogCapture log;
    test::UiRig rig;
    UiContext context = rig.context();
    std::map<QString, RecordingPage*> made;
    MainWindow window(context, recording_pages(made));
    // Pages are built on first show: show each once so that every one hears the line.
    for (const PageRow& row : page_order(core::current_edition())) {
        window.show_page(row.key);
    }
    ASSERT_EQ(made.size(), page_order(core::current_edition()).size());
    window.show();
    const QString shown = page_order(core::current_edition()).back().key;
    std::thread worker([] { core::log(QStringLiteral("tessal"), QStringLiteral("forward: sent")); });
    worker.join();
    core::flush();
    ASSERT_EVENTUALLY(!made[shown]->lines.isEmpty(), 2000);
    // The pages out of sight hear it when they are shown.
    for (const auto& [key, page] : made) {
        EXPECT_EQ(page->lines.isEmpty(), key != shown) << key.toStdString();
        window.show_page(key);
        EXPECT_TRUE(page->lines.last().endsWith(QStringLiteral("tessal: forward: sent"))) << key.toStdString();
        EXPECT_TRUE(page->on_gui_thread) << key.toStdString();
    }
    window.shutdown();
}

// A line logged while the window has not yet handed it to the pages is in the
// recent lines a page reads when it is built, so the hand-over must not bring
// it there a second time (start-up logs, then the first show builds a page).
TEST_F(MainWindowTest, ALineWaitingForTheHandOverShowsOnceInAPageBuiltMeanwhile) {
    test::LogCapture log;
    test::UiRig rig;
    UiContext context = rig.context();
    MainWindow window(context);
    window.show();
    test::drain_events();
    const auto shown = [&](const QString& key, const QString& marker) -> qsizetype {
        QWidget* page = window.built_page(key);
        if (const auto* dashboard = dynamic_cast<DashboardPage*>(page)) {
            return dashboard->feed().filter(marker).size();
        }
        if (const auto* dictation = dynamic_cast<DictationPage*>(page)) {
            return dictation->feed().filter(marker).size();
        }
        if (const auto* log_page = dynamic_cast<LogPage*>(page)) {
            return log_page->view_text().count(marker);
        }
        return -1;
    };
    int built = 0;
    for (const char* key : {"dashboard", "log", "dictation"}) {
        SCOPED_TRACE(key);
        if (window.built_page(QString::fromLatin1(key)) != nullptr) {
            continue;  // the page the window opens on
        }
        ++built;
        const QString marker = QStringLiteral("line before the %1 page").arg(QString::fromLatin1(key));
        const QString later = QStringLiteral("line after the %1 page").arg(QString::fromLatin1(key));
        // Dictation lines: the one component every feed shows.
        core::log(QStringLiteral("dictation"), marker);
        window.show_page(QString::fromLatin1(key));
        core::log(QStringLiteral("dictation"), later);
        test::drain_events();
        EXPECT_EQ(shown(QString::fromLatin1(key), marker), 1);
        EXPECT_EQ(shown(QString::fromLatin1(key), later), 1);
    }
    EXPECT_GE(built, 2);
    window.shutdown();
}

// A line logged on another thread enters the recent lines before its
// listeners run. A page built in that gap reads it there, and the line's own
// hand-over arriving after must not show it again.
TEST_F(MainWindowTest, ALineInTheGapBetweenTheRecentLinesAndItsHandOverShowsOnce) {
    test::LogCapture log;
    test::UiRig rig;
    const QString marker = QStringLiteral("line in the gap");
    test::Gate in_gap;
    // Listeners run in the order they were added: this one holds the logging
    // thread between the ring and the window's listener.
    const core::ListenerId holder = core::add_listener([&](const QString& line) {
        if (line.contains(marker)) {
            in_gap.pass();
        }
    });
    UiContext context = rig.context();
    MainWindow window(context);
    window.show();
    test::drain_events();
    std::thread logger([&] { core::log(QStringLiteral("dictation"), marker); });
    ASSERT_TRUE(in_gap.arrived(1));
    window.show_page(QStringLiteral("log"));
    in_gap.open();
    logger.join();
    test::drain_events();
    auto* page = dynamic_cast<LogPage*>(window.built_page(QStringLiteral("log")));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->view_text().count(marker), 1);
    core::remove_listener(holder);
    window.shutdown();
}

// A burst of 100,000 lines from a worker never holds the GUI thread for more
// than 50 ms at a time: lines arrive in batches, the feeds stay bounded and
// the last line is shown.
TEST_F(MainWindowTest, ABurstOfLogLinesArrivesInBatchesWithoutHoldingTheGuiThread) {
    test::LogCapture log;
    // As in the program, a writer thread takes the lines to the file.
    core::start_writer();
    test::UiRig rig;
    UiContext context = rig.context();
    MainWindow window(context);
    window.show();
    for (const char* key : {"log", "dictation", "dashboard"}) {
        window.show_page(QString::fromLatin1(key));
    }
    test::drain_events();
    // The longest the GUI thread spent in one go while a burst arrived. A
    // machine busy with other work can stall any thread now and then, so a
    // burst is tried up to three times; a GUI thread that does work growing
    // with the burst (one call per line) exceeds the budget every time. The
    // 50 ms frame budget itself is measured by the interface benchmark; on a
    // shared test machine the check allows five frames.
    const auto burst = [](const QString& last) {
        std::atomic<bool> written{false};
        std::thread worker([&] {
            for (int i = 0; i < 100000; ++i) {
                core::log(i % 10 == 0 ? QStringLiteral("dictation") : QStringLiteral("tessal"),
                          QStringLiteral("burst %1").arg(i));
            }
            core::log(QStringLiteral("tessal"), last);
            written = true;
        });
        qint64 longest = 0;
        QElapsedTimer call;
        const auto deliver = [&] {
            call.start();
            QCoreApplication::processEvents();
            longest = std::max(longest, call.elapsed());
        };
        while (!written) {
            deliver();
        }
        worker.join();
        deliver();
        return longest;
    };
    qint64 longest = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        longest = burst(QStringLiteral("burst done"));
        if (longest < 50) {
            break;
        }
    }
    EXPECT_LT(longest, 250) << "ms the GUI thread spent in one go";
    auto* dashboard = dynamic_cast<DashboardPage*>(window.page(QStringLiteral("dashboard")));
    auto* log_page = dynamic_cast<LogPage*>(window.page(QStringLiteral("log")));
    ASSERT_TRUE(dashboard && log_page);
    EXPECT_EQ(dashboard->feed().size(), 30);
    EXPECT_TRUE(dashboard->feed().back().endsWith(QStringLiteral("tessal: burst done")));
    window.show_page(QStringLiteral("log"));  // out of sight it holds the lines for its next show
    EXPECT_EQ(log_page->ring_size(), LogPage::KEEP);
    EXPECT_TRUE(log_page->view_text().endsWith(QStringLiteral("tessal: burst done")));
    window.shutdown();
    // The burst must not fill the recent lines the next test's pages start from.
    core::reset_log();
}

TEST_F(MainWindowTest, APageIsBuiltWhenFirstShownAndOnlyOnce) {
    test::UiRig rig;
    UiContext context = rig.context();
    std::map<QString, RecordingPage*> made;
    int settings_builds = 0;
    PageFactories factories = recording_pages(made);
    factories[QStringLiteral("settings")] = [&, inner = factories[QStringLiteral("settings")]](UiContext& c, QWidget* parent) {
        ++settings_builds;
        return inner(c, parent);
    };
    MainWindow window(context, factories);
    EXPECT_EQ(made.size(), 1u);  // the dashboard, shown at once
    EXPECT_EQ(window.built_page(QStringLiteral("settings")), nullptr);
    core::log(QStringLiteral("tessal"), QStringLiteral("a line builds nothing"));
    test::drain_events();
    EXPECT_EQ(settings_builds, 0);
    window.show_page(QStringLiteral("settings"));
    window.show_page(QStringLiteral("dashboard"));
    window.show_page(QStringLiteral("settings"));
    EXPECT_EQ(settings_builds, 1);
    EXPECT_EQ(window.page(QStringLiteral("settings")), made[QStringLiteral("settings")]);
    EXPECT_EQ(window.built_page(QStringLiteral("settings")), made[QStringLiteral("settings")]);
    EXPECT_EQ(window.current_page(), QStringLiteral("settings"));
    EXPECT_EQ(made[QStringLiteral("settings")]->currents, (QList<bool>{true, false, true}));
    EXPECT_EQ(window.page(QStringLiteral("nosuchpage")), nullptr);
    window.shutdown();
}

TEST_F(MainWindowTest, TheTessalAiProbeRunsEveryThirdTick) {
    test::UiRig rig("[Tessal]\r\nTitleFragment = Tessal AI\r\n");
    UiContext context = rig.context();
    std::map<QString, RecordingPage*> made;
    MainWindow window(context, recording_pages(made));  // tick 1 at construction: closed
    EXPECT_EQ(window.chip(2)->text(), QStringLiteral("Tessal AI closed"));
    rig.desk.add_window({.title = u"Tessal AI - Browser"});
    window.tick();  // 2
    window.tick();  // 3
    EXPECT_EQ(window.chip(2)->text(), QStringLiteral("Tessal AI closed"));
    window.tick();  // 4
    EXPECT_EQ(window.chip(2)->text(), QStringLiteral("Tessal AI open"));
    EXPECT_EQ(window.tick_count(), 4);
    window.shutdown();
}

TEST_F(MainWindowTest, ThePillReadsBusyDuringALongJob) {
    test::UiRig rig;
    UiContext context = rig.context();
    std::map<QString, RecordingPage*> made;
    MainWindow window(context, recording_pages(made));
    std::atomic<bool> release{false};
    ASSERT_TRUE(rig.jobs.submit(QStringLiteral("forward"), [&] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    ASSERT_EVENTUALLY_EQ(window.pill()->text(), QStringLiteral("BUSY"), 2000);
    EXPECT_EQ(window.pill()->property("pill").toString(), QStringLiteral("busy"));
    release = true;
    ASSERT_EVENTUALLY_EQ(window.pill()->text(), QStringLiteral("READY"), 2000);
    window.shutdown();
}

TEST(PsSummary, Lines) {
    ps::PSState psone;
    psone.product = ps::Product::psone;
    psone.logged_in = true;
    psone.report_open = true;
    psone.accessions = {QStringLiteral("ACC12345678"), QStringLiteral("ACC87654321")};
    psone.exam_name = QStringLiteral("CT HEAD");
    const QString line = ps_summary(psone);
    EXPECT_TRUE(line.startsWith(QStringLiteral("PS One ● report open ")));
    EXPECT_TRUE(line.endsWith(QStringLiteral(" · CT HEAD")));
    EXPECT_FALSE(line.contains(QStringLiteral("12345678")));
    EXPECT_EQ(line.count(QStringLiteral(", ")), 1);
    psone.accessions.clear();
    psone.exam_name.clear();
    EXPECT_EQ(ps_summary(psone), QStringLiteral("PS One ● report open"));
    ps::PSState ps360;
    ps360.product = ps::Product::ps360;
    ps360.logged_in = true;
    EXPECT_EQ(ps_summary(ps360), QStringLiteral("PS360 ○ no report"));
    ps360.logged_in = false;
    EXPECT_EQ(ps_summary(ps360), QStringLiteral("PS360 · not logged in"));
    EXPECT_EQ(ps_summary(ps::PSState{}), QStringLiteral("PowerScribe not running"));
    EXPECT_EQ(ps_summary(std::nullopt), QStringLiteral("PowerScribe: unknown"));
    EXPECT_TRUE(mask_acc(QStringLiteral("  ")).isEmpty());
}

}  // namespace
}  // namespace tessal::ui

namespace tessal::ui {
namespace {

// At the 900 x 560 minimum the chips share the room there is: the short ones
// keep their whole text, the long PowerScribe line gives way with its whole
// text in the tooltip; with room to spare nothing is elided.
TEST_F(MainWindowTest, ChipsGetTheRoomThereIsAndElideOnlyWhatDoesNotFit) {
    test::BoundEnvironment secure(u"hipaa");  // the fourth chip is the compliance one
    test::UiRig rig("[Tessal]\r\nTitleFragment = Tessal AI\r\n");
    rig.open_report("ACC12345678", QStringLiteral("CT CHEST ABDOMEN PELVIS WITH CONTRAST"));
    rig.desk.add_window({.title = u"Tessal AI - Edge", .class_name = u"Chrome_WidgetWin_1", .rect = {0, 0, 800, 600}});
    UiContext context = rig.context();
    core::ChecksResult failing;
    failing.checks.push_back({QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("fail"), {}, {}});
    failing.checks.push_back({QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("fail"), {}, {}});
    context.compliance_checks = [&](bool) { return std::optional<core::ChecksResult>(failing); };
    std::map<QString, RecordingPage*> made;
    MainWindow window(context, recording_pages(made));
    test::GrabOnFailure grab(&window);
    const QString summary = ps_summary(rig.watcher->state());
    ASSERT_TRUE(summary.endsWith(QStringLiteral(" · CT CHEST ABDOMEN PELVIS WITH CONTRAST"))) << summary.toStdString();
    window.resize(900, 560);
    window.show();
    window.tick();
    test::drain_events();
    ASSERT_EQ(window.width(), 900);
    EXPECT_EQ(window.chip(1)->text(), QStringLiteral("PACS Sectra"));
    EXPECT_EQ(window.chip(2)->text(), QStringLiteral("Tessal AI open"));
    EXPECT_EQ(window.chip(3)->text(), QStringLiteral("Compliance ✗ 2"));
    EXPECT_NE(window.chip(0)->text(), summary);
    EXPECT_TRUE(window.chip(0)->text().endsWith(QStringLiteral("…")));
    EXPECT_TRUE(window.chip(0)->toolTip().startsWith(summary + QLatin1Char('\n')));
    EXPECT_EQ(test::fit_problems(window), QStringList());

    window.resize(1600, 760);
    test::drain_events();
    EXPECT_EQ(window.chip(0)->text(), summary);
    EXPECT_EQ(window.chip(0)->toolTip(), rig.watcher->source_summary());
    EXPECT_EQ(test::fit_problems(window), QStringList());
    window.shutdown();
}

// What of the window and its pages still runs a timer.
QStringList running_timers(const QWidget& window) {
    QStringList names;
    for (const QTimer* timer : window.findChildren<QTimer*>()) {
        if (timer->isActive()) {
            names << QString::fromLatin1(timer->parent()->metaObject()->className());
        }
    }
    return names;
}

// In the tray the window wakes the program for nothing: while it is hidden
// neither its own tick nor a page's timer runs. Shown again it
// refreshes at once, the Tessal AI probe included, and ticks each second.
TEST_F(MainWindowTest, AHiddenWindowRunsNoTimerAndCatchesUpWhenShown) {
    test::UiRig rig("[Tessal]\r\nTitleFragment = Tessal AI\r\n");
    UiContext context = rig.context();
    MainWindow window(context);  // built hidden, as with StartMinimized
    window.show_page(QStringLiteral("tessal"));  // a page with a timer of its own
    EXPECT_EQ(running_timers(window), QStringList());

    window.show();
    EXPECT_EQ(running_timers(window).size(), 2) << running_timers(window).join(u' ').toStdString();
    window.hide();  // to the tray
    EXPECT_EQ(running_timers(window), QStringList());

    while (window.tick_count() % 3 != 2) {
        window.tick();
    }
    rig.desk.add_window({.title = u"Tessal AI - Browser"});
    const int ticks = window.tick_count();
    window.show();  // its tick is not one of the every-third probes, yet it looks
    EXPECT_EQ(window.tick_count(), ticks + 1);
    EXPECT_EQ(window.chip(2)->text(), QStringLiteral("Tessal AI open"));
    EXPECT_EQ(running_timers(window).size(), 2);
    window.shutdown();
}

// The version and the edition stand on one line in the rail, whole, in
// every edition.
TEST_F(MainWindowTest, TheVersionLabelIsOneWholeLineInEveryEdition) {
    for (const char16_t* edition : {u"personal", u"portable", u"hipaa"}) {
        SCOPED_TRACE(QString::fromUtf16(edition).toStdString());
        test::BoundEnvironment bound(edition);
        test::UiRig rig;
        UiContext context = rig.context();
        std::map<QString, RecordingPage*> made;
        MainWindow window(context, recording_pages(made));
        window.resize(900, 560);
        window.show();
        test::drain_events();
        QLabel* version = window.version_label();
        EXPECT_FALSE(version->wordWrap());
        EXPECT_LE(version->QLabel::sizeHint().width(), version->width()) << version->text().toStdString();
        EXPECT_TRUE(test::fit_problems(*version).isEmpty());
    }
}

// The short chips keep their whole text at the minimum size in the states a
// reader meets most (Tessal AI not open yet, more failing checks), and the
// PowerScribe line keeps its product and state: the chips take a second row
// of the top bar rather than cut any of them further.
TEST_F(MainWindowTest, TheShortChipsStayWholeAtTheMinimumSizeInEveryCommonState) {
    struct Case {
        bool tessal_open;
        int failing;
        const char* tessal_chip;
        const char* compliance_chip;
    };
    const Case cases[] = {
        {false, 2, "Tessal AI closed", "Compliance ✗ 2"},
        {true, 12, "Tessal AI open", "Compliance ✗ 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tessal_chip);
        test::BoundEnvironment secure(u"hipaa");
        test::UiRig rig("[Tessal]\r\nTitleFragment = Tessal AI\r\n");
        rig.open_report("ACC12345678", QStringLiteral("CT CHEST ABDOMEN PELVIS WITH CONTRAST"));
        if (c.tessal_open) {
            rig.desk.add_window({.title = u"Tessal AI - Edge", .class_name = u"Chrome_WidgetWin_1", .rect = {0, 0, 800, 600}});
        }
        UiContext context = rig.context();
        core::ChecksResult failing;
        for (int i = 0; i < c.failing; ++i) {
            failing.checks.push_back({QString::number(i), QString::number(i), QStringLiteral("fail"), {}, {}});
        }
        context.compliance_checks = [&](bool) { return std::optional<core::ChecksResult>(failing); };
        std::map<QString, RecordingPage*> made;
        MainWindow window(context, recording_pages(made));
        test::GrabOnFailure grab(&window);
        window.resize(900, 560);
        window.show();
        window.tick();
        test::drain_events();
        ASSERT_EQ(window.width(), 900);
        EXPECT_EQ(window.chip(1)->text(), QStringLiteral("PACS Sectra"));
        EXPECT_EQ(window.chip(2)->text(), QString::fromUtf8(c.tessal_chip));
        EXPECT_EQ(window.chip(3)->text(), QString::fromUtf8(c.compliance_chip));
        EXPECT_TRUE(window.chip(0)->elided());
        const QString head = ps_summary_head(rig.watcher->state());
        EXPECT_EQ(head, QStringLiteral("PS360 ● report open"));
        EXPECT_TRUE(window.chip(0)->text().startsWith(head)) << window.chip(0)->text().toStdString();
        EXPECT_GT(window.chip(1)->y(), window.chip(0)->y());  // the second row
        EXPECT_EQ(test::fit_problems(window), QStringList());
        window.shutdown();
    }
}

// With room for every chip on one row the top bar keeps its 52 pixels; when
// they wrap it grows to hold both rows, and the page below starts under it.
TEST_F(MainWindowTest, TheTopBarGrowsForASecondRowOfChipsOnly) {
    test::BoundEnvironment secure(u"hipaa");
    test::UiRig rig("[Tessal]\r\nTitleFragment = Tessal AI\r\n");
    rig.open_report("ACC12345678", QStringLiteral("CT CHEST ABDOMEN PELVIS WITH CONTRAST"));
    UiContext context = rig.context();
    std::map<QString, RecordingPage*> made;
    MainWindow window(context, recording_pages(made));
    test::GrabOnFailure grab(&window);
    QWidget* bar = window.findChild<QWidget*>(QStringLiteral("topbar"));
    ASSERT_NE(bar, nullptr);
    for (const int width : {1800, 900}) {
        SCOPED_TRACE(width);
        window.resize(width, 560);
        window.show();
        window.tick();
        test::drain_events();
        const bool one_row = window.chip(3)->y() == window.chip(0)->y();
        EXPECT_EQ(one_row, width == 1800);
        EXPECT_EQ(bar->height() == 52, one_row) << bar->height();
        EXPECT_GE(bar->height(), window.chip(3)->mapTo(bar, QPoint(0, window.chip(3)->height())).y() + 8);
        EXPECT_EQ(window.chip(0)->elided(), width == 900);
        EXPECT_EQ(test::fit_problems(window), QStringList());
    }
    window.shutdown();
}

}  // namespace
}  // namespace tessal::ui
