#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <mutex>

class QListWidget;

namespace tessal::ui {

// Log lines from any thread, handed to the GUI thread in batches: a burst
// costs one queued call per batch, not one per line. At most MAX_PENDING lines
// wait (the oldest are dropped): as many as the log page keeps.
class LogBatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int MAX_PENDING = 2000;

    using QObject::QObject;

    // Any thread.
    void post(const QString& line);
    // GUI thread: the lines waiting now, oldest first.
    QStringList take();

signals:
    // Queued to the GUI thread once per batch.
    void ready();

private:
    std::mutex mutex_;
    std::deque<QString> pending_;
    bool scheduled_ = false;
};

// The feed follows its newest line until the user scrolls up, and again once
// the user scrolls back to the bottom.
void follow_newest(QListWidget* feed);

// Appends a batch to a feed list kept at `max` rows. Only the batch's last
// `max` lines are added; the list scrolls to the newest once, and only while
// it follows the newest line (reading older lines is not disturbed).
void append_to_feed(QListWidget* feed, const QStringList& lines, int max);

}  // namespace tessal::ui
