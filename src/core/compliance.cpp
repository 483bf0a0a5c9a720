#include "core/compliance.h"

#include "core/app_info.h"
#include "core/audit_trail.h"
#include "core/config_snapshot.h"
#include "core/log.h"
#include "core/numbers.h"
#include "core/registry_reader.h"
#include "core/site.h"

#include <algorithm>
#include <cmath>

namespace tessal::core {

namespace {

const QString kSystemPolicies = QStringLiteral("SOFTWARE\\Policies\\Microsoft\\Windows\\System");
const QString kClipboard = QStringLiteral("Software\\Microsoft\\Clipboard");
const QString kMachinePolicies = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System");
const QString kDesktop = QStringLiteral("Control Panel\\Desktop");

constexpr char16_t kHklm[] = u"HKLM";
constexpr char16_t kHkcu[] = u"HKCU";

// Stands in when the caller has no registry: every value absent.
class AbsentRegistry final : public RegistryReader {
public:
    std::optional<RegistryRaw> read(QStringView, const QString&, const QString&) const override { return std::nullopt; }
};

QString app_name() { return QString::fromUtf16(APP_NAME); }
QString config_file() { return QString::fromUtf16(CONFIG_FILE); }
QString site() { return QString::fromUtf16(SITE_HOST); }

bool has_module(const QStringList& modules, const char16_t* name) {
    return modules.contains(QString::fromUtf16(name));
}

Check make(const char* id, const char* status, const QString& label, const QString& detail, const QString& fix = {}) {
    return Check{QString::fromLatin1(id), label, QString::fromLatin1(status), detail, fix};
}

Check edition_check(const ChecksInputs& in) {
    if (in.edition == Edition::Hipaa) {
        return make("edition", "ok", QStringLiteral("Secure edition build"),
                    QStringLiteral("This copy is the Secure (HIPAA) edition of %1.").arg(app_name()));
    }
    // Only what this executable really carries is named.
    const bool engine = has_module(in.modules, MODULE_TARVIK);
    const bool login = feature_enabled(u"login", in.edition);
    QString carries;
    if (engine && login) {
        carries = QStringLiteral(": it carries the cloud worksheet engine and stored-login features");
    } else if (engine) {
        carries = QStringLiteral(": it carries the cloud worksheet engine");
    } else if (login) {
        carries = QStringLiteral(": it carries the stored-login features");
    }
    return make("edition", "warn", QStringLiteral("Build edition"),
                QStringLiteral("This is the %1 build%2.").arg(label(edition_name(in.edition)), carries),
                QStringLiteral("Use the Secure edition on workstations that handle patient data."));
}

Check cloud_engine_check(const ChecksInputs& in) {
    const Check absent = make("cloud_engine", "ok", QStringLiteral("Cloud report engine absent"),
                              QStringLiteral("No third-party AI module exists in this build. The Hub connects to no "
                                             "third-party service."));
    if (feature_enabled(u"tarvik", in.edition)) {
        if (!has_module(in.modules, MODULE_GEMINI)) {
            return absent;
        }
        return make("cloud_engine", "warn", QStringLiteral("Cloud report engine"),
                    QStringLiteral("Worksheet images can be sent to a third-party AI service."),
                    QStringLiteral("Only use it under a signed business-associate agreement."));
    }
    QStringList found;
    for (const char16_t* name : EXCLUDED_MODULES) {
        if (has_module(in.modules, name)) {
            found << QString::fromUtf16(name);
        }
    }
    if (found.isEmpty()) {
        return absent;
    }
    if (in.frozen) {
        return make("cloud_engine", "fail", QStringLiteral("Cloud report engine absent"),
                    QStringLiteral("Excluded modules are present in this executable: ") + found.join(QStringLiteral(", ")),
                    QStringLiteral("Rebuild the executable as the Secure edition (TESSAL_EDITION=hipaa), which "
                                   "leaves these modules out."));
    }
    return make("cloud_engine", "info", QStringLiteral("Cloud report engine disabled"),
                QStringLiteral("Disabled in this edition (source build: the modules are built in but never started; "
                               "the packaged executable excludes them)."));
}

Check credentials_check(const ConfigSnapshot& cfg, const ChecksInputs& in) {
    if (feature_enabled(u"login", in.edition)) {
        return make("credentials", "warn", QStringLiteral("Stored passwords"),
                    QStringLiteral("This edition can store site passwords in %1.").arg(config_file()),
                    QStringLiteral("Leave [Credentials] blank on shared workstations."));
    }
    const auto items = cfg.items(u"Credentials");
    const auto n = std::count_if(items.begin(), items.end(), [](const auto& kv) { return !kv.second.trimmed().isEmpty(); });
    if (n > 0) {
        return make("credentials", "fail", QStringLiteral("Stored passwords"),
                    QStringLiteral("%1 contains %2 password value(s) in [Credentials]; this edition never uses them.")
                        .arg(config_file())
                        .arg(n),
                    QStringLiteral("Delete the [Credentials] section from %1.").arg(config_file()));
    }
    return make("credentials", "ok", QStringLiteral("No stored passwords"),
                QStringLiteral("Login automation is not part of this edition; no credential is stored."));
}

Check autosync_check(const ConfigSnapshot& cfg, const ChecksInputs& in) {
    const bool ships = feature_enabled(u"autosync", in.edition);
    if (ships && has_module(in.modules, MODULE_AUTO_SYNC)) {
        if (cfg.on(u"Tessal", u"AutoSync")) {
            return make("autosync", "warn", QStringLiteral("Unattended sends"),
                        QStringLiteral("Auto-sync sends the open report without a keypress."));
        }
        return make("autosync", "info", QStringLiteral("Unattended sends"), QStringLiteral("Auto-sync is available but off."));
    }
    // An edition that lists auto-sync may still be built without it.
    const QString scope = ships ? QStringLiteral("build") : QStringLiteral("edition");
    if (feature_enabled(u"round_trip_autopaste", in.edition) && !cfg.hotkey(u"RoundTrip").trimmed().isEmpty() &&
        cfg.on(u"RoundTrip", u"AutoPaste")) {
        return make("autosync", "ok", QStringLiteral("Every transfer starts with a keypress"),
                    QStringLiteral("Unattended auto-sync is not part of this %1. The RoundTrip key may end in an "
                                   "automatic paste-back, only into the same study, with the mic off and PowerScribe "
                                   "in front on the report editor; [RoundTrip] AutoPaste=off makes the paste-back a "
                                   "keypress again.")
                        .arg(scope));
    }
    return make("autosync", "ok", QStringLiteral("Every transfer is a keypress"),
                QStringLiteral("Unattended auto-sync is not part of this %1; report text moves only when you press a "
                               "hotkey or a button.")
                    .arg(scope));
}

Check clipboard_clear_check(const ConfigSnapshot& cfg) {
    const double delay = cfg.number(u"Privacy", u"ClipboardClearDelay");
    if (delay > 0) {
        const QString text = delay == std::floor(delay) && delay < 1e15 ? QString::number(static_cast<qint64>(delay))
                                                                      : float_text(delay);
        return make("clipboard_clear", "ok", QStringLiteral("Clipboard wiped after transfers"),
                    QStringLiteral("Report text is removed from the clipboard %1 s after each send or paste (unless you "
                                   "copied something else meanwhile).")
                        .arg(text));
    }
    return make("clipboard_clear", "warn", QStringLiteral("Clipboard not wiped"),
                QStringLiteral("Report text stays on the clipboard until the next copy."),
                QStringLiteral("Set [Privacy] ClipboardClearDelay=20 in %1.").arg(config_file()));
}

Check audit_check(const ConfigSnapshot& cfg, const ChecksInputs& in) {
    const QString label = QStringLiteral("Audit trail");
    if (!cfg.on(u"Privacy", u"AuditTrail")) {
        return make("audit", "warn", label, QStringLiteral("Disabled."),
                    QStringLiteral("Set [Privacy] AuditTrail=on in %1.").arg(config_file()));
    }
    const auto unwritable = [&](const QString& error, const QString& folder) {
        return make("audit", "fail", label, QStringLiteral("A record could not be written: %1. %2").arg(error, folder),
                    QStringLiteral("Make sure the audit folder can be written, then restart %1; tell your privacy "
                                   "officer that records are missing.")
                        .arg(app_name()));
    };
    if (in.audit == nullptr) {
        if (!in.audit_write_error.isEmpty()) {
            return unwritable(in.audit_write_error, in.audit_dir);
        }
        return make("audit", "ok", label, QStringLiteral("Enabled; written to %1").arg(in.audit_dir));
    }
    // What is on disk may verify while records of this run never reached it.
    if (const QString lost = in.audit->lost_record_error(); !lost.isEmpty()) {
        return unwritable(lost, in.audit->directory());
    }
    try {
        const VerifyResult result = in.audit->verify();
        const auto counted = [&](Check check) {
            check.records = result.records;
            return check;
        };
        // The chain ends in a file dated ahead of the clock: the clock was set
        // back since its last record. Said once: the next record goes into the
        // month file of the clock, and the chain then tells the clock change.
        if (const QStringList ahead = in.audit->files_ahead();
            result.ok && ahead.contains(result.last_in, Qt::CaseInsensitive)) {
            return counted(make(
                "audit", "warn", label,
                QStringLiteral("%1, hash chain intact; %2 %3 dated more than %4 months after the clock: the clock is "
                               "set back (a clock change, not tampering), and the trail goes on in this month's file. %5")
                    .arg(audit_records_text(result.records), ahead.join(QStringLiteral(", ")),
                         ahead.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"))
                    .arg(MAX_MONTHS_AHEAD)
                    .arg(in.audit->directory()),
                QStringLiteral("Set the computer's clock right; do not edit the audit files.")));
        }
        if (result.ok && result.lost > 0) {
            return counted(make("audit", "warn", label,
                                QStringLiteral("%1, hash chain intact; %2. %3")
                                    .arg(audit_records_text(result.records), result.lost_summary(), in.audit->directory()),
                                QStringLiteral("A write was cut off (a full disk or a crash); tell your privacy officer "
                                               "that a record is missing.")));
        }
        if (result.ok) {
            const QString clock = result.clock_back > 0 ? QStringLiteral("; ") + result.clock_summary() : QString();
            return counted(make("audit", "ok", label,
                                QStringLiteral("%1, hash chain intact%2. %3")
                                    .arg(audit_records_text(result.records), clock, in.audit->directory())));
        }
        return make("audit", "fail", label, result.summary() + QStringLiteral(". ") + in.audit->directory(),
                    QStringLiteral("Do not edit the audit files; report the break to your privacy officer."));
    } catch (const std::exception& e) {
        return make("audit", "warn", label, QStringLiteral("could not verify: %1").arg(QString::fromUtf8(e.what())));
    }
}

Check network_check(const ConfigSnapshot& cfg, const ChecksInputs& in) {
    if (!cfg.on(u"Tessal", u"SyncServer")) {
        return make("network", "info", QStringLiteral("Network: no listener"),
                    QStringLiteral("State feed off; the Hub opens no listener."));
    }
    const auto port = in.server_port ? std::optional<std::int64_t>(*in.server_port)
                                     : std::optional<std::int64_t>(static_cast<std::int64_t>(cfg.number(u"Tessal", u"SyncPort")));
    const QString port_text = QString::number(port.value_or(17870));
    // A port outside 1 to 65535 is never bound (0 would bind any port): no
    // other program is involved, the setting is.
    if (port && (*port < 1 || *port > 65535)) {
        return make("network", "fail", QStringLiteral("State feed unavailable"),
                    QStringLiteral("[Tessal] SyncPort %1 is not a valid port, so the state feed is off and Tessal AI "
                                   "cannot follow PowerScribe.")
                        .arg(port_text),
                    QStringLiteral("Set [Tessal] SyncPort in TessalHub.ini to a port from 1 to 65535, then reload the "
                                   "settings."));
    }
    if (in.feed_seen == ChecksInputs::FeedSeen::silent) {
        return make("network", "fail", QStringLiteral("State feed unavailable"),
                    QStringLiteral("127.0.0.1:%1 takes connections but does not answer, so Tessal AI cannot follow "
                                   "PowerScribe.")
                        .arg(port_text),
                    QStringLiteral("Restart %1.").arg(app_name()));
    }
    if (!in.server_error.isEmpty() || in.feed_seen == ChecksInputs::FeedSeen::other) {
        return make("network", "fail", QStringLiteral("State feed unavailable"),
                    QStringLiteral("Another program, or %1 in another Windows session, already listens on 127.0.0.1:%2. "
                                   "Tessal AI in this session would read that program's feed, which can describe "
                                   "another user's open report.")
                        .arg(app_name(), port_text),
                    QStringLiteral("Sign the other Windows user out (or close the program holding the port), then "
                                   "restart %1.")
                        .arg(app_name()));
    }
    const QString carries = feature_enabled(u"raw_accession_feed", in.edition)
                                ? QStringLiteral("It carries the accession number.")
                                : QStringLiteral("It carries an opaque per-install study token, never the accession.");
    return make("network", "ok", QStringLiteral("Network: loopback only"),
                QStringLiteral("The only listener is the state feed on 127.0.0.1:%1, for %2 in your browser: it serves "
                               "the open study's state and accepts a text-free 'report ready' signal. ")
                        .arg(port_text, site()) +
                    carries);
}

QString update_stop_reason(UpdateStop stop) {
    switch (stop) {
    case UpdateStop::SettingOff: return QStringLiteral("[Update] AutoUpdate is off");
    case UpdateStop::NotPackaged: return QStringLiteral("This copy runs from a source checkout");
    case UpdateStop::NotInstalled: return QStringLiteral("This is not the installed copy");
    case UpdateStop::NoAddress: return QStringLiteral("No private update address is set ([Update] ManifestUrl)");
    case UpdateStop::NotShipped:
    case UpdateStop::Runs: break;
    }
    return QStringLiteral("This build does not update itself");
}

Check updates_check(const UpdateFacts& facts) {
    const bool is_private = facts.channel == UpdateChannel::Private;
    if (facts.runs()) {
        const QString where = facts.host.isEmpty() ? QStringLiteral("your private update address") : facts.host;
        const QString asks = facts.host.isEmpty()
                                 ? QStringLiteral("looks at your private update address for a newer build (nothing "
                                                  "about you or your reports is sent)")
                                 : QStringLiteral("asks %1 for a newer build (a plain HTTPS request; nothing about you "
                                                  "or your reports is sent)")
                                       .arg(facts.host);
        return make("updates", "ok", QStringLiteral("Updates: signed, from %1").arg(where),
                    QStringLiteral("Every 6 hours the Hub %1. A new build is installed only if its release signature "
                                   "checks out, and only when you choose Restart to update in the tray.")
                        .arg(asks));
    }
    const QString builds = is_private ? QStringLiteral("New builds are installed by hand.")
                                      : QStringLiteral("Download new versions from %1/download.").arg(site());
    QString fix;
    if (facts.stop == UpdateStop::SettingOff) {
        fix = QStringLiteral("Set [Update] AutoUpdate=on to be offered updates.");
    } else if (facts.stop == UpdateStop::NoAddress) {
        fix = QStringLiteral("Set [Update] ManifestUrl to your private update folder to be offered updates.");
    }
    return make("updates", "info", QStringLiteral("Automatic update checks off"),
                QStringLiteral("%1, so the Hub makes no update connection. %2").arg(update_stop_reason(facts.stop), builds),
                fix);
}

Check logging_check() {
    return make("logging", "ok", QStringLiteral("Log never carries report text"),
                QStringLiteral("Clipboard and report text are never logged; identifiers are masked (%1) before any line "
                               "is written.")
                    .arg(mask_accessions(QStringLiteral("A1234567KOVB"))));
}

void clipboard_checks(const ClipboardSettings& s, const QString& policy, std::vector<Check>& out) {
    if (!s.readable()) {
        out.push_back(make("clipboard_cloud", "info", QStringLiteral("Clipboard sync across devices"),
                           QStringLiteral("Could not read the Windows clipboard settings.")));
        return;
    }
    const bool blocking = policy == u"block" || policy == u"strict";
    if (s.cloud_sync_on.value_or(false)) {
        out.push_back(make("clipboard_cloud", "fail", QStringLiteral("Clipboard sync across devices is ON"),
                           QStringLiteral("Every copied report would be uploaded to Microsoft's clipboard cloud.") +
                               (blocking ? QStringLiteral(" Report hotkeys are blocked until it is off.") : QString()),
                           QStringLiteral("Settings > System > Clipboard > Sync across your devices: Off.")));
    } else {
        out.push_back(make("clipboard_cloud", "ok", QStringLiteral("Clipboard sync across devices off"),
                           s.cloud_blocked_by_policy ? QStringLiteral("Disabled by policy.") : QStringLiteral("Off.")));
    }
    if (s.history_on.value_or(false)) {
        out.push_back(make("clipboard_history", "warn", QStringLiteral("Clipboard history (Win+V) is ON"),
                           QStringLiteral("Copied reports stay retrievable for the whole sign-in session.") +
                               (history_blocks(policy) ? QStringLiteral(" Report hotkeys are blocked until it is off.")
                                                       : QStringLiteral(" The report hotkeys still run; this is a warning.")),
                           QStringLiteral("Settings > System > Clipboard > Clipboard history: Off.")));
    } else {
        out.push_back(make("clipboard_history", "ok", QStringLiteral("Clipboard history off"),
                           s.history_blocked_by_policy ? QStringLiteral("Disabled by policy.") : QStringLiteral("Off.")));
    }
}

Check screen_lock_check(const RegistryReader& reader) {
    const QString label = QStringLiteral("Automatic screen lock");
    const auto [seconds, source] = screen_lock_seconds(reader);
    if (!seconds) {
        return make("screen_lock", "warn", label,
                    QStringLiteral("No inactivity lock is visible in the registry (advisory: Windows' sign-in-on-wake "
                                   "setting cannot be read here)."),
                    QStringLiteral("Ask IT to enforce a screen lock of 15 minutes or less."));
    }
    const QString detail = QStringLiteral("Locks after %1 min (%2).").arg(*seconds / 60).arg(source);
    if (*seconds <= SCREEN_LOCK_MAX_S) {
        return make("screen_lock", "ok", label, detail);
    }
    return make("screen_lock", "warn", label, detail, QStringLiteral("15 minutes or less is the usual covered-entity policy."));
}

int severity(const QString& status) {
    for (const auto& [name, rank] : STATUS_ORDER) {
        if (status == QStringView(name)) {
            return rank;
        }
    }
    return static_cast<int>(STATUS_ORDER.size());
}

}  // namespace

ClipboardSettings clipboard_settings(const RegistryReader& reader, bool on_windows) {
    const auto read = [&](const char16_t* root, const QString& path, const char* name) {
        return whole_number(reader.read(QStringView(root), path, QString::fromLatin1(name)));
    };
    const auto allow_history = read(kHklm, kSystemPolicies, "AllowClipboardHistory");
    const auto allow_sync = read(kHklm, kSystemPolicies, "AllowCrossDeviceClipboard");
    const auto history = read(kHkcu, kClipboard, "EnableClipboardHistory");
    const auto cloud = read(kHkcu, kClipboard, "EnableCloudClipboard");
    const auto upload = read(kHkcu, kClipboard, "CloudClipboardAutomaticUpload");

    ClipboardSettings s;
    s.history_blocked_by_policy = allow_history == 0;
    s.cloud_blocked_by_policy = allow_sync == 0;
    if (!on_windows && !allow_history && !allow_sync && !history && !cloud && !upload) {
        return s;
    }
    s.history_on = !s.history_blocked_by_policy && history == 1;
    if (s.cloud_blocked_by_policy) {
        s.cloud_sync_on = false;
    } else if (!cloud) {
        s.cloud_sync_on = upload == 1;
    } else {
        s.cloud_sync_on = *cloud != 0 && upload != 0;  // an absent upload value counts as automatic
    }
    return s;
}

bool history_blocks(const QString& policy) { return policy.trimmed().toLower() == u"strict"; }

std::optional<QString> clipboard_block_reason(const ClipboardSettings& settings, const QString& policy) {
    const QString p = policy.trimmed().toLower();
    if (p != u"block" && p != u"strict") {
        return std::nullopt;
    }
    if (settings.cloud_sync_on.value_or(false)) {
        return QStringLiteral("Clipboard sync across devices is on, so a copied report would be uploaded to "
                              "Microsoft's clipboard cloud. Turn it off in Settings > System > Clipboard (Sync across "
                              "your devices), then try again.");
    }
    if (p == u"strict" && settings.history_on.value_or(false)) {
        return QStringLiteral("Clipboard history (Win+V) is on, so a copied report would stay retrievable after the "
                              "case is closed. Turn it off in Settings > System > Clipboard (Clipboard history), then "
                              "try again.");
    }
    return std::nullopt;
}

std::pair<std::optional<std::int64_t>, QString> screen_lock_seconds(const RegistryReader& reader) {
    const auto policy = whole_number(reader.read(kHklm, kMachinePolicies, QStringLiteral("InactivityTimeoutSecs")));
    if (policy && *policy > 0) {
        return {*policy, QStringLiteral("machine policy (InactivityTimeoutSecs)")};
    }
    const auto active = whole_number(reader.read(kHkcu, kDesktop, QStringLiteral("ScreenSaveActive")));
    const auto secure = whole_number(reader.read(kHkcu, kDesktop, QStringLiteral("ScreenSaverIsSecure")));
    const auto timeout = whole_number(reader.read(kHkcu, kDesktop, QStringLiteral("ScreenSaveTimeOut")));
    if (active == 1 && secure == 1 && timeout && *timeout > 0) {
        return {*timeout, QStringLiteral("secure screen saver")};
    }
    return {std::nullopt, QStringLiteral("not configured")};
}

QString Check::glyph() const {
    if (status == u"ok") {
        return QStringLiteral("OK");
    }
    if (status == u"warn") {
        return QStringLiteral("!");
    }
    if (status == u"fail") {
        return QStringLiteral("X");
    }
    if (status == u"info") {
        return QStringLiteral("-");
    }
    return QStringLiteral("?");
}

std::vector<Check> ChecksResult::by_status(const QString& status) const {
    std::vector<Check> out;
    std::copy_if(checks.begin(), checks.end(), std::back_inserter(out), [&](const Check& c) { return c.status == status; });
    return out;
}

QString ChecksResult::worst() const {
    if (checks.empty()) {
        return QStringLiteral("ok");
    }
    const auto it = std::min_element(checks.begin(), checks.end(),
                                     [](const Check& a, const Check& b) { return severity(a.status) < severity(b.status); });
    return it->status;
}

QString ChecksResult::summary() const {
    const auto failing = failures().size();
    const auto warning = warnings().size();
    QStringList parts;
    if (failing > 0) {
        parts << QStringLiteral("%1 failing").arg(failing);
    }
    if (warning > 0) {
        parts << QStringLiteral("%1 warning%2").arg(warning).arg(warning == 1 ? "" : "s");
    }
    return parts.isEmpty() ? QStringLiteral("all checks passed") : parts.join(QStringLiteral(", "));
}

ChecksResult run_checks(const ConfigSnapshot& cfg, const ChecksInputs& in) {
    const AbsentRegistry absent;
    const RegistryReader& reader = in.registry != nullptr ? *in.registry : absent;
    ChecksResult result;
    auto& out = result.checks;
    if (!in.settings_error.isEmpty()) {
        // Every later check would judge the shipped defaults as the user's choice.
        out.push_back({QStringLiteral("settings"), QStringLiteral("Settings file unreadable"), QStringLiteral("fail"),
                       QStringLiteral("TessalHub.ini could not be read (%1), so the shipped defaults are in effect; "
                                      "the file was left as it is.")
                           .arg(in.settings_error),
                       QStringLiteral("Mend or remove TessalHub.ini, then reload the settings.")});
    } else if (!in.settings_refused.isEmpty()) {
        // A refused value is not what the user set: the default runs in its place.
        out.push_back({QStringLiteral("settings"), QStringLiteral("Settings refused"), QStringLiteral("fail"),
                       in.settings_refused.join(QStringLiteral("; ")) + u'.',
                       QStringLiteral("Correct these values in TessalHub.ini, then reload the settings.")});
    }
    out.push_back(edition_check(in));
    out.push_back(cloud_engine_check(in));
    out.push_back(credentials_check(cfg, in));
    out.push_back(autosync_check(cfg, in));
    out.push_back(clipboard_clear_check(cfg));
    out.push_back(audit_check(cfg, in));
    out.push_back(network_check(cfg, in));
    if (feature_enabled(u"self_update", in.edition)) {
        out.push_back(updates_check(in.updates));
    }
    out.push_back(logging_check());
    clipboard_checks(clipboard_settings(reader, in.on_windows), cfg.word(u"Privacy", u"ClipboardPolicy"), out);
    out.push_back(screen_lock_check(reader));
    return result;
}

QString audit_records_text(std::int64_t records) { return QStringLiteral("%1 record(s)").arg(records); }

QStringList format_checks(const ChecksResult& result) {
    QStringList lines;
    for (const Check& c : result.checks) {
        QString line = QStringLiteral("  [") + c.glyph().rightJustified(2) + QStringLiteral("] ") + c.label +
                       QStringLiteral(": ") + c.detail;
        if (!c.fix.isEmpty() && c.status != u"ok") {
            line += QStringLiteral("  -> ") + c.fix;
        }
        lines << line;
    }
    return lines;
}

}  // namespace tessal::core
