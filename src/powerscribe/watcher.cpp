#include "powerscribe/watcher.h"

#include "core/log.h"
#include "platform/clock.h"
#include "platform/os.h"
#include "platform/threads.h"
#include "powerscribe/accessions.h"
#include "powerscribe/app_log_source.h"
#include "powerscribe/exam_name.h"
#include "powerscribe/log_folder.h"
#include "powerscribe/owner_gate.h"
#include "powerscribe/radwherecom_source.h"
#include "powerscribe/state_fold.h"
#include "powerscribe/xml_status_source.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tessal::ps {

namespace {

const QString COMPONENT = QStringLiteral("ps-watcher");

// How old the shared process snapshot may be when it is read.
constexpr double SNAPSHOT_AGE_S = 1.5;
// A log stamp has milliseconds and the process's start 100 ns: a line of the
// process's first moment must not fall before it.
constexpr double START_SLACK_S = 1.0;

void log_line(const QString& message) {
    core::log(COMPONENT, message);
}

QString what_of(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

QString py_bool(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

std::chrono::nanoseconds span(double seconds) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

// One registration. `removed` is set under the watcher's lock when it is taken
// out; a delivery checks it right before each call.
struct ListenerEntry {
    ListenerEntry(ListenerId i, QString n, Listener c) : id(i), name(std::move(n)), call(std::move(c)) {}
    const ListenerId id;
    const QString name;
    const Listener call;
    std::atomic<bool> removed{false};
};
using ListenerPtr = std::shared_ptr<ListenerEntry>;

// One announcement waiting for delivery: the event, the state right after it
// and the listeners present when it was made.
struct Announcement {
    PSEvent event;
    PSState state;
    std::vector<ListenerPtr> listeners;
};

// The owner's clock through the gate; closed, it keeps answering its last reading.
class GatedClock final : public platform::Clock {
public:
    GatedClock(std::shared_ptr<OwnerGate> gate, platform::Clock& clock) : gate_(std::move(gate)), clock_(clock) {}

    std::chrono::nanoseconds monotonic() const override {
        gate_->run([this] { monotonic_ = clock_.monotonic().count(); });
        return std::chrono::nanoseconds(monotonic_.load());
    }
    std::chrono::system_clock::time_point wall() const override {
        gate_->run([this] { wall_ = clock_.wall().time_since_epoch().count(); });
        return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(wall_.load()));
    }
    void sleep_for(std::chrono::nanoseconds duration) override {
        gate_->run([&] { clock_.sleep_for(duration); });
    }
    std::uint32_t tick_count() const override {
        gate_->run([this] { ticks_ = clock_.tick_count(); });
        return ticks_.load();
    }

private:
    const std::shared_ptr<OwnerGate> gate_;
    platform::Clock& clock_;
    mutable std::atomic<std::chrono::nanoseconds::rep> monotonic_{0};
    mutable std::atomic<std::chrono::system_clock::duration::rep> wall_{0};
    mutable std::atomic<std::uint32_t> ticks_{0};
};

ProcessTable gated_table(std::shared_ptr<OwnerGate> gate, ProcessTable table) {
    return [gate = std::move(gate), table = std::move(table)] {
        std::vector<RunningProcess> out;
        gate->run([&] { out = table(); });
        return out;
    };
}

}  // namespace

class PSStateWatcher::Impl : public std::enable_shared_from_this<Impl> {
public:
    Impl(platform::Os& os, PsDirs dirs, ProcessTable processes, Options options)
        : clock_(gate_, os.clock()),
          threads_(os.threads()),
          options_(options),
          dirs_(std::move(dirs)),
          fold_(options.merge_window_s),
          process_(std::make_unique<ProcessSource>(gated_table(gate_, std::move(processes)), dirs_.shutdown, clock_,
                                                   ProcessSource::Options{options.detect_s})) {}

