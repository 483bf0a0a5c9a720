#include "features/tessal/study_mark.h"

#include "powerscribe/study_key.h"
#include "powerscribe/watcher.h"

namespace tessal::features {

bool StudyMark::holds(const StudyMark& now) const {
    if (!known || !now.known) {
        return true;
    }
    return now.seq == seq && now.study == study;
}

StudyMark study_mark(ps::PSStateWatcher* watcher, ps::StudyKey& keys) {
    if (!watcher) {
        return {};
    }
    try {
        const ps::PSState state = watcher->state();
        StudyMark mark{true, QString(), state.study_seq};
        // A closed study's accessions stay in the state until another opens.
        if (state.report_open && !state.accessions.isEmpty()) {
            mark.study = keys.study_key(state.accessions);
        }
        return mark;
    } catch (...) {
        return {};
    }
}

}  // namespace tessal::features
