#include "core/compliance.h"

#include "core/audit_trail.h"
#include "core/clipboard_gate.h"
#include "core/config.h"
#include "core/config_snapshot.h"
#include "core/registry_reader.h"
#include "platform/sim/desktop.h"
#include "support/bound_environment.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

using namespace tessal::core;
using tessal::platform::RegistryHive;
using tessal::platform::RegistryValue;
using tessal::platform::sim::Desktop;

namespace {

constexpr char16_t kSystemPolicies[] = u"SOFTWARE\\Policies\\Microsoft\\Windows\\System";
constexpr char16_t kClipboard[] = u"Software\\Microsoft\\Clipboard";
constexpr char16_t kMachinePolicies[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
constexpr char16_t kDesktop[] = u"Control Panel\\Desktop";

std::string std_text(const QString& s) { return s.toStdString(); }

// "Section.key=value" lines as a settings view.
ConfigSnapshot settings(std::initializer_list<std::pair<const char*, const char*>> values) {
    std::vector<ConfigSnapshot::Section> sections;
    for (const auto& [where, value] : values) {
        const QString w = QString::fromLatin1(where);
        const QString section = w.section(u'.', 0, 0);
        const QString key = w.section(u'.', 1).toLower();
        auto it = std::find_if(sections.begin(), sections.end(), [&](const auto& s) { return s.name == section; });
        if (it == sections.end()) {
            sections.push_back({section, {}});
            it = sections.end() - 1;
        }
        it->entries.push_back({key, QString::fromLatin1(value)});
    }
    return ConfigSnapshot(std::move(sections), std::nullopt);
}

// The five clipboard values: -1 leaves one absent.
struct ClipboardValues {
    int allow_history = -1;
    int allow_sync = -1;
    int history = -1;
    int cloud = -1;
    int upload = -1;
};

void set_dword(Desktop& desk, RegistryHive hive, const char16_t* key, const char16_t* name, int value) {
    if (value >= 0) {
        desk.set_registry_value(hive, key, name, RegistryValue::dword(static_cast<std::uint32_t>(value)));
    }
}

void set_clipboard(Desktop& desk, const ClipboardValues& v) {
    set_dword(desk, RegistryHive::local_machine, kSystemPolicies, u"AllowClipboardHistory", v.allow_history);
    set_dword(desk, RegistryHive::local_machine, kSystemPolicies, u"AllowCrossDeviceClipboard", v.allow_sync);
    set_dword(desk, RegistryHive::current_user, kClipboard, u"EnableClipboardHistory", v.history);
    set_dword(desk, RegistryHive::current_user, kClipboard, u"EnableCloudClipboard", v.cloud);
    set_dword(desk, RegistryHive::current_user, kClipboard, u"CloudClipboardAutomaticUpload", v.upload);
}

// Counts reads; throws when told to.
class CountingReader final : public RegistryReader {
public:
    explicit CountingReader(tessal::platform::Registry& registry) : inner_(registry) {}
    std::optional<RegistryRaw> read(QStringView root, const QString& path, const QString& name) const override {
        ++reads;
        if (fail) {
            throw std::runtime_error("registry went away");
        }
        return inner_.read(root, path, name);
    }
    mutable std::atomic<int> reads{0};
    bool fail = false;

private:
    RegistryReader inner_;
};

class ThrowingTrail final : public AuditTrail {
public:
    ThrowingTrail() : AuditTrail(Setup{}) {}
    VerifyResult verify() const override { throw std::runtime_error("disk on fire"); }
};

}  // namespace

struct SettingsRow {
    ClipboardValues values;
    bool on_windows;
    std::optional<bool> history_on;
    std::optional<bool> cloud_sync_on;
    bool history_by_policy;
    bool cloud_by_policy;
};

TEST(ClipboardSettings, TruthTable) {
    const SettingsRow rows[] = {
        // allow_h allow_s hist cloud upload
        {{-1, -1, -1, 1, -1}, true, false, true, false, false},   // switch on, upload absent: on
        {{-1, -1, -1, 1, 0}, true, false, false, false, false},   // manual upload: off
        {{-1, -1, -1, 0, 1}, true, false, false, false, false},   // switch off wins
        {{-1, -1, -1, -1, 1}, true, false, true, false, false},   // no switch, automatic upload: on
        {{-1, -1, -1, -1, 0}, true, false, false, false, false},
        {{-1, 0, -1, 1, 1}, true, false, false, false, true},     // sync disabled by policy
        {{0, -1, 1, -1, -1}, true, false, false, true, false},    // history disabled by policy
        {{-1, -1, 1, -1, -1}, true, true, false, false, false},
        {{-1, -1, 2, -1, -1}, true, false, false, false, false},  // only 1 is on
        {{-1, -1, -1, -1, -1}, true, false, false, false, false}, // Windows without values: off
        {{-1, -1, -1, -1, -1}, false, std::nullopt, std::nullopt, false, false},  // elsewhere: unreadable
        {{-1, -1, 1, -1, -1}, false, true, false, false, false},
    };
    for (const auto& row : rows) {
        Desktop desk;
        set_clipboard(desk, row.values);
        const RegistryReader reader(desk.os().registry());
        const ClipboardSettings s = clipboard_settings(reader, row.on_windows);
        const auto& v = row.values;
        const std::string name = std::to_string(v.allow_history) + "," + std::to_string(v.allow_sync) + "," +
                                 std::to_string(v.history) + "," + std::to_string(v.cloud) + "," +
                                 std::to_string(v.upload) + (row.on_windows ? " win" : " other");
        EXPECT_EQ(s.history_on, row.history_on) << name;
        EXPECT_EQ(s.cloud_sync_on, row.cloud_sync_on) << name;
        EXPECT_EQ(s.history_blocked_by_policy, row.history_by_policy) << name;
        EXPECT_EQ(s.cloud_blocked_by_policy, row.cloud_by_policy) << name;
        EXPECT_EQ(s.readable(), row.history_on.has_value()) << name;
    }
}

TEST(RegistryReader, DwordsAndStringsOnlyMachineHiveIn64BitView) {
    Desktop desk;
    desk.set_registry_value(RegistryHive::current_user, kDesktop, u"ScreenSaveActive", RegistryValue::string(u" 1 "));
    desk.set_registry_value(RegistryHive::current_user, kDesktop, u"ScreenSaveTimeOut", RegistryValue::binary({1, 2}));
    desk.set_registry_value(RegistryHive::local_machine, kMachinePolicies, u"InactivityTimeoutSecs",
                            RegistryValue::dword(300), tessal::platform::RegistryView::view_32);
    const RegistryReader reader(desk.os().registry());
    EXPECT_EQ(reader.read(u"HKCU", QString::fromUtf16(kDesktop), QStringLiteral("ScreenSaveActive")),
              RegistryRaw(QStringLiteral(" 1 ")));
    EXPECT_EQ(whole_number(reader.read(u"HKCU", QString::fromUtf16(kDesktop), QStringLiteral("ScreenSaveActive"))), 1);
    EXPECT_FALSE(reader.read(u"HKCU", QString::fromUtf16(kDesktop), QStringLiteral("ScreenSaveTimeOut")));
    EXPECT_FALSE(reader.read(u"HKLM", QString::fromUtf16(kMachinePolicies), QStringLiteral("InactivityTimeoutSecs")));
    EXPECT_FALSE(reader.read(u"HKCR", QString::fromUtf16(kDesktop), QStringLiteral("ScreenSaveActive")));
    EXPECT_FALSE(whole_number(RegistryRaw(QStringLiteral("0x10"))));
    EXPECT_FALSE(whole_number(std::nullopt));
}

struct GateRow {
    const char* policy;
    bool sync;
    bool history;
    const char* refusal;  // "sync", "history" or ""
};

TEST(ClipboardGate, Decisions) {
    const GateRow rows[] = {
        {"block", true, false, "sync"},    {"block", false, true, ""},       {"block", true, true, "sync"},
        {"strict", true, false, "sync"},   {"strict", false, true, "history"}, {"strict", false, false, ""},
        {"Block ", true, false, "sync"},   {" STRICT", false, true, "history"}, {"warn", true, true, ""},
        {"deny", true, true, ""},          {"", true, true, ""},
    };
    for (const auto& row : rows) {
        Desktop desk;
        set_clipboard(desk, {-1, -1, row.history ? 1 : 0, row.sync ? 1 : 0, -1});
        QTemporaryDir tmp;
        const QString ini = tmp.filePath(QStringLiteral("TessalHub.ini"));
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("[Privacy]\r\nClipboardPolicy = ") + row.policy + "\r\n");
        f.close();
        Config cfg(ini, desk.os().data_protection());
        ASSERT_TRUE(cfg.load().ok());
        const RegistryReader reader(desk.os().registry());
        ClipboardGate gate(cfg, reader, desk.os().clock(), true);
        const auto reason = gate.block_reason();
        const std::string kind = !reason                          ? ""
                                 : reason->startsWith(u"Clipboard sync") ? "sync"
                                 : reason->startsWith(u"Clipboard history") ? "history"
                                                                          : "other";
        EXPECT_EQ(kind, row.refusal) << row.policy << " sync=" << row.sync << " history=" << row.history;
    }
    EXPECT_EQ(std_text(*clipboard_block_reason({false, true, false, false}, QStringLiteral("block"))),
              "Clipboard sync across devices is on, so a copied report would be uploaded to Microsoft's clipboard "
              "cloud. Turn it off in Settings > System > Clipboard (Sync across your devices), then try again.");
    EXPECT_EQ(std_text(*clipboard_block_reason({true, false, false, false}, QStringLiteral("strict"))),
              "Clipboard history (Win+V) is on, so a copied report would stay retrievable after the case is closed. "
              "Turn it off in Settings > System > Clipboard (Clipboard history), then try again.");
    EXPECT_FALSE(clipboard_block_reason({}, QStringLiteral("strict")));  // unreadable never refuses
    EXPECT_TRUE(history_blocks(QStringLiteral(" Strict ")));
    EXPECT_FALSE(history_blocks(QStringLiteral("block")));
}