    PSState state() const {
        PSState out;
        {
            std::lock_guard lock(mutex_);
            out = fold_.state();
        }
        const auto started = reading_since_ns_.load();
        if (started >= 0 && monotonic_now() - static_cast<double>(started) / 1e9 > options_.stall_s) {
            out.behind = true;  // what PowerScribe wrote meanwhile is not read yet
        }
        return out;
    }

    const PsDirs& dirs() const { return dirs_; }

    // Every registration is its own, whatever its name: a feed rebuilt before the
    // old one stops must keep hearing after the old one's removal.
    ListenerId add_listener(const QString& name, Listener listener) {
        std::lock_guard lock(mutex_);
        listeners_.push_back(std::make_shared<ListenerEntry>(++last_listener_id_, name, std::move(listener)));
        return last_listener_id_;
    }

    // Once this returns the listener is never called again: a call in progress
    // on another thread is waited for; on the delivering thread itself (a
    // listener removing one) it is marked and skipped.
    void remove_listener(ListenerId id) {
        ListenerPtr entry;
        {
            std::lock_guard lock(mutex_);
            const auto it = std::find_if(listeners_.begin(), listeners_.end(),
                                         [id](const ListenerPtr& l) { return l->id == id; });
            if (it == listeners_.end()) {
                return;
            }
            entry = *it;
            listeners_.erase(it);
            entry->removed = true;
        }
        if (delivering_.load() == std::this_thread::get_id()) {
            return;
        }
        std::lock_guard wait_for_call(call_mutex_);
    }

    bool set_exam_name(const QString& text) {
        QString value = normalize_exam_name(text);
        if (!value.isEmpty() && !looks_like_exam_name(value)) {
            log_line(QStringLiteral("exam name rejected by the shape filter"));
            value.clear();
        }
        // Only listed words reach the feed: a name beside the description does not.
        value = keep_exam_words(value);
        if (!looks_like_exam_name(value)) {
            value.clear();
        }
        {
            std::lock_guard lock(mutex_);
            PSState& state = fold_.state();
            if (!state.report_open || value == state.exam_name) {
                return false;
            }
            if (closed_) {
                return false;
            }
            state.exam_name = value;
            ++state.event_seq;
            PSEvent event;
            event.kind = EventKind::exam_name;
            event.accessions = state.accessions;
            event.status = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
            event.ts = wall_now();
            event.source = QStringLiteral("uia");
            event.product = state.product;
            pending_.push_back({std::move(event), state, listeners_});
        }
        deliver();
        return true;
    }

    QString source_summary() const {
        std::lock_guard lock(mutex_);
        const PSState& state = fold_.state();
        QStringList parts;
        if (state.product == Product::ps360) {
            parts.append(QStringLiteral("PS360"));
        } else if (state.product == Product::psone) {
            parts.append(QStringLiteral("PS One"));
        } else {
            return QStringLiteral("PowerScribe not running");
        }
        switch (state.integration) {
        case Integration::radwherecom:
            parts.append(state.product == Product::psone ? QStringLiteral("PS One") : QStringLiteral("Velox"));
            break;
        case Integration::applog:
        case Integration::xmlstatus:
            parts.append(QStringLiteral("Sectra"));
            break;
        case Integration::none:
            break;
        }
        parts.append(descriptions_.isEmpty() ? QStringLiteral("no log source") : descriptions_.join(QStringLiteral(" + ")));
        return parts.join(QStringLiteral(" \u00B7 "));
    }

    int ticks() const { return ticks_; }

    void step() {
        std::lock_guard steps(step_mutex_);
        const Ticking ticking(ticking_);
        const Reading reading(*this);
        ++ticks_;
        if (!seeded_) {
            seeded_ = true;
            for (const PSEvent& event : process_->seed()) {
                apply(event, false);
            }
            select(true);
        }
        for (const PSEvent& event : process_->poll()) {
            apply(event, true);
        }
        const double now = monotonic_now();
        if (process_->restarts() != restarts_seen_) {
            // Another process of the same product: its logs are read afresh,
            // from its own start.
            restarts_seen_ = process_->restarts();
            last_detect_ = now;
            select(true);
        } else if (!last_detect_ || now - *last_detect_ >= options_.detect_s) {
            last_detect_ = now;
            select(false);
        }
        poll_sources();
    }

