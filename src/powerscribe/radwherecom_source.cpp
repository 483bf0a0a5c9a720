/*
 * Turns RadWhereCOM log lines into report, microphone and login events. seed() and poll() pass the
 * tailer's lines to handle_line(), which works out the line's time, lets go of held closes that
 * are due and then acts on the marker it finds. A pending close waits in held_ until a final close
 * with the same key drops it, or until release() sends it out. The current accessions, the open
 * flag and the login flag carry over from line to line, so lines must come in log order.
 */
#include "powerscribe/radwherecom_source.h"

#include "core/log.h"
#include "powerscribe/accessions.h"
#include "powerscribe/byte_text.h"
#include "powerscribe/loggable_word.h"

namespace tessal::ps {

namespace {

using bytes::is_blank;
using bytes::is_digit;

// A 'd' in the shape stands for one digit and other bytes for themselves. Only the start of the
// text is compared, so "10:20:30  PID:7" matches "dd:dd:dd". A match also proves the text long
// enough for the fixed offsets that line_time() cuts at.
bool shape_matches(std::string_view text, std::string_view shape) {
    if (text.size() < shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' ? !is_digit(text[i]) : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

bool is_not_blank(char c) { return !is_blank(c); }

// The value after the first occurrence of `label` (any case) at or after `from`
// that is directly followed by a non-empty run of bytes satisfying pred.
template <typename Pred>
std::optional<std::string_view> labelled(std::string_view text, std::size_t& from, std::string_view label, Pred pred) {
    // A label with no value directly behind it is passed over, and the search goes on one byte
    // further.
    for (std::size_t at = bytes::find_nocase(text, label, from); at != std::string_view::npos;
         at = bytes::find_nocase(text, label, at + 1)) {
        const std::string_view rest = text.substr(at + label.size());
        const std::size_t n = bytes::run_length(rest, pred);
        if (n > 0) {
            // Moves only on success: the next label is then looked for behind this value, while a
            // miss leaves the position for the next search unchanged.
            from = at + label.size() + n;
            return rest.substr(0, n);
        }
    }
    return std::nullopt;
}

bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

}  // namespace

RadWhereComSource::RadWhereComSource(QString folder, Product product, const platform::Clock& clock, Options options)
    : Source(QStringLiteral("radwherecom"), product, clock),
      tailer_(std::move(folder), QStringLiteral("RadWhereCOM_*.log"), day_log_key, options.seed_size) {
    // The limit is worked out from the wall clock at each call, not fixed at construction. The
    // callback may keep this because a Source can be neither copied nor moved.
    tailer_.set_key_limit([this] { return day_log_key_limit(wall_now()); });
}

RadWhereComSource::RadWhereComSource(QString folder, Product product, const platform::Clock& clock)
    : RadWhereComSource(std::move(folder), product, clock, Options{}) {}

QString RadWhereComSource::describe() const {
    return QStringLiteral("RadWhereCOM log");
}

std::vector<PSEvent> RadWhereComSource::seed() {
    std::vector<PSEvent> events;
    const std::vector<std::string> lines = tailer_.seed();
    const QString file = tailer_.path().value_or(QString());
    for (const std::string& line : lines) {
        handle_line(line, file, events);
    }
    // The end of the seeded lines ends the wait too, so held_ is empty when polling starts.
    release(std::nullopt, true, events);
    announce();
    return events;
}

std::vector<PSEvent> RadWhereComSource::poll() {
    std::vector<PSEvent> events;
    for (const TailedLine& line : tailer_.poll()) {
        // Set around this one call only, so seeded lines count as complete.
        line_cut_ = line.cut;
        handle_line(line.text, line.path, events);
        line_cut_ = false;
    }
    // Runs even when no line came in, so a pending close in a quiet log still goes out once its
    // time on the monotonic clock is up.
    release(std::nullopt, false, events);
    announce();
    return events;
}

void RadWhereComSource::announce() {
    const auto& path = tailer_.path();
    // Logs once for each change of path, and only the file name, not the folder.
    if (path && announced_ != path) {
        announced_ = path;
        core::log(QStringLiteral("ps-watcher"),
                  QStringLiteral("radwherecom: tailing ") + file_name_of(*path).toString());
    }
}

double RadWhereComSource::line_time(std::string_view line, QStringView file) {
    // PowerScribe One: "20YY-MM-DD hh:mm:ss,<fraction>".
    if (shape_matches(line, "20dd-dd-dd dd:dd:dd,d")) {
        const std::size_t n = bytes::run_length(line.substr(20), is_digit);
        // The fraction becomes exactly three digits, cut or padded on the right: "5" gives 500 ms
        // and "1234567" gives 123 ms.
        std::string ms(line.substr(20, std::min<std::size_t>(n, 3)));
        ms.resize(3, '0');
        return epoch_.seconds(line.substr(0, 10), line.substr(11, 8), bytes::digits_value(ms));
    }
    // PowerScribe 360: "hh:mm:ss  PID:<n>", the date from the day log's name.
    if (shape_matches(line, "dd:dd:dd")) {
        std::string_view rest = line.substr(8);
        const std::size_t gap = bytes::run_length(rest, is_blank);
        rest.remove_prefix(gap);
        if (gap > 0 && rest.starts_with("PID:")) {
            rest.remove_prefix(4);
            rest.remove_prefix(bytes::run_length(rest, [](char c) { return c == ' ' || c == '\t'; }));
            if (!rest.empty() && is_digit(rest.front())) {
                const auto date = day_dates_.of(file);
                return date ? epoch_.seconds(*date, line.substr(0, 8), 0) : 0.0;
            }
        }
    }
    return 0.0;  // the event maker stamps it with the wall clock
}

void RadWhereComSource::handle_line(std::string_view line, QStringView file, std::vector<PSEvent>& out) {
    // Tested before the "-->" filter, which this marker would not pass. A refusal leaves the open
    // flag and the current accessions as they are.
    if (contains(line, "<--OpenReport return False")) {
        out.push_back(make_event(EventKind::open_refused, {}, std::nullopt, line_time(line, file)));
        return;
    }
    if (!contains(line, "-->")) {
        return;
    }
    const double t = line_time(line, file);
    // Closes that are due by this line's time go out before its own event, which keeps the output
    // in log order.
    release(t, false, out);

    constexpr std::string_view opened = "-->ReportOpened Event:";
    constexpr std::string_view closed = "-->RW_ReportClosed Event:";
    if (const std::size_t at = bytes::find_nocase(line, opened); at != std::string_view::npos) {
        const std::string_view rest = line.substr(at + opened.size());
        std::size_t from = 0;
        QStringList accessions;
        // A list that may be cut short counts as no list at all. The tail passed as the line ends
        // where the line ends, which whole() relies on.
        if (const auto list = labelled(rest, from, "Accessions:", is_not_blank); list && whole(rest, *list)) {
            accessions = normalize_accessions(*list);
        }
        // With a report already open, an open naming no accessions keeps the current ones.
        if (!accessions.isEmpty()) {
            current_ = accessions;
        } else if (!report_open_) {
            // After a close an open naming none is another study, not the last one.
            current_.clear();
        }
        report_open_ = true;
        // An open ends the wait of every held close, and they go out ahead of the opened event.
        // Told after it, a close could be taken for the new report's.
        release(t, true, out);
        out.push_back(make_event(EventKind::opened, current_, std::nullopt, t));
        return;
    }
    if (const std::size_t at = bytes::find_nocase(line, closed); at != std::string_view::npos) {
        closed_line(line.substr(at + closed.size()), t, out);
        return;
    }
    if (contains(line, "-->DictationStarted Event")) {
        out.push_back(make_event(EventKind::mic_on, current_, std::nullopt, t));
    } else if (contains(line, "-->DictationStopped Event")) {
        out.push_back(make_event(EventKind::mic_off, current_, std::nullopt, t));
    } else if (const std::size_t login = line.find("-->UserLoggedIn Event:"); login != std::string_view::npos) {
        std::string_view rest = line.substr(login + std::string_view("-->UserLoggedIn Event:").size());
        rest.remove_prefix(bytes::run_length(rest, is_blank));
        QString user;
        if (rest.starts_with("Username:")) {
            rest.remove_prefix(9);
            user = bytes::ascii_text(rest.substr(0, bytes::run_length(rest, is_not_blank)));
        }
        logged_in_ = true;
        out.push_back(make_event(EventKind::login, {}, user, t));
    } else if (contains(line, "-->UserLoggedOut Event")) {
        // Cleared even when no login was seen, so a later open naming no accessions does not take
        // over the old ones. The event itself is sent only once per login.
        report_open_ = false;
        if (logged_in_) {
            logged_in_ = false;
            out.push_back(make_event(EventKind::logout, {}, std::nullopt, t));
        }
    }
}

// Only this line counts as a close: the connector's other close lines repeat it.
void RadWhereComSource::closed_line(std::string_view rest, double t, std::vector<PSEvent>& out) {
    // Shared by the three searches below, so each label is looked for behind the last value found:
    // accessions, then status, then the addendum flag.
    std::size_t from = 0;
    QStringList accessions;
    if (const auto list = labelled(rest, from, "Accessions:", is_not_blank); list && whole(rest, *list)) {
        accessions = normalize_accessions(*list);
    }
    if (accessions.isEmpty()) {
        accessions = current_;  // a close does not clear the open study
    }
    // Holds for a pending close too, although its event may still be waiting in held_.
    report_open_ = false;
    std::string status_text;
    if (const auto status = labelled(rest, from, "Status:", bytes::is_letter)) {
        for (char c : *status) {
            status_text.push_back(bytes::lower(c));
        }
    }
    bool addendum = false;
    if (const auto flag = labelled(rest, from, "IsAddendum:", bytes::is_letter)) {
        addendum = bytes::starts_with_nocase(*flag, "true");
    }
    QString status = QStringLiteral("unknown");
    // Only a word from the table is taken over. Anything else stays "unknown", and is logged if it
    // is not empty.
    for (std::string_view known : STATUS) {
        if (status_text == known) {
            status = QString::fromLatin1(known.data(), static_cast<qsizetype>(known.size()));
        }
    }
    if (status == u"unknown" && !status_text.empty()) {
        announce_unknown(status_text);
    }
    // Held with both times: the log time is measured against later lines, the monotonic time
    // against the clock when no line comes. A pending addendum is not held.
    if (status == u"pending" && !addendum) {
        held_.push_back({accession_key(accessions), t, monotonic_now(),
                         make_event(EventKind::closed, accessions, status, t)});
        return;
    }
    // The final close replaces the pending one of the same key, so a sign that logs both within
    // the hold is told once. Held closes of other studies stay.
    if (status == u"final") {
        const QStringList key = accession_key(accessions);
        std::erase_if(held_, [&](const Held& held) { return held.key == key; });
    }
    // An addendum is told with that word in place of its status, and without the class event that
    // add_close() may append.
    if (addendum) {
        out.push_back(make_event(EventKind::closed, accessions, QStringLiteral("addendum"), t));
        return;
    }
    add_close(out, accessions, status, t);
}

// Compares end pointers, so both views must point into the same buffer.
bool RadWhereComSource::whole(std::string_view line, std::string_view value) const {
    // In a line that may be cut short, a value that runs to its end may have
    // lost its last bytes (ACC12 of ACC123: another study's).
    return !line_cut_ || value.data() + value.size() != line.data() + line.size();
}

void RadWhereComSource::announce_unknown(std::string_view status) {
    // Repeats are judged by the loggable form, so statuses that look the same in the log are
    // written once.
    const QString shown = loggable_word(QString::fromLatin1(status.data(), static_cast<qsizetype>(status.size())));
    if (!unknown_statuses_.first_time(shown)) {
        return;
    }
    core::log(QStringLiteral("ps-watcher"), QStringLiteral("radwherecom: unknown status ") + shown);
}

void RadWhereComSource::release(std::optional<double> line_time, bool forced, std::vector<PSEvent>& out) {
    if (held_.empty()) {
        return;
    }
    const double now = monotonic_now();
    std::vector<Held> kept;
    for (Held& held : held_) {
        // Either clock can end the wait, and the comparison is strict. For a close logged at
        // 10:00:00, a line of 10:00:03 keeps it and one of 10:00:04 lets it go. A line time of 0
        // lies before the held time and so releases nothing by log time.
        if (forced || now - held.mono_time > PENDING_HOLD_S || (line_time && *line_time - held.log_time > PENDING_HOLD_S)) {
            out.push_back(std::move(held.event));
        } else {
            kept.push_back(std::move(held));
        }
    }
    held_ = std::move(kept);
}

}  // namespace tessal::ps
