/*
 * Packs a key and a set of prompts into one Base64 text and reads them back. Sealing goes through
 * JSON text, keystream XOR, tag and Base64; unsealing undoes these in reverse and stops at the
 * first check that fails. Both directions derive the same keystream from the pepper and the salt
 * stored in the blob. SealedPayload keeps the parsed object and answers lookups from it, and
 * payload() holds the instance read from the resource.
 */
#include "core/sealed_payload.h"

#include "core/crypto.h"
#include "core/json_text.h"
#include "core/paths.h"

#include <QFile>

#include <algorithm>

namespace tessal::core {

namespace {

constexpr char kMagic[] = "TSH1";
constexpr int kMagicSize = 4;
constexpr int kSaltSize = 16;
constexpr int kTagSize = 16;
// 4 + 16 + 16 = 36 bytes stand before the ciphertext; a blob of exactly 36 bytes is a sealed empty
// text.
constexpr int kHeaderSize = kMagicSize + kSaltSize + kTagSize;

// The pepper's text is joined at run time so it never stands in the executable
// in one piece.
QByteArray pepper() {
    // Changing a piece or the order of the pieces changes the hash, and a runtime.dat sealed
    // before that no longer passes its tag check.
    static const QByteArray value = [] {
        const char* const pieces[] = {"tsh-", "runtime", "::", "portable", "-seal", "/v1"};
        QByteArray text;
        for (const char* piece : pieces) {
            text += piece;
        }
        return sha256(text);
    }();
    return value;
}

// Chains HMAC blocks of 32 bytes: each hashes the block before it plus a big-endian counter that
// starts at 1, the first one the counter alone. For 70 bytes it makes three blocks (96 bytes) and
// cuts the rest; for length 0 it returns nothing. Byte order and start value are part of the
// sealed format.
QByteArray keystream(QByteArrayView salt, qsizetype length) {
    const QByteArray stream_key = hmac_sha256(pepper(), salt);
    QByteArray out;
    out.reserve(length + 32);
    QByteArray block;
    for (quint32 i = 1; out.size() < length; ++i) {
        QByteArray input = block;
        input.append(static_cast<char>((i >> 24) & 0xFF));
        input.append(static_cast<char>((i >> 16) & 0xFF));
        input.append(static_cast<char>((i >> 8) & 0xFF));
        input.append(static_cast<char>(i & 0xFF));
        block = hmac_sha256(stream_key, input);
        out += block;
    }
    out.truncate(length);
    return out;
}

// XOR is its own inverse, so seal and unseal share this. The stream must be at least as long as
// the data.
QByteArray xor_with(QByteArrayView data, const QByteArray& stream) {
    QByteArray out(data.size(), '\0');
    for (qsizetype i = 0; i < data.size(); ++i) {
        out[i] = static_cast<char>(data[i] ^ stream[i]);
    }
    return out;
}

// Covers the salt as well as the ciphertext, so a change to either one is noticed.
QByteArray tag_of(QByteArrayView salt, QByteArrayView ciphertext) {
    QByteArray input = salt.toByteArray();
    input += ciphertext;
    return hmac_sha256(pepper(), input).left(kTagSize);
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

QString stripped_text(const nlohmann::ordered_json& value) {
    return QString::fromStdString(value.get<std::string>()).trimmed();
}

}  // namespace

QByteArray seal(QByteArrayView plaintext) {
    const QByteArray salt = random_bytes(kSaltSize);
    const QByteArray ciphertext = xor_with(plaintext, keystream(salt, plaintext.size()));
    QByteArray blob(kMagic, kMagicSize);
    blob += salt;
    blob += tag_of(salt, ciphertext);
    blob += ciphertext;
    return base64_encode(blob);
}

QByteArray build_payload(const QString& api_key, const QMap<QString, QString>& prompts) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["api_key"] = api_key.toStdString();
    nlohmann::ordered_json prompt_object = nlohmann::ordered_json::object();
    // QMap iterates in key order, so the prompts are written sorted by name.
    for (auto it = prompts.begin(); it != prompts.end(); ++it) {
        prompt_object[it.key().toStdString()] = it.value().toStdString();
    }
    object["prompts"] = std::move(prompt_object);
    JsonTextOptions options;
    options.ensure_ascii = false;
    return seal(QByteArray::fromStdString(json_text(object, options)));
}

std::optional<QByteArray> unseal(QByteArrayView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_space(text[begin])) {
        ++begin;
    }
    while (end > begin && is_space(text[end - 1])) {
        --end;
    }
    // The white space is cut first because the decoder is strict, and a file may end in a line
    // break.
    const std::optional<QByteArray> blob = base64_decode(text.sliced(begin, end - begin));
    if (!blob || blob->size() < kHeaderSize || !blob->startsWith(QByteArrayView(kMagic, kMagicSize))) {
        return std::nullopt;
    }
    // The views below point into blob, which has to stay alive and unchanged until the return.
    const QByteArrayView view(*blob);
    const QByteArrayView salt = view.sliced(kMagicSize, kSaltSize);
    const QByteArrayView tag = view.sliced(kMagicSize + kSaltSize, kTagSize);
    const QByteArrayView ciphertext = view.sliced(kHeaderSize);
    // Checked before decrypting, so altered bytes give nothing instead of garbled text.
    if (!constant_time_equal(tag, tag_of(salt, ciphertext))) {
        return std::nullopt;
    }
    return xor_with(ciphertext, keystream(salt, ciphertext.size()));
}