    void catch_up() {
        if (ticking_.load() == std::this_thread::get_id()) {
            return;  // a listener of this tick: the tick is reading already
        }
        std::unique_lock steps(step_mutex_, std::defer_lock);
        if (!steps.try_lock_for(span(PSStateWatcher::CATCH_UP_WAIT_S))) {
            return;
        }
        const Ticking ticking(ticking_);
        if (!seeded_) {
            return;
        }
        const Reading reading(*this);
        poll_sources();
    }

    void poll_sources() {
        for (const auto& source : sources_) {
            std::vector<PSEvent> events;
            try {
                events = source->poll();
            } catch (...) {
                log_line(source->name() + QStringLiteral(" poll failed: ") + what_of(std::current_exception()));
            }
            note_behind();
            for (const PSEvent& event : events) {
                apply(event, true);
            }
        }
    }

    // Marks the thread holding the step lock, for as long as it does.
    struct Ticking {
        explicit Ticking(std::atomic<std::thread::id>& mark) : mark_(mark) { mark_.store(std::this_thread::get_id()); }
        ~Ticking() { mark_.store(std::thread::id()); }
        std::atomic<std::thread::id>& mark_;
    };

    // Notes when the current read of the process list and the logs began.
    struct Reading {
        explicit Reading(Impl& impl) : impl_(impl) {
            impl_.reading_since_ns_.store(impl_.clock_.monotonic().count());
        }
        ~Reading() { impl_.reading_since_ns_.store(-1); }
        Impl& impl_;
    };

    void start() {
        std::lock_guard lock(run_mutex_);
        if (started_) {
            return;
        }
        started_ = true;
        // The thread co-owns the watcher's state: an owner that gives up waiting
        // for it must not pull anything from under it.
        thread_ = std::thread([self = shared_from_this()] { self->run(); });
    }

    void stop() {
        {
            std::lock_guard lock(run_mutex_);
            stop_requested_ = true;
        }
        wake_.notify_all();
    }

    bool join(double timeout_s) {
        std::unique_lock lock(run_mutex_);
        if (!thread_.joinable()) {
            return !started_ || finished_;
        }
        const bool ended = wake_.wait_for(lock, span(timeout_s), [this] { return finished_; });
        lock.unlock();
        if (ended) {
            thread_.join();
        } else {
            log_line(QStringLiteral("thread did not stop in time - left to finish on its own"));
            thread_.detach();
        }
        return ended;
    }

    // The owner is gone: nothing more reaches the listeners, and the thread, if
    // it still runs, touches nothing of the owner's.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            listeners_.clear();
            pending_.clear();
        }
        // The thread, past its join deadline, may be inside one call still.
        (void)gate_->close(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    }

private:
    double monotonic_now() const { return std::chrono::duration<double>(clock_.monotonic()).count(); }
    double wall_now() const { return std::chrono::duration<double>(clock_.wall().time_since_epoch()).count(); }

    void run() {
        gate_->run([this] { threads_.set_current_name(u"PSStateWatcher"); });
        log_line(QStringLiteral("starting (app log %1, status %2)").arg(dirs_.applog, dirs_.status));
        while (!stop_requested()) {
            try {
                step();
            } catch (...) {
                log_line(QStringLiteral("tick failed: ") + what_of(std::current_exception()));
                if (!wait(options_.failed_tick_wait_s)) {
                    break;
                }
            }
            if (!wait(until_next_tick())) {
                break;
            }
        }
        {
            std::lock_guard lock(run_mutex_);
            finished_ = true;
        }
        wake_.notify_all();
    }

