#include "features/tessal/clipboard_janitor.h"

#include "core/clipboard.h"
#include "core/job_runner.h"
#include "core/log.h"
#include "platform/threads.h"

#include <exception>

namespace tessal::features {

using namespace std::chrono;

namespace {

void note(const QString& message) {
    core::log(QStringLiteral("privacy"), message);
}

}  // namespace

// --- the timer thread ---

ThreadJanitorTimer::ThreadJanitorTimer(platform::Threads& threads) : threads_(threads), thread_([this] { run(); }) {}

ThreadJanitorTimer::~ThreadJanitorTimer() {
    stop();
}

void ThreadJanitorTimer::start(double delay_s, std::function<void()> fire) {
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return;
    }
    due_ = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(std::max(0.0, delay_s)));
    fire_ = std::move(fire);
    cv_.notify_all();
}

void ThreadJanitorTimer::cancel() {
    std::lock_guard lock(mutex_);
    due_.reset();
    fire_ = nullptr;
    cv_.notify_all();
}

bool ThreadJanitorTimer::stop(StopWait wait) {
    if (thread_.get_id() == std::this_thread::get_id()) {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        due_.reset();
        fire_ = nullptr;
        return true;  // the callback itself stops it; run() ends once it returns
    }
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        due_.reset();
        fire_ = nullptr;
        cv_.notify_all();
        const auto ended = [&] { return ended_; };
        if (wait) {
            if (!cv_.wait_for(lock, *wait, ended)) {
                return false;  // still inside a callback; joined by a later stop
            }
        } else {
            cv_.wait(lock, ended);
        }
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    return true;
}

void ThreadJanitorTimer::run() {
    threads_.set_current_name(JANITOR_THREAD);
    std::unique_lock lock(mutex_);
    struct Ended {
        ThreadJanitorTimer& timer;
        ~Ended() {
            timer.ended_ = true;
            timer.cv_.notify_all();
        }
    } ended{*this};  // runs with the lock held: declared after it
    while (!stopping_) {
        if (!due_) {
            cv_.wait(lock, [&] { return stopping_ || due_.has_value(); });
            continue;
        }
        if (cv_.wait_until(lock, *due_, [&] { return stopping_ || !due_ || steady_clock::now() >= *due_; }) &&
            !stopping_ && due_ && steady_clock::now() >= *due_) {
            due_.reset();
            auto fire = std::exchange(fire_, nullptr);
            lock.unlock();
            if (fire) {
                fire();
            }
            lock.lock();
        }
    }
}

// --- the janitor ---

ClipboardJanitor::ClipboardJanitor(core::Clipboard& clipboard, double delay_s, ClearedHook on_cleared,
                                   std::unique_ptr<JanitorTimer> timer)
    : clipboard_(clipboard), delay_s_(delay_s), on_cleared_(std::move(on_cleared)), timer_(std::move(timer)) {}

ClipboardJanitor::ClipboardJanitor(core::Clipboard& clipboard, platform::Threads& threads, double delay_s,
                                   ClearedHook on_cleared)
    : ClipboardJanitor(clipboard, delay_s, std::move(on_cleared), std::make_unique<ThreadJanitorTimer>(threads)) {}

ClipboardJanitor::~ClipboardJanitor() {
    shutdown();
}

bool ClipboardJanitor::enabled() const {
    return delay_s_.load() > 0;
}

double ClipboardJanitor::delay_s() const {
    return delay_s_.load();
}

void ClipboardJanitor::set_delay(double seconds) {
    delay_s_.store(seconds);
}

void ClipboardJanitor::start_timer_locked(double delay_s) {
    const std::uint64_t generation = ++generation_;
    timer_pending_ = true;
    timer_->start(delay_s, [this, generation] { on_timer(generation); });
}

void ClipboardJanitor::disarm_locked() {
    armed_sequence_.reset();
    retries_ = 0;
    if (timer_pending_) {
        timer_pending_ = false;
        ++generation_;
        timer_->cancel();
    }
}

