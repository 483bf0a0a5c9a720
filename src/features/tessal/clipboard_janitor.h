#pragma once

#include <QString>

#include <atomic>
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

private:
    void run();

    platform::Threads& threads_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<std::chrono::steady_clock::time_point> due_;
    std::function<void()> fire_;
    bool stopping_ = false;
    bool ended_ = false;  // run() has returned
    std::thread thread_;
};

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
    // The pipelines' after_transfer hook: schedules a wipe of the clipboard as it is now.
    bool arm(const QString& reason = QStringLiteral("transfer"));
    void cancel();
    bool pending() const;
    // One wipe attempt now (what the timer runs).
    Outcome fire();
    // Cancels and stops the timer for good: no wipe after it. False when a
    // wipe in flight (an owner that does not answer) outlasts `wait`.
    bool shutdown(StopWait wait = std::nullopt);

private:
    void on_timer(std::uint64_t generation);
    void start_timer_locked(double delay_s);
    void disarm_locked();

    core::Clipboard& clipboard_;
    std::atomic<double> delay_s_;
    ClearedHook on_cleared_;
    std::unique_ptr<JanitorTimer> timer_;

    mutable std::mutex mutex_;
    std::optional<std::uint32_t> armed_sequence_;
    QString reason_;
    int retries_ = 0;
    bool timer_pending_ = false;
    // Each started timer carries its number; a callback of one since replaced does nothing.
    std::uint64_t generation_ = 0;
    std::atomic<bool> shut_down_{false};
};

}  // namespace tessal::features
