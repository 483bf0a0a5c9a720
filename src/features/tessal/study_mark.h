#pragma once

#include <QString>

namespace tessal::ps {
class PSStateWatcher;
class StudyKey;
}  // namespace tessal::ps

namespace tessal::features {

// Which study was open when a transfer took its text, as the watcher saw it.
// A transfer takes one when it copies and asks it again before each chord and
// through the hold after its last one: the page and the editor read the
// clipboard a while after their key, so a switch in that time lands the text
// in the other study as surely as one before the chord.
struct StudyMark {
    bool known = false;  // false: no watcher state, so no guard can tell
    QString study;       // the open study's token; blank: no report open
    long long seq = 0;   // the watcher's count of opens and closes then
    // A report is open whose accessions PowerScribe did not name: its token
    // is one of its own for this open, so a switch is still a switch, but
    // nothing can tell which patient it is.
    bool unnamed = false;
    // The watcher still has log to read: a switch may be waiting in it.
    bool behind = false;
    // The watcher follows PowerScribe's opens and closes (it has seen an
    // explicit open) and no report is open now: PowerScribe shows a worklist.
    bool no_report = false;

    // The same study, and no report opened or closed since (a study closed
    // and opened again is a switch too: its report may have been replaced),
    // with nothing left unread that could say otherwise.
    // A mark taken without a watcher state, or a look without one, holds:
    // such a workstation has no study to guard.
    bool holds(const StudyMark& now) const;
};

// The mark as the watcher's state stands now; unknown without a watcher or when its state cannot be read.
StudyMark study_mark(ps::PSStateWatcher* watcher, ps::StudyKey& keys);

}  // namespace tessal::features
