#pragma once

#include "platform/types.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tessal::platform {
class Clock;
}

namespace tessal::platform::sim {

// What one effect on the simulated desktop was.
enum class TraceKind {
    foreground,       // a foreground request and its answer ("granted", "refused")
    key,              // a key down with its marker; characters show only as "{char}"
    click,            // a mouse button down at a point
    clipboard_read,   // one format read (or the OLE text read)
    clipboard_write,  // one clipboard hand-over: its formats and owner
    clipboard_clear,  // the clipboard emptied and left empty
    clipboard_render, // an owner rendered a delayed format for a reader
    uia,              // one UI Automation call by kind; repeats in a row fold into one entry
    beep,
    start,            // a program started (its executable file name)
    shell_open,       // the shell's open verb (the address's scheme only)
    app,              // something a fake application did (import, ready, paste, ...)
    session,          // the session ends ("end") or the program is asked to close ("close")
};

std::string_view kind_name(TraceKind kind);

// Who caused it: this program (the code under test), the user, or a fake
// application by its executable's name.
inline constexpr std::string_view kActorProgram = "program";
inline constexpr std::string_view kActorUser = "user";

// One entry of the effect trace. It names what happened, never any text a
// window, the clipboard or a key carried.
struct TraceEvent {
    std::chrono::nanoseconds at{0};  // the desktop's monotonic clock
    std::string actor;
    TraceKind kind = TraceKind::app;
    WindowId window = 0;
    std::string what;
    int count = 1;  // folded repeats (UI Automation calls)
};

// "t=+1.234s program key 0x10010 {Ctrl+C} marker=0x..." for failure messages.
std::string describe(const TraceEvent& event, std::chrono::nanoseconds origin = std::chrono::nanoseconds(0));

// The desktop's one ordered effect trace. Every facet records into it; hooks
// see each entry right after it is recorded, on the recording thread, with no
// lock of the trace held (a hook may act on the desktop: switch a study at
// the editor's Ctrl+C). Keys, clicks, foreground requests and automation calls
// are recorded with the desktop's lock held, so a hook must never wait for
// another thread that takes that lock.
class Trace {
public:
    using Hook = std::function<void(const TraceEvent& event)>;

    explicit Trace(const Clock& clock);

    // `fold`: a repeat of the last entry (same actor, kind, window and what)
    // only counts up.
    void record(std::string_view actor, TraceKind kind, WindowId window, std::string what, bool fold = false);

    std::vector<TraceEvent> events() const;
    void clear();

    int add_hook(Hook hook);
    void remove_hook(int id);

    // The desktop is going: later records are dropped (a clipboard reader
    // blocked past the desktop's end may still finish) and the hooks let go.
    void detach();

private:
    const Clock* clock_;
    mutable std::mutex mutex_;
    std::vector<TraceEvent> events_;
    std::map<int, std::shared_ptr<Hook>> hooks_;
    int next_hook_ = 1;
};

// Text for trace entries: a window handle, a number.
std::string hex_id(std::uint64_t id);

}  // namespace tessal::platform::sim
