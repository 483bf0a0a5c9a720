#include "ui/pages/compliance_page.h"

#include "core/app_info.h"
#include "core/audit_trail.h"
#include "core/compliance.h"
#include "support/bound_environment.h"
#include "support/ui_harness.h"
#include "support/system_locks.h"
#include "support/ui_rig.h"
#include "ui/theme.h"
#include "ui/ui_context.h"
#include "ui/updates_card.h"
#include "support/qt_eventually.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>

namespace tessal::ui {
namespace {

using CompliancePageTest = test::UiTest;

core::Check check(const QString& id, const QString& status, const QString& fix = QStringLiteral("Do this.")) {
    return {id, QStringLiteral("Label ") + id, status, QStringLiteral("Detail ") + id, fix};
}

std::unique_ptr<core::AuditTrail> trail(const QString& dir, int records) {
    core::AuditTrail::Setup setup;
    setup.directory = dir;
    std::int64_t now = 1765000000;
    setup.clock = [now]() mutable { return now++; };
    setup.utc_offset = [](std::int64_t) { return 0; };
    setup.locks = &test::system_locks();
    auto audit = std::make_unique<core::AuditTrail>(setup);
    for (int i = 0; i < records; ++i) {
        audit->record(QStringLiteral("forward"));
    }
    return audit;
}

// Changes one record's outcome in place, so its hash no longer matches.
void tamper(const core::AuditTrail& audit, int line) {
    const QString path = core::audit_files(audit.directory()).front();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    ASSERT_TRUE(lines[line - 1].contains("\"outcome\":\"ok\""));
    lines[line - 1].replace("\"outcome\":\"ok\"", "\"outcome\":\"no\"");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(lines.join('\n'));
}

TEST_F(CompliancePageTest, ChecksAreSortedBySeverityAndTheChipTakesTheWorstColour) {
    test::BoundEnvironment secure(u"hipaa");
    test::UiRig rig;
    UiContext context = rig.context();
    core::ChecksResult result;
    for (int i = 1; i <= 12; ++i) {
        const QString id = QString::number(i);
        result.checks.push_back(check(id, i == 5 ? QStringLiteral("fail")
                                          : i == 2 || i == 9 ? QStringLiteral("warn")
                                          : i == 7 ? QStringLiteral("info")
                                                   : QStringLiteral("ok")));
    }
    context.compliance_checks = [&](bool) { return std::optional<core::ChecksResult>(result); };
    CompliancePage page(context);
    const QStringList rows = page.check_rows();
    ASSERT_EQ(rows.size(), 12);
    EXPECT_EQ(rows[0], QStringLiteral("fail|Label 5|Detail 5|→ Do this."));
    EXPECT_EQ(rows[1], QStringLiteral("warn|Label 2|Detail 2|→ Do this."));
    EXPECT_EQ(rows[2], QStringLiteral("warn|Label 9|Detail 9|→ Do this."));
    EXPECT_EQ(rows[3], QStringLiteral("info|Label 7|Detail 7|→ Do this."));
    // The ok checks keep the order of the run and never show their fix.
    EXPECT_EQ(rows[4], QStringLiteral("ok|Label 1|Detail 1|"));
    EXPECT_EQ(rows[11], QStringLiteral("ok|Label 12|Detail 12|"));
    EXPECT_EQ(page.summary_chip()->text(), QStringLiteral("1 failing, 2 warnings"));
    EXPECT_TRUE(page.summary_chip()->styleSheet().contains(token(u"ERR")));
}

TEST_F(CompliancePageTest, WithoutAResultTheGridSaysSoAndBecomingCurrentRechecks) {
    test::BoundEnvironment secure(u"hipaa");
    test::UiRig rig;
    UiContext context = rig.context();
    std::optional<core::ChecksResult> cached;
    std::atomic<int> fresh_runs{0};
    std::atomic<bool> on_gui{false};
    context.compliance_checks = [&](bool refresh) -> std::optional<core::ChecksResult> {
        if (!refresh) {
            return cached;
        }
        ++fresh_runs;
        on_gui = QThread::currentThread() == QApplication::instance()->thread();
        core::ChecksResult r;
        r.checks.push_back(check(QStringLiteral("a"), QStringLiteral("ok")));
        return r;
    };
    CompliancePage page(context);
    EXPECT_EQ(page.summary_chip()->text(), QStringLiteral("not checked"));
    EXPECT_TRUE(page.check_rows().isEmpty());
    page.set_current(true);
    EXPECT_EQ(page.recheck_button()->text(), QStringLiteral("Re-checking…"));
    ASSERT_EVENTUALLY_EQ(page.summary_chip()->text(), QStringLiteral("all checks passed"), 5000);
    EXPECT_EQ(fresh_runs.load(), 1);
    EXPECT_FALSE(on_gui.load());
    EXPECT_EQ(page.recheck_button()->text(), QStringLiteral("Re-check"));
}

// With the application's action wired, Re-check takes that one road: the
// application runs the checks on its worker and tells the pages when the
// result is in; the page never runs them itself.
TEST_F(CompliancePageTest, ReCheckGoesThroughTheApplicationsActionWhenItIsWired) {
    test::BoundEnvironment secure(u"hipaa");
    test::UiRig rig;
    UiContext context = rig.context();
    std::optional<core::ChecksResult> cached;
    std::atomic<int> fresh_runs{0};
    context.compliance_checks = [&](bool refresh) -> std::optional<core::ChecksResult> {
        fresh_runs += refresh ? 1 : 0;
        return cached;
    };
    int actions = 0;
    context.actions[QStringLiteral("app.compliance")] = [&](const ActionArgs&) -> ActionResult {
        ++actions;
        return std::nullopt;
    };
    CompliancePage page(context);
    QTest::mouseClick(page.recheck_button(), Qt::LeftButton);
    QTest::mouseClick(page.recheck_button(), Qt::LeftButton);
    EXPECT_EQ(actions, 1) << "one run answers both presses";
    EXPECT_EQ(page.recheck_button()->text(), QStringLiteral("Re-checking…"));
    core::ChecksResult r;
    r.checks.push_back(check(QStringLiteral("a"), QStringLiteral("ok")));
    cached = r;
    static_cast<Page&>(page).compliance_changed();  // the application's word that its run is done
    EXPECT_EQ(page.summary_chip()->text(), QStringLiteral("all checks passed"));
    EXPECT_EQ(page.recheck_button()->text(), QStringLiteral("Re-check"));
    ASSERT_EVENTUALLY(!page.working(), 5000);
    EXPECT_EQ(fresh_runs.load(), 0) << "the page never ran the checks itself";
}

// A Re-check redraws only what changed: the rows on screen stay the same
// labels (building styled labels is what held the window), showing the new
// statuses, texts and colours; a shorter result drops its surplus rows.
TEST_F(CompliancePageTest, AReCheckKeepsTheRowsAndChangesOnlyWhatChanged) {
    test::BoundEnvironment secure(u"hipaa");
    test::UiRig rig;
    UiContext context = rig.context();
    core::ChecksResult result;
    for (int i = 1; i <= 12; ++i) {
        result.checks.push_back(check(QString::number(i), i == 3 ? QStringLiteral("warn") : QStringLiteral("ok")));
    }
    std::optional<core::ChecksResult> cached = result;
    context.compliance_checks = [&](bool) { return cached; };
    context.actions[QStringLiteral("app.compliance")] = [](const ActionArgs&) -> ActionResult { return std::nullopt; };
    CompliancePage page(context);
    page.resize(1100, 900);
    page.show();
    ASSERT_EVENTUALLY(!page.working(), 5000);
    const auto labels = [&page] {
        QList<QLabel*> all = page.findChildren<QLabel*>();
        std::sort(all.begin(), all.end());
        return all;
    };
    const QList<QLabel*> before = labels();
    const QStringList rows_before = page.check_rows();
    ASSERT_EQ(rows_before.size(), 12);
    const auto press = [&page] {
        QTest::mouseClick(page.recheck_button(), Qt::LeftButton);
        static_cast<Page&>(page).compliance_changed();  // the application's run is done
        ASSERT_EVENTUALLY(!page.working(), 5000);
    };

    press();
    EXPECT_EQ(labels(), before) << "the same result builds no label";
    EXPECT_EQ(page.check_rows(), rows_before);

    cached->checks[2].status = QStringLiteral("ok");
    cached->checks[7].status = QStringLiteral("info");
    cached->checks[7].detail = QStringLiteral("Detail 8, now a note");
    press();
    EXPECT_EQ(labels(), before);
    const QStringList rows = page.check_rows();
    ASSERT_EQ(rows.size(), 12);
    EXPECT_EQ(rows[0], QStringLiteral("info|Label 8|Detail 8, now a note|→ Do this."));
    EXPECT_EQ(rows[3], QStringLiteral("ok|Label 3|Detail 3|")) << "an ok check shows no fix";
    EXPECT_EQ(page.summary_chip()->text(), cached->summary());
    QLabel* fix = nullptr;
    for (QLabel* label : page.findChildren<QLabel*>()) {
        if (label->isVisible() && label->text() == QStringLiteral("→ Do this.")) {
            fix = label;
        }
    }
    ASSERT_NE(fix, nullptr);
    EXPECT_FALSE(fix->styleSheet().contains(token(u"WARN"))) << "the row's warning colour went with the warning";
    for (QLabel* label : page.findChildren<QLabel*>()) {
        if (label->isVisible() && label->text() == QStringLiteral("●") &&
            label->property("status").toString() == u"info") {
            EXPECT_TRUE(label->styleSheet().contains(token(u"INFO")));
        }
    }

    cached->checks.resize(4);
    press();
    EXPECT_EQ(page.check_rows().size(), 4);
    EXPECT_EQ(labels().size(), before.size() - 8 * 4);
}

TEST_F(CompliancePageTest, ASecondPressWaitsForTheFirstAndALateResultIsDropped) {
    test::BoundEnvironment secure(u"hipaa");
    test::UiRig rig;
    UiContext context = rig.context();
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> runs{0};
    std::atomic<bool> release{false};
    context.compliance_checks = [&](bool refresh) -> std::optional<core::ChecksResult> {
        if (!refresh) {
            return std::nullopt;
        }
        most = std::max(most.load(), ++running);
        while (!release.load()) {
            QThread::msleep(1);
        }
        ++runs;
        --running;
        return core::ChecksResult{};
    };
    {
        CompliancePage page(context);
        QTest::mouseClick(page.recheck_button(), Qt::LeftButton);
        QTest::mouseClick(page.recheck_button(), Qt::LeftButton);
        EXPECT_EQ(page.recheck_button()->text(), QStringLiteral("Re-checking…"));
        release = true;
        ASSERT_EVENTUALLY_EQ(runs.load(), 2, 5000);
        ASSERT_EVENTUALLY(!page.working(), 5000);
        EXPECT_EQ(most.load(), 1);
        release = false;
        page.recheck();
    }  // gone while its re-check still runs
    release = true;
    rig.jobs.stop(std::chrono::milliseconds(2000));
    test::drain_events();
    EXPECT_EQ(runs.load(), 3);
}

// The checks count the trail at start and the start-up record follows them:
// the page gives the trail one count, the audit card's, which follows the
// trail, and the audit check row keeps its verdict without a figure of its own.
TEST_F(CompliancePageTest, TheTrailHasOneCountOnThePage) {
    test::BoundEnvironment secure(u"hipaa");
    test::UiRig rig("[Privacy]\r\nAuditTrail = on\r\n");
    QTemporaryDir dir;
    auto audit = trail(dir.path(), 5);
    core::ChecksInputs inputs;
    inputs.edition = core::Edition::Hipaa;
    inputs.audit = audit.get();
    const core::ChecksResult result = core::run_checks(*rig.config.snapshot(), inputs);
    audit->record(QStringLiteral("startup"));
    UiContext context = rig.context();
    context.audit = audit.get();
    context.compliance_checks = [&](bool) { return std::optional<core::ChecksResult>(result); };
    CompliancePage page(context);
    page.set_current(true);
    ASSERT_EVENTUALLY_EQ(page.audit_status()->text(), QStringLiteral("6 record(s) on this PC; showing the last 6."), 5000);
    QStringList figures;
    static const QRegularExpression counted(QStringLiteral("(\\d+) record\\(s\\)"));
    for (const QLabel* label : page.findChildren<QLabel*>()) {
        for (auto it = counted.globalMatch(label->text()); it.hasNext();) {
            figures << it.next().captured(1);
        }
    }
    EXPECT_EQ(figures, QStringList{QStringLiteral("6")});
    const QStringList rows = page.check_rows();
    const auto row = std::find_if(rows.begin(), rows.end(), [](const QString& r) { return r.contains(u"|Audit trail|"); });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(*row, QStringLiteral("ok|Audit trail|Hash chain intact. %1|").arg(dir.path()));
}

// A record with its fields runs wider than the card at the window's smallest
// size: it still reads as one line, one record a line.
TEST_F(CompliancePageTest, EachAuditRecordKeepsToOneLine) {
    test::BoundEnvironment secure(u"hipaa");
    test::UiRig rig("[Privacy]\r\nAuditTrail = on\r\n");
    QTemporaryDir dir;
    auto audit = trail(dir.path(), 0);
    for (int i = 0; i < 6; ++i) {
        audit->record(QStringLiteral("forward"), QStringLiteral("ok"),
                      {{"source_app", "PowerScribe 360"}, {"source_kind", "ps360"}, {"study", "s-7f3a9c"},
                       {"read_mode", "uia"}, {"in_browser", true}, {"waited_s", 12}});
    }
    UiContext context = rig.context();
    context.audit = audit.get();
    context.compliance_checks = [](bool) { return std::optional<core::ChecksResult>(core::ChecksResult{}); };
    CompliancePage page(context);
    page.resize(700, 700);
    page.show();
    page.set_current(true);
    ASSERT_EVENTUALLY_EQ(page.audit_status()->text(), QStringLiteral("6 record(s) on this PC; showing the last 6."), 5000);
    test::drain_events();
    auto* view = page.findChild<QPlainTextEdit*>();
    ASSERT_NE(view, nullptr);
    const QTextDocument* document = view->document();
    ASSERT_EQ(document->blockCount(), 6);
    const QFontMetrics metrics(view->font());
    ASSERT_GT(metrics.horizontalAdvance(document->firstBlock().text()), view->viewport()->width())
        << "the record must be wider than the view for this test";
    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
        ASSERT_NE(block.layout(), nullptr);
        EXPECT_EQ(block.layout()->lineCount(), 1) << block.text().toStdString();
        EXPECT_TRUE(block.text().contains(QStringLiteral("waited_s=12")));
    }
}

// The verification's answer stays through the periodic renders until the next
// action on the page; its colour stays after that.
TEST_F(CompliancePageTest, ABrokenChainStaysShownRedAndBoldUntilTheNextAction) {
    test::BoundEnvironment secure(u"hipaa");
    test::UiRig rig;
    QTemporaryDir dir;
    auto audit = trail(dir.path(), 5);
    tamper(*audit, 3);
    UiContext context = rig.context();
    context.audit = audit.get();
    CompliancePage page(context);
    page.set_current(true);
    ASSERT_EVENTUALLY_EQ(page.audit_status()->text(), QStringLiteral("5 record(s) on this PC; showing the last 5."), 5000);
    EXPECT_EQ(page.audit_text().count(QLatin1Char('\n')), 4);
    EXPECT_EQ(page.audit_folder()->text(), dir.path());

    QTest::mouseClick(page.verify_button(), Qt::LeftButton);
    ASSERT_EVENTUALLY(page.audit_status()->text().startsWith(QStringLiteral("Verify: chain BROKEN at record 3: ")), 5000);
    const QString sheet = page.audit_status()->styleSheet();
    EXPECT_TRUE(sheet.contains(token(u"ERR")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("font-weight: 600")));
    const QString verdict = page.audit_status()->text();
    audit->record(QStringLiteral("forward"));
    for (int i = 0; i < 2 * CompliancePage::AUDIT_REFRESH_TICKS; ++i) {
        page.refresh();
    }
    ASSERT_EVENTUALLY(page.audit_text().count(QLatin1Char('\n')) == 5 && !page.working(), 5000);  // the records follow
    EXPECT_EQ(page.audit_status()->text(), verdict);
    page.recheck();
    ASSERT_EVENTUALLY_EQ(page.audit_status()->text(), QStringLiteral("6 record(s) on this PC; showing the last 6."), 5000);
    EXPECT_EQ(page.audit_status()->styleSheet(), sheet);
}

// The periodic read counts on from the last view instead of reading every
// month file again; showing the page counts afresh.
TEST_F(CompliancePageTest, ThePeriodicAuditReadCountsOnWithoutRereadingOlderMonths) {
    test::BoundEnvironment secure(u"hipaa");
    test::UiRig rig;
    QTemporaryDir dir;
    auto now = std::make_shared<std::int64_t>(1765000000);  // December 2025
    core::AuditTrail::Setup setup;
    setup.directory = dir.path();
    setup.clock = [now] { return (*now)++; };
    setup.utc_offset = [](std::int64_t) { return 0; };
    setup.locks = &rig.desk.os().locks();
    core::AuditTrail audit(setup);
    for (int i = 0; i < 3; ++i) {
        audit.record(QStringLiteral("forward"));
    }
    *now = 1768000000;  // January 2026
    for (int i = 0; i < 2; ++i) {
        audit.record(QStringLiteral("forward"));
    }
    ASSERT_EQ(core::audit_files(dir.path()).size(), 2);
    UiContext context = rig.context();
    context.audit = &audit;
    CompliancePage page(context);
    page.set_current(true);
    ASSERT_EVENTUALLY_EQ(page.audit_status()->text(), QStringLiteral("5 record(s) on this PC; showing the last 5."), 5000);
    // Showing the page also re-checks on its own worker; a re-check still reading when the file goes
    // would show its older view after the ticks' read.
    ASSERT_EVENTUALLY(!page.working(), 5000);

    // An older month file gone from under the page is not read again by the ticks.
    ASSERT_TRUE(QFile::remove(core::audit_files(dir.path()).front()));
    audit.record(QStringLiteral("forward"));
    for (int i = 0; i < CompliancePage::AUDIT_REFRESH_TICKS; ++i) {
        page.refresh();
    }
    ASSERT_EVENTUALLY_EQ(page.audit_status()->text(), QStringLiteral("6 record(s) on this PC; showing the last 3."), 5000);
    page.set_current(false);
    page.set_current(true);
    ASSERT_EVENTUALLY_EQ(page.audit_status()->text(), QStringLiteral("3 record(s) on this PC; showing the last 3."), 5000);
}

TEST_F(CompliancePageTest, AnOffTrailSaysSoYetVerifyChecksItsFiles) {
    test::BoundEnvironment secure(u"hipaa");
    test::UiRig rig;
    QTemporaryDir dir;
    auto audit = trail(dir.path(), 2);
    audit->set_enabled(false);
    UiContext context = rig.context();
    context.audit = audit.get();
    CompliancePage page(context);
    ASSERT_EVENTUALLY_EQ(page.audit_status()->text(), QStringLiteral("Audit trail is off ([Privacy] AuditTrail)."), 5000);
    page.verify_audit();
    ASSERT_EVENTUALLY_EQ(page.audit_status()->text(), QStringLiteral("Verify: chain intact (2 records)"), 5000);
    EXPECT_TRUE(page.audit_status()->styleSheet().contains(token(u"OK")));
}

struct Setting {
    const char* ini;
    const char* listener;   // how statement 2 begins
    const char* clipboard;  // statement 4
};

TEST_F(CompliancePageTest, WhereDataGoesFollowsTheSettingsInForce) {
    test::BoundEnvironment secure(u"hipaa");
    const Setting cases[] = {
        {"",  // the Secure defaults: feed on, 20 s wipe, block
         "•  The Hub's single listener is the state feed on 127.0.0.1 (this computer only), read by tessal.ai in your "
         "browser to follow the open case; it carries an opaque per-install study token, never the accession number.",
         "•  Report text is wiped from the clipboard shortly after each transfer. The report hotkeys refuse to run while "
         "Windows clipboard sync across devices is on (it uploads copied text); clipboard history (Win+V) is reported as "
         "a warning."},
        {"[Tessal]\r\nSyncServer = off\r\n[Privacy]\r\nClipboardClearDelay = 0\r\nClipboardPolicy = strict\r\n",
         "•  The Hub opens no listener: the state feed is off ([Tessal] SyncServer).",
         "•  Report text stays on the clipboard until the next copy. The report hotkeys refuse to run while Windows "
         "clipboard sync across devices or clipboard history (Win+V) is on."},
        {"[Privacy]\r\nClipboardPolicy = warn\r\n", "•  The Hub's single listener",
         "•  Report text is wiped from the clipboard shortly after each transfer. The report hotkeys run even while "
         "clipboard sync across devices or clipboard history is on; the checks above report them."},
    };
    for (const Setting& c : cases) {
        SCOPED_TRACE(c.ini);
        test::UiRig rig(c.ini);
        UiContext context = rig.context();
        CompliancePage page(context);
        const QStringList lines = page.statements();
        ASSERT_EQ(lines.size(), 5);
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("The Hub reads it only to carry it between your editor and that tab; "
                                                     "it never stores, logs or sends it anywhere else.")));
        EXPECT_TRUE(lines[1].startsWith(QString::fromUtf8(c.listener))) << lines[1].toStdString();
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral("Its only outbound connection is the update check: an HTTPS request "
                                                     "to tessal.ai every few hours that sends nothing about you or your "
                                                     "reports ([Update] AutoUpdate=off turns it off).")));
        EXPECT_EQ(lines[3], QString::fromUtf8(c.clipboard));
    }
}

