/*
 * Keeps a table of simulated monitors and answers position, primary and DPI queries from it. A
 * window query is reduced to a point query: the window's rectangle gives a centre, and the centre
 * gives the nearest monitor. Methods take the desktop's recursive mutex, so one can call another
 * while already holding it. Id 0 stands for no monitor.
 */
#include "platform/sim/monitors.h"

#include "platform/sim/desktop.h"
#include "platform/sim/windows.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace tessal::platform::sim {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Distance from a point to a rectangle (0 inside); enough to pick the nearest.
std::int64_t distance(Rect r, Point p) {
    // Right and bottom edges are exclusive, so the + 1 makes the first pixel outside count as 1:
    // with right = 1920, x = 1919 gives 0 and x = 1920 gives 1.
    const std::int64_t dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
    const std::int64_t dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
    return dx * dx + dy * dy;
}

}  // namespace

Monitors::Monitors(Desktop& desktop) : desktop_(desktop) {
    add(Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040});
}

MonitorId Monitors::from_point(Point point) {
    Lock lock(desktop_.mutex());
    if (fail_) {
        return 0;
    }
    MonitorId best = 0;
    std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
    for (const auto& [id, record] : monitors_) {
        const auto d = distance(record.info.bounds, point);
        // The strict comparison keeps the lowest id on a tie, as the map is walked in id order.
        // With no monitors, best stays 0.
        if (d < best_distance) {
            best = id;
            best_distance = d;
        }
    }
    return best;
}

MonitorId Monitors::from_window(WindowId id) {
    Lock lock(desktop_.mutex());
    const auto rect = desktop_.windows().window_rect(id);
    if (!rect) {
        return 0;
    }
    // A window from x = 1800 to 2200 has its centre at 2000, so it belongs to a monitor starting
    // at 1920.
    return from_point(Point{(rect->left + rect->right) / 2, (rect->top + rect->bottom) / 2});
}

MonitorId Monitors::primary() {
    Lock lock(desktop_.mutex());
    if (fail_) {
        return 0;
    }
    for (const auto& [id, record] : monitors_) {
        if (record.info.primary) {
            return id;
        }
    }
    return 0;
}

std::optional<MonitorInfo> Monitors::info(MonitorId monitor) {
    Lock lock(desktop_.mutex());
    auto it = monitors_.find(monitor);
    if (fail_ || it == monitors_.end()) {
        return std::nullopt;
    }
    return it->second.info;
}

std::vector<MonitorId> Monitors::all() {
    Lock lock(desktop_.mutex());
    std::vector<MonitorId> out;
    for (const auto& entry : monitors_) {
        out.push_back(entry.first);
    }
    return out;
}

Point Monitors::screen_size() {
    Lock lock(desktop_.mutex());
    for (const auto& [id, record] : monitors_) {
        if (record.info.primary) {
            return Point{record.info.bounds.width(), record.info.bounds.height()};
        }
    }
    return Point{0, 0};
}

DpiAwareness Monitors::make_per_monitor_dpi_aware() {
    Lock lock(desktop_.mutex());
    ++dpi_calls_;
    return dpi_answer_;
}

std::uint32_t Monitors::dpi_for_window(WindowId id) {
    Lock lock(desktop_.mutex());
    // An unknown window or failing queries give id 0, which is no key because ids start at
    // 0x10001, so the answer is 96.
    auto it = monitors_.find(from_window(id));
    return it == monitors_.end() ? 96 : it->second.dpi;
}

MonitorId Monitors::add(Rect bounds, Rect work, std::uint32_t dpi) {
    Lock lock(desktop_.mutex());
    const MonitorId id = next_id_++;
    // Must be read before the insertion below makes the map non-empty.
    const bool first = monitors_.empty();
    monitors_[id] = Record{MonitorInfo{bounds, work, first}, dpi};
    return id;
}

void Monitors::clear() {
    Lock lock(desktop_.mutex());
    monitors_.clear();
}

void Monitors::set_primary(MonitorId monitor) {
    Lock lock(desktop_.mutex());
    // Clears the flag on the others too; an unknown id leaves no primary, and screen_size() then
    // returns 0 by 0.
    for (auto& [id, record] : monitors_) {
        record.info.primary = id == monitor;
    }
}

void Monitors::set_dpi_answer(DpiAwareness answer) {
    Lock lock(desktop_.mutex());
    dpi_answer_ = answer;
}

void Monitors::fail_queries(bool fail) {
    Lock lock(desktop_.mutex());
    fail_ = fail;
}

int Monitors::dpi_awareness_calls() const {
    Lock lock(desktop_.mutex());
    return dpi_calls_;
}

}  // namespace tessal::platform::sim
