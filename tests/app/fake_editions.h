/*
 * Stands in for the worksheet pipelines and the auto sync, so a test can steer what they report
 * and see what was asked of them. The pipelines append a name for each operation to one list under
 * a mutex and report success; the auto sync keeps flags and a counter instead. The values a test
 * steers are atomic because application threads may read them. The two std::function members have
 * no lock, so set them before another thread can reach them.
 */
#pragma once

#include "features/editions/auto_sync.h"
#include "features/editions/tarvik_pipelines.h"

#include <QStringList>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace tessal::test {

// The worksheet pipelines this code base does not carry, as far as their
// callers see them: every operation is counted by name.
class FakeTarvik final : public features::TarvikPipelines {
public:
    bool capture_active() const override { return snip_waiting.load(); }
    int capture_count() const override { return count.load(); }
    QString mode() const override { return QStringLiteral("US"); }
    bool batch_active() const override { return batch.load(); }
    QList<QByteArray> captures() const override { return {}; }

    bool capture() override { return note("capture"); }
    void poke_capture() override { note("poke_capture"); }
    bool send() override { return note("send"); }
    bool repaste() override { return note("repaste"); }
    void toggle_mode() override { note("toggle_mode"); }
    // Recorded as "case", not by the method's name; clear_captures likewise records "clear". A
    // test must look for these words.
    bool run_case() override { return note("case"); }
    bool grab_page() override { return note("grab_page"); }
    void toggle_batch() override { note("toggle_batch"); }
    void clear_captures() override { note("clear"); }
    bool preview_grab() override { return note("preview_grab"); }
    void shutdown() override { note("shutdown"); }

    QStringList calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::atomic<bool> snip_waiting{false};
    std::atomic<int> count{0};
    std::atomic<bool> batch{false};

private:
    // Runs on the calling thread, so the append takes the same lock as the copy made in calls().
    // The result is always true: a caller sees the operation as accepted.
    bool note(const char* what) {
        std::lock_guard lock(mutex_);
        calls_ << QString::fromUtf8(what);
        return true;
    }
    mutable std::mutex mutex_;
    QStringList calls_;
};

class FakeAutoSync final : public features::AutoSync {
public:
    bool enabled() const override { return on.load(); }
    void set_enabled(bool enabled) override { on = enabled; }
    void set_find_tessal(std::function<platform::WindowId()> find) override { find_tessal = std::move(find); }
    void start() override { started = true; }
    void note_manual_sync() override { ++manual_syncs; }
    // The flag is set before the hook runs, so on_stop already sees stopped as true. The throw
    // comes last, so a failing stop has still done both.
    void stop() override {
        stopped = true;
        if (on_stop) {
            on_stop();
        }
        if (fail_stop) {
            throw std::runtime_error("auto sync would not stop");
        }
    }

    std::atomic<bool> on{false};
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> fail_stop{false};
    std::atomic<int> manual_syncs{0};
    std::function<platform::WindowId()> find_tessal;
    std::function<void()> on_stop;  // runs inside the shutdown's autosync step
};

}  // namespace tessal::test
