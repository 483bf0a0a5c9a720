#include "features/tessal/clipboard_janitor.h"

#include "core/clipboard.h"
#include "core/job_runner.h"
#include "core/log.h"
#include "features/tessal/pipelines.h"
#include "platform/clock.h"
#include "platform/os.h"
#include "platform/threads.h"

#include <algorithm>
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
    last_ = false;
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
    std::unique_lock lock(mutex_);
    stopping_ = true;
    due_.reset();
    fire_ = nullptr;
    last_ = false;
    cv_.notify_all();
    return wait_ended_and_join(lock, wait);
}

bool ThreadJanitorTimer::finish(std::function<void()> last, StopWait wait) {
    if (thread_.get_id() == std::this_thread::get_id()) {
        (void)stop();
        if (last) {
            last();
        }
        return true;
    }
    std::unique_lock lock(mutex_);
    if (!stopping_) {
        due_ = steady_clock::now();
        fire_ = std::move(last);
        last_ = true;
        cv_.notify_all();
    }
    if (wait_ended_and_join(lock, wait)) {
        return true;
    }
    // Out of time: whatever has not begun is dropped, and run() ends once
    // the callback in flight returns.
    stopping_ = true;
    due_.reset();
    fire_ = nullptr;
    last_ = false;
    cv_.notify_all();
    return false;
}

bool ThreadJanitorTimer::wait_ended_and_join(std::unique_lock<std::mutex>& lock, StopWait wait) {
    const auto ended = [&] { return ended_; };
    if (wait) {
        if (!cv_.wait_for(lock, *wait, ended)) {
            return false;  // still inside a callback; joined by a later stop
        }
    } else {
        cv_.wait(lock, ended);
    }
    lock.unlock();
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
            if (std::exchange(last_, false)) {
                stopping_ = true;
            }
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
    // Destroyed without shutdown (tests, a failed start): nothing is wiped
    // from here on, and the timer is joined however long that takes.
    shut_down_ = true;
    (void)timer_->stop();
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

void ClipboardJanitor::stop_timer_locked() {
    if (timer_pending_) {
        timer_pending_ = false;
        ++generation_;
        timer_->cancel();
    }
}

void ClipboardJanitor::schedule_locked() {
    stop_timer_locked();
    if (shut_down_) {
        return;
    }
    std::optional<double> next;
    if (armed_sequence_) {
        next = std::max(0.0, wipe_in_s_);
    }
    if (watch_) {
        next = std::min({next.value_or(JANITOR_WATCH_TICK_S), JANITOR_WATCH_TICK_S, std::max(0.0, watch_->left_s)});
    }
    if (!next) {
        return;
    }
    const std::uint64_t generation = ++generation_;
    timer_pending_ = true;
    tick_s_ = *next;
    tick_started_ = clipboard_.os().clock().monotonic();
    timer_->start(*next, [this, generation] { on_timer(generation); });
}

void ClipboardJanitor::count_elapsed_locked() {
    if (!timer_pending_) {
        return;
    }
    const double elapsed =
        std::chrono::duration<double>(clipboard_.os().clock().monotonic() - tick_started_).count();
    const double counted = std::clamp(elapsed, 0.0, tick_s_);
    wipe_in_s_ -= counted;
    if (watch_) {
        watch_->left_s -= counted;
    }
    tick_s_ -= counted;
    tick_started_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(counted));
}

void ClipboardJanitor::drop_wipe_locked() {
    armed_sequence_.reset();
    retries_ = 0;
    ++arming_;
}

