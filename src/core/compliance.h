#pragma once

#include "core/edition.h"
#include "core/update_facts.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tessal::core {

class AuditTrail;
class ConfigSnapshot;
class RegistryReader;

inline constexpr std::int64_t SCREEN_LOCK_MAX_S = 900;
// Statuses from the most severe; any other status ranks after "ok".
inline constexpr std::array<std::pair<const char16_t*, int>, 4> STATUS_ORDER = {{
    {u"fail", 0}, {u"warn", 1}, {u"info", 2}, {u"ok", 3}}};

// The components only some editions' executables contain, by the names the
// checks show. The first three must never be in the Secure edition's.
inline constexpr char16_t MODULE_TARVIK[] = u"tarvik";
inline constexpr char16_t MODULE_GEMINI[] = u"tarvik.gemini";
inline constexpr char16_t MODULE_BROWSER_LOGIN[] = u"dictation.login";
inline constexpr char16_t MODULE_AUTO_SYNC[] = u"autosync";
inline constexpr std::array<const char16_t*, 3> EXCLUDED_MODULES = {MODULE_TARVIK, MODULE_GEMINI,
                                                                    MODULE_BROWSER_LOGIN};

// The Windows clipboard settings that decide whether a copied report can
// outlive its transfer. Both flags are nothing when they could not be read.
struct ClipboardSettings {
    std::optional<bool> history_on;
    std::optional<bool> cloud_sync_on;
    bool history_blocked_by_policy = false;
    bool cloud_blocked_by_policy = false;

    bool readable() const { return history_on.has_value() || cloud_sync_on.has_value(); }
    friend bool operator==(const ClipboardSettings&, const ClipboardSettings&) = default;
};

// Reads the user's switches and the machine policies. Off Windows, five absent
// values mean there is no such setting to read: unreadable (on_windows false).
ClipboardSettings clipboard_settings(const RegistryReader& reader, bool on_windows);

// The sentence a transfer refuses with under the "block" or "strict" policy
// (any case, outer blanks ignored); nothing when it may run.
std::optional<QString> clipboard_block_reason(const ClipboardSettings& settings, const QString& policy);
// True for the "strict" policy, under which clipboard history refuses too.
bool history_blocks(const QString& policy);

// The inactivity lock visible in the registry: seconds (nothing when none) and
// the text naming its source.
std::pair<std::optional<std::int64_t>, QString> screen_lock_seconds(const RegistryReader& reader);

struct Check {
    QString id;
    QString label;
    QString status;  // "ok", "warn", "fail" or "info"
    QString detail;
    QString fix;
    // The audit check's verified records, whose figure opens its detail as
    // audit_records_text() gives it; none for every other check.
    std::optional<std::int64_t> records{};

    // "OK", "!", "X", "-"; "?" for any other status.
    QString glyph() const;
    friend bool operator==(const Check&, const Check&) = default;
};

// "{records} record(s)": how the audit check's detail opens.
QString audit_records_text(std::int64_t records);

struct ChecksResult {
    std::vector<Check> checks;

    std::vector<Check> by_status(const QString& status) const;
    std::vector<Check> failures() const { return by_status(QStringLiteral("fail")); }
    std::vector<Check> warnings() const { return by_status(QStringLiteral("warn")); }
    // The most severe status present (fail, warn, info, ok, then any other);
    // "ok" when there is no check.
    QString worst() const;
    // "all checks passed", or "1 failing, 2 warnings".
    QString summary() const;
};

// What a run of the checks looks at besides the settings.
struct ChecksInputs {
    const RegistryReader* registry = nullptr;  // none: every value absent
    bool on_windows = false;
    Edition edition = Edition::Personal;
    bool frozen = false;  // running as the packaged executable
    // The edition modules the executable contains (MODULE_* names).
    QStringList modules;
    const AuditTrail* audit = nullptr;  // the trail; none in the console modes
    QString audit_dir;                  // where an enabled trail writes
    // Without a trail: why a record could not be written there now; empty when it can.
    QString audit_write_error;
    std::optional<int> server_port;     // the state feed's; none: [Tessal] SyncPort
    QString server_error;               // the state feed's bind error; empty when it listens
    // What a look at the feed's port found (the console check looks at the
    // tray program's feed from outside it).
    enum class FeedSeen { not_looked, answering, nothing_listens, silent, other };
    FeedSeen feed_seen = FeedSeen::not_looked;
    UpdateFacts updates;
    // Why TessalHub.ini failed to load (the shipped defaults then run); empty when it loaded.
    QString settings_error;
    // The values the settings load refused (Config::refused_values).
    QStringList settings_refused;
};

// The workstation and build facts, in their fixed order (10 to 12 checks),
// after a failing `settings` check when the settings file failed to load.
// Reads only; holds no state. Errors other than the trail's verification
// reach the caller.
ChecksResult run_checks(const ConfigSnapshot& cfg, const ChecksInputs& inputs);

// One line per check: "  [OK] label: detail", "  [ !] label: detail  -> fix".
QStringList format_checks(const ChecksResult& result);

}  // namespace tessal::core
