#include "core/legacy_import.h"

#include "core/config.h"
#include "core/hotkey_spec.h"
#include "core/ini_text.h"
#include "core/log.h"
#include "core/setting_rules.h"
#include "core/shipped_settings.h"
#include "platform/system.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace tessal::core {

namespace {

// One old (section, key) and where its value goes here.
struct Mapping {
    QString old_section;
    QString old_key;
    QString section;
    QString key;
};

void add(std::vector<Mapping>& out, const QString& old_section, const QString& section, const QStringList& keys) {
    for (const QString& key : keys) {
        out.push_back({old_section, key, section, key});
    }
}

std::vector<Mapping> tarvik_map() {
    std::vector<Mapping> out;
    add(out, QStringLiteral("Gemini"), QStringLiteral("Gemini"),
        {QStringLiteral("ApiKey"), QStringLiteral("Model"), QStringLiteral("MaxOutputTokens"),
         QStringLiteral("InputPricePerM"), QStringLiteral("OutputPricePerM")});
    add(out, QStringLiteral("PACS"), QStringLiteral("PACS"), {QStringLiteral("Type"), QStringLiteral("StatusFile")});
    add(out, QStringLiteral("Settings"), QStringLiteral("Tarvik"),
        {QStringLiteral("MaxCaptures"), QStringLiteral("AutoClear"), QStringLiteral("AllowNoTemplate")});
    add(out, QStringLiteral("PowerScribe"), QStringLiteral("PowerScribe"),
        {QStringLiteral("DraftKeys"), QStringLiteral("SaveAnswer")});
    add(out, QStringLiteral("Hotkeys"), QStringLiteral("Hotkeys"),
        {QStringLiteral("Capture"), QStringLiteral("Send"), QStringLiteral("Repaste"), QStringLiteral("Case"),
         QStringLiteral("Grab"), QStringLiteral("Batch"), QStringLiteral("Mode")});
    for (const char16_t* name : {u"Velox", u"BMD", u"Batch"}) {
        const QString section = QString::fromUtf16(name);
        QStringList keys;
        for (const ShippedKey& key : shipped_section(section)->keys) {
            keys.append(QString::fromUtf16(key.key.data(), static_cast<qsizetype>(key.key.size())));
        }
        add(out, section, section, keys);
    }
    return out;
}

std::vector<Mapping> bridge_map() {
    std::vector<Mapping> out;
    add(out, QStringLiteral("Hotkeys"), QStringLiteral("Hotkeys"),
        {QStringLiteral("Forward"), QStringLiteral("Reverse"), QStringLiteral("Integrate")});
    out.push_back({QStringLiteral("Settings"), QStringLiteral("TessalUrl"), QStringLiteral("Tessal"), QStringLiteral("Url")});
    add(out, QStringLiteral("Settings"), QStringLiteral("Tessal"),
        {QStringLiteral("IntegratePhrase"), QStringLiteral("AutoSync"), QStringLiteral("AutoSyncOnOpen"),
         QStringLiteral("AutoSyncOpenDelay"), QStringLiteral("AutoSyncStopDelay"), QStringLiteral("AutoSyncMinInterval"),
         QStringLiteral("AutoSyncIdleWait"), QStringLiteral("SyncServer"), QStringLiteral("SyncPort")});
    return out;
}

void log_config(const QString& message) {
    log(QStringLiteral("config"), message);
}

// Why the chord may not be carried over: a refusal that setting it would
// bring (of this key, or of another key now using the same chord); blank when
// it may.
QString hotkey_refusal(const ConfigSnapshot& now, const QString& key, const QString& chord) {
    const auto before = refused_hotkeys(now);
    for (const auto& refusal : refused_hotkeys(now.with_value(QStringLiteral("Hotkeys"), key, chord))) {
        if (std::find(before.begin(), before.end(), refusal) == before.end()) {
            return refusal.second;
        }
    }
    return {};
}

}  // namespace

