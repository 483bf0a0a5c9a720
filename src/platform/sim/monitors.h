#pragma once

#include "platform/monitors.h"

#include <map>

namespace tessal::platform::sim {

class Desktop;

// Simulated monitors; one 1920x1080 primary monitor (taskbar 40 px) to start.
class Monitors final : public platform::Monitors {
public:
    explicit Monitors(Desktop& desktop);

    // platform::Monitors
    MonitorId from_window(WindowId id) override;
    MonitorId from_point(Point point) override;
    MonitorId primary() override;
    std::optional<MonitorInfo> info(MonitorId monitor) override;
    std::vector<MonitorId> all() override;
    Point screen_size() override;
    DpiAwareness make_per_monitor_dpi_aware() override;
    std::uint32_t dpi_for_window(WindowId id) override;

    // Arrange. The first monitor added after clear() becomes the primary one.
    MonitorId add(Rect bounds, Rect work, std::uint32_t dpi = 96);
    void clear();
    void set_primary(MonitorId monitor);
    void set_dpi_answer(DpiAwareness answer);
    void fail_queries(bool fail);

    // Inspect.
    int dpi_awareness_calls() const;

private:
    struct Record {
        MonitorInfo info;
        std::uint32_t dpi = 96;
    };

    Desktop& desktop_;
    std::map<MonitorId, Record> monitors_;
    MonitorId next_id_ = 0x10001;
    DpiAwareness dpi_answer_ = DpiAwareness::set;
    int dpi_calls_ = 0;
    bool fail_ = false;
};

}  // namespace tessal::platform::sim
