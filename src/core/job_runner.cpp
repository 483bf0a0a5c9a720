/*
 * Runs background jobs on two long-lived worker threads, the pipeline and the dictation lane, and
 * gives each bypass job a thread of its own. submit() picks the lane by job kind and either queues
 * the job or refuses it at once; the first job queued also starts the workers. work() then takes
 * jobs from the front, drops those that waited too long and runs the rest. The threads co-own
 * State, so one that outlives the runner still has valid memory. Each lane's mutex guards its
 * queue and flags, and start_mutex is taken before a lane mutex. stop() lets queued work finish up
 * to a deadline, and the destructor detaches whatever is still running.
 */
#include "core/job_runner.h"

#include "core/app_info.h"
#include "core/log.h"
#include "core/notifier.h"
#include "platform/clock.h"
#include "platform/com.h"
#include "platform/os.h"
#include "platform/threads.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <list>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <typeinfo>

namespace tessal::core {

namespace {

using std::chrono::nanoseconds;

void log_jobs(const QString& message) {
    log(QStringLiteral("jobs"), message);
}

// Falls back to the mangled name when demangling fails. __cxa_demangle allocates its result with
// malloc, so it is copied into the QString first and then released with free, which accepts null.
QString type_name(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && demangled != nullptr ? demangled : type.name());
    std::free(demangled);
    return name;
}

QString describe(const std::exception_ptr& error) {
    return describe_exception(error);
}

// One decimal place, so 25.04 seconds reads "25.0".
QString seconds_text(std::chrono::duration<double> d) {
    return QString::number(d.count(), 'f', 1);
}

// One queued unit of work. submitted is read from the platform clock and is what the age limit is
// measured from; it stays zero for bypass jobs, which never wait. dropped may be empty and is
// called only for a job that was accepted into a queue and then not run.
struct Job {
    QString name;
    std::function<void()> fn;
    JobKind kind = JobKind::Long;
    nanoseconds submitted{0};
    std::function<void()> dropped{};
};

// A queue with one worker. The mutex guards queue, current, alive, ended and waiting. Before the
// start both alive and ended are false, so alive alone cannot tell a dead worker from one not yet
// started; submit() therefore checks started as well.
struct Lane {
    explicit Lane(bool pipeline) : pipeline(pipeline) {}

    const bool pipeline;
    mutable std::mutex mutex;
    // Shared by the sleeping worker and by stop() waiting for ended, so it is signalled with
    // notify_all: a single wake could go to the wrong waiter.
    std::condition_variable cv;
    std::deque<Job> queue;
    std::optional<QString> current;
    bool alive = false;  // its worker runs its loop (set before the thread starts)
    bool ended = false;  // its worker has returned, or never started
    int waiting = 0;     // its worker sleeps in its wait for a job
    std::thread thread;  // guarded by State::start_mutex
};

// One bypass job's thread. done is set under bypass_mutex as the thread's last step, so whoever
// holds that mutex and sees it true can join without a deadlock.
struct BypassThread {
    std::thread thread;
    QString name;
    bool done = false;
};

}  // namespace

// Everything the threads touch, held by shared_ptr from the runner and from each thread. The
// clock, com and threads members are plain references into the Os, which is why a worker must look
// at abandoned before it uses the clock again.
struct JobRunner::State {
    State(platform::Os& os, std::shared_ptr<Notifier> n, Options o)
        : clock(os.clock()),
          com(os.com()),
          threads(os.threads()),
          notifier(n ? std::move(n) : std::make_shared<NullNotifier>()),
          options(std::move(o)) {}

    platform::Clock& clock;
    platform::Com& com;
    platform::Threads& threads;
    const std::shared_ptr<Notifier> notifier;
    const Options options;

    Lane pipeline{true};
    Lane dictation{false};
    // True from the moment a long job is accepted, or begin_blocking() succeeds, until that work
    // ends. It covers the waiting time too, so a second long job is refused even while the first
    // is still queued.
    bool long_pending = false;      // pipeline.mutex
    nanoseconds last_release{0};    // pipeline.mutex
    std::atomic<bool> started{false};
    std::atomic<bool> stopping{false};
    // The runner is gone: a worker that outlived it ends after its job without
    // touching the Os again (the Os may be gone too).
    std::atomic<bool> abandoned{false};
    // Counts wakes that found neither a job nor a stop request.
    std::atomic<int> idle_wakes{0};
    std::mutex start_mutex;

