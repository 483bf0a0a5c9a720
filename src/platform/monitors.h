#pragma once

#include "platform/types.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tessal::platform {

using MonitorId = std::uint64_t;  // HMONITOR as an integer; 0 is none

struct MonitorInfo {
    Rect bounds;
    Rect work;  // without the taskbar and docked bars
    bool primary = false;
    friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

enum class DpiAwareness {
    set,          // the process is now per-monitor aware (version 2)
    refused,      // the system said no (already set by a manifest or earlier call)
    unsupported,  // the system has no such call
};

// Monitors, their work areas, and the process's DPI awareness.
class Monitors {
public:
    virtual ~Monitors() = default;

    // The monitor nearest the window / point; 0 on failure.
    virtual MonitorId from_window(WindowId id) = 0;
    virtual MonitorId from_point(Point point) = 0;
    virtual MonitorId primary() = 0;
    virtual std::optional<MonitorInfo> info(MonitorId monitor) = 0;
    virtual std::vector<MonitorId> all() = 0;
    // The primary screen's size in pixels (0, 0 when unknown).
    virtual Point screen_size() = 0;

    virtual DpiAwareness make_per_monitor_dpi_aware() = 0;
    virtual std::uint32_t dpi_for_window(WindowId id) = 0;  // 96 is 100 %
};

}  // namespace tessal::platform
