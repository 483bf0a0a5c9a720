#pragma once

#include "app/round_trip_port.h"

#include <QStringList>

#include <functional>
#include <mutex>

namespace tessal::test {

// Keeps every call the application object makes on the round trip.
class RecordingRoundTrip final : public app::RoundTripPort {
public:
    bool send() override {
        if (on_send) {
            on_send();
        }
        note(QStringLiteral("send"));
        return true;
    }
    bool cancel_open_study(const QString& reason) override {
        if (on_cancel) {
            on_cancel();
        }
        note(QStringLiteral("cancel ") + reason);
        return true;
    }
    QString on_ready(const QString& study, const QString& kind) override {
        note(QStringLiteral("ready %1 %2").arg(study, kind));
        return QStringLiteral("queued");
    }

    QStringList calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Run inside send and cancel, on the job's thread.
    std::function<void()> on_send;
    std::function<void()> on_cancel;

private:
    void note(const QString& call) {
        std::lock_guard lock(mutex_);
        calls_ << call;
    }
    mutable std::mutex mutex_;
    QStringList calls_;
};

}  // namespace tessal::test