    std::mutex bypass_mutex;
    std::condition_variable bypass_cv;
    std::list<BypassThread> bypasses;

    // A throwing notifier must not escape: on a lane it would end the worker loop, and on a bypass
    // thread it would terminate the process.
    void notify_safely(const QString& title, const QString& body, QStringView level) {
        try {
            notifier->notify(title, body, level);
        } catch (...) {
            log_jobs(QStringLiteral("notifier failed:\n") + describe(std::current_exception()));
        }
    }

    // Tells the notifier when busy() changes (tray icon, READY/BUSY pill).
    // Called with the pipeline lock held, so true and false arrive in order.
    void set_long_pending(bool pending) {
        if (pending == long_pending) {
            return;
        }
        // The flag changes before the notifier is told, so an exception there cannot leave it
        // wrong. As pipeline.mutex is held and not recursive, set_busy must not call busy(),
        // running() or queued() on the same thread.
        long_pending = pending;
        try {
            notifier->set_busy(pending);
        } catch (...) {
            log_jobs(QStringLiteral("notifier failed:\n") + describe(std::current_exception()));
        }
    }

    void report_crash(const QString& name, const std::exception_ptr& error) {
        log_jobs(name + QStringLiteral(" crashed:\n") + describe(error));
        notify_safely(QStringView(APP_NAME).toString() + QStringLiteral(" error"),
                      QStringLiteral("The %1 step failed unexpectedly. See the log.").arg(name), u"error");
    }

    // Tells the submitter its job will never run; a failure there stays there.
    void tell_dropped(const Job& job) {
        if (!job.dropped) {
            return;
        }
        try {
            job.dropped();
        } catch (...) {
            log_jobs(job.name + QStringLiteral(": dropped notice failed:\n") + describe(std::current_exception()));
        }
    }

    // Keeps a job's exception inside that job: it is logged and shown, and the lane goes on to the
    // next one.
    void run_job(Job& job) {
        try {
            job.fn();
        } catch (...) {
            report_crash(job.name, std::current_exception());
        }
    }

    void work(Lane& lane, const QString& thread_name);
};

