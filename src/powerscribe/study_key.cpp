#include "powerscribe/study_key.h"

#include "core/atomic_file.h"
#include "core/crypto.h"
#include "core/json_text.h"
#include "core/log.h"
#include "core/paths.h"
#include "platform/clock.h"
#include "platform/data_protection.h"
#include "platform/os.h"
#include "powerscribe/ps_state.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <span>
#include <string>

namespace tessal::ps {

namespace {

constexpr int MIN_KEY_BYTES = 16;
constexpr int NEW_KEY_BYTES = 32;

const QString COMPONENT = QStringLiteral("state server");

// Hexadecimal digits (either case, an even count) as bytes; nothing otherwise.
std::optional<QByteArray> from_hex(const std::string& text) {
    if (text.empty() || text.size() % 2 != 0 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        return std::nullopt;
    }
    return QByteArray::fromHex(QByteArray::fromStdString(text));
}

// What a studykey file held.
struct KeyFile {
    enum class Kind { Key, Malformed, Locked } kind = Kind::Malformed;
    QByteArray key;
    bool was_clear = false;  // store it protected from now on
};

// The clear form {"v": 1, "key": "<hex>"} or our protected form {"v": 1,
// "protected": "<base64 of the protected bytes>"}. Locked: well formed, but the
// protection cannot be opened now (another user, a profile not yet loaded).
KeyFile key_from_file(const QByteArray& bytes, platform::DataProtection& protection) {
    const auto doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        return {};
    }
    if (const auto clear = doc.find("key"); clear != doc.end() && clear->is_string()) {
        const auto key = from_hex(clear->get<std::string>());
        if (key && key->size() >= MIN_KEY_BYTES) {
            return {KeyFile::Kind::Key, *key, true};
        }
        return {};
    }
    const auto sealed = doc.find("protected");
    if (sealed == doc.end() || !sealed->is_string()) {
        return {};
    }
    const auto blob = core::base64_decode(QByteArray::fromStdString(sealed->get<std::string>()));
    if (!blob || blob->isEmpty()) {
        return {};
    }
    const auto clear = protection.unprotect(
        std::span(reinterpret_cast<const std::uint8_t*>(blob->constData()), static_cast<std::size_t>(blob->size())));
    if (!clear) {
        return {KeyFile::Kind::Locked, {}, false};
    }
    if (clear->size() < static_cast<std::size_t>(MIN_KEY_BYTES)) {
        return {};
    }
    return {KeyFile::Kind::Key,
            QByteArray(reinterpret_cast<const char*>(clear->data()), static_cast<qsizetype>(clear->size())), false};
}

// ASCII accessions as they always were; a non-ASCII character as its UTF-8
// bytes, so that two accessions differing only there keep apart (a "?" for
// each made them one study).
QByteArray token_bytes(const QString& text) {
    return text.toUtf8();
}

}  // namespace

StudyKey::StudyKey(platform::Os& os) : os_(os) {}

QByteArray StudyKey::run_key() {
    std::lock_guard lock(mutex_);
    if (!key_) {
        key_ = load_or_make();
    }
    return *key_;
}

QString StudyKey::study_key(const QStringList& accessions) {
    QStringList items;
    for (const QString& a : accessions) {
        const QString item = a.trimmed().toUpper();
        if (!item.isEmpty() && !items.contains(item)) {
            items.append(item);
        }
    }
    if (items.isEmpty()) {
        return {};
    }
    // By code point, as every other copy of this token computes it.
    std::sort(items.begin(), items.end(), [](const QString& x, const QString& y) { return x.toUcs4() < y.toUcs4(); });
    const QByteArray digest = core::hmac_sha256(run_key(), token_bytes(items.join(u',')));
    return QString::fromLatin1(digest.toHex().left(STUDY_KEY_HEX));
}

QString StudyKey::open_token(const PSState& state) {
    if (!state.report_open) {
        return {};
    }
    if (!state.accessions_unknown) {
        const QString known = study_key(state.accessions);
        if (!known.isEmpty()) {
            return known;
        }
    }
    QByteArray key;
    {
        std::lock_guard lock(mutex_);
        if (!unknown_open_key_) {
            unknown_open_key_ = core::random_bytes(NEW_KEY_BYTES);
        }
        key = *unknown_open_key_;
    }
    // Keyed apart from the accession tokens and new each run: a page that kept a
    // tab tagged in an earlier run never finds it again under an unknown open.
    const QByteArray digest = core::hmac_sha256(key, QByteArray::number(state.study_seq));
    return QString::fromLatin1(digest.toHex().left(STUDY_KEY_HEX));
}

// Losing the key orphans every report tab the page has tagged, so the file is
// only ever replaced when it reads but holds no key; a file that cannot be read
// or opened now is kept for the next start, and this session gets a key of its own.
QByteArray StudyKey::load_or_make() {
    const QString path = core::state_path(os_.environment(), QStringLiteral("studykey"));
    const auto session_only = [](const QString& why) {
        core::log(COMPONENT, why + QStringLiteral("; study tokens hold for this session only"));
        return core::random_bytes(NEW_KEY_BYTES);
    };
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            return session_only(QStringLiteral("study key file could not be read"));
        }
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            return session_only(QStringLiteral("study key file could not be read"));
        }
        file.close();
        const KeyFile found = key_from_file(bytes, os_.data_protection());
        if (found.kind == KeyFile::Kind::Key) {
            if (found.was_clear && !store(found.key, path)) {
                core::log(COMPONENT, QStringLiteral("study key could not be stored protected; the file keeps it in clear"));
            }
            return found.key;
        }
        if (found.kind == KeyFile::Kind::Locked) {
            return session_only(QStringLiteral("study key cannot be opened by this Windows user now"));
        }
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(os_.clock().wall().time_since_epoch()).count());
        const QString aside = QFileInfo(path).dir().filePath(
            QStringLiteral("studykey.damaged-%1.json").arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
        if (!QFile::rename(path, aside)) {
            return session_only(QStringLiteral("study key file is damaged and could not be moved aside"));
        }
        core::log(COMPONENT, QStringLiteral("study key file was damaged; kept as %1 and replaced")
                                 .arg(QFileInfo(aside).fileName()));
    }
    const QByteArray key = core::random_bytes(NEW_KEY_BYTES);
    if (!store(key, path)) {
        core::log(COMPONENT, QStringLiteral("study key could not be stored; study tokens hold for this session only"));
    }
    return key;
}

bool StudyKey::store(const QByteArray& key, const QString& path) {
    const auto blob = os_.data_protection().protect(
        std::span(reinterpret_cast<const std::uint8_t*>(key.constData()), static_cast<std::size_t>(key.size())));
    if (!blob) {
        return false;  // never left in clear on disk
    }
    const QByteArray encoded =
        core::base64_encode(QByteArrayView(reinterpret_cast<const char*>(blob->data()), static_cast<qsizetype>(blob->size())));
    nlohmann::ordered_json doc;
    doc["v"] = 1;
    doc["protected"] = encoded.toStdString();
    return core::write_file_atomically(path, QByteArray::fromStdString(core::json_text(doc)));
}

}  // namespace tessal::ps
