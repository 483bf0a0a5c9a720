/*
 * Keeps one ordered, bounded list of effects and tells hooks of each entry it appends. Recording
 * stamps the entry and copies the hook pointers under the mutex, then calls the hooks after
 * unlocking, so a hook may record again or remove itself. Detaching clears the clock pointer,
 * which turns later records into no-ops.
 */
#include "platform/sim/trace.h"

#include "platform/clock.h"

#include <cstdio>
#include <memory>

namespace tessal::platform::sim {

namespace {

// A long-running desktop (the Linux program) keeps only the newest entries.
constexpr std::size_t kMaxEvents = 1 << 16;

}  // namespace

std::string_view kind_name(TraceKind kind) {
    switch (kind) {
    case TraceKind::foreground: return "foreground";
    case TraceKind::key: return "key";
    case TraceKind::click: return "click";
    case TraceKind::clipboard_read: return "clipboard_read";
    case TraceKind::clipboard_write: return "clipboard_write";
    case TraceKind::clipboard_clear: return "clipboard_clear";
    case TraceKind::clipboard_render: return "clipboard_render";
    case TraceKind::uia: return "uia";
    case TraceKind::beep: return "beep";
    case TraceKind::start: return "start";
    case TraceKind::shell_open: return "shell_open";
    case TraceKind::app: return "app";
    case TraceKind::session: return "session";
    }
    return "?";
}

std::string hex_id(std::uint64_t id) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(id));
    return buffer;
}

// Leaves out a zero window, an empty text and a count of 1. An event 1.5 s after the origin with
// count 3 starts with "t=+1.500s" and ends with " x3".
std::string describe(const TraceEvent& event, std::chrono::nanoseconds origin) {
    char at[32];
    std::snprintf(at, sizeof at, "t=%+.3fs", std::chrono::duration<double>(event.at - origin).count());
    std::string out = at;
    out += ' ';
    out += event.actor;
    out += ' ';
    out += kind_name(event.kind);
    if (event.window != 0) {
        out += ' ';
        out += hex_id(event.window);
    }
    if (!event.what.empty()) {
        out += ' ';
        out += event.what;
    }
    if (event.count > 1) {
        out += " x" + std::to_string(event.count);
    }
    return out;
}

Trace::Trace(const Clock& clock) : clock_(&clock) {}

void Trace::record(std::string_view actor, TraceKind kind, WindowId window, std::string what, bool fold) {
    TraceEvent event{std::chrono::nanoseconds(0), std::string(actor), kind, window, std::move(what), 1};
    std::vector<std::shared_ptr<Hook>> hooks;
    {
        std::lock_guard lock(mutex_);
        // Tested under the lock that detach takes, so the clock is not read once detach has
        // returned.
        if (!clock_) {
            return;
        }
        event.at = clock_->monotonic();
        // A folded repeat keeps the first entry's time and calls no hook.
        if (fold && !events_.empty()) {
            TraceEvent& last = events_.back();
            if (last.kind == kind && last.window == window && last.actor == event.actor && last.what == event.what) {
                ++last.count;
                return;
            }
        }
        events_.push_back(event);
        // Entry 65537 drops the oldest 32768 in one go, leaving 32769. Cutting half at a time
        // spares a shift of the whole vector on each later record.
        if (events_.size() > kMaxEvents) {
            events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(kMaxEvents / 2));
        }
        for (const auto& [id, hook] : hooks_) {
            // Sharing ownership keeps a hook's function alive while it runs, even if it removes
            // itself.
            hooks.push_back(hook);
        }
    }
    for (const auto& hook : hooks) {
        (*hook)(event);
    }
}

std::vector<TraceEvent> Trace::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void Trace::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

int Trace::add_hook(Hook hook) {
    std::lock_guard lock(mutex_);
    const int id = next_hook_++;
    hooks_.emplace(id, std::make_shared<Hook>(std::move(hook)));
    return id;
}

void Trace::remove_hook(int id) {
    std::lock_guard lock(mutex_);
    hooks_.erase(id);
}

void Trace::detach() {
    std::lock_guard lock(mutex_);
    clock_ = nullptr;
    hooks_.clear();
}

}  // namespace tessal::platform::sim