// The body of a lane's thread. Each turn takes one job under the lane lock, then runs it or
// announces its drop with the lock released, so the job may itself call submit() or query the
// runner.
void JobRunner::State::work(Lane& lane, const QString& thread_name) {
    bool crashed = false;
    try {
        threads.set_current_name(thread_name.toStdU16String());
        if (options.com) {
            const platform::Com::Status status = com.initialize_thread();
            if (!status.ok) {
                log_jobs(QStringLiteral("CoInitialize skipped: ") + QString::fromStdString(status.error));
            }
        }
        for (;;) {
            std::optional<Job> job;
            QString dropped;
            {
                std::unique_lock lock(lane.mutex);
                // A submit notifies under this lock, and only while the worker
                // sleeps here (one that took the job on its own is not woken
                // later for nothing), and so does the stop: an idle worker
                // sleeps until one of them comes, with no timed look.
                while (lane.queue.empty() && !stopping) {
                    // Counted under the lock, so submit() knows whether anyone needs waking. A
                    // worker that is not asleep looks at the queue again under the same lock
                    // before it sleeps, so skipping the notify loses no job.
                    ++lane.waiting;
                    lane.cv.wait(lock);
                    --lane.waiting;
                    if (lane.queue.empty() && !stopping) {
                        ++idle_wakes;
                    }
                }
                // Tested before the clock is read below, because an abandoned worker may no longer
                // have a clock. A plain stop leaves the loop only once the queue is empty.
                if (lane.queue.empty() || abandoned) {
                    break;  // stopping, and everything queued has run
                }
                job = std::move(lane.queue.front());
                lane.queue.pop_front();
                // Long jobs never age out, while short and dictation jobs do. That is also why the
                // drop path need not clear long_pending: a dropped job is never the long one. With
                // a max_age of 20 s, a short job taken after 25 s is dropped, and a long one still
                // runs.
                const bool ages = !lane.pipeline || job->kind == JobKind::Short;
                const std::chrono::duration<double> waited = clock.monotonic() - job->submitted;
                if (ages && waited > options.max_age) {
                    dropped = QStringLiteral("%1: dropped, waited %2s %3 (limit %4s)")
                                  .arg(job->name, seconds_text(waited),
                                       lane.pipeline ? QStringLiteral("behind a long job")
                                                     : QStringLiteral("in the dictation lane"),
                                       QString::number(options.max_age.count()));
                } else {
                    // Set under the same lock as the pop, so an observer sees the job either
                    // queued or current and never in neither place.
                    lane.current = job->name;
                }
            }
            if (!dropped.isEmpty()) {
                log_jobs(dropped);
                tell_dropped(*job);
                // A dropped job never held the lane, so last_release is left as it was.
                continue;
            }
            run_job(*job);
            {
                std::lock_guard lock(lane.mutex);
                lane.current.reset();
                // Checked first under the lock: past this point the worker would call the notifier
                // and read the clock.
                if (abandoned) {
                    break;
                }
                if (lane.pipeline) {
                    if (job->kind == JobKind::Long) {
                        set_long_pending(false);
                    }
                    // Every pipeline job that ran moves this time, short ones included.
                    last_release = clock.monotonic();
                }
            }
            lane.cv.notify_all();
        }
    } catch (...) {
        crashed = true;
        log_jobs((lane.pipeline ? QStringLiteral("worker loop crashed:\n")
                                : QStringLiteral("dictation worker loop crashed:\n")) +
                 describe(std::current_exception()));
    }
    // Nothing will run what is still queued: drop it, and free the long-job
    // flag so the lane reports itself dead rather than busy forever.
    std::deque<Job> orphans;
    {
        std::lock_guard lock(lane.mutex);
        lane.alive = false;
        lane.ended = true;
        lane.current.reset();
        if (crashed) {
            // Swapped out instead of walked in place, so that the dropped callbacks run after the
            // lock is released and may call back into the runner.
            orphans.swap(lane.queue);
            if (lane.pipeline) {
                set_long_pending(false);
            }
        }
    }
    lane.cv.notify_all();
    // Their submit answered true: say by name that they will never run.
    for (const Job& orphan : orphans) {
        log_jobs(orphan.name + QStringLiteral(": dropped, its worker thread is not running"));
        tell_dropped(orphan);
    }
}

// Rethrows to recover the real type. For a std::exception, typeid on the reference gives the
// thrown class, not the base; for anything else the C++ runtime is asked, so a thrown int gives
// "int". The pointer must hold an exception, since rethrowing a null one is undefined.
QString exception_type_name(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return type_name(typeid(e));
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return type != nullptr ? type_name(*type) : QStringLiteral("unknown exception");
    }
}

// A std::runtime_error carrying "disk full" reads "std::runtime_error: disk full". Something that
// is not a std::exception has no message, so only its type is given.
QString describe_exception(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return type_name(typeid(e)) + QStringLiteral(": ") + QString::fromUtf8(e.what());
    } catch (...) {
        return exception_type_name(std::current_exception());
    }
}

// Indexes KINDS by the enum's value, so the table must keep the order of JobKind;
// job_kind_from_word() relies on the same order in reverse.
QStringView job_kind_word(JobKind kind) {
    return KINDS[static_cast<std::size_t>(kind)];
}

// The match is exact and case-sensitive; a word not in the table throws std::invalid_argument.
JobKind job_kind_from_word(QStringView word) {
    for (std::size_t i = 0; i < KINDS.size(); ++i) {
        if (word == KINDS[i]) {
            return static_cast<JobKind>(i);
        }
    }
    throw std::invalid_argument("unknown job kind '" + word.toString().toStdString() + "'");
}

JobRunner::JobRunner(platform::Os& os, std::shared_ptr<Notifier> notifier)
    : JobRunner(os, std::move(notifier), Options{}) {}

JobRunner::JobRunner(platform::Os& os, std::shared_ptr<Notifier> notifier, Options options)
    : state_(std::make_shared<State>(os, std::move(notifier), std::move(options))) {}