    // With a state source the tick polls it every POLL_S. Without one
    // (PowerScribe not running) a tick only looks at the process list, which
    // is due once per detection interval: the thread sleeps until then rather
    // than waking every POLL_S to find nothing due.
    double until_next_tick() {
        std::lock_guard steps(step_mutex_);
        if (!sources_.empty()) {
            return options_.poll_s;
        }
        const double now = monotonic_now();
        double due = last_detect_ ? *last_detect_ + options_.detect_s : now;
        const std::optional<double> process_due = process_->next_poll_due();
        due = std::min(due, process_due.value_or(now));
        return std::max(options_.poll_s, due - now);
    }

    bool stop_requested() {
        std::lock_guard lock(run_mutex_);
        return stop_requested_;
    }

    // False when stop() ended the wait.
    bool wait(double seconds) {
        std::unique_lock lock(run_mutex_);
        return !wake_.wait_for(lock, span(seconds), [this] { return stop_requested_; });
    }

    // The state lags PowerScribe while a log still has bytes past what a poll
    // reads; the events read so far are announced with it set.
    void note_behind() {
        const bool behind = std::any_of(sources_.begin(), sources_.end(),
                                        [](const std::unique_ptr<Source>& s) { return s->behind(); });
        std::lock_guard lock(mutex_);
        fold_.state().behind = behind;
    }

    void apply(const PSEvent& event, bool live) {
        {
            std::lock_guard lock(mutex_);
            const StateFold::Outcome outcome = fold_.fold(event, live, monotonic_now());
            if (!live || outcome != StateFold::Outcome::changed || closed_) {
                return;
            }
            PSState& state = fold_.state();
            ++state.event_seq;
            pending_.push_back({event, state, listeners_});
        }
        deliver();
    }

    // Announcements leave in the order they were numbered, whichever thread made
    // them: one thread at a time drains the queue, and a listener that announces
    // again (from inside its call) leaves the new one to the loop already running.
    void deliver() {
        if (delivering_.load() == std::this_thread::get_id()) {
            return;
        }
        std::lock_guard delivery(delivery_mutex_);
        delivering_.store(std::this_thread::get_id());
        // Cleared on every way out, a throw included: a marker left behind would
        // make this thread skip every later delivery.
        struct Unmark {
            std::atomic<std::thread::id>& mark;
            ~Unmark() { mark.store(std::thread::id()); }
        } unmark{delivering_};
        for (;;) {
            Announcement next;
            {
                std::lock_guard lock(mutex_);
                if (pending_.empty() || closed_) {
                    break;
                }
                next = std::move(pending_.front());
                pending_.pop_front();
            }
            log_announcement(next);
            for (const ListenerPtr& listener : next.listeners) {
                std::lock_guard call(call_mutex_);
                if (listener->removed) {
                    continue;
                }
                try {
                    listener->call(next.event, next.state);
                } catch (...) {
                    log_line(QStringLiteral("listener '%1' failed: %2")
                                 .arg(listener->name, what_of(std::current_exception())));
                }
            }
        }
    }

    static void log_announcement(const Announcement& a) {
        const PSEvent& e = a.event;
        const QString seq = QString::number(a.state.event_seq);
        if (e.kind == EventKind::exam_name) {
            log_line((e.status ? QStringLiteral("exam name set [seq=") : QStringLiteral("exam name cleared [seq=")) +
                     seq + u']');
            return;
        }
        if (e.kind == EventKind::dictating) {
            return;
        }
        QString detail;
        // The user id is never logged.
        if (e.kind != EventKind::login && e.status && !e.status->isEmpty()) {
            detail = u' ' + *e.status;
        }
        // Masked here, whatever their form: the log's own mask misses short and
        // punctuated accessions.
        const QString accessions =
            e.accessions.isEmpty() ? QStringLiteral("no accession") : masked_accessions(e.accessions);
        log_line(QStringLiteral("%1%2 (%3) via %4 [open=%5 seq=%6]")
                     .arg(event_kind_name(e.kind), detail, accessions, e.source, py_bool(a.state.report_open), seq));
    }

