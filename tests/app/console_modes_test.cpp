// The one-shot modes on the simulated workstation: what they print, the exit
// code, and the privacy rules they keep (policy gate, audit trail, wipe).
#include "app/console_modes.h"

#include "core/audit_trail.h"
#include "core/compliance.h"
#include "core/log.h"
#include "core/paths.h"
#include "hub_rig.h"
#include "platform/registry.h"
#include "platform/sim/fake_browser.h"
#include "platform/sim/fake_ps360.h"
#include "platform/sim/sim_clipboard.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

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

Console run_console(HubRig& rig, const QStringList& args) {
    rig.write_settings();
    std::ostringstream out;
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* notices = ::open_memstream(&buffer, &size);
    Console c;
    c.code = app::run_cli(rig.desk.os(), args, app::ConsoleStreams{out, notices});
    std::fclose(notices);
    c.notices = QString::fromUtf8(buffer, static_cast<qsizetype>(size));
    std::free(buffer);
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
