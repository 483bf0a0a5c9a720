#pragma once

#include <QString>
#include <QStringList>

#include <string_view>

namespace tessal::ps {

// Accessions as every source reports them: split on commas, each piece trimmed
// and upper-cased, empty pieces dropped, order kept (the first is the anchor).
QStringList normalize_accessions(QStringView text);
// Bytes from a log are decoded as ASCII first (other bytes become U+FFFD).
QStringList normalize_accessions(std::string_view bytes);

// The order-independent key under which two accession lists compare equal.
QStringList accession_key(const QStringList& accessions);

}  // namespace tessal::ps
