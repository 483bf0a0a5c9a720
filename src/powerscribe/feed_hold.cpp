#include "powerscribe/feed_hold.h"

#include <utility>

namespace tessal::ps {

void FeedHold::hold(const PSState& at_send) {
    std::lock_guard lock(mutex_);
    held_ = at_send;
}

void FeedHold::release() {
    std::function<void()> republish;
    {
        std::lock_guard lock(mutex_);
        if (!held_) {
            return;
        }
        held_.reset();
        republish = on_release_;
    }
    if (republish) {
        try {
            republish();
        } catch (...) {
            // The feed's next change sends the current study anyway.
        }
    }
}

PSState FeedHold::shown(PSState now) const {
    std::lock_guard lock(mutex_);
    if (held_) {
        now.report_open = held_->report_open;
        now.accessions = held_->accessions;
        now.accessions_unknown = held_->accessions_unknown;
        now.study_seq = held_->study_seq;
        now.exam_name = held_->exam_name;
    }
    return now;
}

bool FeedHold::holding() const {
    std::lock_guard lock(mutex_);
    return held_.has_value();
}

void FeedHold::set_on_release(std::function<void()> republish) {
    std::lock_guard lock(mutex_);
    on_release_ = std::move(republish);
}

}  // namespace tessal::ps
