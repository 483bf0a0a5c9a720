#include "powerscribe/accessions.h"

#include "powerscribe/byte_text.h"

#include <QStringDecoder>

#include <algorithm>

namespace tessal::ps {

QStringList normalize_accessions(QStringView text) {
    QStringList out;
    for (QStringView piece : text.split(u',')) {
        const QStringView trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) {
            out.append(trimmed.toString().toUpper());
        }
    }
    return out;
}

QStringList normalize_accessions(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    // ASCII as it is. Other bytes must not all become one replacement character,
    // or two different accessions would be one study: UTF-8 when they are,
    // else each byte as its own character.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        return normalize_accessions(QStringView(bytes::ascii_text(bytes)));
    }
    const auto size = static_cast<qsizetype>(bytes.size());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), size));
    if (utf8.hasError()) {
        text = QString::fromLatin1(bytes.data(), size);
    }
    return normalize_accessions(QStringView(text));
}

QString masked_accessions(const QStringList& accessions) {
    QStringList shown;
    for (const QString& a : accessions) {
        const QString hashes = QStringLiteral("####");
        // A first character outside the basic plane would be cut in half: hashes only.
        shown.append(a.size() >= 5 && !a.front().isSurrogate() ? a.first(1) + hashes : hashes);
    }
    return shown.join(u',');
}

QStringList accession_key(const QStringList& accessions) {
    QStringList key = accessions;
    key.sort();
    return key;
}

}  // namespace tessal::ps
