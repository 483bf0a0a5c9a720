#include "features/tessal/study_mark.h"

#include "powerscribe/study_key.h"
#include "powerscribe/watcher.h"

namespace tessal::features {

bool StudyMark::holds(const StudyMark& now) const {
    if (!known || !now.known) {
        return true;
    }
    // A watcher behind its log may hold the switch already: that is no hold.
    return now.seq == seq && now.study == study && !now.behind;
}

StudyMark study_mark(ps::PSStateWatcher* watcher, ps::StudyKey& keys) {
    if (!watcher) {
        return {};
    }
    try {
        const ps::PSState state = watcher->state();
        StudyMark mark{true, keys.open_token(state), state.study_seq};
        mark.unnamed = state.report_open && state.accessions_unknown;
        mark.behind = state.behind;
        mark.no_report = state.authoritative && !state.report_open;
        return mark;
    } catch (...) {
        return {};
    }
}

}  // namespace tessal::features