TEST_F(CompliancePageTest, WhereDataGoesReadsTheWipeDelayAsTheCheckDoes) {
    // A delay the janitor cannot use (text, infinite, blank, not positive)
    // means no wipe: the statement and the check on the same page agree.
    const std::pair<const char*, bool> cases[] = {{"20", true},   {"0.5", true}, {"+3", true},  {"20s", false},
                                                  {"inf", false}, {"nan", false}, {"", false},   {"-5", false},
                                                  {"0", false}};
    for (const auto& [value, wiped] : cases) {
        SCOPED_TRACE(value);
        test::UiRig rig(QByteArray("[Privacy]\r\nClipboardClearDelay = ") + value + "\r\n");
        UiContext context = rig.context();
        CompliancePage page(context);
        const QString statement = page.statements()[3];
        EXPECT_EQ(statement.startsWith(QStringLiteral("•  Report text is wiped from the clipboard")), wiped)
            << statement.toStdString();
        const core::ChecksResult result = core::run_checks(*rig.config.snapshot(), core::ChecksInputs{});
        const auto clear = std::find_if(result.checks.begin(), result.checks.end(),
                                        [](const core::Check& c) { return c.id == QStringLiteral("clipboard_clear"); });
        ASSERT_NE(clear, result.checks.end());
        EXPECT_EQ(clear->status == QStringLiteral("ok"), wiped);
    }
}