bool ClipboardJanitor::arm(const QString& reason, const core::ClipboardMark& left, double watch_s) {
    const double delay = delay_s_.load();
    if (delay <= 0) {
        return false;
    }
    std::optional<core::ClipboardMark> held;
    core::ClipboardLook now;
    try {
        now = clipboard_.look();
        held = left.holds(now);
    } catch (...) {
        note(QStringLiteral("janitor: sequence unavailable: ") + core::describe_exception(std::current_exception()));
        return false;
    }
    const bool watch = watch_s > 0;
    bool exiting = false;
    bool kept = false;
    {
        std::lock_guard lock(mutex_);
        // Asked in the block that arms: a shutdown between a look and the
        // arming would leave a wipe that no timer runs any more.
        exiting = shut_down_;
        if (!exiting) {
            // A transfer that left nothing on the clipboard (its copy failed
            // or is still awaited) keeps an earlier wipe whose text is still
            // there, with its time: dropping it would leave that earlier
            // report on the clipboard for good.
            kept = !held && armed_sequence_ == now.sequence;
            count_elapsed_locked();
            if (!kept) {
                drop_wipe_locked();
                reason_ = reason;
            }
            watch_.reset();
            armed_delay_s_ = delay;
            if (held) {
                armed_sequence_ = held->sequence;
                wipe_in_s_ = delay;
            }
            if (watch) {
                watch_ = Watch{left, watch_s, held ? std::optional<std::uint32_t>(held->sequence) : std::nullopt,
                               reason};
            }
            schedule_locked();
        }
    }
    if (exiting) {
        // A transfer that was still running at exit: no timer runs any
        // more, so what it left is wiped now rather than left behind, once
        // a paste's editor has read it.
        if (held) {
            wait_for_paste_read();
        }
        if (held && clear_at_exit(held->sequence)) {
            report_cleared(reason);
        }
        return false;
    }
    const QString delay_text = QString::number(delay, 'f', 0);
    if (held) {
        note(QStringLiteral("janitor: armed after %1, wipe in %2s").arg(reason, delay_text));
    } else if (watch) {
        note(QStringLiteral("janitor: armed after %1, watching %2s for its copy").arg(reason, QString::number(watch_s, 'f', 1)));
    } else {
        note(QStringLiteral("janitor: clipboard changed since the transfer, left alone"));
    }
    if (kept) {
        note(QStringLiteral("janitor: the wipe armed earlier stays armed"));
    }
    return held || watch || kept;
}

void ClipboardJanitor::cancel() {
    std::lock_guard lock(mutex_);
    drop_wipe_locked();
    watch_.reset();
    stop_timer_locked();
}

bool ClipboardJanitor::pending() const {
    std::lock_guard lock(mutex_);
    return armed_sequence_.has_value() || watch_.has_value();
}

bool ClipboardJanitor::holds_transfer_text(const core::ClipboardLook& now) const {
    std::lock_guard lock(mutex_);
    return (armed_sequence_ && now.sequence == *armed_sequence_) || (watch_ && watch_->mark.holds(now));
}

bool ClipboardJanitor::shutdown(StopWait wait) {
    // Set before anything else: a timer callback due after this does nothing.
    shut_down_ = true;
    // A wait given bounds the paste's hold and the wipe together (at sign-out
    // Windows ends the process on its own clock): the hold gets half of it at
    // most, so the wipe, which then takes the clipboard from it, has the rest.
    const auto began = std::chrono::steady_clock::now();
    wait_for_paste_read(wait ? std::optional<double>(std::chrono::duration<double>(*wait).count() / 2) : std::nullopt);
    StopWait left = wait;
    if (wait) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        left = std::max(std::chrono::milliseconds(0), *wait - spent);
    }
    if (!timer_->finish([this] { wipe_at_exit(); }, left)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    drop_wipe_locked();
    watch_.reset();
    stop_timer_locked();
    return true;
}

void ClipboardJanitor::end_now() {
    // Set first: a timer callback due after this does nothing, and what a
    // transfer arms from here on is wiped at once. The timer itself is left
    // to the owner's shutdown, on its own thread.
    shut_down_ = true;
    wipe_at_exit();
}

void ClipboardJanitor::wipe_at_exit() {
    std::uint32_t sequence = 0;
    QString reason;
    std::uint64_t arming = 0;
    {
        std::lock_guard lock(mutex_);
        if (!armed_sequence_) {
            return;
        }
        sequence = *armed_sequence_;
        reason = reason_;
        arming = arming_;
    }
    const bool cleared = clear_at_exit(sequence);
    {
        std::lock_guard lock(mutex_);
        if (arming == arming_) {
            drop_wipe_locked();
        }
    }
    if (cleared) {
        report_cleared(reason);
    }
}

void ClipboardJanitor::wait_for_paste_read(std::optional<double> limit_s) {
    try {
        (void)clipboard_.wait_lease_left_by(LEASE_REVERSE, std::min(REVERSE_LEASE_HOLD_S, limit_s.value_or(REVERSE_LEASE_HOLD_S)));
    } catch (...) {
        note(QStringLiteral("janitor: lease unavailable: ") + core::describe_exception(std::current_exception()));
    }
}

bool ClipboardJanitor::clear_at_exit(std::uint32_t sequence) {
    try {
        if (clipboard_.sequence() != sequence) {
            note(QStringLiteral("janitor: clipboard changed since the transfer, left alone"));
            return false;
        }
        // No later attempt comes: a transfer's lingering hold would
        // otherwise leave the report behind.
        const QString owner = QString::fromUtf16(JANITOR_LEASE_OWNER);
        core::Lease lease(clipboard_, owner, 0.0, 0.0);
        const auto result = clipboard_.clear_if_unchanged(sequence, owner);
        if (result == core::Clipboard::GuardedClear::changed) {
            note(QStringLiteral("janitor: clipboard changed since the transfer, left alone"));
        }
        return result == core::Clipboard::GuardedClear::cleared;
    } catch (...) {
        note(QStringLiteral("janitor: clear failed: ") + core::describe_exception(std::current_exception()));
        return false;
    }
}

