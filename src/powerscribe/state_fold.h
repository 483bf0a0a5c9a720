#pragma once

#include "powerscribe/ps_event.h"
#include "powerscribe/ps_state.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <optional>

namespace tessal::ps {

// Folds PowerScribe events from every source into one PSState. Several sources
// report the same open or close (the App log and the status file both see a
// save), so events of one report that arrive within the merge window count once.
// Not thread-safe: the watcher calls it under its lock.
class StateFold {
public:
    static constexpr double MERGE_WINDOW_S = 3.0;
    // Dictation stops are kept per study; the table starts over past this many studies.
    static constexpr std::size_t MAX_STOP_KEYS = 512;

    enum class Outcome {
        nothing,  // the event changed nothing and is not announced
        changed,  // folded; announced when live
        silent,   // a correction that is never announced
    };

    explicit StateFold(double merge_window_s = MERGE_WINDOW_S);

    // `live` events come from polls; seeded ones from (re-)selection, which learns
    // the present state without announcing history. `now` is monotonic seconds.
    Outcome fold(const PSEvent& event, bool live, double now);

    PSState& state() { return state_; }
    const PSState& state() const { return state_; }

private:
    struct RecentClose {
        QStringList key;
        QString status;
        double at;
        QString source;
        long long opens;  // opens_ when it was taken
    };
    struct RecentClass {
        QStringList key;
        EventKind kind;
        double at;
    };

    Outcome fold_event(const PSEvent& event, bool live, double now);
    Outcome fold_product(const PSEvent& event, bool live);
    Outcome fold_opened(const PSEvent& event, bool live, double now);
    Outcome fold_closed(const PSEvent& event, bool live, double now);
    Outcome fold_class(const PSEvent& event, bool live, double now);
    bool close_is_repeat(const PSEvent& event, double now);
    bool class_is_repeat(const PSEvent& event, double now);
    void count_stop();
    void note_dictation(double ts, bool live, double now);

    double merge_window_s_;
    PSState state_;
    std::deque<RecentClose> recent_closes_;
    std::deque<RecentClass> recent_classes_;
    std::optional<double> last_opened_;
    long long opens_ = 0;  // opens folded live, each seen once
    QString open_source_;  // the source that told of the open report's open
    std::map<QStringList, int> stops_;
};

}  // namespace tessal::ps