struct CardCase {
    std::u16string edition;
    QVariantMap state;
    QString text;
    bool check_shown;
    bool apply_shown;
};

TEST_F(CompliancePageTest, TheUpdatesCardInItsThreeStates) {
    const QString version = QStringLiteral("Version %1. ").arg(QString::fromUtf16(core::APP_VERSION));
    const CardCase cases[] = {
        {u"personal", {{"enabled", false}},
         version + "This copy does not check for updates (only the installed copy with [Update] ManifestUrl set to your "
                   "private update folder does).",
         false, false},
        {u"hipaa", {},
         version + "This copy does not check for updates (only the installed copy with [Update] AutoUpdate=on does).",
         false, false},
        {u"hipaa", {{"enabled", true}, {"status", ""}}, version + "Last check: not yet.", true, false},
        {u"hipaa", {{"enabled", true}, {"status", "up to date"}}, version + "Last check: up to date.", true, false},
        {u"personal", {{"enabled", true}, {"status", "up to date"}, {"ready", "1.3.28"}},
         version + "1.3.28 is downloaded and verified; restart to switch to it (a few seconds).", false, true},
    };
    for (const CardCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        test::BoundEnvironment bound(c.edition);
        UiContext context;
        if (!c.state.isEmpty()) {
            context.update_state = [state = c.state] { return state; };
        }
        int checks = 0;
        context.actions[QStringLiteral("app.update_check")] = [&](const ActionArgs&) -> ActionResult {
            ++checks;
            return std::nullopt;
        };
        QWidget host;
        UpdatesCard card(context, &host);
        EXPECT_EQ(card.status_label()->text(), c.text);
        EXPECT_EQ(!card.check_button()->isHidden(), c.check_shown);
        EXPECT_EQ(!card.apply_button()->isHidden(), c.apply_shown);
        if (c.check_shown) {
            card.check_button()->click();
            EXPECT_EQ(checks, 1);
        }
    }
}

}  // namespace
}  // namespace tessal::ui
