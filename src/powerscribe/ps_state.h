#pragma once

#include "powerscribe/ps_event.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tessal::ps {

enum class Integration { none, radwherecom, applog, xmlstatus };
QString integration_name(Integration integration);

enum class Mic { unknown, on, off };
QString mic_name(Mic mic);

struct LastClose {
    QStringList accessions;
    QString status;  // one of CLOSE_STATUSES
    double ts = 0.0;

    friend bool operator==(const LastClose&, const LastClose&) = default;
};

// The queryable PowerScribe state. The watcher keeps one and hands out copies only.
struct PSState {
    Product product = Product::none;
    Integration integration = Integration::none;
    bool logged_in = false;
    QString user;                 // the last login's user id; an empty login keeps it
    bool report_open = false;
    QStringList accessions;       // after a close the closed study stays until replaced
    // A report is open but PowerScribe did not say which study (an open naming
    // no accessions, or accessions in a form not read): `accessions` is then
    // empty, never the previous study's. Always false with no report open.
    bool accessions_unknown = false;
    bool authoritative = false;   // an explicit open (App log, RadWhereCOM) was seen
    std::optional<LastClose> last_close;
    Mic mic = Mic::unknown;
    double last_dictation_ts = 0.0;  // the log's own stamp of it, epoch seconds
    // When the watcher read the newest live dictation event, on the monotonic
    // clock: a log's stamps follow the wall clock, which time service steps
    // back and daylight saving repeats an hour of, so "since" and "quiet
    // for" are judged by this. Nothing until one was read.
    std::optional<double> last_dictation_read;
    long long event_seq = 0;      // events announced so far: the feed's change counter
    // Opens and closes folded so far, however many sources saw them: a study
    // mark compares it to know that no report opened or closed in between,
    // even one that came back to the same accessions.
    long long study_seq = 0;
    int dict_stops = 0;           // dictation stops counted for the open study
    QStringList sources;          // names of the active state sources
    QString exam_name;
    // A log still has unread bytes past what one tick reads: the state may lag
    // PowerScribe, so a caller that must know the open study cannot tell yet.
    bool behind = false;

    // False while the microphone is on; otherwise true once `seconds` have passed
    // since the last dictation was read (an "off" microphone still needs the
    // quiet time). `now` is monotonic seconds of the watcher's clock.
    bool mic_quiet(double now, double seconds = 1.5) const;
    // A dictation event was read after `since` (monotonic seconds).
    bool dictated_after(double since) const;

    friend bool operator==(const PSState&, const PSState&) = default;
};

}  // namespace tessal::ps
