/*
 * Hands log lines to a page without repeats: the sequence number of the last line taken parts old
 * lines from new, and new ones go to append_log_lines at once or wait in held_ for the next show.
 */
#include "ui/page.h"

#include <QShowEvent>

namespace tessal::ui {

QStringList Page::recent_log_lines(int n) {
    core::RecentLines recent = core::recent_lines_through(n);
    log_through_ = recent.through;
    return std::move(recent.lines);
}

void Page::take_log_lines(const std::vector<core::LogLine>& lines) {
    QStringList fresh;
    for (const core::LogLine& line : lines) {
        if (line.seq > log_through_) {
            fresh << line.text;
            log_through_ = line.seq;
        }
    }
    if (fresh.isEmpty()) {
        return;
    }
    if (!isVisible()) {
        // A page out of sight does no feed work per batch.
        held_ << fresh;
        // With 1990 lines held and 30 fresh, the oldest 20 go.
        if (held_.size() > HELD_MAX) {
            held_.remove(0, held_.size() - HELD_MAX);
        }
        return;
    }
    append_log_lines(fresh);
}

void Page::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!held_.isEmpty()) {
        append_log_lines(std::exchange(held_, {}));
    }
}

}  // namespace tessal::ui