// Waits for the threads only if stop() was not called before; after an explicit stop, those that
// missed its deadline are detached without a second wait. Taking both lane locks in turn makes
// sure no worker is in the middle of a clock read when the destructor returns. The detach is
// needed because destroying a joinable std::thread terminates the process.
JobRunner::~JobRunner() {
    if (!state_->stopping) {
        stop();
    }
    for (Lane* lane : {&state_->pipeline, &state_->dictation}) {
        std::lock_guard lane_lock(lane->mutex);  // a worker reads the clock only under it
        state_->abandoned = true;
    }
    std::lock_guard lock(state_->start_mutex);
    for (Lane* lane : {&state_->pipeline, &state_->dictation}) {
        if (lane->thread.joinable()) {
            lane->thread.detach();  // still in a job past the deadline; it co-owns the state
        }
    }
    std::lock_guard bypass_lock(state_->bypass_mutex);
    for (BypassThread& bypass : state_->bypasses) {
        if (bypass.thread.joinable()) {
            bypass.thread.detach();
        }
    }
}

// True means the job was accepted, not that it will run: it may still age out or lose its worker,
// and then dropped is called on the worker's thread. On false the job will not run and dropped is
// not called, so the return value is the only notice.
bool JobRunner::submit(const QString& name, std::function<void()> fn, JobKind kind,
                       std::optional<BusyMessage> busy_message, std::function<void()> dropped) {
    State& s = *state_;
    if (s.stopping) {
        log_jobs(name + QStringLiteral(": ignored, job runner stopped"));
        return false;
    }
    if (kind == JobKind::Bypass) {
        std::lock_guard lock(s.bypass_mutex);
        // Finished bypass threads are joined here, on the next bypass submit, so the list does not
        // grow with every job.
        for (auto it = s.bypasses.begin(); it != s.bypasses.end();) {
            if (it->done) {
                it->thread.join();
                it = s.bypasses.erase(it);
            } else {
                ++it;
            }
        }
        // A std::list keeps this element's address fixed while others come and go, which the
        // thread relies on through its reference. bypass_mutex is held until submit() returns, so
        // the thread cannot mark itself done before entry.thread is assigned.
        BypassThread& entry = s.bypasses.emplace_back();
        const QString thread_name = QStringLiteral("tessalhub-job-") + name;
        entry.name = thread_name;
        try {
            entry.thread = std::thread([state = state_, &entry, job = Job{name, std::move(fn), kind, {}}, thread_name]() mutable {
                state->threads.set_current_name(thread_name.toStdU16String());
                state->run_job(job);
                // Releases what the job captured before done is set, so once stop() has joined the
                // thread nothing of the job is left alive.
                job.fn = nullptr;
                std::lock_guard done_lock(state->bypass_mutex);
                entry.done = true;
                state->bypass_cv.notify_all();
            });
        } catch (const std::system_error& e) {
            // The mutex is still held, so the last element is the one added above.
            s.bypasses.pop_back();
            log_jobs(QStringLiteral("%1: could not start its thread: %2").arg(name, QString::fromUtf8(e.what())));
            return false;
        }
        return true;
    }

    // The decision is made under the lane lock and acted on after it. start() takes the lane lock
    // itself and would deadlock inside it, and the notifier is free to query the runner.
    enum class Outcome { Queued, Dead, Full, Busy, ShortWaiting };
    Lane& lane = kind == JobKind::Dictation ? s.dictation : s.pipeline;
    Outcome outcome = Outcome::Queued;
    {
        std::lock_guard lock(lane.mutex);
        // Tested before the other refusals, so a dead worker is reported as such and not as a full
        // or busy lane. Before the start alive is false too, and the job is simply queued.
        if (s.started && !lane.alive) {
            outcome = Outcome::Dead;
        } else if (kind == JobKind::Dictation && static_cast<int>(lane.queue.size()) >= s.options.dict_queue_max) {
            outcome = Outcome::Full;
        } else if (kind == JobKind::Long && s.long_pending) {
            outcome = Outcome::Busy;
        } else if (kind == JobKind::Short &&
                   std::any_of(lane.queue.begin(), lane.queue.end(),
                               [](const Job& j) { return j.kind == JobKind::Short; })) {
            outcome = Outcome::ShortWaiting;
        } else {
            if (kind == JobKind::Long) {
                // Raised before the job can be taken, as the worker needs this same lock;
                // otherwise a quick job could finish first and the flag would stay set.
                s.set_long_pending(true);
            }
            lane.queue.push_back(Job{name, std::move(fn), kind, s.clock.monotonic(), std::move(dropped)});
            if (lane.waiting > 0) {
                lane.cv.notify_all();
            }
        }
    }
    switch (outcome) {
    case Outcome::Queued:
        if (!s.started) {
            start();  // only ever waits on stop() before the workers existed
        }
        return true;
    case Outcome::Dead:
        log_jobs(name + (lane.pipeline ? QStringLiteral(": worker thread is not running")
                                       : QStringLiteral(": dictation worker thread is not running")));
        s.notify_safely(QStringView(APP_NAME).toString() + QStringLiteral(" error"),
                        QStringLiteral("The %1 step could not run: its worker has stopped. Restart %2.")
                            .arg(name, QStringView(APP_NAME).toString()),
                        u"error");
        return false;
    case Outcome::Full:
        log_jobs(QStringLiteral("%1: dropped, %2 dictation jobs already waiting").arg(name).arg(s.options.dict_queue_max));
        return false;
    case Outcome::Busy:
        log_jobs(name + QStringLiteral(": ignored, pipeline busy"));
        if (busy_message) {
            s.notify_safely(busy_message->title, busy_message->body, u"warn");
        }
        return false;
    case Outcome::ShortWaiting:
        log_jobs(name + QStringLiteral(": dropped, a short job is already waiting"));
        return false;
    }
    return false;
}

