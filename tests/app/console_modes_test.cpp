// The one-shot modes on the simulated workstation: what they print, the exit
// code, and the privacy rules they keep (policy gate, audit trail, wipe).
#include "app/console_modes.h"
#include "app/entry.h"

#include "core/app_info.h"
#include "core/audit_trail.h"
#include "core/compliance.h"
#include "core/log.h"
#include "core/paths.h"
#include "fake_editions.h"
#include "hub_rig.h"
#include "platform/registry.h"
#include "platform/sim/fake_browser.h"
#include "platform/sim/fake_ps360.h"
#include "platform/sim/locks.h"
#include "platform/sim/message_loop.h"
#include "platform/sim/sim_clipboard.h"
#include "powerscribe/stateserver.h"
#include "support/console_interrupt.h"
#include "support/eventually.h"
#include "support/file_bytes.h"

#include <QFileInfo>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace tessal;
using platform::sim::FakeBrowser;
using platform::sim::FakePs360;
using platform::sim::TraceKind;
using test::HubRig;

const char16_t kPolished[] = u"FINDINGS: CANARY-4471 polished nodule.\nIMPRESSION: CANARY-4471 benign.";

// What one run of the console modes gave.
struct Console {
    int code = -1;
    QStringList lines;  // its own lines
    QString notices;    // what its notifier printed
};

Console run_console(HubRig& rig, const QStringList& args, const features::BuiltModules& modules = features::built_modules()) {
    rig.write_settings();
    std::ostringstream out;
    std::FILE* notices = std::tmpfile();
    Console c;
    c.code = app::run_cli(rig.desk.os(), args, app::ConsoleStreams{out, notices}, features::make_tarvik_pipelines, modules);
    c.notices = QString::fromStdString(test::stream_text(notices));
    std::fclose(notices);
    c.lines = QString::fromStdString(out.str()).split(u'\n', Qt::SkipEmptyParts);
    return c;
}

// "<name>: done|failed (see <log file> for detail)"
QString result_line(const char* name, bool done) {
    return QStringLiteral("%1: %2 (see %3 for detail)")
        .arg(QString::fromLatin1(name), done ? QStringLiteral("done") : QStringLiteral("failed"),
             QFileInfo(core::current_log_path()).fileName());
}

std::vector<nlohmann::ordered_json> audit_records(HubRig& rig) {
    core::AuditTrail::Setup setup;
    setup.directory = core::audit_dir(rig.desk.os().environment());
    return core::AuditTrail(setup).recent(50);
}

// Whether the trail records a clipboard wipe.
bool wipe_audited(HubRig& rig) {
    for (const auto& r : audit_records(rig)) {
        if (r.value("event", std::string()) == "clipboard_cleared") {
            return true;
        }
    }
    return false;
}

int program_keys(HubRig& rig, platform::WindowId window, const std::string& what) {
    int n = 0;
    for (const auto& e : rig.desk.trace_events()) {
        n += (e.actor == "program" && e.kind == TraceKind::key && e.window == window &&
              e.what.find(what) != std::string::npos)
                 ? 1
                 : 0;
    }
    return n;
}

struct Workstation {
    explicit Workstation(HubRig& rig, std::u16string report, std::u16string polished = kPolished) {
        editor = rig.desk.launch(FakePs360({.report = std::move(report)}));
        page = rig.desk.launch(FakeBrowser({.url = u"https://tessal.ai/tessal-ai", .polished = std::move(polished)}));
        rig.desk.set_foreground(editor);
    }
    platform::WindowId editor = 0;
    platform::WindowId page = 0;
};

}  // namespace

// The one-shots run in their fixed order whatever the command line's, each
// prints its line, and a failed send keeps the code at 1 after a paste-back
// that worked.
TEST(ConsoleOneShots, ForwardAndReverseBothRunAndAFailedSendStillEndsWithOne) {
    HubRig rig;
    rig.set("Tessal", "TriggerKey", "");  // the send has no chord to give the page
    rig.set("Dictation", "ReverseMode", "replace");
    rig.set("Privacy", "AuditTrail", "on");
    const Workstation ws(rig, u"FINDINGS: CANARY-3308 draft.\rIMPRESSION: CANARY-3308 draft.");

    const Console c = run_console(rig, {"--reverse", "--forward"});
    EXPECT_EQ(c.lines, (QStringList{result_line("forward", false), result_line("reverse", true)}));
    EXPECT_EQ(c.code, 1);
    EXPECT_EQ(rig.desk.app<FakeBrowser>(ws.page)->imports().size(), 0u);
    EXPECT_EQ(program_keys(rig, ws.editor, "{Ctrl+V}"), 1) << "the paste-back ran after the failed send";
    const auto records = audit_records(rig);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().value("event", std::string()), "reverse");
    EXPECT_EQ(records.back().value("outcome", std::string()), "ok");
    EXPECT_TRUE(c.notices.contains(QStringLiteral("Send key not set"))) << c.notices.toStdString();
    for (const char* canary : {"CANARY-4471", "CANARY-3308"}) {
        EXPECT_FALSE(rig.logs.contains(QString::fromLatin1(canary)));
        EXPECT_FALSE(c.notices.contains(QString::fromLatin1(canary)));
    }
}

