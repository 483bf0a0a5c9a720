// Feeds arbitrary bytes to every PowerScribe reader: the App log, RadWhereCOM and
// XML day-log line parsers (as lines of one log, with monotonic time moving so
// the pairing and holding expire), the status-file reader, and the helpers
// that see outside text (accessions, log names, loggable words).
#include "platform/sim/clocks.h"
#include "powerscribe/accessions.h"
#include "powerscribe/app_log_source.h"
#include "powerscribe/log_names.h"
#include "powerscribe/loggable_word.h"
#include "powerscribe/radwherecom_source.h"
#include "powerscribe/status_file.h"
#include "powerscribe/xml_status_source.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

using namespace tessal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    platform::sim::VirtualClock clock;
    const QString nowhere = QStringLiteral("/nonexistent/powerscribe-fuzz");
    ps::AppLogSource app(nowhere, clock);
    ps::RadWhereComSource radwhere(nowhere, ps::Product::ps360, clock);
    ps::XmlStatusSource xml(nowhere + QStringLiteral("/status.xml"), std::nullopt, clock);

    std::vector<std::string> lines;
    ps::split_lines(bytes, lines);
    std::vector<ps::PSEvent> events;
    for (const std::string& line : lines) {
        app.handle_line(line, events);
        radwhere.handle_line(line, u"RadWhereCOM_20261001.log", events);
        xml.handle_day_line(line, u"PowerScribeXML_20260309.log", events);
        clock.advance(std::chrono::milliseconds(250 * (line.size() % 16)));
        for (const ps::PSEvent& event : events) {
            if (event.ts == 0.0 || event.source.isEmpty()) {
                __builtin_trap();  // a source never emits an unstamped event
            }
        }
        events.clear();
    }

    const QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto record = ps::parse_status_file(raw)) {
        for (const QString& accession : record->accessions) {
            if (accession.isEmpty() || accession != accession.trimmed()) {
                __builtin_trap();
            }
        }
    }

    const QString text = QString::fromUtf8(raw);
    const QString shown = ps::loggable_word(text);
    if (shown.size() > ps::LOGGABLE_WORD_MAX_CHARS + 3 || shown.contains(u'\n') || shown.contains(u'\r')) {
        __builtin_trap();
    }
    ps::normalize_accessions(bytes);
    ps::app_log_key(text);
    ps::day_log_date(text);
    ps::name_matches(u"PS360APP*.log", text);
    return 0;
}