class GateFixture : public testing::Test {
protected:
    void SetUp() override {
        set_clipboard(desk, {-1, -1, -1, 1, -1});
        const QString ini = tmp.filePath(QStringLiteral("TessalHub.ini"));
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Privacy]\r\nClipboardPolicy = block\r\n");
        f.close();
        cfg = std::make_unique<Config>(ini, desk.os().data_protection());
        ASSERT_TRUE(cfg->load().ok());
    }
    Desktop desk;
    QTemporaryDir tmp;
    std::unique_ptr<Config> cfg;
};

TEST_F(GateFixture, ReadsTheRegistryAtMostOncePerFiveSeconds) {
    CountingReader reader(desk.os().registry());
    ClipboardGate gate(*cfg, reader, desk.os().clock(), true);
    EXPECT_TRUE(gate.block_reason());
    const int one_read = reader.reads;
    EXPECT_EQ(one_read, 5);
    desk.advance(std::chrono::milliseconds(4999));
    EXPECT_TRUE(gate.block_reason());
    EXPECT_EQ(reader.reads, one_read);
    desk.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(gate.block_reason());
    EXPECT_EQ(reader.reads, 2 * one_read);
    gate.settings(true);
    EXPECT_EQ(reader.reads, 3 * one_read);
    // Switched off meanwhile: seen after the cache runs out.
    set_clipboard(desk, {-1, -1, -1, 0, -1});
    EXPECT_TRUE(gate.block_reason());
    desk.advance(std::chrono::seconds(5));
    EXPECT_FALSE(gate.block_reason());
}