// A paste-back whose audit record could not be written is not said done: the
// line says the record was lost and the run ends with 1.
TEST(ConsoleOneShots, AOneShotWhoseAuditRecordIsLostSaysSoAndEndsWithOne) {
    HubRig rig;
    rig.set("Dictation", "ReverseMode", "replace");
    rig.set("Privacy", "AuditTrail", "on");
    // A file where the audit folder belongs: no record can be written.
    const QString folder = core::audit_dir(rig.desk.os().environment());
    QDir().mkpath(QFileInfo(folder).absolutePath());
    QDir(folder).removeRecursively();
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const Workstation ws(rig, u"FINDINGS: CANARY-6610 draft.\rIMPRESSION: CANARY-6610 draft.");
    const Console c = run_console(rig, {"--reverse"});
    EXPECT_EQ(c.code, 1);
    ASSERT_EQ(c.lines.size(), 1);
    EXPECT_TRUE(c.lines[0].startsWith(QStringLiteral("reverse: done, but its audit record could not be written (")))
        << c.lines[0].toStdString();
    EXPECT_EQ(program_keys(rig, ws.editor, "{Ctrl+V}"), 1) << "the paste-back itself ran";
}

// The system refusing the audit folder's lock loses the record the same way:
// the line says so with the reason, and the run ends with 1.
TEST(ConsoleOneShots, AOneShotWhoseAuditLockIsRefusedSaysItsRecordIsLostAndEndsWithOne) {
    HubRig rig;
    rig.set("Dictation", "ReverseMode", "replace");
    rig.set("Privacy", "AuditTrail", "on");
    const QString lock_file = QDir(core::audit_dir(rig.desk.os().environment())).filePath(QStringLiteral("audit.lock"));
    rig.desk.locks().refuse(lock_file.toStdU16String(), platform::OsError{50, u"The request is not supported."});
    const Workstation ws(rig, u"FINDINGS: CANARY-6611 draft.\rIMPRESSION: CANARY-6611 draft.");
    const Console c = run_console(rig, {"--reverse"});
    EXPECT_EQ(c.code, 1);
    EXPECT_EQ(c.lines, QStringList{QStringLiteral("reverse: done, but its audit record could not be written (could not "
                                                  "take audit.lock: error 50: The request is not supported.; see %1)")
                                       .arg(QFileInfo(core::current_log_path()).fileName())});
    EXPECT_EQ(program_keys(rig, ws.editor, "{Ctrl+V}"), 1) << "the paste-back itself ran";
    EXPECT_TRUE(audit_records(rig).empty());
}

// The Secure edition's policy refuses a send while Windows syncs the
// clipboard: the refusal is said, nothing reaches the clipboard or the page,
// and the trail records the refusal.
TEST(ConsoleOneShots, InTheSecureEditionClipboardSyncBlocksTheSendAndTheTrailRecordsIt) {
    HubRig rig(u"hipaa");
    rig.set("Privacy", "ClipboardPolicy", "block");
    rig.set("Privacy", "AuditTrail", "on");
    rig.desk.set_registry_value(platform::RegistryHive::current_user, u"Software\\Microsoft\\Clipboard",
                                u"EnableCloudClipboard", platform::RegistryValue::dword(1));
    const Workstation ws(rig, u"FINDINGS: CANARY-5120 small nodule.\rIMPRESSION: CANARY-5120 benign.");

    const Console c = run_console(rig, {"--forward"});
    EXPECT_EQ(c.lines, QStringList{result_line("forward", false)});
    EXPECT_EQ(c.code, 1);
    core::ClipboardSettings sync_on;
    sync_on.cloud_sync_on = true;
    const auto reason = core::clipboard_block_reason(sync_on, QStringLiteral("block"));
    ASSERT_TRUE(reason);
    EXPECT_TRUE(c.notices.contains(QStringLiteral("Blocked by clipboard settings: ") + *reason)) << c.notices.toStdString();
    EXPECT_EQ(rig.desk.app<FakeBrowser>(ws.page)->imports().size(), 0u);
    EXPECT_EQ(program_keys(rig, ws.editor, "{Ctrl+C}"), 0);
    const auto records = audit_records(rig);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].value("event", std::string()), "forward");
    EXPECT_EQ(records[0].value("outcome", std::string()), "blocked");
    EXPECT_EQ(records[0].value("reason", std::string()), "clipboard policy");
    EXPECT_FALSE(rig.logs.contains(QStringLiteral("CANARY-5120")));
}

