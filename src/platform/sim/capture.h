#pragma once

#include "platform/capture.h"

namespace tessal::platform::sim {

class Desktop;

// Client-area grabs of simulated windows. Printing gives the window's fill
// colour (black for a GPU surface); the screen copy shows, per pixel, the
// topmost visible window there (black where there is none).
class Capture final : public platform::Capture {
public:
    explicit Capture(Desktop& desktop);

    std::unique_ptr<CaptureSurface> client_surface(WindowId id, std::int32_t width, std::int32_t height) override;

    // Faults: no device context for any window.
    void fail_surfaces(bool fail);

private:
    Desktop& desktop_;
    bool fail_ = false;
};

}  // namespace tessal::platform::sim