LegacyImport import_legacy(Config& settings, const QStringList& folders, platform::System* system) {
    LegacyImport result;
    if (settings.load_failed()) {
        result.status = LegacyImport::Status::Refused;
        result.error = QStringLiteral("the settings file could not be read");
        log_config(QStringLiteral("legacy import refused: %1 could not be read").arg(QFileInfo(settings.path()).fileName()));
        return result;
    }
    const std::pair<QString, std::vector<Mapping>> files[] = {
        {QStringLiteral("Tarvik.ini"), tarvik_map()},
        {QStringLiteral("TessalBridge.ini"), bridge_map()},
    };
    // The older tools wrote their files in the system's ANSI code page.
    std::function<QString(QByteArrayView)> ansi;
    if (system != nullptr) {
        ansi = [system](QByteArrayView bytes) {
            return QString::fromStdU16String(
                system->ansi_to_utf16(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size()))));
        };
    }
    for (const auto& [name, map] : files) {
        QString folder;
        for (const QString& candidate : folders) {
            const QFileInfo info(QDir(candidate).filePath(name));
            if (info.isFile()) {
                folder = candidate;
                break;
            }
        }
        if (folder.isEmpty()) {
            continue;
        }
        // Each file on its own: one that cannot be read is said and skipped,
        // and the other is still taken in.
        const IniFile file = read_ini_file(QDir(folder).filePath(name), ansi);
        if (file.status == IniFile::Status::NotUtf8) {
            result.status = LegacyImport::Status::NotUtf8;
            result.error = file.error;
            log_config(QStringLiteral("legacy import failed: %1").arg(file.error));
            continue;
        }
        if (file.status != IniFile::Status::Read) {
            log_config(QStringLiteral("%1 unreadable, skipped: %2").arg(name, file.error));
            continue;
        }
        const IniParse parsed = parse_ini(file.text);
        if (parsed.error) {
            log_config(QStringLiteral("%1 unreadable, skipped: %2").arg(name, parsed.error->message()));
            continue;
        }
        for (const Mapping& m : map) {
            const IniSection* old_section = nullptr;
            for (const IniSection& s : parsed.document.sections) {
                if (s.name == m.old_section) {
                    old_section = &s;
                    break;
                }
            }
            const IniEntry* entry = old_section != nullptr ? old_section->find(m.old_key.toLower()) : nullptr;
            if (entry == nullptr) {
                continue;
            }
            const QString value = entry->value.trimmed();
            // An old blank hotkey switched its key off; it does here too.
            if (value.isEmpty() && m.section != u"Hotkeys") {
                continue;
            }
            if (m.section == u"Hotkeys" && !value.isEmpty()) {
                if (const QString why = hotkey_refusal(*settings.snapshot(), m.key, value); !why.isEmpty()) {
                    const QString where = QStringLiteral("%1: [Hotkeys] %2").arg(name, m.key);
                    log_config(QStringLiteral("legacy import: %1 %2 not carried over (%3)").arg(where, value.left(40), why));
                    result.refused.append(QStringLiteral("%1 (%2)").arg(where, why));
                    continue;
                }
            }
            const QString where = QStringLiteral("%1: [%2] %3").arg(name, m.section, m.key);
            if (const SettingRead read = read_setting(m.section, m.key, value); !read.ok()) {
                // What the next load would refuse is left behind; the value in force stays.
                log_config(QStringLiteral("legacy import: %1 %2 not carried over (%3)").arg(where, value.left(40), read.refusal()));
                result.refused.append(QStringLiteral("%1 (%2)").arg(where, read.refusal()));
                continue;
            }
            settings.set(m.section, m.key, value);
            result.imported.append(where);
        }
        log_config(QStringLiteral("imported %1 from %2").arg(name, QDir::toNativeSeparators(folder)));
    }
    return result;
}

}  // namespace tessal::core
