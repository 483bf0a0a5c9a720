#include "powerscribe/status_file.h"

#include "powerscribe/accessions.h"

#include <QXmlStreamReader>

namespace tessal::ps {

std::optional<StatusRecord> parse_status_file(const QByteArray& bytes) {
    QXmlStreamReader xml(bytes);
    std::optional<QString> accessions;
    std::optional<QString> word;
    while (!xml.atEnd() && !(accessions && word)) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const QStringView name = xml.name();
        std::optional<QString>* target = nullptr;
        if (!accessions && name.compare(u"AccessionNumber", Qt::CaseInsensitive) == 0) {
            target = &accessions;
        } else if (!word && name.compare(u"Event1", Qt::CaseInsensitive) == 0) {
            target = &word;
        }
        if (target) {
            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            if (xml.hasError()) {
                break;
            }
            *target = text.trimmed();
        }
    }
    if (!accessions || !word) {
        return std::nullopt;
    }
    return StatusRecord{normalize_accessions(QStringView(*accessions)), word->toLower()};
}

}  // namespace tessal::ps