// With a wipe delay the last one-shot waits for the janitor, so the report
// text does not outlive the process on the clipboard.
TEST(ConsoleOneShots, WithAWipeDelayTheRunWaitsAndLeavesTheClipboardEmpty) {
    HubRig rig;
    rig.set("Privacy", "ClipboardClearDelay", "0.5");
    rig.set("Privacy", "AuditTrail", "on");
    // The page's report is too short to paste, but it has been copied.
    const Workstation ws(rig, u"", u"too short");

    const Console c = run_console(rig, {"--reverse"});
    EXPECT_EQ(c.lines, (QStringList{result_line("reverse", false),
                                    QStringLiteral("waiting 1 s to clear the clipboard ([Privacy] ClipboardClearDelay)")}));
    EXPECT_EQ(c.code, 1);
    EXPECT_FALSE(rig.desk.clipboard().is_format_available(platform::FORMAT_UNICODE_TEXT));
    bool cleared = false;
    for (const auto& r : audit_records(rig)) {
        cleared = cleared || (r.value("event", std::string()) == "clipboard_cleared" &&
                              r.value("after", std::string()) == "reverse");
    }
    EXPECT_TRUE(cleared);
}

namespace {

// The worksheet pipelines of the editions that carry them, as the console
// modes see them: each operation noted by name in a list that outlives it,
// the send failing.
class ConsoleTarvik final : public features::TarvikPipelines {
public:
    explicit ConsoleTarvik(QStringList& calls) : calls_(calls) {}

    bool capture_active() const override { return false; }
    int capture_count() const override { return static_cast<int>(stored.size()); }
    QString mode() const override { return QStringLiteral("US"); }
    bool batch_active() const override { return false; }
    QList<QByteArray> captures() const override { return stored; }

    bool capture() override {
        stored << QByteArray("png");
        return note("capture", true);
    }
    void poke_capture() override { note("poke_capture", true); }
    bool send() override { return note("send", false); }
    bool repaste() override { return note("repaste", true); }
    void toggle_mode() override { note("toggle_mode", true); }
    bool run_case() override { return note("case", true); }
    bool grab_page() override { return note("grab_page", true); }
    void toggle_batch() override { note("toggle_batch", true); }
    void clear_captures() override { note("clear", true); }
    bool preview_grab() override { return note("preview_grab", true); }
    void shutdown() override { note("shutdown", true); }

    QList<QByteArray> stored;

private:
    bool note(const char* what, bool ok) {
        calls_ << QString::fromLatin1(what);
        return ok;
    }
    QStringList& calls_;
};

}  // namespace

// Ctrl+C while the run waits for the wipe ends the wait: the clipboard is
// wiped at once, the wipe is audited and the run ends with the interrupt's code.
TEST(ConsoleOneShots, AnInterruptDuringTheWaitWipesAtOnceAndEndsWithItsCode) {
    if (!test::can_interrupt_from_console()) {
        GTEST_SKIP() << "no console here to raise Ctrl+Break in";
    }
    HubRig rig;
    rig.set("Privacy", "ClipboardClearDelay", "20");
    rig.set("Privacy", "AuditTrail", "on");
    const Workstation ws(rig, u"", u"too short");
    // The page's text reaches the clipboard during the paste-back, once the
    // run handles interrupts.
    std::thread user([&rig] {
        test::eventually([&rig] { return rig.desk.clipboard().is_format_available(platform::FORMAT_UNICODE_TEXT); },
                         std::chrono::seconds(10));
        test::interrupt_from_console();
    });
    const auto started = std::chrono::steady_clock::now();
    const Console c = run_console(rig, {"--reverse"});
    user.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    EXPECT_EQ(c.code, app::INTERRUPTED_EXIT);
    ASSERT_FALSE(c.lines.isEmpty());
    EXPECT_EQ(c.lines.back(), QStringLiteral("interrupted"));
    EXPECT_FALSE(rig.desk.clipboard().is_format_available(platform::FORMAT_UNICODE_TEXT));
    EXPECT_TRUE(wipe_audited(rig));
}

