#pragma once

#include <QString>
#include <QStringList>

#include <string_view>

namespace tessal::ps {

// Accessions as every source reports them: split on commas, each piece trimmed
// and upper-cased, empty pieces dropped, order kept (the first is the anchor).
QStringList normalize_accessions(QStringView text);
// Bytes from a log: ASCII as it is; other bytes as UTF-8 when they are, else one
// character per byte, so that different bytes never give the same accession.
QStringList normalize_accessions(std::string_view bytes);

// Accessions as a log line may show them: each as its first character and
// "####" ("####" alone for one shorter than five), comma-joined, whatever its
// form, so that no accession is ever written in clear.
QString masked_accessions(const QStringList& accessions);

// The order-independent key under which two accession lists compare equal.
QStringList accession_key(const QStringList& accessions);

}  // namespace tessal::ps
