#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tessal::platform {

// How long the report of an end the system carries out itself waits for the
// owner (Windows ends the process about 5 s after closing its console).
inline constexpr std::chrono::milliseconds INTERRUPT_END_WAIT{4000};

// Reports a request to end the program from outside (SIGINT and SIGTERM;
// Ctrl+C, Ctrl+Break and closing the console on Windows) by calling
// `on_interrupt` on a thread of the watch, once per request, while the watch
// lives. The caller decides what ending means; the default action (the
// process killed on the spot) no longer applies meanwhile. One watch at a
// time per process; destroying it restores the default action (unless held
// until exit) and returns only when no call of `on_interrupt` is running.
class InterruptWatch {
public:
    explicit InterruptWatch(std::function<void()> on_interrupt);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // False when the system refused to install the watch (nothing is reported).
    bool active() const;

    // The owner has done what must be done before the process ends. Closing
    // the console window, signing out and shutting down end a Windows process
    // as soon as their report returns, so that report waits, at most
    // `INTERRUPT_END_WAIT`, for this call or the watch's end (a pending wipe
    // and its audit record come first). Elsewhere no report waits for it.
    void finished();

    // What must not outlive the process (the clipboard wipe of a transfer
    // still running): closing the console, signing out and shutting down end
    // a Windows process as soon as their report returns, so that report runs
    // `last` at once, after on_interrupt, and again when its wait ends
    // without finished(). Blank: nothing. Elsewhere never run. Not to be set
    // from on_interrupt or `last`.
    void on_process_end(std::function<void()> last);

    // For a program's last steps, which a second request must not cut short:
    // from now until the process exits no request is left to the default
    // action. While the watch lives they are still reported; once it has
    // ended they are ignored.
    void hold_until_exit();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace tessal::platform