// Windows ends the process as soon as the report of its console closing
// returns; by then the wipe the run was waiting for is done and audited.
TEST(ConsoleOneShots, ClosingTheConsoleDuringTheWaitEndsTheProcessOnlyAfterTheWipe) {
#ifndef _WIN32
    GTEST_SKIP() << "only Windows ends a process when its console closes";
#endif
    HubRig rig;
    rig.set("Privacy", "ClipboardClearDelay", "20");
    rig.set("Privacy", "AuditTrail", "on");
    const Workstation ws(rig, u"", u"too short");
    bool wiped_at_end = false;
    bool audited_at_end = false;
    std::thread user([&] {
        test::eventually([&rig] { return rig.desk.clipboard().is_format_available(platform::FORMAT_UNICODE_TEXT); },
                         std::chrono::seconds(10));
        ASSERT_TRUE(test::close_console());
        wiped_at_end = !rig.desk.clipboard().is_format_available(platform::FORMAT_UNICODE_TEXT);
        audited_at_end = wipe_audited(rig);
    });
    const Console c = run_console(rig, {"--reverse"});
    user.join();
    EXPECT_EQ(c.code, app::INTERRUPTED_EXIT);
    EXPECT_TRUE(wiped_at_end);
    EXPECT_TRUE(audited_at_end);
}

// Closed while the transfer still holds the clipboard (here held inside its
// paste chord until the close report returns, as a slow editor holds it):
// what the transfer put there is wiped and audited before the report
// returns, the moment Windows ends the process.
TEST(ConsoleOneShots, ClosingTheConsoleWhileTheTransferHoldsTheClipboardWipesWhatItLeftFirst) {
#ifndef _WIN32
    GTEST_SKIP() << "only Windows ends a process when its console closes";
#endif
    HubRig rig;
    rig.set("Privacy", "ClipboardClearDelay", "20");
    rig.set("Privacy", "AuditTrail", "on");
    rig.set("Dictation", "ReverseMode", "replace");
    const Workstation ws(rig, u"FINDINGS: CANARY-6120 draft.\rIMPRESSION: CANARY-6120 draft.");
    std::optional<std::u16string> left_at_end;
    bool audited_at_end = false;
    const int hook = rig.desk.trace().add_hook([&](const platform::sim::TraceEvent& e) {
        if (left_at_end || e.actor != "program" || e.kind != TraceKind::key ||
            e.what.find("{Ctrl+V}") == std::string::npos) {
            return;
        }
        left_at_end = u"";
        std::thread([] { (void)test::close_console(); }).join();
        left_at_end = rig.desk.clipboard().text().value_or(u"");
        audited_at_end = wipe_audited(rig);
    });
    const Console c = run_console(rig, {"--reverse"});
    rig.desk.trace().remove_hook(hook);
    EXPECT_EQ(c.code, app::INTERRUPTED_EXIT);
    ASSERT_TRUE(left_at_end.has_value()) << "the paste chord never went out";
    EXPECT_EQ(left_at_end->find(u"CANARY-4471"), std::u16string::npos) << "the polished report was left on the clipboard";
    EXPECT_TRUE(audited_at_end);
}

