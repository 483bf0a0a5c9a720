#include "powerscribe/feed_payload.h"

#include "core/app_info.h"
#include "core/edition.h"
#include "core/json_text.h"
#include "powerscribe/feed_hold.h"
#include "powerscribe/ps_state.h"
#include "powerscribe/stateserver.h"
#include "powerscribe/study_key.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tessal::ps {

namespace {

constexpr char16_t RAW_ACCESSION_FEED[] = u"raw_accession_feed";
constexpr char16_t ROUND_TRIP[] = u"round_trip";

}  // namespace

FeedEdition FeedEdition::running() {
    try {
        FeedEdition e;
        e.edition = core::edition_name(core::current_edition());
        e.raw_accession = core::feature_enabled(RAW_ACCESSION_FEED) &&
                          core::feature_enabled(RAW_ACCESSION_FEED, core::marker_edition());
        e.round_trip = core::feature_enabled(ROUND_TRIP);
        e.version = QString::fromUtf16(core::APP_VERSION);
        return e;
    } catch (...) {
        return unknown();
    }
}

FeedEdition FeedEdition::unknown() {
    FeedEdition e;
    e.edition = QString::fromUtf16(core::PERSONAL);
    return e;
}

FeedPayload payload_for(const PSState& state, StudyKey& keys, const FeedEdition& edition) {
    nlohmann::ordered_json doc;
    doc["v"] = PAYLOAD_VERSION;
    doc["accession"] = edition.raw_accession ? state.accessions.join(u',').toStdString() : std::string();
    // Open: the open study's token, one of its own when its accessions are
    // unknown, so the page never takes "open, unknown" for "closed" or for the
    // last study. Closed: the closed study keeps its token.
    doc["studyKey"] =
        (state.report_open ? keys.open_token(state) : keys.study_key(state.accessions)).toStdString();
    doc["reportOpen"] = state.report_open;
    doc["micOn"] = state.mic == Mic::on;
    doc["dictStops"] = state.dict_stops;
    doc["eventSeq"] = state.event_seq;
    doc["edition"] = edition.edition.toStdString();
    doc["hubVersion"] = edition.version.toStdString();
    doc["examName"] = state.report_open ? state.exam_name.toStdString() : std::string();
    doc["readyPing"] = edition.round_trip ? 1 : 0;
    return {static_cast<std::uint64_t>(std::max<long long>(state.event_seq, 0)), core::json_text(doc)};
}

std::function<void(const PSEvent&, const PSState&)> feed_listener(std::shared_ptr<StateServer> server,
                                                                   StudyKey& keys, const FeedHold* hold) {
    return [server = std::move(server), &keys, hold](const PSEvent&, const PSState& state) {
        server->publish(payload_for(hold ? hold->shown(state) : state, keys, FeedEdition::running()));
    };
}

}  // namespace tessal::ps