TEST_F(GateFixture, ThrowingReaderFailsOpenWithOneLogLine) {
    tessal::test::LogCapture log;
    CountingReader reader(desk.os().registry());
    reader.fail = true;
    ClipboardGate gate(*cfg, reader, desk.os().clock(), true);
    EXPECT_FALSE(gate.block_reason());
    EXPECT_EQ(log.messages(QStringLiteral("compliance")),
              QStringList{QStringLiteral("clipboard gate failed open: registry went away")});
}

TEST(ScreenLock, Sources) {
    struct Row {
        int policy, active, secure, timeout;
        std::optional<std::int64_t> seconds;
        const char* source;
    };
    const Row rows[] = {
        {600, -1, -1, -1, 600, "machine policy (InactivityTimeoutSecs)"},
        {600, 1, 1, 1200, 600, "machine policy (InactivityTimeoutSecs)"},
        {0, 1, 1, 1200, 1200, "secure screen saver"},
        {-1, 1, 0, 1200, std::nullopt, "not configured"},
        {-1, 1, 1, 0, std::nullopt, "not configured"},
        {-1, -1, -1, -1, std::nullopt, "not configured"},
    };
    for (const auto& r : rows) {
        Desktop desk;
        set_dword(desk, RegistryHive::local_machine, kMachinePolicies, u"InactivityTimeoutSecs", r.policy);
        set_dword(desk, RegistryHive::current_user, kDesktop, u"ScreenSaveActive", r.active);
        set_dword(desk, RegistryHive::current_user, kDesktop, u"ScreenSaverIsSecure", r.secure);
        set_dword(desk, RegistryHive::current_user, kDesktop, u"ScreenSaveTimeOut", r.timeout);
        const RegistryReader reader(desk.os().registry());
        const auto [seconds, source] = screen_lock_seconds(reader);
        EXPECT_EQ(seconds, r.seconds) << r.source;
        EXPECT_EQ(std_text(source), r.source);
    }
}

TEST(ChecksResult, WorstAndSummary) {
    ChecksResult empty;
    EXPECT_EQ(std_text(empty.worst()), "ok");
    EXPECT_EQ(std_text(empty.summary()), "all checks passed");
    ChecksResult r;
    r.checks = {{"a", "A", "info", "", ""}, {"b", "B", "warn", "", ""}, {"c", "C", "fail", "", ""},
                {"d", "D", "warn", "", ""}, {"e", "E", "odd", "", ""}};
    EXPECT_EQ(std_text(r.worst()), "fail");
    EXPECT_EQ(std_text(r.summary()), "1 failing, 2 warnings");
    EXPECT_EQ(r.warnings().size(), 2u);
    r.checks = {{"a", "A", "odd", "", ""}, {"b", "B", "ok", "", ""}, {"c", "C", "warn", "", ""}};
    EXPECT_EQ(std_text(r.summary()), "1 warning");
    r.checks.pop_back();
    EXPECT_EQ(std_text(r.worst()), "ok");
    EXPECT_EQ(Check({"x", "", "odd", "", ""}).glyph(), "?");
    r.checks = {{"x", "Label", "ok", "detail", "never shown"}, {"y", "Other", "info", "d", "shown"}};
    EXPECT_EQ(format_checks(r), (QStringList{QStringLiteral("  [OK] Label: detail"),
                                              QStringLiteral("  [ -] Other: d  -> shown")}));
}

// A full run per edition over a typical workstation: history on, sync off,
// a ten-minute policy lock, the feed listening, an intact trail.
class ChecksGolden : public testing::Test {
protected:
    ChecksGolden() {
        set_clipboard(env.desk(), {-1, -1, 1, -1, -1});
        set_dword(env.desk(), RegistryHive::local_machine, kMachinePolicies, u"InactivityTimeoutSecs", 600);
        AuditTrail::Setup setup;
        setup.directory = tmp.path();
        setup.clock = [] { return std::int64_t{1788458531}; };
        setup.locks = &env.desk().os().locks();
        trail = std::make_unique<AuditTrail>(std::move(setup));
        trail->record(QStringLiteral("startup"));
        trail->record(QStringLiteral("shutdown"));
    }
    QStringList run(Edition edition, const ConfigSnapshot& cfg, ChecksInputs in = {}) {
        env.set_edition(edition_name(edition).toStdU16String());
        in.registry = &reader;
        in.on_windows = true;
        in.edition = edition;
        in.frozen = true;
        if (in.audit_dir.isEmpty()) {
            in.audit = trail.get();
        }
        return format_checks(run_checks(cfg, in));
    }
    tessal::test::BoundEnvironment env;
    RegistryReader reader{env.desk().os().registry()};
    QTemporaryDir tmp;
    std::unique_ptr<AuditTrail> trail;
};