// The worksheet flags: refused with code 2 and the edition sentence where the
// edition has no worksheet module, the build sentence where the build lacks
// it; else grab, capture and
// send in that order, whatever the command line's.
TEST(ConsoleWorksheets, RunInOrderWhereTheModuleIsAndAreRefusedWithTwoElsewhere) {
    struct Case {
        const char* name;
        std::u16string edition;
        bool module;  // the build carries the worksheet module
        QStringList lines;
        int code;
        QStringList calls;
    };
    const Case cases[] = {
        {"Secure edition", u"hipaa", true,
         {QStringLiteral("worksheet capture/send is not part of the Secure (HIPAA) edition")}, 2, {}},
        {"personal build without the module", u"personal", false,
         {QStringLiteral("worksheet capture/send is not in this build")}, 2, {}},
        {"personal build with the module", u"personal", true,
         {QStringLiteral("Velox windows visible (TitleFragment='Velox Workstation'):"), QStringLiteral("  Velox Workstation - Worksheet"),
          QStringLiteral("grab OK"), QStringLiteral("Snip overlay opening; draw the capture rectangle..."),
          QStringLiteral("captures stored this run: 1"), QStringLiteral("done (see <log> for detail)")},
         1,
         {QStringLiteral("grab_page"), QStringLiteral("capture"), QStringLiteral("send"), QStringLiteral("shutdown")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HubRig rig(c.edition, true);
        rig.set("Velox", "TitleFragment", "Velox Workstation");
        rig.desk.add_window({.title = u"Velox Workstation - Worksheet"});
        rig.desk.add_window({.title = u"Notes"});
        rig.desk.add_window({.title = u"VELOX hidden", .visible = false});
        QStringList calls;
        const app::TarvikMaker maker = [&](const features::TarvikDeps& deps) -> std::unique_ptr<features::TarvikPipelines> {
            EXPECT_TRUE(deps.config && deps.notifier && deps.jobs && deps.watcher && deps.clipboard && deps.pacs_type);
            EXPECT_FALSE(deps.on_captures_changed || deps.show_preview);
            if (!c.module) {
                return nullptr;
            }
            return std::make_unique<ConsoleTarvik>(calls);
        };
        rig.write_settings();
        std::ostringstream out;
        std::FILE* notices = std::tmpfile();
        const int code = app::run_cli(rig.desk.os(), {"--send", "--capture", "--grab"}, app::ConsoleStreams{out, notices}, maker);
        std::fclose(notices);
        QStringList expected = c.lines;
        expected.replaceInStrings(QStringLiteral("<log>"), core::current_log_path());
        EXPECT_EQ(QString::fromStdString(out.str()).split(u'\n', Qt::SkipEmptyParts), expected);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(calls, c.calls);
    }
}

// The diagnostic flags run alone, the first of --check, --probe-editor and
// --check-setup winning; the probe and the setup check count down first.
TEST(ConsoleDispatch, TheFirstDiagnosticFlagRunsAloneWithItsCode) {
    const QString version = QString::fromUtf16(core::APP_VERSION);
    struct Case {
        QStringList args;
        bool workstation;  // PowerScribe with a report and the Tessal AI page
        QString first;
        QString last_start;
        bool countdown;
        int code;
    };
    const Case cases[] = {
        {{"--forward", "--check-setup", "--check"}, true, "Tessal Hub " + version + " (personal - Personal) --check",
         "  Qt ", false, 0},
        {{"--check-setup", "--probe-editor", "--reverse"}, true,
         "Tessal Hub editor probe: click into your report editor now.", "(also written to ", true, 0},
        {{"--check-setup", "--forward"}, true, "Tessal Hub setup check: click into the report you dictate in now.",
         "Ready", true, 0},
        {{"--check-setup"}, false, "Tessal Hub setup check: click into the report you dictate in now.", "", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString() + (c.workstation ? "" : ", nothing running"));
        HubRig rig(u"personal", true);
        std::optional<Workstation> ws;
        if (c.workstation) {
            ws.emplace(rig, u"FINDINGS: CANARY-2290 draft.\rIMPRESSION: CANARY-2290 draft.");
        }
        const Console c_out = run_console(rig, c.args);
        ASSERT_GE(c_out.lines.size(), 7);
        EXPECT_EQ(c_out.lines.first(), c.first);
        EXPECT_TRUE(c_out.lines.last().startsWith(c.last_start)) << c_out.lines.last().toStdString();
        EXPECT_EQ(c_out.code, c.code);
        const QStringList countdown{"  5...", "  4...", "  3...", "  2...", "  1..."};
        EXPECT_EQ(c_out.lines.mid(1, 5) == countdown, c.countdown);
        if (c.countdown) {
            EXPECT_GE(rig.desk.virtual_clock()->slept(), std::chrono::seconds(5)) << "a second between the numbers";
        }
        for (const QString& line : c_out.lines) {
            EXPECT_FALSE(line.contains(QStringLiteral("forward:")) || line.contains(QStringLiteral("reverse:")))
                << "a one-shot ran beside the diagnostic: " << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("CANARY-2290")));
        }
        if (ws) {
            EXPECT_EQ(rig.desk.app<FakeBrowser>(ws->page)->imports().size(), 0u);
        }
        if (c.first.contains(QStringLiteral("setup check"))) {
            // Every check's line between the countdown and the summary.
            for (const QString& line : c_out.lines.mid(6, c_out.lines.size() - 7)) {
                EXPECT_TRUE(line.startsWith(u'[')) << line.toStdString();
            }
            EXPECT_EQ(c_out.lines.last().contains(QStringLiteral("problem(s) to fix")), c.code == 1)
                << c_out.lines.last().toStdString();
        }
    }
}

