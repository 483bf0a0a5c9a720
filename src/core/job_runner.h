#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace tessal::platform {
class Os;
}

namespace tessal::core {

class Notifier;

// How a job runs:
//  Long       pipeline lane; refused while another long job runs or waits.
//  Short      pipeline lane; at most one waits, dropped when it waited too long.
//  Bypass     its own thread at once, without the lane and without COM.
//  Dictation  dictation lane, first in first out, a short queue, dropped when stale.
enum class JobKind { Long, Short, Bypass, Dictation };

inline constexpr std::array<QStringView, 4> KINDS = {u"long", u"short", u"bypass", u"dictation"};

QStringView job_kind_word(JobKind kind);

// How the program names a failure in its log lines: the exception's demangled
// type ("std::runtime_error"), and that with its message after a colon. Our
// own exceptions never carry report text, so the message is safe to keep.
QString exception_type_name(const std::exception_ptr& error);
QString describe_exception(const std::exception_ptr& error);
// The kind a word names; any other word is a programming error and throws
// std::invalid_argument("unknown job kind '<word>'").
JobKind job_kind_from_word(QStringView word);

struct BusyMessage {
    QString title;
    QString body;
};

// The program's single input lock: everything that types, clicks, uses the
// clipboard or UI Automation runs here, never on a hotkey, feed or GUI thread.
// Two worker lanes (pipeline, dictation) so a one-chord macro never waits
// behind a transfer. A job that throws is logged and shown as one error toast;
// the runner keeps working. Every member may be called from any thread.
class JobRunner {
public:
    static constexpr int DICT_QUEUE_MAX = 4;
    static constexpr double SHORT_MAX_AGE_S = 1.5;

    struct Options {
        bool com = true;  // initialise COM once on each worker (not in the console modes)
        QString thread_name = QStringLiteral("tessalhub-jobs");
        int dict_queue_max = DICT_QUEUE_MAX;
        std::chrono::duration<double> max_age{SHORT_MAX_AGE_S};  // short and dictation jobs
    };

    // os: clock, COM and thread names; it must outlive the runner.
    JobRunner(platform::Os& os, std::shared_ptr<Notifier> notifier);
    JobRunner(platform::Os& os, std::shared_ptr<Notifier> notifier, Options options);
    // Stops with the default timeout; a worker still busy then is left to end
    // on its own (it co-owns everything it touches).
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // True when accepted. Refusals are logged (and for a busy long job with a
    // busy message, shown as a warn toast); a refused job never runs later.
    // `dropped` runs on the worker when an accepted job is dropped unrun (it
    // waited too long, or its worker ended), so the one who pressed can be told.
    // Starts the workers on the first accepted job.
    bool submit(const QString& name, std::function<void()> fn, JobKind kind = JobKind::Long,
                std::optional<BusyMessage> busy_message = std::nullopt, std::function<void()> dropped = {});

    // Runs fn as a long job on the calling thread (the console one-shot modes).
    // Busy: logs and returns nothing (false for a void fn). A failure is logged
    // and toasted like a worker crash, then rethrown.
    template <class F>
    auto run_blocking(const QString& name, F&& fn)
        -> std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, bool,
                              std::optional<std::invoke_result_t<F&>>>;

    // Starts both workers once; later calls, and calls after stop, do nothing.
    void start();
    // Sets the stop flag; each worker still runs what is queued, then ends.
    // Waits for the workers and bypass jobs (never for the calling thread), all
    // within the one timeout.
    void stop(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

    bool is_running() const;        // the pipeline worker is alive
    // The threads of this runner that have not ended, by name: the workers,
    // then the bypass jobs' own threads. After stop, what still runs a job.
    QStringList still_running() const;
    bool busy() const;              // a long job runs or waits
    bool running() const;           // a pipeline-lane job is executing
    std::optional<QString> current_job() const;
    // Monotonic time at which the last pipeline-lane job ended; zero before.
    std::chrono::nanoseconds last_release_monotonic() const;
    int queued() const;
    int dictation_queued() const;
    // How often a worker woke and found nothing to run: what an idle runner costs.
    int idle_wakes() const;
    bool dictation_running() const;
    QString thread_name() const;

private:
    struct State;

    bool begin_blocking(const QString& name);
    void end_blocking();
    void report_crash(const QString& name, std::exception_ptr error);

    std::shared_ptr<State> state_;
};

template <class F>
auto JobRunner::run_blocking(const QString& name, F&& fn)
    -> std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, bool, std::optional<std::invoke_result_t<F&>>> {
    using R = std::invoke_result_t<F&>;
    if (!begin_blocking(name)) {
        if constexpr (std::is_void_v<R>) {
            return false;
        } else {
            return std::nullopt;
        }
    }
    struct Release {
        JobRunner* runner;
        ~Release() { runner->end_blocking(); }
    } release{this};
    try {
        if constexpr (std::is_void_v<R>) {
            fn();
            return true;
        } else {
            return std::optional<R>(fn());
        }
    } catch (...) {
        report_crash(name, std::current_exception());
        throw;
    }
}

}  // namespace tessal::core