// The personal edition's lines over the fixture's workstation, with its private
// update channel running.
const QStringList kPersonalLines = {
    "  [ !] Build edition: This is the Personal build: it carries the stored-login features.  -> Use the Secure "
    "edition on workstations that handle patient data.",
    "  [OK] Cloud report engine absent: No third-party AI module exists in this build. The Hub connects to no "
    "third-party service.",
    "  [ !] Stored passwords: This edition can store site passwords in TessalHub.ini.  -> Leave [Credentials] blank "
    "on shared workstations.",
    "  [OK] Every transfer is a keypress: Unattended auto-sync is not part of this build; report text moves only "
    "when you press a hotkey or a button.",
    "  [ !] Clipboard not wiped: Report text stays on the clipboard until the next copy.  -> Set [Privacy] "
    "ClipboardClearDelay=20 in TessalHub.ini.",
    "  [ !] Audit trail: Disabled.  -> Set [Privacy] AuditTrail=on in TessalHub.ini.",
    "  [OK] Network: loopback only: The only listener is the state feed on 127.0.0.1:17870, for tessal.ai in your "
    "browser: it serves the open study's state and accepts a text-free 'report ready' signal. It carries the "
    "accession number.",
    "  [OK] Updates: signed, from your private update address: Every 6 hours the Hub looks at your private update "
    "address for a newer build (nothing about you or your reports is sent). A new build is installed only if its "
    "release signature checks out, and only when you choose Restart to update in the tray.",
    "  [OK] Log never carries report text: Clipboard and report text are never logged; identifiers are masked "
    "(A####KOVB) before any line is written.",
    "  [OK] Clipboard sync across devices off: Off.",
    "  [ !] Clipboard history (Win+V) is ON: Copied reports stay retrievable for the whole sign-in session. The "
    "report hotkeys still run; this is a warning.  -> Settings > System > Clipboard > Clipboard history: Off.",
    "  [OK] Automatic screen lock: Locks after 10 min (machine policy (InactivityTimeoutSecs)).",
};

TEST_F(ChecksGolden, Personal) {
    ChecksInputs in;
    in.updates = {UpdateStop::Runs, UpdateChannel::Private, {}};
    const QStringList lines = run(Edition::Personal, settings({}), in);
    EXPECT_EQ(lines, kPersonalLines) << std_text(lines.join(u'\n'));
}

// The portable edition differs in its name, has no self-update, and here
// runs the strict policy.
TEST_F(ChecksGolden, Portable) {
    const QStringList lines = run(Edition::Portable, settings({{"Privacy.ClipboardPolicy", "strict"}}));
    QStringList expected = kPersonalLines;
    expected[0].replace(QStringLiteral("Personal build"), QStringLiteral("Portable build"));
    expected.removeAt(7);
    expected[9] =
        "  [ !] Clipboard history (Win+V) is ON: Copied reports stay retrievable for the whole sign-in session. Report "
        "hotkeys are blocked until it is off.  -> Settings > System > Clipboard > Clipboard history: Off.";
    EXPECT_EQ(lines, expected) << std_text(lines.join(u'\n'));
}

TEST_F(ChecksGolden, Secure) {
    ChecksInputs in;
    in.updates = {UpdateStop::Runs, UpdateChannel::Public, QStringLiteral("tessal.ai")};
    const QStringList lines = run(Edition::Hipaa,
                                  settings({{"Privacy.ClipboardClearDelay", "20"},
                                            {"Privacy.AuditTrail", "on"},
                                            {"Hotkeys.RoundTrip", "Ctrl+Alt+R"},
                                            {"Credentials.Site", ""}}),
                                  in);
    const QStringList expected = {
        "  [OK] Secure edition build: This copy is the Secure (HIPAA) edition of Tessal Hub.",
        "  [OK] Cloud report engine absent: No third-party AI module exists in this build. The Hub connects to no "
        "third-party service.",
        "  [OK] No stored passwords: Login automation is not part of this edition; no credential is stored.",
        "  [OK] Every transfer starts with a keypress: Unattended auto-sync is not part of this edition. The RoundTrip "
        "key may end in an automatic paste-back, only into the same study, with the mic off and PowerScribe in front "
        "on the report editor; [RoundTrip] AutoPaste=off makes the paste-back a keypress again.",
        "  [OK] Clipboard wiped after transfers: Report text is removed from the clipboard 20 s after each send or "
        "paste (unless you copied something else meanwhile).",
        "  [OK] Audit trail: 2 record(s), hash chain intact. " + tmp.path(),
        "  [OK] Network: loopback only: The only listener is the state feed on 127.0.0.1:17870, for tessal.ai in your "
        "browser: it serves the open study's state and accepts a text-free 'report ready' signal. It carries an "
        "opaque per-install study token, never the accession.",
        "  [OK] Updates: signed, from tessal.ai: Every 6 hours the Hub asks tessal.ai for a newer build (a plain HTTPS "
        "request; nothing about you or your reports is sent). A new build is installed only if its release signature "
        "checks out, and only when you choose Restart to update in the tray.",
        "  [OK] Log never carries report text: Clipboard and report text are never logged; identifiers are masked "
        "(A####KOVB) before any line is written.",
        "  [OK] Clipboard sync across devices off: Off.",
        "  [ !] Clipboard history (Win+V) is ON: Copied reports stay retrievable for the whole sign-in session. The "
        "report hotkeys still run; this is a warning.  -> Settings > System > Clipboard > Clipboard history: Off.",
        "  [OK] Automatic screen lock: Locks after 10 min (machine policy (InactivityTimeoutSecs)).",
    };
    EXPECT_EQ(lines, expected) << std_text(lines.join(u'\n'));
}

