#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessal::ps {

// What the PACS status file says about the last report: its accessions and the
// status word PowerScribe wrote ("signed", "dictated", "deleted", ...).
struct StatusRecord {
    QStringList accessions;  // normalised
    QString word;            // trimmed, lower-case
    friend bool operator==(const StatusRecord&, const StatusRecord&) = default;
};

// The first AccessionNumber and Event1 elements (names in any case). Nothing
// when either is missing or the document breaks before both were read, which is
// how a file caught in the middle of a rewrite looks.
std::optional<StatusRecord> parse_status_file(const QByteArray& bytes);

}  // namespace tessal::ps
