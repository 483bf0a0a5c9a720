#include "powerscribe/accessions.h"

#include "powerscribe/byte_text.h"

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
    return normalize_accessions(QStringView(bytes::ascii_text(bytes)));
}

QStringList accession_key(const QStringList& accessions) {
    QStringList key = accessions;
    key.sort();
    return key;
}

}  // namespace tessal::ps
