#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace tessal::core {

// The portable build's report-engine key and worksheet prompts travel inside the
// executable as one sealed resource, runtime.dat, so a text editor, a copied
// settings file or a strings listing of the executable shows neither. This is
// obfuscation against casual reading, not secrecy: the shipped key is revocable.
//
// runtime.dat is Base64 of: "TSH1", a 16-byte random salt, a 16-byte tag, then
// the plaintext XORed with an HMAC-SHA256 keystream under a pepper.

// Seals bytes (text as UTF-8) under a fresh salt; two sealings of one input
// differ. Returns ASCII text.
QByteArray seal(QByteArrayView plaintext);
// The sealed text of {"api_key": ..., "prompts": {name: text, ...}}, non-ASCII
// characters kept as they are.
QByteArray build_payload(const QString& api_key, const QMap<QString, QString>& prompts);
// The plaintext, or nothing for anything seal did not make under this pepper:
// not strict Base64, not ASCII, too short, wrong magic, or any byte changed.
std::optional<QByteArray> unseal(QByteArrayView text);

// One unsealed payload object. Every defect of the resource looks like a build
// without one: an empty object, a blank key, no prompts. Nothing here throws.
class SealedPayload {
public:
    SealedPayload() = default;
    // Reads sealed text (white space around it ignored).
    static SealedPayload from_sealed(QByteArrayView text);

    bool available() const;
    // The stripped api_key member when it is text, else blank. Never logged.
    QString api_key() const;
    // The prompt whose member name matches the bare file name of name (stripped,
    // backslashes read as slashes, after the last slash), any case.
    std::optional<QString> prompt(const QString& name) const;
    // Member names of prompts, sorted; for diagnostics only.
    QStringList prompt_names() const;

private:
    nlohmann::ordered_json object_ = nlohmann::ordered_json::object();  // member order kept: the first match wins
};

// The payload of this executable: the resource runtime.dat, unsealed on first
// use and kept for the life of the process (an empty one included).
const SealedPayload& payload();

}  // namespace tessal::core