// The hotkey rows try every chord: one another program holds falls back to
// the hook, or fails when no hook can be installed; the summary counts as ok
// only the keys in effect, not the disabled or inactive ones.
TEST(ConsoleCheck, HotkeyRowsAndSummaryCountFallbacksAndFailures) {
    struct Case {
        const char* name;
        bool hooks_refused;
        QString forward_row_status;
        QString summary;
    };
    const Case cases[] = {
        {"the hook takes over", false, "ok hook (", "  hotkey result: 41 ok (1 via hook fallback), 0 failed"},
        // The ten keys that would take a chord the program sends need the hook too.
        {"no hook either", true, "FAIL ", "  hotkey result: 30 ok (0 via hook fallback), 11 failed ("},
    };
    const auto row_of = [](const QStringList& lines, const char* key) {
        const QString start = QStringLiteral("    ") + QString::fromLatin1(key).leftJustified(20) + u' ';
        for (const QString& line : lines) {
            if (line.startsWith(start)) {
                return line.mid(start.size());
            }
        }
        return QString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HubRig rig(u"personal", true);
        rig.set("Hotkeys", "Reverse", "");
        rig.desk.message_loop().take_hotkey_elsewhere(0, 192);  // Backtick, the send key
        rig.desk.message_loop().refuse_hooks(c.hooks_refused);
        const Console out = run_console(rig, {"--check"}, features::BuiltModules{.tarvik = true, .browser_login = true});
        EXPECT_EQ(out.code, 0);
        EXPECT_TRUE(row_of(out.lines, "Forward").startsWith(QStringLiteral("Backtick").leftJustified(22) + u' ' +
                                                            c.forward_row_status))
            << row_of(out.lines, "Forward").toStdString();
        EXPECT_EQ(row_of(out.lines, "Reverse"), QStringLiteral("(disabled)").leftJustified(22) + QStringLiteral(" -"));
        EXPECT_EQ(row_of(out.lines, "Case"),
                  QStringLiteral("Shift+Pause").leftJustified(22) + QStringLiteral(" inactive (PACS is not velox)"));
        const auto summary = std::find_if(out.lines.begin(), out.lines.end(),
                                          [](const QString& l) { return l.startsWith(QStringLiteral("  hotkey result")); });
        ASSERT_NE(summary, out.lines.end());
        EXPECT_TRUE(summary->startsWith(c.summary)) << summary->toStdString();
        EXPECT_EQ(summary->endsWith(u')'), c.hooks_refused) << "the hook's error only when there is one";
    }
}

// A chord no binding may take is listed as the failure the start toast
// reports, with its reason, and never tried.
TEST(ConsoleCheck, ARefusedHotkeyRowFailsWithItsReason) {
    HubRig rig(u"personal", true);
    rig.set("Hotkeys", "Integrate", "Delete");
    const Console out = run_console(rig, {"--check"});
    const QString start = QStringLiteral("    ") + QStringLiteral("Integrate").leftJustified(20) + u' ';
    const auto row = std::find_if(out.lines.begin(), out.lines.end(), [&](const QString& l) { return l.startsWith(start); });
    ASSERT_NE(row, out.lines.end());
    EXPECT_TRUE(row->mid(start.size()).startsWith(QStringLiteral("Delete").leftJustified(22) +
                                                  QStringLiteral(" FAIL  (Delete edits text or moves through it in every program")))
        << row->toStdString();
    const auto summary = std::find_if(out.lines.begin(), out.lines.end(),
                                      [](const QString& l) { return l.startsWith(QStringLiteral("  hotkey result")); });
    ASSERT_NE(summary, out.lines.end());
    EXPECT_TRUE(summary->contains(QStringLiteral(", 1 failed"))) << summary->toStdString();
}

// The hotkey rows list only the keys this build registers: without the
// worksheet or browser login module their keys are left out, as in an edition
// that does not ship them.
TEST(ConsoleCheck, HotkeyRowsLeaveOutTheKeysOfModulesThisBuildLacks) {
    const QStringList module_keys{"Capture", "Send", "Repaste", "Mode", "Case", "Grab", "Batch",
                                  "BrowserChrome", "BrowserBrave", "BrowserEdge"};
    const auto listed = [&module_keys](const features::BuiltModules& modules) {
        HubRig rig(u"personal", true);
        const Console out = run_console(rig, {"--check"}, modules);
        EXPECT_EQ(out.code, 0);
        QStringList keys;
        for (const QString& line : out.lines) {
            const QString key = line.mid(4, 20).trimmed();
            if (line.startsWith(QStringLiteral("    ")) && (module_keys.contains(key) || key == u"SitePassword")) {
                keys << key;
            }
        }
        return keys;
    };
    EXPECT_EQ(listed(features::BuiltModules{}), QStringList{"SitePassword"});
    EXPECT_EQ(listed(features::BuiltModules{.tarvik = true}),
              (QStringList{"Capture", "Send", "Repaste", "Case", "Grab", "Batch", "Mode", "SitePassword"}));
    EXPECT_EQ(listed(features::BuiltModules{.tarvik = true, .browser_login = true}).size(), module_keys.size() + 1);
}

