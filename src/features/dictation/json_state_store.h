#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <mutex>

namespace tessal::features {

// No state file comes near this; a larger one is damage and is not read.
inline constexpr qint64 MAX_STATE_FILE_BYTES = 1024 * 1024;

// The dictation feature's small key/value file (state/dictation.json): one JSON
// object, written whole with one-space indentation and ASCII escapes to a
// temporary sibling that then replaces it. Only "site" is in use.
class JsonStateStore {
public:
    explicit JsonStateStore(QString path);

    const QString& path() const { return path_; }

    // A missing, unreadable or malformed file, or any value but an object,
    // gives an empty store. Only the keys the store owns are kept; a file
    // that is no JSON object (nested too deeply, for one) is damaged and is
    // kept aside, as dictation.damaged.json, before the next write.
    void load();
    // The text stored under key; the default when it is absent or not text.
    QString get(const QString& key, const QString& fallback = {}) const;
    // Stores the value and writes the whole store at once. A failed write is
    // logged and the value stays in memory; false then.
    bool set(const QString& key, const QString& value);

private:
    // True when there is no damaged file left in the way.
    bool keep_damaged_aside();

    const QString path_;
    mutable std::mutex mutex_;
    nlohmann::ordered_json data_ = nlohmann::ordered_json::object();
    bool damaged_ = false;
};

}  // namespace tessal::features