    Integration choose_integration(Product product) const {
        switch (product) {
        case Product::psone:
            return Integration::radwherecom;
        case Product::ps360:
            if (fresh(dirs_.pacs, u"RadWhereCOM_*.log", RADWHERE_FRESH_S, wall_now())) {
                return Integration::radwherecom;
            }
            if (QFileInfo(dirs_.applog).isDir()) {
                return Integration::applog;
            }
            if (QFileInfo::exists(dirs_.status)) {
                return Integration::xmlstatus;
            }
            return Integration::none;
        case Product::none:
            break;
        }
        return Integration::none;
    }

    std::vector<std::unique_ptr<Source>> build_sources(Product product, Integration integration) {
        std::vector<std::unique_ptr<Source>> out;
        const auto app_log = [this] {
            AppLogSource::Options options;
            options.ps360_running = [this] { return process_->product() == Product::ps360; };
            return std::make_unique<AppLogSource>(dirs_.applog, clock_, options);
        };
        const auto status_file = [this] {
            return std::make_unique<XmlStatusSource>(dirs_.status, dirs_.pacs, clock_);
        };
        if (product == Product::psone) {
            out.push_back(std::make_unique<RadWhereComSource>(dirs_.psone, Product::psone, clock_));
        } else if (product == Product::ps360) {
            if (integration == Integration::radwherecom) {
                out.push_back(std::make_unique<RadWhereComSource>(dirs_.pacs, Product::ps360, clock_));
                out.push_back(app_log());
            } else if (integration == Integration::applog) {
                out.push_back(app_log());
                out.push_back(status_file());
            } else {
                out.push_back(status_file());
            }
        }
        return out;
    }

    void select(bool forced) {
        const Product product = process_->product();
        const Integration integration = choose_integration(product);
        if (!forced && selected_ && selected_->first == product && selected_->second == integration) {
            return;
        }
        selected_ = {product, integration};
        {
            std::lock_guard lock(mutex_);
            fold_.state().product = product;
            fold_.state().integration = integration;
        }
        sources_.clear();
        try {
            sources_ = build_sources(product, integration);
        } catch (...) {
            sources_.clear();
            log_line(QStringLiteral("source setup failed: ") + what_of(std::current_exception()));
        }

        std::vector<PSEvent> seeded;
        for (const auto& source : sources_) {
            try {
                std::vector<PSEvent> events = source->seed();
                seeded.insert(seeded.end(), std::make_move_iterator(events.begin()),
                              std::make_move_iterator(events.end()));
            } catch (...) {
                log_line(source->name() + QStringLiteral(" seed failed: ") + what_of(std::current_exception()));
            }
        }
        // What the logs hold from before the running PowerScribe started is
        // a session that ended (yesterday's, or the one before a crash), not
        // the present state: its last open is no report open now. The start
        // comes from the process itself; without it, from a look that found
        // PowerScribe gone (the process list may be a snapshot up to
        // SNAPSHOT_AGE_S old).
        std::optional<double> history_before;
        if (const auto gone = process_->last_seen_gone()) {
            history_before = *gone - SNAPSHOT_AGE_S;
        }
        if (const auto started = process_->started()) {
            history_before = std::max(history_before.value_or(*started - START_SLACK_S), *started - START_SLACK_S);
        }
        if (history_before) {
            std::erase_if(seeded, [&](const PSEvent& e) { return e.ts < *history_before; });
        }
        // Equal times keep the order of the sources and of their events.
        std::stable_sort(seeded.begin(), seeded.end(),
                         [](const PSEvent& a, const PSEvent& b) { return a.ts < b.ts; });
        for (const PSEvent& event : seeded) {
            apply(event, false);
        }
        note_behind();

        QStringList names;
        QStringList descriptions;
        for (const auto& source : sources_) {
            names.append(source->name());
            descriptions.append(source->describe());
        }
        bool report_open = false;
        bool logged_in = false;
        {
            std::lock_guard lock(mutex_);
            PSState& state = fold_.state();
            state.sources = names;
            descriptions_ = descriptions;
            if (!state.report_open) {
                state.authoritative = false;
            }
            report_open = state.report_open;
            logged_in = state.logged_in;
        }
        log_line(QStringLiteral("source: product=%1 integration=%2 feeds=%3 (report_open=%4, logged_in=%5)")
                     .arg(product_name(product), integration_name(integration),
                          descriptions.isEmpty() ? QStringLiteral("none") : descriptions.join(QStringLiteral(", ")),
                          py_bool(report_open), py_bool(logged_in)));
    }