// One check's line under each variation; the rest of the run stays as above.
QString line_of(const QStringList& lines, const char* start) {
    for (const QString& line : lines) {
        if (line.startsWith(QString::fromLatin1(start)) || line.contains(QString::fromLatin1(start))) {
            return line;
        }
    }
    return {};
}

TEST_F(ChecksGolden, ClipboardUnreadableLeavesHistoryOut) {
    ChecksInputs in;
    env.set_edition(u"hipaa");
    in.on_windows = false;
    in.edition = Edition::Hipaa;
    Desktop bare;
    const RegistryReader bare_reader(bare.os().registry());
    in.registry = &bare_reader;
    const ChecksResult r = run_checks(settings({}), in);
    const QStringList lines = format_checks(r);
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(std_text(lines[9]), "  [ -] Clipboard sync across devices: Could not read the Windows clipboard settings.");
    EXPECT_EQ(std_text(lines[10]),
              "  [ !] Automatic screen lock: No inactivity lock is visible in the registry (advisory: Windows' "
              "sign-in-on-wake setting cannot be read here).  -> Ask IT to enforce a screen lock of 15 minutes or less.");
    in.on_windows = true;  // the same empty registry on Windows: both off
    EXPECT_EQ(run_checks(settings({}), in).checks.size(), 12u);
}

TEST_F(ChecksGolden, ClipboardSyncOn) {
    set_clipboard(env.desk(), {-1, -1, 0, 1, -1});
    EXPECT_EQ(std_text(line_of(run(Edition::Hipaa, settings({{"Privacy.ClipboardPolicy", " Block "}})), "[ X]")),
              "  [ X] Clipboard sync across devices is ON: Every copied report would be uploaded to Microsoft's "
              "clipboard cloud. Report hotkeys are blocked until it is off.  -> Settings > System > Clipboard > Sync "
              "across your devices: Off.");
    EXPECT_EQ(std_text(line_of(run(Edition::Hipaa, settings({{"Privacy.ClipboardPolicy", "warn"}})), "[ X]")),
              "  [ X] Clipboard sync across devices is ON: Every copied report would be uploaded to Microsoft's "
              "clipboard cloud.  -> Settings > System > Clipboard > Sync across your devices: Off.");
    set_clipboard(env.desk(), {0, 0, 1, 1, 1});
    const QStringList lines = run(Edition::Hipaa, settings({}));
    EXPECT_EQ(std_text(lines[9]), "  [OK] Clipboard sync across devices off: Disabled by policy.");
    EXPECT_EQ(std_text(lines[10]), "  [OK] Clipboard history off: Disabled by policy.");
}

TEST_F(ChecksGolden, AuditTrailStates) {
    const auto audit_line = [&](const ConfigSnapshot& cfg, ChecksInputs in) {
        return std_text(line_of(run(Edition::Hipaa, cfg, std::move(in)), "Audit trail:"));
    };
    const ConfigSnapshot on = settings({{"Privacy.AuditTrail", "yes"}});
    EXPECT_EQ(audit_line(on, {}), "  [OK] Audit trail: 2 record(s), hash chain intact. " + std_text(tmp.path()));

    QFile month(audit_files(tmp.path()).first());
    ASSERT_TRUE(month.open(QIODevice::ReadWrite));
    QByteArray bytes = month.readAll();
    bytes.replace("\"startup\"", "\"startuP\"");
    month.seek(0);
    month.write(bytes);
    month.close();
    EXPECT_EQ(audit_line(on, {}), "  [ X] Audit trail: chain BROKEN at record 1: record hash does not match its content. " +
                                      std_text(tmp.path()) +
                                      "  -> Do not edit the audit files; report the break to your privacy officer.");

    ThrowingTrail throwing;
    ChecksInputs with_throwing;
    env.set_edition(u"hipaa");
    with_throwing.edition = Edition::Hipaa;
    with_throwing.audit = &throwing;
    EXPECT_EQ(std_text(line_of(format_checks(run_checks(on, with_throwing)), "Audit trail:")),
              "  [ !] Audit trail: could not verify: disk on fire");
    EXPECT_EQ(run_checks(on, with_throwing).checks.size(), 11u);  // the others still run

    ChecksInputs console;
    console.audit_dir = QStringLiteral("/data/TessalHub/audit");
    EXPECT_EQ(audit_line(on, console), "  [OK] Audit trail: Enabled; written to /data/TessalHub/audit");
    EXPECT_EQ(audit_line(settings({{"Privacy.AuditTrail", "off"}}), {}),
              "  [ !] Audit trail: Disabled.  -> Set [Privacy] AuditTrail=on in TessalHub.ini.");
}