// Does nothing when already started or when stopping, so repeated calls are harmless and a stopped
// runner cannot be started again.
void JobRunner::start() {
    const std::shared_ptr<State> s = state_;
    std::lock_guard lock(s->start_mutex);
    if (s->started || s->stopping) {
        return;
    }
    const auto launch = [&s](Lane& lane, const QString& thread_name) {
        {
            std::lock_guard lane_lock(lane.mutex);
            // Set before the thread exists: a worker that ended at once would clear it, and
            // setting it afterwards would make the dead lane look alive.
            lane.alive = true;
        }
        try {
            // The thread copies the shared_ptr, which also keeps the lane reference valid, since
            // the lane is part of State.
            lane.thread = std::thread([s, &lane, thread_name] { s->work(lane, thread_name); });
        } catch (const std::system_error& e) {
            log_jobs(QStringLiteral("could not start the %1 thread: %2").arg(thread_name, QString::fromUtf8(e.what())));
            std::lock_guard lane_lock(lane.mutex);
            lane.alive = false;
            lane.ended = true;
        }
    };
    launch(s->pipeline, s->options.thread_name);
    launch(s->dictation, s->options.thread_name + QStringLiteral("-dictation"));
    // Set last, so a submit made while the threads are being launched queues its job and does not
    // report a dead worker.
    s->started = true;
}

// Holds start_mutex throughout, so no worker can be started meanwhile. Queued jobs still run,
// subject to their age limit. A thread that misses the deadline stays joinable, so a later stop()
// can wait for it again.
void JobRunner::stop(std::chrono::milliseconds timeout) {
    const std::shared_ptr<State> s = state_;
    std::lock_guard start_lock(s->start_mutex);
    s->stopping = true;
    for (Lane* lane : {&s->pipeline, &s->dictation}) {
        { std::lock_guard lock(lane->mutex); }  // a worker between its check and its wait sees the flag
        lane->cv.notify_all();
    }
    const auto self = std::this_thread::get_id();
    // One deadline for the whole stop, however many threads it waits for.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (Lane* lane : {&s->pipeline, &s->dictation}) {
        // A job may call stop() from its own worker thread, and a thread cannot join itself.
        if (!lane->thread.joinable() || lane->thread.get_id() == self) {
            continue;
        }
        bool ended = false;
        {
            std::unique_lock lock(lane->mutex);
            ended = lane->cv.wait_until(lock, deadline, [lane] { return lane->ended; });
        }
        if (ended) {
            lane->thread.join();
        } else {
            log_jobs(QStringLiteral("%1 did not stop within %2 ms")
                         .arg(lane->pipeline ? s->options.thread_name
                                             : s->options.thread_name + QStringLiteral("-dictation"))
                         .arg(timeout.count()));
        }
    }
    std::unique_lock bypass_lock(s->bypass_mutex);
    for (auto it = s->bypasses.begin(); it != s->bypasses.end();) {
        // After the deadline wait_until still tests done once, so threads that have finished are
        // joined even when the lanes used up the time. With 2000 ms and 1500 spent on the
        // pipeline, 500 remain for everything else.
        if (it->thread.get_id() == self ||
            !s->bypass_cv.wait_until(bypass_lock, deadline, [&it] { return it->done; })) {
            ++it;
            continue;
        }
        it->thread.join();
        it = s->bypasses.erase(it);
    }
}

