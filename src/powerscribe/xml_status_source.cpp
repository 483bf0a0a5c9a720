/*
 * Turns two files into events: the status file gives opens and closes, the day log gives logouts.
 * seed() takes in the state at the start and poll() then looks at both files, each reading the
 * status file through read(), which accepts its stamp only after a record was parsed. last_ and
 * last_seen_ carry over between calls, so a rewrite of the same record shortly after the previous
 * one adds no event.
 */
#include "powerscribe/xml_status_source.h"

#include "core/log.h"
#include "powerscribe/byte_text.h"
#include "powerscribe/loggable_word.h"

namespace tessal::ps {

namespace {

QString meaning_of(const QString& word) {
    for (const auto& [known, meaning] : XmlStatusSource::WORDS) {
        if (QStringView(word) == QStringView(known.data(), static_cast<qsizetype>(known.size()))) {
            return QString::fromUtf16(meaning.data(), static_cast<qsizetype>(meaning.size()));
        }
    }
    return QStringLiteral("unknown");
}

bool is_clock_time(std::string_view text) {
    return text.size() >= 8 && bytes::is_digit(text[0]) && bytes::is_digit(text[1]) && text[2] == ':' &&
           bytes::is_digit(text[3]) && bytes::is_digit(text[4]) && text[5] == ':' && bytes::is_digit(text[6]) &&
           bytes::is_digit(text[7]);
}

}  // namespace

XmlStatusSource::XmlStatusSource(QString status_path, std::optional<QString> day_log_folder,
                                 const platform::Clock& clock)
    : Source(QStringLiteral("ps360xml"), Product::ps360, clock), stamp_(std::move(status_path)) {
    if (day_log_folder) {
        day_log_ = std::make_unique<LogTailer>(*day_log_folder, QStringLiteral("PowerScribeXML_*.log"), day_log_key,
                                               DAY_LOG_SEED_SIZE);
        // Worked out whenever the tailer asks, so the limit follows the wall clock while the
        // source runs.
        day_log_->set_key_limit([this] { return day_log_key_limit(wall_now()); });
    }
}

QString XmlStatusSource::describe() const {
    return QStringLiteral("status.xml");
}

void XmlStatusSource::announce_unknown(const QString& word) {
    const QString shown = loggable_word(word);
    if (!unknown_words_.first_time(shown)) {
        return;
    }
    core::log(QStringLiteral("ps-status"), QStringLiteral("unknown word ") + shown);
}

std::optional<StatusRecord> XmlStatusSource::read(std::vector<PSEvent>& out) {
    const auto bytes = stamp_.read_if_changed();
    if (!bytes) {
        // Logged once per absence: a read that returns bytes clears the flag.
        if (!stamp_.exists() && !missing_reported_) {
            missing_reported_ = true;
            core::log(QStringLiteral("ps-status"),
                      stamp_.path() + QStringLiteral(" not found yet - waiting for PowerScribe to write it"));
        }
        return std::nullopt;
    }
    missing_reported_ = false;
    StatusRead parsed = read_status_file(*bytes);
    // Logged once per spell. Only a well-formed read that yields a record ends the spell, so a
    // read without a record in between does not bring the message back.
    if (parsed.not_well_formed && !malformed_reported_) {
        malformed_reported_ = true;
        core::log(QStringLiteral("ps-status"),
                  stamp_.path() + QStringLiteral(" is not well-formed XML - reading its elements by a byte search"));
    } else if (!parsed.not_well_formed && parsed.record) {
        malformed_reported_ = false;
    }
    auto record = std::move(parsed.record);
    if (!record) {
        return std::nullopt;  // caught mid-write: read again next time
    }
    stamp_.accept();
    const double ts = stamp_.mtime();
    const QString meaning = meaning_of(record->word);
    if (meaning == u"unknown") {
        announce_unknown(record->word);
    }
    // Any word other than opened goes to add_close, unknown ones included.
    if (meaning == u"opened") {
        out.push_back(make_event(EventKind::opened, record->accessions, std::nullopt, ts));
    } else {
        add_close(out, record->accessions, meaning, ts);
    }
    return record;
}

std::vector<PSEvent> XmlStatusSource::seed() {
    if (day_log_) {
        day_log_->seed();  // history only: follow the newest day log from its end
    }
    std::vector<PSEvent> events;
    if (auto record = read(events)) {
        // Remembered so that a rewrite of this record within DEDUPE_S of the seed is not reported
        // again by poll().
        last_ = std::move(record);
        last_seen_ = monotonic_now();
    }
    return events;
}

std::vector<PSEvent> XmlStatusSource::poll() {
    std::vector<PSEvent> events;
    if (day_log_) {
        for (const TailedLine& line : day_log_->poll()) {
            handle_day_line(line.text, line.path, events);
        }
    }
    // Kept apart from the day log's events: a repeated record drops these, while the logouts are
    // still returned.
    std::vector<PSEvent> read_events;
    auto record = read(read_events);
    if (!record) {
        return events;
    }
    const double now = monotonic_now();
    // Rewrites at 0, 1.5 and 3 s count as one close, each being within 2 s of the one before; the
    // same record at 5.5 s would be reported again.
    if (last_ && *last_ == *record && now - last_seen_ <= DEDUPE_S) {
        last_seen_ = now;  // sliding: a burst of rewrites is one close
        return events;
    }
    last_ = std::move(record);
    last_seen_ = now;
    events.insert(events.end(), read_events.begin(), read_events.end());
    return events;
}

void XmlStatusSource::handle_day_line(std::string_view line, QStringView file, std::vector<PSEvent>& out) {
    constexpr std::string_view shutdown = " - Uninitializing PACS integration..";
    // The clock test comes first because it guarantees the eight characters that substr(8) needs;
    // on a shorter line substr would throw.
    if (!is_clock_time(line) || line.substr(8, shutdown.size()) != shutdown) {
        return;
    }
    const double now = monotonic_now();
    // Unlike the status file's window this one does not slide: of shutdown lines handled at 0, 3
    // and 6 s, the first and the third each give a logout.
    if (last_shutdown_ && now - *last_shutdown_ < SHUTDOWN_REPEAT_S) {
        return;
    }
    last_shutdown_ = now;
    const auto date = day_dates_.of(file);
    // The line carries only a time, such as 12:34:56, so the day comes from the file; without a
    // date the event gets 0.0.
    const double ts = date ? epoch_.seconds(*date, line.substr(0, 8), 0) : 0.0;
    out.push_back(make_event(EventKind::logout, {}, QStringLiteral("exit"), ts));
}

}  // namespace tessal::ps