// What is on disk verifies, but a record of this run never reached it: the
// check fails with the write error, also after later records succeed. The
// console mode, without a trail, passes on why a record cannot be written now.
TEST_F(ChecksGolden, AuditTrailThatLostARecordFails) {
    const ConfigSnapshot on = settings({{"Privacy.AuditTrail", "on"}});
    const QString blocker = tmp.filePath(QStringLiteral("audit.lock"));
    QFile::remove(blocker);
    QDir().mkpath(blocker);  // the lock cannot be opened where a folder stands
    EXPECT_FALSE(trail->record(QStringLiteral("forward")));
    const QString error = trail->last_error();
    ASSERT_FALSE(error.isEmpty());
    ASSERT_TRUE(QDir(blocker).removeRecursively());
    ASSERT_TRUE(trail->record(QStringLiteral("reverse")));
    EXPECT_TRUE(verify(tmp.path()).ok);
    const std::string expected = "  [ X] Audit trail: A record could not be written: " + std_text(error) + ". " +
                                 std_text(tmp.path()) +
                                 "  -> Make sure the audit folder can be written, then restart Tessal Hub; tell your "
                                 "privacy officer that records are missing.";
    EXPECT_EQ(std_text(line_of(run(Edition::Hipaa, on), "Audit trail:")), expected);

    ChecksInputs console;
    console.audit_dir = tmp.path();
    console.audit_write_error = error;
    EXPECT_EQ(std_text(line_of(run(Edition::Hipaa, on, console), "Audit trail:")), expected);
}

// A month file dated far past the clock never stops the start-up check from
// verifying the chain. While the chain ends in such a file (the clock sat
// ahead, then was put right) the check warns once: the start's own record goes
// into this month's file, and from then on the chain tells the clock change.
struct AheadCheckCase {
    const char* name;
    bool records_ahead;  // the clock sat seven months ahead for two records
    bool empty_2099;     // an empty audit-2099-01.jsonl beside the trail
    bool forged;         // a record of September edited afterwards
    const char* first;   // the check's line at the first start, {dir} for the folder
    const char* second;  // at the next start, after the first start's record
};

const AheadCheckCase kAheadChecks[] = {
    {"clock_put_right", true, false, false,
     "  [ !] Audit trail: 4 record(s), hash chain intact; audit-2027-04.jsonl is dated more than 2 months after the "
     "clock: the clock is set back (a clock change, not tampering), and the trail goes on in this month's file. {dir}"
     "  -> Set the computer's clock right; do not edit the audit files.",
     "  [OK] Audit trail: 5 record(s), hash chain intact; the clock was set back at record 5 (a clock change, not "
     "tampering). {dir}"},
    {"clock_put_right_forged", true, false, true,
     "  [ X] Audit trail: chain BROKEN at record 1: record hash does not match its content. {dir}  -> Do not edit "
     "the audit files; report the break to your privacy officer.",
     "  [ X] Audit trail: chain BROKEN at record 1: record hash does not match its content. {dir}  -> Do not edit "
     "the audit files; report the break to your privacy officer."},
    {"empty_far_future_file", false, true, false, "  [OK] Audit trail: 2 record(s), hash chain intact. {dir}",
     "  [OK] Audit trail: 3 record(s), hash chain intact. {dir}"},
    {"empty_far_future_file_forged", false, true, true,
     "  [ X] Audit trail: chain BROKEN at record 1: record hash does not match its content. {dir}  -> Do not edit "
     "the audit files; report the break to your privacy officer.",
     "  [ X] Audit trail: chain BROKEN at record 1: record hash does not match its content. {dir}  -> Do not edit "
     "the audit files; report the break to your privacy officer."},
};

TEST_F(ChecksGolden, AuditTrailWithAMonthFileFarAheadOfTheClockIsVerifiedAndWarnsOnce) {
    const ConfigSnapshot on = settings({{"Privacy.AuditTrail", "on"}});
    for (const AheadCheckCase& c : kAheadChecks) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        AuditTrail::Setup setup;
        setup.directory = dir.path();
        setup.locks = &env.desk().os().locks();
        setup.clock = [] { return std::int64_t{1788458531}; };  // September 2026
        trail = std::make_unique<AuditTrail>(setup);
        trail->record(QStringLiteral("startup"));
        trail->record(QStringLiteral("shutdown"));
        if (c.records_ahead) {
            AuditTrail::Setup early = setup;
            early.clock = [] { return std::int64_t{1788458531 + 213 * 86400}; };  // April 2027
            AuditTrail ahead(early);
            ASSERT_TRUE(ahead.record(QStringLiteral("startup")));
            ASSERT_TRUE(ahead.record(QStringLiteral("shutdown")));
        }
        const QString far = dir.filePath(QStringLiteral("audit-2099-01.jsonl"));
        if (c.empty_2099) {
            QFile empty(far);
            ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        }
        if (c.forged) {
            const QString sept = dir.filePath(QStringLiteral("audit-2026-09.jsonl"));
            QFile f(sept);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            QByteArray bytes = f.readAll();
            f.close();
            bytes.replace("\"outcome\":\"ok\"", "\"outcome\":\"no\"");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        const auto expected = [&](const char* line) {
            return QString::fromUtf8(line).replace(QStringLiteral("{dir}"), dir.path()).toStdString();
        };
        EXPECT_EQ(std_text(line_of(run(Edition::Hipaa, on), "Audit trail:")), expected(c.first));
        // The start's own record, as the program writes it after the checks.
        const auto rec = trail->record(QStringLiteral("startup"), QStringLiteral("attention"));
        ASSERT_TRUE(rec);
        const auto lines = [&](const char* name) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : qsizetype{0};
        };
        EXPECT_EQ(lines("audit-2026-09.jsonl"), 3) << "the record goes into the clock's month file";
        EXPECT_EQ(lines("audit-2027-04.jsonl"), c.records_ahead ? 2 : 0);
        EXPECT_EQ(QFileInfo(far).size(), 0) << "a file dated ahead takes no record";
        EXPECT_EQ(std_text(line_of(run(Edition::Hipaa, on), "Audit trail:")), expected(c.second));
    }
}

