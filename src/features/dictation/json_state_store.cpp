/*
 * Keeps a few text values in memory as one JSON object and mirrors them to a single file. Loading
 * replaces the memory with what the file holds, reads are answered from memory alone, and each
 * change rewrites the whole file. Loading also records whether the file was damaged; the next
 * change acts on that by renaming the old file before writing a new one. One mutex guards both the
 * object and that flag.
 */
#include "features/dictation/json_state_store.h"

#include "core/atomic_file.h"
#include "core/json_text.h"
#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace tessal::features {

namespace {

const QString kComponent = QStringLiteral("dictation");

// Loading copies only these keys. A key stored through set() but not listed here reaches the file,
// yet is dropped at the next load and gone from the file after the write that follows.
constexpr const char* kOwnedKeys[] = {"site"};
constexpr int kMaxDamagedNames = 1000;

}  // namespace

// Call with mutex_ held, as set() does: it reads and changes damaged_ and does not lock by itself.
bool JsonStateStore::keep_damaged_aside() {
    if (!damaged_) {
        return true;
    }
    if (!QFileInfo::exists(path_)) {
        damaged_ = false;
        return true;
    }
    const QDir folder = QFileInfo(path_).absoluteDir();
    // Takes the first free name: dictation.damaged.json for n = 1, then dictation.damaged-2.json,
    // and so on, so an earlier kept file is not overwritten.
    for (int n = 1; n <= kMaxDamagedNames; ++n) {
        const QString name = QStringLiteral("dictation.damaged") + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) +
                             QStringLiteral(".json");
        if (QFileInfo::exists(folder.filePath(name))) {
            continue;
        }
        // A failed rename ends the search. damaged_ stays true, so the next set() tries again.
        if (!QFile::rename(path_, folder.filePath(name))) {
            break;
        }
        core::log(kComponent, QStringLiteral("dictation state file damaged; kept as ") + name);
        damaged_ = false;
        return true;
    }
    return false;
}

JsonStateStore::JsonStateStore(QString path) : path_(std::move(path)) {}

void JsonStateStore::load() {
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    bool damaged = false;
    QFile file(path_);
    // Nothing in it: as good as no file.
    if (file.open(QIODevice::ReadOnly) && file.size() > 0) {
        // Read no more than one byte past the limit: enough to tell damage.
        const QByteArray bytes = file.read(MAX_STATE_FILE_BYTES + 1);
        // Notepad saves UTF-8 with a byte order mark.
        const qsizetype skip = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        // The depth-limited reader: a hand-made file nested without end must
        // not take the program down when the store is written back.
        const auto parsed = bytes.size() > MAX_STATE_FILE_BYTES
                                ? std::nullopt
                                : core::parse_json_text(std::string_view(bytes.constData() + skip,
                                                                         static_cast<std::size_t>(bytes.size() - skip)));
        if (parsed && parsed->is_object()) {
            for (const char* key : kOwnedKeys) {
                // An owned key whose value is not text is left out, without marking the file as
                // damaged.
                if (const auto it = parsed->find(key); it != parsed->end() && it->is_string()) {
                    data[key] = *it;
                }
            }
        } else {
            damaged = true;
        }
    }
    // File reading and parsing are done by now, so the lock covers only the swap and get() is not
    // held up by the disk.
    std::lock_guard lock(mutex_);
    data_ = std::move(data);
    damaged_ = damaged;
}

QString JsonStateStore::get(const QString& key, const QString& fallback) const {
    std::lock_guard lock(mutex_);
    const auto it = data_.find(key.toStdString());
    if (it == data_.end() || !it->is_string()) {
        return fallback;
    }
    return QString::fromStdString(it->get<std::string>());
}

bool JsonStateStore::set(const QString& key, const QString& value) {
    std::lock_guard lock(mutex_);
    // Memory changes before the disk does, so a value whose write failed goes out with the next
    // set() that succeeds.
    data_[key.toStdString()] = value.toStdString();
    core::JsonTextOptions options;
    options.indent = 1;
    const std::string text = core::json_text(data_, options);
    const QString folder = QFileInfo(path_).absolutePath();
    QString error;
    // This must come first: the atomic write replaces whatever is at path_, and the damaged
    // content would be lost. The first step that fails stops the ones after it.
    if (!keep_damaged_aside()) {
        error = QStringLiteral("the damaged file could not be kept aside");
    } else if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot create the folder");
    } else if (!core::write_file_atomically(path_, QByteArray::fromStdString(text))) {
        error = QStringLiteral("cannot write the file");
    }
    if (!error.isEmpty()) {
        core::log(kComponent, QStringLiteral("could not save state: ") + error);
        return false;
    }
    return true;
}

}  // namespace tessal::features
