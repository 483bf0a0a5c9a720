#pragma once

#include "core/clipboard_mark.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tessal::core {
class Clipboard;
}
namespace tessal::platform {
class Threads;
}

namespace tessal::features {

inline constexpr double JANITOR_RETRY_S = 1.0;
inline constexpr int JANITOR_MAX_RETRIES = 10;
inline constexpr char16_t JANITOR_LEASE_OWNER[] = u"privacy.janitor";

// How long a stop waits for a callback in flight; nothing: until it returns.
using StopWait = std::optional<std::chrono::milliseconds>;

// The janitor's one pending one-shot timer. start replaces whatever was
// pending; cancel drops it; after stop nothing fires again. The callback runs
// on the timer's own thread (or, in tests, on the simulated clock).
class JanitorTimer {
public:
    virtual ~JanitorTimer() = default;
    virtual void start(double delay_s, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
    // False when a callback still runs after `wait`.
    virtual bool stop(StopWait wait = std::nullopt) = 0;
    // Runs `last` in place of whatever was pending (after a callback in
    // flight), then stops as stop does. False when either still runs after
    // `wait`; `last` is then dropped if it had not begun.
    virtual bool finish(std::function<void()> last, StopWait wait = std::nullopt) {
        cancel();
        if (last) {
            last();
        }
        return stop(wait);
    }
};

inline constexpr char16_t JANITOR_THREAD[] = u"clipboard-janitor";

// The real timer: one owned thread, JANITOR_THREAD, that waits for the
// pending deadline on real time. stop joins it; the destructor waits for it
// however long that takes.
class ThreadJanitorTimer final : public JanitorTimer {
public:
    explicit ThreadJanitorTimer(platform::Threads& threads);
    ~ThreadJanitorTimer() override;
    ThreadJanitorTimer(const ThreadJanitorTimer&) = delete;
    ThreadJanitorTimer& operator=(const ThreadJanitorTimer&) = delete;

    void start(double delay_s, std::function<void()> fire) override;
    void cancel() override;
    bool stop(StopWait wait = std::nullopt) override;
    bool finish(std::function<void()> last, StopWait wait = std::nullopt) override;

private:
    void run();
    // Waits for run() to end, then joins; false when it has not after `wait`.
    bool wait_ended_and_join(std::unique_lock<std::mutex>& lock, StopWait wait);

    platform::Threads& threads_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<std::chrono::steady_clock::time_point> due_;
    std::function<void()> fire_;
    bool stopping_ = false;
    bool last_ = false;   // the pending callback is finish()'s: stop after it
    bool ended_ = false;  // run() has returned
    std::thread thread_;
};

// How often the janitor looks for a copy still awaited.
inline constexpr double JANITOR_WATCH_TICK_S = 0.05;

// Empties the clipboard a set time after each successful transfer, but only
// while it still holds what the transfer left there; never reads or logs its
// content. All its log lines go under "privacy".
class ClipboardJanitor {
public:
    enum class Outcome { cleared, skipped, deferred, idle };
    using ClearedHook = std::function<void(const QString& reason)>;

    // Without a timer it makes its own ThreadJanitorTimer on `threads`.
    ClipboardJanitor(core::Clipboard& clipboard, double delay_s, ClearedHook on_cleared,
                     std::unique_ptr<JanitorTimer> timer);
    ClipboardJanitor(core::Clipboard& clipboard, platform::Threads& threads, double delay_s,
                     ClearedHook on_cleared = nullptr);
    ~ClipboardJanitor();
    ClipboardJanitor(const ClipboardJanitor&) = delete;
    ClipboardJanitor& operator=(const ClipboardJanitor&) = delete;

    bool enabled() const;
    double delay_s() const;
    // A wipe already armed keeps its time; the next arm uses the new delay.
    void set_delay(double seconds);
    // The pipelines' after_transfer hook: schedules a wipe of what the
    // transfer left, while the clipboard still holds `left`; anything else
    // there (a copy the user made meanwhile) is left alone. For `watch_s`
    // more, each later copy that `left` holds (a slow editor answering a
    // retried copy chord, or a copy that never registered) re-arms the wipe
    // for itself. After shutdown nothing is armed: what the transfer left is
    // wiped at once. True when a wipe or a watch was armed.
    bool arm(const QString& reason, const core::ClipboardMark& left, double watch_s = 0);
    void cancel();
    // True while a wipe is armed or an awaited copy is still watched for.
    bool pending() const;
    // Whether the clipboard, as `now` shows it, holds what a wipe is armed
    // for or a watched copy: a report no other key may save and put back.
    bool holds_transfer_text(const core::ClipboardLook& now) const;
    // One wipe attempt now (what the timer runs).
    Outcome fire();
    // At exit: once a paste's hold has ended (the editor reads the clipboard
    // lazily inside it; at most REVERSE_LEASE_HOLD_S), wipes what is armed
    // now, if the clipboard still holds it, then stops the timer for good.
    // False when that wipe, or one in flight (an owner that does not
    // answer), outlasts `wait`, which bounds the hold's wait (to half of it)
    // and the wipe together.
    bool shutdown(StopWait wait = std::nullopt);
    // At a process end that waits for no one (a closing console), on the
    // caller's thread: wipes what is armed now without waiting for a paste's
    // read, taking the clipboard from a transfer still running; what one
    // arms later is wiped at once. shutdown() still ends the timer.
    void end_now();

private:
    using Lock = std::unique_lock<std::mutex>;
    void on_timer(std::uint64_t generation);
    // Decides under the lock, then clears without it.
    Outcome attempt(Lock& lock);
    void wipe_at_exit();
    // Until the paste-back's lease hold ends, bounded by that hold.
    // At most limit_s, and never more than a paste's hold.
    void wait_for_paste_read(std::optional<double> limit_s = std::nullopt);
    // The one last guarded clear; true when the clipboard was wiped.
    bool clear_at_exit(std::uint32_t sequence);
    void look_for_late_copy_locked();
    // Starts the timer for the nearer of the wipe and the next look.
    void schedule_locked();
    // Counts the time since the pending timer started off the wipe and the
    // watch, for a reschedule before it fires.
    void count_elapsed_locked();
    void stop_timer_locked();
    void drop_wipe_locked();
    void report_cleared(const QString& reason);

    core::Clipboard& clipboard_;
    std::atomic<double> delay_s_;
    ClearedHook on_cleared_;
    std::unique_ptr<JanitorTimer> timer_;

    mutable std::mutex mutex_;
    std::optional<std::uint32_t> armed_sequence_;
    QString reason_;
    double armed_delay_s_ = 0;
    int retries_ = 0;
    double wipe_in_s_ = 0;  // to the next attempt, counted from when the timer started
    struct Watch {
        core::ClipboardMark mark;
        double left_s = 0;
        std::optional<std::uint32_t> seen;  // the last copy the watch armed for
        QString reason;                     // the transfer whose copy it waits for
    };
    std::optional<Watch> watch_;
    bool timer_pending_ = false;
    double tick_s_ = 0;  // the pending timer's delay
    std::chrono::nanoseconds tick_started_{};  // when it started, on the system's monotonic clock
    // Each started timer carries its number; a callback of one since replaced does nothing.
    std::uint64_t generation_ = 0;
    // Bumps whenever the armed wipe changes: a clear in flight drops only its own.
    std::uint64_t arming_ = 0;
    std::atomic<bool> shut_down_{false};
};

}  // namespace tessal::features