// A write a full disk or a crash cut off on an earlier run: the chain holds,
// the record is missing, and the privacy officer hears of it as that.
TEST_F(ChecksGolden, AuditTrailWithARecordCutOffWarnsOfTheLostRecord) {
    const ConfigSnapshot on = settings({{"Privacy.AuditTrail", "on"}});
    const QString month = audit_files(tmp.path()).first();
    {
        QFile f(month);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write("{\"app\":\"Tessal Hub\",\"ed");
    }
    EXPECT_EQ(std_text(line_of(run(Edition::Hipaa, on), "Audit trail:")),
              "  [ !] Audit trail: 2 record(s), hash chain intact; 1 record lost to a failed write in " +
                  std_text(QFileInfo(month).fileName()) + ". " + std_text(tmp.path()) +
                  "  -> A write was cut off (a full disk or a crash); tell your privacy officer that a record is "
                  "missing.");
}

TEST_F(ChecksGolden, StateFeed) {
    ChecksInputs bound;
    bound.server_port = 17999;
    bound.server_error = QStringLiteral("address in use");
    EXPECT_EQ(std_text(line_of(run(Edition::Hipaa, settings({}), bound), "[ X]")),
              "  [ X] State feed unavailable: Another program, or Tessal Hub in another Windows session, already "
              "listens on 127.0.0.1:17999. Tessal AI in this session would read that program's feed, which can describe "
              "another user's open report.  -> Sign the other Windows user out (or close the program holding the port), "
              "then restart Tessal Hub.");
    EXPECT_EQ(std_text(line_of(run(Edition::Hipaa, settings({{"Tessal.SyncServer", "off"}}), bound), "Network")),
              "  [ -] Network: no listener: State feed off; the Hub opens no listener.");
    EXPECT_TRUE(line_of(run(Edition::Hipaa, settings({{"Tessal.SyncPort", "18001"}})), "Network").contains(u"127.0.0.1:18001,"));
    // A port the feed could not bind (out of range, a fraction) is refused by
    // key where the file is read: the checks name the shipped port it binds.
    for (const char* port : {"70000", "8080.5"}) {
        EXPECT_TRUE(line_of(run(Edition::Hipaa, settings({{"Tessal.SyncPort", port}})), "Network").contains(u"127.0.0.1:17870,"))
            << port;
    }
}

TEST_F(ChecksGolden, UpdateFactsWordTheUpdatesLine) {
    struct Row {
        UpdateFacts facts;
        const char* line;
    };
    const Row rows[] = {
        {{UpdateStop::Runs, UpdateChannel::Private, QStringLiteral("updates.example.org")},
         "  [OK] Updates: signed, from updates.example.org: Every 6 hours the Hub asks updates.example.org for a newer "
         "build (a plain HTTPS request; nothing about you or your reports is sent). A new build is installed only if its "
         "release signature checks out, and only when you choose Restart to update in the tray."},
        {{UpdateStop::SettingOff, UpdateChannel::Public, QStringLiteral("tessal.ai")},
         "  [ -] Automatic update checks off: [Update] AutoUpdate is off, so the Hub makes no update connection. "
         "Download new versions from tessal.ai/download.  -> Set [Update] AutoUpdate=on to be offered updates."},
        {{UpdateStop::SettingOff, UpdateChannel::Private, {}},
         "  [ -] Automatic update checks off: [Update] AutoUpdate is off, so the Hub makes no update connection. New "
         "builds are installed by hand.  -> Set [Update] AutoUpdate=on to be offered updates."},
        {{UpdateStop::NoAddress, UpdateChannel::Private, {}},
         "  [ -] Automatic update checks off: No private update address is set ([Update] ManifestUrl), so the Hub makes "
         "no update connection. New builds are installed by hand.  -> Set [Update] ManifestUrl to your private update "
         "folder to be offered updates."},
        {{UpdateStop::NotPackaged, UpdateChannel::Public, {}},
         "  [ -] Automatic update checks off: This copy runs from a source checkout, so the Hub makes no update "
         "connection. Download new versions from tessal.ai/download."},
        {{},  // a caller that says nothing: no update connection claimed
         "  [ -] Automatic update checks off: This build does not update itself, so the Hub makes no update "
         "connection. Download new versions from tessal.ai/download."},
        {{UpdateStop::NotInstalled, UpdateChannel::Private, {}},
         "  [ -] Automatic update checks off: This is not the installed copy, so the Hub makes no update connection. New "
         "builds are installed by hand."},
    };
    for (const auto& row : rows) {
        ChecksInputs in;
        in.updates = row.facts;
        const QStringList lines = run(Edition::Personal, settings({}), in);
        EXPECT_EQ(std_text(lines[7]), row.line);
    }
}

