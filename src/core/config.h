#pragma once

#include "core/config_snapshot.h"
#include "core/ini_text.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>

#include <atomic>
#include <memory>
#include <mutex>

namespace tessal::platform {
class DataProtection;
}

namespace tessal::core {

class Notifier;

// The outcome of a load or a save. error names the kind of fault and, for a
// parser rejection, the line number; never the content of a line or a value.
struct ConfigResult {
    enum class Status {
        Ok,           // done (a load of a missing file included)
        Unreadable,   // the parser rejected the file, or it could not be read
        Missing,      // reload: the file is gone; the settings in force stay
        NotUtf8,      // the file is not valid UTF-8; left untouched
        Refused,      // save: the file failed to load, so it is not written over
        WriteFailed,  // save: the new text could not be written; the file is as it was
        KeysRefused,  // save: written, except the keys error names (never their values)
    };
    Status status = Status::Ok;
    QString error;

    bool ok() const { return status == Status::Ok; }
};

// The program's one typed view of TessalHub.ini. Built once and shared by every
// thread: readers take immutable snapshots, load and set swap in a new one.
// set and save belong to the GUI thread (or start-up). Saving rewrites each
// value in place, so the user's comments and layout survive, and never writes
// a secret in clear.
class Config {
public:
    // A secret in the file: this prefix, then Base64 of the protected bytes.
    static constexpr char16_t PROTECTED_PREFIX[] = u"protected:";

    Config(QString path, platform::DataProtection& protection);

    const QString& path() const { return path_; }
    std::shared_ptr<const ConfigSnapshot> snapshot() const;

    // Reads the file into a new view. Missing: an empty view, no message.
    // Unreadable: logs "Config unreadable; using defaults (<error>)" and leaves
    // an empty view. Not UTF-8: reported, the view stays as it was.
    ConfigResult load();
    // The same for a running program: a file that fails to load keeps the
    // view it replaced (saves stay refused until a load succeeds).
    ConfigResult reload();
    // Writes the values set since the last load or save in place (atomically),
    // over the file as it stands on disk now: keys edited by hand since the
    // load keep their edits, and a key edited both ways takes the set value
    // (logged by name). A clear secret found in the file is stored protected.
    // Refused while the file failed to load, so nothing is ever written over a
    // file the user must mend first; the user is told once per failed load.
    // Afterwards the view is the file as written.
    ConfigResult save();
    // Stores the value in memory; saving is the caller's. False (and nothing
    // stored) for a section or key the file cannot hold: blank, a line break,
    // a key holding = or :, or one that would read as a comment or a header;
    // and for a value its key's rule refuses (read_setting), which the next
    // load would drop.
    bool set(const QString& section, const QString& key, const QString& value);

    // True after a load that found the file unreadable or not UTF-8.
    bool load_failed() const { return load_failed_; }
    // The values the last load refused, one text each: numbers no reader can
    // use ("[Tessal] SyncPort 70000 refused (a whole number from 1 to 65535
    // is needed); the default 17870 is used"), then chords no hotkey may take
    // ("[Hotkeys] Forward a refused (A types text in every program. ...); it
    // is not registered"). The file keeps them as written.
    QStringList refused_values() const;
    // The text a refused value holds in the file (the last load dropped it so
    // its default runs); nothing when the key's value was not refused.
    std::optional<QString> refused_text(QStringView section, QStringView key) const;
    // Why the last load failed ("duplicate key at line 3"); empty after one that worked.
    QString load_error() const;
    // Where a refused save is shown; without one it is only logged.
    void set_notifier(std::shared_ptr<Notifier> notifier);

    // The getters of the current snapshot.
    bool has(QStringView section, QStringView key) const { return snapshot()->has(section, key); }
    QString get(QStringView section, QStringView key, const QString& fallback = {}) const {
        return snapshot()->get(section, key, fallback);
    }
    QStringList get_list(QStringView section, QStringView key, const QString& fallback = {}) const {
        return snapshot()->get_list(section, key, fallback);
    }
    bool on(QStringView section, QStringView key) const { return snapshot()->on(section, key); }
    double number(QStringView section, QStringView key) const { return snapshot()->number(section, key); }
    QString word(QStringView section, QStringView key) const { return snapshot()->word(section, key); }
    static QString shipped_default(QStringView section, QStringView key) {
        return ConfigSnapshot::shipped_default(section, key);
    }
    QString value(QStringView section, QStringView key) const { return snapshot()->value(section, key); }
    QString hotkey(QStringView key) const { return snapshot()->hotkey(key); }
    bool hotkey_group_enabled(QStringView group) const { return snapshot()->hotkey_group_enabled(group); }
    QStringList sections() const { return snapshot()->sections(); }
    std::vector<std::pair<QString, QString>> items(QStringView section) const { return snapshot()->items(section); }
    static bool is_secret(QStringView section, QStringView key) { return ConfigSnapshot::is_secret(section, key); }

private:
    void publish(std::shared_ptr<const ConfigSnapshot> view);
    ConfigResult refuse(const QString& reason);
    void tell_not_saved(const QString& body);
    std::optional<QString> protect(const QString& clear) const;
    std::optional<QString> unprotect(const QString& stored) const;

    const QString path_;
    platform::DataProtection& protection_;
    mutable std::mutex view_mutex_;  // guards the pointer only, never a read
    std::shared_ptr<const ConfigSnapshot> view_;
    ConfigResult load_file(bool keep_view);
    // Puts the parsed file in place as the view (caller holds write_mutex_).
    void adopt(IniDocument document, QByteArray digest);

    mutable std::mutex write_mutex_;  // one load, set or save at a time
    std::atomic<bool> load_failed_{false};
    QString load_error_;
    QStringList refused_;
    QHash<QString, QString> refused_texts_;  // by setting_id, as the file holds them
    IniDocument base_;                       // the file as last loaded or saved
    QByteArray base_digest_;                 // its text's digest; empty without one
    QSet<QString> pending_;                  // setting_id of every key set since
    bool told_ = false;
    bool told_write_failed_ = false;  // until a save works again
    std::shared_ptr<Notifier> notifier_;
};

// The report engine's API key: blank where the worksheet engine does not ship;
// else the stripped [Gemini] ApiKey, else the key sealed into this executable.
// Never logged or shown; callers only test whether it is blank.
QString resolve_api_key(const Config& settings);

}  // namespace tessal::core