    const std::shared_ptr<OwnerGate> gate_ = std::make_shared<OwnerGate>();
    const GatedClock clock_;  // the sources are given this one
    platform::Threads& threads_;
    const Options options_;
    const PsDirs dirs_;

    // Guards the state, the listeners, the source descriptions and the queue of
    // announcements; never held while a listener runs.
    mutable std::mutex mutex_;
    StateFold fold_;
    std::vector<ListenerPtr> listeners_;
    ListenerId last_listener_id_ = 0;
    QStringList descriptions_;
    std::deque<Announcement> pending_;
    bool closed_ = false;

    std::mutex delivery_mutex_;
    std::atomic<std::thread::id> delivering_{};
    std::mutex call_mutex_;  // held while one listener runs

    // Touched by the ticking thread only (step_mutex_ keeps ticks and
    // catch-ups apart).
    std::timed_mutex step_mutex_;
    std::atomic<std::thread::id> ticking_{};
    std::atomic<std::int64_t> reading_since_ns_{-1};  // monotonic; -1: not reading
    std::unique_ptr<ProcessSource> process_;
    std::vector<std::unique_ptr<Source>> sources_;
    std::optional<std::pair<Product, Integration>> selected_;
    std::optional<double> last_detect_;
    int restarts_seen_ = 0;
    bool seeded_ = false;
    std::atomic<int> ticks_{0};

    std::mutex run_mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool started_ = false;
    bool stop_requested_ = false;
    bool finished_ = false;
};

PSStateWatcher::PSStateWatcher(platform::Os& os, PsDirs dirs, ProcessTable processes, Options options)
    : impl_(std::make_shared<Impl>(os, std::move(dirs), std::move(processes), options)) {}

PSStateWatcher::PSStateWatcher(platform::Os& os, PsDirs dirs, ProcessTable processes)
    : PSStateWatcher(os, std::move(dirs), std::move(processes), Options{}) {}

PSStateWatcher::~PSStateWatcher() {
    impl_->stop();
    impl_->join(STOP_TIMEOUT_S);
    impl_->close();
}

PSState PSStateWatcher::state() const { return impl_->state(); }
const PsDirs& PSStateWatcher::dirs() const { return impl_->dirs(); }
ListenerId PSStateWatcher::add_listener(const QString& name, Listener listener) {
    return impl_->add_listener(name, std::move(listener));
}
void PSStateWatcher::remove_listener(ListenerId id) { impl_->remove_listener(id); }
bool PSStateWatcher::set_exam_name(const QString& text) { return impl_->set_exam_name(text); }
QString PSStateWatcher::source_summary() const { return impl_->source_summary(); }
void PSStateWatcher::step() { impl_->step(); }
void PSStateWatcher::catch_up() { impl_->catch_up(); }
int PSStateWatcher::ticks() const { return impl_->ticks(); }
void PSStateWatcher::start() { impl_->start(); }
void PSStateWatcher::stop() { impl_->stop(); }
bool PSStateWatcher::join(double timeout_s) { return impl_->join(timeout_s); }

}  // namespace tessal::ps
