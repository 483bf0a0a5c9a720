#pragma once

#include "core/log.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class QAbstractScrollArea;
class QListWidget;

namespace tessal::ui {

// Log lines from any thread, handed to the GUI thread in batches: a burst
// costs one queued call per batch, not one per line. At most MAX_PENDING lines
// wait (the oldest are dropped): as many as the log page keeps.
class LogBatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int MAX_PENDING = 2000;

    explicit LogBatcher(QObject* parent = nullptr);
    ~LogBatcher() override;

    // The log listener: callable from any thread, also while and after this
    // batcher is destroyed (its lines are dropped then).
    core::SequencedLogListener poster() const;
    // GUI thread: the lines waiting now, oldest first.
    std::vector<core::LogLine> take();

signals:
    // Queued to the GUI thread once per batch.
    void ready();

private:
    struct Shared {
        std::mutex mutex;
        LogBatcher* batcher = nullptr;  // cleared under the mutex as the batcher goes
        std::deque<core::LogLine> pending;
        bool scheduled = false;
    };
    std::shared_ptr<Shared> shared_;
};

// Keeps a view on its newest line while it follows: when it is first laid
// out or shown again and as lines arrive. One rule for every feed, by the
// scroll position: scrolled up by any means, it stops following; back at the
// bottom, it follows again.
void follow_newest(QAbstractScrollArea* view);
// Follows again and shows the newest line now (a view filled afresh).
void show_newest(QAbstractScrollArea* view);

// Appends a batch to a feed list kept at `max` rows. Only the batch's last
// `max` lines are added; a feed that follows shows the newest, one the user
// scrolled up in is left where it is.
void append_to_feed(QListWidget* feed, const QStringList& lines, int max);

}  // namespace tessal::ui
