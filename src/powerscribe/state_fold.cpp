#include "powerscribe/state_fold.h"

#include "powerscribe/accessions.h"

#include <algorithm>

namespace tessal::ps {

namespace {

// The App log and the RadWhereCOM log write opens explicitly.
bool is_explicit(const PSEvent& event) {
    return event.source == u"ps360app" || event.source == u"radwherecom";
}

// Accession lists of one report: equal keys, or one side that does not know.
bool same_report(const QStringList& a, const QStringList& b) {
    return a.isEmpty() || b.isEmpty() || a == b;
}

// A close naming some of a many-accession study's accessions is that study's.
bool shares_accession(const QStringList& a, const QStringList& b) {
    return std::any_of(a.begin(), a.end(), [&b](const QString& accession) { return b.contains(accession); });
}

QString status_or_unknown(const PSEvent& event) {
    return event.status && !event.status->isEmpty() ? *event.status : QStringLiteral("unknown");
}

template <typename Records>
void forget_older(Records& records, double now, double window) {
    while (!records.empty() && now - records.front().at > window) {
        records.pop_front();
    }
}

}  // namespace

StateFold::StateFold(double merge_window_s) : merge_window_s_(merge_window_s) {}

StateFold::Outcome StateFold::fold(const PSEvent& event, bool live, double now) {
    const bool was_open = state_.report_open;
    const QStringList was_accessions = state_.accessions;
    const Outcome outcome = fold_event(event, live, now);
    if (!state_.report_open) {
        state_.accessions_unknown = false;  // nothing open, nothing unknown
    }
    if (outcome != Outcome::nothing && (event.kind == EventKind::opened || state_.report_open != was_open ||
                                        (state_.report_open && state_.accessions != was_accessions))) {
        ++state_.study_seq;
    }
    return outcome;
}

StateFold::Outcome StateFold::fold_event(const PSEvent& event, bool live, double now) {
    switch (event.kind) {
    case EventKind::product:
        return fold_product(event, live);
    case EventKind::login:
        state_.logged_in = true;
        if (event.status && !event.status->isEmpty()) {
            state_.user = *event.status;
        }
        // A login starts a session: no report of an earlier one is open in it.
        if (state_.report_open) {
            state_.report_open = false;
            state_.exam_name.clear();
        }
        return Outcome::changed;
    case EventKind::logout:
        state_.logged_in = false;
        state_.report_open = false;
        state_.mic = Mic::unknown;
        return Outcome::changed;
    case EventKind::open_requested:
        if (!event.accessions.isEmpty()) {
            state_.accessions = event.accessions;
            state_.accessions_unknown = false;
        }
        return Outcome::changed;
    case EventKind::opened:
        return fold_opened(event, live, now);
    case EventKind::closed:
        return fold_closed(event, live, now);
    case EventKind::draft:
    case EventKind::final:
    case EventKind::discarded:
        return fold_class(event, live, now);
    case EventKind::open_refused:
        return Outcome::changed;
    case EventKind::mic_on:
        state_.mic = Mic::on;
        note_dictation(event.ts, live, now);
        return Outcome::changed;
    case EventKind::mic_off:
        state_.mic = Mic::off;
        note_dictation(event.ts, live, now);
        // Seeded stops count too, so the open study's count is rebuilt at start.
        if (state_.report_open) {
            count_stop();
        }
        return Outcome::changed;
    case EventKind::dictating:
        note_dictation(event.ts, live, now);
        if (state_.report_open && live) {
            count_stop();
        }
        return Outcome::changed;
    case EventKind::exam_name:
        break;
    }
    return Outcome::nothing;
}

StateFold::Outcome StateFold::fold_product(const PSEvent& event, bool live) {
    Product product = event.product;
    if (event.status) {
        product = product_from_name(*event.status).value_or(event.product);
    }
    if (live && product == state_.product) {
        return Outcome::nothing;
    }
    state_.product = product;
    if (product == Product::none) {
        state_.report_open = false;
        state_.authoritative = false;
        state_.logged_in = false;
    }
    return Outcome::changed;
}

StateFold::Outcome StateFold::fold_opened(const PSEvent& event, bool live, double now) {
    const QStringList old_key = accession_key(state_.accessions);
    if (live && state_.report_open && last_opened_ && now - *last_opened_ <= merge_window_s_ &&
        (event.accessions.isEmpty() || accession_key(event.accessions) == old_key)) {
        return Outcome::nothing;  // the same open seen by a second source
    }
    if (live) {
        last_opened_ = now;
        ++opens_;
    }
    const bool was_open = state_.report_open;
    // An open naming no accessions after a close (a study opened from
    // PowerScribe's own worklist, a form not read) is a study of its own whose
    // accessions are unknown: the previous study's must never stay on it. With a
    // report open it is that report seen by a second source; from the source
    // that told of that report's open, it is another open, so another study.
    if (!event.accessions.isEmpty()) {
        state_.accessions = event.accessions;
        state_.accessions_unknown = false;
    } else if (!was_open || event.source == open_source_) {
        state_.accessions.clear();
        state_.accessions_unknown = true;
    }
    if (!was_open || !event.accessions.isEmpty() || event.source == open_source_) {
        open_source_ = event.source;
    }
    const QStringList new_key = accession_key(state_.accessions);
    state_.report_open = true;
    state_.authoritative = state_.authoritative || is_explicit(event);
    const auto stops = stops_.find(new_key);
    state_.dict_stops = stops != stops_.end() ? stops->second : 0;
    if (!was_open || new_key != old_key) {
        state_.exam_name.clear();
    }
    return Outcome::changed;
}

bool StateFold::close_is_repeat(const PSEvent& event, double now) {
    forget_older(recent_closes_, now, merge_window_s_);
    const QStringList key = accession_key(event.accessions);
    const QString status = status_or_unknown(event);
    for (const RecentClose& close : recent_closes_) {
        // One source tells its closes in order: after an open it told, its
        // next close is that report's, even of the same study reopened.
        if (close.source == event.source && close.opens != opens_) {
            continue;
        }
        const bool same_status = close.status == status || close.status == u"unknown" || status == u"unknown";
        // The status file knows only signed, dictated and deleted, so across
        // sources only the accessions decide.
        if (same_report(close.key, key) && (same_status || close.source != event.source)) {
            return true;
        }
    }
    recent_closes_.push_back({key, status, now, event.source, opens_});
    return false;
}

StateFold::Outcome StateFold::fold_closed(const PSEvent& event, bool live, double now) {
    if (live && close_is_repeat(event, now)) {
        if (!state_.last_close) {
            return Outcome::nothing;
        }
        const LastClose& last = *state_.last_close;
        const QStringList merged_accessions = !last.accessions.isEmpty() ? last.accessions : event.accessions;
        QString merged_status = last.status;
        // The App log tells how a report was closed best (addendum, unchanged).
        if (event.source == u"ps360app" && status_or_unknown(event) != u"unknown") {
            merged_status = *event.status;
        }
        if (merged_accessions == last.accessions && merged_status == last.status) {
            return Outcome::nothing;
        }
        state_.last_close = LastClose{merged_accessions, merged_status, last.ts};
        if (!state_.report_open && state_.accessions.isEmpty()) {
            state_.accessions = merged_accessions;
        }
        return Outcome::silent;
    }
    if (state_.report_open && !state_.accessions_unknown && !state_.accessions.isEmpty() &&
        !event.accessions.isEmpty() && !shares_accession(event.accessions, state_.accessions)) {
        // A late close of an earlier study (the status file written after the
        // next study opened): recorded, and the open study stays open.
        state_.last_close = LastClose{event.accessions, status_or_unknown(event), event.ts};
        return Outcome::changed;
    }
    const bool part_of_open = state_.report_open && shares_accession(event.accessions, state_.accessions);
    state_.report_open = false;
    // The closed study stays until another replaces it, all of its accessions.
    if (!event.accessions.isEmpty() && !part_of_open) {
        state_.accessions = event.accessions;
    }
    state_.last_close = LastClose{state_.accessions, status_or_unknown(event), event.ts};
    state_.exam_name.clear();
    return Outcome::changed;
}

bool StateFold::class_is_repeat(const PSEvent& event, double now) {
    forget_older(recent_classes_, now, merge_window_s_);
    const QStringList key = accession_key(event.accessions);
    for (const RecentClass& record : recent_classes_) {
        if (record.kind == event.kind && same_report(record.key, key)) {
            return true;
        }
    }
    recent_classes_.push_back({key, event.kind, now});
    return false;
}

StateFold::Outcome StateFold::fold_class(const PSEvent& event, bool live, double now) {
    if (live && event.source == u"ps360xml" && state_.sources.contains(u"ps360app") &&
        state_.sources.contains(u"ps360xml")) {
        return Outcome::nothing;  // the App log's class events carry the origin
    }
    if (live && class_is_repeat(event, now)) {
        return Outcome::nothing;
    }
    // It fills in the closed study; the study open now is never another's.
    if (!event.accessions.isEmpty() && !state_.report_open) {
        state_.accessions = event.accessions;
    }
    return Outcome::changed;
}

void StateFold::note_dictation(double ts, bool live, double now) {
    state_.last_dictation_ts = std::max(state_.last_dictation_ts, ts);
    // A live line is read within a tick of its writing; a seeded one is from
    // before the start and says nothing of now.
    if (live) {
        state_.last_dictation_read = std::max(state_.last_dictation_read.value_or(now), now);
    }
}

void StateFold::count_stop() {
    if (stops_.size() > MAX_STOP_KEYS) {
        stops_.clear();
    }
    state_.dict_stops = ++stops_[accession_key(state_.accessions)];
}

}  // namespace tessal::ps