TEST_F(ChecksGolden, ClipboardClearDelayReadAsTheJanitorDoes) {
    const struct {
        const char* value;
        const char* seconds;  // nothing: not wiped
    } rows[] = {{"0.5", "0.5"}, {"20", "20"}, {" 2.25 ", "2.25"}, {"0", nullptr},
                // Unreadable or blank: the Secure 20 s runs, in the janitor as here.
                {"-3", "20"}, {"soon", "20"}, {"inf", "20"}, {"nan", "20"}, {"", "20"}};
    for (const auto& row : rows) {
        const QString line = line_of(run(Edition::Hipaa, settings({{"Privacy.ClipboardClearDelay", row.value}})), "Clipboard wiped");
        if (row.seconds == nullptr) {
            EXPECT_TRUE(line.isEmpty()) << row.value;
        } else {
            EXPECT_TRUE(line.contains(QStringLiteral("clipboard %1 s after").arg(QString::fromLatin1(row.seconds))))
                << row.value << ": " << std_text(line);
        }
    }
}

TEST_F(ChecksGolden, ModulesPresentInTheExecutable) {
    ChecksInputs in;
    in.modules = {QString::fromUtf16(MODULE_TARVIK), QString::fromUtf16(MODULE_GEMINI), QString::fromUtf16(MODULE_AUTO_SYNC)};
    const QStringList personal = run(Edition::Personal, settings({{"Tessal.AutoSync", "on"}}), in);
    EXPECT_EQ(std_text(personal[0]),
              "  [ !] Build edition: This is the Personal build: it carries the cloud worksheet engine and stored-login "
              "features.  -> Use the Secure edition on workstations that handle patient data.");
    EXPECT_EQ(std_text(personal[1]),
              "  [ !] Cloud report engine: Worksheet images can be sent to a third-party AI service.  -> Only use it "
              "under a signed business-associate agreement.");
    EXPECT_EQ(std_text(personal[3]), "  [ !] Unattended sends: Auto-sync sends the open report without a keypress.");
    EXPECT_EQ(std_text(run(Edition::Personal, settings({}), in)[3]), "  [ -] Unattended sends: Auto-sync is available but off.");

    ChecksInputs leaked;
    leaked.modules = {QString::fromUtf16(MODULE_BROWSER_LOGIN), QString::fromUtf16(MODULE_GEMINI)};
    EXPECT_EQ(std_text(run(Edition::Hipaa, settings({}), leaked)[1]),
              "  [ X] Cloud report engine absent: Excluded modules are present in this executable: tarvik.gemini, "
              "dictation.login  -> Rebuild the executable as the Secure edition (TESSAL_EDITION=hipaa), which leaves "
              "these modules out.");
    env.set_edition(u"hipaa");
    leaked.edition = Edition::Hipaa;
    leaked.frozen = false;
    EXPECT_EQ(std_text(format_checks(run_checks(settings({}), leaked))[1]),
              "  [ -] Cloud report engine disabled: Disabled in this edition (source build: the modules are built in but "
              "never started; the packaged executable excludes them).");
}

TEST_F(ChecksGolden, CredentialsCountedWhereLoginDoesNotShip) {
    const QStringList lines =
        run(Edition::Hipaa, settings({{"Credentials.Site", "pw1"}, {"Credentials.Other", "pw2"}, {"Credentials.Blank", " "}}));
    EXPECT_EQ(std_text(lines[2]),
              "  [ X] Stored passwords: TessalHub.ini contains 2 password value(s) in [Credentials]; this edition never "
              "uses them.  -> Delete the [Credentials] section from TessalHub.ini.");
    EXPECT_FALSE(lines.join(u'\n').contains(u"pw1"));
}

// A settings file that failed to load leaves the shipped defaults running,
// which the checks would otherwise pass as the user's own choice.
TEST_F(ChecksGolden, SettingsFileThatFailedToLoadFailsFirst) {
    ChecksInputs in;
    in.settings_error = QStringLiteral("duplicate key at line 3");
    const QStringList lines = run(Edition::Hipaa, settings({}), in);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(std_text(lines.front()),
              "  [ X] Settings file unreadable: TessalHub.ini could not be read (duplicate key at line 3), so the "
              "shipped defaults are in effect; the file was left as it is.  -> Mend or remove TessalHub.ini, then "
              "reload the settings.");
    EXPECT_EQ(lines.mid(1), run(Edition::Hipaa, settings({})));

    ChecksInputs refused;
    refused.settings_refused = {QStringLiteral("[Tessal] SyncPort 1e30 refused (a whole number from 1 to 65535 is "
                                               "needed); the default 17870 is used")};
    EXPECT_EQ(std_text(run(Edition::Hipaa, settings({}), refused).front()),
              "  [ X] Settings refused: [Tessal] SyncPort 1e30 refused (a whole number from 1 to 65535 is needed); "
              "the default 17870 is used.  -> Correct these values in TessalHub.ini, then reload the settings.");
}
