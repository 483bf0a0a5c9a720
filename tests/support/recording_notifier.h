#pragma once

#include "core/notifier.h"

#include <QString>

#include <mutex>
#include <vector>

namespace tessal::test {

// A notifier that keeps every message for the test to inspect.
class RecordingNotifier final : public core::Notifier {
public:
    struct Message {
        QString op;  // "flash", "notify" or "tip"
        QString title;
        QString text;  // flash and tip text, notify body
        QString level;
    };

    void flash(const QString& text, int = 1400, QStringView accent = u"info", const QByteArray& = {}) override {
        add({QStringLiteral("flash"), {}, text, accent.toString()});
    }
    void notify(const QString& title, const QString& body, QStringView level = u"info") override {
        add({QStringLiteral("notify"), title, body, level.toString()});
    }
    void tip(const QString& text, int = 1600) override { add({QStringLiteral("tip"), {}, text, {}}); }
    void set_busy(bool busy) override {
        std::lock_guard lock(mutex_);
        busy_ = busy;
    }

    std::vector<Message> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    bool busy() const {
        std::lock_guard lock(mutex_);
        return busy_;
    }

private:
    void add(Message m) {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(m));
    }

    mutable std::mutex mutex_;
    std::vector<Message> messages_;
    bool busy_ = false;
};

}  // namespace tessal::test