void ClipboardJanitor::look_for_late_copy_locked() {
    std::optional<core::ClipboardMark> held;
    try {
        held = watch_->mark.holds(clipboard_.look());
    } catch (...) {
        return;  // looked at again on the next tick
    }
    // Another program's copy (or our own clear) is not the transfer's.
    if (!held || held->sequence == watch_->seen) {
        return;
    }
    watch_->seen = held->sequence;
    drop_wipe_locked();
    reason_ = watch_->reason;
    armed_sequence_ = held->sequence;
    wipe_in_s_ = armed_delay_s_;
    note(QStringLiteral("janitor: the source's late copy landed, wipe in %1s").arg(QString::number(armed_delay_s_, 'f', 0)));
}

void ClipboardJanitor::on_timer(std::uint64_t generation) {
    try {
        Lock lock(mutex_);
        if (generation != generation_ || shut_down_) {
            return;  // replaced or cancelled after it was due
        }
        timer_pending_ = false;
        wipe_in_s_ -= tick_s_;
        if (watch_) {
            watch_->left_s -= tick_s_;
            look_for_late_copy_locked();
            if (watch_->left_s <= 0) {
                watch_.reset();
            }
        }
        if (!armed_sequence_ || wipe_in_s_ > 0) {
            schedule_locked();
            return;
        }
        (void)attempt(lock);
    } catch (...) {
        note(QStringLiteral("janitor failed: ") + core::describe_exception(std::current_exception()));
    }
}

ClipboardJanitor::Outcome ClipboardJanitor::fire() {
    Lock lock(mutex_);
    stop_timer_locked();  // an attempt made by hand replaces the timer's
    return attempt(lock);
}

ClipboardJanitor::Outcome ClipboardJanitor::attempt(Lock& lock) {
    if (!armed_sequence_) {
        schedule_locked();  // a late copy may still be watched for
        return Outcome::idle;
    }
    std::int64_t now = -1;
    try {
        now = clipboard_.sequence();
    } catch (...) {
    }
    if (now != static_cast<std::int64_t>(*armed_sequence_)) {
        drop_wipe_locked();
        schedule_locked();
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
        // A transfer's lease ends with the transfer (a send that waits out a
        // slow editor holds it longer than ten looks): the report it left is
        // still wiped then. Only a reader that never lets go is given up on.
        if (stuck) {
            ++retries_;
        }
        if (retries_ <= JANITOR_MAX_RETRIES) {
            wipe_in_s_ = JANITOR_RETRY_S;
            schedule_locked();
            return Outcome::deferred;
        }
        drop_wipe_locked();
        schedule_locked();
        note(QStringLiteral("janitor: gave up, clipboard busy for too long"));
        return Outcome::skipped;
    }
    const std::uint32_t sequence = *armed_sequence_;
    const QString reason = reason_;
    const std::uint64_t arming = arming_;
    // The clear waits on the clipboard's owner, which may not answer: arm()
    // and pending() must not wait behind it. The compare happens again with
    // the clipboard open, so a copy since the look above is not wiped.
    lock.unlock();
    bool cleared = false;
    bool changed = false;
    try {
        const auto result = clipboard_.clear_if_unchanged(sequence, QString::fromUtf16(JANITOR_LEASE_OWNER));
        cleared = result == core::Clipboard::GuardedClear::cleared;
        changed = result == core::Clipboard::GuardedClear::changed;
    } catch (...) {
        note(QStringLiteral("janitor: clear failed: ") + core::describe_exception(std::current_exception()));
    }
    lock.lock();
    if (arming == arming_) {
        drop_wipe_locked();  // an arm() meanwhile keeps its own wipe
    }
    if (!timer_pending_) {
        schedule_locked();
    }
    lock.unlock();
    if (changed) {
        note(QStringLiteral("janitor: clipboard changed since the transfer, left alone"));
    }
    if (!cleared) {
        return Outcome::skipped;
    }
    report_cleared(reason);
    return Outcome::cleared;
}

void ClipboardJanitor::report_cleared(const QString& reason) {
    note(QStringLiteral("janitor: clipboard wiped (%1)").arg(reason));
    if (on_cleared_) {
        try {
            on_cleared_(reason);
        } catch (...) {
            note(QStringLiteral("janitor: on_cleared failed: ") + core::describe_exception(std::current_exception()));
        }
    }
}

}  // namespace tessal::features