SealedPayload SealedPayload::from_sealed(QByteArrayView text) {
    SealedPayload result;
    const std::optional<QByteArray> plain = unseal(text);
    if (!plain) {
        return result;
    }
    // With exceptions turned off, bad JSON comes back as a discarded value, which is not an
    // object, so the result keeps its empty one.
    nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(plain->begin(), plain->end(), nullptr, false);
    if (parsed.is_object()) {
        result.object_ = std::move(parsed);
    }
    return result;
}

bool SealedPayload::available() const {
    return !object_.empty();
}

QString SealedPayload::api_key() const {
    const auto it = object_.find("api_key");
    return it != object_.end() && it->is_string() ? stripped_text(*it) : QString();
}

std::optional<QString> SealedPayload::prompt(const QString& name) const {
    const auto prompts = object_.find("prompts");
    if (prompts == object_.end() || !prompts->is_object()) {
        return std::nullopt;
    }
    QString bare = name.trimmed();
    bare.replace(u'\\', u'/');
    // "prompts\Chest.txt" becomes "Chest.txt"; without a slash lastIndexOf gives -1 and the whole
    // name stays.
    bare = bare.mid(bare.lastIndexOf(u'/') + 1);
    for (auto it = prompts->begin(); it != prompts->end(); ++it) {
        if (it.value().is_string() &&
            QString::fromStdString(it.key()).trimmed().compare(bare, Qt::CaseInsensitive) == 0) {
            return QString::fromStdString(it.value().get<std::string>());
        }
    }
    return std::nullopt;
}

QStringList SealedPayload::prompt_names() const {
    const auto prompts = object_.find("prompts");
    QStringList names;
    if (prompts == object_.end() || !prompts->is_object()) {
        return names;
    }
    for (auto it = prompts->begin(); it != prompts->end(); ++it) {
        names.append(QString::fromStdString(it.key()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

const SealedPayload& payload() {
    // Initialised once, even when threads race for the first call; a resource that fails to open
    // is not tried again.
    static const SealedPayload value = [] {
        QFile file(resource_path(QStringLiteral("runtime.dat")));
        if (!file.open(QIODevice::ReadOnly)) {
            return SealedPayload();
        }
        return SealedPayload::from_sealed(file.readAll());
    }();
    return value;
}

}  // namespace tessal::core
