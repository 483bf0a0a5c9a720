#pragma once

#include "powerscribe/process_source.h"  // ProcessTable
#include "powerscribe/ps_dirs.h"
#include "powerscribe/ps_event.h"
#include "powerscribe/ps_state.h"

#include <QString>

#include <functional>
#include <memory>

namespace tessal::platform {
class Os;
}

namespace tessal::ps {

// Given each announced event and a copy of the state after it, outside every
// lock of the watcher, in event_seq order.
using Listener = std::function<void(const PSEvent& event, const PSState& state)>;
using ListenerId = int;

// The one PowerScribe state machine of the program. Its own thread polls the
// process list, picks the state sources that fit the running product and its
// PACS integration, folds their events into one PSState and hands every
// announced event to the listeners. Other threads read copies of the state,
// publish the exam name and add or remove listeners.
class PSStateWatcher {
public:
    static constexpr double POLL_S = 0.3;            // tick
    static constexpr double DETECT_S = 2.0;          // product detection and source re-selection
    static constexpr double FAILED_TICK_WAIT_S = 2.0;
    static constexpr double STOP_TIMEOUT_S = 2.0;
    static constexpr double CATCH_UP_WAIT_S = 0.1;
    // A tick still reading after this long (a log folder on a stalled share)
    // leaves the state unknown: it is handed out as behind until the tick ends.
    static constexpr double STALL_S = 2.0;

    struct Options {
        double poll_s = POLL_S;
        double detect_s = DETECT_S;
        double failed_tick_wait_s = FAILED_TICK_WAIT_S;
        double merge_window_s = 3.0;
        double stall_s = STALL_S;
    };

    // `processes` lists this session's processes (the program passes the shared
    // snapshot, shared_process_table). The Os must outlive the watcher's thread.
    PSStateWatcher(platform::Os& os, PsDirs dirs, ProcessTable processes, Options options);
    PSStateWatcher(platform::Os& os, PsDirs dirs, ProcessTable processes);
    // Stops the thread and waits for it up to STOP_TIMEOUT_S.
    ~PSStateWatcher();
    PSStateWatcher(const PSStateWatcher&) = delete;
    PSStateWatcher& operator=(const PSStateWatcher&) = delete;

    // A copy of the state; `behind` while a tick has been reading for longer
    // than the stall bound.
    PSState state() const;
    const PsDirs& dirs() const;

    // A listener is named for the log line of its failures. Adding a name that
    // is present already keeps the first one and returns its id.
    ListenerId add_listener(const QString& name, Listener listener);
    void remove_listener(ListenerId id);

    // Publishes the exam name of the open report (only an exam-shaped value; any
    // other clears it). True when the state changed; the event then reached the
    // listeners before this returns, unless called from inside a listener (it then
    // follows once the current announcement is through).
    bool set_exam_name(const QString& text);

    // One status line such as "PS360 · Sectra · App log + status.xml".
    QString source_summary() const;

    // One tick on the calling thread (the console check runs it without start()).
    void step();
    // Reads the active sources' logs once, now, on the calling thread, and
    // folds what they hold (announced as a tick would): what PowerScribe has
    // already written is in the state when this returns. Waits at most
    // CATCH_UP_WAIT_S for a tick in progress (which reads them itself), and
    // does nothing on the thread that is ticking or before the first tick.
    void catch_up();
    // The ticks run so far, on the thread or by step(): what the watcher costs.
    int ticks() const;

    // Starts the "PSStateWatcher" thread; a second call does nothing.
    void start();
    // Asks the thread to end after its current tick; returns at once, any thread.
    void stop();
    // For the owner after stop(): waits up to timeout_s for the thread to end.
    // False when it did not (it is then left to finish on its own; it keeps what
    // it touches alive and announces nothing more).
    bool join(double timeout_s);

private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace tessal::ps