// Reserves the long-job slot for work the caller does itself, so long jobs are refused meanwhile.
// On false nothing was reserved.
bool JobRunner::begin_blocking(const QString& name) {
    State& s = *state_;
    {
        std::lock_guard lock(s.pipeline.mutex);
        if (!s.long_pending) {
            s.set_long_pending(true);
            s.pipeline.current = name;
            return true;
        }
    }
    log_jobs(name + QStringLiteral(": ignored, pipeline busy"));
    return false;
}

// Call it only after begin_blocking() answered true. It clears the flag without checking who set
// it, so a stray call would let a second long job in beside a pending one.
void JobRunner::end_blocking() {
    State& s = *state_;
    {
        std::lock_guard lock(s.pipeline.mutex);
        s.set_long_pending(false);
        s.pipeline.current.reset();
        s.last_release = s.clock.monotonic();
    }
    s.pipeline.cv.notify_all();
}

// Gives work run outside the runner's own threads the same log entry and error notice as a failed
// job.
void JobRunner::report_crash(const QString& name, std::exception_ptr error) {
    state_->report_crash(name, error);
}

bool JobRunner::is_running() const {
    std::lock_guard lock(state_->pipeline.mutex);
    return state_->pipeline.alive && state_->started;
}

// Idle workers are listed too while the runner is up. After stop() the list names the threads that
// have not ended, such as those still in a job past the deadline.
QStringList JobRunner::still_running() const {
    State& s = *state_;
    QStringList names;
    for (const Lane* lane : {&s.pipeline, &s.dictation}) {
        std::lock_guard lock(lane->mutex);
        if (lane->alive) {
            names << (lane->pipeline ? s.options.thread_name : s.options.thread_name + QStringLiteral("-dictation"));
        }
    }
    std::lock_guard lock(s.bypass_mutex);
    for (const BypassThread& bypass : s.bypasses) {
        if (!bypass.done) {
            names << bypass.name;
        }
    }
    return names;
}

bool JobRunner::busy() const {
    std::lock_guard lock(state_->pipeline.mutex);
    return state_->long_pending;
}

bool JobRunner::running() const {
    std::lock_guard lock(state_->pipeline.mutex);
    return state_->pipeline.current.has_value();
}

std::optional<QString> JobRunner::current_job() const {
    std::lock_guard lock(state_->pipeline.mutex);
    return state_->pipeline.current;
}

// Zero until the first pipeline job or blocking section has ended.
std::chrono::nanoseconds JobRunner::last_release_monotonic() const {
    std::lock_guard lock(state_->pipeline.mutex);
    return state_->last_release;
}

// Waiting jobs only; the one being run is reported by current_job().
int JobRunner::queued() const {
    std::lock_guard lock(state_->pipeline.mutex);
    return static_cast<int>(state_->pipeline.queue.size());
}

int JobRunner::idle_wakes() const { return state_->idle_wakes; }

int JobRunner::dictation_queued() const {
    std::lock_guard lock(state_->dictation.mutex);
    return static_cast<int>(state_->dictation.queue.size());
}

bool JobRunner::dictation_running() const {
    std::lock_guard lock(state_->dictation.mutex);
    return state_->dictation.current.has_value();
}

QString JobRunner::thread_name() const {
    return state_->options.thread_name;
}

}  // namespace tessal::core
