#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tessal::ps {

struct PSEvent;
struct PSState;
class StateServer;
class StudyKey;
class FeedHold;

inline constexpr int PAYLOAD_VERSION = 2;

// One state payload as it goes on the wire: its JSON text (pure ASCII) and the
// watcher's event counter it was built from.
struct FeedPayload {
    std::uint64_t event_seq = 0;
    std::string json;
};

// What the running build lets the feed say.
struct FeedEdition {
    QString edition;             // "personal", "portable" or "hipaa"
    bool raw_accession = false;  // the accession itself, not only its token
    bool round_trip = false;     // this program takes the ready ping
    QString version;

    // Asked of the edition table on every call. The accession goes out only when
    // both the running edition and the edition built into the executable ship
    // it, so a Secure build never sends one whatever its environment says.
    static FeedEdition running();
    // When the edition cannot be told: the token only, no ready ping, no version.
    static FeedEdition unknown();
};

// The feed's JSON object for a state, its keys in the order the page reads:
// v, accession, studyKey, reportOpen, micOn, dictStops, eventSeq, edition,
// hubVersion, examName, readyPing.
FeedPayload payload_for(const PSState& state, StudyKey& keys, const FeedEdition& edition);

// The feed's watcher listener: every announced event's state copy goes out on
// the event streams as a payload. `keys` must outlive it.
// With a hold, the state as the hold shows it.
std::function<void(const PSEvent&, const PSState&)> feed_listener(std::shared_ptr<StateServer> server,
                                                                   StudyKey& keys, const FeedHold* hold = nullptr);

}  // namespace tessal::ps
