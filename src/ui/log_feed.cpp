#include "ui/log_feed.h"

#include <QListWidget>
#include <QVariant>
#include <QScrollBar>

namespace tessal::ui {

void LogBatcher::post(const QString& line) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(line);
        if (pending_.size() > static_cast<std::size_t>(MAX_PENDING)) {
            pending_.pop_front();
        }
        schedule = !scheduled_;
        scheduled_ = true;
    }
    if (schedule) {
        emit ready();
    }
}

QStringList LogBatcher::take() {
    std::deque<QString> lines;
    {
        std::lock_guard lock(mutex_);
        lines.swap(pending_);
        scheduled_ = false;
    }
    return QStringList(lines.begin(), lines.end());
}

namespace {

constexpr char FOLLOW[] = "_tsh_follow";

}  // namespace

void follow_newest(QListWidget* feed) {
    feed->setProperty(FOLLOW, true);
    QScrollBar* bar = feed->verticalScrollBar();
    // Only the user's own scrolling decides: the slider already stands where
    // the action takes it when this is emitted.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, feed,
                     [feed, bar](int) { feed->setProperty(FOLLOW, bar->sliderPosition() >= bar->maximum()); });
}

void append_to_feed(QListWidget* feed, const QStringList& lines, int max) {
    if (lines.isEmpty()) {
        return;
    }
    const QScrollBar* bar = feed->verticalScrollBar();
    const QVariant follow = feed->property(FOLLOW);
    const bool at_bottom = follow.isValid() ? follow.toBool() : bar->value() >= bar->maximum();
    const qsizetype first = std::max<qsizetype>(0, lines.size() - max);
    feed->addItems(lines.mid(first));
    while (feed->count() > max) {
        delete feed->takeItem(0);
    }
    if (at_bottom) {
        feed->scrollToBottom();
    }
}

}  // namespace tessal::ui