// --help offers the worksheet steps only where the build carries the module
// and the edition ships it; every other option in every case.
TEST(ConsoleCheck, HelpOffersTheWorksheetStepsOnlyWhereThisBuildHasThem) {
    const struct {
        std::u16string edition;
        features::BuiltModules modules;
        bool worksheets;
    } cases[] = {
        {u"personal", features::BuiltModules{}, false},
        {u"personal", features::built_modules(), features::built_modules().tarvik},
        {u"personal", features::BuiltModules{.tarvik = true}, true},
        {u"hipaa", features::BuiltModules{.tarvik = true}, false},
    };
    for (const auto& c : cases) {
        HubRig rig(c.edition, true);
        const QString help = app::usage_text(c.modules);
        SCOPED_TRACE(QString::fromStdU16String(c.edition).toStdString() + "\n" + help.toStdString());
        for (const char* flag : {"--capture", "--send", "--grab", "worksheet"}) {
            EXPECT_EQ(help.contains(QString::fromUtf8(flag)), c.worksheets) << flag;
        }
        for (const char* flag : {"--forward", "--reverse", "--integrate", "--check", "--probe-editor", "--check-setup",
                                 "--install", "--no-install", "--help"}) {
            EXPECT_TRUE(help.contains(QString::fromUtf8(flag))) << flag;
        }
    }
}

// --check lists as ok exactly the hotkeys the running program registers, and
// its count is the program's: a blank key, a group switched off, a key for
// another PACS and a refused chord are in neither.
TEST(ConsoleCheck, CheckAndTheRunningProgramAgreeOnTheHotkeysInEffect) {
    struct Case {
        const char* name;
        std::u16string edition;
        bool tarvik;
        std::vector<std::array<const char*, 3>> settings;
    };
    const Case cases[] = {
        {"shipped settings", u"personal", false, {}},
        {"worksheets on Velox", u"personal", true, {{"PACS", "Type", "Velox"}}},
        {"worksheets elsewhere, keys off",
         u"personal",
         true,
         {{"PACS", "Type", "Sectra"}, {"Hotkeys", "Reverse", ""}, {"HotkeyGroups", "Epic", "off"},
          {"Hotkeys", "Integrate", "Delete"}}},
        {"Secure edition", u"hipaa", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto with_settings = [&c](HubRig& rig) {
            for (const auto& [section, key, value] : c.settings) {
                rig.set(section, key, QString::fromUtf8(value));
            }
        };
        HubRig check_rig(c.edition, true);
        with_settings(check_rig);
        const Console out =
            run_console(check_rig, {"--check"}, features::BuiltModules{.tarvik = c.tarvik, .browser_login = false});
        std::set<QString> listed_ok;
        int summary_ok = -1;
        bool in_rows = false;
        for (const QString& line : out.lines) {
            if (line.startsWith(QStringLiteral("  hotkeys      :"))) {
                in_rows = true;
            } else if (line.startsWith(QStringLiteral("  hotkey result: "))) {
                in_rows = false;
                summary_ok = line.mid(17).section(u' ', 0, 0).toInt();
            } else if (in_rows && line.mid(48).startsWith(QStringLiteral("ok "))) {
                listed_ok.insert(line.mid(4, 20).trimmed());
            }
        }

        HubRig rig(c.edition);
        with_settings(rig);
        app::HubFactories factories;
        if (c.tarvik) {
            factories.tarvik = [](app::HubApp&) { return std::make_unique<test::FakeTarvik>(); };
        }
        auto& app = rig.start(factories);
        std::map<QString, QString> key_of;
        for (const auto& row : app.hotkey_table()) {
            key_of[row.id] = row.key;
        }
        std::set<QString> registered_ok;
        for (const core::Binding& b : app.hotkeys()->bindings()) {
            if (b.ok) {
                registered_ok.insert(key_of.at(b.id));
            }
        }
        EXPECT_FALSE(registered_ok.empty());
        EXPECT_EQ(listed_ok, registered_ok);
        EXPECT_EQ(summary_ok, static_cast<int>(registered_ok.size()));
        const QStringList registered = rig.logs.messages(QStringLiteral("app")).filter(QStringLiteral("hotkeys registered: "));
        ASSERT_FALSE(registered.isEmpty());
        EXPECT_TRUE(registered.first().startsWith(
            QStringLiteral("hotkeys registered: %1;").arg(app.hotkeys()->bindings().size())))
            << registered.first().toStdString();
    }
}

// A settings file that fails to load runs --check on the shipped defaults and
// says so in the checks, leaving the file as it was.
TEST(ConsoleCheck, ABrokenSettingsFileFailsTheSettingsCheck) {
    HubRig rig(u"hipaa", true);
    rig.set("Privacy", "AuditTrail", QStringLiteral("on\r\nthis line is no entry"));
    const Console out = run_console(rig, {"--check"});
    EXPECT_EQ(out.code, 0);
    const auto line = std::find_if(out.lines.begin(), out.lines.end(),
                                   [](const QString& l) { return l.contains(QStringLiteral("] Settings file unreadable: ")); });
    ASSERT_NE(line, out.lines.end()) << out.lines.join(u'\n').toStdString();
    EXPECT_TRUE(line->contains(QStringLiteral("[ X]")));
    EXPECT_TRUE(line->contains(QStringLiteral("at line "))) << line->toStdString();
    QFile file(rig.ini_path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("this line is no entry"));
}

// A misspelt protection fails its row by key, and the line above it shows the
// Secure default that runs in its place.
TEST(ConsoleCheck, AMisspeltSwitchFailsItsRowAndTheDefaultRuns) {
    HubRig rig(u"hipaa", true);
    rig.set("Privacy", "AuditTrail", QStringLiteral("enabled"));
    const Console out = run_console(rig, {"--check"});
    const QString all = out.lines.join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("[ X] Settings refused: [Privacy] AuditTrail enabled refused (on or off is "
                                            "needed); the default on is used")))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("  audit        : on ["))) << all.toStdString();
}

