#pragma once

#include "powerscribe/ps_state.h"

#include <functional>
#include <mutex>
#include <optional>

namespace tessal::ps {

// The study the state feed shows while a send's page may still read its
// draft. The page files the draft under the study the feed shows when it
// reads, so a switch right after the import chord would file it under the
// next study; while held, the feed shows the send's study (its accessions,
// its token, whether a report is open, its exam name) and everything else as
// it stands. Any thread.
class FeedHold {
public:
    // Shows the study of `at_send` from now until release().
    void hold(const PSState& at_send);
    // Shows the state as it stands again, and has the feed say so.
    void release();
    // `now` as the feed shows it.
    PSState shown(PSState now) const;
    bool holding() const;
    // Run by release() after a hold, so the feed sends the current study
    // again (a switch during the hold was sent with the held one).
    void set_on_release(std::function<void()> republish);

private:
    mutable std::mutex mutex_;
    std::optional<PSState> held_;
    std::function<void()> on_release_;
};

}  // namespace tessal::ps