bool ClipboardJanitor::arm(const QString& reason) {
    const double delay = delay_s_.load();
    if (delay <= 0) {
        return false;
    }
    std::uint32_t sequence = 0;
    try {
        sequence = clipboard_.sequence();
    } catch (...) {
        note(QStringLiteral("janitor: sequence unavailable: ") + core::describe_exception(std::current_exception()));
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        if (shut_down_) {
            return false;
        }
        disarm_locked();
        armed_sequence_ = sequence;
        reason_ = reason;
        start_timer_locked(delay);
    }
    note(QStringLiteral("janitor: armed after %1, wipe in %2s").arg(reason, QString::number(delay, 'f', 0)));
    return true;
}

void ClipboardJanitor::cancel() {
    std::lock_guard lock(mutex_);
    disarm_locked();
}

bool ClipboardJanitor::pending() const {
    std::lock_guard lock(mutex_);
    return armed_sequence_.has_value();
}

bool ClipboardJanitor::shutdown(StopWait wait) {
    // Set before the lock, which a wipe in flight holds: a callback due after
    // this does nothing.
    shut_down_ = true;
    if (!timer_->stop(wait)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    disarm_locked();
    return true;
}

void ClipboardJanitor::on_timer(std::uint64_t generation) {
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_ || shut_down_) {
            return;  // replaced or cancelled after it was due
        }
    }
    try {
        (void)fire();
    } catch (...) {
        note(QStringLiteral("janitor failed: ") + core::describe_exception(std::current_exception()));
    }
}

ClipboardJanitor::Outcome ClipboardJanitor::fire() {
    QString reason;
    bool cleared = false;
    {
        std::lock_guard lock(mutex_);
        if (timer_pending_) {
            timer_pending_ = false;
            ++generation_;
            timer_->cancel();  // an attempt made by hand replaces the timer's
        }
        if (!armed_sequence_) {
            return Outcome::idle;
        }
        std::int64_t now = -1;
        try {
            now = clipboard_.sequence();
        } catch (...) {
        }
        if (now != static_cast<std::int64_t>(*armed_sequence_)) {
            disarm_locked();
            note(QStringLiteral("janitor: clipboard changed since the transfer, left alone"));
            return Outcome::skipped;
        }
        std::optional<QString> holder;
        bool stuck = false;
        try {
            holder = clipboard_.leased_by();
            stuck = clipboard_.reader_stuck();
        } catch (...) {
            holder.reset();
            stuck = false;
        }
        if (holder || stuck) {
            ++retries_;
            if (retries_ <= JANITOR_MAX_RETRIES) {
                start_timer_locked(JANITOR_RETRY_S);
                return Outcome::deferred;
            }
            disarm_locked();
            note(QStringLiteral("janitor: gave up, clipboard busy for too long"));
            return Outcome::skipped;
        }
        // The compare happens again with the clipboard open: a copy since the
        // look above must not be wiped.
        bool changed = false;
        try {
            const auto result =
                clipboard_.clear_if_unchanged(*armed_sequence_, QString::fromUtf16(JANITOR_LEASE_OWNER));
            cleared = result == core::Clipboard::GuardedClear::cleared;
            changed = result == core::Clipboard::GuardedClear::changed;
        } catch (...) {
            note(QStringLiteral("janitor: clear failed: ") + core::describe_exception(std::current_exception()));
        }
        reason = reason_;
        disarm_locked();
        if (changed) {
            note(QStringLiteral("janitor: clipboard changed since the transfer, left alone"));
        }
    }
    if (!cleared) {
        return Outcome::skipped;
    }
    note(QStringLiteral("janitor: clipboard wiped (%1)").arg(reason));
    if (on_cleared_) {
        try {
            on_cleared_(reason);
        } catch (...) {
            note(QStringLiteral("janitor: on_cleared failed: ") + core::describe_exception(std::current_exception()));
        }
    }
    return Outcome::cleared;
}

}  // namespace tessal::features
