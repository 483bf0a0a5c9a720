#include "ui/log_feed.h"

#include <QListWidget>
#include <QScrollBar>
#include <QVariant>

namespace tessal::ui {

LogBatcher::LogBatcher(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>()) {
    shared_->batcher = this;
}

LogBatcher::~LogBatcher() {
    // A logging thread holding the mutex finishes its emit first.
    std::lock_guard lock(shared_->mutex);
    shared_->batcher = nullptr;
}

core::SequencedLogListener LogBatcher::poster() const {
    return [shared = shared_](const core::LogLine& line) {
        std::lock_guard lock(shared->mutex);
        if (shared->batcher == nullptr) {
            return;
        }
        shared->pending.push_back(line);
        if (shared->pending.size() > static_cast<std::size_t>(MAX_PENDING)) {
            shared->pending.pop_front();
        }
        if (!shared->scheduled) {
            shared->scheduled = true;
            // Under the mutex, so the batcher cannot go meanwhile; the queued
            // call to a receiver destroyed later is discarded by Qt.
            emit shared->batcher->ready();
        }
    };
}

std::vector<core::LogLine> LogBatcher::take() {
    std::deque<core::LogLine> lines;
    {
        std::lock_guard lock(shared_->mutex);
        lines.swap(shared_->pending);
        shared_->scheduled = false;
    }
    return {std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end())};
}

namespace {

constexpr char FOLLOW[] = "_tsh_follow";

bool following(const QAbstractScrollArea* view) { return view->property(FOLLOW).toBool(); }

}  // namespace

void follow_newest(QAbstractScrollArea* view) {
    view->setProperty(FOLLOW, true);
    QScrollBar* bar = view->verticalScrollBar();
    // The position decides, whatever moved it: the mouse, the wheel, or the
    // keyboard moving a list's current row (which scrolls without a slider
    // action). Following keeps the value at the bottom, so it stays on.
    QObject::connect(bar, &QAbstractSlider::valueChanged, view,
                     [view, bar](int value) { view->setProperty(FOLLOW, value >= bar->maximum()); });
    // New lines, a first layout and a show all change the range.
    QObject::connect(bar, &QAbstractSlider::rangeChanged, view, [view, bar](int, int maximum) {
        if (following(view)) {
            bar->setValue(maximum);
        }
    });
}

void show_newest(QAbstractScrollArea* view) {
    view->setProperty(FOLLOW, true);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
}

void append_to_feed(QListWidget* feed, const QStringList& lines, int max) {
    if (lines.isEmpty()) {
        return;
    }
    const qsizetype first = std::max<qsizetype>(0, lines.size() - max);
    feed->addItems(lines.mid(first));
    while (feed->count() > max) {
        delete feed->takeItem(0);
    }
    if (following(feed)) {
        feed->scrollToBottom();
    }
}

}  // namespace tessal::ui