// A delay no clock can hold is refused by key: the shipped 20 s wipe runs and
// the checks say so instead of passing it.
TEST(ConsoleCheck, AnAbsurdWipeDelayIsRefusedAndTheDefaultShown) {
    HubRig rig(u"hipaa", true);
    rig.set("Privacy", "ClipboardClearDelay", QStringLiteral("1e308"));
    const Console out = run_console(rig, {"--check"});
    EXPECT_EQ(out.code, 0);
    const QString all = out.lines.join(u'\n');
    EXPECT_FALSE(all.contains(QStringLiteral("-9223372036854775808"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("; clipboard wipe 20s;"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("[ X] Settings refused: [Privacy] ClipboardClearDelay 1e308 refused")))
        << all.toStdString();
}

// The row of the tray program's feed says what a page meets on its port: the
// feed answering, a port held by a feed whose accept loop ended (the kernel
// still queues connections that nobody takes), and nothing at all.
TEST(ConsoleCheck, TheFeedRowSaysWhetherTheFeedAnswersOrHasStopped) {
    const auto feed_row = [](const Console& out) {
        for (const QString& line : out.lines) {
            if (line.startsWith(QStringLiteral("  state feed   : "))) {
                return line.mid(17);
            }
        }
        return QStringLiteral("(no row)");
    };
    HubRig rig(u"personal", true);
    ps::StateServer::Options options;
    options.port = 0;
    ps::StateServer server(rig.desk.os(), [] { return ps::FeedPayload{}; }, {}, options);
    server.start();
    ASSERT_TRUE(server.wait_ready(std::chrono::seconds(5)));
    const std::uint16_t port = *server.bound_port();
    const QString where = QStringLiteral("127.0.0.1:%1").arg(port);
    rig.set("Tessal", "SyncServer", QStringLiteral("on"));
    rig.set("Tessal", "SyncPort", QString::number(port));
    EXPECT_EQ(feed_row(run_console(rig, {"--check"})), QStringLiteral("answering at http://%1/state").arg(where));
    server.stop();
    EXPECT_EQ(feed_row(run_console(rig, {"--check"})),
              QStringLiteral("not running - nothing listens on %1 (Tessal Hub is not running, or its feed is off)")
                  .arg(where));

    // Bound and listening, never accepting: what a feed whose accept loop ended leaves.
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor stopped(ioc, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
    rig.set("Tessal", "SyncPort", QString::number(stopped.local_endpoint().port()));
    const auto started = std::chrono::steady_clock::now();
    const Console stopped_check = run_console(rig, {"--check"});
    EXPECT_EQ(feed_row(stopped_check),
              QStringLiteral("STOPPED - 127.0.0.1:%1 takes connections but does not answer; restart Tessal Hub")
                  .arg(stopped.local_endpoint().port()));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "the probe has a deadline";
    // The network check under that row never says all is well.
    const QString all = stopped_check.lines.join(u'\n');
    EXPECT_FALSE(all.contains(QStringLiteral("the only listener is the state feed"), Qt::CaseInsensitive))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("[ X] State feed unavailable: 127.0.0.1:%1 takes connections but does "
                                            "not answer, so Tessal AI cannot follow PowerScribe.")
                                 .arg(stopped.local_endpoint().port())))
        << all.toStdString();

    rig.set("Tessal", "SyncServer", QStringLiteral("off"));
    EXPECT_EQ(feed_row(run_console(rig, {"--check"})), QStringLiteral("off ([Tessal] SyncServer)"));
}
